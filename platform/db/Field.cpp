/*
 * Converts between the typed values of a table column and what callers read, show or assign.
 * Readers take the current Value from value() and branch on the type it holds, which need not be
 * the field's declared type. convert() goes the other way, bringing a value to the declared type
 * or raising an error that names the field. The setters only wrap their argument and hand it to
 * setValue, while display and edit texts share formatted().
 */
#include "Field.h"

#include "FormatSettings.h"
#include "Messages.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <limits>

namespace platform::db {

namespace {

std::string integerText(std::int64_t v) {
    return std::to_string(v);
}

// Characters, not bytes: the host's widths count what the user sees. Continuation bytes of
// UTF-8 are not characters of their own.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a character: é is C3 A9 in UTF-8 and counts once.
        n += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    }
    return n;
}

} // namespace

// A size given for a field that is not text is dropped and reads as 0.
Field::Field(Table& table, std::string name, FieldType type, int size, FieldKind kind)
    : table_(table)
    , name_(std::move(name))
    , type_(type)
    , size_(type == FieldType::String ? size : 0)
    , kind_(kind) {}

// A text longer than its field is refused rather than cut: what the user typed is never lost
// without a word, and the refusal says how much fits.
std::string Field::fitted(std::string text) const {
    const std::size_t length = characterCount(text);
    // A width of 0 or less means no limit. Five é fit a width of 5 although they take ten bytes.
    if (size_ > 0 && length > static_cast<std::size_t>(size_)) {
        throw detail::textTooLong(name_, length, size_,
                                  "Text of " + std::to_string(length) +
                                      " characters is too long for field '" + name_ + "' (width " +
                                      std::to_string(size_) + ")");
    }
    return text;
}

// Applies the field's own limit, which is inclusive both ways: with a limit of 100, -100 passes
// and 100.0001 is refused. typed carries the input as it was written so that the message can quote
// it; when it is empty, the formatted amount is quoted instead.
Currency Field::checkedAmount(Currency c, const std::string& typed) const {
    if (maxMagnitude_ && (c > *maxMagnitude_ || c < -*maxMagnitude_)) {
        const std::string shown = typed.empty() ? formatCurrency(c, "") : typed;
        throw detail::amountOutOfRange(name_, shown, displayTextOf(*maxMagnitude_),
                                       "Value " + shown + " is out of range for field '" + name_ +
                                           "' (at most " + formatCurrency(*maxMagnitude_, "") +
                                           " either way)");
    }
    return c;
}

