// Several tables written as one: the hand-over of a close (the declarant's and the partner's
// final totals and the totals row) commits together or leaves every table as it was.

#include "Fixture.h"
#include "platform/db/DataSource.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/driver/Driver.h"
#include "platform/errors/Errors.h"
#include "tests/faults/FaultVfs.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace platform;
using namespace platform::db;
using dbtest::makeTable;

namespace {

// Client 1 has a partner's final-totals row and a totals row but no declarant's row yet.
struct HandOver {
    faults::FaultVfs vfs; // first: it outlives the connections
    dbtest::TempDb db;
    HandOver() {
        db.exec("INSERT INTO P_Totalen (NR, ID, PGA_MONUMENTEN) VALUES (1, 1, 10);"
                "INSERT INTO Tot_Pga (ID, MONUMENTEN_AANDEELPAR) VALUES (1, 40);");
    }

    // The three tables of one user, each standing on client 1.
    struct Tables {
        std::unique_ptr<Table> declarant, partner, totals;
    };
    Tables open(Session& s) {
        Tables t{makeTable(s, "Tbl_B_EindTotalen", "B_Totalen.DB"),
                 makeTable(s, "Tbl_P_EindTotalen", "P_Totalen.DB"),
                 makeTable(s, "Tbl_Totalen", "Tot_Pga")};
        dbtest::declareFinalTotals(*t.declarant);
        dbtest::declareFinalTotals(*t.partner);
        dbtest::declareTotals(*t.totals);
        for (Table* table : {t.declarant.get(), t.partner.get(), t.totals.get()}) {
            table->setIndexName("Index_Totalen");
            table->setFilter("ID = 1");
            table->setFiltered(true);
            table->open();
        }
        return t;
    }

    // Another user's session, holding the write lock until its transaction ends (a server takes
    // the lock with the transaction's first statement).
    std::unique_ptr<Session> holdTheWriteLock() const {
        auto holder = db.otherSession();
        auto& held = holder->database("VESK13").connection();
        held.begin();
        held.exec("SELECT 1");
        return holder;
    }

