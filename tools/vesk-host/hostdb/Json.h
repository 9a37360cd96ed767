#pragma once

// A small JSON value with a reader and a writer, enough for the host simulator's dump and load
// format and its event lines. Objects keep their members in insertion order, so what is written
// reads in the order it was built (tables in the host's order, fields in column order).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace hostdb::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// A number remembers whether it was written as an integer, so that 3 and 3.0 can be told apart
// and integers beyond 2^53 keep every digit.
struct Number {
    double value = 0;
    std::optional<std::int64_t> integer;
};

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b)
        : data_(b) {}
    Value(int i)
        : data_(Number{static_cast<double>(i), i}) {}
    Value(std::int64_t i)
        : data_(Number{static_cast<double>(i), i}) {}
    Value(double d)
        : data_(Number{d, std::nullopt}) {}
    Value(Number n)
        : data_(n) {}
    Value(const char* s)
        : data_(std::string(s)) {}
    Value(std::string s)
        : data_(std::move(s)) {}
    Value(Array a)
        : data_(std::make_shared<Array>(std::move(a))) {}
    Value(Object o)
        : data_(std::make_shared<Object>(std::move(o))) {}

    bool isNull() const { return data_.index() == 0; }
    bool isBool() const { return data_.index() == 1; }
    bool isNumber() const { return data_.index() == 2; }
    bool isString() const { return data_.index() == 3; }
    bool isArray() const { return data_.index() == 4; }
    bool isObject() const { return data_.index() == 5; }

    bool asBool() const { return std::get<bool>(data_); }
    const Number& asNumber() const { return std::get<Number>(data_); }
    const std::string& asString() const { return std::get<std::string>(data_); }
    const Array& asArray() const { return *std::get<std::shared_ptr<Array>>(data_); }
    Array& asArray() { return *std::get<std::shared_ptr<Array>>(data_); }
    const Object& asObject() const { return *std::get<std::shared_ptr<Object>>(data_); }
    Object& asObject() { return *std::get<std::shared_ptr<Object>>(data_); }

    // The member of an object by exact name, or nullptr.
    const Value* find(std::string_view name) const;
    // Appends a member to an object (no check for duplicates).
    void set(std::string name, Value value);

    // A short word for messages: "null", "a boolean", "a number", ...
    const char* kindName() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    // Arrays and objects are shared on copy; values are built once and then only read, and
    // asArray()/asObject() on a copy is not used to change the original.
    std::variant<std::monostate, bool, Number, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        data_;
};

struct ParseError : std::runtime_error {
    ParseError(const std::string& what, int atLine, int atColumn)
        : std::runtime_error(what)
        , line(atLine)
        , column(atColumn) {}
    int line;
    int column;
};

// Reads one JSON text (surrounding white space allowed). Throws ParseError with "line L, column
// C: ..." in its message.
Value parse(std::string_view text);

// Writes compact JSON on one line: no spaces, strings escaped, UTF-8 passed through, numbers
// written as integers when they are whole and as the shortest text that reads back the same
// otherwise. NaN and infinities, which JSON cannot hold, are written as null.
std::string write(const Value& value);
void write(const Value& value, std::string& out);

// A JSON string literal for text.
void writeString(std::string_view text, std::string& out);
// A number as write() puts it.
void writeNumber(double value, std::string& out);

} // namespace hostdb::json
