#include "data/Store.h"

using platform::db::Table;

void StoreRecord(Table& table, RecordWrite write) {
    switch (write) {
    case RecordWrite::Post:
        table.post();
        break;
    case RecordWrite::PostIfChanged:
        table.checkBrowseMode();
        break;
    case RecordWrite::Delete:
        table.deleteRecord();
        break;
    }
    table.flushBuffers();
    table.refresh();
}

bool DeleteCurrentRecord(Table& table) {
    if (!table.active() || table.recordCount() == 0)
        return false;
    StoreRecord(table, RecordWrite::Delete);
    return true;
}
