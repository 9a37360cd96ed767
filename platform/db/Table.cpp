#include "Table.h"

#include "DataSource.h"
#include "Messages.h"
#include "Session.h"
#include "SqlText.h"
#include "Sqlite.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace platform::db {

using detail::quoteIdent;
using detail::Statement;
using detail::toUpper;

const char* toString(DataSetState state) {
    switch (state) {
    case DataSetState::Inactive:
        return "Inactive";
    case DataSetState::Browse:
        return "Browse";
    case DataSetState::Edit:
        return "Edit";
    case DataSetState::Insert:
        return "Insert";
    case DataSetState::SetKey:
        return "SetKey";
    case DataSetState::CalcFields:
        return "CalcFields";
    case DataSetState::Filter:
        return "Filter";
    case DataSetState::NewValue:
        return "NewValue";
    case DataSetState::OldValue:
        return "OldValue";
    case DataSetState::CurValue:
        return "CurValue";
    case DataSetState::BlockRead:
        return "BlockRead";
    case DataSetState::InternalCalc:
        return "InternalCalc";
    case DataSetState::Opening:
        return "Opening";
    }
    return "Unknown";
}

namespace {

const Value& nullValue() {
    static const Value v;
    return v;
}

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

// Follows the master's data source: every move, re-read or (re)opening of the master, and a
// change of one of the link fields, re-ranges the detail.
class MasterLink final : public DataLink {
public:
    explicit MasterLink(std::function<void(Field*, bool)> changed)
        : changed_(std::move(changed)) {}

protected:
    void activeChanged() override { changed_(nullptr, true); }
    void dataSetChanged() override { changed_(nullptr, true); }
    void dataSetScrolled() override { changed_(nullptr, true); }
    void recordChanged(Field* field) override {
        if (field) {
            changed_(field, false);
        }
    }

private:
    std::function<void(Field*, bool)> changed_;
};

constexpr std::size_t RowCacheLimit = 4096;

} // namespace

struct Table::Impl {
    Impl(Table& t, std::string n, Session* s)
        : self(t)
        , name(std::move(n))
        , session(s) {
        masterLink = std::make_unique<MasterLink>(
            [this](Field* f, bool always) { masterChanged(f, always); });
    }

    Table& self;
    std::string name;
    Session* session = nullptr;
    std::string alias, tableName, indexName, masterFields, filter;
    bool readOnly = false;
    bool filtered = false;
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<DataSource*> sources;
    std::unique_ptr<MasterLink> masterLink;
    DataSetState state = DataSetState::Inactive;

    // Bound while open.
    struct Column {
        std::string name;
        std::string type;
    };
    Database* db = nullptr;
    Session* openSession = nullptr;
    std::string real;                      // the SQLite table
    std::string quoted;                    // the same, as an identifier
    std::map<std::string, Column> columns; // by upper-case name
    std::vector<std::string> pkCols;
    std::vector<std::string> orderCols;
    std::vector<int> selectIndex; // per field: column of the fetch statement, -1 if calculated
    std::unique_ptr<Statement> fetch;
    std::string filterSql;
    std::vector<Value> filterBinds;
    bool linked = false;
    std::vector<Value> linkValues;

    // The cursor. Without a link the keys are read only when something needs the positions
    // (a grid, a count, a step): opening a large table and finding one key stays an index
    // look-up.
    bool keysValid = false;
    std::vector<std::int64_t> keys;
    int pos = -1;
    bool hasRecord = false;
    std::int64_t curRowid = 0;
    bool bof = true;
    bool eof = true;
    int insertPos = -1;
    std::vector<Value> buf; // the current record, pending changes included
    bool modified = false;
    const Field* validating = nullptr;
    Value proposed;
    std::vector<Value> origCopy; // the stored values as read, for the other-user check
    std::map<std::int64_t, std::vector<Value>> rowCache;
    bool calcFailedCurrent = false;
    bool lastPostWrote = false;
    std::optional<std::string> calcFailure;

    // --- helpers --------------------------------------------------------------------------

