#pragma once

// Small text helpers of the engine and its drivers.

#include <string>

namespace platform::db::detail {

std::string toUpper(std::string s);
bool equalsNoCase(const std::string& a, const std::string& b);
// Upper case without blanks and tabs: declared types compared however they are spaced.
std::string compactUpper(const std::string& s);
// An identifier in standard SQL: in double quotes, a quote inside doubled.
std::string quoteIdent(const std::string& name);
// A text constant in standard SQL: in single quotes, a quote inside doubled.
std::string quoteString(const std::string& text);

} // namespace platform::db::detail
