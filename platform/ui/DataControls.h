#pragma once

// What the data-aware controls share about typed characters and their dataset's state.

#include "platform/db/Table.h"

#include <QChar>

namespace platform::ui::detail {

// A character that ends up as text (not a control character).
inline bool isPrintable(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() != 0x7F;
}

// The dataset holds a pending record (being edited or inserted).
inline bool isEditing(const db::Table* table) {
    return table != nullptr && table->editing();
}

} // namespace platform::ui::detail
