// Windows, launches and system values on a Linux desktop.

#include "platform/os/Launch.h"
#include "platform/os/System.h"
#include "platform/os/SystemInternal.h"
#include "platform/os/Window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWindow>

namespace platform::os {

namespace {

// Only windows that already have a native window can carry the handle; asking the others for
// their id would create native windows for them.
QWindow* windowWithId(NativeWindow id) {
    if (id == 0 || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return nullptr;
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* window : windows)
        if (window->handle() != nullptr && window->winId() == id)
            return window;
    return nullptr;
}

} // namespace

void hideWindow(NativeWindow id) {
    if (QWindow* window = windowWithId(id))
        window->hide();
}

void restoreWindow(NativeWindow id) {
    if (QWindow* window = windowWithId(id))
        window->showNormal();
}

bool isWindowVisible(NativeWindow id) {
    const QWindow* window = windowWithId(id);
    return window != nullptr && window->isVisible();
}

bool keepWindowOnTop(const QString& windowClass) {
    if (detail::recordLaunch({{QStringLiteral("what"), QStringLiteral("topmost")},
                              {QStringLiteral("window_class"), windowClass}}))
        return true;
    // X11 window managers that follow the EWMH keep a window "above" on request; wmctrl asks
    // without raising, moving or focusing it. Without wmctrl (or on Wayland) there is no way.
    const QString wmctrl = findExecutable(QStringLiteral("wmctrl"));
    if (wmctrl.isEmpty() || windowClass.isEmpty())
        return false;
    return QProcess::startDetached(wmctrl, {QStringLiteral("-x"), QStringLiteral("-r"), windowClass,
                                            QStringLiteral("-b"), QStringLiteral("add,above")});
}

bool startProgram(const QString& program, const QStringList& arguments) {
    if (detail::recordLaunch({{QStringLiteral("what"), QStringLiteral("exec")},
                              {QStringLiteral("program"), program},
                              {QStringLiteral("arguments"), arguments}}))
        return true;
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool openDocument(const QString& filePath) {
    if (detail::recordLaunch(
            {{QStringLiteral("what"), QStringLiteral("open")}, {QStringLiteral("path"), filePath}}))
        return true;
    // The desktop's opener would report a missing file in a window of its own; the module keeps
    // quiet about it instead.
    if (filePath.isEmpty() || !QFileInfo::exists(filePath))
        return false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()));
}

QString windowsDirectory() {
    if (!detail::windowsDirectoryOverride.isEmpty())
        return detail::windowsDirectoryOverride;
    const QString fromEnvironment = qEnvironmentVariable("DADUDAZERU_WINDOWS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral("/usr/bin");
}

QString executableDirectory() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
}

int verticalScrollBarWidth() {
    return detail::scrollBarWidthOverride > 0 ? detail::scrollBarWidthOverride : 17;
}

} // namespace platform::os
