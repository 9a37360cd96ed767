#include "data/Totals.h"

#include "BusyProbe.h"
#include "DataFixture.h"
#include "platform/db/Session.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <functional>
#include <optional>
#include <string>
#include <utility>

using platform::db::Currency;

namespace {

// Counts, on the engine's own connection, the category statements that run, the write
// transactions that begin and those that commit; `onSumStatement` runs as each category
// statement starts.
class ConnectionProbe : public platform::db::StatementObserver {
public:
    ConnectionProbe()
        : db_(platform::db::Session::defaultSession().database(DatabaseAliasName)) {
        db_.setObserver(this);
    }
    ~ConnectionProbe() override { db_.setObserver(nullptr); }
    ConnectionProbe(const ConnectionProbe&) = delete;
    ConnectionProbe& operator=(const ConnectionProbe&) = delete;

    void started(const std::string& sql) override {
        if (sql.find("UNION ALL SELECT 1") != std::string::npos)
            ++sumsReads;
        if (sql.find("SUM") != std::string::npos && sql.find("UPDATE") != std::string::npos) {
            ++sumStatements;
            if (onSumStatement)
                onSumStatement();
        }
    }
    void began() override {
        ++writeTransactions;
        if (onBegan)
            onBegan();
    }
    void committed() override { ++commits; }

    std::function<void()> onSumStatement;
    std::function<void()> onBegan;
    int sumStatements = 0;
    int sumsReads = 0;
    int writeTransactions = 0;
    int commits = 0;

private:
    platform::db::Database& db_;
};

} // namespace

class TotalsTest : public DataTest {
protected:
    // Client 7 with lines of all categories, of the partner and of another client.
    void seedClientSeven() {
        host().addClient(7, "Zeven", "J");
        host().addClient(8, "Acht", "N");
        host().addTotals(7, 900, 800);
        host().addTotals(8);
        host().addLine(7, "1", 100);
        host().addLine(7, "1", 50.5);
        host().addLine(7, "3", 30);
        host().addLine(7, "4", 20);
        host().addLine(7, "1", 1000, "2"); // the partner's own line
        host().addLine(8, "1", 500);       // another client
        host().addLine(8, "2", 70);
        exec("UPDATE Tot_Pga SET MONUM_CAT2 = 999, MONUM_CAT1 = 1 WHERE ID = 8");
    }
    std::optional<double> total(int client, const char* field) {
        return money(std::string("SELECT ") + field +
                     " FROM Tot_Pga WHERE ID = " + std::to_string(client));
    }
};

TEST_F(TotalsTest, SumsTheDeclarantsLinesOfTheClientPerCategory) {
    seedClientSeven();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();

    EXPECT_EQ(total(7, "MONUM_CAT1"), 150.5);
    EXPECT_EQ(total(7, "MONUM_CAT2"), std::nullopt); // no lines: empty, which reads 0
    EXPECT_EQ(total(7, "MONUM_SUBS_CAT1"), 30);
    EXPECT_EQ(total(7, "MONUM_SUBS_CAT2"), 20);
    EXPECT_EQ(total(7, "DR_MONUM_CAT1"), 900); // thresholds take no part
    EXPECT_EQ(total(8, "MONUM_CAT1"), 1);
    EXPECT_EQ(total(8, "MONUM_CAT2"), 999);
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(dm().Qry_Monumenten.sql(),
              (std::vector<std::string>{"UPDATE Tot_Pga.db SET MONUM_SUBS_CAT2 = (SELECT SUM "
                                        "(BEDRAG) FROM \"Pga_Monumenten.db\" ",
                                        "WHERE CAT = \"4\" AND ID = :IDD AND AANGEVER = :IDNR "
                                        ")WHERE ID = :IDD"}));

    // The refresh at the end brings the deduction on screen.
    EXPECT_EQ(dm().Tbl_TotalenMONUM_CAT2.asCurrency(), Currency{});
    EXPECT_EQ(dm().Tbl_TotalenCALC_TOTAAL.asCurrency(), Currency::fromUnits(1'005'000));
}

