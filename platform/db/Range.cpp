/*
 * Turns a table's index, its link to a master row and its filter into the WHERE and ORDER BY of a
 * cursor's statements. The settings are plain values that outlive unbind(); bind() derives the
 * index columns and the filter SQL from them, and computeLink() reads the master's values. A
 * setting changed while open has no effect on the SQL until the matching step runs again. where(),
 * whereBinds() and orderBy() only assemble what those steps left.
 */
#include "Range.h"

#include "Session.h"
#include "StoredTable.h"
#include "Table.h"
#include "Text.h"
#include "driver/Driver.h"

#include <algorithm>

namespace platform::db::detail {

// Follows the master's data source: every move, re-read or (re)opening of the master, and a
// change of one of its fields, is passed on.
class Range::MasterLink final : public DataLink {
public:
    explicit MasterLink(MasterChanged changed)
        : changed_(std::move(changed)) {}

protected:
    // A null field with true tells the callback that the whole master record may be another one.
    void activeChanged() override { changed_(nullptr, true); }
    void dataSetChanged() override { changed_(nullptr, true); }
    void dataSetScrolled() override { changed_(nullptr, true); }
    void recordChanged(Field* field) override {
        if (field) {
            changed_(field, false);
        }
    }

private:
    MasterChanged changed_;
};

namespace {

// Parts are trimmed of spaces and empty ones dropped: "A; B ;;C" gives A, B and C. Spaces inside a
// name stay.
std::vector<std::string> splitFields(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = list.find(';', start);
        std::string part =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto b = part.find_first_not_of(' ');
        if (b != std::string::npos) {
            out.push_back(part.substr(b, part.find_last_not_of(' ') - b + 1));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

// The label is kept by reference and must outlive the range.
Range::Range(const TableLabel& label, MasterChanged changed)
    : label_(label)
    , masterLink_(std::make_unique<MasterLink>(std::move(changed))) {}

Range::~Range() = default;

DataSource* Range::masterSource() const {
    return masterLink_->dataSource();
}

void Range::setMasterSource(DataSource* master) {
    masterLink_->setDataSource(master);
}

Table* Range::master() const {
    return masterLink_->dataSet();
}

std::vector<std::string> Range::linkFieldNames() const {
    return splitFields(masterFields_);
}

bool Range::isLinkField(const Field& masterField) const {
    const auto names = linkFieldNames();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return equalsNoCase(n, masterField.fieldName());
    });
}

// Link fields pair by position with the index's leading columns, and where() indexes orderCols_ by
// them, so there may not be more of them. Two link fields on an index of three columns compare the
// first two.
void Range::checkLinkWidth() const {
    if (linkFieldNames().size() > orderCols_.size()) {
        label_.fail("the index of " + label_.where() +
                    " has fewer fields than the master fields '" + masterFields_ + "'");
    }
}

// The order matters: the width check needs the columns resolveIndex() reads, and both it and
// compileFilter() read table_. The table must stay alive until unbind().
void Range::bind(const StoredTable& table) {
    table_ = &table;
    resolveIndex();
    checkLinkWidth();
    compileFilter();
}

void Range::unbind() {
    table_ = nullptr;
    orderCols_.clear();
    orderHint_.clear();
    linked_ = false;
    linkValues_.clear();
    filterSql_.clear();
    filterBinds_.clear();
}

void Range::resolveIndex() {
    orderCols_ = table_->indexColumns(indexName_);
    orderHint_ = table_->database().connection().inIndexOrder(table_->name(), indexName_);
}

void Range::compileFilter() {
    filterSql_.clear();
    filterBinds_.clear();
    // A filter that is switched off or holds only spaces leaves the SQL empty, which where() takes
    // as no filter.
    if (!filtered_ || filter_.find_first_not_of(' ') == std::string::npos) {
        return;
    }
    auto t = translateFilter(
        filter_, [this](const std::string& name) { return table_->filterColumn(name); });
    filterSql_ = std::move(t.sql);
    filterBinds_ = std::move(t.binds);
}

// The link is dropped first and linked_ set last, so an early return or a missing master field
// leaves the range unlinked rather than half linked.
void Range::computeLink() {
    linked_ = false;
    linkValues_.clear();
    const auto names = linkFieldNames();
    Table* m = master();
    if (names.empty() || !m || !m->active()) {
        return;
    }
    // Checked again because the master fields may have been set since bind().
    checkLinkWidth();
    for (const auto& n : names) {
        Field* f = m->findField(n);
        if (!f) {
            label_.fail("master field '" + n + "' not found in " + m->name());
        }
        linkValues_.push_back(f->value());
    }
    linked_ = true;
}

// In SQL a comparison with null is true for no row, so one null among the link values is enough.
bool Range::holdsNothing() const {
    return linked_ && std::any_of(linkValues_.begin(), linkValues_.end(),
                                  [](const Value& v) { return isNull(v); });
}

// With a link value 7 on column A and a filter F this gives WHERE A = ? AND (F), binding 7 and
// then the filter's values. The brackets keep an OR inside the filter from reaching past the link.
std::string Range::where(std::vector<Value>& binds) const {
    std::vector<std::string> parts;
    if (linked_) {
        for (std::size_t i = 0; i < linkValues_.size(); ++i) {
            parts.push_back(quoteIdent(orderCols_[i]) + " = ?");
            binds.push_back(linkValues_[i]);
        }
    }
    if (!filterSql_.empty()) {
        parts.push_back("(" + filterSql_ + ")");
        binds.insert(binds.end(), filterBinds_.begin(), filterBinds_.end());
    }
    std::string s;
    for (const auto& p : parts) {
        s += (s.empty() ? " WHERE " : " AND ") + p;
    }
    return s;
}

// Must stay in step with where(): RowReader binds these values to a text that an earlier where()
// made.
void Range::whereBinds(std::vector<Value>& binds) const {
    if (linked_) {
        binds.insert(binds.end(), linkValues_.begin(), linkValues_.end());
    }
    if (!filterSql_.empty()) {
        binds.insert(binds.end(), filterBinds_.begin(), filterBinds_.end());
    }
}

// The row key comes last so that rows with equal index values still have a fixed order. Descending
// turns every column and the key, which gives the exact reverse.
std::string Range::orderBy(bool descending) const {
    std::string s = " ORDER BY ";
    const char* dir = descending ? " DESC" : "";
    for (const auto& c : orderCols_) {
        s += quoteIdent(c) + dir + ", ";
    }
    return s + table_->database().dialect().rowKey() + dir;
}

} // namespace platform::db::detail
