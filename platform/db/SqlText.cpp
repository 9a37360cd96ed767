/*
 * Cuts SQL text into tokens and builds two results from them: a statement whose table names are
 * resolved and quoted, with its parameters listed, and a condition made from a filter expression,
 * with "?" placeholders and the values to bind. Both start from tokenize, so quotes, comments and
 * numbers are read alike. A statement is rewritten in one pass that only tracks where a table name
 * may stand; its grammar is not checked. A filter is fully parsed by recursive descent, and its
 * fields are looked up through the caller's function. Text that cannot be read ends in an
 * EDatabaseError.
 */
#include "SqlText.h"

#include "FormatSettings.h"
#include "Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace platform::db::detail {

namespace {

// Bytes from 0x80 up count as letters, which keeps a UTF-8 name in one token. The casts matter:
// isalpha is undefined for a negative char.
bool wordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
// The dot belongs to the word, so an unquoted Belplichtige.db reaches the table lookup whole, and
// a qualified name such as b.Naam is one token too.
bool wordChar(char c) {
    return wordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '$';
}

// Words that are not taken for a table name or an alias: in "FROM A WHERE ..." WHERE must not
// become the alias of A. Expects upper-case text.
bool isKeyword(const std::string& upper) {
    static const std::set<std::string> words = {
        "WHERE",  "GROUP",  "ORDER",  "HAVING", "LIMIT",  "UNION", "EXCEPT", "INTERSECT",
        "JOIN",   "INNER",  "LEFT",   "RIGHT",  "FULL",   "OUTER", "CROSS",  "NATURAL",
        "ON",     "USING",  "SET",    "VALUES", "SELECT", "AS",    "FROM",   "INTO",
        "UPDATE", "DELETE", "INSERT", "AND",    "OR",     "NOT",   "BY"};
    return words.count(upper) != 0;
}

} // namespace

namespace {

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads one token at a time; each kind of token has a reader of its own that starts at the
// current character and leaves the position after the token.
class Lexer {
public:
    explicit Lexer(std::string_view text)
        : s_(text) {}

    std::vector<Token> all() {
        std::vector<Token> out;
        while (i_ < s_.size()) {
            out.push_back(next());
        }
        return out;
    }

private:
    // Gives '\0' past the end, so the readers can look ahead at the last character without a
    // bounds check.
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }
    std::string from(std::size_t start) const { return std::string(s_.substr(start, i_ - start)); }

    // Needs i_ inside the text. Each reader consumes at least one character or throws, which is
    // what makes the loop in all() end. A colon counts as a parameter only before a letter, so
    // ":1" is a symbol and a number.
    Token next() {
        const char c = s_[i_];
        const char c1 = at(i_ + 1);
        if (isSpace(c)) {
            return space();
        }
        if (c == '"' || c == '\'') {
            return quoted(c);
        }
        if (c == ':' && wordStart(c1)) {
            return parameter();
        }
        if (wordStart(c)) {
            return word();
        }
        if (isDigit(c) || (c == '.' && isDigit(c1))) {
            return number();
        }
        if ((c == '-' && c1 == '-') || (c == '/' && c1 == '*')) {
            return comment();
        }
        return symbol();
    }

    Token space() {
        const std::size_t start = i_;
        while (i_ < s_.size() && isSpace(s_[i_])) {
            ++i_;
        }
        return {Token::Kind::Space, from(start)};
    }

    // "text" or 'text'; the quote doubled stands for itself.
    Token quoted(char quote) {
        // The token carries the text without its quotes and with doubled ones reduced: 'it''s'
        // gives it's. Whoever writes it back into SQL has to quote it again.
        std::string text;
        ++i_;
        while (i_ < s_.size()) {
            if (s_[i_] != quote) {
                text += s_[i_++];
            } else if (at(i_ + 1) == quote) {
                text += quote;
                i_ += 2;
            } else {
                ++i_;
                return {quote == '"' ? Token::Kind::Quoted : Token::Kind::String, text};
            }
        }
        throw EDatabaseError("Unterminated quoted text in \"" + std::string(s_) + "\"");
    }

