// The hand-over under faults: one transaction, every value read under the write lock, the tables
// in step with the file after a failure, and the wait cursor during a lock wait.

#include "BusyProbe.h"
#include "DataFixture.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "platform/db/Session.h"
#include "platform/db/driver/Driver.h"
#include "platform/db/sqlite/SqliteDriver.h"
#include "platform/errors/Errors.h"

#include <QCursor>
#include <QGuiApplication>
#include <chrono>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <thread>

using platform::db::Currency;
using platform::db::DataSetState;

class HandOverTest : public DataTest {
protected:
    // Client 7: lines giving 150 in category 1 and 30 in category 3, its sums up to date, a
    // share of 25 already handed over, and final totals that do not hold the deduction yet.
    void SetUp() override {
        DataTest::SetUp();
        host().addClient(7, "Zeven", "J");
        host().addTotals(7);
        host().addShare(7, 25);
        host().addLine(7, "1", 100);
        host().addLine(7, "1", 50);
        host().addLine(7, "3", 30);
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = 150, MONUM_SUBS_CAT1 = 30, "
             "MONUMENTEN_AANDEELPAR = 25 WHERE ID = 7;"
             "UPDATE B_Totalen SET PGA_MONUMENTEN = 1 WHERE ID = 7;"
             "UPDATE P_Totalen SET PGA_MONUMENTEN = 1 WHERE ID = 7;");
        openForClient(7);
    }
    std::optional<double> finalTotal(const char* table) {
        return money(std::string("SELECT PGA_MONUMENTEN FROM ") + table + " WHERE ID = 7");
    }
};

// The three rows of the hand-over are one transaction: the partner's final totals refused, the
// declarant's, written before it, are undone too, and so is the category sum brought up to date
// in the same transaction. Every table shows the file again, none is left in edit mode.
TEST_F(HandOverTest, AFailedHandOverLeavesEveryRowAsItWas) {
    exec("CREATE TRIGGER refuse_partner BEFORE UPDATE ON P_Totalen "
         "BEGIN SELECT RAISE(ABORT, 'P_Totalen geweigerd'); END;"
         "UPDATE Tot_Pga SET MONUM_CAT1 = 140 WHERE ID = 7;");
    dm().Tbl_Totalen.refresh();

    EXPECT_THROW(CommitDeduction(), platform::EDatabaseError);
    EXPECT_EQ(finalTotal("B_Totalen"), 1);
    EXPECT_EQ(finalTotal("P_Totalen"), 1);
    EXPECT_EQ(money("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 7"), 140);
    for (platform::db::Table* table : dm().tables())
        EXPECT_EQ(table->state(), DataSetState::Browse) << table->name();
    EXPECT_EQ(dm().Tbl_B_EindTotalenPGA_MONUMENTEN.asCurrency(), Currency::fromWhole(1));
    EXPECT_EQ(dm().Tbl_TotalenMONUM_CAT1.asCurrency(), Currency::fromWhole(140));

    // Once the write is allowed, all of it is stored.
    exec("DROP TRIGGER refuse_partner");
    CommitDeduction();
    EXPECT_EQ(finalTotal("B_Totalen"), 120);
    EXPECT_EQ(finalTotal("P_Totalen"), 120);
    EXPECT_EQ(money("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 7"), 150);
    EXPECT_EQ(dm().Tbl_P_EindTotalenPGA_MONUMENTEN.asCurrency(), Currency::fromWhole(120));
}