// One recalculation is one commit, and a sum that already stands is not written again: client
// 7 has no category-2 line, and its empty MONUM_CAT2 is what that statement would store.
TEST_F(TotalsTest, OneRecalculationIsOneCommitAndWritesOnlySumsThatDiffer) {
    seedClientSeven();
    openForClient(7);
    ConnectionProbe probe;
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    EXPECT_EQ(probe.sumStatements, 3);
    EXPECT_EQ(probe.commits, 1);

    // Current sums: nothing runs.
    SQL_monumenten();
    EXPECT_EQ(probe.sumStatements, 3);
    EXPECT_EQ(probe.commits, 1);

    // Stale by the flag, but every sum stands: no statement and no write transaction either.
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    EXPECT_EQ(probe.sumStatements, 3);
    EXPECT_EQ(probe.writeTransactions, 1);
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// What is written is decided by what is stored under the write lock. Client 7's category-1 sum
// is stale and its subsidy sum stands when the sums are read; another user then changes a
// subsidy line before the write: as the first category statement starts, or while this
// recalculation waits for the lock that user holds. The sums are read again under the lock, so
// the subsidy sum that stood at the first read is written too.
TEST_F(TotalsTest, AChangeCommittedBetweenTheReadAndTheWriteIsReadAgainUnderTheLock) {
    DZ_SKIP_ON_POSTGRES("another program's commit between SQLite's read and its write");
    seedClientSeven();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    const char* const subsidyChange = "UPDATE Pga_Monumenten SET BEDRAG = 35 WHERE ID = 7 AND "
                                      "CAT = '3'";
    const struct {
        const char* what;
        bool holdsTheLock; // the other user holds the write lock when the sums are read
    } cases[] = {{"committed as the write starts", false}, {"committed under its lock", true}};
    for (const auto& c : cases) {
        exec("UPDATE Pga_Monumenten SET BEDRAG = 30 WHERE ID = 7 AND CAT = '3';"
             "UPDATE Tot_Pga SET MONUM_CAT1 = 1, MONUM_SUBS_CAT1 = 30 WHERE ID = 7");
        dm().Tbl_Totalen.refresh();
        hostdb::Database other = hostdb::Database::open(folder());
        ConnectionProbe probe;
        int waits = 0;
        if (c.holdsTheLock) {
            other.exec("BEGIN IMMEDIATE");
            other.exec(subsidyChange);
        } else {
            probe.onSumStatement = [&] {
                if (probe.sumStatements == 1)
                    other.exec(subsidyChange);
            };
        }
        bool waitCursor = false;
        {
            const BusyProbe lockWait([&](int) {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                waitCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
                if (++waits == 1 && c.holdsTheLock)
                    other.exec("COMMIT");
                return true;
            });
            CallState.TotalsCurrent = false;
            SQL_monumenten();
        }
        EXPECT_EQ(waits, c.holdsTheLock ? 1 : 0) << c.what;
        EXPECT_EQ(waitCursor, c.holdsTheLock) << c.what; // the wait shows
        EXPECT_EQ(total(7, "MONUM_CAT1"), 150.5) << c.what;
        EXPECT_EQ(total(7, "MONUM_SUBS_CAT1"), 35) << c.what;
        EXPECT_EQ(dm().Tbl_TotalenMONUM_SUBS_CAT1.asCurrency(), Currency::fromWhole(35)) << c.what;
        EXPECT_EQ(probe.commits, 1) << c.what;
        EXPECT_TRUE(dialogs.boxes.empty()) << c.what;
    }
}

// On a server, which tells no connection whether another one committed, the recalculation's
// first write goes out with the server's snapshot taken under the write lock; the sums are read
// again only when that snapshot shows that a transaction that wrote anything ended since the
// read. Client 7's category-1 sum is stale and its subsidy sum stands at the read; another user
// may change lines after the read, as the write transaction begins: then the sums are read again
// and what that user changed is written too, and a sum that can no longer be formed is not
// stored (the transaction starts over and reads them under the lock first).
TEST_F(TotalsTest, OnAServerTheSumsAreReadAgainUnderTheLockWhenAnotherUserCommittedSinceTheRead) {
    if (!onPostgres())
        GTEST_SKIP() << "SQLite's read transaction covers this (the test above)";
    seedClientSeven();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    const struct {
        const char* what;
        const char* otherUser; // committed as the write transaction begins
        int reads;             // of the sums in one statement; 0: not counted
        std::optional<double> category1;
        std::int64_t subsidy;
        bool unformable;
    } cases[] = {
        {"nothing committed in between", nullptr, 1, 150.5, 30, false},
        {"another user committed in between",
         "UPDATE Pga_Monumenten SET BEDRAG = 35 WHERE ID = 7 AND CAT = '3'", 2, 150.5, 35, false},
        // The written sum no longer fits the column: the first write fails.
        {"a category-1 sum that no longer fits the column",
         "UPDATE Pga_Monumenten SET BEDRAG = 900000000000000 WHERE ID = 7 AND CAT = '1' AND "
         "AANGEVER = '1'",
         0, 1, 30, true},
        // It fits the column but not an amount: the first write stores it, which must not stay.
        {"a category-1 sum beyond an amount",
         "UPDATE Pga_Monumenten SET BEDRAG = 470000000000000 WHERE ID = 7 AND CAT = '1' AND "
         "AANGEVER = '1'",
         0, 1, 30, true},
    };
    for (const auto& c : cases) {
        // Any write on the cluster moves the mark, and tests of other suites may run on it at the
        // same time: the case without another user is tried until one attempt saw no such write.
        int reads = 0;
        int commits = 0;
        for (int attempt = 0; attempt < (c.otherUser ? 1 : 10); ++attempt) {
            exec("UPDATE Pga_Monumenten SET BEDRAG = 30 WHERE ID = 7 AND CAT = '3';"
                 "UPDATE Pga_Monumenten SET BEDRAG = 75.25 WHERE ID = 7 AND CAT = '1' AND "
                 "AANGEVER = '1';"
                 "UPDATE Tot_Pga SET MONUM_CAT1 = 1, MONUM_SUBS_CAT1 = 30 WHERE ID = 7");
            dm().Tbl_Totalen.refresh();
            dialogs.boxes.clear();
            ConnectionProbe probe;
            bool committedOnce = false;
            if (c.otherUser)
                probe.onBegan = [&] {
                    if (!std::exchange(committedOnce, true))
                        exec(c.otherUser);
                };
            CallState.TotalsCurrent = false;
            SQL_monumenten();
            reads = probe.sumsReads;
            commits = probe.commits;
            if (reads == c.reads)
                break;
        }
        if (c.reads > 0) {
            EXPECT_EQ(reads, c.reads) << c.what;
        }
        EXPECT_EQ(total(7, "MONUM_CAT1"), c.category1) << c.what;
        EXPECT_EQ(total(7, "MONUM_SUBS_CAT1"), c.subsidy) << c.what;
        EXPECT_EQ(dm().Tbl_TotalenMONUM_SUBS_CAT1.asCurrency(), Currency::fromWhole(c.subsidy))
            << c.what;
        if (c.unformable) {
            ASSERT_EQ(dialogs.boxes.size(), 1u) << c.what;
            EXPECT_TRUE(dialogs.boxes[0].text.contains("Het totaal van categorie 1 kan niet"))
                << c.what << ": " << dialogs.boxes[0].text.toStdString();
        } else {
            EXPECT_EQ(commits, 1) << c.what;
            EXPECT_TRUE(dialogs.boxes.empty()) << c.what;
        }
    }
}

// Sums that stand are read while another user holds the write lock: nothing is written and the
// lock is not waited for.
TEST_F(TotalsTest, SumsThatStandWaitForNoLock) {
    DZ_SKIP_ON_POSTGRES("another program holding SQLite's write lock");
    seedClientSeven();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    hostdb::Database other = hostdb::Database::open(folder());
    other.exec("BEGIN IMMEDIATE");
    ConnectionProbe probe;
    int waits = 0;
    {
        const BusyProbe lockWait([&](int) {
            ++waits;
            return false;
        });
        CallState.TotalsCurrent = false;
        SQL_monumenten();
    }
    other.exec("ROLLBACK");
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(probe.sumStatements, 0);
    EXPECT_EQ(probe.writeTransactions, 0);
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(TotalsTest, ProgressBarCountsTheStatementsAndReturnsToRest) {
    seedClientSeven();
    Window& window = makeWindow();
    openForClient(7);
    window.progress->setMaximum(100);
    window.progress->setValue(0);
    QSignalSpy steps(window.progress, &QProgressBar::valueChanged);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    QList<int> seen;
    for (const auto& step : steps)
        seen << step.at(0).toInt();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(window.progress->maximum(), 4);

    // Current sums: the bar is not touched at all.
    window.progress->setValue(3);
    SQL_monumenten();
    EXPECT_EQ(window.progress->value(), 3);
}

TEST_F(TotalsTest, FailingStatementIsReportedOnceKeepsEarlierSumsAndIsNotRetried) {
    seedClientSeven();
    exec("UPDATE Tot_Pga SET MONUM_SUBS_CAT1 = 12, MONUM_SUBS_CAT2 = 13 WHERE ID = 7");
    exec("CREATE TRIGGER refuse_subsidy BEFORE UPDATE OF MONUM_SUBS_CAT1 ON Tot_Pga "
         "BEGIN SELECT RAISE(ABORT, 'subsidie geweigerd'); END");
    Window& window = makeWindow();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "plain");
    EXPECT_EQ(dialogs.boxes[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("DB-Fout SQL_monumenten \n\r"))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.contains("subsidie geweigerd"))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(total(7, "MONUM_CAT1"), 150.5);
    EXPECT_EQ(total(7, "MONUM_CAT2"), std::nullopt);
    EXPECT_EQ(total(7, "MONUM_SUBS_CAT1"), 12);
    EXPECT_EQ(total(7, "MONUM_SUBS_CAT2"), 13); // skipped after the failure
    EXPECT_TRUE(CallState.TotalsCurrent);
    EXPECT_EQ(window.progress->value(), 0);
    EXPECT_EQ(dm().Tbl_TotalenMONUM_CAT1.asCurrency(), Currency::fromUnits(1'505'000));

    SQL_monumenten();
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    // A changed line makes the next call try again.
    dm().Tbl_Pga_Monumenten.edit();
    dm().Tbl_Pga_MonumentenWONING.setAsInteger(3);
    dm().Tbl_Pga_Monumenten.post();
    SQL_monumenten();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// On a server the totals row is read behind the recalculation's COMMIT, in its exchange. A COMMIT
// that fails (a check the server makes at the commit) is reported like a failed statement, never
// taken for a success: nothing of the sums is stored, and the totals table shows what is.
TEST_F(TotalsTest, ACommitThatFailsIsReportedAndTheTotalsShowWhatIsStored) {
    if (!onPostgres())
        GTEST_SKIP() << "a check deferred to the commit is the server's";
    seedClientSeven();
    host().db().exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                     "$$BEGIN RAISE EXCEPTION 'totalen geweigerd'; END$$; "
                     "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON tot_pga DEFERRABLE "
                     "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()");
    makeWindow();
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("DB-Fout SQL_monumenten \n\r"))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.contains("totalen geweigerd"))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(total(7, "MONUM_CAT1"), std::nullopt);
    EXPECT_TRUE(dm().Tbl_TotalenMONUM_CAT1.isNull());
    EXPECT_FALSE(
        platform::db::Session::defaultSession().database(DatabaseAliasName).inTransaction());

    // Once the check is gone the next recalculation stores the sums and the table shows them.
    host().db().exec("DROP TRIGGER refuse ON tot_pga");
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(total(7, "MONUM_CAT1"), 150.5);
    EXPECT_EQ(dm().Tbl_TotalenMONUM_CAT1.asCurrency(), Currency::fromUnits(1'505'000));
}

