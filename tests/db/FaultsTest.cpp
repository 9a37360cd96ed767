// The engine on a file system that fails: a read-only file or folder, a full disk. Through the
// fault VFS, so no root and no mounts are needed.

#include "Fixture.h"
#include "platform/db/Table.h"
#include "platform/errors/Errors.h"
#include "tests/faults/FaultVfs.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

using namespace platform;
using namespace platform::db;
using dbtest::makeTable;

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The VFS first: it must outlive every connection opened through it.
struct FaultyDb {
    faults::FaultVfs vfs;
    dbtest::TempDb db;
    FaultyDb() {
        db.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
                "VALUES (1, 1, '1', '1', 1, 'Dak', 100), (2, 1, '1', '2', 1, 'Gevel', 50);");
    }
    // Sets the file in write-ahead-log mode, as the engine leaves it after a first use.
    void useOnce() {
        auto s = db.otherSession();
        s->database("VESK13");
    }
    std::unique_ptr<Table> lines(Session& s) {
        auto t = makeTable(s, "Tbl_Pga_Monumenten", "Pga_Monumenten");
        dbtest::declareLines(*t);
        t->open();
        return t;
    }
};

// A read-only file still opens: the user sees the lines, can post an edit that changed nothing
// and is told plainly why a real change cannot be stored. Nothing in the file changes.
TEST(Faults, AReadOnlyFileOpensForReadingAndEveryWriteSaysWhy) {
    DZ_SKIP_ON_POSTGRES("file permissions and the fault VFS");
    for (const bool walBefore : {false, true}) {
        SCOPED_TRACE(walBefore ? "file in WAL mode" : "file in rollback mode");
        FaultyDb f;
        if (walBefore) {
            f.useOnce();
        }
        const std::string before = contents(f.db.file());
        f.vfs.makeFileReadOnly(f.db.file());
        auto s = f.db.otherSession();
        auto t = f.lines(*s);
        EXPECT_EQ(t->recordCount(), 2);
        EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Dak");

        t->edit();
        t->fieldByName("OMSCHRIJVING").setAsString("Dak");
        EXPECT_NO_THROW(t->post());

        t->edit();
        t->fieldByName("OMSCHRIJVING").setAsString("Goot");
        try {
            t->post();
            ADD_FAILURE() << "posted into a read-only file";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::ReadOnly) << e.what();
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("De database " + f.db.file() +
                                  " kan niet worden bijgewerkt: het "
                                  "bestand is alleen-lezen",
                              0),
                      0u)
                << m;
        }
        EXPECT_EQ(t->state(), DataSetState::Edit);
        EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Goot");
        t->cancel();
        t->close();
        s.reset();
        EXPECT_EQ(contents(f.db.file()), before);
    }
}

// A folder in which no journal can be made is named as the cause, at the opening or at the
// first write, whichever meets it.
TEST(Faults, AReadOnlyFolderIsNamedAsTheCause) {
    DZ_SKIP_ON_POSTGRES("folder permissions");
    for (const bool walBefore : {false, true}) {
        SCOPED_TRACE(walBefore ? "file in WAL mode" : "file in rollback mode");
        FaultyDb f;
        if (walBefore) {
            f.useOnce();
        }
        f.vfs.makeFolderReadOnly(f.db.dir());
        auto s = f.db.otherSession();
        try {
            auto t = f.lines(*s);
            t->edit();
            t->fieldByName("OMSCHRIJVING").setAsString("Goot");
            t->post();
            ADD_FAILURE() << "wrote in a read-only folder";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::ReadOnly) << e.what();
            const std::string m = e.what();
            EXPECT_NE(m.substr(0, m.find('\n')).find("de map " + f.db.dir() + " is alleen-lezen"),
                      std::string::npos)
                << m;
            EXPECT_NE(e.detail().find("read-only"), std::string::npos) << e.detail();
        }
        s.reset();
        f.vfs.clear();
        EXPECT_EQ(f.db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Dak");
    }
}

// A full disk refuses the post, keeps what the user typed, and the same post goes through once
// there is room again.
TEST(Faults, AFullDiskRefusesThePostAndKeepsTheInput) {
    DZ_SKIP_ON_POSTGRES("the fault VFS");
    for (const JournalMode journal : {JournalMode::Wal, JournalMode::Rollback}) {
        SCOPED_TRACE(journal == JournalMode::Wal ? "wal" : "rollback");
        FaultyDb f;
        Session s;
        s.setAlias({"VESK13", f.db.dir(), journal});
        auto t = f.lines(s);
        t->edit();
        t->fieldByName("OMSCHRIJVING").setAsString("Goot");
        f.vfs.failWritesAfter(0);
        try {
            t->post();
            ADD_FAILURE() << "posted on a full disk";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::DiskFull) << e.what();
            EXPECT_NE(std::string(e.what()).find("is vol"), std::string::npos) << e.what();
        }
        EXPECT_GT(f.vfs.writesRefused(), 0);
        EXPECT_EQ(t->state(), DataSetState::Edit);
        EXPECT_EQ(f.db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Dak");
        f.vfs.clear();
        t->post();
        EXPECT_EQ(f.db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Goot");
    }
}

} // namespace
