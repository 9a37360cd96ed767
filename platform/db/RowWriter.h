#pragma once

#include "Field.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::db::detail {

class StoredTable;

// Writes a cursor's records, each in a transaction of its own (a savepoint inside a unit of
// work). An edit and a delete are optimistic: they apply only while the row still holds what
// this user read, and otherwise fail as a conflict that says whether another user changed or
// deleted the row.
class RowWriter {
public:
    using Fields = std::vector<std::unique_ptr<Field>>;
    RowWriter(const StoredTable& table, const Fields& fields);

    // Runs inside a write's transaction, after the write and before the commit, with the row's
    // key: what the writer's caller reads there is read under the same lock, in the same
    // transaction. A failure in it undoes the write.
    using BeforeCommit = std::function<void(std::int64_t key)>;

    // Stores a new record and returns its row key. An empty autoincrement field first gets one
    // more than the largest value in the table, in the record; a failed insert leaves the
    // record as it was.
    std::int64_t insert(std::vector<Value>& record, const BeforeCommit& then = {});
    // Writes the record over the row, which must still hold `read`.
    void update(std::int64_t key, const std::vector<Value>& record, const std::vector<Value>& read,
                const BeforeCommit& then = {});
    // Removes the row, which must still hold `read`; a row that is gone already is no error.
    void remove(std::int64_t key, const std::vector<Value>& read, const BeforeCommit& then = {});

    // Whether the record holds, field for field, what was read: nothing to write.
    bool unchanged(const std::vector<Value>& record, const std::vector<Value>& read) const;

private:
    // The WHERE part that matches the row only while it still holds what was read.
    std::string unchangedCondition(std::int64_t key, const std::vector<Value>& read,
                                   std::vector<Value>& binds) const;
    bool exists(std::int64_t key) const;

    const StoredTable& table_;
    const Fields& fields_;
    std::vector<std::string> columns_; // per field: its column as an identifier, "" if calculated
    std::string byKey_;                // "<row key> = ?"
    std::string exists_;               // whether the row is there
};

} // namespace platform::db::detail