TEST_F(TotalsTest, ClientWithLinesButNoTotalsRowGetsOneBeforeTheStatements) {
    host().addClient(9, "Negen", "N");
    host().addLine(9, "1", 400);
    host().addLine(9, "4", 150);
    openForClient(9);
    ASSERT_TRUE(dm().Tbl_Totalen.isEmpty());
    CallState.TotalsCurrent = false;
    SQL_monumenten();

    EXPECT_EQ(count("SELECT COUNT(*) FROM Tot_Pga WHERE ID = 9"), 1);
    EXPECT_EQ(total(9, "MONUM_CAT1"), 400);
    EXPECT_EQ(total(9, "MONUM_SUBS_CAT2"), 150);
    EXPECT_EQ(dm().Tbl_TotalenCALC_TOTAAL.asCurrency(), Currency::fromWhole(250));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(TotalsTest, DeductionIsCostsLessSubsidiesSplitByThePartnersShare) {
    struct Case {
        double cat1, cat2, subs1, subs2;
        std::optional<double> share;
        std::int64_t total, declarant, partner; // ten-thousandths
    };
    const Case cases[] = {
        {1000, 500, 300, 200, 25, 10'000'000, 7'500'000, 2'500'000},
        {100, 0, 300, 0, std::nullopt, -2'000'000, -2'000'000, 0}, // negative, no share row
        {0.0003, 0, 0, 0, 50, 3, 2, 2},    // 1,5 ten-thousandths: both to the even 2
        {0.0001, 0, 0, 0, 50, 1, 0, 0},    // 0,5: both to the even 0
        {0, 0, 0.0003, 0, 50, -3, -2, -2}, // negative halves too
        {100.0001, 0, 0, 0, 25, 1'000'001, 750'001, 250'000}, // 750000,75 and 250000,25
        {10, 0, 0, 0, 100, 100'000, 0, 100'000},
    };
    int client = 1;
    for (const Case& c : cases) {
        host().addClient(client, "K", "J");
        host().addTotals(client);
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = " + std::to_string(c.cat1) + ", MONUM_CAT2 = " +
             std::to_string(c.cat2) + ", MONUM_SUBS_CAT1 = " + std::to_string(c.subs1) +
             ", MONUM_SUBS_CAT2 = " + std::to_string(c.subs2) +
             ", DR_MONUM_CAT1 = 100000 WHERE ID = " + std::to_string(client));
        if (c.share)
            host().addShare(client, *c.share);
        openForClient(client);
        EXPECT_EQ(dm().Tbl_TotalenCALC_TOTAAL.asCurrency().units(), c.total) << client;
        EXPECT_EQ(dm().Tbl_TotalenCALC_AANDEELBELPL.asCurrency().units(), c.declarant) << client;
        EXPECT_EQ(dm().Tbl_TotalenCALC_AANDEELPARTNER.asCurrency().units(), c.partner) << client;
        closeTables();
        ++client;
    }
}

