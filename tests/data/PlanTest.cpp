#include "DataFixture.h"
#include "data/Totals.h"
#include "hostdb/HostDb.h"
#include "platform/db/Currency.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/sqlite/SqliteDriver.h"

#include <QAbstractItemModel>
#include <QString>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <string_view>

#ifdef DZ_WITH_POSTGRES
#include "platform/db/postgres/PgSql.h"

#include <libpq-fe.h>
#endif

// How the statements of a call find their rows. A call reads and writes one client's rows: each
// statement it runs must reach them through an index, never by reading or sorting a whole table,
// so that a call costs the same in an office's database of a million lines as in a small one.
// The plans are those of the host's own schema (as hostdb makes it, without statistics): on
// SQLite its query plans; on a server the generic plan that a prepared statement keeps whatever
// its parameters, asked with sequential scans and sorts made the planner's last resort, so that
// on the tests' few rows one still shows exactly where no index can serve the statement (with
// them allowed, a handful of rows is read whole more cheaply, which says nothing of a large
// table). A statement that orders a few rows it names by key (where a new line goes among the
// keys) may sort them: it reads those rows only.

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
    std::string rowKey() const { return db_.dialect().rowKey(); }

private:
    platform::db::Database& db_;
};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isDataStatement(const std::string& sql) {
    return startsWith(sql, "SELECT") || startsWith(sql, "INSERT") || startsWith(sql, "UPDATE") ||
           startsWith(sql, "DELETE");
}

// A statement's plan as the database shows it, and what in it reads more than the rows the
// statement is about.
struct Plan {
    std::string shown;
    std::vector<std::string> wholeReads; // a whole table or index read
    std::vector<std::string> sorts;      // rows sorted after reading
};

// SQLite's plan, as EXPLAIN QUERY PLAN gives it (parameters unbound).
Plan sqlitePlanOf(sqlite3* db, const std::string& sql) {
    Plan plan;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return plan;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const std::string line = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        plan.shown += "\n  " + line;
        if (startsWith(line, "SCAN"))
            plan.wholeReads.push_back(line);
        if (line.find("TEMP B-TREE") != std::string::npos)
            plan.sorts.push_back(line);
    }
    sqlite3_finalize(statement);
    return plan;
}

