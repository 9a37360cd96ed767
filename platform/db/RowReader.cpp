/*
 * Reads one stored table by row key: single records, batches, key lists, whole ranges, and where a
 * row stands in a range. The constructor makes the fixed pieces of SQL; the methods add the WHERE
 * and ORDER BY of a Range and bind the values in the order their marks appear in the text. The
 * Range must be bound, and its link computed, before it is passed in. Rows become records in
 * recordAt(). The cache is filled and asked by callers through keep() and cached(); the reading
 * methods do not look in it.
 */
#include "RowReader.h"

#include "Range.h"
#include "Session.h"
#include "Statement.h"
#include "StoredTable.h"
#include "Text.h"
#include "driver/Driver.h"

namespace platform::db::detail {

RowReader::RowReader(const StoredTable& table, const Fields& fields)
    : table_(table)
    , fields_(fields) {
    std::string select;
    // Maps each field to its place in the select list, with -1 for a calculated field. Fields A, B
    // (calculated) and C give 0, -1 and 1.
    selectIndex_.assign(fields.size(), -1);
    int next = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = *fields[i];
        if (f.calculated()) {
            continue;
        }
        select += (select.empty() ? "" : ", ") + quoteIdent(table.columnOf(f).name);
        selectIndex_[i] = next++;
    }
    const std::string rowKey = table.database().dialect().rowKey();
    // With calculated fields only, the row key keeps the SELECT valid; recordAt() then reads no
    // column at all.
    if (select.empty()) {
        select = rowKey;
    }
    select_ = select;
    fetch_ = "SELECT " + select + " FROM " + table.quoted() + " WHERE " + rowKey + " = ?";
    keyQuery_ = "SELECT " + rowKey + " FROM " + table.quoted();
    keyedQuery_ = "SELECT " + rowKey + ", " + select + " FROM " + table.quoted();
}

RowReader::~RowReader() = default;

// The argument first is the number of columns ahead of the fields: 0 after fetch_, 1 after
// keyedQuery_, which starts with the key. Calculated fields keep a default Value.
std::vector<Value> RowReader::recordAt(const Statement& st, int first) const {
    std::vector<Value> record(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (selectIndex_[i] >= 0) {
            record[i] = st.column(first + selectIndex_[i], fields_[i]->dataType());
        }
    }
    return record;
}

std::vector<RowReader::KeyedRow> RowReader::keyedRecords(Statement& st) {
    std::vector<KeyedRow> out;
    while (st.step()) {
        out.emplace_back(st.columnInt(0), recordAt(st, 1));
    }
    return out;
}

// Gives false when no row has the key, and then leaves record as it was.
bool RowReader::read(std::int64_t key, std::vector<Value>& record) {
    Statement fetch(table_.database(), fetch_);
    fetch.bindInt(1, key);
    if (!fetch.step()) {
        return false;
    }
    record = recordAt(fetch, 0);
    return true; // the statement's end ends the read transaction at once
}

// Looks up at most ReadAhead keys. The statement has no ORDER BY and a key without a row is simply
// absent, so match the results by their key and not by position.
std::vector<RowReader::KeyedRow> RowReader::readMany(const std::vector<std::int64_t>& keys) {
    const std::string rowKey = table_.database().dialect().rowKey();
    if (readMany_.empty()) {
        std::string marks;
        for (std::size_t i = 0; i < ReadAhead; ++i) {
            marks += i == 0 ? "?" : ", ?";
        }
        readMany_ = keyedQuery_ + " WHERE " + rowKey + " IN (" + marks + ")";
    }
    // One text for any number of keys: the places left over hold null, which matches no row.
    Statement st(table_.database(), readMany_);
    for (std::size_t i = 0; i < ReadAhead; ++i) {
        const int place = static_cast<int>(i + 1);
        if (i < keys.size()) {
            st.bindInt(place, keys[i]);
        } else {
            st.bind(place, Value());
        }
    }
    return keyedRecords(st);
}

std::vector<std::int64_t> RowReader::keys(const Range& range) {
    std::vector<std::int64_t> out;
    if (range.holdsNothing()) {
        return out;
    }
    std::vector<Value> binds;
    // Calling where() fills binds while the text is being made, so the values can only be bound
    // after this line.
    Statement st(table_.database(), keyQuery_ + range.where(binds) + range.orderBy());
    st.bindAll(binds);
    while (st.step()) {
        out.push_back(st.columnInt(0));
    }
    return out;
}

// The callback start runs with the values bound but before the first row is read, and not at all
// when the range holds nothing.
std::vector<RowReader::KeyedRow>
RowReader::keyedRows(const Range& range, const std::function<void(Statement&)>& start) {
    if (range.holdsNothing()) {
        return {};
    }
    std::vector<Value> binds;
    Statement st(table_.database(), keyedQuery_ + range.where(binds) + range.orderBy());
    st.bindAll(binds);
    if (start) {
        start(st);
    }
    return keyedRecords(st);
}

// Needs no holdsNothing() check: a null link value is bound like any other and matches no row. The
// index hint has to stand between the table's name and the WHERE.
std::optional<std::int64_t> RowReader::first(const Range& range) {
    std::vector<Value> binds;
    Statement st(table_.database(), keyQuery_ + range.inIndexOrder() + range.where(binds) +
                                        range.orderBy() + " LIMIT 1");
    st.bindAll(binds);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.columnInt(0);
}

