#include "Field.h"

#include "FormatSettings.h"
#include "platform/errors/Errors.h"

#include <limits>

namespace platform::db {

namespace {

std::string integerText(std::int64_t v) {
    return std::to_string(v);
}

// Cuts a text to the field's width without splitting a UTF-8 character.
std::string fitWidth(std::string text, int size) {
    if (size <= 0 || text.size() <= static_cast<std::size_t>(size)) {
        return text;
    }
    std::size_t cut = static_cast<std::size_t>(size);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

} // namespace

Field::Field(Table& table, std::string name, FieldType type, int size, FieldKind kind)
    : table_(table)
    , name_(std::move(name))
    , type_(type)
    , size_(type == FieldType::String ? size : 0)
    , kind_(kind) {}

Value Field::convert(Value v) const {
    if (db::isNull(v)) {
        return v;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        if (s->empty()) {
            return {};
        }
        switch (type_) {
        case FieldType::String:
            return fitWidth(std::move(*s), size_);
        case FieldType::Integer:
        case FieldType::AutoInc: {
            long long parsed = 0;
            try {
                parsed = parseInteger(*s);
            } catch (const Exception&) {
                throw EFieldConversionError(
                    "'" + *s + "' is not a valid integer value for field '" + name_ + "'");
            }
            if (parsed < std::numeric_limits<std::int32_t>::min() ||
                parsed > std::numeric_limits<std::int32_t>::max()) {
                throw EFieldConversionError(
                    "'" + *s + "' is not a valid integer value for field '" + name_ + "'");
            }
            return static_cast<std::int64_t>(parsed);
        }
        case FieldType::Currency:
            try {
                return parseCurrency(*s);
            } catch (const Exception&) {
                throw EFieldConversionError(
                    "'" + *s + "' is not a valid floating point value for field '" + name_ + "'");
            }
        }
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        switch (type_) {
        case FieldType::String:
            return fitWidth(integerText(*i), size_);
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (*i < std::numeric_limits<std::int32_t>::min() ||
                *i > std::numeric_limits<std::int32_t>::max()) {
                throw ERangeError("Value " + integerText(*i) + " is out of range for field '" +
                                  name_ + "'");
            }
            return v;
        case FieldType::Currency:
            if (*i > std::numeric_limits<std::int64_t>::max() / Currency::Scale ||
                *i < std::numeric_limits<std::int64_t>::min() / Currency::Scale) {
                throw ERangeError("Value " + integerText(*i) + " is out of range for field '" +
                                  name_ + "'");
            }
            return Currency::fromWhole(*i);
        }
    }
    const Currency c = std::get<Currency>(v);
    switch (type_) {
    case FieldType::String:
        return fitWidth(formatCurrency(c, ""), size_);
    case FieldType::Integer:
    case FieldType::AutoInc:
        return convert(Value(c.roundWholeHalfEven()));
    case FieldType::Currency:
        return v;
    }
    return v;
}

bool Field::isNull() const {
    return db::isNull(value());
}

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
    return {};
}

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
    } else {
        result = std::get<Currency>(v).roundWholeHalfEven();
    }
    if (result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
        throw ERangeError("Value of field '" + name_ + "' is out of the integer range");
    }
    return static_cast<std::int32_t>(result);
}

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
    return {};
}

double Field::asFloat() const {
    const Value& v = value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    return asCurrency().toDouble();
}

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

bool Field::isValidChar(char32_t c) const {
    const bool digit = c >= U'0' && c <= U'9';
    switch (type_) {
    case FieldType::String:
        return true;
    case FieldType::Integer:
    case FieldType::AutoInc:
        return digit || c == U'+' || c == U'-';
    case FieldType::Currency:
        return digit || c == U'+' || c == U'-' || c == U'e' || c == U'E' ||
               c == static_cast<char32_t>(
                        static_cast<unsigned char>(formatSettings().decimalSeparator));
    }
    return false;
}

} // namespace platform::db
