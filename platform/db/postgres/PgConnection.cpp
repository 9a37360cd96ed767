#include "PgConnection.h"

#include "PgErrors.h"
#include "PostgresDriver.h"
#include "platform/db/Messages.h"
#include "platform/db/Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <utility>

namespace platform::db::postgres {

using detail::quoteIdent;

namespace {

std::string savepointName(int level) {
    return "dz_sp" + std::to_string(level);
}

// The current schema's tables, whatever its name: the host's tables are found where the
// connection's search_path puts new tables.
const char* const CurrentSchema =
    "(SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = current_schema())";

// Declared types as messages and the check against the desktop types show them.
std::string shortType(std::string type) {
    for (const auto& [longForm, shortForm] :
         {std::pair<std::string, std::string>{"character varying", "varchar"},
          {"character", "char"}}) {
        if (type.rfind(longForm, 0) == 0) {
            type = shortForm + type.substr(longForm.size());
        }
    }
    return type;
}

// How a filter compares a column of that type.
FieldType typeOfDeclaration(const std::string& declared) {
    const std::string d = detail::compactUpper(declared);
    if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos) {
        return FieldType::String;
    }
    if (d.find("INT") != std::string::npos) {
        return FieldType::Integer;
    }
    return FieldType::Currency;
}

std::vector<const char*> pointers(const std::vector<std::optional<std::string>>& values) {
    std::vector<const char*> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        out.push_back(v ? v->c_str() : nullptr);
    }
    return out;
}

} // namespace

// --- the dialect ----------------------------------------------------------------------------

std::string PgDialect::rowKey() const {
    return quoteIdent(RowKeyColumn);
}

std::string PgDialect::declaredType(FieldType type, int size) const {
    switch (type) {
    case FieldType::String:
        return "varchar(" + std::to_string(size) + ")";
    case FieldType::Integer:
    case FieldType::AutoInc:
        // The engine assigns an autoincrement value itself, as on every database.
        return "integer";
    case FieldType::Currency:
        return "numeric(19,4)";
    }
    return {};
}

std::string PgDialect::unchanged(const std::string& column, FieldType type, const Value& read,
                                 std::vector<Value>& binds) const {
    binds.push_back(read);
    if (isUnrepresentable(read)) {
        // Read as the double the engine holds: compared as one.
        return "CAST(" + column +
               " AS double precision) IS NOT DISTINCT FROM CAST(? AS double "
               "precision)";
    }
    if (type == FieldType::String) {
        // An empty text reads as null, like NULL itself.
        return "NULLIF(" + column + ", '') IS NOT DISTINCT FROM ?";
    }
    // numeric(19,4) holds exactly the amount the engine read.
    return column + " IS NOT DISTINCT FROM ?";
}

// --- the connection -------------------------------------------------------------------------

PgConnection::PgConnection(const AliasInfo& alias, const driver::ConnectOptions& options)
    : alias_(alias.name)
    , address_(alias.server)
    , lockTimeoutMs_(options.lockTimeoutMs) {
    if (const std::string problem = serverAddressProblem(address_); !problem.empty()) {
        throw detail::aliasNotConfigured(alias_, {}, detail::AliasProblem::BadLine,
                                         "Cannot connect database '" + alias_ + "': " + problem);
    }
    openConnection();
}

PgConnection::~PgConnection() {
    commands_.clear();
    PQfinish(conn_);
}

void PgConnection::openConnection() {
    // The alias's own settings come last and win; a server that does not answer is given up
    // after a while instead of keeping the window waiting.
    const char* const keywords[] = {"connect_timeout", "fallback_application_name", "dbname",
                                    nullptr};
    const char* const values[] = {"10", "dadudazeru", address_.c_str(), nullptr};
    checkConnectionString(alias_, address_);
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (conn == nullptr) {
        throw EDatabaseError("Cannot connect database '" + alias_ + "': out of memory");
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        try {
            raiseConnectFailure(alias_, conn);
        } catch (...) {
            PQfinish(conn);
            throw;
        }
    }
    PQfinish(conn_);
    conn_ = conn;
    // The server's notices (a warning, a hint) are no concern of the user's; errors come with
    // the results.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    server_ = serverName(conn_);
    database_ = PQdb(conn_) ? PQdb(conn_) : "";
    user_ = PQuser(conn_) ? PQuser(conn_) : "";
    setUpSession();
}

