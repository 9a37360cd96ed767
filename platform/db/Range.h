#pragma once

#include "DataSource.h"
#include "Value.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::db::detail {

class StoredTable;
class TableLabel;

// What a table's cursor ranges over, and in which order: the index, the link to the current
// row of a master table, and the filter. It turns them into the WHERE and ORDER BY of the
// cursor's statements, with every value bound.
class Range {
public:
    // Called when the master moves, is re-read or (re)opened (always), and when a field of the
    // master's current record changes (with that field).
    using MasterChanged = std::function<void(Field* field, bool always)>;
    Range(const TableLabel& label, MasterChanged changed);
    ~Range();
    Range(const Range&) = delete;
    Range& operator=(const Range&) = delete;

    // The settings, kept while closed as well. An empty index name is the primary index.
    const std::string& indexName() const { return indexName_; }
    void setIndexName(std::string name) { indexName_ = std::move(name); }
    DataSource* masterSource() const;
    void setMasterSource(DataSource* master);
    Table* master() const;
    const std::string& masterFields() const { return masterFields_; } // ';'-separated
    void setMasterFields(std::string fields) { masterFields_ = std::move(fields); }
    bool isLinkField(const Field& masterField) const;
    const std::string& filter() const { return filter_; }
    void setFilter(std::string filter) { filter_ = std::move(filter); }
    bool filtered() const { return filtered_; }
    void setFiltered(bool filtered) { filtered_ = filtered; }

    // While open, on the table as stored: the index's columns (the order and the fields the
    // link compares), and the filter as SQL. Each fails naming the table.
    void bind(const StoredTable& table);
    void unbind();
    void resolveIndex();
    void compileFilter();
    // Reads the link values from the master's current record; no master (or a closed one)
    // leaves the range unlinked.
    void computeLink();

    const std::vector<std::string>& orderColumns() const { return orderCols_; }
    // What follows the table's name in a statement that reads the first rows in the index's
    // order, so that it walks the index rather than sorting the table (the driver's word).
    const std::string& inIndexOrder() const { return orderHint_; }
    bool linked() const { return linked_; }
    const std::vector<Value>& linkValues() const { return linkValues_; }
    // A link to a null value holds no rows: nothing needs to be read.
    bool holdsNothing() const;

    // " WHERE ..." for the link and the filter (empty when neither applies), its values
    // appended to binds in order.
    std::string where(std::vector<Value>& binds) const;
    // Only the values where() binds, appended in the same order.
    void whereBinds(std::vector<Value>& binds) const;
    // The filter as SQL (empty without one): with the order columns and the link's width, what
    // the text of where() is made of.
    const std::string& filterSql() const { return filterSql_; }
    // " ORDER BY" the index's columns, then the row key.
    std::string orderBy(bool descending = false) const;

private:
    class MasterLink;
    std::vector<std::string> linkFieldNames() const;
    void checkLinkWidth() const;

    const TableLabel& label_;
    std::unique_ptr<MasterLink> masterLink_;
    std::string indexName_, masterFields_, filter_;
    bool filtered_ = false;

    const StoredTable* table_ = nullptr;
    std::vector<std::string> orderCols_;
    std::string orderHint_;
    std::string filterSql_;
    std::vector<Value> filterBinds_;
    bool linked_ = false;
    std::vector<Value> linkValues_;
};

} // namespace platform::db::detail
