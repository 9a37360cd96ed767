/*
 * Exercises how a session finds the folder or server behind an alias and what happens when the
 * database there is opened. Aliases come from a configuration file, located through environment
 * variables, or from the program itself, whose setting wins. Most of the checks are tables of
 * cases with a new Session for each, so that nothing read for one case is left for the next.
 * Errors are judged by their kind, by the Dutch line for the user and by the technical detail
 * after it. The rest covers journal modes, table names and quoting on a database that does open.
 */
#include "platform/db/Session.h"

#include "Fixture.h"
#include "platform/errors/Errors.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

using namespace platform;
using namespace platform::db;

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
public:
    // The name is kept as a pointer and used again in the destructor, so it must outlive the
    // object; the tests pass string literals. The value is only needed during construction.
    ScopedEnv(const char* name, const std::string& value)
        : name_(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable is changed.
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist is removed again instead of being set to an empty text, since
    // a program can tell the two apart.
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would put the old value back a second time, possibly after a later change, so copying
    // is ruled out.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    // Tells a variable that was set to an empty text from one that was not set at all; old_ is
    // empty in both cases.
    bool had_ = false;
};

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text is in the file before the caller goes on. Binary mode keeps line ends such as \r\n
// exactly as given.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry below a folder with its size and contents, to show that nothing changed.
std::map<std::string, std::string> listing(const std::string& folder) {
    // The map sorts by path, so two listings can be compared whatever order the folder is walked
    // in.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Entries that are not regular files keep this mark, so a folder that appears or
        // disappears shows up in the comparison too.
        std::string content = "<folder>";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        out[entry.path().string()] = content;
    }
    return out;
}

TEST(Session, ReadsAliasesFromTheConfigFileNamedByTheEnvironment) {
    dbtest::TempDir dir;
    const std::string conf = dir.str() + "/aliases.conf";
    // The comment, the blank line and the line without an equals sign must not keep the other
    // lines from being read. Names are found whatever their case, and blanks around a name or
    // folder do not count.
    writeFile(conf, "# host data\n"
                    "\n"
                    "VESK13=/data/vesk\n"
                    "  Shared = /mnt/net/vesk ; journal=rollback\n"
                    "local=rel/folder\n"
                    "broken line without equals\n");
    ScopedEnv env("DADUDAZERU_ALIASES", conf);
    Session s;
    EXPECT_EQ(s.alias("vesk13").folder, "/data/vesk");
    // No journal is named on this line, so it gets the write-ahead log; the Shared line asks for
    // the rollback journal.
    EXPECT_EQ(s.alias("VESK13").journal, JournalMode::Wal);
    EXPECT_EQ(s.alias("SHARED").folder, "/mnt/net/vesk");
    EXPECT_EQ(s.alias("shared").journal, JournalMode::Rollback);
    // A relative folder is taken from the folder of the alias file, not from the current directory
    // of the program.
    EXPECT_EQ(s.alias("LOCAL").folder, dir.str() + "/rel/folder");
}

