#pragma once

// The plug-in's only export. The host calls it on its user-interface thread for one client; it
// shows the module's modal window and returns when the user has closed it. C and C++ hosts
// include this header alike (docs/integrating.md).

#include <stdint.h>

#if defined(_WIN32)
#define DADUDAZERU_EXPORT __declspec(dllexport)
#else
#define DADUDAZERU_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The host's placement record: left and top of the window's held position; the third and
// fourth integers are not used.
typedef struct DzWindowPlacement {
    int32_t left;
    int32_t top;
    int32_t reserved1;
    int32_t reserved2;
} DzWindowPlacement;

// ignored:    a value the module does not use
// clientId:   the client's number (the ID of its row in the client table)
// hostWindow: the host's native window id; hidden while the window is open
// placement:  read on entry
// result:     receives the declarant number, always 1
DADUDAZERU_EXPORT void GetPga_Monumenten(int32_t ignored, int32_t clientId, uintptr_t hostWindow,
                                         const DzWindowPlacement* placement, int32_t* result);

typedef void (*GetPga_MonumentenFn)(int32_t, int32_t, uintptr_t, const DzWindowPlacement*,
                                    int32_t*);

#ifdef __cplusplus
}
#endif
