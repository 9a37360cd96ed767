#pragma once

#include "Field.h"
#include "SqlText.h"
#include "driver/Driver.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {
class Database;
}

namespace platform::db::detail {

// How a table names itself in its messages: by its component ("Tbl_Pga_Monumenten: ..."), and
// by the stored table and where it is ("table 'Pga_Monumenten' (file '.../vesk.sqlite')").
class TableLabel {
public:
    TableLabel(const std::string& component, const std::string& tableName)
        : component_(component)
        , tableName_(tableName) {}

    [[noreturn]] void fail(const std::string& message) const;
    // The technical text of a failure, as fail() gives it, for an error that leads with a line
    // for the user (Messages.h).
    std::string technical(const std::string& message) const;
    std::string where() const;

    // While open: the table as the file names it, and its database.
    void bind(std::string real, const Database* db);
    void unbind() { bind({}, nullptr); }

private:
    const std::string& component_;
    const std::string& tableName_;
    std::string real_;
    const Database* db_ = nullptr;
};

// A table of the database as opening finds it (through the connection's driver): its real
// name, its columns with their declared types, its primary index and its named indexes.
class StoredTable {
public:
    // Resolves the desktop name ("Pga_Monumenten", "Belplichtige.db") and reads the table's
    // columns; a missing table, or one without row keys, fails naming the file.
    StoredTable(Database& db, const std::string& desktopName, TableLabel& label);

    Database& database() const { return db_; }
    const std::string& name() const { return real_; }
    const std::string& quoted() const { return quoted_; } // as an identifier in SQL
    const std::vector<std::string>& primaryKey() const { return pkCols_; }

    using Column = driver::Column;
    const Column* column(const std::string& name) const; // case-insensitive; null when none
    // The column as a filter compares it; nothing when the table has none of that name.
    std::optional<FilterColumn> filterColumn(const std::string& name) const;
    // The column that holds a declared data field: a missing column or one whose declaration
    // is not the field's desktop type fails naming the table, the field and both types.
    const Column& columnOf(const Field& field) const;

    // The columns of a named index in index order; an empty name is the primary index. A name
    // that the table does not have fails naming the table and index.
    std::vector<std::string> indexColumns(const std::string& indexName) const;

private:
    Database& db_;
    const TableLabel& label_;
    std::string real_;
    std::string quoted_;
    std::map<std::string, Column> columns_; // by upper-case name
    std::vector<std::string> pkCols_;
};

} // namespace platform::db::detail
