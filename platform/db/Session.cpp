#include "Session.h"

#include "AliasFile.h"
#include "Messages.h"
#include "Sqlite.h"
#include "Table.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sqlite3.h>
#include <sys/stat.h>

namespace platform::db {

namespace detail {

std::string toUpper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && toUpper(a) == toUpper(b);
}

std::string quoteIdent(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the connection's file system lets this process write into the folder. Asked of the
// connection's VFS, which is the one that just failed.
bool folderWritable(sqlite3* db, const std::string& folder) {
    sqlite3_vfs* vfs = nullptr;
    if (db == nullptr ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK) {
        vfs = nullptr;
    }
    if (vfs == nullptr) {
        vfs = sqlite3_vfs_find(nullptr);
    }
    int writable = 1;
    if (vfs == nullptr || vfs->xAccess == nullptr ||
        vfs->xAccess(vfs, folder.c_str(), SQLITE_ACCESS_READWRITE, &writable) != SQLITE_OK) {
        return true;
    }
    return writable != 0;
}

} // namespace

// The one place where SQLite's result codes become the engine's error kinds.
void raise(sqlite3* db, int rc, const std::string& path, const std::string& what) {
    const int primary = rc & 0xff;
    const std::string sqliteText = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const std::string file = " (file '" + path + "')";
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw busy(path, what +
                             ": the database is locked by another user and did not become free "
                             "in time" +
                             file);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw notADatabase(path, FileProblem::Damaged,
                           what + ": the database file is damaged or is not a database (" +
                               sqliteText + ")" + file);
    case SQLITE_FULL:
        throw diskFull(path, what + ": " + sqliteText + file);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: {
        const std::string folder = folderOf(path);
        const bool folderReadOnly = !folderWritable(db, folder);
        if (primary == SQLITE_CANTOPEN && !folderReadOnly) {
            break;
        }
        throw readOnly(path, folderReadOnly ? folder : std::string(),
                       what + ": " + sqliteText +
                           (folderReadOnly ? " (the folder '" + folder + "' is read-only)"
                                           : std::string(" (the file is read-only)")) +
                           file);
    }
    case SQLITE_CONSTRAINT:
        throw EDatabaseError(what + ": key violation (" + sqliteText + ")" + file);
    default:
        break;
    }
    throw EDatabaseError(what + ": " + sqliteText + file);
}

Statement::Statement(const Database& db, const std::string& sql)
    : db_(db)
    , sql_(sql) {
    const int rc =
        sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        raise(db.handle(), rc, db.path(), "Invalid SQL statement \"" + sql + "\"");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bind(int index, const Value& value) {
    int rc = SQLITE_OK;
    if (const auto* s = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()),
                               SQLITE_TRANSIENT);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* c = std::get_if<Currency>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, c->toDouble());
    } else if (const auto* u = std::get_if<UnrepresentableNumber>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, u->stored);
    } else {
        rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) {
        raise(db_.handle(), rc, db_.path(), "Cannot bind a parameter");
    }
}

void Statement::bindInt(int index, std::int64_t value) {
    bind(index, Value(value));
}

void Statement::bindAll(const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        bind(static_cast<int>(i + 1), values[i]);
    }
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    sqlite3_reset(stmt_);
    raise(db_.handle(), rc, db_.path(), "Cannot run \"" + sql_ + "\"");
}

std::int64_t Statement::columnInt(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

bool Statement::columnIsNull(int col) const {
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::string Statement::columnText(int col) const {
    const auto* text = sqlite3_column_text(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n))
                : std::string();
}

Value Statement::column(int col, FieldType type) const {
    const int kind = sqlite3_column_type(stmt_, col);
    if (kind == SQLITE_NULL) {
        return {};
    }
    switch (type) {
    case FieldType::String: {
        std::string text = columnText(col);
        if (text.empty()) {
            return {};
        }
        return text;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (kind == SQLITE_FLOAT) {
            // A whole number stored as a real is that number; a fraction, or a value past 64
            // bits, is kept as it stands rather than cut.
            const double d = sqlite3_column_double(stmt_, col);
            if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return static_cast<std::int64_t>(d);
            }
            return UnrepresentableNumber{d};
        }
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
    case FieldType::Currency: {
        const double d = sqlite3_column_double(stmt_, col);
        if (!Currency::representable(d)) {
            return UnrepresentableNumber{d};
        }
        return Currency::fromDoubleNearest(d);
    }
    }
    return {};
}

} // namespace detail

