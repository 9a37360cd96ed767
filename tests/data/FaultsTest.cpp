// The data container on a file system that fails, through the engine's fault VFS: a close with
// nothing to store needs no writable file, and a hand-over that fails part-way, wherever that is,
// leaves the host's rows as they were.

#include "DataFixture.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "tests/faults/FaultVfs.h"

#include <functional>
#include <optional>
#include <string>

using platform::DatabaseErrorKind;
using platform::db::Currency;
using platform::db::DataSetState;

namespace {

// The VFS comes first: every connection of the test, the engine's and the host's, goes through it
// and is closed before it goes.
struct FaultVfsFirst {
    faults::FaultVfs vfs;
};

} // namespace

class FaultsTest : public FaultVfsFirst, public DataTest {
protected:
    // Client 7 with its sums, share and final totals all standing: a close has nothing to write.
    void SetUp() override {
        DataTest::SetUp();
        host().addClient(7, "Zeven", "N");
        host().addTotals(7);
        host().addShare(7, 25);
        host().addLine(7, "1", 100);
        host().addLine(7, "3", 30);
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = 100, MONUM_SUBS_CAT1 = 30, "
             "MONUMENTEN_AANDEELPAR = 25 WHERE ID = 7;"
             "UPDATE B_Totalen SET PGA_MONUMENTEN = 70 WHERE ID = 7;"
             "UPDATE P_Totalen SET PGA_MONUMENTEN = 70 WHERE ID = 7;");
    }
    std::string file() const { return folder() + "/vesk.sqlite"; }
    std::optional<double> stored(const char* field, const char* table) {
        return money(std::string("SELECT ") + field + " FROM " + table + " WHERE ID = 7");
    }
    // The close's data steps, as the window runs them.
    void closeSteps() {
        PostPendingEdits();
        CommitDeduction();
    }
};

// Read-only file, read-only folder, full disk: a close with nothing changed goes through
// without a write. A changed line is refused with the reason (the folder's write-ahead log is
// there already, so its file still takes writes), stays pending for the user, and the file keeps
// what it had.
TEST_F(FaultsTest, ACloseWithNothingChangedNeedsNoWritableFile) {
    DZ_SKIP_ON_POSTGRES("the fault VFS");
    const struct {
        const char* what;
        std::function<void()> arm;
        std::optional<DatabaseErrorKind> refusal;
    } cases[] = {
        {"read-only file", [&] { vfs.makeFileReadOnly(file()); }, DatabaseErrorKind::ReadOnly},
        {"read-only folder", [&] { vfs.makeFolderReadOnly(folder()); }, std::nullopt},
        {"full disk", [&] { vfs.failWritesAfter(0); }, DatabaseErrorKind::DiskFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        openForClient(7);
        EXPECT_NO_THROW(closeSteps());
        closeTables();
        platform::db::Session::defaultSession().closeDatabases();
        vfs.clear();
        if (!c.refusal)
            continue;

        c.arm();
        openForClient(7);
        dm().Tbl_Pga_Monumenten.edit();
        dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(90));
        try {
            StoreRecord(dm().Tbl_Pga_Monumenten);
            ADD_FAILURE() << "stored a line";
        } catch (const platform::EDatabaseError& error) {
            EXPECT_EQ(error.kind(), *c.refusal) << error.what();
        }
        EXPECT_EQ(dm().Tbl_Pga_Monumenten.state(), DataSetState::Edit);
        dm().Tbl_Pga_Monumenten.cancel();
        EXPECT_NO_THROW(closeSteps());
        closeTables();
        platform::db::Session::defaultSession().closeDatabases();
        vfs.clear();
        EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE BEDRAG = 90"), 0);
        EXPECT_EQ(stored("PGA_MONUMENTEN", "B_Totalen"), 70);
    }
}

// The disk fills up after ever more bytes of the hand-over. Whatever the point, the hand-over is
// stored as a whole or not at all: the two final totals agree, and either hold the old deduction
// with the old sums or the new one with the sums that give it; the tables show what the file
// holds.
TEST_F(FaultsTest, ADiskFullAnywhereInTheHandOverLeavesItWholeOrUndone) {
    DZ_SKIP_ON_POSTGRES("the fault VFS");
    int failed = 0;
    int stored_ = 0;
    for (const std::int64_t budget : {0, 100, 1000, 4000, 8000, 16000, 64000, 1 << 20}) {
        SCOPED_TRACE(budget);
        closeTables();
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = 100 WHERE ID = 7;"
             "UPDATE B_Totalen SET PGA_MONUMENTEN = 70 WHERE ID = 7;"
             "UPDATE P_Totalen SET PGA_MONUMENTEN = 70 WHERE ID = 7;"
             "UPDATE Pga_Monumenten SET BEDRAG = 150 WHERE CAT = '1';");
        openForClient(7);
        vfs.failWritesAfter(budget);
        try {
            CommitDeduction();
            ++stored_;
        } catch (const platform::EDatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseErrorKind::DiskFull) << error.what();
            ++failed;
        }
        vfs.clear();
        const auto declarant = stored("PGA_MONUMENTEN", "B_Totalen");
        EXPECT_EQ(declarant, stored("PGA_MONUMENTEN", "P_Totalen"));
        const auto sum = stored("MONUM_CAT1", "Tot_Pga");
        EXPECT_TRUE((declarant == 70 && sum == 100) || (declarant == 120 && sum == 150))
            << declarant.value_or(-1) << " " << sum.value_or(-1);
        for (platform::db::Table* table : dm().tables())
            EXPECT_EQ(table->state(), DataSetState::Browse) << table->name();
        EXPECT_EQ(dm().Tbl_B_EindTotalenPGA_MONUMENTEN.asFloat(), declarant.value_or(-1));
        EXPECT_EQ(dm().Tbl_TotalenMONUM_CAT1.asFloat(), sum.value_or(-1));
    }
    // The budgets reach both sides of the point where the hand-over fits.
    EXPECT_GT(failed, 0);
    EXPECT_GT(stored_, 0);
}
