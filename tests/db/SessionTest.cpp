#include "platform/db/Session.h"

#include "Fixture.h"
#include "platform/db/Errors.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace platform;
using namespace platform::db;

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(Session, ReadsAliasesFromTheConfigFileNamedByTheEnvironment) {
    dbtest::TempDir dir;
    const std::string conf = dir.path() + "/aliases.conf";
    writeFile(conf, "# host data\n"
                    "\n"
                    "VESK13=/data/vesk\n"
                    "  Shared = /mnt/net/vesk ; journal=rollback\n"
                    "local=rel/folder\n"
                    "broken line without equals\n");
    ScopedEnv env("DADUDAZERU_ALIASES", conf);
    Session s;
    EXPECT_EQ(s.alias("vesk13").folder, "/data/vesk");
    EXPECT_EQ(s.alias("VESK13").journal, JournalMode::Wal);
    EXPECT_EQ(s.alias("SHARED").folder, "/mnt/net/vesk");
    EXPECT_EQ(s.alias("shared").journal, JournalMode::Rollback);
    EXPECT_EQ(s.alias("LOCAL").folder, dir.path() + "/rel/folder");
    try {
        s.alias("NOPE");
        FAIL() << "an unknown alias must be an error";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unknown database: NOPE");
    }
}

TEST(Session, FallsBackToTheXdgConfigFolderAndLetsTheProgramOverride) {
    dbtest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/dadudazeru");
    writeFile(dir.path() + "/dadudazeru/aliases.conf", "VESK13=/from/xdg\n");
    ScopedEnv noFile("DADUDAZERU_ALIASES", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path());
    Session s;
    EXPECT_EQ(s.alias("Vesk13").folder, "/from/xdg");
    s.setAlias({"vesk13", "/override", JournalMode::Rollback});
    EXPECT_EQ(s.alias("VESK13").folder, "/override");
    EXPECT_EQ(s.alias("VESK13").journal, JournalMode::Rollback);
}

TEST(Session, OpeningAMissingDatabaseFailsWithoutCreatingIt) {
    dbtest::TempDir dir;
    Session s;
    s.setAlias({"VESK13", dir.path(), JournalMode::Wal});
    try {
        s.database("VESK13");
        FAIL() << "a missing database must not open";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.path() + "/vesk.sqlite"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/vesk.sqlite"));
}

TEST(Session, CorruptDatabaseIsAnErrorNamingTheFile) {
    dbtest::TempDir dir;
    writeFile(dir.path() + "/vesk.sqlite", std::string(4096, 'x'));
    Session s;
    s.setAlias({"VESK13", dir.path(), JournalMode::Wal});
    try {
        s.database("VESK13");
        FAIL() << "a damaged file must not open";
    } catch (const EDatabaseError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find(dir.path() + "/vesk.sqlite"), std::string::npos) << m;
        EXPECT_NE(m.find("not a database"), std::string::npos) << m;
    }
}

TEST(Session, JournalModeFollowsTheAlias) {
    dbtest::TempDb db;
    db.session().database("VESK13");
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    db.session().closeDatabases();

    Session rollback;
    rollback.setAlias({"VESK13", db.dir(), JournalMode::Rollback});
    rollback.database("VESK13");
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "delete");
}

TEST(Session, ResolvesDesktopTableNames) {
    dbtest::TempDb db;
    Database& d = db.session().database("VESK13");
    const struct {
        const char* desktop;
        const char* real;
    } cases[] = {{"Belplichtige.db", "Belplichtige"},
                 {"B_Totalen.DB", "B_Totalen"},
                 {"Tot_Pga", "Tot_Pga"},
                 {" Tot_Pga.db ", "Tot_Pga"},
                 {"tot_pga.DB", "Tot_Pga"},
                 {"TOTWONING", "TotWoning"}};
    for (const auto& c : cases) {
        EXPECT_EQ(d.resolveTable(c.desktop).value_or("<none>"), c.real) << c.desktop;
    }
    EXPECT_FALSE(d.resolveTable("Nothing.db"));
}

TEST(Session, DoubleQuotedTextIsNeverAStringForSqlite) {
    dbtest::TempDb db;
    Database& d = db.session().database("VESK13");
    EXPECT_THROW(d.exec("SELECT \"no such column\""), EDatabaseError);
    EXPECT_NO_THROW(d.exec("SELECT 'a text'"));
}

TEST(Session, NetFileDirIsASetting) {
    Session s;
    s.setNetFileDir("/data/vesk");
    EXPECT_EQ(s.netFileDir(), "/data/vesk");
}

} // namespace
