#pragma once

#include "Currency.h"
#include "FieldType.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::db {

class Table;

enum class FieldKind { Data, Calculated };

// A persistent field object of a dataset: the declared view of one column of the current record.
class Field {
public:
    Field(Table& table, std::string name, FieldType type, int size, FieldKind kind);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    Table& dataSet() const { return table_; }
    const std::string& fieldName() const { return name_; }
    FieldType dataType() const { return type_; }
    FieldKind fieldKind() const { return kind_; }
    bool calculated() const { return kind_ == FieldKind::Calculated; }
    int size() const { return size_; } // width of a text field, 0 otherwise

    const std::string& displayFormat() const { return displayFormat_; }
    void setDisplayFormat(std::string format) { displayFormat_ = std::move(format); }
    const std::string& editFormat() const { return editFormat_; }
    void setEditFormat(std::string format) { editFormat_ = std::move(format); }
    bool readOnly() const { return readOnly_ || type_ == FieldType::AutoInc; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // The largest amount, either way, that a money field takes; a larger one is refused on
    // assignment with an EDatabaseError of kind OutOfRange. None: the range of an amount.
    const std::optional<Currency>& maxMagnitude() const { return maxMagnitude_; }
    void setMaxMagnitude(std::optional<Currency> limit) { maxMagnitude_ = limit; }

    // Reading the current record (inside OnValidate: the proposed value). A stored number that
    // the type cannot hold (UnrepresentableNumber) reads as that number in text and as a float;
    // asInteger and asCurrency raise ERangeError for it.
    const Value& value() const;
    bool isNull() const;
    bool isUnrepresentable() const { return db::isUnrepresentable(value()); }
    std::string asString() const;   // plain text: digits for numbers, "" for null
    std::int32_t asInteger() const; // a text field is converted (EConvertError when it is none)
    Currency asCurrency() const;    // null reads 0
    double asFloat() const;
    std::string displayText() const; // with the display format
    std::string editText() const;    // with the edit format, else the display format
    // The same texts for a value of this field that is not the current record's (grid rows).
    std::string displayTextOf(const Value& value) const;
    std::string editTextOf(const Value& value) const;

    // Writing the current record; the dataset must be in edit or insert state (or computing its
    // calculated fields, for a calculated field). The value passes OnValidate first: a throw there
    // keeps the old value. Text is parsed for the field's type: text that is not a number raises
    // EFieldConversionError ("'x' is not a valid integer value for field 'WONING'"). A value
    // the field cannot hold (a number out of its range, an amount above maxMagnitude, a text
    // of more characters than the width) is an EDatabaseError of kind OutOfRange.
    void setValue(Value value);
    void setAsString(const std::string& text);
    void setText(const std::string& text) { setAsString(text); }
    void setAsInteger(std::int64_t value);
    void setAsCurrency(Currency value);
    void clear();

    // The characters that the field's type lets a user type (integer: sign and digits; money:
    // decimal separator, sign, digits, exponent; text: anything).
    bool isValidChar(char32_t c) const;

    // Raised with the field holding the proposed value; throw to refuse it.
    std::function<void(Field&)> onValidate;
    std::function<void(Field&)> onChange;

private:
    friend class Table;
    // The value converted to this field's type; text that is not a number is an EDatabaseError
    // naming the field.
    Value convert(Value value) const;
    std::string fitted(std::string text) const;
    Currency checkedAmount(Currency amount, const std::string& typed) const;
    [[noreturn]] void unrepresentable(const char* what) const;
    std::string formatted(const Value& value, const std::string& format) const;
    Table& table_;
    std::string name_;
    FieldType type_;
    int size_;
    FieldKind kind_;
    std::string displayFormat_;
    std::string editFormat_;
    bool readOnly_ = false;
    std::optional<Currency> maxMagnitude_;
    int index_ = -1; // position in the table's record buffer
};

} // namespace platform::db
