#include "StoredTable.h"

#include "Session.h"
#include "Sqlite.h"
#include "platform/errors/Errors.h"

#include <algorithm>

namespace platform::db::detail {

namespace {

std::string compactUpper(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\t') {
            out += c;
        }
    }
    return toUpper(out);
}

// The declared SQLite type that records a field's desktop type (see docs/architecture.md).
std::string declaredType(const Field& f) {
    switch (f.dataType()) {
    case FieldType::String:
        return "ALPHA CHAR(" + std::to_string(f.size()) + ")";
    case FieldType::Integer:
        return "LONG INT";
    case FieldType::AutoInc:
        return "AUTOINC INT";
    case FieldType::Currency:
        return "MONEY REAL";
    }
    return {};
}

FieldType typeOfDeclaration(const std::string& decl) {
    const std::string d = compactUpper(decl);
    if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos ||
        d.find("CLOB") != std::string::npos) {
        return FieldType::String;
    }
    if (d.find("INT") != std::string::npos) {
        return FieldType::Integer;
    }
    return FieldType::Currency;
}

} // namespace

void TableLabel::fail(const std::string& message) const {
    throw EDatabaseError((component_.empty() ? tableName_ : component_) + ": " + message);
}

std::string TableLabel::where() const {
    return "table '" + (real_.empty() ? tableName_ : real_) + "'" +
           (db_ ? " (file '" + db_->path() + "')" : std::string());
}

void TableLabel::bind(std::string real, const Database* db) {
    real_ = std::move(real);
    db_ = db;
}

StoredTable::StoredTable(Database& db, const std::string& desktopName, TableLabel& label)
    : db_(db)
    , label_(label) {
    label.bind({}, &db);
    const auto resolved = db.resolveTable(desktopName);
    if (!resolved) {
        label.fail("Table '" + desktopName + "' does not exist in file '" + db.path() + "'");
    }
    real_ = *resolved;
    quoted_ = quoteIdent(real_);
    label.bind(real_, &db);
    std::vector<std::pair<std::int64_t, std::string>> pk;
    {
        Statement info(db, "PRAGMA table_info(" + quoted_ + ")");
        while (info.step()) {
            Column c{info.columnText(1), info.columnText(2)};
            if (const auto k = info.columnInt(5); k > 0) {
                pk.emplace_back(k, c.name);
            }
            columns_[toUpper(c.name)] = std::move(c);
        }
    }
    std::sort(pk.begin(), pk.end());
    for (auto& p : pk) {
        pkCols_.push_back(p.second);
    }
    try {
        Statement probe(db, "SELECT rowid FROM " + quoted_ + " LIMIT 0");
    } catch (const EDatabaseError&) {
        label.fail(label.where() + " has no row keys (a WITHOUT ROWID table cannot be opened)");
    }
}

const StoredTable::Column* StoredTable::column(const std::string& name) const {
    const auto it = columns_.find(toUpper(name));
    return it == columns_.end() ? nullptr : &it->second;
}

std::optional<FilterColumn> StoredTable::filterColumn(const std::string& name) const {
    const Column* c = column(name);
    if (!c) {
        return std::nullopt;
    }
    return FilterColumn{c->name, typeOfDeclaration(c->type)};
}

const StoredTable::Column& StoredTable::columnOf(const Field& f) const {
    const Column* c = column(f.fieldName());
    if (!c) {
        label_.fail("Field '" + f.fieldName() + "' not found in " + label_.where());
    }
    if (compactUpper(c->type) != compactUpper(declaredType(f))) {
        label_.fail("Field '" + f.fieldName() + "' of " + label_.where() + " is of type '" +
                    c->type + "', expected '" + declaredType(f) + "'");
    }
    return *c;
}

std::vector<std::string> StoredTable::indexColumns(const std::string& indexName) const {
    if (indexName.empty()) {
        return pkCols_;
    }
    std::string found;
    {
        Statement list(db_, "PRAGMA index_list(" + quoted_ + ")");
        while (list.step()) {
            const std::string n = list.columnText(1);
            if (equalsNoCase(n, real_ + "." + indexName)) {
                found = n;
            }
        }
    }
    if (found.empty()) {
        label_.fail("Index '" + indexName + "' does not exist for " + label_.where());
    }
    std::vector<std::pair<std::int64_t, std::string>> cols;
    Statement info(db_, "PRAGMA index_info(" + quoteIdent(found) + ")");
    while (info.step()) {
        cols.emplace_back(info.columnInt(0), info.columnText(2));
    }
    std::sort(cols.begin(), cols.end());
    std::vector<std::string> out;
    for (auto& c : cols) {
        out.push_back(c.second);
    }
    return out;
}

} // namespace platform::db::detail
