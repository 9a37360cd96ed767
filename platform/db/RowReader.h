#pragma once

#include "Field.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db::detail {

class Range;
class Statement;
class StoredTable;

// Reads a table's rows for a cursor: the keys of a range in its order, the first key, a key
// search, and the stored values of one row by key. Every read ends its statement at once, so
// no read transaction stays open between two calls.
class RowReader {
public:
    using Fields = std::vector<std::unique_ptr<Field>>;
    // A row's key and its stored values.
    using KeyedRow = std::pair<std::int64_t, std::vector<Value>>;
    // Maps the declared data fields onto the table's columns; a missing column or a column of
    // another type fails naming the table and the field.
    RowReader(const StoredTable& table, const Fields& fields);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The stored values of the row, one per declared field (calculated fields null); false
    // when the row is gone.
    bool read(std::int64_t key, std::vector<Value>& record);

    std::vector<std::int64_t> keys(const Range& range);
    // The keys of the range in its order, each with its stored row, in one statement: for a
    // range that holds a row or none, where reading the row apart would cost a statement more.
    // `start`, when given, starts the statement's run (bound, before its first step).
    std::vector<KeyedRow> keyedRows(const Range& range,
                                    const std::function<void(Statement&)>& start = {});
    std::optional<std::int64_t> first(const Range& range);
    // The first row of the range whose leading primary-key columns hold the values.
    std::optional<std::int64_t> find(const Range& range, const std::vector<Value>& keyValues);
    // Where a stored row stands in the range's order (its conditions aside) against other
    // rows: whether it comes after each of them (nothing for one that is gone or has a null
    // in the order), and whether the range holds it; nothing when the row is gone. Each row is
    // looked up by its key, nothing is sorted. With a record, the row is read into it as well.
    struct Standing {
        bool inRange = false;
        std::vector<std::optional<bool>> after;
    };
    std::optional<Standing> standing(const Range& range, std::int64_t key,
                                     const std::vector<std::int64_t>& others,
                                     std::vector<Value>* record = nullptr);
    // The same question asked in a statement of its own that names the row's columns (a
    // SELECT of the row, or what an INSERT or UPDATE returns of it): the select list that
    // answers it, its values appended to `binds`; and the answer read from a row of that
    // statement whose columns begin with it.
    std::string standingColumns(const Range& range, const std::vector<std::int64_t>& others,
                                std::vector<Value>& binds) const;
    static Standing standingOf(const std::vector<std::optional<std::int64_t>>& columns);

    // The stored rows of those keys (at most ReadAhead), read in one statement, in no order.
    static constexpr std::size_t ReadAhead = 32;
    std::vector<KeyedRow> readMany(const std::vector<std::int64_t>& keys);

    // Whole rows read for a grid, kept until the range is read again (at most CacheLimit).
    const std::vector<Value>* cached(std::int64_t key) const;
    const std::vector<Value>& keep(std::int64_t key, std::vector<Value> record);
    void forgetCached() { cache_.clear(); }
    void forgetCached(std::int64_t key) { cache_.erase(key); }
    static constexpr std::size_t CacheLimit = 4096;

private:
    // The stored values of the row the statement stands on, one per declared field (calculated
    // fields null), its columns from `first` on.
    std::vector<Value> recordAt(const Statement& st, int first) const;
    // Each row of the statement as its key (the first column) and its record after it.
    std::vector<KeyedRow> keyedRecords(Statement& st);
    const StoredTable& table_;
    const Fields& fields_;
    std::vector<int> selectIndex_; // per field: column of the fetch statement, -1 if calculated
    std::string select_;           // the columns of the fields that are stored
    std::string fetch_;            // the row by its key
    std::string readMany_;         // ReadAhead rows by their keys
    std::string keyQuery_;         // "SELECT <row key> FROM <table>"
    std::string keyedQuery_;       // "SELECT <row key>, <select_> FROM <table>"
    std::map<std::int64_t, std::vector<Value>> cache_;
    // The last standing's select list, for the range's WHERE (the link's width and the filter)
    // and order and that many other rows.
    struct StandingText {
        std::size_t linkWidth = 0;
        std::string filterSql;
        std::vector<std::string> order;
        std::size_t others = 0;
        std::string text;
    };
    mutable StandingText standing_;
};

} // namespace platform::db::detail
