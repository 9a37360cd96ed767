#ifndef DADUDAZERU_H
#define DADUDAZERU_H

/* The plug-in's only export. The host calls it on its user-interface thread for one client; it
   shows the module's modal window and returns when the user has closed it. C and C++ hosts
   include this header alike (docs/integrating.md). */

#include <stdint.h>

/* The library's own build defines DADUDAZERU_BUILDING_LIBRARY (its CMake target does) and
   exports the function; a host that includes this header imports it. */
#if defined(_WIN32)
#if defined(DADUDAZERU_BUILDING_LIBRARY)
#define DADUDAZERU_EXPORT __declspec(dllexport)
#else
#define DADUDAZERU_EXPORT __declspec(dllimport)
#endif
#elif defined(DADUDAZERU_BUILDING_LIBRARY)
#define DADUDAZERU_EXPORT __attribute__((visibility("default")))
#else
#define DADUDAZERU_EXPORT
#endif

/* On 32-bit Windows the host calls with its own compiler's register convention: the first three
   arguments in EAX, EDX and ECX, the fourth and fifth on the stack with the fourth pushed first,
   and the callee removes them. GCC says this with regparm(3) and stdcall; since stdcall pushes
   the last parameter first, the two stack parameters are declared in the opposite order, result
   before placement. Elsewhere the export is an ordinary C function in the natural order. */
#if defined(_WIN32) && defined(__i386__)
#define DADUDAZERU_REGISTER_CALL 1
#define DADUDAZERU_CALL __attribute__((regparm(3), stdcall))
#else
#define DADUDAZERU_REGISTER_CALL 0
#define DADUDAZERU_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's placement record: left and top of the window's held position; the third and
   fourth integers are not used. */
typedef struct DzWindowPlacement {
    int32_t left;
    int32_t top;
    int32_t reserved1;
    int32_t reserved2;
} DzWindowPlacement;

/* ignored:    a value the module does not use
   clientId:   the client's number (the ID of its row in the client table)
   hostWindow: the host's window (an HWND on Windows, a native window id elsewhere); hidden
               while the module's window is open
   placement:  read on entry
   result:     receives the declarant number, always 1 */
#if DADUDAZERU_REGISTER_CALL
DADUDAZERU_EXPORT void DADUDAZERU_CALL GetPga_Monumenten(int32_t ignored, int32_t clientId,
                                                         uintptr_t hostWindow, int32_t* result,
                                                         const DzWindowPlacement* placement);
typedef void(DADUDAZERU_CALL* GetPga_MonumentenFn)(int32_t, int32_t, uintptr_t, int32_t*,
                                                   const DzWindowPlacement*);
#define DADUDAZERU_INVOKE(fn, ignored, clientId, hostWindow, placement, result)                  \
    (fn)((ignored), (clientId), (hostWindow), (result), (placement))
#else
DADUDAZERU_EXPORT void GetPga_Monumenten(int32_t ignored, int32_t clientId, uintptr_t hostWindow,
                                         const DzWindowPlacement* placement, int32_t* result);
typedef void (*GetPga_MonumentenFn)(int32_t, int32_t, uintptr_t, const DzWindowPlacement*,
                                    int32_t*);
#define DADUDAZERU_INVOKE(fn, ignored, clientId, hostWindow, placement, result)                  \
    (fn)((ignored), (clientId), (hostWindow), (placement), (result))
#endif

#ifdef __cplusplus
}
#endif

#endif /* DADUDAZERU_H */
