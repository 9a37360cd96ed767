#pragma once

#include "Currency.h"

#include <cstdint>
#include <string>
#include <variant>

namespace platform::db {

// One field value as the engine holds it. An empty text is null, never an empty string.
using Value = std::variant<std::monostate, std::string, std::int64_t, Currency>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

} // namespace platform::db
