#include "data/Store.h"

#include "DataFixture.h"

#include <string>

using platform::db::DataSetState;

class StoreTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        host().addClient(1, "A", "N");
        host().addClient(2, "B", "N");
        host().addTotals(1);
        host().addLine(1, "1", 100, "1", 1, "Dak");
        host().addLine(2, "2", 400);
        openForClient(1);
    }
    long long rows(const std::string& where) {
        return count("SELECT COUNT(*) FROM Pga_Monumenten WHERE " + where);
    }
    platform::db::Table& lines() { return dm().Tbl_Pga_Monumenten; }
};

// Every write is on disk at once (another connection reads it) and the table is read again (a
// line that another workstation added meanwhile shows).
TEST_F(StoreTest, EveryWriteIsOnDiskAndTheTableShowsWhatIsStored) {
    struct Case {
        const char* name;
        RecordWrite write;
        bool change;       // set a field of the pending record first
        const char* where; // the rows of the file that tell the write happened
        long long stored;
    };
    const Case cases[] = {
        {"post", RecordWrite::Post, true, "OMSCHRIJVING = 'Goot'", 1},
        {"post if changed, changed", RecordWrite::PostIfChanged, true, "OMSCHRIJVING = 'Goot'", 1},
        {"post if changed, unchanged", RecordWrite::PostIfChanged, false, "OMSCHRIJVING = 'Dak'",
         1},
        {"delete", RecordWrite::Delete, false, "OMSCHRIJVING = 'Dak'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM Pga_Monumenten WHERE ID = 1");
        host().addLine(1, "1", 100, "1", 1, "Dak");
        lines().refresh();
        ASSERT_EQ(lines().recordCount(), 1);
        if (c.write != RecordWrite::Delete) {
            lines().edit();
            if (c.change)
                dm().Tbl_Pga_MonumentenOMSCHRIJVING.setAsString("Goot");
        }
        host().addLine(1, "3", 5); // by another workstation, meanwhile

        StoreRecord(lines(), c.write);

        EXPECT_EQ(lines().state(), DataSetState::Browse);
        EXPECT_EQ(rows(c.where), c.stored);
        EXPECT_EQ(rows("OMSCHRIJVING = 'Goot'") + rows("OMSCHRIJVING = 'Dak'"), c.stored);
        EXPECT_EQ(lines().recordCount(), c.write == RecordWrite::Delete ? 1 : 2);
        EXPECT_EQ(rows("ID = 2"), 1);
    }
}

TEST_F(StoreTest, ARefusedPostLeavesTheRecordPendingAndTheFileAsItWas) {
    exec("CREATE TRIGGER refuse_line BEFORE UPDATE ON Pga_Monumenten "
         "BEGIN SELECT RAISE(ABORT, 'regel geweigerd'); END");
    lines().edit();
    dm().Tbl_Pga_MonumentenOMSCHRIJVING.setAsString("Goot");
    EXPECT_ANY_THROW(StoreRecord(lines()));
    EXPECT_EQ(lines().state(), DataSetState::Edit);
    EXPECT_EQ(rows("OMSCHRIJVING = 'Dak'"), 1);
    lines().cancel();
}

TEST_F(StoreTest, DeleteCurrentRecordOnlyWhereTheViewHoldsALine) {
    // The client's own line goes; the other client's line is outside the linked view.
    EXPECT_TRUE(DeleteCurrentRecord(lines()));
    EXPECT_EQ(rows("ID = 1"), 0);
    EXPECT_FALSE(DeleteCurrentRecord(lines()));
    EXPECT_EQ(rows("ID = 2"), 1);

    closeTables();
    EXPECT_FALSE(DeleteCurrentRecord(lines()));
    EXPECT_EQ(rows("ID = 2"), 1);
}