    [[noreturn]] void fail(const std::string& message) const {
        throw EDatabaseError((name.empty() ? tableName : name) + ": " + message);
    }
    std::string where() const {
        return "table '" + (real.empty() ? tableName : real) + "'" +
               (db ? " (file '" + db->path() + "')" : std::string());
    }
    void checkActive() const {
        if (state == DataSetState::Inactive) {
            fail("Cannot perform this operation on a closed dataset");
        }
    }
    void checkInactive() const {
        if (state != DataSetState::Inactive) {
            fail("Cannot perform this operation on an open dataset");
        }
    }
    void checkCanModify() const {
        if (readOnly) {
            fail("Cannot modify a read-only dataset");
        }
    }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }

    void fire(const Event& e) {
        if (e) {
            e(self);
        }
    }
    void notify(DataSource::Change change, Field* field = nullptr) {
        const auto copy = sources;
        for (DataSource* s : copy) {
            if (std::find(sources.begin(), sources.end(), s) != sources.end()) {
                s->notify(change, field);
            }
        }
    }
    void setState(DataSetState s) {
        if (state == s) {
            return;
        }
        const auto old = state;
        state = s;
        notify(old == DataSetState::Inactive || s == DataSetState::Inactive
                   ? DataSource::Change::Active
                   : DataSource::Change::Editing);
    }

    bool hasCalc() const {
        if (self.onCalcFields) {
            return true;
        }
        return std::any_of(fields.begin(), fields.end(),
                           [](const auto& f) { return f->calculated(); });
    }

    // Runs the calculated-fields event for a record (the current one, or a grid row swapped in
    // for the duration). A handler that raises does not fail the fetch: the calculated fields
    // stay null, and the failure is kept for whoever reports it.
    void computeCalc(std::vector<Value>& record) {
        if (!hasCalc()) {
            return;
        }
        const bool swapped = &record != &buf;
        if (swapped) {
            std::swap(record, buf);
        }
        const auto saved = state;
        state = DataSetState::CalcFields;
        const auto clearCalculated = [this] {
            for (const auto& f : fields) {
                if (f->calculated()) {
                    buf[static_cast<std::size_t>(f->index_)] = Value();
                }
            }
        };
        clearCalculated();
        bool failed = false;
        try {
            fire(self.onCalcFields);
        } catch (const std::exception& e) {
            clearCalculated();
            failed = true;
            calcFailure = e.what();
        }
        state = saved;
        if (swapped) {
            std::swap(record, buf);
        } else {
            calcFailedCurrent = failed;
        }
    }

    bool readRow(std::int64_t rowid, std::vector<Value>& out) {
        fetch->reset();
        fetch->bindInt(1, rowid);
        if (!fetch->step()) {
            fetch->reset();
            return false;
        }
        out.assign(fields.size(), Value());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (selectIndex[i] >= 0) {
                out[i] = fetch->column(selectIndex[i], fields[i]->dataType());
            }
        }
        fetch->reset(); // ends the read transaction at once
        return true;
    }

    // Reads the current record into the buffer; false when the row is gone.
    bool loadCurrent() {
        modified = false;
        if (!hasRecord) {
            buf.assign(fields.size(), Value());
            origCopy = buf;
            return true;
        }
        if (!readRow(curRowid, buf)) {
            return false;
        }
        origCopy = buf;
        computeCalc(buf);
        return true;
    }

    std::string orderBy(bool descending = false) const {
        std::string s = " ORDER BY ";
        const char* dir = descending ? " DESC" : "";
        for (const auto& c : orderCols) {
            s += quoteIdent(c) + dir + ", ";
        }
        return s + "rowid" + dir;
    }

    std::string rangeWhere(std::vector<Value>& binds) const {
        std::vector<std::string> parts;
        if (linked) {
            for (std::size_t i = 0; i < linkValues.size(); ++i) {
                parts.push_back(quoteIdent(orderCols[i]) + " = ?");
                binds.push_back(linkValues[i]);
            }
        }
        if (!filterSql.empty()) {
            parts.push_back("(" + filterSql + ")");
            binds.insert(binds.end(), filterBinds.begin(), filterBinds.end());
        }
        std::string s;
        for (const auto& p : parts) {
            s += (s.empty() ? " WHERE " : " AND ") + p;
        }
        return s;
    }

    bool linkHasNull() const {
        return linked && std::any_of(linkValues.begin(), linkValues.end(),
                                     [](const Value& v) { return isNull(v); });
    }

    void buildKeys() {
        keys.clear();
        rowCache.clear();
        keysValid = true;
        if (linkHasNull()) {
            return;
        }
        std::vector<Value> binds;
        Statement st(*db, "SELECT rowid FROM " + quoted + rangeWhere(binds) + orderBy());
        for (std::size_t i = 0; i < binds.size(); ++i) {
            st.bind(static_cast<int>(i + 1), binds[i]);
        }
        while (st.step()) {
            keys.push_back(st.columnInt(0));
        }
    }

    int indexOf(std::int64_t rowid) const {
        const auto it = std::find(keys.begin(), keys.end(), rowid);
        return it == keys.end() ? -1 : static_cast<int>(it - keys.begin());
    }

    // Makes the row at p (clamped) current; rows that another user removed are skipped.
    void placeAt(int p) {
        while (true) {
            if (keys.empty()) {
                pos = -1;
                hasRecord = false;
                loadCurrent();
                return;
            }
            pos = std::clamp(p, 0, static_cast<int>(keys.size()) - 1);
            hasRecord = true;
            curRowid = keys[static_cast<std::size_t>(pos)];
            if (loadCurrent()) {
                return;
            }
            keys.erase(keys.begin() + pos);
        }
    }

    void lazyFirst() {
        keysValid = false;
        keys.clear();
        rowCache.clear();
        pos = -1;
        std::vector<Value> binds;
        Statement st(*db,
                     "SELECT rowid FROM " + quoted + rangeWhere(binds) + orderBy() + " LIMIT 1");
        for (std::size_t i = 0; i < binds.size(); ++i) {
            st.bind(static_cast<int>(i + 1), binds[i]);
        }
        hasRecord = st.step();
        if (hasRecord) {
            curRowid = st.columnInt(0);
        }
        if (!loadCurrent()) {
            hasRecord = false;
            loadCurrent();
        }
    }

    void ensureKeys() {
        if (keysValid) {
            return;
        }
        buildKeys();
        if (hasRecord) {
            const int p = indexOf(curRowid);
            if (p >= 0) {
                pos = p;
            } else {
                placeAt(0);
            }
        } else {
            placeAt(0);
        }
    }

    bool rangeEmpty() const { return keysValid ? keys.empty() : !hasRecord; }

    // Re-reads the range and comes back to the given row, or to the position near it.
    void resync(std::optional<std::int64_t> keep, int fallback) {
        if (linked || keysValid) {
            buildKeys();
            const int p = keep ? indexOf(*keep) : -1;
            placeAt(p >= 0 ? p : fallback);
            return;
        }
        if (keep) {
            curRowid = *keep;
            hasRecord = true;
            if (loadCurrent()) {
                return;
            }
        }
        lazyFirst();
    }

    void computeLink() {
        linked = false;
        linkValues.clear();
        const auto names = splitFields(masterFields);
        Table* master = masterLink->dataSet();
        if (names.empty() || !master || !master->active()) {
            return;
        }
        if (names.size() > orderCols.size()) {
            fail("the index of " + where() + " has fewer fields than the master fields '" +
                 masterFields + "'");
        }
        for (const auto& n : names) {
            Field* f = master->findField(n);
            if (!f) {
                fail("master field '" + n + "' not found in " + master->name());
            }
            linkValues.push_back(f->value());
        }
        linked = true;
    }

    void applyRange() {
        computeLink();
        if (linked) {
            buildKeys();
            placeAt(0);
        } else {
            lazyFirst();
        }
        bof = true;
        eof = rangeEmpty();
    }

    void masterChanged(Field* field, bool always) {
        if (state == DataSetState::Inactive) {
            return;
        }
        if (!always) {
            Table* master = masterLink->dataSet();
            if (!master || master->state() == DataSetState::SetKey) {
                return;
            }
            bool isLink = false;
            for (const auto& n : splitFields(masterFields)) {
                isLink = isLink || detail::equalsNoCase(n, field->fieldName());
            }
            if (!isLink) {
                return;
            }
        }
        self.checkBrowseMode();
        fire(self.beforeScroll);
        applyRange();
        notify(DataSource::Change::DataSet);
        fire(self.afterScroll);
    }

    // --- opening -------------------------------------------------------------------------

    void compileFilter() {
        filterSql.clear();
        filterBinds.clear();
        if (!filtered || filter.find_first_not_of(' ') == std::string::npos) {
            return;
        }
        auto t = detail::translateFilter(
            filter, [this](const std::string& n) -> std::optional<detail::FilterColumn> {
                const auto it = columns.find(toUpper(n));
                if (it == columns.end()) {
                    return std::nullopt;
                }
                return detail::FilterColumn{it->second.name, typeOfDeclaration(it->second.type)};
            });
        filterSql = std::move(t.sql);
        filterBinds = std::move(t.binds);
    }

    void resolveIndex() {
        if (indexName.empty()) {
            orderCols = pkCols;
            return;
        }
        std::string found;
        {
            Statement list(*db, "PRAGMA index_list(" + quoted + ")");
            while (list.step()) {
                const std::string n = list.columnText(1);
                if (detail::equalsNoCase(n, real + "." + indexName)) {
                    found = n;
                }
            }
        }
        if (found.empty()) {
            fail("Index '" + indexName + "' does not exist for " + where());
        }
        std::vector<std::pair<std::int64_t, std::string>> cols;
        Statement info(*db, "PRAGMA index_info(" + quoteIdent(found) + ")");
        while (info.step()) {
            cols.emplace_back(info.columnInt(0), info.columnText(2));
        }
        std::sort(cols.begin(), cols.end());
        orderCols.clear();
        for (auto& c : cols) {
            orderCols.push_back(c.second);
        }
    }

    void openCursor() {
        if (alias.empty()) {
            fail("No database name is set");
        }
        db = &self.session().database(alias);
        const auto resolved = db->resolveTable(tableName);
        if (!resolved) {
            fail("Table '" + tableName + "' does not exist in file '" + db->path() + "'");
        }
        real = *resolved;
        quoted = quoteIdent(real);
        columns.clear();
        std::vector<std::pair<std::int64_t, std::string>> pk;
        {
            Statement info(*db, "PRAGMA table_info(" + quoted + ")");
            while (info.step()) {
                Column c{info.columnText(1), info.columnText(2)};
                if (const auto k = info.columnInt(5); k > 0) {
                    pk.emplace_back(k, c.name);
                }
                columns[toUpper(c.name)] = std::move(c);
            }
        }
        std::sort(pk.begin(), pk.end());
        pkCols.clear();
        for (auto& p : pk) {
            pkCols.push_back(p.second);
        }
        try {
            Statement probe(*db, "SELECT rowid FROM " + quoted + " LIMIT 0");
        } catch (const EDatabaseError&) {
            fail(where() + " has no row keys (a WITHOUT ROWID table cannot be opened)");
        }
        std::string select;
        selectIndex.assign(fields.size(), -1);
        int next = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = *fields[i];
            if (f.calculated()) {
                continue;
            }
            const auto it = columns.find(toUpper(f.fieldName()));
            if (it == columns.end()) {
                fail("Field '" + f.fieldName() + "' not found in " + where());
            }
            if (compactUpper(it->second.type) != compactUpper(declaredType(f))) {
                fail("Field '" + f.fieldName() + "' of " + where() + " is of type '" +
                     it->second.type + "', expected '" + declaredType(f) + "'");
            }
            select += (select.empty() ? "" : ", ") + quoteIdent(it->second.name);
            selectIndex[i] = next++;
        }
        if (select.empty()) {
            select = "rowid";
        }
        fetch = std::make_unique<Statement>(*db, "SELECT " + select + " FROM " + quoted +
                                                     " WHERE rowid = ?");
        resolveIndex();
        if (splitFields(masterFields).size() > orderCols.size()) {
            fail("the index of " + where() + " has fewer fields than the master fields '" +
                 masterFields + "'");
        }
        compileFilter();
        buf.assign(fields.size(), Value());
    }

    void closeCursor() {
        if (db != nullptr && db->unitOfWork() != nullptr) {
            db->unitOfWork()->forget(self);
        }
        fetch.reset();
        db = nullptr;
        keys.clear();
        rowCache.clear();
        keysValid = false;
        pos = -1;
        hasRecord = false;
        bof = eof = true;
        insertPos = -1;
        buf.clear();
        origCopy.clear();
        modified = false;
        calcFailedCurrent = false;
        linked = false;
        linkValues.clear();
        filterSql.clear();
        filterBinds.clear();
        if (openSession) {
            auto& list = openSession->openTables_;
            list.erase(std::remove(list.begin(), list.end(), &self), list.end());
            openSession = nullptr;
        }
    }

    // --- field values ----------------------------------------------------------------------

    const Value& fieldValue(const Field& f) const {
        if (validating == &f) {
            return proposed;
        }
        const auto i = static_cast<std::size_t>(f.index_);
        return i < buf.size() ? buf[i] : nullValue();
    }

    void setFieldValue(Field& f, Value raw) {
        checkActive();
        const auto i = static_cast<std::size_t>(f.index_);
        if (state == DataSetState::CalcFields) {
            if (!f.calculated()) {
                fail("Field '" + f.fieldName() + "' cannot be modified");
            }
            buf[i] = f.convert(std::move(raw));
            return;
        }
        if (!editing()) {
            fail("Dataset not in edit or insert mode");
        }
        if (f.calculated() || (f.readOnly())) {
            fail("Field '" + f.fieldName() + "' cannot be modified");
        }
        Value v = f.convert(std::move(raw));
        validating = &f;
        proposed = std::move(v);
        if (f.onValidate) {
            try {
                f.onValidate(f);
            } catch (...) {
                validating = nullptr;
                proposed = Value();
                throw;
            }
        }
        validating = nullptr;
        buf[i] = std::move(proposed);
        proposed = Value();
        modified = true;
        computeCalc(buf);
        notify(DataSource::Change::Record, &f);
        if (f.onChange) {
            f.onChange(f);
        }
    }

    // --- writing ---------------------------------------------------------------------------

    // A write inside a unit of work: the unit re-reads this table if it rolls back.
    void noteWrite() {
        if (UnitOfWork* unit = db->unitOfWork()) {
            unit->wrote(self);
        }
    }

    void bindAll(Statement& st, const std::vector<Value>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            st.bind(static_cast<int>(i + 1), values[i]);
        }
    }

    std::int64_t writeInsert() {
        const auto saved = buf;
        try {
            Transaction tx(*db);
            std::string cols, marks;
            std::vector<Value> values;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                Field& f = *fields[i];
                if (f.calculated()) {
                    continue;
                }
                if (f.dataType() == FieldType::AutoInc && isNull(buf[i])) {
                    // One more than the largest key, through the column's index.
                    Statement mx(*db,
                                 "SELECT MAX(" + quoteIdent(f.fieldName()) + ") FROM " + quoted);
                    mx.step();
                    buf[i] = (mx.columnIsNull(0) ? 0 : mx.columnInt(0)) + 1;
                }
                cols += (cols.empty() ? "" : ", ") + quoteIdent(f.fieldName());
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(buf[i]);
            }
            const std::string sql =
                cols.empty() ? "INSERT INTO " + quoted + " DEFAULT VALUES"
                             : "INSERT INTO " + quoted + " (" + cols + ") VALUES (" + marks + ")";
            Statement ins(*db, sql);
            bindAll(ins, values);
            ins.step();
            const std::int64_t rowid = sqlite3_last_insert_rowid(db->handle());
            tx.commit();
            noteWrite();
            return rowid;
        } catch (...) {
            buf = saved;
            throw;
        }
    }

    // The WHERE part that matches the row only while it still holds what this user read.
    std::string unchangedCondition(std::vector<Value>& binds) const {
        std::string cond = "rowid = ?";
        binds.push_back(curRowid);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = *fields[i];
            if (f.calculated()) {
                continue;
            }
            const Value& o = origCopy[i];
            if (isUnrepresentable(o)) {
                cond += " AND " + quoteIdent(f.fieldName()) + " IS ?";
                binds.push_back(o); // the stored real, bound as it was read
            } else if (f.dataType() == FieldType::Currency) {
                cond += " AND dz_money_units(" + quoteIdent(f.fieldName()) + ") IS ?";
                binds.push_back(isNull(o) ? Value() : Value(std::get<Currency>(o).units()));
            } else if (f.dataType() == FieldType::String) {
                // An empty text in the file reads as null, like NULL itself.
                cond += " AND NULLIF(" + quoteIdent(f.fieldName()) + ", '') IS ?";
                binds.push_back(o);
            } else {
                cond += " AND " + quoteIdent(f.fieldName()) + " IS ?";
                binds.push_back(o);
            }
        }
        return cond;
    }

    // Whether the pending record holds what was read at edit: nothing to write.
    bool sameAsRead() const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i]->calculated() && !(buf[i] == origCopy[i])) {
                return false;
            }
        }
        return true;
    }

    [[noreturn]] void otherUser(const char* operation) {
        Statement exists(*db, "SELECT 1 FROM " + quoted + " WHERE rowid = ?");
        exists.bindInt(1, curRowid);
        const bool still = exists.step();
        throw detail::conflict(
            still ? detail::ConflictKind::EditChanged : detail::ConflictKind::EditDeleted,
            std::string("Couldn't perform the ") + operation + " because another user " +
                (still ? "changed" : "deleted") + " the record.");
    }

    void writeUpdate() {
        Transaction tx(*db);
        std::string set;
        std::vector<Value> binds;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = *fields[i];
            if (f.calculated() || f.dataType() == FieldType::AutoInc) {
                continue;
            }
            set += (set.empty() ? "" : ", ") + quoteIdent(f.fieldName()) + " = ?";
            binds.push_back(buf[i]);
        }
        if (set.empty()) {
            set = "rowid = rowid";
        }
        const std::string cond = unchangedCondition(binds);
        Statement up(*db, "UPDATE " + quoted + " SET " + set + " WHERE " + cond);
        bindAll(up, binds);
        up.step();
        if (sqlite3_changes(db->handle()) == 0) {
            otherUser("edit");
        }
        tx.commit();
        noteWrite();
    }

    void writeDelete() {
        Transaction tx(*db);
        std::vector<Value> binds;
        const std::string cond = unchangedCondition(binds);
        Statement del(*db, "DELETE FROM " + quoted + " WHERE " + cond);
        bindAll(del, binds);
        del.step();
        if (sqlite3_changes(db->handle()) == 0) {
            Statement exists(*db, "SELECT 1 FROM " + quoted + " WHERE rowid = ?");
            exists.bindInt(1, curRowid);
            if (exists.step()) {
                throw detail::conflict(
                    detail::ConflictKind::DeleteChanged,
                    "Couldn't perform the delete because another user changed the record.");
            }
            // Already gone: what the user wanted.
        }
        tx.commit();
        noteWrite();
    }

    // --- insert and append ---------------------------------------------------------------

    void beginInsert(bool atCursor) {
        checkActive();
        self.checkBrowseMode();
        checkCanModify();
        fire(self.beforeInsert);
        fire(self.beforeScroll);
        ensureKeys();
        insertPos = atCursor ? std::max(pos, 0) : static_cast<int>(keys.size());
        buf.assign(fields.size(), Value());
        origCopy = buf;
        setState(DataSetState::Insert);
        try {
            // A new detail row belongs to the master's current row before any handler sees it.
            if (linked) {
                for (std::size_t i = 0; i < linkValues.size(); ++i) {
                    if (Field* f = self.findField(orderCols[i])) {
                        setFieldValue(*f, linkValues[i]);
                    }
                }
            }
            computeCalc(buf);
            fire(self.onNewRecord);
        } catch (...) {
            insertPos = -1;
            setState(DataSetState::Browse);
            loadCurrent();
            notify(DataSource::Change::DataSet);
            throw;
        }
        modified = false;
        bof = eof = false;
        notify(DataSource::Change::DataSet);
        fire(self.afterInsert);
        fire(self.afterScroll);
    }

    // --- row access for grids ---------------------------------------------------------------

    // The stored row behind a grid row, or -1 for the pending record or no row.
    int keyRowOf(int row) const {
        if (state == DataSetState::Insert) {
            if (row == insertPos) {
                return -1;
            }
            return row > insertPos ? row - 1 : row;
        }
        return row;
    }
};