#ifdef DZ_WITH_POSTGRES
struct ClearResult {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// A node of a server's plan: what it does, and for a scan of an index, the index and what it
// seeks in it.
struct Node {
    std::string type, line, index, condition;
    std::optional<std::size_t> input; // what a sort sorts: the node it reads
};

// The nodes of a plan of EXPLAIN (FORMAT JSON), depth first.
void walk(const hostdb::json::Value& json, int depth, std::string& shown,
          std::vector<Node>& nodes) {
    Node node;
    node.type = json.value("Node Type", "");
    node.index = json.value("Index Name", "");
    node.condition = json.value("Index Cond", "");
    const std::string relation = json.value("Relation Name", "");
    node.line = node.type;
    node.line += relation.empty() ? "" : " on " + relation;
    node.line += node.index.empty() ? "" : " using " + node.index;
    node.line += node.condition.empty() ? "" : " (" + node.condition + ")";
    shown += "\n  " + std::string(static_cast<std::size_t>(2 * depth), ' ') + node.line;
    const std::size_t self = nodes.size();
    nodes.push_back(node);
    if (const auto children = json.find("Plans"); children != json.end()) {
        for (const hostdb::json::Value& child : *children) {
            if (!nodes[self].input)
                nodes[self].input = nodes.size();
            walk(child, depth + 1, shown, nodes);
        }
    }
}

// The columns of an index of the current schema, in its order, and whether it is unique.
struct IndexInfo {
    std::vector<std::string> columns;
    bool unique = false;
};
IndexInfo indexInfo(PGconn* conn, const std::string& index) {
    IndexInfo info;
    const char* values[] = {index.c_str()};
    const Result columns(PQexecParams(
        conn,
        "SELECT a.attname, i.indisunique FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c "
        "ON c.oid = i.indexrelid CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(att, "
        "n) JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.att WHERE "
        "c.relname = $1 AND c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE "
        "nspname = current_schema()) ORDER BY k.n",
        1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(columns.get()) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << index << ": " << PQerrorMessage(conn);
        return info;
    }
    for (int r = 0; r < PQntuples(columns.get()); ++r) {
        info.columns.emplace_back(PQgetvalue(columns.get(), r, 0));
        info.unique = std::string_view(PQgetvalue(columns.get(), r, 1)) == "t";
    }
    return info;
}

// Whether a condition as the plan shows it names a column, as a whole word.
bool mentions(const std::string& condition, const std::string& column) {
    const auto word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    for (std::size_t at = condition.find(column); at != std::string::npos;
         at = condition.find(column, at + 1)) {
        const std::size_t end = at + column.size();
        if ((at == 0 || !word(condition[at - 1])) &&
            (end == condition.size() || !word(condition[end])))
            return true;
    }
    return false;
}

// The server's generic plan of a statement of the engine's (its parameters as the driver numbers
// them, left unbound), with sorts allowed or made the planner's last resort. A scan of an index
// that seeks nothing in its first column reads all of it; a sort that sorts the one row a unique
// index finds by all its columns counts as none, when sorts are allowed.
Plan serverPlanOf(PGconn* conn, PGconn* catalog, const std::string& sql, bool sorts) {
    Plan plan;
    PQclear(PQexec(conn, sorts ? "SET enable_sort = on" : "SET enable_sort = off"));
    const auto numbered = platform::db::postgres::numberParameters(sql);
    const Result prepared(PQprepare(conn, "dz_plan", numbered.sql.c_str(), 0, nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        ADD_FAILURE() << numbered.sql << ": " << PQerrorMessage(conn);
        return plan;
    }
    const Result described(PQdescribePrepared(conn, "dz_plan"));
    std::string values;
    for (int i = 0; i < PQnparams(described.get()); ++i)
        values += i == 0 ? "(NULL" : ", NULL";
    values += values.empty() ? "" : ")";
    const Result explained(
        PQexec(conn, ("EXPLAIN (FORMAT JSON) EXECUTE dz_plan" + values).c_str()));
    const bool shown = PQresultStatus(explained.get()) == PGRES_TUPLES_OK;
    if (!shown)
        ADD_FAILURE() << numbered.sql << ": " << PQerrorMessage(conn);
    PQclear(PQexec(conn, "DEALLOCATE dz_plan"));
    if (!shown)
        return plan;
    std::vector<Node> nodes;
    walk(hostdb::json::Value::parse(PQgetvalue(explained.get(), 0, 0)).at(0).at("Plan"), 0,
         plan.shown, nodes);
    const auto scansIndex = [](const Node& n) {
        return n.type == "Index Scan" || n.type == "Index Only Scan" ||
               n.type == "Bitmap Index Scan";
    };
    for (const Node& node : nodes) {
        if (node.type == "Seq Scan") {
            plan.wholeReads.push_back(node.line);
        } else if (scansIndex(node)) {
            const IndexInfo index = indexInfo(catalog, node.index);
            if (index.columns.empty() || !mentions(node.condition, index.columns.front()))
                plan.wholeReads.push_back(node.line);
        } else if (node.type == "Sort" || node.type == "Incremental Sort") {
            bool oneRow = false;
            if (sorts && node.input && scansIndex(nodes[*node.input])) {
                const Node& from = nodes[*node.input];
                const IndexInfo index = indexInfo(catalog, from.index);
                oneRow = index.unique && !index.columns.empty();
                for (const std::string& column : index.columns)
                    oneRow =
                        oneRow && from.condition.find("(" + column + " = ") != std::string::npos;
            }
            if (!oneRow)
                plan.sorts.push_back(node.line);
        }
    }
    return plan;
}

// The plan that shows whether an index serves a statement: asked with sorts as the last resort,
// so that the planner walks an index in the order asked wherever one gives it. Where none does,
// the order may still be that of a unique key sought in full, the row key only breaking ties:
// the planner then sorts the one row it finds.
Plan serverPlanOf(PGconn* conn, PGconn* catalog, const std::string& sql) {
    Plan strict = serverPlanOf(conn, catalog, sql, false);
    if (strict.wholeReads.empty() && strict.sorts.empty())
        return strict;
    Plan sorted = serverPlanOf(conn, catalog, sql, true);
    return sorted.wholeReads.empty() && sorted.sorts.empty() ? sorted : strict;
}
#endif

// The plans of the statements a log saw, asked of SQLite on the engine's own connection (which
// knows the functions its statements call), or of the server on a connection of their own.
class Planner {
public:
    Planner(const StatementLog& log, const std::string& where, bool onServer)
        : log_(log) {
        if (!onServer)
            return;
        server_ = std::make_unique<hostdb::Database>(hostdb::Database::open(where));
        server_->exec("SET plan_cache_mode = force_generic_plan; SET enable_seqscan = off");
        // The indexes are looked up with the planner's usual settings.
        catalog_ = std::make_unique<hostdb::Database>(hostdb::Database::open(where));
    }

    Plan of(const std::string& sql) const {
#ifdef DZ_WITH_POSTGRES
        if (server_)
            return serverPlanOf(server_->serverHandle(), catalog_->serverHandle(), sql);
#endif
        return sqlitePlanOf(log_.handle(), sql);
    }

private:
    const StatementLog& log_;
    std::unique_ptr<hostdb::Database> server_;
    std::unique_ptr<hostdb::Database> catalog_;
};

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
    using platform::db::Currency;
    Window& window = makeWindow();
    StatementLog log;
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

    const Planner planner(log, where(), onPostgres());
    const std::string namedRowsKey = "WHERE " + log.rowKey() + " IN (";
    int planned = 0;
    for (const std::string& sql : log.texts) {
        if (!isDataStatement(sql))
            continue;
        ++planned;
        const Plan plan = planner.of(sql);
        SCOPED_TRACE(sql + plan.shown);
        EXPECT_TRUE(plan.wholeReads.empty()) << "reads a whole table or index";
        if (sql.find(namedRowsKey) == std::string::npos) {
            EXPECT_TRUE(plan.sorts.empty()) << "sorts what it reads";
        }
    }
    // Reads of rows, of keys, of sums, and the writes.
    EXPECT_GE(planned, 8);

    // The recalculation decides what to write with one read of the client's totals row and
    // lines, which finds the lines through the client's index.
    int sumReads = 0;
    for (const std::string& sql : log.texts) {
        if (!startsWith(sql, "SELECT 0, MONUM_CAT1"))
            continue;
        ++sumReads;
        const Plan plan = planner.of(sql);
        SCOPED_TRACE(sql + plan.shown);
        EXPECT_NE(QString::fromStdString(plan.shown)
                      .toLower()
                      .indexOf("pga_monumenten.index_pga_monumenten"),
                  -1);
    }
    EXPECT_EQ(sumReads, 1);
}

// A table opened without its link reads nothing while the opening sets its filter and index;
// the first row it is asked for is found by walking the index of its order until a row passes
// the filter, not by sorting every row that does.
TEST_F(PlanTest, AnUnlinkedTableReadsItsFirstRowOnlyWhenAskedAndWalksItsIndex) {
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

    const Planner planner(log, where(), onPostgres());
    int firstRows = 0;
    for (const std::string& sql : log.texts) {
        if (sql.find("LIMIT 1") == std::string::npos)
            continue;
        ++firstRows;
        const Plan plan = planner.of(sql);
        SCOPED_TRACE(sql + plan.shown);
        // (Sorting the rows of one value of the index's first column, the filter's column
        // aside, stops at the first such group that holds a row.)
        for (const std::string& sort : plan.sorts) {
            EXPECT_FALSE(startsWith(sort, "USE TEMP B-TREE FOR ORDER BY")) << sort;
            EXPECT_FALSE(startsWith(sort, "Sort")) << sort;
        }
    }
    EXPECT_EQ(firstRows, 2);
}