void PgConnection::setUpSession() {
    // Commits are durable when they return, whatever the server's default; texts go as UTF-8
    // and text constants take a backslash literally, as the engine writes them. The write lock
    // of a transaction is an advisory lock keyed by the schema that holds the tables; its
    // statement and the commit mark's are prepared here, so that neither is parsed again.
    const std::string setup =
        "SET lock_timeout = " + std::to_string(lockTimeoutMs_) +
        "; SET client_encoding = 'UTF8'; SET standard_conforming_strings = on"
        "; SELECT set_config('synchronous_commit', 'on', false) WHERE "
        "current_setting('synchronous_commit') IN ('off', 'local')"
        "; PREPARE " +
        std::string(LockStatement) + " (bigint) AS SELECT pg_advisory_xact_lock($1); PREPARE " +
        std::string(MarkStatement) +
        " AS SELECT pg_current_snapshot()::text"
        "; SELECT oid, nspname FROM pg_catalog.pg_namespace WHERE nspname = current_schema()";
    ++roundTrips_;
    Result r(PQexec(conn_, setup.c_str()));
    if (!r || (PQresultStatus(r.get()) != PGRES_TUPLES_OK &&
               PQresultStatus(r.get()) != PGRES_COMMAND_OK)) {
        fail(r.get(), "Cannot set up the connection of database '" + alias_ + "'");
    }
    const bool hasSchema = PQntuples(r.get()) > 0;
    const std::int64_t schema = hasSchema ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
    schema_ = hasSchema ? PQgetvalue(r.get(), 0, 1) : "";
    // "DZ" in the upper half: the lock is the engine's own, one per schema.
    const std::int64_t lockKey = (std::int64_t{0x445A} << 32) | (schema & 0xffffffff);
    lockKeyValues_ = {std::to_string(lockKey)};
}

std::string PgConnection::where() const {
    // A schema other than the usual one is part of the address: one database may hold the
    // tables of several offices, each in a schema of its own.
    const std::string schema =
        schema_.empty() || schema_ == "public" ? "" : "schema '" + schema_ + "' of ";
    return schema + "database '" + database_ + "' on server '" + server_ + "'";
}

std::string PgConnection::nextStatementName() {
    return "dz_" + std::to_string(++statements_);
}

bool PgConnection::recover() {
    // A transaction whose BEGIN never reached the server has nothing there to lose: its first
    // statement can be sent again, with BEGIN and the lock, on the new connection.
    if ((inTransaction_ && !beginUnsent_) || conn_ == nullptr ||
        PQstatus(conn_) != CONNECTION_BAD) {
        return false;
    }
    if (!inTransaction_) {
        pending_.clear();
    }
    forgotten_.clear();
    PQreset(conn_);
    ++roundTrips_;
    if (PQstatus(conn_) != CONNECTION_OK) {
        raiseConnectFailure(alias_, conn_);
    }
    ++generation_;
    setUpSession();
    return true;
}

void PgConnection::prepareOnServer(const std::string& name, const std::string& sql, int parameters,
                                   const std::string& engineSql) {
    for (int attempt = 0;; ++attempt) {
        if (beginUnsent_) {
            // A statement new to a transaction is prepared inside it, under its lock, as its
            // preparation may wait for the tables it names.
            try {
                pipeline(nullptr, "Cannot begin a transaction");
            } catch (const EDatabaseError&) {
                if (attempt == 0 && recover()) {
                    continue;
                }
                throw;
            }
        }
        ++roundTrips_;
        Result r(PQprepare(conn_, name.c_str(), sql.c_str(), parameters, nullptr));
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) {
            return;
        }
        if (attempt == 0 && recover()) {
            continue;
        }
        fail(r.get(), "Invalid SQL statement \"" + engineSql + "\"");
    }
}

std::string PgConnection::takePending() {
    std::string commands;
    for (const auto& c : pending_) {
        commands += c + "; ";
    }
    pending_.clear();
    return commands;
}

Result PgConnection::runPrepared(const std::string& name,
                                 const std::vector<std::optional<std::string>>& values,
                                 const std::string& what) {
    if (!pending_.empty() || beginUnsent_ || markWanted_) {
        const Prepared statement{name, values};
        return pipeline(&statement, what);
    }
    const std::vector<const char*> params = pointers(values);
    ++roundTrips_;
    Result r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), params.data(),
                            nullptr, nullptr, 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        fail(r.get(), what);
    }
    return r;
}