// ---------------------------------------------------------------------------------------------

const Value& Field::value() const {
    return table_.d_->fieldValue(*this);
}

void Field::setValue(Value value) {
    table_.d_->setFieldValue(*this, std::move(value));
}

// ---------------------------------------------------------------------------------------------

Table::Table(std::string componentName, Session* session)
    : d_(std::make_unique<Impl>(*this, std::move(componentName), session)) {}

Table::~Table() {
    if (d_->state != DataSetState::Inactive) {
        d_->closeCursor();
        d_->state = DataSetState::Inactive;
    }
    for (DataSource* s : d_->sources) {
        s->dataSet_ = nullptr;
        s->lastState_ = DataSetState::Inactive;
    }
    d_->sources.clear();
}

const std::string& Table::name() const {
    return d_->name;
}
const std::string& Table::databaseName() const {
    return d_->alias;
}
void Table::setDatabaseName(std::string alias) {
    d_->checkInactive();
    d_->alias = std::move(alias);
}
const std::string& Table::tableName() const {
    return d_->tableName;
}
void Table::setTableName(std::string tableName) {
    d_->checkInactive();
    d_->tableName = std::move(tableName);
}
bool Table::readOnly() const {
    return d_->readOnly;
}
void Table::setReadOnly(bool readOnly) {
    d_->checkInactive();
    d_->readOnly = readOnly;
}
Session& Table::session() const {
    return d_->session ? *d_->session : Session::defaultSession();
}

