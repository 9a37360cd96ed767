#pragma once

#include "Currency.h"

#include <cstdint>
#include <string>
#include <variant>

namespace platform::db {

// A number stored in the file that the field's type cannot hold: a money value beyond the range
// of an amount, a fraction or a value beyond 64 bits in an integer field. Reading it never
// fails; it shows as the stored number and is written back unchanged, and only arithmetic on
// it (asCurrency, asInteger) raises.
struct UnrepresentableNumber {
    double stored = 0;
    bool operator==(const UnrepresentableNumber&) const = default;
};

// One field value as the engine holds it. An empty text is null, never an empty string.
using Value =
    std::variant<std::monostate, std::string, std::int64_t, Currency, UnrepresentableNumber>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

inline bool isUnrepresentable(const Value& v) {
    return std::holds_alternative<UnrepresentableNumber>(v);
}

} // namespace platform::db