// Every folder name survives the quoted form; the old unquoted lines read as before; a line that
// cannot be read makes its alias an error and never another folder.
TEST(Session, AliasFileLinesAndWhatTheyMean) {
    // The folder column may start with <base>, the folder of the alias file, or <home>; both are
    // filled in below. Quotes keep semicolons, blanks and a leading tilde literal: ~/vesk goes to
    // the home folder when unquoted, but is an ordinary relative folder when quoted. Empty options
    // between semicolons are skipped, while an unknown option or journal name makes the alias an
    // error.
    const struct {
        const char* line;
        const char* folder; // nullptr: the alias is an error
        JournalMode journal;
        // Cases for folders leave this out and so expect no server. The scheme or the word service
        // comes back in lower case and outer blanks are dropped, but the rest stays as typed. The
        // word servicedesk has no equals sign after service and is therefore a folder, as is an
        // address with ./ in front.
        const char* server = ""; // a server alias's connection string
    } cases[] = {
        {R"(VESK13="/srv/kantoor;2013")", "/srv/kantoor;2013", JournalMode::Wal},
        {R"(VESK13="/srv/a=b #1";journal=rollback)", "/srv/a=b #1", JournalMode::Rollback},
        {R"(VESK13 = "/srv/blanks  "  ; JOURNAL = Rollback )", "/srv/blanks  ",
         JournalMode::Rollback},
        {R"(VESK13="  blanks  ")", "<base>/  blanks  ", JournalMode::Wal},
        {R"(VESK13="/srv/back\\slash \"quoted\"")", R"(/srv/back\slash "quoted")",
         JournalMode::Wal},
        {R"(VESK13="C:\\Vesk\\Data")", "<base>/C:\\Vesk\\Data", JournalMode::Wal},
        {"VESK13=/srv/plain folder/2013;journal=wal", "/srv/plain folder/2013", JournalMode::Wal},
        {"VESK13=/srv/x;;journal=rollback;", "/srv/x", JournalMode::Rollback},
        {"VESK13=~/vesk", "<home>/vesk", JournalMode::Wal},
        {R"(VESK13="~/vesk")", "<base>/~/vesk", JournalMode::Wal},
        {R"(VESK13="rel;dir")", "<base>/rel;dir", JournalMode::Wal},
        // The line typed for "kantoor;2013" without quotes: never the folder "kantoor".
        {"VESK13=/srv/kantoor;2013", nullptr, JournalMode::Wal},
        {"VESK13=/srv/x;journal=rolback", nullptr, JournalMode::Wal},
        {R"(VESK13="/srv/unterminated)", nullptr, JournalMode::Wal},
        {R"(VESK13="/srv/\x")", nullptr, JournalMode::Wal},
        {R"(VESK13="/srv/a" trailing)", nullptr, JournalMode::Wal},
        {R"(VESK13="")", nullptr, JournalMode::Wal},
        {"VESK13=", nullptr, JournalMode::Wal},
        // A database server: a libpq URI or a service, passed on as written; never a folder.
        {"VESK13=postgresql://db.kantoor/vesk2013", "", JournalMode::Wal,
         "postgresql://db.kantoor/vesk2013"},
        {"VESK13 = POSTGRES://jan@db:5433/vesk?sslmode=verify-full&connect_timeout=5 ", "",
         JournalMode::Wal, "postgres://jan@db:5433/vesk?sslmode=verify-full&connect_timeout=5"},
        {R"(VESK13="postgresql:///vesk?host=/run/postgresql")", "", JournalMode::Wal,
         "postgresql:///vesk?host=/run/postgresql"},
        {"VESK13=service=vesk", "", JournalMode::Wal, "service=vesk"},
        {"VESK13=SERVICE = vesk sslmode=require", "", JournalMode::Wal,
         "service = vesk sslmode=require"},
        {"VESK13=./postgresql://db/vesk", "<base>/./postgresql://db/vesk", JournalMode::Wal},
        {"VESK13=servicedesk", "<base>/servicedesk", JournalMode::Wal},
        // A password never stands in the alias file, nor in the message about it.
        {"VESK13=postgresql://jan:geheim@db/vesk", nullptr, JournalMode::Wal},
        {"VESK13=postgresql://db/vesk?sslmode=require&password=geheim", nullptr, JournalMode::Wal},
        {"VESK13=postgresql://db/vesk?pass%77ord=geheim", nullptr, JournalMode::Wal},
        {"VESK13=service=vesk password='geheim'", nullptr, JournalMode::Wal},
        {"VESK13=postgresql://db/vesk;journal=wal", nullptr, JournalMode::Wal},
        {"VESK13=http://db/vesk", nullptr, JournalMode::Wal},
    };
    dbtest::TempDir dir;
    const std::string conf = dir.str() + "/aliases.conf";
    ScopedEnv env("DADUDAZERU_ALIASES", conf);
    // A fixed home folder makes the tilde cases independent of the user who runs the tests.
    ScopedEnv home("HOME", "/home/user");
    for (const auto& c : cases) {
        // A good line for the alias before the one under test: the later line decides.
        writeFile(conf, std::string("VESK13=/srv/earlier\r\n") + c.line + "\r\n");
        // Made after the file is rewritten, so that each case sees its own lines.
        Session s;
        // Here asking for the alias must throw. A fallback to the good first line would be just as
        // wrong as reading the bad one, and ends in the failure below.
        if (c.folder == nullptr) {
            try {
                s.alias("VESK13");
                ADD_FAILURE() << c.line << ": read as " << s.alias("VESK13").folder;
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.kind(), DatabaseErrorKind::AliasNotConfigured) << c.line;
                const std::string m = e.what();
                EXPECT_NE(m.find(conf), std::string::npos) << m;
                EXPECT_NE(m.find("line 2"), std::string::npos) << m;
                // The cases with a password all use this word, so finding it in the message would
                // mean that the password had leaked into it.
                EXPECT_EQ(m.find("geheim"), std::string::npos) << m;
            }
            continue;
        }
        std::string expected = c.folder;
        // Replaces a mark only at the very start: <base>/rel;dir becomes the temp folder followed
        // by /rel;dir. A text without a mark, such as /srv/x, stays as it is.
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"<base>", dir.str()}, {"<home>", "/home/user"}}) {
            if (expected.rfind(mark, 0) == 0) {
                expected = value + expected.substr(mark.size());
            }
        }
        EXPECT_EQ(s.alias("VESK13").folder, expected) << c.line;
        EXPECT_EQ(s.alias("VESK13").server, c.server) << c.line;
        EXPECT_EQ(s.alias("VESK13").journal, c.journal) << c.line;
    }
}

