#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::os {

// A native window handle as the host passes it: a window id on Linux, an HWND on Windows.
using NativeWindow = std::uintptr_t;

// The host's window, hidden while the module's window is open and restored afterwards. On Windows
// a window handle (HWND) of any process, shown and hidden by the system; a handle that is no
// window of the system's (a window of this process on a platform plugin without native windows,
// such as offscreen) is looked up among this process's windows, as on Linux, where it is the
// window of this process whose native id matches. An unknown handle is left alone.
void hideWindow(NativeWindow window);
void restoreWindow(NativeWindow window); // shown again in its normal state
bool isWindowVisible(NativeWindow window);

// The window system's command in a top-level window's native event, if it is one. Windows
// reports every WM_SYSCOMMAND: the title bar's close and help buttons, Alt+F4, the system menu,
// keyboard access to the menu, moving and sizing. Other platforms report none.
enum class SystemCommand { None, Close, ContextHelp, Other };
SystemCommand systemCommandOf(const QByteArray& nativeEventType, const void* message);

// Finds a top-level window by its class and keeps it above the others without moving, resizing
// or activating it. On Linux the window manager is asked through wmctrl when it is installed
// (matching the class part of WM_CLASS); otherwise nothing happens. False when no request could
// be made. Recorded as a "topmost" launch event when launches are recorded.
bool keepWindowOnTop(const QString& windowClass);

} // namespace platform::os
