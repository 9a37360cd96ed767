#pragma once

// The driver's classes over the SQLite C interface.

#include "platform/db/driver/Driver.h"

#include <array>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace platform::db::sqlite {

class SqliteStatement final : public driver::Statement {
public:
    // Prepares the statement; invalid SQL is an error naming it.
    SqliteStatement(sqlite3* db, const std::string& path, const std::string& sql);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int parameterCount() const override;
    std::string parameterName(int index) const override;
    void bind(int index, const Value& value) override;
    bool step() override;
    void reset() noexcept override;
    bool isNull(int column) const override;
    std::int64_t integer(int column) const override;
    std::string text(int column) const override;
    Value value(int column, FieldType type) const override;
    std::int64_t rowsChanged() const override;
    std::int64_t insertedKey() const override;

private:
    sqlite3* db_;
    std::string path_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    // The texts bound to the parameters, by place: SQLite reads them from here until they are
    // bound again, so binding a text copies it into a buffer the statement keeps rather than
    // into memory SQLite allocates and frees on every run. Two buffers a place: the next text
    // goes into the one SQLite is not reading.
    struct Kept {
        std::array<std::string, 2> buffers;
        int bound = 0;
    };
    std::vector<Kept> texts_;
};

// The declared types of docs/architecture.md ("ALPHA CHAR(n)", "LONG INT", "AUTOINC INT",
// "MONEY REAL"), the rowid as row key, and money compared in the units the engine reads.
class SqliteDialect final : public driver::Dialect {
public:
    std::string rowKey() const override { return "rowid"; }
    bool returnsRows() const override { return false; }
    std::string declaredType(FieldType type, int size) const override;
    std::string unchanged(const std::string& column, FieldType type, const Value& read,
                          std::vector<Value>& binds) const override;
};

class SqliteConnection final : public driver::Connection {
public:
    SqliteConnection(const AliasInfo& alias, const driver::ConnectOptions& options);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }

    const driver::Dialect& dialect() const override { return dialect_; }
    std::string where() const override { return "file '" + path_ + "'"; }
    std::unique_ptr<driver::Statement> prepare(const std::string& sql) override;
    void exec(const std::string& sql) override;

    bool inTransaction() const override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    void savepoint(int level) override;
    void releaseSavepoint(int level) override;
    void rollbackToSavepoint(int level) noexcept override;
    void setLockTimeout(int ms) override;
    bool beginReading() override;
    bool holdsWriteLock() const override;
    bool undoesFailedStatementAlone() const override;

    std::optional<std::string> findTable(const std::string& name) override;
    driver::TableInfo describeTable(const std::string& table) override;
    std::optional<std::vector<std::string>> indexColumns(const std::string& table,
                                                         const std::string& index) override;
    std::string inIndexOrder(const std::string& table, const std::string& index) override;
    std::optional<std::uint64_t> rowsWritten() override;
    std::optional<std::uint64_t> othersCommits() override;

private:
    // A command of the connection's own (the transaction commands, the schema queries),
    // prepared on first use and kept: the same text runs again without being prepared again.
    SqliteStatement& command(const std::string& sql);
    // The same, looked up once and kept in `kept` for the commands run most often.
    SqliteStatement& command(SqliteStatement*& kept, const char* sql);
    void run(const std::string& sql);
    static void run(SqliteStatement& statement);
    void runQuietly(const std::string& sql) noexcept;
    // SQLite's name of the table's index of that desktop name (empty: the primary index), or
    // nothing.
    std::optional<std::string> sqliteIndex(const std::string& table, const std::string& index);

    std::string path_;
    sqlite3* db_ = nullptr;
    SqliteDialect dialect_;
    std::map<std::string, std::unique_ptr<SqliteStatement>> commands_;
    SqliteStatement* begin_ = nullptr; // the commands every write transaction runs
    SqliteStatement* commit_ = nullptr;
    SqliteStatement* beginReading_ = nullptr; // and every recalculation's read
};

} // namespace platform::db::sqlite