using detail::raise;

namespace {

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

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string configPath() {
    if (auto p = envOrEmpty("DADUDAZERU_ALIASES"); !p.empty()) {
        return p;
    }
#ifdef _WIN32
    // The user's application-data folder, where Windows programs keep their settings.
    if (auto a = envOrEmpty("APPDATA"); !a.empty()) {
        return a + "\\Dadudazeru\\aliases.conf";
    }
#endif
    if (auto x = envOrEmpty("XDG_CONFIG_HOME"); !x.empty()) {
        return x + "/dadudazeru/aliases.conf";
    }
    if (auto h = envOrEmpty("HOME"); !h.empty()) {
        return h + "/.config/dadudazeru/aliases.conf";
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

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

} // namespace

Database::Database(const AliasInfo& alias, int busyTimeoutMs)
    : alias_(alias) {
    std::string folder = alias.folder;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    path_ = folder + "/" + DatabaseFileName;
    checkDatabaseFile(alias, folder, path_);
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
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
        sqlite3_busy_timeout(db_, busyTimeoutMs);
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

Database::~Database() {
    sqlite3_close_v2(db_);
}

bool Database::inTransaction() const {
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Database::exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        raise(db_, rc, path_, "Cannot run \"" + sql + "\"");
    }
}

std::optional<std::string> Database::resolveTable(const std::string& desktopName) const {
    std::string name = desktopName;
    const auto b = name.find_first_not_of(' ');
    const auto e = name.find_last_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string key = detail::toUpper(name);
    if (auto it = resolved_.find(key); it != resolved_.end()) {
        return it->second;
    }
    std::vector<std::string> candidates;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        candidates.push_back(name.substr(0, dot));
    }
    candidates.push_back(name);
    detail::Statement st(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                "name = ?1 COLLATE NOCASE");
    for (const auto& candidate : candidates) {
        st.reset();
        st.bind(1, Value(candidate));
        if (st.step()) {
            std::string real = st.columnText(0);
            resolved_[key] = real;
            return real;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::atomic<unsigned> savepointCounter{0};
}

Transaction::Transaction(Database& db)
    : db_(db) {
    if (db.inTransaction()) {
        savepoint_ = "dz_sp" + std::to_string(++savepointCounter);
        db_.exec("SAVEPOINT " + savepoint_);
    } else {
        db_.exec("BEGIN IMMEDIATE");
    }
}

Transaction::~Transaction() {
    if (done_) {
        return;
    }
    // Errors cannot leave a destructor; a failed rollback leaves SQLite to undo the work.
    if (savepoint_.empty()) {
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const std::string sql = "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_;
        sqlite3_exec(db_.handle(), sql.c_str(), nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    db_.exec(savepoint_.empty() ? std::string("COMMIT") : "RELEASE " + savepoint_);
    done_ = true;
}

// ---------------------------------------------------------------------------------------------

UnitOfWork::UnitOfWork(Session& session, const std::string& aliasName)
    : UnitOfWork(session.database(aliasName)) {}

UnitOfWork::UnitOfWork(Database& db)
    : db_(db)
    , outer_(db.unit_)
    , tx_(std::make_unique<Transaction>(db)) {
    db_.unit_ = this;
}

UnitOfWork::~UnitOfWork() {
    db_.unit_ = outer_;
    if (committed_) {
        return;
    }
    tx_.reset(); // rolls back
    resyncTables();
}

void UnitOfWork::commit() {
    tx_->commit();
    committed_ = true;
    db_.unit_ = outer_;
    if (outer_) {
        for (Table* t : tables_) {
            outer_->wrote(*t);
        }
    }
}

void UnitOfWork::wrote(Table& table) {
    if (std::find(tables_.begin(), tables_.end(), &table) == tables_.end()) {
        tables_.push_back(&table);
    }
}

void UnitOfWork::forget(Table& table) {
    for (UnitOfWork* u = this; u; u = u->outer_) {
        u->tables_.erase(std::remove(u->tables_.begin(), u->tables_.end(), &table),
                         u->tables_.end());
    }
}

void UnitOfWork::resyncTables() noexcept {
    for (Table* t : tables_) {
        try {
            t->rereadAfterRollback();
        } catch (...) {
            // The file cannot be read now: the table keeps what it shows until its next read,
            // which reports the cause.
        }
    }
}

// ---------------------------------------------------------------------------------------------

Session::Session() {
    reloadConfig();
}

Session::~Session() {
    // Closing a master re-ranges its details, which may post a pending edit; a failure there
    // must not escape a destructor (that ends the host's process). What could not be posted
    // stays unwritten, as a close of a table with a pending edit always leaves it.
    try {
        closeDatabases();
    } catch (...) {
    }
}

Session& Session::defaultSession() {
    static Session session;
    return session;
}

AliasInfo Session::alias(const std::string& name) const {
    using detail::AliasProblem;
    const std::string trimmed = trim(name);
    const std::string key = detail::toUpper(trimmed);
    if (auto it = overrides_.find(key); it != overrides_.end()) {
        return it->second;
    }
    const auto it = configured_.find(key);
    if (it != configured_.end() && it->second.error.empty()) {
        return it->second.info;
    }
    if (it != configured_.end()) {
        throw detail::aliasNotConfigured(
            trimmed, configPath_, AliasProblem::BadLine,
            "Unknown database: " + trimmed + " (alias file '" + configPath_ + "', line " +
                std::to_string(it->second.lineNumber) + ": " + it->second.error + ")");
    }
    if (configPath_.empty()) {
        throw detail::aliasNotConfigured(trimmed, configPath_, AliasProblem::NoFileLocation,
                                         "Unknown database: " + trimmed +
                                             " (no alias file: neither DADUDAZERU_ALIASES, "
                                             "XDG_CONFIG_HOME nor HOME is set)");
    }
    throw detail::aliasNotConfigured(
        trimmed, configPath_, configFound_ ? AliasProblem::NoLine : AliasProblem::NoFile,
        "Unknown database: " + trimmed + " (alias file '" + configPath_ + "'" +
            (configFound_ ? "" : ", which does not exist") + ")");
}

void Session::setAlias(AliasInfo info) {
    info.name = trim(info.name);
    const std::string key = detail::toUpper(info.name);
    if (auto it = open_.find(key); it != open_.end()) {
        const AliasInfo& current = it->second->alias();
        if (current.folder != info.folder || current.journal != info.journal) {
            closeDatabase(key);
        }
    }
    overrides_[key] = std::move(info);
}

void Session::reloadConfig() {
    configured_.clear();
    configPath_ = configPath();
    configFound_ = false;
    if (configPath_.empty()) {
        return;
    }
    std::ifstream in(configPath_, std::ios::binary);
    if (!in) {
        return; // no alias file: only the aliases set by the program
    }
    configFound_ = true;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#ifdef _WIN32
    const auto slash = configPath_.find_last_of("/\\");
#else
    const auto slash = configPath_.rfind('/');
#endif
    const std::string base =
        slash == std::string::npos ? std::string(".") : configPath_.substr(0, slash);
    configured_ = parseAliasFile(text, base, envOrEmpty("HOME"));
}

void Session::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = ms;
    for (auto& [name, db] : open_) {
        sqlite3_busy_timeout(db->handle(), ms);
    }
}

Database& Session::database(const std::string& aliasName) {
    const AliasInfo info = alias(aliasName);
    const std::string key = detail::toUpper(info.name);
    if (auto it = open_.find(key); it != open_.end()) {
        return *it->second;
    }
    auto db = std::make_unique<Database>(info, busyTimeoutMs_);
    Database& ref = *db;
    open_[key] = std::move(db);
    return ref;
}

void Session::closeDatabase(const std::string& key) {
    const auto tables = openTables_;
    for (Table* t : tables) {
        if (detail::toUpper(trim(t->databaseName())) == key) {
            t->close();
        }
    }
    open_.erase(key);
}

void Session::closeDatabases() {
    const auto tables = openTables_;
    for (Table* t : tables) {
        t->close();
    }
    openTables_.clear();
    open_.clear();
}

} // namespace platform::db
