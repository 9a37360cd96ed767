#pragma once

// The parts of a cursor over the expense lines, bound to a seeded database without a Table
// driving them, so that each part is tested on its own.

#include "Fixture.h"
#include "platform/db/Range.h"
#include "platform/db/RowReader.h"
#include "platform/db/StoredTable.h"

#include <memory>
#include <string>
#include <vector>

namespace dbtest {

// Client 1: lines 1, 2, 4 and 6 of the declarant and line 3 of the partner; client 2: line 5;
// client 3: none. Line 7 belongs to client 1 and has no description.
extern const char* const CursorSeed;

struct CursorDb : TempDb {
    explicit CursorDb(const std::string& schema = HostSchema)
        : TempDb(schema) {
        exec(CursorSeed);
    }
};

struct CursorParts {
    explicit CursorParts(TempDb& db);

    // The keys of the range as the reader reads them.
    std::vector<std::int64_t> keys() { return reader.keys(range); }

    std::string component = "Tbl_Pga_Monumenten";
    std::string tableName = "Pga_Monumenten";
    std::unique_ptr<platform::db::Table> declared; // closed: only holds the declared fields
    platform::db::detail::TableLabel label{component, tableName};
    platform::db::detail::StoredTable stored;
    platform::db::detail::RowReader reader;
    int masterChanges = 0;
    platform::db::detail::Range range{label, [this](platform::db::Field*, bool) {
                                          ++masterChanges;
                                      }};
};

} // namespace dbtest