const std::string& Table::indexName() const {
    return d_->indexName;
}
void Table::setIndexName(std::string indexName) {
    if (d_->state == DataSetState::Inactive) {
        d_->indexName = std::move(indexName);
        return;
    }
    checkBrowseMode();
    const auto previous = d_->indexName;
    d_->indexName = std::move(indexName);
    try {
        d_->resolveIndex();
    } catch (...) {
        d_->indexName = previous;
        d_->resolveIndex();
        throw;
    }
    d_->applyRange();
    d_->notify(DataSource::Change::DataSet);
}

DataSource* Table::masterSource() const {
    return d_->masterLink->dataSource();
}
void Table::setMasterSource(DataSource* master) {
    d_->masterLink->setDataSource(master);
}
const std::string& Table::masterFields() const {
    return d_->masterFields;
}
void Table::setMasterFields(std::string fields) {
    d_->masterFields = std::move(fields);
    d_->masterChanged(nullptr, true);
}

const std::string& Table::filter() const {
    return d_->filter;
}
void Table::setFilter(std::string filter) {
    if (d_->state != DataSetState::Inactive && d_->filtered) {
        checkBrowseMode();
        const auto previous = d_->filter;
        d_->filter = std::move(filter);
        try {
            d_->compileFilter();
        } catch (...) {
            d_->filter = previous;
            d_->compileFilter();
            throw;
        }
        d_->applyRange();
        d_->notify(DataSource::Change::DataSet);
        return;
    }
    d_->filter = std::move(filter);
}
bool Table::filtered() const {
    return d_->filtered;
}
void Table::setFiltered(bool filtered) {
    if (filtered == d_->filtered) {
        return;
    }
    if (d_->state != DataSetState::Inactive) {
        checkBrowseMode();
        d_->filtered = filtered;
        try {
            d_->compileFilter();
        } catch (...) {
            d_->filtered = !filtered;
            d_->compileFilter();
            throw;
        }
        d_->applyRange();
        d_->notify(DataSource::Change::DataSet);
        return;
    }
    d_->filtered = filtered;
}

