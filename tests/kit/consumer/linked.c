/* A host that links the library instead of loading it: one call of the export for the client
   given, its result printed as examples/host.c prints it. */

#include <Dadudazeru.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: linked-host CLIENT\n");
        return 2;
    }
    const int32_t client = (int32_t)atoi(argv[1]);
    const DzWindowPlacement placement = {0, 0, 0, 0};
    int32_t result = 0;
    GetPga_Monumenten(0, client, 0, &placement, &result);
    printf("client %d: result %d\n", (int)client, (int)result);
    return result == 1 ? 0 : 1;
}
