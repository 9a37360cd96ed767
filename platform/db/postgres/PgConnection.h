#pragma once

// The driver's classes over libpq.

#include "platform/db/driver/Driver.h"

#include <cstdint>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db::postgres {

class PgConnection;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A statement prepared on the server under a name of its own, run with its parameters in the
// text format; its rows are read from the result once it has run.
class PgStatement final : public driver::Statement {
public:
    PgStatement(PgConnection& connection, const std::string& sql);
    ~PgStatement() override;
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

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

    // For a run sent in an exchange of the connection's (behind a COMMIT): whether it can go
    // as it stands (prepared on this connection, not run yet), its name and values, and the
    // result that run gave, which its first step then reads.
    bool sendable() const;
    const std::string& serverName() const { return name_; }
    const std::vector<std::optional<std::string>>& values() const { return values_; }
    void started(Result result);

private:
    void prepare();
    const char* cell(int column) const;
    // Tells the connection what a run wrote.
    void countWrites() const;

    // What a run of the statement may write, read from its text: nothing (a SELECT), the rows
    // it reports of one table (the engine's INSERT, UPDATE and DELETE), or what cannot be told.
    enum class Writes { Nothing, OneTable, Unknown };

    PgConnection& connection_;
    std::string sql_;              // as the engine wrote it, for messages
    std::string server_;           // with the parameters numbered
    std::string name_;             // the server's name for it
    std::uint64_t generation_ = 0; // the connection's generation it was prepared in
    std::vector<std::string> names_;
    Writes writes_ = Writes::Unknown;
    std::string target_; // the table it writes, as the database names it
    std::vector<std::optional<std::string>> values_;
    Result result_;
    int row_ = -1;
    bool ran_ = false;
};

// Standard SQL with a row-key column; text, integers and exact numeric(19,4) for money.
class PgDialect final : public driver::Dialect {
public:
    std::string rowKey() const override;
    bool returnsRows() const override { return true; }
    std::string declaredType(FieldType type, int size) const override;
    std::string unchanged(const std::string& column, FieldType type, const Value& read,
                          std::vector<Value>& binds) const override;
};

class PgConnection final : public driver::Connection {
public:
    PgConnection(const AliasInfo& alias, const driver::ConnectOptions& options);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    const driver::Dialect& dialect() const override { return dialect_; }
    std::string where() const override;
    std::unique_ptr<driver::Statement> prepare(const std::string& sql) override;
    void exec(const std::string& sql) override;

    bool inTransaction() const override;
    void begin() override;
    void commit() override;
    void commitAndStart(driver::Statement& next) override;
    void rollback() noexcept override;
    void savepoint(int level) override;
    void releaseSavepoint(int level) override;
    void rollbackToSavepoint(int level) noexcept override;
    void setLockTimeout(int ms) override;
    bool undoesFailedStatementAlone() const override;

    std::optional<std::string> findTable(const std::string& name) override;
    driver::TableInfo describeTable(const std::string& table) override;
    std::optional<std::vector<std::string>> indexColumns(const std::string& table,
                                                         const std::string& index) override;
    // The rows this connection's statements wrote, counted from what the server reports of
    // each: exact for a statement that writes one table that, when this connection last read
    // its schema, had no trigger and no rule (nothing else writes along with it); any other
    // write counts as more than one row, so the engine never takes it for a single row of its
    // own.
    std::optional<std::uint64_t> rowsWritten() override { return written_; }
    // The server's snapshot as text (pg_current_snapshot): equal snapshots mean that no
    // transaction that wrote anything began or ended in between, on any connection; any write
    // in the cluster moves it, so it errs only towards reading again.
    void markWithNextStatement() override;
    std::optional<std::string> takeMark() override;
    void countWrites(const std::string& table, std::int64_t rows);
    void countUnknownWrites() { written_ += UnknownWrites; }

