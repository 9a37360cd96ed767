#pragma once

// What the engine needs of the database software behind an alias: a connection that prepares
// and runs statements, keeps transactions and savepoints, reads the schema and reports every
// failure as an EDatabaseError of the engine's kinds. Each driver implements it in a folder of
// its own (platform/db/sqlite); the engine (sessions, datasets, queries, data sources) and every
// layer above it know only this interface.
//
// The SQL the engine hands a driver is standard: identifiers in double quotes as the database
// names them, text constants in single quotes, parameters as ? (numbered in order) or :NAME
// (numbered in order of first appearance, a repeated name sharing its number), LIMIT for the
// first rows, and the pieces that differ between databases taken from the driver's Dialect. A
// driver prepares that text in its own terms (a server driver would number the parameters $1,
// $2, ... as its protocol wants).

#include "platform/db/AliasFile.h"
#include "platform/db/FieldType.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db::driver {

// A prepared statement of one connection. Parameters count from 1, columns from 0. Every
// failure is an EDatabaseError that names the statement and the database.
class Statement {
public:
    virtual ~Statement() = default;

    virtual int parameterCount() const = 0;
    // The name of a :NAME parameter without its colon; empty for a ? parameter.
    virtual std::string parameterName(int index) const = 0;
    virtual void bind(int index, const Value& value) = 0;

    // Runs to the next row: true while there is one.
    virtual bool step() = 0;
    // Ends the run, and any read it keeps open, and clears the parameters.
    virtual void reset() noexcept = 0;

    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    // The column as a field of the type reads it: an empty text and NULL are null, money is
    // rounded to the nearest ten-thousandth, a stored number that the type cannot hold is an
    // UnrepresentableNumber.
    virtual Value value(int column, FieldType type) const = 0;

    // After a run: how many rows it changed, and the row key of the row an INSERT added (an
    // INSERT that returns its row names the row key last).
    virtual std::int64_t rowsChanged() const = 0;
    virtual std::int64_t insertedKey() const = 0;
};

// Resets the statement when the scope ends, however it ends, so that no run stays open past it.
class ResetAtExit {
public:
    explicit ResetAtExit(Statement& statement) noexcept
        : statement_(statement) {}
    ~ResetAtExit() { statement_.reset(); }
    ResetAtExit(const ResetAtExit&) = delete;
    ResetAtExit& operator=(const ResetAtExit&) = delete;

private:
    Statement& statement_;
};

// A column of a stored table.
struct Column {
    std::string name;     // as the database names it
    std::string declared; // its declared type, in the form Dialect::declaredType writes
    FieldType type;       // how a filter compares it (text, integer, or a number)
    int primaryKey = 0;   // its place in the primary key, from 1; 0 when not part of it
};

struct TableInfo {
    std::vector<Column> columns;
    bool hasRowKeys = true; // false for a table whose rows the engine cannot address by key
};

// The pieces of the engine's SQL that are not the same on every database.
class Dialect {
public:
    virtual ~Dialect() = default;
    // The expression naming a row's key in the engine's statements (select, compare, order).
    virtual std::string rowKey() const = 0;
    // How a write hands the engine the row it stored: in the same statement, with RETURNING
    // (true: on a server, no exchange more), or read by its key right after it in the same
    // transaction (false: where a second statement costs less than RETURNING, as in SQLite,
    // which collects returned rows in a temporary table of their own).
    virtual bool returnsRows() const = 0;
    // The declared type that records a desktop field type in this database.
    virtual std::string declaredType(FieldType type, int size) const = 0;
    // A condition on the quoted column that holds while it still stores what the engine read
    // from it (`read`, null included): the check against another user's change. Its values go
    // to `binds`, one for each parameter in it.
    virtual std::string unchanged(const std::string& column, FieldType type, const Value& read,
                                  std::vector<Value>& binds) const = 0;
};

struct ConnectOptions {
    // How long a statement waits for another user's lock before it fails as Busy.
    int lockTimeoutMs = 5000;
};

// One connection to the database of an alias.
class Connection {
public:
    virtual ~Connection() = default;

    virtual const Dialect& dialect() const = 0;
    // Where the database is, as messages name it: "file '/data/vesk/vesk.sqlite'".
    virtual std::string where() const = 0;

    virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;
    // Runs SQL that returns nothing; several statements may follow each other.
    virtual void exec(const std::string& sql) = 0;

    // A write transaction: the write lock is held before the first statement inside it runs, so
    // what is read inside cannot change before it is written. begin() may take it at once
    // (SQLite) or send it with the transaction's first statement, in the same exchange (a
    // server); a lock that another user does not release within the lock timeout is a Busy
    // error of begin() or of that first statement, and a transaction that ends before any
    // statement ran inside may never reach the database. Savepoints nest inside it; each level
    // has one name, so the commands are the same text every time. The rollbacks never fail:
    // what they cannot undo the database undoes itself when the connection ends.
    virtual bool inTransaction() const = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Commits, and starts `next` (a statement of this connection, bound, not run yet) right
    // behind the COMMIT in the same exchange, where that saves one; its first step then reads
    // what that run gave. A COMMIT that fails is this call's failure, and `next` has not run; a
    // run of `next` that fails is left to its first step, which runs it again. By default the
    // commit alone: `next` runs at its first step.
    virtual void commitAndStart(Statement& next) {
        static_cast<void>(next);
        commit();
    }
    virtual void rollback() noexcept = 0;
    virtual void savepoint(int level) = 0;
    virtual void releaseSavepoint(int level) = 0;
    virtual void rollbackToSavepoint(int level) noexcept = 0; // undoes it and releases it
    virtual void setLockTimeout(int ms) = 0;
    // A transaction for reading that its first write turns into the write transaction, where
    // the database keeps one (false, and nothing begun, where it does not): its reads see one
    // state of the database and lock nothing. Its first write takes the write lock at once, and
    // only when no other connection committed since its reads began, so that what they read is
    // what is stored under the lock; otherwise that write fails as Busy without waiting for the
    // lock, and holdsWriteLock() stays false. It ends with commit() or rollback().
    virtual bool beginReading() { return false; }
    // Whether this connection holds the write lock: inside a write transaction, and inside a
    // transaction for reading once a write took it.
    virtual bool holdsWriteLock() const { return inTransaction(); }
    // Whether a statement that fails inside a transaction is undone alone and leaves the
    // transaction going, so that what ran before it can still be committed without a savepoint
    // around the statement. False where a failed statement aborts the whole transaction: there
    // a statement whose failure must not undo the work before it needs a savepoint of its own.
    virtual bool undoesFailedStatementAlone() const { return false; }

    // The schema. A table's real name for a name in any case, or nothing.
    virtual std::optional<std::string> findTable(const std::string& name) = 0;
    virtual TableInfo describeTable(const std::string& table) = 0;
    // The columns, in index order, of the table's index of that desktop name ("Index_Totalen"
    // exists on several tables, each its own); nothing when the table has no such index.
    virtual std::optional<std::vector<std::string>> indexColumns(const std::string& table,
                                                                 const std::string& index) = 0;

    // Text to follow the table's name in the FROM clause of a statement that wants the first
    // rows in the order of that index (the desktop name; empty for the primary index), for a
    // database whose planner would otherwise sort the whole table to find them. Empty when
    // the planner needs no help.
    virtual std::string inIndexOrder(const std::string& /*table*/, const std::string& /*index*/) {
        return {};
    }

    // What the engine needs to know whether rows it read are still what is stored. Each is
    // nothing when the driver cannot tell; the engine then reads again what it would keep.
    // The rows that this connection's statements inserted, changed or deleted since it opened,
    // a trigger's rows included (a rollback does not take them back). A write whose rows the
    // driver cannot count exactly counts as more than one row, never as one.
    virtual std::optional<std::uint64_t> rowsWritten() { return std::nullopt; }
    // A number that two readings find equal exactly when no other connection committed a
    // change in between.
    virtual std::optional<std::uint64_t> othersCommits() { return std::nullopt; }
    // For a driver without such a number: a mark of the server's commits. Two marks that are
    // equal tell that no other connection committed a write between them; marks that differ
    // tell nothing. markWithNextStatement asks for one taken just before the next statement
    // runs, in its exchange (inside a transaction, once its write lock is held), and takeMark
    // gives it: nothing when none was taken, or the exchange failed before the mark.
    virtual void markWithNextStatement() {}
    virtual std::optional<std::string> takeMark() { return std::nullopt; }
};

} // namespace platform::db::driver
