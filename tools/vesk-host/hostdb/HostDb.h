#pragma once

// hostdb: builds and reads host databases the way the host program keeps them, for the host
// simulator, the tests and the benchmarks. Qt-free on purpose: engine benchmarks link it.
//
// A host database is one SQLite file in a folder (the folder an alias names) holding the eight
// host tables, or a database on a PostgreSQL server named by a libpq connection URI
// ("postgresql://host/dbname?...") or "service=NAME", holding them in its current schema;
// docs/architecture.md ("The host database file") gives the conventions and docs/harness.md the
// demo set. Every function below works on either.

#include "Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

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
    // The server's type: "varchar(30)", "integer" (an autoincrement number too: the engine
    // assigns it), "numeric(19,4)".
    std::string serverType() const;
    // The column's name in the database when it is not the field's (a server stores names in
    // lower case); empty when it is.
    std::string column = {};
    const std::string& columnName() const { return column.empty() ? name : column; }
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
// Where a database is

// What a DIR argument names, by the engine's alias-file rule (platform::db::aliasTarget): a value
// that begins like a URI ("scheme://") or with "service=" is a server's address, never a folder;
// a folder whose name begins so is written with "./" in front or in full.
enum class Location {
    Folder,
    Server,    // a PostgreSQL URI (postgresql:// or postgres://) or service=NAME
    NotAFolder // some other URI: no database this program reaches, and no folder either
};
Location locationOf(std::string_view where);
// Why a server address cannot be used, empty when it can (platform::db::serverAddressProblem): a
// password written into it (user:pw@, a password parameter or keyword) is refused, since libpq's
// own places hold it (~/.pgpass, PGPASSFILE, the service file, PGPASSWORD). The reason never
// repeats the password.
std::string serverAddressProblem(std::string_view address);

// The connection on a server: the row key of each host table (a bigint identity, unique), by
// which the engine's cursor addresses rows. Repeats platform::db::postgres::RowKeyColumn, which
// hostdb does not link; both must name the same column.
inline constexpr const char* ServerRowKey = "dz_row";

// The folder's database file; a server's address as it is.
std::string databasePath(const std::string& where);
// A folder: its file exists. A server: it answers and its database holds any of the eight
// tables (an Error when it cannot be reached).
bool databaseExists(const std::string& where);

class Statement;

struct ServerConnectionDeleter {
    void operator()(pg_conn* connection) const;
};

// One connection to the host database of a folder or a server.
class Database {
public:
    // Opens the existing database of a folder, or connects to a server's; Error when there is
    // none (a server that does not answer, a refused login, a missing database: the error names
    // the address, never a password).
    static Database open(const std::string& where);
    // Creates the folder's database with the eight tables (WAL journal), or the eight tables in
    // the server's database. An existing database (on a server: any of the eight tables) is an
    // Error unless force, which replaces it (on a server: drops the eight tables, nothing else).
    static Database create(const std::string& where, bool force = false);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    bool onServer() const { return server_ != nullptr; }
    // SQLite's connection; null on a server.
    sqlite3* handle() const { return db_; }
    // libpq's connection; null for a folder.
    pg_conn* serverHandle() const { return server_.get(); }
    // The file, or the server's address.
    const std::string& path() const { return path_; }
    // Statements that return no rows, several in one text.
    void exec(const std::string& sql);
    // A table's or column's name quoted as this database stores it (in lower case on a server).
    std::string name(std::string_view identifier) const;
    // The key by which a table without a primary key orders its rows: "rowid", or the server's
    // row-key column.
    std::string rowKey() const;
    // A statement name of its own on the server.
    std::string nextStatementName();

private:
    Database(sqlite3* db, std::string path)
        : db_(db)
        , path_(std::move(path)) {}
    Database(pg_conn* server, std::string address);
    sqlite3* db_ = nullptr;
    std::unique_ptr<pg_conn, ServerConnectionDeleter> server_;
    std::string path_;
    std::uint64_t statements_ = 0;
};

// BEGIN IMMEDIATE ... COMMIT (on a server BEGIN ... COMMIT), rolled back unless committed.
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

struct ServerResultDeleter {
    void operator()(pg_result* result) const;
};

// A prepared statement, finalized on destruction. SQL in SQLite's terms: parameters ?NNN or ?
// (numbered as SQLite numbers them), names unquoted or quoted through Database::name. On a server
// it is prepared there once, runs at the first step() after a reset and reads its rows from the
// result.
class Statement {
public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLite's statement; null on a server.
    sqlite3_stmt* handle() const { return stmt_; }
    void bind(int index, const json::Value& value); // 1-based; text "" binds NULL
    void bindNull(int index);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view text); // "" binds NULL
    bool step();                                 // true while a row is there
    void reset();

    // The current row's columns (from 0).
    bool isNull(int column) const;
    std::int64_t integer(int column) const; // 0 for null
    double real(int column) const;          // 0 for null
    std::string text(int column) const;     // "" for null
    // As the dump writes it: an integer, a number (money rounded to four decimals), a text, null.
    json::Value value(int column, bool money) const;

private:
    const char* cell(int column) const;

    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    // On a server:
    std::string name_;
    std::vector<std::optional<std::string>> parameters_;
    std::unique_ptr<pg_result, ServerResultDeleter> result_;
    int row_ = -1;
    bool ran_ = false;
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

    explicit Fixture(const std::string& where); // creates (replacing) an empty database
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
