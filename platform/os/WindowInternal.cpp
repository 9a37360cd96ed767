/*
 * Maps a native window id back to this process's QWindow by searching Qt's window list.
 */
#include "platform/os/WindowInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace platform::os::detail {

QWindow* qtWindowWithId(NativeWindow id) {
    // Id 0 means no window, and the window list needs a QGuiApplication.
    if (id == 0 || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* window : windows)
        if (window->handle() != nullptr && window->winId() == id)
            return window;
    return nullptr;
}

} // namespace platform::os::detail