// Works in stages by the type that v holds: null passes, an UnrepresentableNumber is refused
// whatever the field type, then text, integers and amounts are brought to type_. An integer
// field's result is a std::int64_t already checked against the 32-bit range.
Value Field::convert(Value v) const {
    if (db::isNull(v)) {
        return v;
    }
    if (const auto* u = std::get_if<UnrepresentableNumber>(&v)) {
        const std::string shown = formatStoredNumber(u->stored, "");
        throw detail::numberOutOfRange(
            name_, shown, "Value " + shown + " is out of range for field '" + name_ + "'");
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        // Empty text becomes null whatever the field type, text fields included, so it converts to
        // the same value that clear() passes.
        if (s->empty()) {
            return {};
        }
        switch (type_) {
        case FieldType::String:
            return fitted(std::move(*s));
        case FieldType::Integer:
        case FieldType::AutoInc: {
            long long parsed = 0;
            const std::string technical =
                "'" + *s + "' is not a valid integer value for field '" + name_ + "'";
            try {
                parsed = parseInteger(*s);
            } catch (const Exception&) {
                // Digits alone are a number, only too long a one.
                const std::string_view digits = !s->empty() && ((*s)[0] == '-' || (*s)[0] == '+')
                                                    ? std::string_view(*s).substr(1)
                                                    : std::string_view(*s);
                // When parsing fails, 99999999999999999999 is reported as too large and 12a as not
                // a number. A lone sign leaves digits empty, and that needs its own test because
                // all_of is true for an empty range.
                if (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; }))
                    throw detail::numberTooLargeForField(name_, *s, technical);
                throw detail::notANumber(name_, *s, true, technical);
            }
            // 3000000000 fits a long long but is past 2147483647, so it is refused as too large,
            // not wrapped.
            if (parsed < std::numeric_limits<std::int32_t>::min() ||
                parsed > std::numeric_limits<std::int32_t>::max()) {
                throw detail::numberTooLargeForField(name_, *s, technical);
            }
            return static_cast<std::int64_t>(parsed);
        }
        case FieldType::Currency: {
            Currency c;
            try {
                // Range errors are caught apart from the others, so that a number too big for an
                // amount is not reported as text that is no number.
                c = parseCurrency(*s);
            } catch (const ERangeError&) {
                const std::string limit =
                    formatCurrency(maxMagnitude_.value_or(Currency::fromUnits(
                                       std::numeric_limits<std::int64_t>::max())),
                                   "");
                // The limit passed on is the field's own, in its display format, when one is set;
                // otherwise it is the largest amount that Currency can hold.
                throw detail::amountOutOfRange(
                    name_, *s, maxMagnitude_ ? displayTextOf(*maxMagnitude_) : limit,
                    "'" + *s + "' is out of range for field '" + name_ + "' (at most " + limit +
                        ")");
            } catch (const Exception&) {
                throw detail::notANumber(
                    name_, *s, false,
                    "'" + *s + "' is not a valid floating point value for field '" + name_ + "'");
            }
            return checkedAmount(c, *s);
        }
        }
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        switch (type_) {
        case FieldType::String:
            return fitted(integerText(*i));
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (*i < std::numeric_limits<std::int32_t>::min() ||
                *i > std::numeric_limits<std::int32_t>::max()) {
                throw detail::numberOutOfRange(name_, integerText(*i),
                                               "Value " + integerText(*i) +
                                                   " is out of range for field '" + name_ + "'");
            }
            return v;
        case FieldType::Currency:
            // Scale is 10000, so whole numbers up to 922337203685477 either way fit. Testing here
            // keeps fromWhole from raising its own ERangeError, which does not name the field.
            if (*i > std::numeric_limits<std::int64_t>::max() / Currency::Scale ||
                *i < std::numeric_limits<std::int64_t>::min() / Currency::Scale) {
                throw detail::amountOutOfRange(
                    name_, integerText(*i),
                    formatCurrency(maxMagnitude_.value_or(Currency::fromUnits(
                                       std::numeric_limits<std::int64_t>::max())),
                                   ""),
                    "Value " + integerText(*i) + " is out of range for field '" + name_ + "'");
            }
            return checkedAmount(Currency::fromWhole(*i), integerText(*i));
        }
    }
    // Null, unrepresentable numbers, text and integers have returned by now for the field types
    // handled above, which leaves an amount. For a value of another type std::get throws.
    const Currency c = std::get<Currency>(v);
    switch (type_) {
    case FieldType::String:
        return fitted(formatCurrency(c, ""));
    case FieldType::Integer:
    case FieldType::AutoInc:
        // Rounds first, then converts again as an integer, which applies the 32-bit check: 2.5
        // becomes 2 and 3.5 becomes 4.
        return convert(Value(c.roundWholeHalfEven()));
    case FieldType::Currency:
        return checkedAmount(c, "");
    }
    return v;
}

bool Field::isNull() const {
    return db::isNull(value());
}

// Null gives an empty text, and the field's display and edit formats play no part.
std::string Field::asString() const {
    const Value& v = value();
    if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return integerText(*i);
    }
    if (const auto* c = std::get_if<Currency>(&v)) {
        return formatCurrency(*c, "");
    }
    if (const auto* u = std::get_if<UnrepresentableNumber>(&v)) {
        return formatStoredNumber(u->stored, "");
    }
    return {};
}

