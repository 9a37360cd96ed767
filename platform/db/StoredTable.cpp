/*
 * Looks up a table by its desktop name, reads its columns and primary key through the connection's
 * driver, and words the errors about it. The StoredTable constructor fills the column map and key
 * list once; later lookups read them, while named indexes are asked of the driver at each call.
 * TableLabel is shared with the owner of the table and gives each message its prefix and location.
 */
#include "StoredTable.h"

#include "Messages.h"
#include "Session.h"
#include "Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>

namespace platform::db::detail {

void TableLabel::fail(const std::string& message) const {
    throw EDatabaseError(technical(message));
}

std::string TableLabel::technical(const std::string& message) const {
    return (component_.empty() ? tableName_ : component_) + ": " + message;
}

std::string TableLabel::where() const {
    // Until the real name is known the desktop name stands in, and without a database the location
    // is left out.
    return "table '" + (real_.empty() ? tableName_ : real_) + "'" +
           (db_ ? " (" + db_->where() + ")" : std::string());
}

void TableLabel::bind(std::string real, const Database* db) {
    real_ = std::move(real);
    db_ = db;
}

StoredTable::StoredTable(Database& db, const std::string& desktopName, TableLabel& label)
    : db_(db)
    , label_(label) {
    // Clears the real name of an earlier opening, so a failure during the lookup cannot name the
    // previous table.
    label.bind({}, &db);
    const auto resolved = db.resolveTable(desktopName);
    if (!resolved) {
        throw tableMissing(desktopName, label.technical("Table '" + desktopName +
                                                        "' does not exist in " + db.where()));
    }
    real_ = *resolved;
    quoted_ = quoteIdent(real_);
    label.bind(real_, &db);
    const driver::TableInfo info = db.connection().describeTable(real_);
    std::vector<std::pair<int, std::string>> pk;
    for (const auto& c : info.columns) {
        // primaryKey is the column's place within the key, not its place in the table. With B at 2
        // and A at 1, sorting the pairs gives A, B; a column at 0 is left out.
        if (c.primaryKey > 0) {
            pk.emplace_back(c.primaryKey, c.name);
        }
        columns_[toUpper(c.name)] = c;
    }
    std::sort(pk.begin(), pk.end());
    for (auto& p : pk) {
        pkCols_.push_back(p.second);
    }
    if (!info.hasRowKeys) {
        // SQLite: a WITHOUT ROWID table; a server: a table without the row-key column.
        label.fail(label.where() + " has no row keys to address its rows by (" +
                   db.dialect().rowKey() + ")");
    }
}

// The pointer leads into columns_, which is filled only in the constructor, so it holds as long as
// this object does.
const StoredTable::Column* StoredTable::column(const std::string& name) const {
    const auto it = columns_.find(toUpper(name));
    return it == columns_.end() ? nullptr : &it->second;
}

std::optional<FilterColumn> StoredTable::filterColumn(const std::string& name) const {
    const Column* c = column(name);
    if (!c) {
        return std::nullopt;
    }
    return FilterColumn{c->name, c->type};
}

const StoredTable::Column& StoredTable::columnOf(const Field& f) const {
    const Column* c = column(f.fieldName());
    if (!c) {
        throw fieldMissing(
            real_, f.fieldName(),
            label_.technical("Field '" + f.fieldName() + "' not found in " + label_.where()));
    }
    const std::string expected = db_.dialect().declaredType(f.dataType(), f.size());
    // Both declarations go through compactUpper, so only differences that remain after it count as
    // another type.
    if (compactUpper(c->declared) != compactUpper(expected)) {
        throw fieldOfOtherType(real_, f.fieldName(), c->declared, expected,
                               label_.technical("Field '" + f.fieldName() + "' of " +
                                                label_.where() + " is of type '" + c->declared +
                                                "', expected '" + expected + "'"));
    }
    return *c;
}

std::vector<std::string> StoredTable::indexColumns(const std::string& indexName) const {
    // The list can be empty when the table has no primary key; callers such as Table::findKey
    // check for that.
    if (indexName.empty()) {
        return pkCols_;
    }
    auto columns = db_.connection().indexColumns(real_, indexName);
    if (!columns) {
        throw indexMissing(
            real_, indexName,
            label_.technical("Index '" + indexName + "' does not exist for " + label_.where()));
    }
    // Dereferencing the optional gives an lvalue, so without the move the vector would be copied.
    return std::move(*columns);
}

} // namespace platform::db::detail
