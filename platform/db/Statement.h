#pragma once

// A prepared statement of an alias's connection, for the engine's own use.

#include "FieldType.h"
#include "Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::db {
class Database;
namespace driver {
class Statement;
}
} // namespace platform::db

namespace platform::db::detail {

// The statement of that text on the connection, for as long as this object lives: taken from the
// connection's statements (prepared on first use) and reset and given back when it goes, so no
// run stays open past it. The same text used again while one is out gets a statement of its
// own.
class Statement {
public:
    Statement(Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int parameterCount() const;
    std::string parameterName(int index) const; // without its ':'; empty for a '?'
    void bind(int index, const Value& value);
    void bindInt(int index, std::int64_t value);
    // Binds the values to the parameters 1, 2, ... in order.
    void bindAll(const std::vector<Value>& values);
    // Steps once; true while a row is there. An error names the database and the statement.
    bool step();
    // Commits the connection's transaction, starting this statement's run in the same exchange
    // where the driver can (Connection::commitAndStart); its first step then reads that run.
    void startBehindCommit();

    std::int64_t columnInt(int col) const;
    bool columnIsNull(int col) const;
    std::string columnText(int col) const;
    // The column read for a field of the given type: an empty text and NULL are null, money is
    // rounded to the nearest ten-thousandth.
    Value column(int col, FieldType type) const;

    std::int64_t rowsChanged() const;
    std::int64_t insertedKey() const;

private:
    // Tells the observer, once per run, that the statement starts.
    void announceStart();
    Database& db_;
    const std::string* sql_ = nullptr; // the cache's key, or ownText_
    std::string ownText_;
    std::unique_ptr<driver::Statement> own_; // when the connection's one is out already
    driver::Statement* statement_ = nullptr;
    bool* inUse_ = nullptr; // the connection's mark on the one it lent
    bool started_ = false;
};

} // namespace platform::db::detail
