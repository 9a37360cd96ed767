/*
 * Checks how a connection reuses prepared statements, both through tables and queries and through
 * bare detail::Statement objects. A Counter set as the connection's observer notes which texts are
 * prepared and which are started, so the two can be compared. Calling column on a statement that
 * already stands on a row shows whether another use of the same text moved it. The last test
 * changes the schema behind an open table and reads through that table again.
 */
#include "Fixture.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Statement.h"
#include "platform/db/Table.h"

#include <gtest/gtest.h>
#include <map>

using namespace platform::db;
using dbtest::TempDb;

namespace {

// Client 1 has the amounts 100 and 200 and client 2 has 50, so a sum that lost its ID condition
// would give 350 instead of 300.
const char* const Lines = R"sql(
INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, OMSCHRIJVING, BEDRAG) VALUES
    (1, 1, '1', '1', 'Dak', 100), (2, 1, '1', '2', 'Gevel', 200), (3, 2, '1', '1', 'Ander', 50);
INSERT INTO Tot_Pga (ID) VALUES (1);
)sql";

// Counts what the engine prepares and runs on a connection while it lives.
struct Counter : StatementObserver {
    // Hands the connection a pointer to this object, so the Counter has to end before the Database
    // does: its destructor still calls into it.
    explicit Counter(Database& db)
        : db_(db) {
        db.setObserver(this);
    }
    ~Counter() override { db_.setObserver(nullptr); }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    void prepared(const std::string& sql) override { ++prepares[sql]; }
    void started(const std::string& sql) override { ++runs[sql]; }
    std::map<std::string, int> prepares, runs;
    Database& db_;
};

// Runs the statement to its end from where it stands; rows stepped over before the call are not in
// the result.
std::vector<std::int64_t> column(detail::Statement& st) {
    std::vector<std::int64_t> out;
    while (st.step()) {
        out.push_back(st.columnInt(0));
    }
    return out;
}

TEST(StatementCache, EachTextIsPreparedOnceAndRunsAsOftenAsItIsUsed) {
    TempDb db;
    db.exec(Lines);
    Database& d = db.session().database("VESK13");
    Counter counter(d);

    auto lines = dbtest::makeTable(db.session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*lines);
    lines->open();
    for (int i = 0; i < 3; ++i) {
        lines->refresh();
        for (lines->first(); !lines->eof(); lines->next()) {
        }
        lines->edit();
        // A new text in each round makes each post a real update, since a post that changed
        // nothing writes nothing.
        lines->fieldByName("OMSCHRIJVING").setAsString("Regel " + std::to_string(i));
        lines->post();
    }
    Query q("Qry_Monumenten", &db.session());
    q.setDatabaseName("VESK13");
    q.addSql("UPDATE Tot_Pga SET MONUM_CAT1 = (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten.db\" ");
    q.addSql("WHERE ID = :IDD) WHERE ID = :IDD");
    for (int i = 0; i < 3; ++i) {
        q.paramByName("IDD").setAsInteger(1);
        q.execSQL();
    }

    // Without this the loop below would pass unnoticed if the observer had heard nothing.
    ASSERT_FALSE(counter.prepares.empty());
    for (const auto& [sql, n] : counter.prepares) {
        EXPECT_EQ(n, 1) << sql;
    }
    int updates = 0;
    for (const auto& [sql, n] : counter.runs) {
        if (sql.rfind(db.realSql("UPDATE \"Pga_Monumenten\""), 0) == 0) {
            updates += n;
        }
        if (sql.rfind(db.realSql("UPDATE \"Tot_Pga\""), 0) == 0) {
            EXPECT_EQ(n, 3) << sql;
        }
    }
    EXPECT_EQ(updates, 3);
    // The scan leaves the cursor on the last row, NR 3, so the edits land there and the one of i =
    // 2 remains.
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 3"), "Regel 2");
    EXPECT_EQ(db.scalar("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), 300);
}

// If both shared one prepared statement, the inner run would move the outer one, which could then
// not go on with 2 and 3.
TEST(StatementCache, TheSameTextInUseTwiceGetsAStatementOfItsOwn) {
    TempDb db;
    db.exec(Lines);
    Database& d = db.session().database("VESK13");
    const std::string sql = "SELECT NR FROM Pga_Monumenten ORDER BY NR";
    detail::Statement outer(d, sql);
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.columnInt(0), 1);
    {
        detail::Statement inner(d, sql);
        EXPECT_EQ(column(inner), (std::vector<std::int64_t>{1, 2, 3}));
    }
    EXPECT_EQ(column(outer), (std::vector<std::int64_t>{2, 3})); // where it stood
}

// Twenty texts more than the limit force the cache to drop statements while the first one is still
// on its row.
TEST(StatementCache, KeepsItsLimitAndNeverTakesAStatementInUse) {
    TempDb db;
    db.exec(Lines);
    Database& d = db.session().database("VESK13");
    detail::Statement held(d, "SELECT NR FROM Pga_Monumenten ORDER BY NR");
    ASSERT_TRUE(held.step());
    for (std::size_t i = 0; i < Database::StatementCacheLimit + 20; ++i) {
        detail::Statement other(d, "SELECT " + std::to_string(i));
        ASSERT_TRUE(other.step());
        EXPECT_EQ(other.columnInt(0), static_cast<std::int64_t>(i));
    }
    EXPECT_LE(d.cachedStatements(), Database::StatementCacheLimit);
    EXPECT_EQ(column(held), (std::vector<std::int64_t>{2, 3}));
}

// A kept statement reads the table as it is now, also after another program changed its shape.
TEST(StatementCache, AKeptStatementFollowsAnotherProgramsChangeOfTheSchema) {
    TempDb db;
    db.exec(Lines);
    auto lines = dbtest::makeTable(db.session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*lines);
    lines->open();
    EXPECT_EQ(lines->fieldByName("OMSCHRIJVING").asString(), "Dak");

    db.exec("ALTER TABLE Pga_Monumenten ADD COLUMN EXTRA LONG INT; "
            "CREATE TABLE Later (A LONG INT); UPDATE Pga_Monumenten SET OMSCHRIJVING = 'Riet'");
    lines->refresh();
    EXPECT_EQ(lines->fieldByName("OMSCHRIJVING").asString(), "Riet");
    EXPECT_EQ(lines->recordCount(), 3);
}

} // namespace