std::vector<Result> PgConnection::exchange(const std::vector<Command>& commands) {
    std::vector<Result> results;
    if (PQenterPipelineMode(conn_) != 1) {
        return results;
    }
    bool sent = true;
    for (const Command& c : commands) {
        if (c.prepared != nullptr) {
            const std::vector<const char*> params = pointers(c.prepared->values);
            sent = sent && PQsendQueryPrepared(conn_, c.prepared->name.c_str(),
                                               static_cast<int>(params.size()), params.data(),
                                               nullptr, nullptr, 0) == 1;
        } else {
            sent = sent && PQsendQueryParams(conn_, c.text->c_str(), 0, nullptr, nullptr, nullptr,
                                             nullptr, 0) == 1;
        }
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    ++roundTrips_;
    int emptyInARow = 0;
    while (sent) {
        PGresult* r = PQgetResult(conn_);
        if (r == nullptr) {
            // Each command's results end with a null; a broken connection gives only those.
            if (PQstatus(conn_) == CONNECTION_BAD || ++emptyInARow > 2) {
                break;
            }
            continue;
        }
        emptyInARow = 0;
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        results.emplace_back(r);
    }
    PQexitPipelineMode(conn_);
    if (!sent) {
        results.clear();
    }
    return results;
}

Result PgConnection::pipeline(const Prepared* statement, const std::string& what) {
    // What goes ahead of the pending commands when the transaction is still to begin: statements
    // this connection no longer uses, forgotten in batches; BEGIN; the write lock.
    const bool beginning = beginUnsent_;
    const bool forgetting = beginning && forgotten_.size() >= ForgetInBatches;
    std::vector<std::string> texts;
    if (forgetting) {
        for (const auto& forgottenName : forgotten_) {
            texts.push_back("DEALLOCATE " + forgottenName);
        }
    }
    if (beginning) {
        texts.emplace_back("BEGIN");
    }
    const std::size_t ahead = texts.size();
    texts.insert(texts.end(), pending_.begin(), pending_.end());
    pending_.clear();
    static const std::string lockName = LockStatement;
    const Prepared lock{lockName, lockKeyValues_};

    std::vector<Command> commands;
    for (std::size_t i = 0; i < ahead; ++i) {
        commands.push_back({&texts[i], nullptr});
    }
    if (beginning) {
        commands.push_back({nullptr, &lock});
    }
    for (std::size_t i = ahead; i < texts.size(); ++i) {
        commands.push_back({&texts[i], nullptr});
    }
    // The mark goes after the lock and before the statement: it covers what was committed
    // before the statement read, and inside a transaction everything committed before the lock.
    static const std::string markName = MarkStatement;
    static const std::vector<std::optional<std::string>> noValues;
    const Prepared mark{markName, noValues};
    const std::size_t markAt = commands.size();
    const bool marking = std::exchange(markWanted_, false);
    if (marking) {
        commands.push_back({nullptr, &mark});
    }
    if (statement != nullptr) {
        commands.push_back({nullptr, statement});
    }
    // Results up to the lock's that fail are the transaction's failure to begin.
    const std::size_t beginResults = beginning ? ahead + 1 : 0;
    std::vector<Result> results = exchange(commands);
    if (beginning && PQstatus(conn_) != CONNECTION_BAD) {
        // The server has the transaction now, begun or failed; a lost connection took it with
        // it, so that nothing of it was sent as far as the work is concerned.
        beginUnsent_ = false;
        if (forgetting) {
            forgotten_.clear();
        }
    }
    // The mark stands when it was read, even if the statement behind it fails.
    if (marking && markAt < results.size()) {
        const PGresult* r = results[markAt].get();
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
            PQgetisnull(r, 0, 0) == 0) {
            mark_ = PQgetvalue(r, 0, 0);
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const PGresult* r = i < results.size() ? results[i].get() : nullptr;
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            fail(r, i < beginResults ? "Cannot begin a transaction" : what);
        }
    }
    return std::move(results.back());
}

void PgConnection::markWithNextStatement() {
    markWanted_ = true;
    mark_.reset();
}

std::optional<std::string> PgConnection::takeMark() {
    markWanted_ = false;
    return std::exchange(mark_, std::nullopt);
}

void PgConnection::forget(std::string name, std::uint64_t generation) {
    if (name.empty() || generation != generation_) {
        return; // never prepared, or gone with an earlier connection
    }
    forgotten_.push_back(std::move(name));
}

Result PgConnection::run(const std::string& sql, const std::string& what) {
    if (beginUnsent_) {
        // Several commands in one text cannot share a pipeline: the transaction begins first.
        pipeline(nullptr, what);
    }
    const std::string text = takePending() + sql;
    ++roundTrips_;
    Result r(PQexec(conn_, text.c_str()));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        fail(r.get(), what);
    }
    return r;
}

void PgConnection::runQuietly(const std::string& sql) noexcept {
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        return; // the server undoes what a broken connection left open
    }
    ++roundTrips_;
    PQclear(PQexec(conn_, sql.c_str()));
}

