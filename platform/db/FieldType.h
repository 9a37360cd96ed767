#pragma once

namespace platform::db {

// The desktop field types: alpha text with a width, long integer, autoincrement, money.
enum class FieldType { String, Integer, AutoInc, Currency };

} // namespace platform::db
