/*
 * Rewrites the engine's parameters into PostgreSQL's $1, $2 form and converts values to and from
 * the text format. The rewriting is one pass over the statement that copies comments, quoted text
 * and words unchanged, so that a ? or :name inside them is not taken for a parameter. The readers
 * first try plain decimal digits, which keeps money and integers exact, and fall back on a double
 * for other spellings such as an exponent.
 */
#include "PgSql.h"

#include "platform/db/Int128.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform::db::postgres {

namespace {

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays in one piece. The cast is needed
// because isalpha is undefined for a negative char.
bool wordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool wordChar(char c) {
    return wordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$';
}
bool digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Scans the text once: i_ is the first character not yet handled, and each step moves it on by at
// least one, which is what ends run(). The result is moved out, so an object serves for one run.
class Numberer {
public:
    explicit Numberer(std::string_view sql)
        : s_(sql) {}

    NumberedSql run() {
        while (i_ < s_.size()) {
            step();
        }
        return std::move(out_);
    }

private:
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

    // Callers may pass an end beyond the text, after skipping two characters at once, so it is cut
    // to the size here.
    void copyTo(std::size_t end) {
        end = std::min(end, s_.size());
        out_.sql.append(s_.substr(i_, end - i_));
        i_ = end;
    }

    // The order of the cases matters: a :: cast has to be seen before :name, or a::text would
    // yield a parameter called text. Quotes and comments are swallowed whole by their own methods.
    void step() {
        const char c = s_[i_];
        const char c1 = at(i_ + 1);
        if (c == '-' && c1 == '-') {
            const auto end = s_.find('\n', i_);
            copyTo(end == std::string_view::npos ? s_.size() : end);
        } else if (c == '/' && c1 == '*') {
            blockComment();
        } else if (c == '\'') {
            quoted('\'', wordBefore('E') || wordBefore('e'));
        } else if (c == '"') {
            quoted('"', false);
        } else if (c == '$' && !prevIsWord()) {
            dollarQuoted();
        } else if (c == '?') {
            questionMark();
        } else if (c == ':' && c1 == ':') {
            copyTo(i_ + 2);
        } else if (c == ':' && wordStart(c1)) {
            named();
        } else if (wordStart(c)) {
            // A word is copied in one go, so a $ or digit inside it, as in a$b, does not start
            // anything new.
            std::size_t end = i_;
            while (end < s_.size() && wordChar(s_[end])) {
                ++end;
            }
            copyTo(end);
        } else {
            copyTo(i_ + 1);
        }
    }

    bool prevIsWord() const { return i_ > 0 && wordChar(s_[i_ - 1]); }
    // Whether the quote follows a lone prefix letter (E'...' is an escape string).
    bool wordBefore(char letter) const {
        // In LIKE'a' the E before the quote belongs to a longer word, so the string is an ordinary
        // one and its backslashes are plain characters.
        return i_ > 0 && s_[i_ - 1] == letter && (i_ == 1 || !wordChar(s_[i_ - 2]));
    }

    // Comments of PostgreSQL nest.
    void blockComment() {
        std::size_t k = i_ + 2;
        int depth = 1;
        while (k < s_.size() && depth > 0) {
            if (s_[k] == '/' && at(k + 1) == '*') {
                ++depth;
                k += 2;
            } else if (s_[k] == '*' && at(k + 1) == '/') {
                --depth;
                k += 2;
            } else {
                ++k;
            }
        }
        copyTo(k);
    }

    // 'text' or "name", the quote doubled standing for itself; in an escape string a backslash
    // takes the next character along.
    void quoted(char quote, bool backslashes) {
        std::size_t k = i_ + 1;
        while (k < s_.size()) {
            if (backslashes && s_[k] == '\\') {
                k += 2;
            } else if (s_[k] == quote && at(k + 1) == quote) {
                k += 2;
            } else if (s_[k] == quote) {
                ++k;
                break;
            } else {
                ++k;
            }
        }
        copyTo(k);
    }

