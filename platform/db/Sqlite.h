#pragma once

// Internal helpers of the engine over the SQLite C interface: error texts that name the file,
// and a prepared statement that finalises itself.

#include "Field.h"
#include "Session.h"
#include "Value.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <variant>
#include <vector>

namespace platform::db::detail {

// An EDatabaseError for a failed SQLite call: what was being done, SQLite's own text and the
// database file, with a plain explanation for a busy or damaged file.
[[noreturn]] void raise(sqlite3* db, int rc, const std::string& path, const std::string& what);

std::string quoteIdent(const std::string& name);
std::string toUpper(std::string s);
bool equalsNoCase(const std::string& a, const std::string& b);

class Statement {
public:
    Statement(const Database& db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    void reset();
    void bind(int index, const Value& value);
    void bindInt(int index, std::int64_t value);
    // Binds the values to the parameters 1, 2, ... in order.
    void bindAll(const std::vector<Value>& values);
    // Steps once; true while a row is there. An error names the file and the context.
    bool step();
    std::int64_t columnInt(int col) const;
    bool columnIsNull(int col) const;
    std::string columnText(int col) const;
    // The column read for a field of the given type: an empty text and NULL are null, money is
    // rounded to the nearest ten-thousandth.
    Value column(int col, FieldType type) const;

private:
    const Database& db_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace platform::db::detail