// A second user closes the same client while this close waits for the lock: when the lock comes
// free, the derived rows hold what the other user wrote. They are read again under the lock and
// written from what is read there, so the other user's write is no conflict, and the sums that
// the other user left stale are put right before the deduction is formed from them.
TEST_F(HandOverTest, DerivedRowsAreWrittenFromWhatIsReadUnderTheLock) {
    DZ_SKIP_ON_POSTGRES("SQLite's busy handler");
    hostdb::Database other = hostdb::Database::open(folder());
    other.exec("BEGIN IMMEDIATE");
    int waits = 0;
    {
        const BusyProbe probe([&](int) {
            if (++waits == 1) {
                other.exec("UPDATE B_Totalen SET PGA_MONUMENTEN = 5 WHERE ID = 7;"
                           "UPDATE P_Totalen SET PGA_MONUMENTEN = 5 WHERE ID = 7;"
                           "UPDATE Tot_Pga SET MONUMENTEN_AANDEELPAR = 60, MONUM_CAT2 = 9 "
                           "WHERE ID = 7;"
                           "COMMIT");
            }
            return true;
        });
        CommitDeduction();
    }
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(finalTotal("B_Totalen"), 120);
    EXPECT_EQ(finalTotal("P_Totalen"), 120);
    EXPECT_EQ(money("SELECT MONUM_CAT2 FROM Tot_Pga WHERE ID = 7"), std::nullopt);
    EXPECT_EQ(money("SELECT MONUMENTEN_AANDEELPAR FROM Tot_Pga WHERE ID = 7"), 25);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The same on a server, where the other workstation is another connection of the engine: it
// holds the write lock while it changes the derived rows, and the close that waits for the lock
// reads what it committed.
TEST_F(HandOverTest, OnAServerTheCloseWaitsForAnotherWorkstationAndReadsWhatItWrote) {
    if (!onPostgres())
        GTEST_SKIP() << "the test above holds SQLite's lock through its busy handler";
    platform::db::Session other;
    other.setAlias(platform::db::Session::defaultSession().alias(DatabaseAliasName));
    platform::db::driver::Connection& connection = other.database(DatabaseAliasName).connection();
    connection.begin();
    connection.exec("UPDATE B_Totalen SET PGA_MONUMENTEN = 5 WHERE ID = 7;"
                    "UPDATE P_Totalen SET PGA_MONUMENTEN = 5 WHERE ID = 7;"
                    "UPDATE Tot_Pga SET MONUMENTEN_AANDEELPAR = 60, MONUM_CAT2 = 9 WHERE ID = 7");
    std::thread otherWorkstation([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.commit();
    });
    const auto started = std::chrono::steady_clock::now();
    CommitDeduction();
    otherWorkstation.join();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_EQ(finalTotal("B_Totalen"), 120);
    EXPECT_EQ(finalTotal("P_Totalen"), 120);
    EXPECT_EQ(money("SELECT MONUM_CAT2 FROM Tot_Pga WHERE ID = 7"), std::nullopt);
    EXPECT_EQ(money("SELECT MONUMENTEN_AANDEELPAR FROM Tot_Pga WHERE ID = 7"), 25);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// While a write waits for another user's lock the wait cursor shows; when the busy timeout ends
// the wait, the cursor is back before anyone reports it, the write has stored nothing, and the
// tables are in step with the file.
TEST_F(HandOverTest, ALockWaitShowsTheWaitCursorAndStoresNothing) {
    DZ_SKIP_ON_POSTGRES("SQLite's busy handler");
    hostdb::Database other = hostdb::Database::open(folder());
    const struct {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"a changed line",
         [&] {
             dm().Tbl_Pga_Monumenten.edit();
             dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(35));
             StoreRecord(dm().Tbl_Pga_Monumenten);
         }},
        {"the hand-over",
         [&] {
             CommitDeduction();
         }},
    };
    for (const auto& c : cases) {
        other.exec("BEGIN IMMEDIATE");
        std::vector<bool> waitCursor;
        {
            const BusyProbe probe([&](int attempt) {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                waitCursor.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
                return attempt < 2;
            });
            EXPECT_THROW(c.write(), platform::EDatabaseError) << c.what;
        }
        other.exec("ROLLBACK");
        EXPECT_EQ(waitCursor, std::vector<bool>(3, true)) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what;
        EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE BEDRAG = 35"), 0) << c.what;
        EXPECT_EQ(finalTotal("B_Totalen"), 1) << c.what;
        if (dm().Tbl_Pga_Monumenten.editing())
            dm().Tbl_Pga_Monumenten.cancel(); // a refused post stays pending for the user
        for (platform::db::Table* table : dm().tables())
            EXPECT_EQ(table->state(), DataSetState::Browse) << c.what << ": " << table->name();
    }
}