std::unique_ptr<driver::Statement> PgConnection::prepare(const std::string& sql) {
    return std::make_unique<PgStatement>(*this, sql);
}

void PgConnection::countWrites(const std::string& table, std::int64_t rows) {
    const auto it = plainTables_.find(table);
    written_ += static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0));
    if (it == plainTables_.end() || !it->second) {
        written_ += UnknownWrites;
    }
}

void PgConnection::exec(const std::string& sql) {
    // SQL run as text may write anything.
    countUnknownWrites();
    for (int attempt = 0;; ++attempt) {
        try {
            run(sql, "Cannot run \"" + sql + "\"");
            return;
        } catch (const EDatabaseError&) {
            if (attempt > 0 || !recover()) {
                throw;
            }
        }
    }
}

bool PgConnection::inTransaction() const {
    return inTransaction_;
}

void PgConnection::begin() {
    // Nothing is sent yet: BEGIN and the write lock go with the transaction's first statement,
    // ahead of it in the same exchange, so the lock is held before anything inside is read. A
    // lock another user does not release in time is then the failure of that statement's run,
    // reported as the transaction's failure to begin; a transaction that ends before any
    // statement sends nothing at all.
    pending_.clear();
    inTransaction_ = true;
    beginUnsent_ = true;
}

void PgConnection::commit() {
    if (beginUnsent_) {
        // Nothing of the transaction reached the server: there is nothing to commit.
        pending_.clear();
        beginUnsent_ = false;
        inTransaction_ = false;
        return;
    }
    Result r;
    try {
        r = run("COMMIT", "Cannot commit the transaction");
    } catch (const EDatabaseError&) {
        endAfterFailedCommit();
        throw;
    }
    checkCommit(r.get());
}

void PgConnection::commitAndStart(driver::Statement& next) {
    auto* statement = dynamic_cast<PgStatement*>(&next);
    if (beginUnsent_ || statement == nullptr || !statement->sendable()) {
        commit();
        return;
    }
    // What is pending (releases of savepoints), COMMIT and the statement: one exchange.
    std::vector<std::string> texts = std::move(pending_);
    pending_.clear();
    texts.emplace_back("COMMIT");
    const Prepared run{statement->serverName(), statement->values()};
    std::vector<Command> commands;
    for (const auto& text : texts) {
        commands.push_back({&text, nullptr});
    }
    commands.push_back({nullptr, &run});
    std::vector<Result> results = exchange(commands);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const PGresult* r = i < results.size() ? results[i].get() : nullptr;
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK) {
            try {
                fail(r, "Cannot commit the transaction");
            } catch (const EDatabaseError&) {
                endAfterFailedCommit();
                throw;
            }
        }
    }
    checkCommit(results[texts.size() - 1].get());
    // Committed. The statement's run is its own: when it failed, its first step runs it again
    // and reports what it meets.
    if (results.size() == commands.size()) {
        const ExecStatusType status = PQresultStatus(results.back().get());
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            statement->started(std::move(results.back()));
        }
    }
}

