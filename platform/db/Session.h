#pragma once

#include "AliasFile.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace platform::db {

// The file that holds all tables of an alias, inside the alias's folder.
inline constexpr const char* DatabaseFileName = "vesk.sqlite";

// One SQLite connection to the database of one alias.
class UnitOfWork;

class Database {
public:
    Database(const AliasInfo& alias, int busyTimeoutMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    const AliasInfo& alias() const { return alias_; }
    bool inTransaction() const;

    // Runs SQL without results; an error is an EDatabaseError naming the file.
    void exec(const std::string& sql);

    // The real table name for a desktop name ("Belplichtige.db", "B_Totalen.DB" and "Tot_Pga"
    // resolve case-insensitively, extension stripped), or nothing.
    std::optional<std::string> resolveTable(const std::string& desktopName) const;

    // The innermost unit of work open on this connection, or null.
    UnitOfWork* unitOfWork() const { return unit_; }

private:
    friend class UnitOfWork;
    UnitOfWork* unit_ = nullptr;
    AliasInfo alias_;
    std::string path_;
    sqlite3* db_ = nullptr;
    mutable std::map<std::string, std::string> resolved_; // upper-case desktop name -> table
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed. Nested use becomes a
// savepoint, so a failing inner step can be undone while the outer work stays.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    std::string savepoint_; // empty for the outermost transaction
    bool done_ = false;
};

class Session;
class Table;

// Several writes on one alias as one transaction: the posts and deletes of any number of tables
// and the statements run meanwhile are committed together or not at all. Beginning it takes the
// write lock (BEGIN IMMEDIATE; a lock that another user does not release within the busy timeout
// is a Busy error), so what a table reads inside it (refresh, edit) cannot change before it is
// written: derived rows read and posted inside a unit never meet a conflict of their own making.
// Each post inside it is a savepoint: a refused one is undone alone, the unit goes on.
//
// A unit that ends without commit (an error, an early return) rolls back everything, and every
// table that wrote in it reads its range and current row from the file again, so none shows a
// row that is not stored. A table still holding a pending record keeps it. Inside a unit the
// save-changes call (Table::flushBuffers) has nothing to do: the commit is the save. Units nest;
// an inner one is a savepoint of the outer.
class UnitOfWork {
public:
    UnitOfWork(Session& session, const std::string& aliasName);
    explicit UnitOfWork(Database& db);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    Database& database() const { return db_; }
    void commit();

    // Kept by the tables: which of them wrote inside the unit.
    void wrote(Table& table);
    void forget(Table& table);

private:
    void resyncTables() noexcept;
    Database& db_;
    UnitOfWork* outer_ = nullptr;
    std::unique_ptr<Transaction> tx_;
    std::vector<Table*> tables_;
    bool committed_ = false;
};

// The engine's session: the aliases, the shared lock-control folder and one connection per alias.
// Aliases are read from the alias file (its syntax in AliasFile.h): the path in
// DADUDAZERU_ALIASES, else $XDG_CONFIG_HOME/dadudazeru/aliases.conf (~/.config/...).

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static Session& defaultSession();

    // The alias's description. An alias that the program did not set and the alias file does not
    // define in a readable line is an EDatabaseError of kind AliasNotConfigured that says where
    // the alias file is looked for.
    AliasInfo alias(const std::string& name) const;
    // Defines or replaces an alias for this session (ahead of the config file). When the alias's
    // connection is open and the folder or journal changes, the tables open on it are closed
    // and the connection is dropped, so the next use opens the new folder.
    void setAlias(AliasInfo alias);
    void reloadConfig();

    // The network control directory: the folder shared by all users of the tables for their
    // lock control. Kept as a setting; the engine's own locking is SQLite's.
    const std::string& netFileDir() const { return netFileDir_; }
    void setNetFileDir(std::string folder) { netFileDir_ = std::move(folder); }

    int busyTimeoutMs() const { return busyTimeoutMs_; }
    // How long a write waits for another user's lock before it fails; applies to open
    // connections too.
    void setBusyTimeoutMs(int ms);

    // The connection of an alias, opened on first use. A missing or corrupt database file is an
    // EDatabaseError naming the file.
    Database& database(const std::string& aliasName);
    // Closes every table open on this session's connections, then the connections.
    void closeDatabases();

private:
    friend class Table;
    void closeDatabase(const std::string& key);
    std::vector<Table*> openTables_; // tables open on one of the connections below
    std::map<std::string, AliasInfo> overrides_;
    std::map<std::string, AliasLine> configured_;
    std::string configPath_; // where the alias file is looked for, empty when nowhere
    bool configFound_ = false;
    std::map<std::string, std::unique_ptr<Database>> open_;
    std::string netFileDir_;
    int busyTimeoutMs_ = 5000;
};

} // namespace platform::db
