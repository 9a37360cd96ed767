#pragma once

// JSON for the host simulator's dump and load format and its event lines, on nlohmann::json.
// ordered_json keeps members in insertion order, so what is written reads in the order it was
// built (tables in the host's order, fields in column order), and keeps integers to 64 bits.
//
// The writer is our own: the formats print whole numbers without a fraction ("40", not "40.0")
// and other numbers as the shortest text that reads back the same, which the library's dump()
// does not.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hostdb::json {

using Value = nlohmann::ordered_json;

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads one JSON text (surrounding white space allowed). Throws ParseError, with "line L,
// column C: ..." in its message where the text is wrong, and for a member given twice in one
// object, which would otherwise keep only the last value without a word.
Value parse(std::string_view text);

// A short word for messages: "null", "a boolean", "a number", "a text", "an array", "an object".
const char* kindName(const Value& value);

// Writes compact JSON on one line: no spaces, strings escaped, UTF-8 passed through, integers as
// they are, other numbers as integers when they are whole and below 10^15 and as the shortest
// text that reads back the same otherwise. NaN and infinities, which JSON cannot hold, are
// written as null.
std::string write(const Value& value);
void write(const Value& value, std::string& out);

// A JSON string literal for text.
void writeString(std::string_view text, std::string& out);

} // namespace hostdb::json
