#include "platform/db/sqlite/SqliteDriver.h"

#include "Fixture.h"
#include "platform/db/driver/Driver.h"
#include "platform/errors/Errors.h"
#include "tests/faults/FaultVfs.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace platform;
using namespace platform::db;

namespace {

// The one mapping of SQLite's result codes onto the engine's error kinds.
TEST(SqliteDriver, ResultCodesBecomeTheEnginesErrorKinds) {
    dbtest::TempDir dir;
    const std::string file = dir.str() + "/vesk.sqlite";
    const struct {
        int code;
        DatabaseErrorKind kind;
    } cases[] = {
        {SQLITE_BUSY, DatabaseErrorKind::Busy},
        {SQLITE_BUSY_SNAPSHOT, DatabaseErrorKind::Busy},
        {SQLITE_LOCKED, DatabaseErrorKind::Busy},
        {SQLITE_CORRUPT, DatabaseErrorKind::NotADatabase},
        {SQLITE_NOTADB, DatabaseErrorKind::NotADatabase},
        {SQLITE_FULL, DatabaseErrorKind::DiskFull},
        {SQLITE_READONLY, DatabaseErrorKind::ReadOnly},
        {SQLITE_READONLY_DIRECTORY, DatabaseErrorKind::ReadOnly},
        {SQLITE_PERM, DatabaseErrorKind::ReadOnly},
        {SQLITE_CANTOPEN, DatabaseErrorKind::Other}, // the folder is writable here
        {SQLITE_CONSTRAINT_PRIMARYKEY, DatabaseErrorKind::Other},
        {SQLITE_IOERR_READ, DatabaseErrorKind::Other},
        {SQLITE_ERROR, DatabaseErrorKind::Other},
    };
    for (const auto& c : cases) {
        try {
            platform::db::sqlite::raise(nullptr, c.code, file, "Cannot run \"X\"");
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.code << ": " << e.what();
            EXPECT_EQ(e.detail().rfind("Cannot run \"X\": ", 0), 0u) << e.detail();
            EXPECT_NE(e.detail().find(file), std::string::npos) << e.detail();
            const std::string m = e.what();
            if (c.kind == DatabaseErrorKind::Other) {
                EXPECT_EQ(m, e.detail());
            } else {
                EXPECT_EQ(m.substr(m.find('\n') + 1), e.detail());
                EXPECT_NE(m.substr(0, m.find('\n')).find(file), std::string::npos) << m;
            }
        }
    }
}

// The transaction commands as the engine uses them: a savepoint undoes its own step alone, the
// transaction the rest, and beginning takes the write lock at once.
TEST(SqliteDriver, SavepointsUndoTheirStepAloneAndBeginningTakesTheLock) {
    DZ_SKIP_ON_POSTGRES("the SQLite driver's own test");
    dbtest::TempDb db;
    auto c = sqlite::connect({"VESK13", db.dir(), JournalMode::Wal}, {});
    const auto row = [&](int id) {
        c->exec("INSERT INTO Tot_Pga (ID) VALUES (" + std::to_string(id) + ")");
    };

    c->begin();
    EXPECT_TRUE(c->inTransaction());
    row(1);
    c->savepoint(1);
    row(2);
    c->savepoint(2);
    row(3);
    c->rollbackToSavepoint(2);
    c->releaseSavepoint(1);
    c->savepoint(1); // the same level again, after the first one ended
    row(4);
    c->rollbackToSavepoint(1);
    c->commit();
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(db.text("SELECT group_concat(ID, ',') FROM (SELECT ID FROM Tot_Pga ORDER BY ID)"),
              "1,2");

    c->begin();
    row(5);
    c->rollback();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Tot_Pga"), 2);

    // Another program's lock: beginning waits for the lock timeout, then fails as Busy.
    c->setLockTimeout(50);
    faults::LockHolder other(db.file());
    try {
        c->begin();
        ADD_FAILURE() << "began under another program's lock";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy) << e.what();
    }
    EXPECT_FALSE(c->inTransaction());
}

