/* A host as the tax program is one: plain C, no Qt, a Win32 window of its own, and the export
   called with the host compiler's register convention, written out in assembly (three
   arguments in EAX, EDX and ECX, the fourth pushed before the fifth, the callee pops both).

   register_host LIBRARY CLIENT...

   One call per client. While the module's window is open a timer of this thread checks that the
   host's window is hidden and that the module's window stands at the host's position, then
   closes the module's window through the title bar: a real mouse click on its close button
   (found with WM_NCHITTEST) for the first call, WM_SYSCOMMAND SC_CLOSE (what the button sends)
   for the others. The host's registry key gives the window its size.
   Prints one line per call and exits 0 when every check held. */

#include "Dadudazeru.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <winreg.h>

/* A host imports the export; only the library's own build exports it. */
_Static_assert(__builtin_has_attribute(GetPga_Monumenten, dllimport), "the header imports");
_Static_assert(!__builtin_has_attribute(GetPga_Monumenten, dllexport), "a host exports nothing");

static const char kCaption[] = "Uitgaven voor monumentenpanden";
static const int kHostLeft = 120;
static const int kHostTop = 90;
/* The window's size in the host's registry key, which the module reads. */
static const int kWindowWidth = 640;
static const int kWindowHeight = 480;

static void setWindowInfo(void) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vesk\\V2013\\WindowInfo", 0, NULL, 0,
                        KEY_WRITE, NULL, &key, NULL) != ERROR_SUCCESS)
        return;
    const DWORD width = kWindowWidth, height = kWindowHeight;
    RegSetValueExA(key, "Width", 0, REG_DWORD, (const BYTE*)&width, sizeof width);
    RegSetValueExA(key, "Height", 0, REG_DWORD, (const BYTE*)&height, sizeof height);
    RegCloseKey(key);
}

/* int32_t callRegister(fn, ignored, clientId, hostWindow, placement, result, stackDelta,
                        registersKept): cdecl itself. The stack is left misaligned on purpose (a
   host's compiler keeps four-byte alignment only). stackDelta receives ESP after the call less
   ESP before the pushes: 0 when the callee removed exactly its two stack arguments. */
int32_t callRegister(void* fn, int32_t ignored, int32_t clientId, uintptr_t hostWindow,
                     const DzWindowPlacement* placement, int32_t* result, int32_t* stackDelta,
                     int32_t* registersKept);
__asm__(".text\n"
        ".globl _callRegister\n"
        "_callRegister:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %ebx\n"
        "    pushl %esi\n"
        "    pushl %edi\n"
        "    andl $-16, %esp\n"
        "    subl $4, %esp\n"
        "    movl %esp, %esi\n"
        "    movl $0x0B0B0B0B, %ebx\n"
        "    movl $0x0D0D0D0D, %edi\n"
        "    pushl 24(%ebp)\n" /* the fourth argument first: the placement */
        "    pushl 28(%ebp)\n" /* then the fifth: the result */
        "    movl 12(%ebp), %eax\n"
        "    movl 16(%ebp), %edx\n"
        "    movl 20(%ebp), %ecx\n"
        "    call *8(%ebp)\n"
        "    movl %esp, %eax\n"
        "    subl %esi, %eax\n"
        "    movl 32(%ebp), %ecx\n"
        "    movl %eax, (%ecx)\n"
        "    xorl %eax, %eax\n"
        "    cmpl $0x0B0B0B0B, %ebx\n"
        "    jne 1f\n"
        "    cmpl $0x0D0D0D0D, %edi\n"
        "    jne 1f\n"
        "    movl $1, %eax\n"
        "1:  movl 36(%ebp), %ecx\n"
        "    movl %eax, (%ecx)\n"
        "    leal -12(%ebp), %esp\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    popl %ebx\n"
        "    popl %ebp\n"
        "    ret\n");

static HWND host;
static int callNumber;
static int failures;
/* What the timer saw of the open window in the current call. */
static int sawWindow, hostWasHidden, windowAtHostPosition, windowOfRegistrySize, closeRequested;
static RECT seenFrame;
/* The last close request made: "click" or "message". */
static const char* closedBy;

static void fail(const char* what) {
    printf("FAIL: %s\n", what);
    fflush(stdout);
    ++failures;
}

static BOOL CALLBACK findModuleWindow(HWND window, LPARAM found) {
    char text[128];
    if (IsWindowVisible(window) && GetWindowTextA(window, text, sizeof text) > 0 &&
        strcmp(text, kCaption) == 0) {
        *(HWND*)found = window;
        return FALSE;
    }
    return TRUE;
}

/* The screen point of the window's close button, asked of the window itself. */
static BOOL closeButtonOf(HWND window, POINT* point) {
    RECT frame;
    GetWindowRect(window, &frame);
    for (int y = frame.top + 1; y < frame.top + 40 && y < frame.bottom; ++y)
        for (int x = frame.right - 1; x > frame.right - 120 && x > frame.left; --x)
            if (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                point->x = x - 3;
                point->y = y + 3;
                return SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(point->x, point->y)) ==
                       HTCLOSE;
            }
    return FALSE;
}

