#pragma once

#include "platform/db/Table.h"

// Every write of the module goes through here, so each one is durable the moment it is made: the
// record is written, the engine saves the table's changes to disk, and the table is re-read, so
// that every control shows what is stored.

enum class RecordWrite {
    Post,          // post the pending record
    PostIfChanged, // post it when something changed in it, cancel it otherwise
    Delete,        // delete the current record
};

// Writes the current record of the table as asked, then saves and re-reads the table. Errors of
// the engine travel on; a refused post leaves the record pending, for the user to put right.
void StoreRecord(platform::db::Table& table, RecordWrite write = RecordWrite::Post);

// Shows the wait cursor while the database works, a wait for another user's lock included, for as
// long as the object lives; nothing without a GUI application. Scoped so that it is gone again
// before any message about the work is shown.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_ = false;
};

// Deletes the current record and stores the change, when the open table (as filtered and linked)
// holds one. Returns whether it deleted.
bool DeleteCurrentRecord(platform::db::Table& table);