Field& Table::addField(std::string name, FieldType type, int size) {
    d_->checkInactive();
    if (findField(name)) {
        d_->fail("Duplicate field name '" + name + "'");
    }
    auto f = std::make_unique<Field>(*this, std::move(name), type, size, FieldKind::Data);
    f->index_ = static_cast<int>(d_->fields.size());
    d_->fields.push_back(std::move(f));
    return *d_->fields.back();
}

Field& Table::addCalcField(std::string name, FieldType type, int size) {
    d_->checkInactive();
    if (findField(name)) {
        d_->fail("Duplicate field name '" + name + "'");
    }
    auto f = std::make_unique<Field>(*this, std::move(name), type, size, FieldKind::Calculated);
    f->index_ = static_cast<int>(d_->fields.size());
    d_->fields.push_back(std::move(f));
    return *d_->fields.back();
}

const std::vector<std::unique_ptr<Field>>& Table::fields() const {
    return d_->fields;
}

Field* Table::findField(const std::string& name) const {
    for (const auto& f : d_->fields) {
        if (detail::equalsNoCase(f->fieldName(), name)) {
            return f.get();
        }
    }
    return nullptr;
}

Field& Table::fieldByName(const std::string& name) const {
    Field* f = findField(name);
    if (!f) {
        d_->fail("Field '" + name + "' not found");
    }
    return *f;
}

