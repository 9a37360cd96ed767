#include "SqliteConnection.h"

#include "SqliteDriver.h"
#include "platform/db/Messages.h"
#include "platform/db/Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace platform::db::sqlite {

using detail::compactUpper;
using detail::quoteIdent;

namespace {

// How a filter compares a column, by SQLite's rules of affinity for its declaration.
FieldType typeOfDeclaration(const std::string& decl) {
    const std::string d = compactUpper(decl);
    if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos ||
        d.find("CLOB") != std::string::npos) {
        return FieldType::String;
    }
    if (d.find("INT") != std::string::npos) {
        return FieldType::Integer;
    }
    return FieldType::Currency;
}

// The stored money value as the engine reads it, so that the check for another user's change
// compares exactly what this user saw. A value no amount can hold comes out as a text, which
// equals no bound count of units (the check binds the stored real for it instead).
void moneyUnits(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const double stored = sqlite3_value_double(argv[0]);
    if (!Currency::representable(stored)) {
        sqlite3_result_text(ctx, "unrepresentable", -1, SQLITE_STATIC);
        return;
    }
    sqlite3_result_int64(ctx, Currency::fromDoubleNearest(stored).units());
}

bool startsLikeADatabase(const std::string& path) {
    static constexpr char Magic[] = "SQLite format 3";
    std::ifstream in(path, std::ios::binary);
    char header[sizeof Magic] = {};
    if (!in.read(header, sizeof header)) {
        return false;
    }
    return std::equal(std::begin(Magic), std::end(Magic), header);
}

// The folder and the file are looked at before SQLite sees them: SQLite would make a database
// of an empty file (and setting the journal mode writes one), and says "unable to open" for a
// folder that is missing or stands where the file should be.
void checkDatabaseFile(const AliasInfo& alias, const std::string& folder, const std::string& path) {
    using namespace detail;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            throw folderMissing(alias.name, folder, false,
                                "Cannot open database '" + alias.name + "': the folder '" + folder +
                                    "' does not exist");
        }
        throw EDatabaseError("Cannot open database '" + alias.name + "': the folder '" + folder +
                             "' cannot be read (" + std::strerror(error) + ")");
    }
    if (!S_ISDIR(st.st_mode)) {
        throw folderMissing(alias.name, folder, true,
                            "Cannot open database '" + alias.name + "': '" + folder +
                                "' is a file, not a folder");
    }
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            throw fileMissing(alias.name, folder,
                              "Cannot open database '" + alias.name + "': the database file '" +
                                  path + "' does not exist");
        }
        throw EDatabaseError("Cannot open database '" + alias.name + "': the database file '" +
                             path + "' cannot be read (" + std::strerror(error) + ")");
    }
    if (S_ISDIR(st.st_mode)) {
        throw notADatabase(path, FileProblem::Folder,
                           "Cannot open database '" + alias.name + "': '" + path +
                               "' is a folder, not a database file");
    }
    if (!S_ISREG(st.st_mode)) {
        throw notADatabase(path, FileProblem::Damaged,
                           "Cannot open database '" + alias.name + "': '" + path +
                               "' is not a regular file");
    }
    if (st.st_size == 0) {
        // A database whose pages all still stand in its write-ahead log is empty on disk.
        struct stat wal {};
        if (::stat((path + "-wal").c_str(), &wal) != 0 || wal.st_size == 0) {
            throw notADatabase(path, FileProblem::Empty,
                               "Cannot open database '" + alias.name + "': the database file '" +
                                   path + "' is empty (0 bytes)");
        }
    } else if (!startsLikeADatabase(path)) {
        throw notADatabase(path, FileProblem::Damaged,
                           "Cannot open database '" + alias.name + "': the file '" + path +
                               "' is not a database (its header is not SQLite's)");
    }
}

std::string savepointName(int level) {
    return "dz_sp" + std::to_string(level);
}

} // namespace

// --- the dialect ----------------------------------------------------------------------------

std::string SqliteDialect::declaredType(FieldType type, int size) const {
    switch (type) {
    case FieldType::String:
        return "ALPHA CHAR(" + std::to_string(size) + ")";
    case FieldType::Integer:
        return "LONG INT";
    case FieldType::AutoInc:
        return "AUTOINC INT";
    case FieldType::Currency:
        return "MONEY REAL";
    }
    return {};
}

