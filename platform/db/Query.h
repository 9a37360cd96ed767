#pragma once

#include "FieldType.h"
#include "Value.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::db {

class Session;

// A local SQL statement in the desktop dialect, bound to an alias. The text is translated to
// SQLite by a tokenizer: a name in a table position (quoted or not, with or without extension)
// becomes the resolved table, any other double-quoted text a string constant, and :NAME a bound
// parameter. Parameters are bound by name, never spliced into the text.
class Query {
public:
    explicit Query(std::string componentName, Session* session = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& name() const;
    const std::string& databaseName() const;
    void setDatabaseName(std::string alias);

    const std::vector<std::string>& sql() const;
    void clearSql(); // also forgets the parameters
    void addSql(std::string line);

    // Parameters found in the text, by name (case-insensitive).
    class Param {
    public:
        void setAsInteger(std::int64_t v) { value = v; }
        void setAsString(std::string v) { value = std::move(v); }
        void setValue(Value v) { value = std::move(v); }
        Value value;
    };
    Param& paramByName(const std::string& name); // EDatabaseError when the text has no such one
    std::vector<std::string> paramNames() const;

    // Runs the statement, which returns no rows, and returns the rows it changed. Outside a
    // transaction it is a transaction of its own. Inside one it is a part of it, with no
    // savepoint of its own: what a failure undoes is the transaction's owner's to decide (on a
    // database that undoes a failed statement alone, nothing else; where a failed statement
    // aborts the transaction, the owner takes a savepoint before a statement that may fail).
    int execSQL();

    // Runs a statement that returns rows and gives them, each column read as a field of the
    // type given for it reads it (money rounded to the nearest ten-thousandth, a stored number
    // the type cannot hold as UnrepresentableNumber). It takes no lock: inside a transaction it
    // reads what the transaction sees.
    std::vector<std::vector<Value>> readRows(const std::vector<FieldType>& columns);

    // The SQLite text the statement translates to (for diagnostics and tests).
    std::string translatedSql() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::db