void Table::open() {
    if (d_->state != DataSetState::Inactive) {
        return;
    }
    d_->fire(beforeOpen);
    try {
        d_->openCursor();
        Session& s = session();
        s.openTables_.push_back(this);
        d_->openSession = &s;
        d_->state = DataSetState::Browse;
        d_->applyRange();
    } catch (...) {
        d_->state = DataSetState::Inactive;
        d_->closeCursor();
        throw;
    }
    d_->notify(DataSource::Change::Active);
    d_->fire(afterOpen);
}

void Table::close() {
    if (d_->state == DataSetState::Inactive) {
        return;
    }
    d_->fire(beforeClose);
    d_->closeCursor(); // a pending edit is dropped
    d_->setState(DataSetState::Inactive);
    d_->fire(afterClose);
}

bool Table::active() const {
    return d_->state != DataSetState::Inactive;
}
void Table::setActive(bool active) {
    if (active) {
        open();
    } else {
        close();
    }
}
DataSetState Table::state() const {
    return d_->state;
}
bool Table::modified() const {
    return d_->modified;
}
bool Table::editing() const {
    return d_->state == DataSetState::Edit || d_->state == DataSetState::Insert;
}

bool Table::lastPostWrote() const {
    return d_->lastPostWrote;
}

bool Table::calcFieldsFailed() const {
    return d_->state != DataSetState::Inactive && d_->calcFailedCurrent;
}

std::optional<std::string> Table::takeCalcFailure() {
    return std::exchange(d_->calcFailure, std::nullopt);
}

void Table::first() {
    d_->checkActive();
    checkBrowseMode();
    d_->fire(beforeScroll);
    if (d_->linked || d_->keysValid) {
        d_->placeAt(0);
    } else {
        d_->lazyFirst();
    }
    d_->bof = true;
    d_->eof = d_->rangeEmpty();
    d_->notify(DataSource::Change::Scrolled);
    d_->fire(afterScroll);
}

void Table::last() {
    d_->checkActive();
    checkBrowseMode();
    d_->fire(beforeScroll);
    d_->ensureKeys();
    d_->placeAt(static_cast<int>(d_->keys.size()) - 1);
    d_->eof = true;
    d_->bof = d_->keys.empty();
    d_->notify(DataSource::Change::Scrolled);
    d_->fire(afterScroll);
}

void Table::next() {
    moveBy(1);
}
void Table::prior() {
    moveBy(-1);
}

int Table::moveBy(int distance) {
    d_->checkActive();
    checkBrowseMode();
    d_->fire(beforeScroll);
    d_->ensureKeys();
    const int size = static_cast<int>(d_->keys.size());
    int moved = 0;
    if (size == 0) {
        d_->bof = d_->eof = true;
    } else if (distance > 0 && !d_->eof) {
        int target = d_->pos + distance;
        d_->bof = false;
        if (target >= size) {
            target = size - 1;
            d_->eof = true;
        }
        moved = target - d_->pos;
        if (moved != 0) {
            d_->placeAt(target);
        }
    } else if (distance < 0 && !d_->bof) {
        int target = d_->pos + distance;
        d_->eof = false;
        if (target < 0) {
            target = 0;
            d_->bof = true;
        }
        moved = target - d_->pos;
        if (moved != 0) {
            d_->placeAt(target);
        }
    }
    if (moved != 0) {
        d_->notify(DataSource::Change::Scrolled);
    }
    d_->fire(afterScroll);
    return moved;
}

