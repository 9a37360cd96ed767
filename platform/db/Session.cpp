/*
 * Finds the database behind an alias name, keeps one open Database per alias, and scopes the
 * transactions that run on it. A Session looks names up in the program's own aliases and then in
 * the alias file, and connects on first use. Transaction nests through savepoints, while
 * ReadTransaction starts as a read and counts as a write only once the write lock is held.
 * UnitOfWork wraps a Transaction and remembers the tables written in it, so that a rollback can
 * make them read again. The Database holds what these share: the nesting depth, the rollback
 * count, the observer and the current unit.
 */
#include "Session.h"

#include "AliasFile.h"
#include "Drivers.h"
#include "Messages.h"
#include "SqlText.h"
#include "Statement.h"
#include "Table.h"
#include "Text.h"
#include "driver/Driver.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform::db {

namespace {

// Text of nothing but blanks gives an empty string. For "  Data\r\n" the first kept position is 2
// and the last 5, so 4 characters remain.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// An unset variable and an empty one look the same to the callers, which then try the next place.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The first variable that is set wins, and whether the file exists is not tested here. With only
// HOME=/home/user the result is /home/user/.config/dadudazeru/aliases.conf; an empty result means
// there is no place to look.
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

Database::Database(const AliasInfo& alias, int busyTimeoutMs)
    : alias_(alias)
    , connection_(detail::connectAlias(alias, {busyTimeoutMs})) {}

Database::~Database() {
    cache_.clear(); // the statements go before their connection
}

const detail::TranslatedSql&
Database::translation(const std::string& localSql,
                      const std::function<detail::TranslatedSql(const std::string&)>& translate) {
    if (const auto it = translations_.find(localSql); it != translations_.end()) {
        return *it->second;
    }
    // A translation that throws leaves the cache as it was.
    auto made = std::make_unique<detail::TranslatedSql>(translate(localSql));
    // A full cache is emptied whole, which also ends the references handed out earlier. Until then
    // they stay valid, as each entry has its own allocation.
    if (translations_.size() >= StatementCacheLimit) {
        translations_.clear();
    }
    return *translations_.emplace(localSql, std::move(made)).first->second;
}

std::string Database::where() const {
    return connection_->where();
}

const driver::Dialect& Database::dialect() const {
    return connection_->dialect();
}

bool Database::inTransaction() const {
    return connection_->inTransaction();
}

bool Database::undoesFailedStatementAlone() const {
    return connection_->undoesFailedStatementAlone();
}

void Database::exec(const std::string& sql) {
    connection_->exec(sql);
}

// The rollback count goes along with the row count, so a caller comparing two readings can tell
// that something was undone in between. Nothing is returned when the connection gives no row
// count.
std::optional<Database::OwnWrites> Database::ownWrites() const {
    const auto rows = connection_->rowsWritten();
    if (!rows) {
        return std::nullopt;
    }
    return OwnWrites{*rows, rollbacks_};
}

std::optional<std::uint64_t> Database::othersCommits() const {
    return connection_->othersCommits();
}

void Database::markWithNextStatement() {
    connection_->markWithNextStatement();
}

std::optional<std::string> Database::takeMark() {
    return connection_->takeMark();
}

// Drops the statement unused for longest. One in use is passed over, as its user still holds it:
// of last uses 5 (in use), 8 and 12, the one with 8 goes. If all are in use nothing is dropped,
// and the cache may outgrow its limit.
void Database::makeRoom() {
    if (cache_.size() < StatementCacheLimit) {
        return;
    }
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (!it->second.inUse &&
            (oldest == cache_.end() || it->second.lastUse < oldest->second.lastUse)) {
            oldest = it;
        }
    }
    if (oldest != cache_.end()) {
        cache_.erase(oldest);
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
    // Only names that were found are kept, so a table created after a miss is found on the next
    // call.
    if (auto it = resolved_.find(key); it != resolved_.end()) {
        return it->second;
    }
    std::vector<std::string> candidates;
    // The name without its extension is tried first: "Orders.db" looks for "Orders", then
    // "Orders.db". A leading dot is no extension, so ".db" is tried only as it stands.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        candidates.push_back(name.substr(0, dot));
    }
    candidates.push_back(name);
    for (const auto& candidate : candidates) {
        if (auto real = connection_->findTable(candidate)) {
            resolved_[key] = *real;
            return real;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

Transaction::Transaction(Database& db)
    : db_(db) {
    // An open transaction is joined by a savepoint numbered by depth: the outermost raises the
    // count from 0 to 1, and one inside it takes savepoint 2. Number 0 marks the outermost, which
    // alone tells the observer.
    driver::Connection& c = db.connection();
    if (c.inTransaction()) {
        c.savepoint(db.transactions_ + 1);
        savepoint_ = db.transactions_ + 1;
    } else {
        c.begin();
        if (db.observer_) {
            db.observer_->began();
        }
    }
    // Counted last: if starting fails, the constructor throws, no destructor runs, and the count
    // must be unchanged.
    ++db.transactions_;
}

Transaction::~Transaction() {
    --db_.transactions_;
    if (done_) {
        return;
    }
    // Undoing a savepoint counts too, since rows written inside it are gone as well.
    ++db_.rollbacks_;
    if (savepoint_ == 0) {
        db_.connection().rollback();
    } else {
        db_.connection().rollbackToSavepoint(savepoint_);
    }
}

void Transaction::commit() {
    if (savepoint_ == 0) {
        db_.connection().commit();
        if (db_.observer_) {
            db_.observer_->committed();
        }
    } else {
        db_.connection().releaseSavepoint(savepoint_);
    }
    // Set only after the connection has accepted the commit; if that throws, the destructor still
    // rolls back.
    done_ = true;
}

// The outermost transaction lets the next statement carry its commit. A nested one can only
// release its savepoint, and `next` is then not started here.
void Transaction::commitAndStart(detail::Statement& next) {
    if (savepoint_ != 0) {
        commit();
        return;
    }
    next.startBehindCommit();
    if (db_.observer_) {
        db_.observer_->committed();
    }
    done_ = true;
}

// ---------------------------------------------------------------------------------------------

ReadTransaction::ReadTransaction(Database& db)
    : db_(db) {
    driver::Connection& c = db.connection();
    // Holds nothing when a transaction is already open or the connection declines to begin a read;
    // commit and rollback then do nothing.
    if (!c.inTransaction() && c.beginReading()) {
        held_ = true;
        // Shares the depth count with Transaction, so savepoint numbers inside it start at 2.
        ++db.transactions_;
    }
}

ReadTransaction::~ReadTransaction() {
    rollback();
}

bool ReadTransaction::writing() const {
    return held() && db_.connection().holdsWriteLock();
}

// True for a Busy error met while this transaction holds no write lock. Once it has the lock, or
// for an error of another kind, the answer is false.
bool ReadTransaction::refused(const EDatabaseError& error) const {
    return held() && error.kind() == DatabaseErrorKind::Busy && !writing();
}

// Tells the observer of a beginning at most once, and late: until a write takes the lock there is
// nothing to announce.
void ReadTransaction::announce() noexcept {
    if (!announced_ && db_.observer_) {
        db_.observer_->began();
    }
    announced_ = true;
}

void ReadTransaction::commit() {
    if (!held()) {
        return;
    }
    // Watchers count write transactions: this one is one when a write took the lock.
    const bool wrote = writing();
    if (wrote) {
        announce();
    }
    // Whether it wrote was asked beforehand, because the commit gives up the lock.
    db_.connection().commit();
    done_ = true;
    --db_.transactions_;
    if (wrote && db_.observer_) {
        db_.observer_->committed();
    }
}

void ReadTransaction::rollback() noexcept {
    if (!held()) {
        return;
    }
    // A transaction that only read undoes nothing, so it neither reaches the observer nor raises
    // the rollback count.
    if (writing()) {
        announce();
        ++db_.rollbacks_;
    }
    db_.connection().rollback();
    done_ = true;
    --db_.transactions_;
}

// ---------------------------------------------------------------------------------------------

UnitOfWork::UnitOfWork(Session& session, const std::string& aliasName)
    : UnitOfWork(session.database(aliasName)) {}

UnitOfWork::UnitOfWork(Database& db)
    : db_(db)
    , outer_(db.unit_)
    , tx_(std::make_unique<Transaction>(db)) {
    // Becomes the current unit only after its transaction has opened; a failure there leaves the
    // outer unit in place.
    db_.unit_ = this;
}

UnitOfWork::~UnitOfWork() {
    db_.unit_ = outer_;
    if (committed_) {
        return;
    }
    // The rollback must come before the tables read again, or they would pick up the values being
    // undone.
    tx_.reset(); // rolls back
    resyncTables();
}

void UnitOfWork::commit() {
    tx_->commit();
    committed_ = true;
    db_.unit_ = outer_;
    // A rollback of the outer unit would undo these writes too, so it takes over the tables and
    // rereads them in that case.
    if (outer_) {
        for (Table* t : tables_) {
            outer_->wrote(*t);
        }
    }
}

// Listing a table once is enough, however many writes it makes: it is reread once.
void UnitOfWork::wrote(Table& table) {
    if (std::find(tables_.begin(), tables_.end(), &table) == tables_.end()) {
        tables_.push_back(&table);
    }
}

// Walks out through all enclosing units, since inner and outer ones may list the same table, and
// none may keep a pointer to it.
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

// Created on the first call and destroyed at program exit, which closes whatever is still open
// then.
Session& Session::defaultSession() {
    static Session session;
    return session;
}

// Names match without regard to case or outer blanks, so " data " finds DATA. An alias set by the
// program wins over the file. A faulty line of the file is kept as an entry, so the error can name
// the line and its cause instead of calling the alias missing.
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
            trimmed, configPath_,
            it->second.holdsPassword ? AliasProblem::Password : AliasProblem::BadLine,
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
    // An open database is closed only when folder, journal or server differ; the next request for
    // it then connects with the new settings. Setting the same values again disturbs nothing.
    if (auto it = open_.find(key); it != open_.end()) {
        const AliasInfo& current = it->second->alias();
        if (current.folder != info.folder || current.journal != info.journal ||
            current.server != info.server) {
            closeDatabase(key);
        }
    }
    overrides_[key] = std::move(info);
}

// Replaces only what came from the file. Aliases set by the program stay, and databases already
// open keep their connections.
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
    // The folder that holds the alias file, or "." for a bare file name: /etc/app/aliases.conf
    // gives /etc/app.
    const std::string base =
        slash == std::string::npos ? std::string(".") : configPath_.substr(0, slash);
    configured_ = parseAliasFile(text, base, envOrEmpty("HOME"));
}

// Open connections take the new time at once; later ones get it when they connect.
void Session::setBusyTimeoutMs(int ms) {
    busyTimeoutMs_ = ms;
    for (auto& [name, db] : open_) {
        db->connection().setLockTimeout(ms);
    }
}

Database& Session::database(const std::string& aliasName) {
    // An unknown alias throws here, before anything is opened or stored.
    const AliasInfo info = alias(aliasName);
    const std::string key = detail::toUpper(info.name);
    if (auto it = open_.find(key); it != open_.end()) {
        return *it->second;
    }
    auto db = std::make_unique<Database>(info, busyTimeoutMs_);
    Database& ref = *db;
    // Stored only once connected, so a failed connection leaves no entry. The map owns the
    // Database by pointer, so the reference stays valid as others are added, until this one is
    // closed.
    open_[key] = std::move(db);
    return ref;
}

// `key` must be trimmed and in upper case, as the keys of open_ are. Tables close before their
// database goes, and the loop runs over a copy because closing a table may change openTables_.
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
