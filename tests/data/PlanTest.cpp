#include "DataFixture.h"
#include "data/Totals.h"
#include "platform/db/Currency.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/sqlite/SqliteDriver.h"

#include <QAbstractItemModel>
#include <set>
#include <sqlite3.h>

// How the statements of a call find their rows. A call reads and writes one client's rows: each
// statement it runs must reach them through an index, never by reading or sorting a whole table,
// so that a call costs the same in an office's database of a million lines as in a small one.
// The plans are SQLite's for the host's own schema (as hostdb makes it, without statistics).
// A statement that orders a few rows it names by key (where a new line goes among the keys)
// may sort them: it reads those rows only.

namespace {

// Every statement text the engine runs on its connection.
class StatementLog : public platform::db::StatementObserver {
public:
    StatementLog()
        : db_(platform::db::Session::defaultSession().database(DatabaseAliasName)) {
        db_.setObserver(this);
    }
    ~StatementLog() override { db_.setObserver(nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    void started(const std::string& sql) override { texts.insert(sql); }
    std::set<std::string> texts;
    // The engine's own connection knows the functions its statements call.
    sqlite3* handle() const { return platform::db::sqlite::nativeHandle(db_.connection()); }

private:
    platform::db::Database& db_;
};

// The plan's lines, as EXPLAIN QUERY PLAN gives them (parameters unbound).
std::vector<std::string> planOf(sqlite3* db, const std::string& sql) {
    std::vector<std::string> lines;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return lines;
    }
    while (sqlite3_step(statement) == SQLITE_ROW)
        lines.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    sqlite3_finalize(statement);
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isDataStatement(const std::string& sql) {
    return startsWith(sql, "SELECT") || startsWith(sql, "INSERT") || startsWith(sql, "UPDATE") ||
           startsWith(sql, "DELETE");
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += "\n  " + line;
    return out;
}

} // namespace

class PlanTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        for (int client : {1, 2, 3}) {
            host().addClient(client, "Klant", "J", "Partner");
            host().addTotals(client);
            host().addShare(client, 10);
            host().addShare(client, 0, "2");
            host().addDwellings(client, 100000, 50000);
            for (int i = 0; i < 4; ++i) {
                host().addLine(client, "1", 100 + i);
                host().addLine(client, "2", 200 + i, "2");
            }
            host().addLine(client, "3", 30);
        }
    }
};

TEST_F(PlanTest, EveryStatementOfACallReachesTheClientsRowsThroughAnIndex) {
    DZ_SKIP_ON_POSTGRES("SQLite's query plans");
    using platform::db::Currency;
    Window& window = makeWindow();
    StatementLog log;
    if (log.handle() == nullptr)
        GTEST_SKIP() << "the plans are SQLite's";
    openForClient(2);
    auto& lines = dm().Tbl_Pga_Monumenten;
    ASSERT_EQ(window.grid->model()->rowCount(), 5);
    // Scrolling, a new line, a changed line, a deleted line, the share, the recalculation and
    // the hand-over.
    lines.last();
    lines.first();
    lines.moveBy(2);
    lines.append();
    dm().Tbl_Pga_MonumentenCAT.setAsString("2");
    dm().Tbl_Pga_MonumentenWONING.setAsInteger(1);
    dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(75));
    lines.post();
    lines.first();
    lines.edit();
    dm().Tbl_Pga_MonumentenBEDRAG.setAsCurrency(Currency::fromWhole(80));
    lines.post();
    lines.next();
    lines.deleteRecord();
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsCurrency(Currency::fromWhole(20));
    dm().Tbl_Pga_MonumentenAlg.post();
    SQL_monumenten();
    CommitDeduction();
    lines.refresh();
    closeTables();
    ASSERT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM Pga_Monumenten WHERE ID = 2 AND AANGEVER = '1'"), 5);

    int planned = 0;
    for (const std::string& sql : log.texts) {
        if (!isDataStatement(sql))
            continue;
        ++planned;
        const auto plan = planOf(log.handle(), sql);
        SCOPED_TRACE(sql + joined(plan));
        const bool namedRows = sql.find("WHERE rowid IN (") != std::string::npos;
        for (const std::string& line : plan) {
            EXPECT_FALSE(startsWith(line, "SCAN")) << "reads a whole table or index";
            if (!namedRows) {
                EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << "sorts what it reads";
            }
        }
    }
    // Reads of rows, of keys, of sums, and the writes.
    EXPECT_GE(planned, 8);
}

// A table opened without its link reads nothing while the opening sets its filter and index;
// the first row it is asked for is found by walking the index of its order until a row passes
// the filter, not by sorting every row that does.
TEST_F(PlanTest, AnUnlinkedTableReadsItsFirstRowOnlyWhenAskedAndWalksItsIndex) {
    DZ_SKIP_ON_POSTGRES("SQLite's query plans");
    StatementLog log;
    auto& lines = dm().Tbl_Pga_Monumenten;
    lines.open();
    lines.setFiltered(true);
    lines.setFilter("Aangever = 2");
    EXPECT_TRUE(log.texts.empty()) << *log.texts.begin();
    EXPECT_EQ(dm().Tbl_Pga_MonumentenCAT.asString(), "2");
    EXPECT_FALSE(lines.eof());
    lines.setIndexName("Index_Pga_Monumenten");
    EXPECT_EQ(dm().Tbl_Pga_MonumentenBEDRAG.asCurrency(), platform::db::Currency::fromWhole(200));

    if (log.handle() == nullptr)
        return; // the plans are SQLite's
    int firstRows = 0;
    for (const std::string& sql : log.texts) {
        if (sql.find("LIMIT 1") == std::string::npos)
            continue;
        ++firstRows;
        const auto plan = planOf(log.handle(), sql);
        SCOPED_TRACE(sql + joined(plan));
        // (Sorting the rows of one value of the index's first column, the filter's column
        // aside, stops at the first such group that holds a row.)
        for (const std::string& line : plan)
            EXPECT_FALSE(startsWith(line, "USE TEMP B-TREE FOR ORDER BY"));
    }
    EXPECT_EQ(firstRows, 2);
}
