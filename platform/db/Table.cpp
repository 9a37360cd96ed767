#include "Table.h"

#include "DataSource.h"
#include "KeySet.h"
#include "Messages.h"
#include "Range.h"
#include "RowReader.h"
#include "RowWriter.h"
#include "Session.h"
#include "Statement.h"
#include "StoredTable.h"
#include "Text.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace platform::db {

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

} // namespace

// The state machine of the dataset and its events. The parts it drives: the range (index, link,
// filter), the keyset of positions, and, while open, the stored table with its reader and writer.
struct Table::Impl {
    Impl(Table& t, std::string n, Session* s)
        : self(t)
        , name(std::move(n))
        , session(s)
        , label(name, tableName)
        , range(label, [this](Field* f, bool always) { masterChanged(f, always); }) {}

    Table& self;
    std::string name;
    Session* session = nullptr;
    std::string alias, tableName;
    bool readOnly = false;
    std::vector<std::unique_ptr<Field>> fields;
    std::vector<DataSource*> sources;
    DataSetState state = DataSetState::Inactive;
    detail::TableLabel label;
    detail::Range range;

    // Bound while open.
    Database* db = nullptr;
    Session* openSession = nullptr;
    std::unique_ptr<detail::StoredTable> stored;
    std::unique_ptr<detail::RowReader> reader;
    std::unique_ptr<detail::RowWriter> writer;

    // The cursor and the current record.
    detail::KeySet keyset;
    bool bof = true;
    bool eof = true;
    std::vector<Value> buf; // the current record, pending changes included
    bool modified = false;
    const Field* validating = nullptr;
    Value proposed;
    std::vector<Value> origCopy; // the stored values as read, for the other-user check
    bool calcFailedCurrent = false;
    bool lastPostWrote = false;
    std::optional<std::string> calcFailure;
    // An unlinked range's first row is read when something first asks for the cursor: an
    // opening sets the index, the filter and the link one after the other, and only the range
    // they end in is read.
    bool firstDue = false;
    // Where the database stood when the range's keys were read (nothing when the driver cannot
    // tell): this connection's writes and the other connections' commits.
    std::optional<Database::OwnWrites> keysOwn;
    std::optional<std::uint64_t> keysOthers;
    // While set, what starts the run of the next read of a range's key with its row (the
    // commit it goes behind).
    std::function<void(detail::Statement&)> startKeyedRead;

    // --- helpers --------------------------------------------------------------------------

