#pragma once

#include "Currency.h"

#include <string>
#include <string_view>

namespace platform::db {

// The process-wide conventions for turning numbers and amounts into text and back. The host
// settings layer fixes them for the library; until then they are the neutral ones below.
struct FormatSettings {
    char decimalSeparator = '.';
    char thousandSeparator = ',';
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortDateFormat = "yyyy/mm/dd";
    std::string longDateFormat = "yyyy/mm/dd";
    std::string currencyString = "$"; // UTF-8
};

FormatSettings& formatSettings();

// Formats an amount with a display format of the "#,0" family: "#" and "0" digit places, an
// optional "," for digit grouping and an optional "." with decimal places. An empty format gives
// the shortest exact decimal text. Uses the current separators.
std::string formatCurrency(Currency value, std::string_view format);
std::string formatInteger(long long value, std::string_view format);
// A stored number that no amount or integer can hold (1e15, 1e308, infinity), shown as well as
// text can: whole and grouped like an amount up to 10^21, in exponent notation beyond.
std::string formatStoredNumber(double value, std::string_view format);

// Parses a decimal amount typed by a user or read from text: optional sign, digits with optional
// digit grouping, the current decimal separator, optional exponent. Throws EConvertError with a
// message naming the text when it is not a number, ERangeError when it does not fit.
Currency parseCurrency(std::string_view text);
// Parses a whole number (optional sign, digits). Throws EConvertError as above.
long long parseInteger(std::string_view text);

} // namespace platform::db
