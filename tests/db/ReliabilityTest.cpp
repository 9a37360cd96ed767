/*
 * Checks that posted work survives a killed process and that a post that cannot go through leaves
 * both the stored rows and the user's input intact. The tests share a fixture with two lines and
 * open tables on it, through one session or through a second one that plays another user. Failures
 * are provoked for real: a child process is killed, a second session changes the row, a lock is
 * held, or a trigger refuses the insert. Afterwards the state of the table and the stored values
 * are both compared.
 */
#include "Fixture.h"
#include "platform/db/Table.h"
#include "platform/errors/Errors.h"

#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using namespace platform::db;
using dbtest::makeTable;
using dbtest::TempDb;

namespace {

// Starts with rows NR 1 and 2, so the next inserted line must get NR 3; several tests rely on that
// number.
struct Lines : TempDb {
    Lines() {
        exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) "
             "VALUES (1, 1, '1', '1', 1, 'Dak', 100.25), (2, 1, '1', '2', 1, 'Gevel', 50);");
    }
    // The table works through the session passed in, so that session has to outlive it.
    std::unique_ptr<Table> table(Session& s) {
        auto t = makeTable(s, "Tbl_Pga_Monumenten", "Pga_Monumenten");
        dbtest::declareLines(*t);
        t->open();
        return t;
    }
};

TEST(Reliability, APostSurvivesAKillRightAfterIt) {
    for (const JournalMode journal : {JournalMode::Wal, JournalMode::Rollback}) {
        Lines db;
        if (db.onPostgres() && journal == JournalMode::Rollback) {
            break; // a server has one journal
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child leaves only through _exit or the kill, so it never returns into the test
        // runner and never runs the destructors of the fixture it shares with the parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            try {
                // The child opens its own session after the fork, as an SQLite connection must not
                // be carried across one.
                Session s;
                s.setAlias(db.alias(journal));
                auto t = db.table(s);
                t->append();
                t->fieldByName("ID").setAsInteger(1);
                t->fieldByName("OMSCHRIJVING").setAsString("durable");
                t->fieldByName("BEDRAG").setAsString("12.5");
                t->post();
                t->flushBuffers();
                // The byte is sent only after the post and the flush have returned; from then on
                // the row has to survive.
                if (::write(fds[1], "p", 1) != 1) {
                    ::_exit(3);
                }
            } catch (...) {
                ::_exit(2);
            }
            for (;;) {
                ::pause(); // killed here, with the connection still open
            }
        }
        ::close(fds[1]);
        char c = 0;
        // Blocks until the child reports. The parent has closed its own write end, so a child that
        // exits early gives end of file, and read returns 0 instead of hanging.
        const auto got = ::read(fds[0], &c, 1);
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Asserted only after the kill and the wait, so that a failure here leaves no child
        // process behind.
        ASSERT_EQ(got, 1) << "the child did not post";
        // Confirms that the child died by the signal and did not reach an exit of its own.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten WHERE OMSCHRIJVING = 'durable' "
                            "AND BEDRAG = 12.5 AND NR = 3"),
                  1)
            << (journal == JournalMode::Wal ? "wal" : "rollback");
    }
}