    Token parameter() {
        // The colon is skipped and not part of the token. Unlike in a word, a dot ends the name.
        const std::size_t start = ++i_;
        while (i_ < s_.size() && (wordStart(s_[i_]) || isDigit(s_[i_]))) {
            ++i_;
        }
        return {Token::Kind::Param, from(start)};
    }

    Token word() {
        const std::size_t start = i_;
        while (i_ < s_.size() && wordChar(s_[i_])) {
            ++i_;
        }
        return {Token::Kind::Word, from(start)};
    }

    // Digits with decimal points, then an exponent only when digits follow it.
    Token number() {
        const std::size_t start = i_;
        while (i_ < s_.size() && (isDigit(s_[i_]) || s_[i_] == '.')) {
            ++i_;
        }
        if (at(i_) == 'e' || at(i_) == 'E') {
            // Looks ahead with j and moves i_ only once a digit is found: "1e+5" is one number,
            // while "1e" gives the number 1 and the word e.
            std::size_t j = i_ + 1;
            if (at(j) == '+' || at(j) == '-') {
                ++j;
            }
            if (isDigit(at(j))) {
                i_ = j;
                while (i_ < s_.size() && isDigit(s_[i_])) {
                    ++i_;
                }
            }
        }
        return {Token::Kind::Number, from(start)};
    }

    // -- to the end of the line, or /* to */.
    Token comment() {
        const std::size_t start = i_;
        if (s_[i_] == '-') {
            // The newline stays behind and becomes a space token of its own.
            while (i_ < s_.size() && s_[i_] != '\n') {
                ++i_;
            }
        } else {
            const auto end = s_.find("*/", i_ + 2);
            if (end == std::string_view::npos) {
                throw EDatabaseError("Unterminated comment in \"" + std::string(s_) + "\"");
            }
            i_ = end + 2;
        }
        return {Token::Kind::Comment, from(start)};
    }

