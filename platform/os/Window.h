#pragma once

#include <QString>
#include <cstdint>

namespace platform::os {

// A native window handle as the host passes it: a window id on Linux, an HWND on Windows.
using NativeWindow = std::uintptr_t;

// The host's window, hidden while the module's window is open and restored afterwards. On Linux
// it is the window of this process whose native id matches; an unknown handle is left alone.
void hideWindow(NativeWindow window);
void restoreWindow(NativeWindow window); // shown again in its normal state
bool isWindowVisible(NativeWindow window);

// Finds a top-level window by its class and keeps it above the others without moving, resizing
// or activating it. On Linux the window manager is asked through wmctrl when it is installed
// (matching the class part of WM_CLASS); otherwise nothing happens. False when no request could
// be made. Recorded as a "topmost" launch event when launches are recorded.
bool keepWindowOnTop(const QString& windowClass);

} // namespace platform::os
