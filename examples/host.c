/* A host program in C: loads the Dadudazeru library, calls its export for each client named on
   the command line, one call after the other, and prints what each call returned. It is the
   least a host has to do; docs/integrating.md describes the rest (the thread, the window id,
   the settings the library reads from the environment, what it writes into the host's tables).

       host [-p LEFT,TOP] LIBRARY CLIENT...

   -p gives the screen position at which the library holds its window (the placement record).
   A host without a window of its own passes 0 as the window id, as this one does.

   Built with the project (build/bin/example-host), or on its own against an installation:
       cc -std=c99 host.c $(pkg-config --cflags dadudazeru) -ldl -o host */

#include <Dadudazeru.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a whole number within the 32-bit range into value; 0 when the text is not one. */
static int parseInt32(const char* text, int32_t* value) {
    char* end = NULL;
    errno = 0;
    const long n = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
        return 0;
    }
    *value = (int32_t)n;
    return 1;
}

static int usage(void) {
    fprintf(stderr, "usage: host [-p LEFT,TOP] LIBRARY CLIENT...\n");
    return 2;
}

int main(int argc, char** argv) {
    DzWindowPlacement placement = {0, 0, 0, 0};
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-p") == 0) {
        char left[16] = "";
        char top[16] = "";
        if (sscanf(argv[2], "%15[^,],%15s", left, top) != 2 || !parseInt32(left, &placement.left) ||
            !parseInt32(top, &placement.top)) {
            return usage();
        }
        first = 3;
    }
    if (argc - first < 2) {
        return usage();
    }
    const char* libraryPath = argv[first];

    void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "host: cannot load %s\n", dlerror());
        return 1;
    }
    /* dlsym hands back an object pointer; POSIX guarantees that a function's address survives
       the copy, which ISO C does not let a cast express. */
    GetPga_MonumentenFn getPgaMonumenten = NULL;
    void* symbol = dlsym(library, "GetPga_Monumenten");
    if (symbol == NULL) {
        fprintf(stderr, "host: %s has no GetPga_Monumenten\n", libraryPath);
        dlclose(library);
        return 1;
    }
    memcpy(&getPgaMonumenten, &symbol, sizeof getPgaMonumenten);

    int status = 0;
    for (int i = first + 1; i < argc; ++i) {
        int32_t client = 0;
        if (!parseInt32(argv[i], &client)) {
            fprintf(stderr, "host: %s is not a client number\n", argv[i]);
            status = 2;
            break;
        }
        int32_t result = 0;
        /* Blocks until the user has closed the window. The first argument is not used. */
        getPgaMonumenten(0, client, 0, &placement, &result);
        printf("client %d: result %d\n", (int)client, (int)result);
        fflush(stdout);
        if (result != 1) {
            status = 1;
        }
    }

    dlclose(library);
    return status;
}
