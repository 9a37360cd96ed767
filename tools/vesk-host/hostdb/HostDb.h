#pragma once

// hostdb: builds and reads host databases the way the host program keeps them, for the host
// simulator, the tests and the benchmarks. Qt-free on purpose: engine benchmarks link it.
//
// A host database is one SQLite file in a folder (the folder an alias names) holding the eight
// host tables; docs/architecture.md ("The host database file") gives the conventions and
// docs/harness.md the demo set.

#include "Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hostdb {

// The file inside an alias's folder. Repeats platform::db::DatabaseFileName, which hostdb does
// not link; both must name the same file.
inline constexpr const char* DatabaseFileName = "vesk.sqlite";

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Schema

// Other: a column the host declared with a type of its own; it takes any single value.
enum class FieldKind { Alpha, LongInt, AutoInc, Money, Other };

struct FieldDef {
    std::string name;
    FieldKind kind;
    int size = 0;                     // width of an Alpha field
    std::string declaredType() const; // "ALPHA CHAR(30)", "LONG INT", "AUTOINC INT", "MONEY REAL"
};

struct TableDef {
    std::string name;          // the SQLite table: "Belplichtige"
    std::string containerName; // as the data container names it: "Belplichtige.db"
    std::vector<FieldDef> fields;
    std::vector<std::string> primaryKey;
    std::string indexName; // the desktop index name ("Index_Totalen"), empty for none
    std::vector<std::string> indexFields;

    const FieldDef* field(std::string_view fieldName) const; // exact name
    std::string sqliteIndexName() const { return name + "." + indexName; }
};

// The eight host tables in the host's order.
const std::vector<TableDef>& tables();
// A table by desktop name: any case, with or without extension ("b_totalen.db", "TOT_PGA").
const TableDef* findTable(std::string_view desktopName);

// ---------------------------------------------------------------------------------------------
// The database

std::string databasePath(const std::string& folder);
bool databaseExists(const std::string& folder);

class Statement;

// One connection to the host database of a folder.
class Database {
public:
    // Opens the existing database of a folder; Error when there is none.
    static Database open(const std::string& folder);
    // Creates the folder's database with the eight tables (WAL journal). An existing database
    // is an Error unless force, which replaces it.
    static Database create(const std::string& folder, bool force = false);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    void exec(const std::string& sql);

private:
    Database(sqlite3* db, std::string path)
        : db_(db)
        , path_(std::move(path)) {}
    sqlite3* db_ = nullptr;
    std::string path_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

// A prepared statement, finalized on destruction.
class Statement {
public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return stmt_; }
    void bind(int index, const json::Value& value); // 1-based; text "" binds NULL
    void bindNull(int index);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view text); // "" binds NULL
    bool step();                                 // true while a row is there
    void reset();

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void createTables(Database& db);

// ---------------------------------------------------------------------------------------------
// Contents

// The documented demo set (docs/harness.md) into an empty database.
void loadDemo(Database& db);

// N generated clients (IDs 1..N) with M expense lines each, reproducible from the seed. Every
// client has its share row, totals row (sums matching its declarant's lines), final totals and
// dwelling rows.
struct GenerateOptions {
    int clients = 10;
    int lines = 10;
    std::uint64_t seed = 1;
};
void generate(Database& db, const GenerateOptions& options);

// The tables as one JSON object: each table by its container name, an array of rows by primary
// key, each row every column of the file (money rounded to four decimals, null as null).
// With a client, only the rows whose ID is the client's.
json::Value dump(Database& db, std::optional<std::int64_t> client = std::nullopt);
// The same dump table by table and row by row, holding one row at a time: table() for each of the
// eight (present false when the file lacks it), then row() for each of its rows.
struct DumpVisitor {
    std::function<void(const std::string& table, bool present)> table;
    std::function<void(json::Value&& row)> row;
};
void visitDump(Database& db, std::optional<std::int64_t> client, const DumpVisitor& visitor);
// The dump's compact JSON text, exactly json::write(dump(db, client)), handed to out in pieces as
// it is read, so that a client of many lines is never held in memory whole.
void writeDump(Database& db, std::optional<std::int64_t> client,
               const std::function<void(std::string_view)>& out);
// The dump as text: one row a line, for people and diffs.
std::string dumpText(const json::Value& dump);
// The dump as aligned tables for reading: each table's name, a header of its columns and a line
// per row, numbers right-aligned, texts left, null blank; "(no rows)" for an empty table and
// "(not in the database)" for one the file lacks.
std::string dumpTable(const json::Value& dump);

// Adds the rows of a JSON object in the dump format, checked against the columns of the file
// (so a host's further columns load too). Checks every row first and loads nothing
// when one is wrong: Error "TABLE row N: field F: ...". Fields left out are null; an
// autoincrement field left out (or null) is assigned one more than the largest in the table.
// One transaction. Returns the number of rows added.
std::size_t load(Database& db, const json::Value& tables);

// ---------------------------------------------------------------------------------------------
// Fixtures for tests: a database and rows in a few lines.
//
//   hostdb::Fixture fx(dir);
//   fx.addClient(1, "Jan de Vries", "J");
//   fx.addLine(1, "1", 1500);
//   fx.addTotals(1);
class Fixture {
public:
    using Row = json::Value; // an object of field values: {{"ID", 1}, {"CAT", "2"}}

    explicit Fixture(const std::string& folder); // creates (replacing) an empty database
    Database& db() { return db_; }

    // Any row of any table; returns the row's autoincrement value, or its ID.
    std::int64_t insert(std::string_view table, const Row& row);

    void addClient(std::int64_t id, const std::string& name, const std::string& fiscalPartner,
                   const std::string& partnerName = "");
    // One expense line; returns its NR.
    std::int64_t addLine(std::int64_t client, const std::string& category, double amount,
                         const std::string& declarant = "1", std::int64_t dwelling = 1,
                         const std::string& description = "");
    void addShare(std::int64_t client, double percent, const std::string& declarant = "1");
    // The totals row with thresholds (sums empty) and both final-totals rows.
    void addTotals(std::int64_t client, double thresholdCat1 = 0, double thresholdCat2 = 0);
    void addDwellings(std::int64_t client, double wozBox1, double valueBox3);

private:
    Database db_;
};

} // namespace hostdb