// The current value must hold an UnrepresentableNumber, otherwise std::get throws
// std::bad_variant_access in place of this error. The text in what ends the message's sentence.
void Field::unrepresentable(const char* what) const {
    const auto& u = std::get<UnrepresentableNumber>(value());
    throw ERangeError("The stored value " + formatStoredNumber(u.stored, "") + " of field '" +
                      name_ + "' is not " + what);
}

// Gathers the value in 64 bits and narrows it after one range check, so text and amounts beyond 32
// bits raise an error rather than wrap. A null in a number field reads 0.
std::int32_t Field::asInteger() const {
    const Value& v = value();
    std::int64_t result = 0;
    if (db::isNull(v)) {
        if (type_ == FieldType::String) {
            parseInteger(""); // an empty text is not a number
        }
        return 0;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        result = parseInteger(*s);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        result = *i;
    } else if (const auto* c = std::get_if<Currency>(&v)) {
        result = c->roundWholeHalfEven();
    } else {
        unrepresentable("a representable integer");
    }
    if (result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
        throw ERangeError("Value of field '" + name_ + "' is out of the integer range");
    }
    return static_cast<std::int32_t>(result);
}

// Null falls through to the last return and reads 0, for text fields too, where asInteger parses
// an empty text instead.
Currency Field::asCurrency() const {
    const Value& v = value();
    if (const auto* s = std::get_if<std::string>(&v)) {
        return parseCurrency(*s);
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return Currency::fromWhole(*i);
    }
    if (const auto* c = std::get_if<Currency>(&v)) {
        return *c;
    }
    if (db::isUnrepresentable(v)) {
        unrepresentable("a representable amount");
    }
    return {};
}

double Field::asFloat() const {
    const Value& v = value();
    // Integers are cast directly rather than through asCurrency, whose range of whole numbers is
    // smaller by the factor Scale.
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* u = std::get_if<UnrepresentableNumber>(&v)) {
        return u->stored;
    }
    // Text, amounts and null take this way, so null gives 0 and text must be something that
    // parseCurrency accepts.
    return asCurrency().toDouble();
}

// Text ignores the format. An integer without a format is plain digits, while amounts and stored
// numbers hand even an empty format on to their formatter.
std::string Field::formatted(const Value& v, const std::string& format) const {
    if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return format.empty() ? integerText(*i) : formatInteger(*i, format);
    }
    if (const auto* c = std::get_if<Currency>(&v)) {
        return formatCurrency(*c, format);
    }
    if (const auto* u = std::get_if<UnrepresentableNumber>(&v)) {
        return formatStoredNumber(u->stored, format);
    }
    return {};
}

std::string Field::displayTextOf(const Value& v) const {
    return formatted(v, displayFormat_);
}

std::string Field::editTextOf(const Value& v) const {
    return formatted(v, editFormat_.empty() ? displayFormat_ : editFormat_);
}

std::string Field::displayText() const {
    return displayTextOf(value());
}
std::string Field::editText() const {
    return editTextOf(value());
}

// This and the setters below only wrap the argument, so they share the one path through setValue
// and its validation.
void Field::setAsString(const std::string& text) {
    setValue(Value(text));
}
void Field::setAsInteger(std::int64_t v) {
    setValue(Value(v));
}
void Field::setAsCurrency(Currency v) {
    setValue(Value(v));
}
void Field::clear() {
    setValue(Value());
}

// Judges a character on its own, not its place: for an integer field "1-2" passes character by
// character, and refusing it is left to the parsing of the whole text.
bool Field::isValidChar(char32_t c) const {
    const bool digit = c >= U'0' && c <= U'9';
    switch (type_) {
    case FieldType::String:
        return true;
    case FieldType::Integer:
    case FieldType::AutoInc:
        return digit || c == U'+' || c == U'-';
    case FieldType::Currency:
        // The separator is a char, which may be signed; going through unsigned char keeps a byte
        // above 7F from turning into a huge char32_t that matches nothing.
        return digit || c == U'+' || c == U'-' || c == U'e' || c == U'E' ||
               c == static_cast<char32_t>(
                        static_cast<unsigned char>(formatSettings().decimalSeparator));
    }
    return false;
}

} // namespace platform::db