    // Takes whatever no other reader claims, so an odd character is passed on instead of refused.
    // Pairs are tried first, else "<=" would come out as "<" and "=".
    Token symbol() {
        static constexpr std::string_view twoChar[] = {"<>", "<=", ">=", "!=", "==", "||"};
        const std::size_t start = i_;
        const std::string_view pair = s_.substr(i_, 2);
        const bool two =
            std::find(std::begin(twoChar), std::end(twoChar), pair) != std::end(twoChar);
        i_ += two ? 2 : 1;
        return {Token::Kind::Symbol, from(start)};
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

} // namespace

std::vector<Token> tokenize(std::string_view sql) {
    return Lexer(sql).all();
}

// Copies the tokens to the result, changing table names, text, parameters and comments on the way.
// In "FROM A x, B WHERE C = :id", FROM makes A a table, x is copied as its alias, the comma makes
// B a table, and WHERE ends the list; params becomes ID. Without a resolveTable function the names
// are quoted as they stand.
TranslatedSql translateSql(std::string_view sql,
                           const std::function<std::string(const std::string&)>& resolveTable) {
    TranslatedSql result;
    const auto tokens = tokenize(sql);
    // Where the next name stands: a table position, or the tail of a FROM list item (an alias,
    // then perhaps a comma and the next table).
    enum class Position { Other, Table, AfterFromTable, AfterFromAlias } pos = Position::Other;
    // Set by the keyword before the table: only after FROM can an alias and a comma with a further
    // table be tracked.
    bool fromList = false;
    auto emitTable = [&](const std::string& desktopName) {
        result.sql += quoteIdent(resolveTable ? resolveTable(desktopName) : desktopName);
    };
    for (const auto& t : tokens) {
        if (t.kind == Token::Kind::Space || t.kind == Token::Kind::Comment) {
            result.sql += t.kind == Token::Kind::Space ? t.text : " ";
            continue;
        }
        // Empty for anything but a word, so quoted text never passes for a keyword.
        const std::string upper = t.kind == Token::Kind::Word ? toUpper(t.text) : std::string();
        if (pos == Position::Table && (t.kind == Token::Kind::Word && !isKeyword(upper))) {
            emitTable(t.text);
            pos = fromList ? Position::AfterFromTable : Position::Other;
            continue;
        }
        // Must come before the switch: double quotes hold a name only where a table is due, and
        // are text everywhere else.
        if (pos == Position::Table && t.kind == Token::Kind::Quoted) {
            emitTable(t.text);
            pos = fromList ? Position::AfterFromTable : Position::Other;
            continue;
        }
        if ((pos == Position::AfterFromTable || pos == Position::AfterFromAlias) &&
            t.kind == Token::Kind::Symbol && t.text == ",") {
            result.sql += ",";
            pos = Position::Table;
            continue;
        }
        if (pos == Position::AfterFromTable && t.kind == Token::Kind::Word && !isKeyword(upper)) {
            result.sql += t.text; // the table's alias
            pos = Position::AfterFromAlias;
            continue;
        }
        // pos stays AfterFromTable, so the next word is taken as the alias and a comma after that
        // still leads to a table.
        if (pos == Position::AfterFromTable && upper == "AS") {
            result.sql += t.text;
            continue;
        }
        // Any token not handled above ends the table position. The "(" of a subselect lands here,
        // and the FROM inside it starts afresh.
        pos = Position::Other;
        switch (t.kind) {
        case Token::Kind::Word:
            result.sql += t.text;
            if (upper == "FROM" || upper == "UPDATE" || upper == "INTO" || upper == "JOIN") {
                pos = Position::Table;
                fromList = upper == "FROM";
            }
            break;
        // The lexer removed the quotes, so both kinds are quoted anew, as string literals.
        case Token::Kind::Quoted:
        case Token::Kind::String:
            result.sql += quoteString(t.text);
            break;
        // Names are put in upper case, so :id and :ID are one parameter. Each is listed once, in
        // order of first use: ":b + :a + :B" lists B, A.
        case Token::Kind::Param: {
            const std::string name = toUpper(t.text);
            result.sql += ":" + name;
            bool known = false;
            for (const auto& p : result.params) {
                known = known || p == name;
            }
            if (!known) {
                result.params.push_back(name);
            }
            break;
        }
        default:
            result.sql += t.text;
            break;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads a filter by precedence: expression (OR) calls term (AND), which calls factor (NOT,
// parentheses), which calls comparison. SQL is appended to out_ as the tokens are read, with at_
// on the next one. The parser keeps a view of the text and a reference to the lookup function, so
// it must not outlive either, and it serves one parse, which moves out_ away.
class FilterParser {
public:
    FilterParser(std::string_view text,
                 const std::function<std::optional<FilterColumn>(const std::string&)>& column)
        : text_(text)
        , column_(column) {
        for (auto& t : tokenize(text)) {
            if (t.kind != Token::Kind::Space && t.kind != Token::Kind::Comment) {
                tokens_.push_back(std::move(t));
            }
        }
    }

    // The whole text must be used up: "A = 1 B = 2" stops at B with an error. An empty filter
    // fails too, for want of a value.
    TranslatedFilter parse() {
        expression();
        if (at_ < tokens_.size()) {
            fail("unexpected \"" + tokens_[at_].text + "\"");
        }
        return std::move(out_);
    }

private:
    // Being noreturn lets functions such as literal() end in a call to it without returning a
    // value.
    [[noreturn]] void fail(const std::string& why) const {
        // A long filter is named by its beginning; the reason says where it went wrong.
        constexpr std::size_t Shown = 80;
        const std::string shown = text_.size() <= Shown
                                      ? std::string(text_)
                                      : std::string(text_.substr(0, Shown)) + "...";
        throw EDatabaseError("Invalid filter expression \"" + shown + "\": " + why);
    }
    // The pointer stays valid when at_ moves on, because tokens_ does not change after
    // construction; literal() relies on that.
    const Token* peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
    bool peekWord(const char* upper) const {
        const Token* t = peek();
        return t && t->kind == Token::Kind::Word && toUpper(t->text) == upper;
    }
    bool peekSymbol(const char* s) const {
        const Token* t = peek();
        return t && t->kind == Token::Kind::Symbol && t->text == s;
    }

    // No parentheses are added for "A = 1 OR B = 2 AND C = 3"; the grouping holds because SQL also
    // binds AND tighter than OR.
    void expression() {
        term();
        while (peekWord("OR")) {
            ++at_;
            out_.sql += " OR ";
            term();
        }
    }
    void term() {
        factor();
        while (peekWord("AND")) {
            ++at_;
            out_.sql += " AND ";
            factor();
        }
    }
    // Parentheses and NOT nest by recursion; a depth no real filter reaches ends it with an
    // error instead of the stack.
    struct Nesting {
        explicit Nesting(FilterParser& p)
            : parser(p) {
            if (++parser.depth_ > MaxFilterDepth) {
                parser.fail("nested more than " + std::to_string(MaxFilterDepth) + " levels deep");
            }
        }
        ~Nesting() { --parser.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        FilterParser& parser;
    };

    void factor() {
        // Lives as long as this factor, so depth counts nesting and not length: "NOT (A = 1)"
        // reaches level 3, whereas factors joined by AND share one level.
        const Nesting nesting(*this);
        if (peekWord("NOT")) {
            ++at_;
            out_.sql += "NOT ";
            factor();
            return;
        }
        if (peekSymbol("(")) {
            ++at_;
            out_.sql += "(";
            expression();
            if (!peekSymbol(")")) {
                fail("missing \")\"");
            }
            ++at_;
            out_.sql += ")";
            return;
        }
        comparison();
    }

    // Returns nothing, with at_ unmoved, when the next token cannot begin a field name;
    // comparison() then reads a literal there. A name that the lookup does not know is an error.
    // Quoted text is a value here, not a field.
    std::optional<FilterColumn> fieldAt() {
        const Token* t = peek();
        if (!t) {
            return std::nullopt;
        }
        std::string name;
        if (t->kind == Token::Kind::Word && !isLiteralWord(*t)) {
            name = t->text;
        } else if (t->kind == Token::Kind::Symbol && t->text == "[") {
            std::size_t j = at_ + 1;
            // Spaces were dropped with the tokens, so the words between the brackets are joined
            // again by single ones before the lookup.
            while (j < tokens_.size() && tokens_[j].text != "]") {
                name += (name.empty() ? "" : " ") + tokens_[j].text;
                ++j;
            }
            if (j >= tokens_.size()) {
                fail("missing \"]\"");
            }
            auto c = column_(name);
            if (!c) {
                fail("unknown field '" + name + "'");
            }
            at_ = j + 1;
            return c;
        } else {
            return std::nullopt;
        }
        auto c = column_(name);
        if (!c) {
            fail("unknown field '" + name + "'");
        }
        ++at_;
        return c;
    }
    static bool isLiteralWord(const Token& t) { return toUpper(t.text) == "NULL"; }

    // A literal: number (with sign), quoted text, or NULL. Returns nullopt for NULL.
    std::optional<std::string> literal(bool& isText) {
        const Token* t = peek();
        if (!t) {
            fail("a value is missing");
        }
        std::string sign;
        if (t->kind == Token::Kind::Symbol && (t->text == "-" || t->text == "+")) {
            // A plus is dropped and a minus is joined to the digits: "- 5" gives "-5". A sign
            // before quoted text or NULL is refused.
            sign = t->text == "-" ? "-" : "";
            ++at_;
            t = peek();
            if (!t || t->kind != Token::Kind::Number) {
                fail("a number is missing after the sign");
            }
        }
        ++at_;
        isText = t->kind == Token::Kind::String || t->kind == Token::Kind::Quoted;
        if (t->kind == Token::Kind::Number || isText) {
            return sign + t->text;
        }
        if (t->kind == Token::Kind::Word && isLiteralWord(*t)) {
            return std::nullopt;
        }
        fail("\"" + t->text + "\" is not a value");
    }

    // The column's type decides, not the literal's look: 12 against a String column binds the text
    // "12". Elsewhere 12 becomes an integer, unless the column is Currency, and 12.50 goes through
    // parseCurrency. Quoted text is tried as a number first.
    Value bindValue(const FilterColumn& c, const std::string& text, bool isText) {
        if (c.type == FieldType::String) {
            return text;
        }
        try {
            if (c.type == FieldType::Currency || text.find_first_of(".eE") != std::string::npos) {
                // Literals of a filter are written in the neutral notation, not the user's.
                const FormatSettings saved = formatSettings();
                // formatSettings() is changed in place, so the saved copy has to be put back on
                // both ways out. The outer catch may turn a failure into a text value, and the
                // program would then carry on with the changed separators.
                formatSettings().decimalSeparator = '.';
                formatSettings().thousandSeparator = ',';
                try {
                    auto v = parseCurrency(text);
                    formatSettings() = saved;
                    return v;
                } catch (...) {
                    formatSettings() = saved;
                    throw;
                }
            }
            return static_cast<std::int64_t>(parseInteger(text));
        } catch (const Exception&) {
            if (isText) {
                return text; // compared as text, as SQLite does
            }
            fail("\"" + text + "\" is not a number for field '" + c.name + "'");
        }
    }

    // Accepts the field on either side but writes it first. One side must be a field and the other
    // a literal, so "1 = 2" and "A = B" are both refused.
    void comparison() {
        bool fieldFirst = true;
        auto c = fieldAt();
        std::optional<std::string> lit;
        bool isText = false;
        if (!c) {
            fieldFirst = false;
            lit = literal(isText);
        }
        const Token* op = peek();
        static const std::set<std::string> ops = {"=", "<>", "!=", "<", ">", "<=", ">="};
        if (!op || op->kind != Token::Kind::Symbol || ops.count(op->text) == 0) {
            fail("a comparison operator is missing");
        }
        // One spelling for "not equal" spares the NULL test below a second case.
        std::string opText = op->text == "!=" ? "<>" : op->text;
        ++at_;
        if (fieldFirst) {
            lit = literal(isText);
        } else {
            c = fieldAt();
            if (!c) {
                fail("a field name is missing");
            }
            // Swapping the sides turns the operator round: "10 < Bedrag" becomes Bedrag > 10. "="
            // and "<>" read the same both ways and are not listed.
            static const std::map<std::string, std::string> mirrored = {
                {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
            if (auto m = mirrored.find(opText); m != mirrored.end()) {
                opText = m->second;
            }
        }
        const std::string col = quoteIdent(c->name);
        if (!lit) {
            // In SQL a comparison with NULL is never true, hence IS NULL and IS NOT NULL. Neither
            // adds a placeholder or a bind.
            if (opText == "=") {
                out_.sql += col + " IS NULL";
            } else if (opText == "<>") {
                out_.sql += col + " IS NOT NULL";
            } else {
                fail("NULL can only be compared with = or <>");
            }
            return;
        }
        // Placeholder and value are added together, which keeps the nth "?" matched to the nth
        // bind.
        out_.sql += col + " " + opText + " ?";
        out_.binds.push_back(bindValue(*c, *lit, isText));
    }

    std::string_view text_;
    const std::function<std::optional<FilterColumn>(const std::string&)>& column_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    int depth_ = 0;
    TranslatedFilter out_;
};

} // namespace

TranslatedFilter
translateFilter(std::string_view filter,
                const std::function<std::optional<FilterColumn>(const std::string&)>& column) {
    return FilterParser(filter, column).parse();
}

} // namespace platform::db::detail