    // For the statements.
    PGconn* handle() const { return conn_; }
    // Makes a connection that broke while no transaction was open again, so that the work can
    // be tried once more (its statements are prepared again as they run); false when there is
    // nothing to make again, or a transaction was open.
    bool recover();
    std::uint64_t roundTrips() const { return roundTrips_; }
    std::uint64_t generation() const { return generation_; }
    std::string nextStatementName();
    // Prepares a statement on the server; what failed is an error naming the statement.
    void prepareOnServer(const std::string& name, const std::string& sql, int parameters,
                         const std::string& engineSql);
    // Runs a prepared statement with the commands still pending ahead of it (a transaction's
    // BEGIN and write lock among them), in one exchange; a failure says `what` could not be
    // done, or that the transaction could not begin.
    Result runPrepared(const std::string& name,
                       const std::vector<std::optional<std::string>>& values,
                       const std::string& what);
    // A statement's name that the server may forget (sent along with a later exchange).
    void forget(std::string name, std::uint64_t generation);
    [[noreturn]] void fail(const PGresult* result, const std::string& what) const;

    // Names for messages: the alias, the server ("dbhost", "dbhost:5433", a socket folder), the
    // database and the user, as libpq reports them.
    const std::string& aliasName() const { return alias_; }
    const std::string& server() const { return server_; }
    const std::string& database() const { return database_; }

private:
    // Runs commands that return no rows (several in one text), with the pending ones ahead of
    // them, in one exchange; the result of the last. A transaction's BEGIN and lock that are
    // still to be sent go first, in an exchange of their own.
    Result run(const std::string& sql, const std::string& what);
    void runQuietly(const std::string& sql) noexcept;
    // A prepared statement and its parameters, as a pipeline sends it.
    struct Prepared {
        const std::string& name;
        const std::vector<std::optional<std::string>>& values;
    };
    // A command of a pipeline: a text without parameters, or a prepared statement.
    struct Command {
        const std::string* text = nullptr;
        const Prepared* prepared = nullptr;
    };
    // Sends the commands in one pipeline, one exchange; their results in order, as many as came
    // (fewer when the exchange broke off).
    std::vector<Result> exchange(const std::vector<Command>& commands);
    // After a COMMIT that failed: the transaction is over unless the server still holds it.
    void endAfterFailedCommit() noexcept;
    // The result of a COMMIT that ran: the transaction is over; one the server undid (it had
    // failed inside) is an error.
    void checkCommit(PGresult* result);
    // Sends what is pending (the transaction's BEGIN and lock when they are still to be sent,
    // then the pending commands) and the statement, when there is one, in one pipeline: one
    // exchange. The statement's result, or the last command's.
    Result pipeline(const Prepared* statement, const std::string& what);
    void openConnection();
    void setUpSession();
    std::string takePending();
    // A command of the connection's own (the schema queries), prepared once and kept.
    PgStatement& command(const std::string& sql);

    // Statements to forget are sent in batches, with a later transaction's BEGIN.
    static constexpr std::size_t ForgetInBatches = 32;
    // What a write that cannot be counted exactly adds to the count: more than one row.
    static constexpr std::uint64_t UnknownWrites = 2;
    // The write lock's statement, prepared with the session.
    static constexpr const char* LockStatement = "dz_lock";
    // What a commit mark reads, prepared with the session: the server's snapshot of running
    // transactions.
    static constexpr const char* MarkStatement = "dz_mark";

    std::string alias_;
    std::string address_;
    int lockTimeoutMs_ = 5000;
    PGconn* conn_ = nullptr;
    PgDialect dialect_;
    std::string server_, database_, user_;
    std::string schema_; // the current schema, which holds the tables
    std::uint64_t roundTrips_ = 0;
    std::uint64_t generation_ = 1;
    std::uint64_t statements_ = 0;
    // The write lock's key, as its statement takes it (one per schema).
    std::vector<std::optional<std::string>> lockKeyValues_;
    bool inTransaction_ = false;
    // Begun, but neither BEGIN nor the write lock has been sent: both go with the transaction's
    // first statement, in its exchange. Until then nothing of the transaction is on the server.
    bool beginUnsent_ = false;
    // Commands that change nothing the engine can see until its next statement (a savepoint, its
    // release, statements to forget): sent ahead of that statement, in the same exchange.
    std::vector<std::string> pending_;
    // A mark asked for with the next statement, and the one taken.
    bool markWanted_ = false;
    std::optional<std::string> mark_;
    std::vector<std::string> forgotten_;
    std::map<std::string, std::unique_ptr<PgStatement>> commands_;
    std::uint64_t written_ = 0;
    // Per table read by describeTable: true when nothing but the statement itself writes
    // along with a write to it (no trigger, no rule).
    std::map<std::string, bool> plainTables_;
};

} // namespace platform::db::postgres
