/*
 * Builds the quoting and case-blind comparison helpers byte by byte on copies, so callers' strings
 * stay untouched.
 */
#include "Text.h"

#include <cctype>

namespace platform::db::detail {

namespace {

std::string quoted(const std::string& s, char quote) {
    std::string out(1, quote);
    for (char c : s) {
        out += c;
        // The character is already out, so this second copy doubles it: it's becomes 'it''s'.
        if (c == quote) {
            out += quote;
        }
    }
    return out + quote;
}

} // namespace

std::string toUpper(std::string s) {
    for (char& c : s) {
        // A plain char may be negative, which std::toupper does not accept.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    // Unequal lengths return before either string is copied.
    return a.size() == b.size() && toUpper(a) == toUpper(b);
}

std::string compactUpper(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    return toUpper(out);
}

std::string quoteIdent(const std::string& name) {
    return quoted(name, '"');
}

std::string quoteString(const std::string& text) {
    return quoted(text, '\'');
}

} // namespace platform::db::detail