// An alias nobody configured says so in Dutch, and where the alias file is looked for.
TEST(Session, AnUnconfiguredAliasSaysWhereTheAliasFileIsLookedFor) {
    dbtest::TempDir dir;
    const std::string conf = dir.str() + "/aliases.conf";
    ScopedEnv env("DADUDAZERU_ALIASES", conf);
    // The order matters: the first round needs the file to be absent, and the second one creates
    // it with a line for another alias.
    for (const bool fileExists : {false, true}) {
        if (fileExists) {
            writeFile(conf, "OTHER=/srv/other\n");
        }
        Session s;
        try {
            s.alias("VESK13");
            ADD_FAILURE() << "an unknown alias must be an error";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::AliasNotConfigured);
            // The user's line comes first and names the alias and the file looked in. It then says
            // whether that file does not exist or just has no line for the alias, because the user
            // has to do something different in each case.
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("De database-alias VESK13 is niet ingesteld", 0), 0u) << m;
            EXPECT_NE(m.find("aliasbestand " + conf), std::string::npos) << m;
            EXPECT_NE(m.find(fileExists ? "geen regel" : "bestaat niet"), std::string::npos) << m;
            // The technical detail follows on a line of its own.
            EXPECT_EQ(m.substr(m.find('\n') + 1), e.detail());
            EXPECT_EQ(e.detail().rfind("Unknown database: VESK13", 0), 0u) << e.detail();
        }
    }
}

// With no alias file named, the one in the dadudazeru folder below XDG_CONFIG_HOME is used. An
// alias set by the program then replaces the one from the file.
TEST(Session, FallsBackToTheXdgConfigFolderAndLetsTheProgramOverride) {
    dbtest::TempDir dir;
    std::filesystem::create_directories(dir.str() + "/dadudazeru");
    writeFile(dir.str() + "/dadudazeru/aliases.conf", "VESK13=/from/xdg\n");
    ScopedEnv noFile("DADUDAZERU_ALIASES", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.str());
    Session s;
    EXPECT_EQ(s.alias("Vesk13").folder, "/from/xdg");
    // The name is matched without regard to case, so this replaces VESK13 from the file, folder
    // and journal mode together, and does not add a second alias.
    s.setAlias({"vesk13", "/override", JournalMode::Rollback});
    EXPECT_EQ(s.alias("VESK13").folder, "/override");
    EXPECT_EQ(s.alias("VESK13").journal, JournalMode::Rollback);
}

