/*
 * Writes, flushes and re-reads a table under a wait cursor; deletion takes the same path once a
 * current record is known to exist.
 */
#include "data/Store.h"

#include <QCursor>
#include <QGuiApplication>

using platform::db::Table;

BusyCursor::BusyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        shown_ = true;
    }
}

BusyCursor::~BusyCursor() {
    // Qt stacks override cursors, so only an object that pushed one may pop one.
    if (shown_)
        QGuiApplication::restoreOverrideCursor();
}

void StoreRecord(Table& table, RecordWrite write) {
    const BusyCursor busy;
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
    // An exception from the write skips both this flush and the re-read, leaving the pending
    // record alone.
    table.flushBuffers();
    table.refresh();
}

bool DeleteCurrentRecord(Table& table) {
    if (!table.active() || table.recordCount() == 0)
        return false;
    StoreRecord(table, RecordWrite::Delete);
    return true;
}