    // $tag$ ... $tag$ (a $ before a digit is a numbered parameter, copied as it stands)
    void dollarQuoted() {
        std::size_t k = i_ + 1;
        if (!digit(at(k))) {
            while (k < s_.size() && (wordStart(s_[k]) || digit(s_[k]))) {
                ++k;
            }
        }
        // Only the $ is copied here; for $1 the digit follows in the next step.
        if (at(k) != '$' || digit(at(i_ + 1))) {
            copyTo(i_ + 1);
            return;
        }
        // The tag includes both dollar signs, and only the very same tag closes the text: $a$ is
        // not ended by $$ or $b$.
        const std::string_view tag = s_.substr(i_, k + 1 - i_);
        const auto end = s_.find(tag, k + 1);
        copyTo(end == std::string_view::npos ? s_.size() : end + tag.size());
    }

    void emit(std::size_t number) {
        out_.sql += '$';
        out_.sql += std::to_string(number);
    }

    void questionMark() {
        std::size_t k = i_ + 1;
        std::size_t number = 0;
        // Reading stops once the number has reached a million, so it cannot overflow.
        while (k < s_.size() && digit(s_[k]) && number < 1'000'000) {
            number = number * 10 + static_cast<std::size_t>(s_[k] - '0');
            ++k;
        }
        if (k == i_ + 1 || number == 0) {
            number = out_.names.size() + 1;
        }
        // names has one entry per parameter number, empty for those without a name. After ?5 it
        // has five entries, so a following plain ? becomes $6.
        if (out_.names.size() < number) {
            out_.names.resize(number);
        }
        emit(number);
        i_ = k;
    }

    void named() {
        std::size_t k = i_ + 1;
        while (k < s_.size() && (wordStart(s_[k]) || digit(s_[k]))) {
            ++k;
        }
        const std::string name(s_.substr(i_ + 1, k - i_ - 1));
        std::size_t number = 0;
        // A name used again keeps its number: :a + :b + :a becomes $1 + $2 + $1. Entries left
        // empty by ? never match, as a name here has at least one character.
        for (std::size_t n = 0; n < out_.names.size(); ++n) {
            if (out_.names[n] == name) {
                number = n + 1;
                break;
            }
        }
        if (number == 0) {
            out_.names.push_back(name);
            number = out_.names.size();
        }
        emit(number);
        i_ = k;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    NumberedSql out_;
};

// Sign, whole digits, fraction digits: the decimal text of a number, or nothing for anything
// else (an exponent, "NaN", "Infinity").
struct Decimal {
    bool negative = false;
    // Both parts are views into the text that was parsed and must not outlive it.
    std::string_view whole;
    std::string_view fraction;
};

std::optional<Decimal> decimal(std::string_view text) {
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        d.negative = text[i] == '-';
        ++i;
    }
    const std::size_t wholeStart = i;
    while (i < text.size() && digit(text[i])) {
        ++i;
    }
    d.whole = text.substr(wholeStart, i - wholeStart);
    if (i < text.size() && text[i] == '.') {
        const std::size_t start = ++i;
        while (i < text.size() && digit(text[i])) {
            ++i;
        }
        d.fraction = text.substr(start, i - start);
    }
    // The whole text has to be used up and hold at least one digit: "5." and ".5" pass, while "",
    // "-" and "1e5" do not.
    if (i != text.size() || (d.whole.empty() && d.fraction.empty())) {
        return std::nullopt;
    }
    return d;
}

} // namespace

NumberedSql numberParameters(std::string_view sql) {
    return Numberer(sql).run();
}

