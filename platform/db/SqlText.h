#pragma once

// The desktop SQL dialect and filter syntax, read by a tokenizer and rewritten for SQLite.

#include "Field.h"
#include "Value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db::detail {

struct Token {
    enum class Kind { Space, Word, Quoted, String, Param, Number, Symbol, Comment };
    Kind kind;
    std::string text; // Quoted and String: the unquoted content; Param: the name without ':'
};

// Splits the text into tokens; an unterminated quote or comment is an EDatabaseError.
std::vector<Token> tokenize(std::string_view sql);

struct TranslatedSql {
    std::string sql;
    std::vector<std::string> params; // upper-case names, in order of first appearance
};

// Rewrites a local SQL statement: names in a table position go through resolveTable and come
// out as quoted identifiers, other double-quoted text becomes a string constant and :NAME an
// upper-case named parameter. With resolveTable empty the names are kept (for the parameter list).
TranslatedSql translateSql(std::string_view sql,
                           const std::function<std::string(const std::string&)>& resolveTable);

// A filter condition over one table, with its literals as bound parameters.
struct FilterColumn {
    std::string name;
    FieldType type;
};
// Parentheses and NOTs nested deeper than this are an error of the filter.
inline constexpr int MaxFilterDepth = 100;

struct TranslatedFilter {
    std::string sql; // a boolean expression with '?' placeholders
    std::vector<Value> binds;
};
TranslatedFilter
translateFilter(std::string_view filter,
                const std::function<std::optional<FilterColumn>(const std::string&)>& column);

} // namespace platform::db::detail