bool Table::bof() const {
    return d_->bof;
}
bool Table::eof() const {
    return d_->eof;
}

bool Table::isEmpty() const {
    if (d_->state == DataSetState::Inactive) {
        return true;
    }
    return d_->state != DataSetState::Insert && d_->rangeEmpty();
}

int Table::recordCount() const {
    d_->checkActive();
    d_->ensureKeys();
    return static_cast<int>(d_->keys.size());
}

int Table::recNo() const {
    if (d_->state == DataSetState::Inactive) {
        return 0;
    }
    if (d_->state == DataSetState::Insert) {
        return d_->insertPos + 1;
    }
    if (!d_->hasRecord) {
        return 0;
    }
    d_->ensureKeys();
    return d_->pos + 1;
}

void Table::setRecNo(int recNo) {
    moveToRow(recNo - 1);
}

void Table::append() {
    d_->beginInsert(false);
}

void Table::insert() {
    d_->beginInsert(true);
}

void Table::edit() {
    d_->checkActive();
    if (d_->editing()) {
        return;
    }
    if (d_->rangeEmpty()) {
        insert();
        return;
    }
    d_->checkCanModify();
    d_->fire(beforeEdit);
    // The record as stored now: the check at post compares with what the user edited.
    if (!d_->loadCurrent()) {
        d_->resync(std::nullopt, d_->pos);
        d_->notify(DataSource::Change::DataSet);
        throw detail::conflict(
            detail::ConflictKind::EditDeleted,
            "Couldn't perform the edit because another user deleted the record.");
    }
    d_->setState(DataSetState::Edit);
    d_->modified = false;
    d_->notify(DataSource::Change::Record);
    d_->fire(afterEdit);
}

void Table::post() {
    d_->checkActive();
    if (!d_->editing()) {
        d_->fail("Dataset not in edit or insert mode");
    }
    d_->notify(DataSource::Change::UpdateData);
    d_->fire(beforePost);
    if (!d_->editing()) {
        return;
    }
    const bool wasInsert = d_->state == DataSetState::Insert;
    std::int64_t rowid = d_->curRowid;
    d_->lastPostWrote = false;
    if (wasInsert) {
        rowid = d_->writeInsert();
        d_->lastPostWrote = true;
    } else if (!d_->sameAsRead()) {
        d_->writeUpdate();
        d_->lastPostWrote = true;
    }
    // An edit that left every value as it was read writes nothing: no transaction, no lock, so
    // it also succeeds on a file that cannot be written.
    const int fallback = wasInsert ? d_->insertPos : d_->pos;
    d_->insertPos = -1;
    d_->state = DataSetState::Browse; // the sources hear of it below, with the row in place
    d_->resync(rowid, fallback);
    d_->state = wasInsert ? DataSetState::Insert : DataSetState::Edit;
    d_->setState(DataSetState::Browse);
    d_->notify(DataSource::Change::DataSet);
    d_->fire(afterPost);
}

void Table::cancel() {
    d_->checkActive();
    if (!d_->editing()) {
        return;
    }
    d_->fire(beforeCancel);
    d_->insertPos = -1;
    d_->state = DataSetState::Browse;
    if (!d_->loadCurrent()) {
        d_->resync(std::nullopt, d_->pos);
    }
    d_->state = DataSetState::Edit;
    d_->setState(DataSetState::Browse);
    d_->notify(DataSource::Change::DataSet);
    d_->fire(afterCancel);
}

void Table::deleteRecord() {
    d_->checkActive();
    if (d_->state == DataSetState::Insert) {
        cancel();
        return;
    }
    d_->checkCanModify();
    d_->ensureKeys();
    if (d_->keys.empty() || !d_->hasRecord) {
        d_->fail("Cannot perform this operation on an empty dataset");
    }
    d_->fire(beforeDelete);
    d_->fire(beforeScroll);
    if (d_->state != DataSetState::Edit) {
        // The check against other users compares with the row as this user sees it.
        if (!d_->loadCurrent()) {
            d_->origCopy.clear();
        }
    }
    if (!d_->origCopy.empty()) {
        d_->writeDelete();
    }
    const int at = d_->pos;
    d_->state = DataSetState::Browse;
    d_->resync(std::nullopt, at);
    d_->state = DataSetState::Edit;
    d_->setState(DataSetState::Browse);
    d_->notify(DataSource::Change::DataSet);
    d_->fire(afterDelete);
    d_->fire(afterScroll);
}

void Table::refresh() {
    d_->checkActive();
    checkBrowseMode();
    if (d_->linked || d_->keysValid) {
        d_->resync(d_->hasRecord ? std::optional<std::int64_t>(d_->curRowid) : std::nullopt,
                   d_->pos);
    } else if (!d_->hasRecord || !d_->loadCurrent()) {
        d_->lazyFirst();
    }
    d_->notify(DataSource::Change::DataSet);
}

void Table::rereadAfterRollback() {
    if (d_->state == DataSetState::Inactive || d_->editing()) {
        return;
    }
    d_->rowCache.clear();
    d_->resync(d_->hasRecord ? std::optional<std::int64_t>(d_->curRowid) : std::nullopt, d_->pos);
    d_->notify(DataSource::Change::DataSet);
}

