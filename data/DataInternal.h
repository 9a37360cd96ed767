#pragma once

#include "data/CallState.h"
#include "platform/db/Table.h"

#include <QString>

// Shared by the data container's rules and operations; not part of the layer's interface.
namespace data_internal {

// A widget of the window that the data container serves, found by its objectName under
// Frm_Hoofd. Null when there is no window or it has no such widget: the data rules then run
// without touching the screen.
template <typename Widget>
Widget* findWindowPart(const char* objectName) {
    if (Frm_Hoofd.isNull())
        return nullptr;
    return Frm_Hoofd->findChild<Widget*>(QString::fromLatin1(objectName));
}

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