    std::string stored() const {
        if (db.onPostgres()) {
            // The amounts as SQLite writes a real: 10.0, 12.5.
            auto real = [](const std::string& column) {
                return "CASE WHEN scale(trim_scale(" + column + ")) = 0 THEN trim_scale(" + column +
                       ")::text || '.0' ELSE trim_scale(" + column + ")::text END";
            };
            return db.text("SELECT string_agg(v, ' ') FROM (SELECT 'B' || " +
                           real("PGA_MONUMENTEN") +
                           " AS v FROM B_Totalen UNION ALL SELECT 'P' || " +
                           real("PGA_MONUMENTEN") + " FROM P_Totalen UNION ALL SELECT 'T' || " +
                           real("MONUMENTEN_AANDEELPAR") + " FROM Tot_Pga) AS stored");
        }
        return db.text("SELECT group_concat(v, ' ') FROM ("
                       "SELECT 'B' || PGA_MONUMENTEN AS v FROM B_Totalen UNION ALL "
                       "SELECT 'P' || PGA_MONUMENTEN FROM P_Totalen UNION ALL "
                       "SELECT 'T' || MONUMENTEN_AANDEELPAR FROM Tot_Pga)");
    }
};

// One step of the hand-over: the client's row (made when missing), one field set, posted and
// saved, as the close does it.
void writeRow(Table& t, const char* field, int value) {
    t.edit();
    if (t.fieldByName("ID").isNull()) {
        t.fieldByName("ID").setAsInteger(1);
    }
    t.fieldByName(field).setAsInteger(value);
    t.post();
    t.flushBuffers();
}

void handOver(HandOver::Tables& t, int deduction, int share) {
    writeRow(*t.declarant, "PGA_MONUMENTEN", deduction);
    writeRow(*t.partner, "PGA_MONUMENTEN", deduction);
    writeRow(*t.totals, "MONUMENTEN_AANDEELPAR", share);
}

TEST(UnitOfWork, TheHandOverCommitsAsOne) {
    HandOver h;
    auto s = h.db.otherSession();
    auto t = h.open(*s);
    {
        UnitOfWork work(*s, "VESK13");
        handOver(t, 7425, 60);
        // Nobody else sees half of it.
        EXPECT_EQ(h.stored(), "P10.0 T40.0");
        work.commit();
    }
    EXPECT_EQ(h.stored(), "B7425.0 P7425.0 T60.0");
    EXPECT_EQ(t.declarant->recordCount(), 1);
    EXPECT_FALSE(s->database("VESK13").inTransaction());
}

// However the hand-over fails (a refused write of its last step, a full disk at the commit),
// every table is as it was before, in the file and in what the tables show: the declarant's
// row that was made in it is gone from the table too, not only from the file.
TEST(UnitOfWork, AFailedHandOverLeavesEveryTableAsBefore) {
    const struct {
        const char* name;
        std::function<void(HandOver&)> fault;
        DatabaseErrorKind kind;
        bool totalsPending; // the failing post leaves the totals row in edit
    } cases[] = {
        {"the last write is refused",
         [](HandOver& h) {
             h.db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON Tot_Pga BEGIN "
                       "SELECT RAISE(ABORT, 'Tot_Pga vergrendeld'); END;");
         },
         DatabaseErrorKind::Other, true},
        {"the commit fails",
         [](HandOver& h) {
             if (!h.db.onPostgres()) {
                 h.vfs.failWritesAfter(0); // the disk is full
                 return;
             }
             // A check the server makes at the commit.
             h.db.exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'B_Totalen geweigerd'; END$$; "
                       "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON B_Totalen DEFERRABLE "
                       "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
         },
         DatabaseErrorKind::DiskFull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandOver h;
        auto s = h.db.otherSession();
        auto t = h.open(*s);
        const std::string before = h.stored();
        s->database("VESK13"); // opened before the fault
        c.fault(h);
        try {
            UnitOfWork work(*s, "VESK13");
            handOver(t, 7425, 60);
            work.commit();
            ADD_FAILURE() << "the hand-over went through";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), h.db.onPostgres() ? DatabaseErrorKind::Other : c.kind) << e.what();
        }
        h.vfs.clear();
        EXPECT_EQ(h.stored(), before);
        EXPECT_FALSE(s->database("VESK13").inTransaction());
        // The tables show the file again: no declarant's row, the old partner's amount.
        EXPECT_TRUE(t.declarant->isEmpty());
        EXPECT_EQ(t.declarant->recordCount(), 0);
        EXPECT_TRUE(t.declarant->fieldByName("PGA_MONUMENTEN").isNull());
        EXPECT_EQ(t.partner->fieldByName("PGA_MONUMENTEN").asCurrency(), Currency::fromWhole(10));
        EXPECT_EQ(t.totals->editing(), c.totalsPending);
        if (c.totalsPending) {
            t.totals->cancel();
        }
        EXPECT_EQ(t.totals->fieldByName("MONUMENTEN_AANDEELPAR").asCurrency(),
                  Currency::fromWhole(40));
        // Trying again after the cause is gone stores the whole hand-over.
        h.db.exec("DROP TRIGGER IF EXISTS refuse");
        UnitOfWork again(*s, "VESK13");
        handOver(t, 7425, 60);
        again.commit();
        EXPECT_EQ(h.stored(), "B7425.0 P7425.0 T60.0");
    }
}

