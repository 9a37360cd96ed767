/*
 * Runs the host's helpers against data each test makes itself: window values from a registry
 * export, the Dutch formats, alias folders and the opening of the help file. The registry tests
 * share a fixture that writes the export; the others work on process-wide state, namely the format
 * settings, the default session with its environment variable, and the launch hook. Each of those
 * tests sets the state, calls the helper, checks, and then puts the state back or clears it, so
 * the order within a test matters.
 */
#include "host/HostSettings.h"

#include "platform/db/FormatSettings.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "platform/os/Launch.h"
#include "platform/os/Registry.h"
#include "platform/os/System.h"
#include "tests/support/RegistryFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The five window values as the window reads them at creation, with its defaults.
struct Placement {
    // Filled by position, in readPlacement and in the case table alike, so a change of order here
    // must be made in both.
    std::int32_t left, top, width, height, tabHeight;
    bool operator==(const Placement&) const = default;
};

Placement readPlacement() {
    // The last argument is what comes back when the key or the value is absent, which is why the
    // cases without usable values expect 0, 0, 1024, 768, 30.
    return {ReadRegInteger(WindowInfoKey, "Left", 0), ReadRegInteger(WindowInfoKey, "Top", 0),
            ReadRegInteger(WindowInfoKey, "Width", 1024),
            ReadRegInteger(WindowInfoKey, "Height", 768),
            ReadRegInteger(WindowInfoKey, "TabHeight", 30)};
}

class HostRegistryTest : public ::testing::Test {
protected:
    void write(const char* body) { registry_.writeExport(body); }

    testsupport::RegistryFile registry_;
};

TEST_F(HostRegistryTest, WindowValuesFromTheHostKey) {
    struct Case {
        const char* name;
        const char* file; // nullptr: no registry file
        Placement expected;
    };
    // A dword is written in hexadecimal: 00000018 is 24, 00000064 is 100, 00000320 is 800. The
    // second case puts TabHeight in the parent key, where it must not be found, so the default 30
    // stands.
    const Case cases[] = {
        {"no registry", nullptr, {0, 0, 1024, 768, 30}},
        {"no WindowInfo key",
         "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013]\r\n\"TabHeight\"=dword:00000018\r\n",
         {0, 0, 1024, 768, 30}},
        {"TabHeight 24 alone",
         "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n\"TabHeight\"=dword:"
         "00000018\r\n",
         {0, 0, 1024, 768, 24}},
        {"all five",
         "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n"
         "\"Left\"=dword:00000064\r\n\"Top\"=dword:00000032\r\n\"Width\"=dword:00000320\r\n"
         "\"Height\"=dword:00000258\r\n\"TabHeight\"=dword:00000028\r\n",
         {100, 50, 800, 600, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One registry_ serves the whole loop, so the previous case's file goes first; a nullptr
        // case then has no file wherever it stands in the table.
        QFile::remove(registry_.path());
        if (c.file != nullptr)
            write(c.file);
        EXPECT_EQ(readPlacement(), c.expected);
    }
}

TEST_F(HostRegistryTest, ValueOfTheWrongTypeIsARegistryError) {
    write("[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n"
          "\"Left\"=dword:00000064\r\n\"Top\"=\"abc\"\r\n");
    // The good value beside the bad one still reads, so the error belongs to the value and not to
    // the whole file.
    EXPECT_EQ(ReadRegInteger(WindowInfoKey, "Left", 0), 100);
    EXPECT_THROW(ReadRegInteger(WindowInfoKey, "Top", 0), platform::ERegistryException);
}

TEST(FormatSettingsTest, DutchConventions) {
    // A copy, since formatSettings() gives access to the one shared object that SetFormatSettings
    // changes; the last line writes the copy back.
    const platform::db::FormatSettings saved = platform::db::formatSettings();
    SetFormatSettings();
    const platform::db::FormatSettings& s = platform::db::formatSettings();
    EXPECT_EQ(s.shortDateFormat, "dd-mm-yy");
    EXPECT_EQ(s.longDateFormat, "dd-mm-yyyy");
    EXPECT_EQ(s.dateSeparator, '-');
    EXPECT_EQ(s.timeSeparator, ':');
    EXPECT_EQ(s.currencyString, "\xE2\x82\xAC");
    // What the user sees and types in the money fields.
    EXPECT_EQ(platform::db::formatCurrency(platform::db::Currency::fromWhole(1234567), "#,0"),
              "1.234.567");
    // An amount counts in units of a ten-thousandth: 1234.5 times 10000 is 12345000.
    EXPECT_EQ(platform::db::parseCurrency("1.234,5"), platform::db::Currency::fromUnits(12345000));
    platform::db::formatSettings() = saved;
}

TEST(AliasPathTest, FolderOfAKnownAliasAndEmptyTextOtherwise) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("aliases.conf"));
    {
        // The inner block closes the file, and so flushes it, before the session reads it.
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# the host's aliases\nVESK13=/srv/vesk data/2013\n");
    }
    const QByteArray saved = qgetenv("DADUDAZERU_ALIASES");
    qputenv("DADUDAZERU_ALIASES", config.toLocal8Bit());
    platform::db::Session& session = platform::db::Session::defaultSession();
    // Must follow the change of the variable, or the session would keep the aliases it had.
    session.reloadConfig();

    EXPECT_EQ(AliasPath("VESK13"), "/srv/vesk data/2013");
    EXPECT_EQ(AliasPath("VESK12"), "");
    EXPECT_EQ(AliasPath(""), "");
    session.setAlias({"OTHER", "/tmp/other", platform::db::JournalMode::Wal});
    EXPECT_EQ(AliasPath("OTHER"), "/tmp/other");

    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed rather than set to nothing.
    if (saved.isNull())
        qunsetenv("DADUDAZERU_ALIASES");
    else
        qputenv("DADUDAZERU_ALIASES", saved);
    session.reloadConfig();
}

TEST(ShowHelpTest, OpensTheHelpFileBesideTheProgram) {
    std::vector<QVariantMap> events;
    platform::os::setLaunchHook([&](const QVariantMap& e) { events.push_back(e); });
    // Recorded: the opening counts as done.
    EXPECT_TRUE(ShowHelp());
    // The hook holds a reference to the local events, so it is taken off before they go out of
    // scope.
    platform::os::setLaunchHook({});

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value(QStringLiteral("what")).toString(), QStringLiteral("open"));
    const QFileInfo help(events[0].value(QStringLiteral("path")).toString());
    EXPECT_EQ(help.fileName(), QStringLiteral("Vesk.chm"));
    EXPECT_EQ(help.absolutePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

TEST(ShowHelpTest, AMissingHelpFileIsToldToTheCaller) {
    // Not recorded: the real opening finds no file beside the test program and opens nothing.
    ASSERT_FALSE(QFileInfo::exists(HelpFilePath()));
    EXPECT_EQ(HelpFilePath(), platform::os::childPath(platform::os::executableDirectory(),
                                                      QStringLiteral("Vesk.chm")));
    EXPECT_FALSE(ShowHelp());
}

} // namespace