std::string SqliteDialect::unchanged(const std::string& column, FieldType type, const Value& read,
                                     std::vector<Value>& binds) const {
    if (isUnrepresentable(read)) {
        binds.push_back(read); // the stored real, bound as it was read
        return column + " IS ?";
    }
    if (type == FieldType::Currency) {
        if (isNull(read)) {
            binds.emplace_back();
        } else {
            binds.emplace_back(std::get<Currency>(read).units());
        }
        return "dz_money_units(" + column + ") IS ?";
    }
    binds.push_back(read);
    if (type == FieldType::String) {
        // An empty text in the file reads as null, like NULL itself.
        return "NULLIF(" + column + ", '') IS ?";
    }
    return column + " IS ?";
}

// --- the connection -------------------------------------------------------------------------

SqliteConnection::SqliteConnection(const AliasInfo& alias, const driver::ConnectOptions& options) {
    std::string folder = alias.folder;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    path_ = folder + "/" + DatabaseFileName;
    checkDatabaseFile(alias, folder, path_);
    // A connection is used by one thread at a time (the one the host calls the library on), so
    // SQLite need not lock it on every call.
    const int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3* failed = db_;
        db_ = nullptr;
        try {
            raise(failed, rc, path_, "Cannot open database '" + alias.name + "'");
        } catch (...) {
            sqlite3_close(failed);
            throw;
        }
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        // A double-quoted word must never silently become a string: the translator decides.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_busy_timeout(db_, options.lockTimeoutMs);
        sqlite3_create_function(db_, "dz_money_units", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                nullptr, &moneyUnits, nullptr, nullptr);
        // Reading the schema is the first access to the file: a damaged file fails here.
        exec("SELECT count(*) FROM sqlite_master");
        // A file that this process may only read is opened for reading: the user can still
        // see the data and leave, and every write says why it failed.
        if (sqlite3_db_readonly(db_, "main") != 1) {
            try {
                exec(alias.journal == JournalMode::Wal ? "PRAGMA journal_mode=WAL"
                                                       : "PRAGMA journal_mode=DELETE");
            } catch (const EDatabaseError& e) {
                if (e.kind() != DatabaseErrorKind::ReadOnly) {
                    throw;
                }
            }
        }
        exec("PRAGMA synchronous=FULL");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteConnection::~SqliteConnection() {
    commands_.clear();
    sqlite3_close_v2(db_);
}

std::unique_ptr<driver::Statement> SqliteConnection::prepare(const std::string& sql) {
    return std::make_unique<SqliteStatement>(db_, path_, sql);
}

void SqliteConnection::exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        raise(db_, rc, path_, "Cannot run \"" + sql + "\"");
    }
}

SqliteStatement& SqliteConnection::command(const std::string& sql) {
    auto it = commands_.find(sql);
    if (it == commands_.end()) {
        it = commands_.emplace(sql, std::make_unique<SqliteStatement>(db_, path_, sql)).first;
    }
    return *it->second;
}

void SqliteConnection::run(const std::string& sql) {
    run(command(sql));
}

void SqliteConnection::run(SqliteStatement& statement) {
    const driver::ResetAtExit done(statement);
    while (statement.step()) {
    }
}

void SqliteConnection::runQuietly(const std::string& sql) noexcept {
    try {
        run(sql);
    } catch (...) {
        // What a rollback cannot undo, SQLite undoes when the transaction or connection ends.
    }
}

bool SqliteConnection::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

SqliteStatement& SqliteConnection::command(SqliteStatement*& kept, const char* sql) {
    if (kept == nullptr) {
        kept = &command(sql);
    }
    return *kept;
}

void SqliteConnection::begin() {
    run(command(begin_, "BEGIN IMMEDIATE"));
}

void SqliteConnection::commit() {
    run(command(commit_, "COMMIT"));
}

void SqliteConnection::rollback() noexcept {
    runQuietly("ROLLBACK");
}

void SqliteConnection::savepoint(int level) {
    run("SAVEPOINT " + savepointName(level));
}

void SqliteConnection::releaseSavepoint(int level) {
    run("RELEASE " + savepointName(level));
}

void SqliteConnection::rollbackToSavepoint(int level) noexcept {
    try {
        run("ROLLBACK TO " + savepointName(level));
        run("RELEASE " + savepointName(level));
    } catch (...) {
        // Left to the enclosing transaction's end, as a failed rollback always is.
    }
}

