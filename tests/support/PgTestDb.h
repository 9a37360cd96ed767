#pragma once

// Which database the suites run on, and a fresh PostgreSQL database for one test. No Qt and no
// engine: the engine's, the data container's and the end-to-end tests share it.
//
// DZ_TEST_DRIVER is "sqlite" (the default when unset) or "postgres". On postgres, DZ_TEST_PG is
// the connection string (a postgresql:// URI or key=value pairs) of a database on a throwaway
// cluster where the tests may create and drop databases; scripts/pg-cluster starts one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

enum class TestDriver { Sqlite, Postgres };

// The driver the suite runs on; an unknown DZ_TEST_DRIVER is a std::runtime_error, so that a
// misspelt parameter never runs the suite on the other one.
TestDriver testDriver();
inline bool onPostgres() {
    return testDriver() == TestDriver::Postgres;
}

// The host tables' DDL as the tests write it for SQLite (desktop types "ALPHA CHAR(30)", "LONG
// INT", "AUTOINC INT", "MONEY REAL"; named indexes "Table.Index") in the form the PostgreSQL
// driver reads: varchar(n), integer, numeric(19,4), unquoted (lower-case) names, a last row-key
// column dz_row in every table and at the end of every index. "WITHOUT ROWID" drops the row key,
// as it does on SQLite. The tests' other SQLite forms are written as PostgreSQL's too: a trigger
// (CREATE TRIGGER ... [WHEN ...] BEGIN ...; END, with SELECT RAISE(ABORT, '...')), DROP TRIGGER
// and BEGIN IMMEDIATE. Everything else passes as written.
std::string postgresSchema(std::string_view desktopDdl);
// Only the types of such a text: "ALPHA CHAR(4)" -> "varchar(4)".
std::string postgresTypes(std::string text);

// A host database of its own on the test cluster: the schema "dz_t_<pid>_<n>" in the database
// DZ_TEST_PG names, which a connection through uri() has as its only schema (search_path) and
// its application name, so that its tables are made and found there and nowhere else. Dropped
// when the object goes (connections still open with that application name are ended first).
// Throws std::runtime_error when DZ_TEST_PG is unset or the cluster does not answer: a test on
// postgres never passes without a server.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    // The schema's name, which is also the application name of its connections.
    const std::string& name() const { return name_; }
    // Its postgresql:// URI, the cluster's settings (socket folder, user) kept.
    const std::string& uri() const { return uri_; }

    // Raw SQL over a connection of its own, as another program would; failures are
    // std::runtime_error with the server's message.
    void exec(const std::string& sql) const;
    // The first column of the first row: nothing when there is no row, a null optional inside
    // for NULL. Numbers read as SQLite writes them (a numeric as "100.0", "12.5"; a boolean as
    // "1" or "0"), so that a test's expectation holds on both.
    std::optional<std::optional<std::string>> first(const std::string& sql) const;
    // Ends the helper's connection (the next call opens another).
    void disconnect() const;

private:
    struct Conn;
    Conn& conn() const;

    std::string name_;
    std::string uri_;
    mutable std::unique_ptr<Conn> conn_;
};

// The URI of the database `database` on the server a libpq connection string names: its other
// settings kept, the database replaced. Empty when the string cannot be read.
std::string postgresUri(std::string_view connection, std::string_view database);

} // namespace testsupport

// In a test that speaks SQLite itself (its files, journal, fault VFS, locks): skipped, with the
// reason, when the suite runs on PostgreSQL.
#define DZ_SKIP_ON_POSTGRES(reason)                                                                \
    if (::testsupport::onPostgres())                                                               \
    GTEST_SKIP() << "speaks SQLite itself: " << (reason)