// What the opening finds in place of a database decides what the user reads; nothing is
// created, and whatever stands there is left byte for byte as it was.
TEST(Session, OpeningReportsWhatStandsInPlaceOfTheDatabaseAndChangesNothing) {
    // The length is given because the text ends in a zero byte that belongs to the header; without
    // it the string would stop at 15 characters.
    const std::string header("SQLite format 3\0", 16);
    const struct {
        const char* name;
        // Puts in place what the opening will find. The folder it gets is the alias's, which does
        // not exist yet when there is a suffix: one case leaves it missing, another writes a file
        // at that very path.
        std::function<void(const std::string& dir)> make; // given the alias's folder
        std::string folderSuffix;                         // of the alias, below the temp dir
        DatabaseErrorKind kind;
        const char* says;
    } cases[] = {
        {"no folder", [](const std::string&) {}, "/missing", DatabaseErrorKind::FolderMissing,
         "bestaat niet"},
        {"a file for the folder", [](const std::string& d) { writeFile(d, "x"); }, "/file",
         DatabaseErrorKind::FolderMissing, "geen map"},
        {"no file", [](const std::string&) {}, "", DatabaseErrorKind::FileMissing,
         "staat geen databasebestand"},
        {"an empty file", [](const std::string& d) { writeFile(d + "/vesk.sqlite", ""); }, "",
         DatabaseErrorKind::NotADatabase, "is leeg"},
        {"a damaged file",
         [](const std::string& d) { writeFile(d + "/vesk.sqlite", std::string(4096, 'x')); }, "",
         DatabaseErrorKind::NotADatabase, "beschadigd"},
        {"a damaged file behind a good header",
         [&](const std::string& d) {
             // The 16 header bytes and 4080 others make 4096, the same size as the other damaged
             // file, but now a check of the header alone would let it pass.
             writeFile(d + "/vesk.sqlite", header + std::string(4080, '\xff'));
         },
         "", DatabaseErrorKind::NotADatabase, "beschadigd"},
        {"a folder for the file",
         [](const std::string& d) { std::filesystem::create_directory(d + "/vesk.sqlite"); }, "",
         DatabaseErrorKind::NotADatabase, "staat een map"},
    };
    for (const auto& c : cases) {
        dbtest::TempDir dir;
        const std::string folder = dir.str() + c.folderSuffix;
        c.make(folder);
        const std::string file = folder + "/vesk.sqlite";
        // Taken after the case is set up and before the session opens anything, so a difference
        // later on can only come from the opening.
        const auto before = listing(dir.str());
        Session s;
        s.setAlias({"VESK13", folder, JournalMode::Wal});
        try {
            s.database("VESK13");
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            const std::string m = e.what();
            // Only the first line is meant for the user, so the explanation and the path must both
            // be in it and not just in the detail below.
            const std::string userLine = m.substr(0, m.find('\n'));
            EXPECT_NE(userLine.find(c.says), std::string::npos) << c.name << ": " << m;
            // When something unusable stands where the database should be, the message names that
            // file. When the folder or the file is missing, it names the folder.
            const std::string named = c.kind == DatabaseErrorKind::NotADatabase ? file : folder;
            EXPECT_NE(userLine.find(named), std::string::npos) << c.name << ": " << m;
            EXPECT_NE(e.detail().find(named), std::string::npos) << c.name << ": " << m;
        }
        // Catches a new empty database or a journal file left behind, as well as a change to the
        // contents.
        EXPECT_EQ(listing(dir.str()), before) << c.name;
    }
}

TEST(Session, JournalModeFollowsTheAlias) {
    DZ_SKIP_ON_POSTGRES("a server keeps its own journal");
    dbtest::TempDb db;
    db.session().database("VESK13");
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    // SQLite can leave the write-ahead log only when no other connection uses the database, so the
    // first session lets go before the second one opens the same folder.
    db.session().closeDatabases();

    Session rollback;
    rollback.setAlias({"VESK13", db.dir(), JournalMode::Rollback});
    rollback.database("VESK13");
    // SQLite reports its rollback journal as delete, after the way it ends a transaction by
    // deleting the journal file.
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "delete");
}

TEST(Session, ResolvesDesktopTableNames) {
    dbtest::TempDb db;
    Database& d = db.session().database("VESK13");
    // The .db ending is dropped in any case, outer blanks are ignored and the name is matched
    // without regard to case. The answer has the spelling of the stored table: tot_pga.DB gives
    // Tot_Pga.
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
        EXPECT_EQ(d.resolveTable(c.desktop).value_or("<none>"), db.real(c.real)) << c.desktop;
    }
    // An unknown table gives an empty result and no exception, so the caller decides whether that
    // is an error.
    EXPECT_FALSE(d.resolveTable("Nothing.db"));
}

TEST(Session, DoubleQuotedTextIsNeverAStringForSqlite) {
    dbtest::TempDb db;
    Database& d = db.session().database("VESK13");
    // By default SQLite may take a double-quoted word that matches no column as a text, and a
    // misspelt column would then go unnoticed. The session's connection must refuse it.
    EXPECT_THROW(d.exec("SELECT \"no such column\""), EDatabaseError);
    EXPECT_NO_THROW(d.exec("SELECT 'a text'"));
}

TEST(Session, NetFileDirIsASetting) {
    Session s;
    s.setNetFileDir("/data/vesk");
    EXPECT_EQ(s.netFileDir(), "/data/vesk");
}

} // namespace