TEST(Reliability, AnEditThatAnotherUserOvertookIsRefused) {
    const struct {
        const char* name;
        std::function<void(Table&)> otherUser;
        const char* message;
        const char* stored;
    } cases[] = {
        {"changed",
         [](Table& b) {
             b.edit();
             b.fieldByName("OMSCHRIJVING").setAsString("Van B");
             b.post();
         },
         "Couldn't perform the edit because another user changed the record.", "Van B"},
        {"money changed",
         [](Table& b) {
             b.edit();
             // Differs from 100.25 only in the fourth decimal, in a column that A does not touch.
             // The conflict check must therefore compare exact amounts and look beyond the fields
             // being written.
             b.fieldByName("BEDRAG").setAsString("100.2501");
             b.post();
         },
         "Couldn't perform the edit because another user changed the record.", "Dak"},
        {"deleted", [](Table& b) { b.deleteRecord(); },
         "Couldn't perform the edit because another user deleted the record.", "<none>"},
    };
    for (const auto& c : cases) {
        Lines db;
        auto otherSession = db.otherSession();
        auto a = db.table(db.session());
        auto b = db.table(*otherSession);
        a->edit();
        a->fieldByName("OMSCHRIJVING").setAsString("Van A");
        // Runs between A's edit and A's post, so A still holds the old values when it posts.
        c.otherUser(*b);
        try {
            a->post();
            ADD_FAILURE() << c.name << ": the post overwrote the other user's work";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::Conflict) << c.name;
            EXPECT_EQ(e.detail(), c.message) << c.name;
            EXPECT_EQ(std::string(e.what()).rfind("Een andere gebruiker heeft dit record", 0), 0u)
                << e.what();
        }
        // The refused post leaves A in Edit, so what was typed is still there until the user
        // cancels.
        EXPECT_EQ(a->state(), DataSetState::Edit) << c.name;
        EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), c.stored)
            << c.name;
        // Cancelling shows what is stored now; editing again then succeeds.
        a->cancel();
        if (std::string(c.name) != "deleted") {
            a->edit();
            a->fieldByName("OMSCHRIJVING").setAsString("Van A");
            a->post();
            EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Van A");
        } else {
            // Row 1 is gone, so cancelling lands on the next line, NR 2.
            EXPECT_EQ(a->fieldByName("NR").asInteger(), 2);
        }
    }
}

TEST(Reliability, ABusyDatabaseWaitsThenFailsClearlyAndLosesNothing) {
    Lines db;
    // Keeps the wait for the lock short, so the test sees the timeout quickly.
    db.session().setBusyTimeoutMs(150);
    auto a = db.table(db.session());
    a->edit();
    a->fieldByName("OMSCHRIJVING").setAsString("Later");

    // Another program holds the lock: SQLite's write lock, or on a server the row's.
    sqlite3* holder = nullptr;
    if (db.onPostgres()) {
        // Writes WONING back unchanged: the row gets locked without altering its data, and the
        // lock lasts until the ROLLBACK below.
        db.exec("BEGIN; UPDATE Pga_Monumenten SET WONING = WONING WHERE NR = 1");
    } else {
        ASSERT_EQ(sqlite3_open(db.file().c_str(), &holder), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, without having to write anything first.
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    try {
        a->post();
        ADD_FAILURE() << "posted past another user's lock";
    } catch (const EDatabaseError& e) {
        const std::string m = e.what();
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy) << m;
        EXPECT_NE(m.find("in gebruik door een andere gebruiker"), std::string::npos) << m;
        EXPECT_NE(m.find("locked by another user"), std::string::npos) << m;
        EXPECT_NE(m.find(db.location()), std::string::npos) << m;
    }
    EXPECT_EQ(a->state(), DataSetState::Edit);
    EXPECT_EQ(a->fieldByName("OMSCHRIJVING").asString(), "Later");
    if (db.onPostgres()) {
        db.exec("ROLLBACK");
    } else {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    }

    // The same edit is posted again without retyping, which shows that the busy failure lost none
    // of it.
    a->post();
    a->flushBuffers();
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Later");
}

TEST(Reliability, AFailedInsertLeavesNoRowAndKeepsTheInput) {
    Lines db;
    // Another program took the next key between our max and our insert: a key violation.
    db.exec("CREATE TRIGGER steal BEFORE INSERT ON Pga_Monumenten WHEN NEW.OMSCHRIJVING = 'x' "
            "BEGIN SELECT RAISE(ABORT, 'refused by the host'); END;");
    auto a = db.table(db.session());
    a->append();
    a->fieldByName("OMSCHRIJVING").setAsString("x");
    EXPECT_THROW(a->post(), EDatabaseError);
    EXPECT_EQ(a->state(), DataSetState::Insert);
    EXPECT_TRUE(a->fieldByName("NR").isNull()); // the key is assigned again at the next post
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten"), 2);
    // The trigger refuses only 'x', so changing the text lets the same pending insert through.
    a->fieldByName("OMSCHRIJVING").setAsString("y");
    a->post();
    // Still 3, directly after the two fixture rows: the failed attempt used up no number.
    EXPECT_EQ(db.scalar("SELECT NR FROM Pga_Monumenten WHERE OMSCHRIJVING = 'y'"), 3);
}

} // namespace