/* A left click at a screen point, as the mouse makes it. */
static void clickAt(POINT point) {
    const int width = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int height = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT input[3];
    ZeroMemory(input, sizeof input);
    for (int i = 0; i < 3; ++i) {
        input[i].type = INPUT_MOUSE;
        input[i].mi.dx = (LONG)(point.x * 65535 / width);
        input[i].mi.dy = (LONG)(point.y * 65535 / height);
        input[i].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, input, sizeof(INPUT));
}

static void CALLBACK watch(HWND unused, UINT message, UINT_PTR timer, DWORD time) {
    (void)unused;
    (void)message;
    (void)timer;
    (void)time;
    HWND window = NULL;
    EnumThreadWindows(GetCurrentThreadId(), findModuleWindow, (LPARAM)&window);
    if (window == NULL || closeRequested > 50)
        return;
    if (!sawWindow) {
        RECT frame;
        GetWindowRect(window, &frame);
        seenFrame = frame;
        sawWindow = 1;
        hostWasHidden = !IsWindowVisible(host);
        /* Qt places and sizes the frame as drawn; the system's window rectangle also holds the
           resize borders that Windows 10 keeps invisible, at the sides and the bottom. */
        const int border = GetSystemMetrics(SM_CXSIZEFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
        windowAtHostPosition =
            frame.top == kHostTop && frame.left <= kHostLeft && frame.left >= kHostLeft - border;
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        windowOfRegistrySize = width >= kWindowWidth && width <= kWindowWidth + 2 * border &&
                               height >= kWindowHeight && height <= kWindowHeight + border;
    }
    /* Every tick until the window is gone (a request that came too early is not lost): for the
       first call a click on the title bar's close button, for the others what that button
       sends. */
    ++closeRequested;
    POINT button;
    if (callNumber == 1 && closeRequested <= 10 && closeButtonOf(window, &button)) {
        SetForegroundWindow(window);
        clickAt(button);
        closedBy = "click";
    } else {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        closedBy = "message";
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: register_host LIBRARY CLIENT...\n");
        return 2;
    }
    setWindowInfo();
    WNDCLASSA type;
    ZeroMemory(&type, sizeof type);
    type.lpfnWndProc = DefWindowProcA;
    type.hInstance = GetModuleHandleA(NULL);
    type.lpszClassName = "RegisterHost";
    type.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassA(&type);
    host = CreateWindowA("RegisterHost", "Vesk 2013", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kHostLeft,
                         kHostTop, 700, 500, NULL, NULL, type.hInstance, NULL);

    HMODULE library = LoadLibraryA(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "register_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    /* Undecorated: no "@8" and no leading underscore. */
    void* entry = (void*)GetProcAddress(library, "GetPga_Monumenten");
    if (entry == NULL) {
        fprintf(stderr, "register_host: no export GetPga_Monumenten\n");
        return 1;
    }

    const UINT_PTR timer = SetTimer(NULL, 0, 200, watch);
    for (int i = 2; i < argc; ++i) {
        callNumber = i - 1;
        sawWindow = hostWasHidden = windowAtHostPosition = windowOfRegistrySize = closeRequested =
            0;
        const DzWindowPlacement placement = {kHostLeft, kHostTop, 7, 9};
        int32_t result = -1, stackDelta = -1, registersKept = 0;
        callRegister(entry, 42, atoi(argv[i]), (uintptr_t)host, &placement, &result, &stackDelta,
                     &registersKept);
        printf("call %d: client %s result=%d stack=%d registers=%s window=%s frame=%ld,%ld %ldx%ld "
               "host_hidden=%s host_visible_after=%s closed_by=%s\n",
               callNumber, argv[i], result, stackDelta, registersKept ? "kept" : "clobbered",
               sawWindow ? "seen" : "not seen", seenFrame.left, seenFrame.top,
               seenFrame.right - seenFrame.left, seenFrame.bottom - seenFrame.top,
               hostWasHidden ? "yes" : "no", IsWindowVisible(host) ? "yes" : "no", closedBy);
        fflush(stdout);
        if (result != 1)
            fail("the result is not 1");
        if (stackDelta != 0)
            fail("the stack is not balanced");
        if (!registersKept)
            fail("EBX or EDI changed");
        if (!sawWindow || !hostWasHidden || !windowAtHostPosition)
            fail("the window did not open over the hidden host, at its position");
        if (callNumber == 1 && strcmp(closedBy, "click") != 0)
            fail("the click on the title bar's close button did not close the window");
        if (!windowOfRegistrySize)
            fail("the window is not of the size in the host's registry key");
        if (!IsWindowVisible(host))
            fail("the host window is still hidden");
    }
    KillTimer(NULL, timer);
    FreeLibrary(library);
    printf("register_host: %s\n", failures == 0 ? "every check held" : "checks failed");
    return failures == 0 ? 0 : 1;
}
