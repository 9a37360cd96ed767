#pragma once

#include "platform/db/Table.h"

// Shared by the data container's rules and operations; not part of the layer's interface.
namespace data_internal {

// The value of a field in the current row of a table that holds at most one row per client; a
// closed table or a client without a row counts as zero, as the host leaves such values empty.
inline platform::db::Currency currentOrZero(const platform::db::Table& table,
                                            const platform::db::Field& field) {
    if (!table.active())
        return {};
    if (!table.editing() && table.isEmpty())
        return {};
    return field.asCurrency();
}

} // namespace data_internal