// Makes the columns that ask about one row: whether it is in the range, then for each of others
// whether it sorts after that row. For an index on A and one other row, the second is (A, key) >
// (SELECT A, key ... WHERE key = ?).
std::string RowReader::standingColumns(const Range& range, const std::vector<std::int64_t>& others,
                                       std::vector<Value>& binds) const {
    // The same range asks the same question after every post: its text is kept, made again
    // only when what the range's WHERE is made of changed.
    const std::size_t linkWidth = range.linked() ? range.linkValues().size() : 0;
    // Only what shapes the text is compared: the link's width and the number of others, not their
    // values, which are bound anew each time.
    if (!standing_.text.empty() && standing_.linkWidth == linkWidth &&
        standing_.others == others.size() && standing_.order == range.orderColumns() &&
        standing_.filterSql == range.filterSql()) {
        range.whereBinds(binds);
        binds.insert(binds.end(), others.begin(), others.end());
        return standing_.text;
    }
    const std::string where = range.where(binds);
    binds.insert(binds.end(), others.begin(), others.end());
    // CASE turns an unknown outcome, such as a comparison with a null column, into 0. Without a
    // WHERE every row is in the range, hence the constant 1.
    std::string holds = where.empty() ? "1"
                                      : "CASE WHEN " + where.substr(std::string(" WHERE ").size()) +
                                            " THEN 1 ELSE 0 END";
    const std::string rowKey = table_.database().dialect().rowKey();
    std::string order;
    for (const auto& c : range.orderColumns()) {
        order += quoteIdent(c) + ", ";
    }
    order += rowKey;
    std::string sql = holds;
    // If the other row no longer exists, the subselect gives null and so does the comparison; a
    // null among the compared columns can do the same.
    for (std::size_t i = 0; i < others.size(); ++i) {
        // Row values compare column by column, as the order sorts.
        sql += ", (" + order + ") > (SELECT " + order + " FROM " + table_.quoted() + " WHERE " +
               rowKey + " = ?)";
    }
    standing_ = {linkWidth, range.filterSql(), range.orderColumns(), others.size(), sql};
    return sql;
}

// The first column tells whether the row is in the range, the rest fill after in the order of
// others. The columns 1, 0, null give inRange true and after {false, nullopt}; nullopt means the
// order could not be decided.
RowReader::Standing RowReader::standingOf(const std::vector<std::optional<std::int64_t>>& columns) {
    Standing out;
    out.inRange = !columns.empty() && columns.front() && *columns.front() != 0;
    for (std::size_t i = 1; i < columns.size(); ++i) {
        out.after.push_back(columns[i] ? std::optional<bool>(*columns[i] != 0) : std::nullopt);
    }
    return out;
}

// Answers for the row with this key in one statement, and reads its record too when record is
// given. Gives nullopt when the row does not exist, leaving record untouched.
std::optional<RowReader::Standing> RowReader::standing(const Range& range, std::int64_t key,
                                                       const std::vector<std::int64_t>& others,
                                                       std::vector<Value>* record) {
    std::vector<Value> binds;
    std::string sql = "SELECT " + standingColumns(range, others, binds);
    if (record) {
        sql += ", " + select_;
    }
    // Bound last, because its mark stands in the WHERE, after those in the select list.
    binds.emplace_back(key);
    Statement st(table_.database(), sql + " FROM " + table_.quoted() + " WHERE " +
                                        table_.database().dialect().rowKey() + " = ?");
    st.bindAll(binds);
    if (!st.step()) {
        return std::nullopt;
    }
    std::vector<std::optional<std::int64_t>> columns;
    // One column for the range and one for each other row, hence <=. With two others these are
    // columns 0 to 2, and the record starts at 3.
    for (std::size_t i = 0; i <= others.size(); ++i) {
        const int col = static_cast<int>(i);
        columns.push_back(st.columnIsNull(col) ? std::nullopt : std::optional(st.columnInt(col)));
    }
    Standing out = standingOf(columns);
    if (record) {
        *record = recordAt(st, static_cast<int>(others.size() + 1));
    }
    return out;
}

// Finds the first row, in the range's order, whose leading primary key columns equal keyValues.
// Fewer values than the key has columns match on the leading ones; there may not be more.
std::optional<std::int64_t> RowReader::find(const Range& range,
                                            const std::vector<Value>& keyValues) {
    std::vector<Value> binds;
    const std::string where = range.where(binds);
    std::string sql = keyQuery_ + where;
    for (std::size_t i = 0; i < keyValues.size(); ++i) {
        // Only the first condition can open the WHERE, and only when the range brought none of its
        // own.
        sql += (where.empty() && i == 0 ? " WHERE " : " AND ") +
               quoteIdent(table_.primaryKey()[i]) + " = ?";
        binds.push_back(keyValues[i]);
    }
    if (range.holdsNothing()) {
        return std::nullopt;
    }
    Statement st(table_.database(), sql + range.orderBy() + " LIMIT 1");
    st.bindAll(binds);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.columnInt(0);
}

// The pointer leads into the cache, so it must not be used after a keep() that empties the cache
// or replaces this record.
const std::vector<Value>* RowReader::cached(std::int64_t key) const {
    const auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : &it->second;
}

// A full cache is emptied whole before the record goes in, even if the key was already there. A
// record held under the same key is replaced.
const std::vector<Value>& RowReader::keep(std::int64_t key, std::vector<Value> record) {
    if (cache_.size() >= CacheLimit) {
        cache_.clear();
    }
    return cache_.insert_or_assign(key, std::move(record)).first->second;
}

} // namespace platform::db::detail
