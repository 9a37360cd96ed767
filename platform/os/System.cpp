// The system values and folders that do not differ between the platforms.

#include "platform/os/System.h"

#include "platform/os/SystemInternal.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

namespace platform::os {

namespace detail {
int scrollBarWidthOverride = 0;
QString windowsDirectoryOverride;
} // namespace detail

void setVerticalScrollBarWidth(int pixels) {
    detail::scrollBarWidthOverride = pixels;
}
void setWindowsDirectory(const QString& folder) {
    detail::windowsDirectoryOverride = folder;
}

QString currentDirectory() {
    return QDir::toNativeSeparators(QDir::currentPath());
}

QString childPath(const QString& folder, const QString& name) {
    // The module's own names are written the Windows way ("\Vesk.chm"), so a backslash in
    // the name separates on every platform.
    QString file = QDir::fromNativeSeparators(name);
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (file.startsWith(QLatin1Char('/')))
        file.remove(0, 1);
    if (folder.isEmpty())
        return QDir::toNativeSeparators(file);
    QString path = QDir::fromNativeSeparators(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QDir::toNativeSeparators(path + file);
}

QString findExecutable(const QString& name) {
    return QDir::toNativeSeparators(QStandardPaths::findExecutable(name));
}

namespace {
QScreen* primaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::primaryScreen()
               : nullptr;
}
} // namespace

int screenWidth() {
    const QScreen* screen = primaryScreen();
    return screen != nullptr ? screen->geometry().width() : 1024;
}

int screenHeight() {
    const QScreen* screen = primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 768;
}

} // namespace platform::os
