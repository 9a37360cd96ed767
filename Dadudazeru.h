#pragma once

// The plug-in's only export. The host calls it on its user-interface thread for one client; it
// shows the module's modal window and returns when the user has closed it.

#include <cstdint>

#if defined(_WIN32)
#define DADUDAZERU_EXPORT __declspec(dllexport)
#else
#define DADUDAZERU_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// The host's placement record: left and top of the window's held position; the third and
// fourth integers are not used.
struct DzWindowPlacement {
    std::int32_t left;
    std::int32_t top;
    std::int32_t reserved1;
    std::int32_t reserved2;
};

// ignored:    a value the module does not use
// clientId:   the client's number (the ID of its row in the client table)
// hostWindow: the host's native window id; hidden while the window is open
// placement:  read on entry
// result:     receives the declarant number, always 1
DADUDAZERU_EXPORT void GetPga_Monumenten(std::int32_t ignored, std::int32_t clientId,
                                         std::uintptr_t hostWindow,
                                         const DzWindowPlacement* placement, std::int32_t* result);

using GetPga_MonumentenFn = void (*)(std::int32_t, std::int32_t, std::uintptr_t,
                                     const DzWindowPlacement*, std::int32_t*);
}
