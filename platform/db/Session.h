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

private:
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

// The engine's session: the aliases, the shared lock-control folder and one connection per alias.
// Aliases are read from the alias file (its syntax in AliasFile.h): the path in
// DADUDAZERU_ALIASES, else $XDG_CONFIG_HOME/dadudazeru/aliases.conf (~/.config/...).
class Table;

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