// SQLite's deferred transaction: the first statement that reads takes its snapshot, the first
// that writes asks for the write lock. That request does not wait for another user's lock (the
// busy handler runs only for a connection that holds no read transaction, since two readers
// each waiting for the other's lock would wait for ever), and in WAL mode it is refused
// (SQLITE_BUSY_SNAPSHOT) when another connection committed after the snapshot was taken.
bool SqliteConnection::beginReading() {
    run(command(beginReading_, "BEGIN"));
    return true;
}

bool SqliteConnection::holdsWriteLock() const {
    return db_ && sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
}

void SqliteConnection::setLockTimeout(int ms) {
    sqlite3_busy_timeout(db_, ms);
}

// A statement that fails (a constraint, a trigger's RAISE(ABORT)) is undone by SQLite on its own
// and the transaction goes on. The errors that make SQLite roll back the whole transaction (a
// full disk, an I/O error) end it whether or not a savepoint was taken.
bool SqliteConnection::undoesFailedStatementAlone() const {
    return true;
}

std::optional<std::string> SqliteConnection::findTable(const std::string& name) {
    SqliteStatement& st =
        command("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    st.bind(1, Value(name));
    std::optional<std::string> found;
    const driver::ResetAtExit done(st);
    if (st.step()) {
        found = st.text(0);
    }
    return found;
}

driver::TableInfo SqliteConnection::describeTable(const std::string& table) {
    driver::TableInfo info;
    {
        SqliteStatement st(db_, path_, "PRAGMA table_info(" + quoteIdent(table) + ")");
        while (st.step()) {
            const std::string declared = st.text(2);
            info.columns.push_back({st.text(1), declared, typeOfDeclaration(declared),
                                    static_cast<int>(st.integer(5))});
        }
    }
    // A WITHOUT ROWID table has no rowid to address its rows by.
    sqlite3_stmt* probe = nullptr;
    const std::string sql = "SELECT rowid FROM " + quoteIdent(table) + " LIMIT 0";
    info.hasRowKeys = sqlite3_prepare_v2(db_, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return info;
}

std::optional<std::string> SqliteConnection::sqliteIndex(const std::string& table,
                                                         const std::string& index) {
    // SQLite's index names are global to the file: the desktop index X of table T is "T.X";
    // the primary index is the one SQLite made for the PRIMARY KEY constraint.
    std::optional<std::string> found;
    SqliteStatement list(db_, path_, "PRAGMA index_list(" + quoteIdent(table) + ")");
    while (list.step()) {
        const std::string n = list.text(1);
        if (index.empty() ? list.text(3) == "pk" : detail::equalsNoCase(n, table + "." + index)) {
            found = n;
        }
    }
    return found;
}

std::optional<std::vector<std::string>> SqliteConnection::indexColumns(const std::string& table,
                                                                       const std::string& index) {
    const auto found = sqliteIndex(table, index);
    if (index.empty() || !found) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::string>> cols;
    SqliteStatement info(db_, path_, "PRAGMA index_info(" + quoteIdent(*found) + ")");
    while (info.step()) {
        cols.emplace_back(info.integer(0), info.text(2));
    }
    std::sort(cols.begin(), cols.end());
    std::vector<std::string> out;
    for (auto& c : cols) {
        out.push_back(std::move(c.second));
    }
    return out;
}

std::string SqliteConnection::inIndexOrder(const std::string& table, const std::string& index) {
    // Without statistics SQLite reads a filtered range's first row by sorting the whole of a
    // covering index rather than walking the index of the order until a row qualifies.
    const auto found = sqliteIndex(table, index);
    return found ? " INDEXED BY " + quoteIdent(*found) : std::string();
}

std::optional<std::uint64_t> SqliteConnection::rowsWritten() {
    return static_cast<std::uint64_t>(sqlite3_total_changes64(db_));
}

std::optional<std::uint64_t> SqliteConnection::othersCommits() {
    // Changes only when another connection commits (this one's own commits leave it).
    SqliteStatement& version = command("PRAGMA data_version");
    std::uint64_t value = 0;
    try {
        if (version.step()) {
            value = static_cast<std::uint64_t>(version.integer(0));
        }
    } catch (...) {
        version.reset();
        throw;
    }
    version.reset();
    return value;
}

// --- the driver -----------------------------------------------------------------------------

std::unique_ptr<driver::Connection> connect(const AliasInfo& alias,
                                            const driver::ConnectOptions& options) {
    return std::make_unique<SqliteConnection>(alias, options);
}

sqlite3* nativeHandle(driver::Connection& connection) {
    auto* c = dynamic_cast<SqliteConnection*>(&connection);
    return c ? c->handle() : nullptr;
}

} // namespace platform::db::sqlite
