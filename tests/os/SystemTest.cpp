#include "platform/os/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SystemTest, ChildPathJoinsWithOneSeparator) {
    struct Case {
        QString folder, name, expected;
    };
    // Backslashes in the name become slashes, and one at its start does not double the separator.
    // An empty folder adds no separator, so "Calc.exe" stays relative instead of becoming
    // "/Calc.exe".
    const Case cases[] = {
        {"/opt/Vesk 2013", "\\Vesk.chm", "/opt/Vesk 2013/Vesk.chm"},
        {"/opt/Vesk 2013/", "\\Vesk.chm", "/opt/Vesk 2013/Vesk.chm"},
        {"/opt/Vesk 2013", "Vesk.chm", "/opt/Vesk 2013/Vesk.chm"},
        {"/usr/bin", "\\System32\\Calc.exe", "/usr/bin/System32/Calc.exe"},
        {"/", "\\Calc.exe", "/Calc.exe"},
        {"", "Calc.exe", "Calc.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::os::childPath(c.folder, c.name), c.expected)
            << c.folder.toStdString() << " + " << c.name.toStdString();
}

TEST(SystemTest, FoldersOfTheProcess) {
    EXPECT_TRUE(QFileInfo::exists(
        platform::os::childPath(platform::os::executableDirectory(),
                                QFileInfo(QCoreApplication::arguments().at(0)).fileName())));
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(platform::os::currentDirectory()).canonicalFilePath(),
              QFileInfo(dir.path()).canonicalFilePath());
    // Goes back before the QTemporaryDir removes the folder at the end of the scope.
    QDir::setCurrent(saved);
}

// The setting wins over the environment, which wins over /usr/bin; clearing the setting brings the
// environment's value back.
TEST(SystemTest, WindowsDirectoryFromSettingEnvironmentOrSystem) {
    const QByteArray saved = qgetenv("DADUDAZERU_WINDOWS_DIR");
    qunsetenv("DADUDAZERU_WINDOWS_DIR");
    EXPECT_EQ(platform::os::windowsDirectory(), QStringLiteral("/usr/bin"));
    qputenv("DADUDAZERU_WINDOWS_DIR", "/tmp/fake windows");
    EXPECT_EQ(platform::os::windowsDirectory(), QStringLiteral("/tmp/fake windows"));
    platform::os::setWindowsDirectory(QStringLiteral("/srv/win"));
    EXPECT_EQ(platform::os::windowsDirectory(), QStringLiteral("/srv/win"));
    platform::os::setWindowsDirectory({});
    EXPECT_EQ(platform::os::windowsDirectory(), QStringLiteral("/tmp/fake windows"));
    if (saved.isNull())
        qunsetenv("DADUDAZERU_WINDOWS_DIR");
    else
        qputenv("DADUDAZERU_WINDOWS_DIR", saved);
}

TEST(SystemTest, ScrollBarWidthDefaultsToWindowsAndCanBeSet) {
    EXPECT_EQ(platform::os::verticalScrollBarWidth(), 17);
    platform::os::setVerticalScrollBarWidth(14);
    EXPECT_EQ(platform::os::verticalScrollBarWidth(), 14);
    // Zero is no width but a reset to the default of 17.
    platform::os::setVerticalScrollBarWidth(0);
    EXPECT_EQ(platform::os::verticalScrollBarWidth(), 17);
}

TEST(SystemTest, FindsProgramsOnThePath) {
    const QString sh = platform::os::findExecutable(QStringLiteral("sh"));
    EXPECT_TRUE(QFileInfo(sh).isAbsolute() && QFileInfo(sh).isExecutable()) << sh.toStdString();
    // Not found is reported as an empty string.
    EXPECT_TRUE(platform::os::findExecutable(QStringLiteral("no-such-program-dz")).isEmpty());
}

} // namespace
