// Windows, launches and system values on a Linux desktop.

#include "platform/os/Launch.h"
#include "platform/os/System.h"
#include "platform/os/SystemInternal.h"
#include "platform/os/Window.h"
#include "platform/os/WindowInternal.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWindow>
#include <dlfcn.h>

namespace platform::os {

void hideWindow(NativeWindow id) {
    if (QWindow* window = detail::qtWindowWithId(id))
        window->hide();
}

void restoreWindow(NativeWindow id) {
    if (QWindow* window = detail::qtWindowWithId(id))
        window->showNormal();
}

bool isWindowVisible(NativeWindow id) {
    const QWindow* window = detail::qtWindowWithId(id);
    return window != nullptr && window->isVisible();
}

SystemCommand systemCommandOf(const QByteArray& /*nativeEventType*/, const void* /*message*/) {
    // X11 and Wayland report no system commands; the window's close event stands in for the
    // close command.
    return SystemCommand::None;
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

QString libraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&libraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return executableDirectory();
    return QFileInfo(QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath())
        .absolutePath();
}

void pinLibrary() {}

int verticalScrollBarWidth() {
    return detail::scrollBarWidthOverride > 0 ? detail::scrollBarWidthOverride : 17;
}

} // namespace platform::os
