#pragma once

#include "AliasFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class EDatabaseError;
}

namespace platform::db {

namespace driver {
class Connection;
class Dialect;
class Statement;
} // namespace driver

namespace detail {
class Statement;
struct TranslatedSql;
} // namespace detail

class UnitOfWork;

// Watches what the engine runs on a connection, for tests and measurements: each statement
// that is prepared, each run of one, and each write transaction that begins and that commits
// (savepoints inside one are not counted).
class StatementObserver {
public:
    virtual ~StatementObserver() = default;
    virtual void prepared(const std::string& /*sql*/) {}
    virtual void started(const std::string& /*sql*/) {}
    virtual void began() {}
    virtual void committed() {}
};

// The connection to the database of one alias, through the driver that the alias selects
// (Drivers.cpp). It keeps the statements the engine has prepared, one per text: a statement
// that runs again is not prepared again.
class Database {
public:
    Database(const AliasInfo& alias, int busyTimeoutMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const AliasInfo& alias() const { return alias_; }
    // Where the database is, as messages name it: "file '/data/vesk/vesk.sqlite'".
    std::string where() const;
    driver::Connection& connection() const { return *connection_; }
    const driver::Dialect& dialect() const;
    bool inTransaction() const;
    // Whether a statement that fails inside a transaction is undone alone, the transaction
    // going on (else a failed statement aborts the transaction unless a savepoint was taken).
    bool undoesFailedStatementAlone() const;

    // Runs SQL without results; an error is an EDatabaseError naming the database.
    void exec(const std::string& sql);

    // The real table name for a desktop name ("Belplichtige.db", "B_Totalen.DB" and "Tot_Pga"
    // resolve case-insensitively, extension stripped), or nothing.
    std::optional<std::string> resolveTable(const std::string& desktopName) const;

    // The innermost unit of work open on this connection, or null.
    UnitOfWork* unitOfWork() const { return unit_; }

    void setObserver(StatementObserver* observer) { observer_ = observer; }
    StatementObserver* observer() const { return observer_; }

    // What this connection has written: the rows its statements inserted, changed or deleted,
    // and the transactions and savepoints it rolled back (what a rollback undid is not known).
    // Two equal marks tell that this connection changed nothing in between. Nothing when the
    // driver cannot tell.
    struct OwnWrites {
        std::uint64_t rows = 0;
        std::uint64_t rollbacks = 0;
        bool operator==(const OwnWrites&) const = default;
    };
    std::optional<OwnWrites> ownWrites() const;
    // Two equal readings tell that no other connection committed a change in between. Nothing
    // when the driver cannot tell.
    std::optional<std::uint64_t> othersCommits() const;
    // The server's commit marks, where the driver keeps no othersCommits (driver::Connection).
    void markWithNextStatement();
    std::optional<std::string> takeMark();

    // The most statements kept prepared; the one used longest ago makes room.
    static constexpr std::size_t StatementCacheLimit = 200;
    std::size_t cachedStatements() const { return cache_.size(); }

    // The translation of a local SQL text for this connection (its table names resolved here),
    // made by `translate` the first time the text runs and kept from then on, like the prepared
    // statements (at most StatementCacheLimit texts; when full, all are made again as needed).
    // A translation that fails is not kept.
    const detail::TranslatedSql&
    translation(const std::string& localSql,
                const std::function<detail::TranslatedSql(const std::string&)>& translate);

private:
    friend class UnitOfWork;
    friend class Transaction;
    friend class ReadTransaction;
    friend class detail::Statement;
    struct Cached {
        std::unique_ptr<driver::Statement> statement;
        bool inUse = false;
        std::uint64_t lastUse = 0;
    };
    void makeRoom();

    UnitOfWork* unit_ = nullptr;
    AliasInfo alias_;
    std::unique_ptr<driver::Connection> connection_;
    mutable std::map<std::string, std::string> resolved_; // upper-case desktop name -> table
    std::unordered_map<std::string, Cached> cache_;       // by statement text
    std::unordered_map<std::string, std::unique_ptr<detail::TranslatedSql>> translations_;
    std::uint64_t uses_ = 0;
    int transactions_ = 0; // Transaction objects alive on this connection
    std::uint64_t rollbacks_ = 0;
    StatementObserver* observer_ = nullptr;
};

// A write transaction that rolls back unless committed; the write lock is held from its first
// statement on (taken when it begins, or on a server sent with that statement). Nested
// use becomes a savepoint, so a failing inner step can be undone while the outer work stays.
// Savepoints are named by their depth, so that their commands are the same text every time.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    // Commits, with the statement's run started in the same exchange behind the COMMIT where
    // the driver saves one by it (a nested one releases its savepoint; the statement then runs
    // at its first step). A failed commit is this call's failure, and the statement has not run.
    void commitAndStart(detail::Statement& next);
    bool committed() const { return done_; }

private:
    Database& db_;
    int savepoint_ = 0; // its level; 0 for the outermost transaction
    bool done_ = false;
};

// Reads and the writes they may lead to as one transaction, where the database keeps a
// transaction open for reading (Connection::beginReading; SQLite): the reads see one state and
// lock nothing, and the first write takes the write lock only when no other connection has
// committed since the reads began, so what they read is what is stored under the lock. A write
// refused so fails at once as Busy, without waiting for the lock (refused() tells it from any
// other failure): the caller ends this transaction and starts over in a write transaction, which
// waits for the lock as every write does. Where the database keeps no such transaction, or one
// is open on the connection already, nothing is begun (held() is false) and each statement runs
// as it would without this. Rolls back unless committed.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    bool held() const { return held_ && !done_; }
    // Whether a write took the write lock.
    bool writing() const;
    // Whether a write that failed with this error was refused the write lock.
    bool refused(const EDatabaseError& error) const;
    void commit();
    // Ends it now, undoing what it wrote.
    void rollback() noexcept;

private:
    void announce() noexcept;
    Database& db_;
    bool held_ = false;
    bool done_ = false;
    bool announced_ = false;
};

class Session;
class Table;

// Several writes on one alias as one transaction: the posts and deletes of any number of tables
// and the statements run meanwhile are committed together or not at all. The write lock is held
// before its first statement runs (SQLite: BEGIN IMMEDIATE when it begins; a server: sent with
// that statement; a lock that another user does not release within the busy timeout is a Busy
// error), so what a table reads inside it (refresh, edit) cannot change before it is written:
// derived rows read and posted inside a unit never meet a conflict of their own making. Each post
// inside it is a savepoint: a refused one is undone alone, the unit goes on.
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