    [[noreturn]] void fail(const std::string& message) const { label.fail(message); }
    std::string where() const { return label.where(); }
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
        // A source may go (or take another with it) while being told: walk a copy, skip the
        // ones gone. A table has few sources; their copy stays on the stack.
        std::array<DataSource*, 8> few{};
        std::vector<DataSource*> many;
        DataSource* const* copy = few.data();
        const std::size_t n = sources.size();
        if (n <= few.size()) {
            std::copy(sources.begin(), sources.end(), few.begin());
        } else {
            many = sources;
            copy = many.data();
        }
        for (std::size_t i = 0; i < n; ++i) {
            DataSource* s = copy[i];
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

    // Reads the current record into the buffer (an empty one when there is none); false when
    // the row is gone.
    bool loadCurrent() {
        modified = false;
        if (!keyset.hasCurrent()) {
            buf.assign(fields.size(), Value());
            origCopy = buf;
            return true;
        }
        std::vector<Value> row;
        if (!reader->read(keyset.current(), row)) {
            return false;
        }
        takeCurrent(std::move(row));
        return true;
    }

    // The current row's values as stored.
    void takeCurrent(std::vector<Value> row) {
        modified = false;
        buf = std::move(row);
        origCopy = buf;
        computeCalc(buf);
    }

    // --- the cursor over the range ---------------------------------------------------------

    // A row read along with the range's keys, for the cursor to take instead of reading it again.
    using KeyedRow = detail::RowReader::KeyedRow;

    // Whether the range holds a row or none: linked on every column of the primary key.
    bool holdsOneRowAtMost() const {
        const auto& pk = stored->primaryKey();
        if (!range.linked() || pk.empty()) {
            return false;
        }
        const auto& order = range.orderColumns();
        const auto linkedColumns =
            order.begin() +
            static_cast<std::ptrdiff_t>(std::min(range.linkValues().size(), order.size()));
        return std::all_of(pk.begin(), pk.end(), [&](const std::string& column) {
            return std::find(order.begin(), linkedColumns, column) != linkedColumns;
        });
    }

    // Reads the range's keys. A range that holds a row or none reads its row with its key, in
    // the same statement, and hands it to placeAt.
    std::optional<KeyedRow> loadKeys() {
        reader->forgetCached();
        // Marked before the read: a change that comes meanwhile leaves the mark older than the
        // keys, never newer.
        auto own = db->ownWrites();
        auto others = db->othersCommits();
        std::optional<KeyedRow> along;
        if (holdsOneRowAtMost()) {
            std::vector<KeyedRow> rows =
                reader->keyedRows(range, std::exchange(startKeyedRead, nullptr));
            std::vector<std::int64_t> keys;
            keys.reserve(rows.size());
            for (const auto& row : rows) {
                keys.push_back(row.first);
            }
            if (rows.size() == 1) {
                along = std::move(rows.front());
            }
            keyset.load(std::move(keys));
        } else {
            keyset.load(reader->keys(range));
        }
        keysOwn = own;
        keysOthers = others;
        return along;
    }

    // Whether the range's keys, as read, are still what is stored: nothing was written since.
    bool keysStand() const {
        return keyset.loaded() && keysOwn && keysOthers && db->ownWrites() == keysOwn &&
               db->othersCommits() == keysOthers;
    }

    // After this user's post or delete of one row, when this connection wrote nothing else since
    // the range's keys were read, the key list takes the write in place instead of reading the
    // range again (what other users committed meanwhile shows at the next refresh, which finds
    // the keys older than the file). `key` was added, or changed where it stood at `from`, or
    // removed from there. The write itself returns the row as stored and where it stands
    // against its would-be neighbours (asked before it runs); the plan is checked inside the
    // write's transaction and applied once it is committed. Without loaded keys the row written
    // becomes the current one as returned.
    enum class Written { Added, Changed, Removed };
    struct Ask {
        Database::OwnWrites before;
        bool inKeys = false;
        int hint = 0;
        int skip = -1; // the row's own place among the keys, left out of the comparison
        std::vector<std::int64_t> around;
        detail::RowWriter::Report report;
    };
    struct Follow {
        bool inKeys = false;
        int at = -1; // where the row now stands among the keys; -1: the range lost it
        std::vector<Value> row;
        Database::OwnWrites own;
    };
    // The key at `i` of the keys with the one at `skip` left out.
    std::int64_t keyAt(int i, int skip) const {
        return keyset.keys()[std::size_t(skip >= 0 && i >= skip ? i + 1 : i)];
    }
    // Nothing when the write cannot be followed so: the caller reads the range again.
    std::optional<Ask> askFollow(Written write, std::int64_t key, int from) {
        const auto before = db->ownWrites();
        if (!before) {
            return std::nullopt;
        }
        Ask ask;
        ask.before = *before;
        if (!keyset.loaded()) {
            if (range.linked() || write == Written::Removed) {
                return std::nullopt;
            }
            return ask;
        }
        if (!keysOwn || *keysOwn != *before) {
            return std::nullopt;
        }
        ask.inKeys = true;
        if (write != Written::Added) {
            if (from < 0 || from >= keyset.size() || keyset.keys()[std::size_t(from)] != key) {
                return std::nullopt;
            }
            ask.skip = from;
        }
        if (write == Written::Removed) {
            return ask;
        }
        const int n = keyset.size() - (ask.skip >= 0 ? 1 : 0);
        ask.hint = write == Written::Added ? n : from;
        if (ask.hint > 0) {
            ask.around.push_back(keyAt(ask.hint - 1, ask.skip));
        }
        if (ask.hint < n) {
            ask.around.push_back(keyAt(ask.hint, ask.skip));
        }
        ask.report.columns = reader->standingColumns(range, ask.around, ask.report.binds);
        ask.report.count = ask.around.size() + 1;
        return ask;
    }
    // Inside the write's transaction: the plan, when the write changed exactly its own row.
    std::optional<Follow> planFollow(Written write, const Ask& ask,
                                     const detail::RowWriter::Written& written) {
        const auto now = db->ownWrites();
        if (!now || now->rollbacks != ask.before.rollbacks || now->rows != ask.before.rows + 1) {
            return std::nullopt;
        }
        Follow follow;
        follow.own = *now;
        follow.inKeys = ask.inKeys;
        if (write == Written::Removed) {
            return follow;
        }
        follow.row = written.stored;
        if (!ask.inKeys) {
            return follow;
        }
        const auto place = placeOf(written.key, ask, written.reported);
        if (!place) {
            return std::nullopt;
        }
        follow.at = *place;
        return follow;
    }

    // The planned write, committed: the keys take it and the cursor stands on the row, or near
    // `fallback` when the range no longer holds it.
    void applyFollow(Written write, std::int64_t key, int from, int fallback, Follow follow) {
        if (!follow.inKeys) {
            reader->forgetCached(key);
            keyset.setCurrent(key);
            takeCurrent(std::move(follow.row));
            return;
        }
        if (write != Written::Added) {
            keyset.eraseAt(from);
            reader->forgetCached(key);
        }
        keysOwn = follow.own;
        if (follow.at < 0) {
            placeAt(fallback);
            return;
        }
        keyset.insertAt(follow.at, key);
        keyset.placeAt(follow.at, [this, &follow](std::int64_t) {
            takeCurrent(std::move(follow.row));
            return true;
        });
    }

    // Where the row goes among the range's keys (the one at `skip` left out), from what the
    // write reported against the keys next to `hint`, else asked of the database by halving;
    // -1 when the range does not hold it. Nothing when the answers do not fit the keys (a row
    // among them is gone, or an order column holds null).
    std::optional<int> placeOf(std::int64_t key, const Ask& ask,
                               const std::vector<std::optional<std::int64_t>>& reported) {
        if (reported.size() != ask.around.size() + 1) {
            return std::nullopt;
        }
        const auto near = detail::RowReader::standingOf(reported);
        if (!near.inRange) {
            return -1;
        }
        const int n = keyset.size() - (ask.skip >= 0 ? 1 : 0);
        const int hint = ask.hint;
        const bool afterPrevious = hint == 0 || near.after.front() == true;
        const bool beforeNext = hint == n || near.after.back() == false;
        if (afterPrevious && beforeNext) {
            return hint;
        }
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const auto against = reader->standing(range, key, {keyAt(mid, ask.skip)});
            if (!against || !against->after.front()) {
                return std::nullopt;
            }
            if (*against->after.front()) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // The row at `keyRow` of the keys for a grid, read with the rows after it that are not read
    // yet, in one statement, each kept with its calculated fields; null when the row is gone.
    const std::vector<Value>* readAhead(int keyRow) {
        const auto& keys = keyset.keys();
        const std::int64_t wanted = keys[std::size_t(keyRow)];
        std::vector<std::int64_t> batch{wanted};
        for (int k = keyRow + 1; k < keyset.size() && batch.size() < detail::RowReader::ReadAhead;
             ++k) {
            if (!reader->cached(keys[std::size_t(k)])) {
                batch.push_back(keys[std::size_t(k)]);
            }
        }
        std::optional<std::vector<Value>> found;
        for (auto& [key, row] : reader->readMany(batch)) {
            computeCalc(row);
            if (key == wanted) {
                found = std::move(row);
            } else {
                reader->keep(key, std::move(row));
            }
        }
        // Kept last: a full cache that makes room forgets the others, never this one.
        return found ? &reader->keep(wanted, std::move(*found)) : nullptr;
    }

    // Makes the row at p (clamped) current; rows that another user removed are skipped. The row
    // read along with the keys is taken when it is that one.
    void placeAt(int p, std::optional<KeyedRow> along = std::nullopt) {
        const auto read = [this, &along](std::int64_t key) {
            if (along && along->first == key) {
                takeCurrent(std::move(along->second));
                along.reset();
                return true;
            }
            return loadCurrent();
        };
        if (!keyset.placeAt(p, read)) {
            loadCurrent();
        }
    }

    // The first row of the range, found without reading the range's keys.
    void lazyFirst() {
        reader->forgetCached();
        keyset.unload(currentKey());
        keyset.unload(reader->first(range));
        if (!loadCurrent()) {
            keyset.unload();
            loadCurrent();
        }
        firstDue = false;
    }

    // Reads the first row that an unlinked range left for later. The mark goes first, since the
    // row's calculated fields read the row while it is read; a read that fails is tried again
    // at the next ask.
    void settle() {
        if (!firstDue) {
            return;
        }
        firstDue = false;
        try {
            lazyFirst();
        } catch (...) {
            firstDue = true;
            throw;
        }
        eof = keyset.empty();
    }

    void ensureKeys() {
        if (keyset.loaded()) {
            return;
        }
        std::optional<KeyedRow> along = loadKeys();
        if (keyset.position() < 0) {
            placeAt(0, std::move(along));
        }
    }

    // Re-reads the range and comes back to the given row, or to the position near it.
    void resync(std::optional<std::int64_t> keep, int fallback) {
        if (range.linked() || keyset.loaded()) {
            std::optional<KeyedRow> along = loadKeys();
            const int p = keep ? keyset.indexOf(*keep) : -1;
            placeAt(p >= 0 ? p : fallback, std::move(along));
            return;
        }
        if (keep) {
            keyset.setCurrent(*keep);
            if (loadCurrent()) {
                return;
            }
        }
        lazyFirst();
    }

    std::optional<std::int64_t> currentKey() const {
        return keyset.hasCurrent() ? std::optional<std::int64_t>(keyset.current()) : std::nullopt;
    }

    void applyRange() {
        range.computeLink();
        bof = true;
        if (range.linked()) {
            firstDue = false;
            std::optional<KeyedRow> along = loadKeys();
            placeAt(0, std::move(along));
            eof = keyset.empty();
        } else {
            reader->forgetCached();
            keyset.unload();
            buf.assign(fields.size(), Value());
            origCopy = buf;
            modified = false;
            calcFailedCurrent = false;
            firstDue = true;
        }
    }

    void masterChanged(Field* field, bool always) {
        if (state == DataSetState::Inactive) {
            return;
        }
        if (!always) {
            Table* master = range.master();
            if (!master || master->state() == DataSetState::SetKey || !range.isLinkField(*field)) {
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

    void openCursor() {
        if (alias.empty()) {
            fail("No database name is set");
        }
        db = &self.session().database(alias);
        stored = std::make_unique<detail::StoredTable>(*db, tableName, label);
        reader = std::make_unique<detail::RowReader>(*stored, fields);
        writer = std::make_unique<detail::RowWriter>(*stored, fields);
        range.bind(*stored);
        buf.assign(fields.size(), Value());
    }

    void closeCursor() {
        if (db != nullptr && db->unitOfWork() != nullptr) {
            db->unitOfWork()->forget(self);
        }
        range.unbind();
        writer.reset();
        reader.reset();
        stored.reset();
        label.unbind();
        db = nullptr;
        firstDue = false;
        keyset.clear();
        bof = eof = true;
        buf.clear();
        origCopy.clear();
        modified = false;
        calcFailedCurrent = false;
        if (openSession) {
            auto& list = openSession->openTables_;
            list.erase(std::remove(list.begin(), list.end(), &self), list.end());
            openSession = nullptr;
        }
    }

    // --- field values ----------------------------------------------------------------------

    const Value& fieldValue(const Field& f) {
        settle();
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

    // --- insert and append ---------------------------------------------------------------

    void beginInsert(bool atCursor) {
        checkActive();
        self.checkBrowseMode();
        checkCanModify();
        fire(self.beforeInsert);
        fire(self.beforeScroll);
        settle();
        ensureKeys();
        keyset.beginPending(atCursor);
        buf.assign(fields.size(), Value());
        origCopy = buf;
        setState(DataSetState::Insert);
        try {
            // A new detail row belongs to the master's current row before any handler sees it.
            if (range.linked()) {
                const auto& values = range.linkValues();
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (Field* f = self.findField(range.orderColumns()[i])) {
                        setFieldValue(*f, values[i]);
                    }
                }
            }
            computeCalc(buf);
            fire(self.onNewRecord);
        } catch (...) {
            keyset.endPending();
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
    return d_->range.indexName();
}
void Table::setIndexName(std::string indexName) {
    auto& range = d_->range;
    if (d_->state == DataSetState::Inactive) {
        range.setIndexName(std::move(indexName));
        return;
    }
    checkBrowseMode();
    const auto previous = range.indexName();
    range.setIndexName(std::move(indexName));
    try {
        range.resolveIndex();
    } catch (...) {
        range.setIndexName(previous);
        range.resolveIndex();
        throw;
    }
    d_->applyRange();
    d_->notify(DataSource::Change::DataSet);
}

DataSource* Table::masterSource() const {
    return d_->range.masterSource();
}
void Table::setMasterSource(DataSource* master) {
    d_->range.setMasterSource(master);
}
const std::string& Table::masterFields() const {
    return d_->range.masterFields();
}
void Table::setMasterFields(std::string fields) {
    d_->range.setMasterFields(std::move(fields));
    d_->masterChanged(nullptr, true);
}

const std::string& Table::filter() const {
    return d_->range.filter();
}
void Table::setFilter(std::string filter) {
    auto& range = d_->range;
    if (d_->state != DataSetState::Inactive && range.filtered()) {
        checkBrowseMode();
        const auto previous = range.filter();
        range.setFilter(std::move(filter));
        try {
            range.compileFilter();
        } catch (...) {
            range.setFilter(previous);
            range.compileFilter();
            throw;
        }
        d_->applyRange();
        d_->notify(DataSource::Change::DataSet);
        return;
    }
    range.setFilter(std::move(filter));
}
bool Table::filtered() const {
    return d_->range.filtered();
}
void Table::setFiltered(bool filtered) {
    auto& range = d_->range;
    if (filtered == range.filtered()) {
        return;
    }
    if (d_->state != DataSetState::Inactive) {
        checkBrowseMode();
        range.setFiltered(filtered);
        try {
            range.compileFilter();
        } catch (...) {
            range.setFiltered(!filtered);
            range.compileFilter();
            throw;
        }
        d_->applyRange();
        d_->notify(DataSource::Change::DataSet);
        return;
    }
    range.setFiltered(filtered);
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
    if (d_->state == DataSetState::Inactive) {
        return false;
    }
    d_->settle();
    return d_->calcFailedCurrent;
}

std::optional<std::string> Table::takeCalcFailure() {
    return std::exchange(d_->calcFailure, std::nullopt);
}

void Table::first() {
    d_->checkActive();
    checkBrowseMode();
    d_->fire(beforeScroll);
    if (d_->range.linked() || d_->keyset.loaded()) {
        d_->placeAt(0);
    } else {
        d_->lazyFirst();
    }
    d_->bof = true;
    d_->eof = d_->keyset.empty();
    d_->notify(DataSource::Change::Scrolled);
    d_->fire(afterScroll);
}

void Table::last() {
    d_->checkActive();
    checkBrowseMode();
    d_->fire(beforeScroll);
    d_->settle();
    d_->ensureKeys();
    d_->placeAt(d_->keyset.size() - 1);
    d_->eof = true;
    d_->bof = d_->keyset.size() == 0;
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
    d_->settle();
    d_->ensureKeys();
    const int size = d_->keyset.size();
    const int pos = d_->keyset.position();
    int moved = 0;
    if (size == 0) {
        d_->bof = d_->eof = true;
    } else if (distance > 0 && !d_->eof) {
        int target = pos + distance;
        d_->bof = false;
        if (target >= size) {
            target = size - 1;
            d_->eof = true;
        }
        moved = target - pos;
        if (moved != 0) {
            d_->placeAt(target);
        }
    } else if (distance < 0 && !d_->bof) {
        int target = pos + distance;
        d_->eof = false;
        if (target < 0) {
            target = 0;
            d_->bof = true;
        }
        moved = target - pos;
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
    d_->settle();
    return d_->bof;
}
bool Table::eof() const {
    d_->settle();
    return d_->eof;
}

bool Table::isEmpty() const {
    if (d_->state == DataSetState::Inactive) {
        return true;
    }
    d_->settle();
    return d_->state != DataSetState::Insert && d_->keyset.empty();
}

int Table::recordCount() const {
    d_->checkActive();
    d_->settle();
    d_->ensureKeys();
    return d_->keyset.size();
}

int Table::recNo() const {
    if (d_->state == DataSetState::Inactive) {
        return 0;
    }
    if (d_->state == DataSetState::Insert) {
        return d_->keyset.pendingRow() + 1;
    }
    d_->settle();
    if (!d_->keyset.hasCurrent()) {
        return 0;
    }
    d_->ensureKeys();
    return d_->keyset.position() + 1;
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
    d_->settle();
    if (d_->keyset.empty()) {
        insert();
        return;
    }
    d_->checkCanModify();
    d_->fire(beforeEdit);
    // The record as stored now: the check at post compares with what the user edited.
    if (!d_->loadCurrent()) {
        d_->resync(std::nullopt, d_->keyset.position());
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
    std::int64_t key = d_->keyset.current();
    const int from = d_->keyset.position();
    using Written = Impl::Written;
    const Written written = wasInsert ? Written::Added : Written::Changed;
    std::optional<Impl::Follow> follow;
    d_->lastPostWrote = false;
    if (wasInsert || !d_->writer->unchanged(d_->buf, d_->origCopy)) {
        const auto ask = d_->askFollow(written, key, from);
        const detail::RowWriter::Report none;
        const auto& report = ask ? ask->report : none;
        const auto plan = [&](const detail::RowWriter::Written& w) {
            if (ask) {
                follow = d_->planFollow(written, *ask, w);
            }
        };
        if (wasInsert) {
            key = d_->writer->insert(d_->buf, report, plan);
        } else {
            d_->writer->update(key, d_->buf, d_->origCopy, report, plan);
        }
        d_->noteWrite();
        d_->lastPostWrote = true;
    }
    // An edit that left every value as it was read writes nothing: no transaction, no lock, so
    // it also succeeds on a file that cannot be written.
    const int fallback = wasInsert ? d_->keyset.pendingRow() : d_->keyset.position();
    d_->keyset.endPending();
    d_->state = DataSetState::Browse; // the sources hear of it below, with the row in place
    if (follow) {
        d_->applyFollow(written, key, from, fallback, std::move(*follow));
    } else {
        d_->resync(key, fallback);
    }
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
    d_->keyset.endPending();
    d_->state = DataSetState::Browse;
    if (!d_->loadCurrent()) {
        d_->resync(std::nullopt, d_->keyset.position());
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
    d_->settle();
    d_->ensureKeys();
    if (d_->keyset.size() == 0 || !d_->keyset.hasCurrent()) {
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
    const std::int64_t key = d_->keyset.current();
    const int at = d_->keyset.position();
    std::optional<Impl::Follow> follow;
    if (!d_->origCopy.empty()) {
        const auto ask = d_->askFollow(Impl::Written::Removed, key, at);
        d_->writer->remove(key, d_->origCopy, [&](const detail::RowWriter::Written& w) {
            if (ask) {
                follow = d_->planFollow(Impl::Written::Removed, *ask, w);
            }
        });
        d_->noteWrite();
    }
    d_->state = DataSetState::Browse;
    if (follow) {
        d_->applyFollow(Impl::Written::Removed, key, at, at, std::move(*follow));
    } else {
        d_->resync(std::nullopt, at);
    }
    d_->state = DataSetState::Edit;
    d_->setState(DataSetState::Browse);
    d_->notify(DataSource::Change::DataSet);
    d_->fire(afterDelete);
    d_->fire(afterScroll);
}

void Table::refresh() {
    d_->checkActive();
    checkBrowseMode();
    if (d_->firstDue) {
        // Nothing was read yet: the first row is read when it is asked for.
    } else if (d_->keysStand()) {
        // Nothing was written since the keys were read, by this connection or another: the keys
        // and the rows read stand. Calculated fields may read other tables: they are computed
        // again.
        if (d_->hasCalc()) {
            d_->reader->forgetCached();
            d_->computeCalc(d_->buf);
        }
    } else if (d_->range.linked() || d_->keyset.loaded()) {
        d_->resync(d_->currentKey(), d_->keyset.position());
    } else if (!d_->keyset.hasCurrent() || !d_->loadCurrent()) {
        d_->lazyFirst();
    }
    d_->notify(DataSource::Change::DataSet);
}

void Table::commitAndRefresh(Transaction& work) {
    d_->checkActive();
    if (d_->editing() || d_->firstDue || d_->keysStand() || !d_->holdsOneRowAtMost()) {
        work.commit();
        refresh();
        return;
    }
    d_->startKeyedRead = [&work](detail::Statement& read) {
        work.commitAndStart(read);
    };
    try {
        d_->resync(d_->currentKey(), d_->keyset.position());
    } catch (...) {
        d_->startKeyedRead = nullptr;
        throw;
    }
    d_->startKeyedRead = nullptr;
    if (!work.committed()) {
        work.commit(); // nothing was read: a link to no value holds no row
    }
    d_->notify(DataSource::Change::DataSet);
}

void Table::rereadAfterRollback() {
    if (d_->state == DataSetState::Inactive || d_->editing() || d_->firstDue) {
        return;
    }
    d_->reader->forgetCached();
    d_->resync(d_->currentKey(), d_->keyset.position());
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
    const auto& pk = d_->stored->primaryKey();
    if (pk.empty()) {
        d_->fail(d_->where() + " has no primary index");
    }
    if (keyValues.empty() || keyValues.size() > pk.size()) {
        d_->fail("the key search on " + d_->where() + " needs 1 to " + std::to_string(pk.size()) +
                 " values");
    }
    d_->setState(DataSetState::SetKey);
    std::optional<std::int64_t> found;
    try {
        found = d_->reader->find(d_->range, keyValues);
    } catch (...) {
        d_->setState(DataSetState::Browse);
        throw;
    }
    d_->setState(DataSetState::Browse);
    d_->fire(beforeScroll);
    if (!found) {
        return false;
    }
    d_->firstDue = false;
    if (d_->keyset.loaded()) {
        const int p = d_->keyset.indexOf(*found);
        d_->placeAt(p >= 0 ? p : d_->keyset.position());
    } else {
        d_->keyset.setCurrent(*found);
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
    d_->settle();
    d_->ensureKeys();
    return d_->keyset.rowCount();
}

int Table::currentRow() const {
    if (d_->state == DataSetState::Inactive) {
        return -1;
    }
    if (d_->state == DataSetState::Insert) {
        return d_->keyset.pendingRow();
    }
    d_->settle();
    if (!d_->keyset.hasCurrent()) {
        return -1;
    }
    d_->ensureKeys();
    return d_->keyset.position();
}

Value Table::valueAt(int row, const Field& field) const {
    if (d_->state == DataSetState::Inactive || &field.dataSet() != this) {
        return {};
    }
    d_->settle();
    d_->ensureKeys();
    const auto idx = static_cast<std::size_t>(field.index_);
    const auto& keyset = d_->keyset;
    if (keyset.pending() && row == keyset.pendingRow()) {
        return d_->buf[idx];
    }
    const int keyRow = keyset.keyRowOf(row);
    if (keyRow < 0 || keyRow >= keyset.size()) {
        return {};
    }
    if (!keyset.pending() && keyRow == keyset.position() && keyset.hasCurrent()) {
        return d_->buf[idx];
    }
    const std::vector<Value>* record = d_->reader->cached(keyset.keys()[std::size_t(keyRow)]);
    if (!record) {
        record = d_->readAhead(keyRow);
        if (!record) {
            return {}; // another user removed it
        }
    }
    return (*record)[idx];
}

std::string Table::displayTextAt(int row, const Field& field) const {
    return field.displayTextOf(valueAt(row, field));
}

void Table::moveToRow(int row) {
    d_->checkActive();
    d_->settle();
    d_->ensureKeys();
    const auto& keyset = d_->keyset;
    if (keyset.pending() && row == keyset.pendingRow()) {
        return;
    }
    const int keyRow = keyset.keyRowOf(row);
    if (keyRow < 0 || keyRow >= keyset.size()) {
        return;
    }
    const std::int64_t target = keyset.keys()[static_cast<std::size_t>(keyRow)];
    checkBrowseMode();
    d_->ensureKeys();
    const int p = keyset.indexOf(target);
    if (p < 0 || (p == keyset.position() && keyset.hasCurrent())) {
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