// Two closes of one client at the same time. Inside a unit a table reads under the write lock,
// so a derived row another close wrote meanwhile is edited, not met as a conflict, and a row
// another close made is not made twice; while one close holds the lock no other writes.
TEST(UnitOfWork, RowsReadInsideTheUnitArePostedWithoutAConflictOfTheirOwn) {
    HandOver h;
    auto sa = h.db.otherSession();
    auto sb = h.db.otherSession();
    sb->setBusyTimeoutMs(100);
    auto a = h.open(*sa);
    auto b = h.open(*sb);
    // Both saw the partner's row at 10 and no declarant's row when they opened.
    {
        UnitOfWork work(*sb, "VESK13");
        b.declarant->refresh();
        b.partner->refresh();
        writeRow(*b.declarant, "PGA_MONUMENTEN", 100);
        writeRow(*b.partner, "PGA_MONUMENTEN", 100);
        work.commit();
    }
    {
        UnitOfWork work(*sa, "VESK13");
        a.declarant->refresh();
        a.partner->refresh();
        // Read under the lock: what the other close wrote.
        EXPECT_EQ(a.partner->fieldByName("PGA_MONUMENTEN").asInteger(), 100);
        // While this close holds the lock, the other cannot slip a write in.
        b.totals->edit();
        b.totals->fieldByName("MONUMENTEN_AANDEELPAR").setAsInteger(50);
        try {
            b.totals->post();
            ADD_FAILURE() << "wrote while another close held the lock";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy) << e.what();
        }
        b.totals->cancel();
        writeRow(*a.declarant, "PGA_MONUMENTEN", 200);
        writeRow(*a.partner, "PGA_MONUMENTEN", 200);
        work.commit();
    }
    EXPECT_EQ(h.db.scalar("SELECT COUNT(*) FROM B_Totalen WHERE ID = 1"), 1);
    EXPECT_EQ(h.stored(), "B200.0 P200.0 T40.0");
}