void PgConnection::endAfterFailedCommit() noexcept {
    // A COMMIT that fails (a check deferred to it, a lost connection) ends the transaction,
    // unless the server still holds it open.
    inTransaction_ = conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK &&
                     PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void PgConnection::checkCommit(PGresult* result) {
    // A transaction that failed inside is rolled back by its COMMIT, which says so.
    inTransaction_ = false;
    const std::string status = PQcmdStatus(result);
    if (status != "COMMIT") {
        throw EDatabaseError("Cannot commit the transaction: the server undid it (" + status +
                             ") (" + where() + ")");
    }
}

void PgConnection::rollback() noexcept {
    pending_.clear();
    inTransaction_ = false;
    beginUnsent_ = false;
    if (conn_ != nullptr && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        runQuietly("ROLLBACK");
    }
}

void PgConnection::savepoint(int level) {
    pending_.push_back("SAVEPOINT " + savepointName(level));
}

void PgConnection::releaseSavepoint(int level) {
    const std::string begun = "SAVEPOINT " + savepointName(level);
    if (const auto it = std::find(pending_.begin(), pending_.end(), begun); it != pending_.end()) {
        // Nothing ran inside it: neither it nor its release needs to reach the server.
        pending_.erase(it, pending_.end());
        return;
    }
    pending_.push_back("RELEASE SAVEPOINT " + savepointName(level));
}

void PgConnection::rollbackToSavepoint(int level) noexcept {
    const std::string begun = "SAVEPOINT " + savepointName(level);
    if (const auto it = std::find(pending_.begin(), pending_.end(), begun); it != pending_.end()) {
        pending_.erase(it, pending_.end());
        return;
    }
    // What is pending belongs inside the savepoint being undone (releases of inner ones).
    pending_.clear();
    runQuietly("ROLLBACK TO SAVEPOINT " + savepointName(level) + "; RELEASE SAVEPOINT " +
               savepointName(level));
}

void PgConnection::setLockTimeout(int ms) {
    lockTimeoutMs_ = ms;
    run("SET lock_timeout = " + std::to_string(ms), "Cannot set the lock timeout");
}

// A statement that fails aborts the whole transaction on the server: only a savepoint taken
// before it lets the work before it be committed.
bool PgConnection::undoesFailedStatementAlone() const {
    return false;
}

PgStatement& PgConnection::command(const std::string& sql) {
    auto it = commands_.find(sql);
    if (it == commands_.end()) {
        it = commands_.emplace(sql, std::make_unique<PgStatement>(*this, sql)).first;
    }
    return *it->second;
}

std::optional<std::string> PgConnection::findTable(const std::string& name) {
    PgStatement& st = command(std::string("SELECT c.relname FROM pg_catalog.pg_class c WHERE "
                                          "c.relnamespace = ") +
                              CurrentSchema +
                              " AND c.relkind IN ('r', 'p', 'f') AND lower(c.relname) = "
                              "lower(?1) ORDER BY c.relname = ?1 DESC, c.relname LIMIT 1");
    st.bind(1, Value(name));
    std::optional<std::string> found;
    const driver::ResetAtExit done(st);
    if (st.step()) {
        found = st.text(0);
    }
    return found;
}

driver::TableInfo PgConnection::describeTable(const std::string& table) {
    PgStatement& st = command(
        std::string("SELECT a.attname, format_type(a.atttypid, a.atttypmod), "
                    "COALESCE((SELECT k.n FROM pg_catalog.pg_index i, unnest(i.indkey) WITH "
                    "ORDINALITY AS k(att, n) WHERE i.indrelid = c.oid AND i.indisprimary AND "
                    "k.att = a.attnum), 0), c.relhastriggers OR c.relhasrules FROM "
                    "pg_catalog.pg_attribute a JOIN "
                    "pg_catalog.pg_class c ON c.oid = a.attrelid WHERE c.relnamespace = ") +
        CurrentSchema +
        " AND c.relname = ?1 AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum");
    st.bind(1, Value(table));
    driver::TableInfo info;
    info.hasRowKeys = false;
    const driver::ResetAtExit done(st);
    bool plain = true;
    while (st.step()) {
        plain = plain && st.text(3) == "f";
        const std::string name = st.text(0);
        if (name == RowKeyColumn) {
            info.hasRowKeys = true;
            continue;
        }
        const std::string declared = shortType(st.text(1));
        info.columns.push_back(
            {name, declared, typeOfDeclaration(declared), static_cast<int>(st.integer(2))});
    }
    plainTables_[table] = plain;
    return info;
}

std::optional<std::vector<std::string>> PgConnection::indexColumns(const std::string& table,
                                                                   const std::string& index) {
    // Index names are the schema's, as SQLite's are the file's: the desktop index X of table T
    // is "T.X".
    PgStatement& st = command(
        std::string("SELECT a.attname FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON "
                    "ic.oid = i.indexrelid JOIN pg_catalog.pg_class tc ON tc.oid = i.indrelid "
                    "CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(att, n) JOIN "
                    "pg_catalog.pg_attribute a ON a.attrelid = tc.oid AND a.attnum = k.att WHERE "
                    "tc.relnamespace = ") +
        CurrentSchema + " AND tc.relname = ?1 AND lower(ic.relname) = lower(?2) ORDER BY k.n");
    st.bind(1, Value(table));
    st.bind(2, Value(table + "." + index));
    std::vector<std::string> columns;
    const driver::ResetAtExit done(st);
    while (st.step()) {
        columns.push_back(st.text(0));
    }
    if (columns.empty()) {
        return std::nullopt;
    }
    // The row key that ends it is the engine's own last order.
    if (columns.back() == RowKeyColumn) {
        columns.pop_back();
    }
    return columns;
}

// --- the driver -----------------------------------------------------------------------------

std::unique_ptr<driver::Connection> connect(const AliasInfo& alias,
                                            const driver::ConnectOptions& options) {
    return std::make_unique<PgConnection>(alias, options);
}

std::uint64_t roundTrips(const driver::Connection& connection) {
    const auto* c = dynamic_cast<const PgConnection*>(&connection);
    return c ? c->roundTrips() : 0;
}

} // namespace platform::db::postgres