void Table::checkBrowseMode() {
    d_->checkActive();
    if (!d_->editing()) {
        return;
    }
    d_->notify(DataSource::Change::UpdateData);
    if (d_->modified) {
        post();
    } else {
        cancel();
    }
}

void Table::flushBuffers() {
    d_->checkActive();
    if (d_->db->unitOfWork() != nullptr) {
        return; // the unit's commit is the save
    }
    if (d_->db->inTransaction()) {
        d_->fail("changes of " + d_->where() + " are still pending in an open transaction");
    }
}

bool Table::findKey(const std::vector<Value>& keyValues) {
    d_->checkActive();
    checkBrowseMode();
    if (d_->pkCols.empty()) {
        d_->fail(d_->where() + " has no primary index");
    }
    if (keyValues.empty() || keyValues.size() > d_->pkCols.size()) {
        d_->fail("the key search on " + d_->where() + " needs 1 to " +
                 std::to_string(d_->pkCols.size()) + " values");
    }
    d_->setState(DataSetState::SetKey);
    std::optional<std::int64_t> found;
    try {
        std::vector<Value> binds;
        std::string sql = "SELECT rowid FROM " + d_->quoted + d_->rangeWhere(binds);
        for (std::size_t i = 0; i < keyValues.size(); ++i) {
            sql += (binds.empty() && i == 0 ? " WHERE " : " AND ") + quoteIdent(d_->pkCols[i]) +
                   " = ?";
            binds.push_back(keyValues[i]);
        }
        if (!d_->linkHasNull()) {
            Statement st(*d_->db, sql + d_->orderBy() + " LIMIT 1");
            d_->bindAll(st, binds);
            if (st.step()) {
                found = st.columnInt(0);
            }
        }
    } catch (...) {
        d_->setState(DataSetState::Browse);
        throw;
    }
    d_->setState(DataSetState::Browse);
    d_->fire(beforeScroll);
    if (!found) {
        return false;
    }
    if (d_->keysValid) {
        const int p = d_->indexOf(*found);
        d_->placeAt(p >= 0 ? p : d_->pos);
    } else {
        d_->curRowid = *found;
        d_->hasRecord = true;
        if (!d_->loadCurrent()) {
            d_->lazyFirst();
        }
    }
    d_->bof = d_->eof = false;
    d_->notify(DataSource::Change::Scrolled);
    d_->fire(afterScroll);
    return true;
}

int Table::rowCount() const {
    if (d_->state == DataSetState::Inactive) {
        return 0;
    }
    d_->ensureKeys();
    return static_cast<int>(d_->keys.size()) + (d_->state == DataSetState::Insert ? 1 : 0);
}

int Table::currentRow() const {
    if (d_->state == DataSetState::Inactive) {
        return -1;
    }
    if (d_->state == DataSetState::Insert) {
        return d_->insertPos;
    }
    if (!d_->hasRecord) {
        return -1;
    }
    d_->ensureKeys();
    return d_->pos;
}

Value Table::valueAt(int row, const Field& field) const {
    if (d_->state == DataSetState::Inactive || &field.dataSet() != this) {
        return {};
    }
    d_->ensureKeys();
    const auto idx = static_cast<std::size_t>(field.index_);
    if (d_->state == DataSetState::Insert && row == d_->insertPos) {
        return d_->buf[idx];
    }
    const int keyRow = d_->keyRowOf(row);
    if (keyRow < 0 || keyRow >= static_cast<int>(d_->keys.size())) {
        return {};
    }
    if (d_->state != DataSetState::Insert && keyRow == d_->pos && d_->hasRecord) {
        return d_->buf[idx];
    }
    const std::int64_t rowid = d_->keys[static_cast<std::size_t>(keyRow)];
    auto it = d_->rowCache.find(rowid);
    if (it == d_->rowCache.end()) {
        std::vector<Value> record;
        if (!d_->readRow(rowid, record)) {
            return {};
        }
        d_->computeCalc(record);
        if (d_->rowCache.size() >= RowCacheLimit) {
            d_->rowCache.clear();
        }
        it = d_->rowCache.emplace(rowid, std::move(record)).first;
    }
    return it->second[idx];
}

std::string Table::displayTextAt(int row, const Field& field) const {
    return field.displayTextOf(valueAt(row, field));
}

void Table::moveToRow(int row) {
    d_->checkActive();
    d_->ensureKeys();
    if (d_->state == DataSetState::Insert && row == d_->insertPos) {
        return;
    }
    const int keyRow = d_->keyRowOf(row);
    if (keyRow < 0 || keyRow >= static_cast<int>(d_->keys.size())) {
        return;
    }
    const std::int64_t target = d_->keys[static_cast<std::size_t>(keyRow)];
    checkBrowseMode();
    d_->ensureKeys();
    const int p = d_->indexOf(target);
    if (p < 0 || (p == d_->pos && d_->hasRecord)) {
        return;
    }
    d_->fire(beforeScroll);
    d_->placeAt(p);
    d_->bof = d_->eof = false;
    d_->notify(DataSource::Change::Scrolled);
    d_->fire(afterScroll);
}

void Table::attachDataSource(DataSource* source) {
    if (std::find(d_->sources.begin(), d_->sources.end(), source) == d_->sources.end()) {
        d_->sources.push_back(source);
    }
}

void Table::detachDataSource(DataSource* source) {
    d_->sources.erase(std::remove(d_->sources.begin(), d_->sources.end(), source),
                      d_->sources.end());
}

} // namespace platform::db