// A bound text is read from the statement's own buffer while it runs: the row shows what was
// bound, and binding anew while the run goes on is refused and leaves the row as it was.
TEST(SqliteDriver, ABoundTextStaysWhatWasBoundWhileTheStatementRuns) {
    DZ_SKIP_ON_POSTGRES("the SQLite driver's own test");
    dbtest::TempDb db;
    auto c = sqlite::connect({"VESK13", db.dir(), JournalMode::Wal}, {});
    auto st = c->prepare("SELECT ?1, length(?1) UNION ALL SELECT ?2, ?1");
    const std::string first = "Dakgoot en hemelwaterafvoer, vervangen";
    std::string second = "Lang genoeg om buiten de korte tekst te vallen";
    st->bind(1, Value(first));
    st->bind(2, Value(second));
    second.assign(200, 'x'); // the caller's text may change once bound
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->text(0), first);
    EXPECT_EQ(st->integer(1), static_cast<std::int64_t>(first.size()));
    EXPECT_THROW(st->bind(1, Value(std::string(300, 'y'))), EDatabaseError);
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->text(0), "Lang genoeg om buiten de korte tekst te vallen");
    EXPECT_EQ(st->text(1), first);
    EXPECT_FALSE(st->step());
    st->reset();
    st->bind(1, Value(std::string("Gevel")));
    st->bind(2, Value(std::string("Kozijn")));
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->text(0), "Gevel");
    ASSERT_TRUE(st->step());
    EXPECT_EQ(st->text(0), "Kozijn");
    EXPECT_EQ(st->text(1), "Gevel");
}

// A transaction for reading: its first write takes the write lock when nothing was committed
// since its reads began, and is refused at once, without waiting for the lock, when another user
// committed meanwhile or holds the lock; a write transaction begun after it waits as always.
TEST(SqliteDriver, AReadTransactionWritesOnlyOverWhatItReadAndNeverWaitsForTheLock) {
    DZ_SKIP_ON_POSTGRES("the SQLite driver's own test");
    dbtest::TempDb tmp;
    tmp.exec("INSERT INTO Tot_Pga (ID, MONUM_CAT1) VALUES (1, 0)");
    Database& db = tmp.session().database("VESK13");
    int waits = 0;
    sqlite3_busy_handler(
        sqlite::nativeHandle(db.connection()),
        [](void* count, int) {
            ++*static_cast<int*>(count);
            return 0; // give up at once
        },
        &waits);
    const auto stored = [&] {
        return tmp.scalar("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1");
    };

    std::unique_ptr<faults::LockHolder> lock;
    const struct {
        const char* what;
        std::function<void()> meanwhile; // between the read and the write
        bool refused;
    } cases[] = {
        {"nothing", [] {}, false},
        {"another user's commit", [&] { tmp.exec("UPDATE Tot_Pga SET MONUM_CAT2 = 1"); }, true},
        {"another user's lock", [&] { lock = std::make_unique<faults::LockHolder>(tmp.file()); },
         true},
    };
    std::int64_t value = 0;
    for (const auto& c : cases) {
        waits = 0;
        {
            ReadTransaction reading(db);
            ASSERT_TRUE(reading.held()) << c.what;
            db.exec("SELECT MONUM_CAT1 FROM Tot_Pga");
            EXPECT_FALSE(reading.writing()) << c.what;
            c.meanwhile();
            try {
                db.exec("UPDATE Tot_Pga SET MONUM_CAT1 = MONUM_CAT1 + 1");
                EXPECT_FALSE(c.refused) << c.what;
                EXPECT_TRUE(reading.writing()) << c.what;
                reading.commit();
                ++value;
            } catch (const EDatabaseError& e) {
                EXPECT_TRUE(c.refused) << c.what << ": " << e.what();
                EXPECT_TRUE(reading.refused(e)) << c.what;
                EXPECT_FALSE(reading.writing()) << c.what;
            }
        }
        EXPECT_FALSE(db.inTransaction()) << c.what;
        EXPECT_EQ(waits, 0) << c.what;
        EXPECT_EQ(stored(), value) << c.what;
    }

    // Under the other user's lock, a write transaction waits for it.
    EXPECT_THROW(Transaction{db}, EDatabaseError);
    EXPECT_EQ(waits, 1);
    lock.reset();

    // A write that fails for another reason is no refusal, and what it took stays taken.
    {
        ReadTransaction reading(db);
        try {
            db.exec("INSERT INTO Tot_Pga (ID) VALUES (1)");
            ADD_FAILURE() << "a second row of client 1";
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(reading.refused(e)) << e.what();
        }
        EXPECT_TRUE(reading.writing());
    }
    // Inside a transaction there is nothing to begin.
    Transaction work(db);
    const ReadTransaction inner(db);
    EXPECT_FALSE(inner.held());
}

} // namespace