TEST_F(TotalsTest, CommitDeductionWritesBothFinalTotalsAndTheShareAfterPostingIt) {
    seedClientSeven();
    host().addShare(7, 10);
    exec("UPDATE B_Totalen SET PGA_MONUMENTEN = 1 WHERE ID = 7");
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    // The share is changed on its page but not yet posted when the window closes.
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(40));
    CommitDeduction();

    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 7"), 100.5);
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 7"), 100.5);
    EXPECT_EQ(money("SELECT AANDEELPARTNER FROM Pga_MonumentenAlg WHERE ID = 7"), 40);
    EXPECT_EQ(total(7, "MONUMENTEN_AANDEELPAR"), 40);
    EXPECT_EQ(count("SELECT COUNT(*) FROM B_Totalen"), 2);
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 8"), std::nullopt);
}

TEST_F(TotalsTest, CommitDeductionCreatesMissingRowsAndWritesANegativeDeduction) {
    host().addClient(4, "Vier", "N");
    host().addLine(4, "1", 100);
    host().addLine(4, "3", 250);
    openForClient(4);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    CommitDeduction();
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 4"), -150);
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 4"), -150);
    EXPECT_EQ(total(4, "MONUMENTEN_AANDEELPAR"), 0);

    // No lines and no rows at all: rows holding the client's number and zero.
    closeTables();
    host().addClient(5, "Vijf", "N");
    openForClient(5);
    CommitDeduction();
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM B_Totalen WHERE ID = 5"), 0);
    EXPECT_EQ(money("SELECT PGA_MONUMENTEN FROM P_Totalen WHERE ID = 5"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tot_Pga WHERE ID = 5 AND MONUMENTEN_AANDEELPAR = 0"), 1);
}

TEST_F(TotalsTest, CommitDeductionWritesNothingWhenTheClientWasNotFound) {
    seedClientSeven();
    exec("UPDATE B_Totalen SET PGA_MONUMENTEN = 11");
    openForClient(42); // no such client: the client table stands on another row
    CommitDeduction();
    EXPECT_EQ(count("SELECT COUNT(*) FROM B_Totalen WHERE PGA_MONUMENTEN = 11"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM P_Totalen WHERE PGA_MONUMENTEN IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Tot_Pga WHERE MONUMENTEN_AANDEELPAR IS NOT NULL"), 0);
}

TEST_F(TotalsTest, PostPendingEditsPostsBothTablesOnlyWhenEditing) {
    seedClientSeven();
    host().addShare(7, 10);
    openForClient(7);
    PostPendingEdits(); // both browsing: nothing happens
    dm().Tbl_Pga_Monumenten.append();
    dm().Tbl_Pga_MonumentenCAT.setAsString("4");
    dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(5));
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(60));
    PostPendingEdits();
    EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), platform::db::DataSetState::Browse);
    EXPECT_EQ(dm().Tbl_Pga_MonumentenAlg.state(), platform::db::DataSetState::Browse);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 7 AND CAT = '4' AND "
                    "AANGEVER = '1'"),
              2);
    EXPECT_EQ(money("SELECT AANDEELPARTNER FROM Pga_MonumentenAlg WHERE ID = 7"), 60);
}