std::optional<std::string> parameterText(const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*i);
    }
    if (const auto* c = std::get_if<Currency>(&value)) {
        const std::int64_t units = c->units();
        // The magnitude of the most negative amount is one more than the largest positive one.
        const std::uint64_t magnitude = units < 0
                                            ? std::uint64_t{0} - static_cast<std::uint64_t>(units)
                                            : static_cast<std::uint64_t>(units);
        std::string fraction = std::to_string(magnitude % Currency::Scale);
        // Padding to four digits keeps the place of the fraction: -50 units give "50", then
        // "0050", and "-0.0050" as a whole. The sign is written apart because a whole part of 0
        // could not carry it.
        fraction.insert(0, 4 - fraction.size(), '0');
        return (units < 0 ? "-" : "") + std::to_string(magnitude / Currency::Scale) + "." +
               fraction;
    }
    if (const auto* u = std::get_if<UnrepresentableNumber>(&value)) {
        if (std::isnan(u->stored)) {
            return std::string("NaN");
        }
        if (std::isinf(u->stored)) {
            return std::string(u->stored < 0 ? "-Infinity" : "Infinity");
        }
        std::array<char, 64> buffer{};
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double.
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), u->stored);
        return std::string(buffer.data(), result.ptr);
    }
    return std::nullopt;
}

std::optional<Currency> moneyFromText(std::string_view text) {
    const auto d = decimal(text);
    if (!d) {
        const double value = numberFromText(text);
        if (!Currency::representable(value)) {
            return std::nullopt;
        }
        return Currency::fromDoubleNearest(value);
    }
    using detail::Int128;
    // One more than the largest int64, the magnitude of the smallest. Stopping above it keeps a
    // long row of digits from overflowing even the 128 bits.
    const Int128 limit = Int128(std::numeric_limits<std::int64_t>::max()) + 1;
    Int128 units = 0;
    for (const char c : d->whole) {
        units = units * 10 + (c - '0');
        if (units > limit) {
            return std::nullopt;
        }
    }
    // Missing fraction digits count as zero, so "12.5" becomes 125000 units.
    for (std::size_t k = 0; k < 4; ++k) {
        units = units * 10 + (k < d->fraction.size() ? d->fraction[k] - '0' : 0);
    }
    // Halves away from zero, as a stored double is read.
    if (d->fraction.size() > 4 && d->fraction[4] >= '5') {
        // Rounding comes before the sign, so "-0.00005" becomes -1 unit. The fifth digit alone
        // decides: "0.00004999" gives 0.
        units = units + 1;
    }
    if (d->negative) {
        units = -units;
    }
    // Tested with the sign applied, since the smallest int64 has no positive counterpart.
    if (units > Int128(std::numeric_limits<std::int64_t>::max()) ||
        units < Int128(std::numeric_limits<std::int64_t>::min())) {
        return std::nullopt;
    }
    return Currency::fromUnits(static_cast<std::int64_t>(units));
}

std::optional<std::int64_t> integerFromText(std::string_view text) {
    // Zeros after the point are accepted, so "12.000" reads as 12. "12.5" goes on to the double
    // below and is turned down there, and "1e3" gives 1000 by the same way.
    if (const auto d = decimal(text);
        d && !d->whole.empty() && d->fraction.find_first_not_of('0') == std::string_view::npos) {
        // Rebuilt without a plus sign, which from_chars does not accept. Digits beyond the int64
        // range give nothing rather than a rounded double.
        const std::string digits = (d->negative ? "-" : "") + std::string(d->whole);
        std::int64_t value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
            return value;
        }
        return std::nullopt;
    }
    const double value = numberFromText(text);
    // NaN fails the first comparison and the infinities fail the range. The upper bound is
    // exclusive because 2^63 itself does not fit an int64.
    if (std::trunc(value) == value && value >= -9223372036854775808.0 &&
        value < 9223372036854775808.0) {
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

double numberFromText(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t == "Infinity" || t == "inf") {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    // from_chars leaves the value alone when it fails, so text that is no number, or one out of a
    // double's range, comes back as NaN.
    double value = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return negative ? -value : value;
}

} // namespace platform::db::postgres
