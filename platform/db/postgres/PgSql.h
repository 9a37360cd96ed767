#pragma once

// The engine's SQL text in the terms of the PostgreSQL protocol, and values as its text format
// writes them. Pure functions, without a connection.

#include "platform/db/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db::postgres {

// A statement with its parameters numbered $1, $2, ... as the server wants them. The engine
// writes ? (the next number), ?NNN (that number) and :NAME (numbered at its first appearance, a
// repeated name sharing its number); text in quotes, quoted names and comments are left alone,
// and so is a cast (x::integer). names[n - 1] is the name of $n without its colon, empty for a ?.
struct NumberedSql {
    std::string sql;
    std::vector<std::string> names;
};
NumberedSql numberParameters(std::string_view sql);

// A value as a parameter in the text format: nothing for null, money exactly with its four
// decimals ("-12.3400"), a number no amount holds with all the digits of the double.
std::optional<std::string> parameterText(const Value& value);

// A stored number read as money: exact for a decimal text, rounded to the nearest ten-thousandth
// (halves away from zero) beyond four decimals; nothing when no amount can hold it.
std::optional<Currency> moneyFromText(std::string_view text);
// A stored number read as a whole number; nothing for a fraction or a value beyond 64 bits.
std::optional<std::int64_t> integerFromText(std::string_view text);
// The stored number as a double, for a value that the field's type cannot hold.
double numberFromText(std::string_view text);

} // namespace platform::db::postgres
