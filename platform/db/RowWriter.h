#pragma once

#include "Field.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db::detail {

class StoredTable;
class Statement;

// What a write reports of its row besides the row itself: a select list over the row's
// columns as stored (integers or null), `count` columns long, and the values of its
// parameters in order.
struct WriteReport {
    std::string columns;
    std::vector<Value> binds;
    std::size_t count = 0;
};
// What the write stored: the row's key, the report's columns, and the row's values per
// field (calculated ones null; nothing after a remove). A trigger that changes the row
// after it is written is not in them.
struct WrittenRow {
    std::int64_t key = 0;
    std::vector<std::optional<std::int64_t>> reported;
    std::vector<Value> stored;
};

// Writes a cursor's records, each in a transaction of its own (a savepoint inside a unit of
// work). An edit and a delete are optimistic: they apply only while the row still holds what
// this user read, and otherwise fail as a conflict that says whether another user changed or
// deleted the row.
class RowWriter {
public:
    using Fields = std::vector<std::unique_ptr<Field>>;
    RowWriter(const StoredTable& table, const Fields& fields);

    using Report = WriteReport;
    using Written = WrittenRow;

    // Runs inside a write's transaction, after the write and before the commit: what the
    // writer's caller reads there is read under the same lock, in the same transaction. A
    // failure in it undoes the write.
    using BeforeCommit = std::function<void(const Written& written)>;

    // Stores a new record and returns its row key; the record takes the values as stored. An
    // empty autoincrement field gets one more than the largest value in the table, assigned in
    // the insert itself; a failed insert leaves the record as it was.
    std::int64_t insert(std::vector<Value>& record, const Report& report = {},
                        const BeforeCommit& then = {});
    // Writes the record over the row, which must still hold `read`.
    void update(std::int64_t key, const std::vector<Value>& record, const std::vector<Value>& read,
                const Report& report = {}, const BeforeCommit& then = {});
    // Removes the row, which must still hold `read`; a row that is gone already is no error.
    void remove(std::int64_t key, const std::vector<Value>& read, const BeforeCommit& then = {});

    // Whether the record holds, field for field, what was read: nothing to write.
    bool unchanged(const std::vector<Value>& record, const std::vector<Value>& read) const;

private:
    // The WHERE part that matches the row only while it still holds what was read.
    std::string unchangedCondition(std::int64_t key, const std::vector<Value>& read,
                                   std::vector<Value>& binds) const;
    bool exists(std::int64_t key) const;
    // The report, the stored fields and the row key, listed.
    std::string rowColumns(const Report& report) const;
    void readRow(const Statement& row, const Report& report, Written& written) const;
    // Runs a write, binding `values`, and reads back the row it wrote (the row of `key`, or the
    // row an insert added) with the report; false when it wrote no row.
    bool runWrite(const std::string& sql, const std::vector<const Value*>& values,
                  std::optional<std::int64_t> key, const Report& report, Written& written);
    // The SELECT of the written row by its key with the report; kept for the next write that
    // asks the same report.
    const std::string& readBackSql(const Report& report);
    // The INSERT of the stored fields, an empty autoincrement field numbered in it; kept for
    // the next record that leaves the same fields empty.
    const std::string& insertSql(const std::vector<Value>& record);

    const StoredTable& table_;
    const Fields& fields_;
    std::vector<std::string> columns_; // per field: its column as an identifier, "" if calculated
    std::string byKey_;                // "<row key> = ?"
    std::string exists_;               // whether the row is there
    std::string fromByKey_;            // " FROM <table> WHERE <row key> = ?"
    std::string stored_;               // the stored fields' columns and the row key, listed
    std::string insertSql_;
    std::string readBack_;
    std::string readBackReport_; // the report's columns readBack_ was made for
    std::vector<bool> numbered_; // per field: numbered in insertSql_
};

} // namespace platform::db::detail