// An inner unit is a savepoint: undone alone, the outer one goes on; committed, it is part of
// the outer one.
TEST(UnitOfWork, UnitsNest) {
    HandOver h;
    auto s = h.db.otherSession();
    auto t = h.open(*s);
    {
        UnitOfWork outer(*s, "VESK13");
        writeRow(*t.partner, "PGA_MONUMENTEN", 1);
        {
            UnitOfWork inner(*s, "VESK13");
            writeRow(*t.declarant, "PGA_MONUMENTEN", 2);
        }
        EXPECT_TRUE(t.declarant->isEmpty());
        {
            UnitOfWork inner(*s, "VESK13");
            writeRow(*t.totals, "MONUMENTEN_AANDEELPAR", 3);
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(h.stored(), "P1.0 T3.0");
    {
        UnitOfWork outer(*s, "VESK13");
        {
            UnitOfWork inner(*s, "VESK13");
            writeRow(*t.declarant, "PGA_MONUMENTEN", 4);
            inner.commit();
        }
    } // the outer one rolls back the inner one's committed work too
    EXPECT_EQ(h.stored(), "P1.0 T3.0");
    EXPECT_TRUE(t.declarant->isEmpty());
}

// An edit that changed nothing needs no lock: it is posted even while another program holds the
// write lock for good, or on a full disk.
TEST(UnitOfWork, APostThatChangesNothingNeedsNoLockAndNoRoom) {
    HandOver h;
    auto s = h.db.otherSession();
    s->setBusyTimeoutMs(100);
    auto t = h.open(*s);
    // Another user holds the write lock for good (and, on a file, the disk is full).
    const auto holder = h.holdTheWriteLock();
    if (!h.db.onPostgres()) {
        h.vfs.failWritesAfter(0);
    }
    t.partner->edit();
    t.partner->fieldByName("PGA_MONUMENTEN").setAsInteger(10);
    EXPECT_NO_THROW(t.partner->post());
    EXPECT_FALSE(t.partner->lastPostWrote());
    t.partner->edit();
    t.partner->fieldByName("PGA_MONUMENTEN").setAsInteger(11);
    try {
        t.partner->post();
        ADD_FAILURE() << "wrote past the lock";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy) << e.what();
    }
    t.partner->cancel();
}

// A client's totals row read again together with the commit (on a server behind the COMMIT, in
// its exchange): it shows what was committed; a commit that fails is reported as the failure
// it is, never as a success, nothing is stored, and the row shown is never what was not.
TEST(UnitOfWork, ARowReadWithTheCommitShowsWhatWasCommittedAndAFailedCommitIsReported) {
    for (const bool commitFails : {false, true}) {
        SCOPED_TRACE(commitFails ? "the commit fails" : "the commit goes through");
        HandOver h;
        auto s = h.db.otherSession();
        auto clients = makeTable(*s, "Tbl_Belastingplichtige", "Belplichtige.db");
        dbtest::declareClients(*clients);
        DataSource source("DtSrc_Belastingplichtige", clients.get());
        auto totals = makeTable(*s, "Tbl_Totalen", "Tot_Pga");
        dbtest::declareTotals(*totals);
        totals->setIndexName("Index_Totalen");
        totals->setMasterSource(&source);
        totals->setMasterFields("ID");
        h.db.exec("INSERT INTO Belplichtige VALUES (1, 'Jansen', NULL, 'J')");
        clients->open();
        totals->open();
        const Field& share = totals->fieldByName("MONUMENTEN_AANDEELPAR");
        ASSERT_EQ(share.asInteger(), 40);
        Database& d = s->database("VESK13");
        if (commitFails) {
            if (h.db.onPostgres()) {
                // A check the server makes at the commit.
                h.db.exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql "
                          "AS $$BEGIN RAISE EXCEPTION 'Tot_Pga geweigerd'; END$$; "
                          "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON Tot_Pga DEFERRABLE "
                          "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
            } else {
                h.vfs.failWritesAfter(0); // the disk is full
            }
        }
        {
            Transaction work(d);
            d.exec("UPDATE Tot_Pga SET MONUMENTEN_AANDEELPAR = 50 WHERE ID = 1");
            if (commitFails) {
                EXPECT_THROW(totals->commitAndRefresh(work), EDatabaseError);
                EXPECT_FALSE(work.committed());
                EXPECT_EQ(share.asInteger(), 40) << "shows what was not committed";
            } else {
                totals->commitAndRefresh(work);
                EXPECT_TRUE(work.committed());
                EXPECT_EQ(share.asInteger(), 50);
            }
        }
        h.vfs.clear();
        EXPECT_FALSE(d.inTransaction());
        EXPECT_EQ(h.stored(), commitFails ? "P10.0 T40.0" : "P10.0 T50.0");
        totals->refresh();
        EXPECT_EQ(share.asInteger(), commitFails ? 40 : 50);
    }
}

// Another workstation holds the write lock: the unit is refused as busy, with the engine's words,
// where it first needs the lock (on a server its first statement, which carries BEGIN and the
// lock), and writes nothing; once the lock is free the same connection's next unit goes through.
TEST(UnitOfWork, AHeldLockRefusesTheUnitAsBusyAndTheNextUnitGoesThrough) {
    HandOver h;
    auto s = h.db.otherSession();
    s->setBusyTimeoutMs(100);
    auto t = h.open(*s);
    const auto holder = h.holdTheWriteLock();
    try {
        UnitOfWork work(*s, "VESK13");
        writeRow(*t.totals, "MONUMENTEN_AANDEELPAR", 70);
        work.commit();
        ADD_FAILURE() << "wrote past the lock";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Busy) << e.what();
        EXPECT_NE(std::string(e.what()).find("is in gebruik door een andere gebruiker"),
                  std::string::npos)
            << e.what();
        if (h.db.onPostgres()) {
            EXPECT_NE(e.detail().find("Cannot begin a transaction"), std::string::npos)
                << e.detail();
        }
    }
    if (t.totals->editing()) {
        t.totals->cancel();
    }
    EXPECT_EQ(h.stored(), "P10.0 T40.0");
    holder->database("VESK13").connection().rollback();
    {
        UnitOfWork work(*s, "VESK13");
        writeRow(*t.totals, "MONUMENTEN_AANDEELPAR", 70);
        work.commit();
    }
    EXPECT_EQ(h.stored(), "P10.0 T70.0");
}

} // namespace
