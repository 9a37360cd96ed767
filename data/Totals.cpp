#include "data/Totals.h"

#include "data/CallState.h"
#include "data/ControlRecords.h"
#include "data/DataInternal.h"
#include "data/DataModule.h"
#include "data/DataWindow.h"
#include "data/Store.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using data_internal::currentOrZero;
using platform::db::Currency;
using platform::db::Field;
using platform::db::Table;
using platform::db::Value;

namespace {

struct SumStatement {
    const char* target;
    const char* summed;
    const char* condition;
    const char* category;
};

constexpr SumStatement SumStatements[] = {
    {"MONUM_CAT1", "BEDRAG", "CAT = \"1\"", "1"},
    {"MONUM_CAT2", "BEDRAG", "CAT = \"2\"", "2"},
    {"MONUM_SUBS_CAT1", "BEDRAG", "CAT = \"3\"", "3"},
    {"MONUM_SUBS_CAT2", "BEDRAG", "CAT = \"4\"", "4"},
};
constexpr std::size_t StatementCount = std::size(SumStatements);

Field& targetField(TDataModule1& dm, std::size_t statement) {
    Field* const targets[StatementCount] = {&dm.Tbl_TotalenMONUM_CAT1, &dm.Tbl_TotalenMONUM_CAT2,
                                            &dm.Tbl_TotalenMONUM_SUBS_CAT1,
                                            &dm.Tbl_TotalenMONUM_SUBS_CAT2};
    return *targets[statement];
}

// What the lines of one category give.
struct CategorySum {
    std::optional<Currency> amount; // none: no line holds an amount; the statement stores empty
    std::string unformable;         // why the sum cannot be formed, when it cannot
};
using LineSums = std::array<CategorySum, StatementCount>;

// The sums of the client's declarant lines as stored, read through the expense table, which
// shows exactly those lines (linked to the client, filtered to the declarant). Nothing when the
// table cannot tell: closed, or holding a record that is not stored yet.
std::optional<LineSums> sumsOfLines(TDataModule1& dm) {
    Table& lines = dm.Tbl_Pga_Monumenten;
    if (!lines.active() || lines.editing())
        return std::nullopt;
    LineSums sums;
    const int rows = lines.rowCount();
    for (int row = 0; row < rows; ++row) {
        const Value category = lines.valueAt(row, dm.Tbl_Pga_MonumentenCAT);
        const auto* code = std::get_if<std::string>(&category);
        if (code == nullptr)
            continue;
        for (std::size_t i = 0; i < StatementCount; ++i) {
            if (*code != SumStatements[i].category)
                continue;
            CategorySum& sum = sums[i];
            const Value amount = lines.valueAt(row, dm.Tbl_Pga_MonumentenBEDRAG);
            if (!sum.unformable.empty() || platform::db::isNull(amount))
                break;
            try {
                const auto* money = std::get_if<Currency>(&amount);
                if (money == nullptr)
                    throw platform::ERangeError(
                        "the stored amount " + dm.Tbl_Pga_MonumentenBEDRAG.displayTextOf(amount) +
                        " of line NR " + lines.displayTextAt(row, dm.Tbl_Pga_MonumentenNR) +
                        " is no amount");
                sum.amount = sum.amount.value_or(Currency{}) + *money;
            } catch (const platform::ERangeError& error) {
                sum.unformable = error.what();
            }
            break;
        }
    }
    return sums;
}

// Whether the stored sum is what the lines give: empty for no amount, else the same amount.
bool sumStands(const Field& target, const CategorySum& sum) {
    const Value& stored = target.value();
    if (!sum.amount)
        return platform::db::isNull(stored);
    const auto* money = std::get_if<Currency>(&stored);
    return money != nullptr && *money == *sum.amount;
}

// A value that the module writes stands when the field already holds exactly it.
bool valueStands(const Field& field, Currency value) {
    const auto* money = std::get_if<Currency>(&field.value());
    return money != nullptr && *money == value;
}

std::string unformableText(std::size_t statement, const std::string& why) {
    return std::string("Het totaal van categorie ") + SumStatements[statement].category +
           " kan niet worden berekend: een bedrag is te groot. Verbeter of verwijder de regel "
           "met het te grote bedrag; het totaal wordt niet opgeslagen.\n" +
           why;
}

const char* const UnformableDeduction =
    "De aftrek kan niet worden berekend uit de totalen: een bedrag is te groot. Verbeter of "
    "verwijder de regel met het te grote bedrag.";

bool clientIsCurrent(TDataModule1& dm) {
    const Table& clients = dm.Tbl_Belastingplichtige;
    return clients.active() && !clients.isEmpty() &&
           dm.Tbl_BelastingplichtigeID.asInteger() == CallState.ClientID;
}

// The client's totals row is missing: there are no sums, so whatever lines the client has are
// not in them, whatever the flag says.
bool totalsRowMissing(TDataModule1& dm) {
    return dm.Tbl_Totalen.active() && dm.Tbl_Totalen.isEmpty() && clientIsCurrent(dm);
}

// Re-reads a table that holds no pending record, so that what it shows is what is stored now.
void reread(Table& table) {
    if (table.active() && !table.editing())
        table.refresh();
}

// What the client's totals row holds against what the declarant's lines give.
struct SumsState {
    bool rowKnown = false; // the client has a totals row
    // Per category: the row holds what its statement would store.
    std::array<bool, StatementCount> stands{};
    // What the lines give; nothing when they could not be summed (every statement then runs).
    std::optional<LineSums> lines;
    bool oneRead = false; // read with one statement, no table read again

    bool formable(std::size_t statement) const {
        return !lines || (*lines)[statement].unformable.empty();
    }
    // The statements that would change the row. A sum that cannot be formed never runs.
    bool runs(std::size_t statement) const {
        if (!formable(statement))
            return false;
        return !(rowKnown && lines && stands[statement]);
    }
    bool writesNothing() const {
        if (!rowKnown)
            return false;
        for (std::size_t i = 0; i < StatementCount; ++i) {
            if (runs(i))
                return false;
        }
        return true;
    }
    // Why the first sum that cannot be formed cannot be, with the category's Dutch text.
    std::optional<std::string> unformable() const {
        for (std::size_t i = 0; lines && i < StatementCount; ++i) {
            if (!(*lines)[i].unformable.empty())
                return unformableText(i, (*lines)[i].unformable);
        }
        return std::nullopt;
    }
};

// The lines walked through the expense table and the sums through the totals table, both read
// again first: slow, but it names the line whose amount is off.
SumsState walkSums(TDataModule1& dm) {
    reread(dm.Tbl_Pga_Monumenten);
    reread(dm.Tbl_Totalen);
    SumsState state;
    state.rowKnown = dm.Tbl_Totalen.active() && !dm.Tbl_Totalen.isEmpty();
    state.lines = sumsOfLines(dm);
    for (std::size_t i = 0; state.rowKnown && state.lines && i < StatementCount; ++i)
        state.stands[i] = sumStands(targetField(dm, i), (*state.lines)[i]);
    return state;
}

void bindClient(platform::db::Query& query) {
    query.paramByName("IDD").setAsInteger(CallState.ClientID);
}

void bindDeclarant(platform::db::Query& query) {
    query.paramByName("IDNR").setAsString(std::to_string(CallState.DeclarantNr));
}

// A text of the module's own statements, made once for the totals table's name the call uses.
class KeptText {
public:
    template <typename Make>
    const std::vector<std::string>& get(const Make& make) {
        if (text_.empty() || madeFor_ != CallState.TotalsTableSql) {
            text_ = make();
            madeFor_ = CallState.TotalsTableSql;
        }
        return text_;
    }

private:
    std::string madeFor_;
    std::vector<std::string> text_;
};

// Gives the query that text, unless it holds it already (its parameters then stay read).
void setSql(platform::db::Query& query, const std::vector<std::string>& text) {
    if (query.sql() == text)
        return;
    query.clearSql();
    for (const std::string& line : text)
        query.addSql(line);
}

// One statement for the whole comparison, in two rows told apart by their first column: 0 is the
// client's totals row (its four stored sums and its key), 1 the declarant's lines, per category
// the sum of its amounts as the category statement selects it, then the largest amount by size
// and the number of amounts, which tell whether those sums can be trusted (see sumsFromRead). A
// client without lines gives empty sums; a client without a totals row gives no row 0.
const std::vector<std::string>& sumsReadSql() {
    static KeptText text;
    return text.get([] {
        std::string stored = "SELECT 0";
        for (const SumStatement& statement : SumStatements)
            stored += std::string(", ") + statement.target;
        stored += ", NULL, ID FROM" + CallState.TotalsTableSql + "WHERE ID = :IDD";
        std::string lines = "UNION ALL SELECT 1";
        for (const SumStatement& statement : SumStatements)
            lines += std::string(", SUM (CASE WHEN ") + statement.condition + " THEN " +
                     statement.summed + " END)";
        lines += ", MAX (ABS (BEDRAG)), COUNT (BEDRAG) FROM \"Pga_Monumenten.db\" WHERE ID = "
                 ":IDD AND AANGEVER = :IDNR";
        return std::vector<std::string>{stored, lines};
    });
}

const std::vector<platform::db::FieldType>& sumsReadColumns() {
    using platform::db::FieldType;
    static const std::vector<FieldType> columns = [] {
        std::vector<FieldType> made{FieldType::Integer};
        made.insert(made.end(), StatementCount + 1, FieldType::Currency);
        made.push_back(FieldType::Integer);
        return made;
    }();
    return columns;
}

// What the read gives, or nothing when it cannot tell it alone: no totals row (the statements
// then run wherever a sum can be formed, which the lines must tell one by one), an amount or a
// sum beyond the range of an amount, or amounts so many and large that adding them line by line
// might leave the range on the way.
std::optional<SumsState> sumsFromRead(const std::vector<std::vector<Value>>& rows) {
    const std::vector<Value>* stored = nullptr;
    const std::vector<Value>* summed = nullptr;
    for (const std::vector<Value>& row : rows) {
        const auto* tag = row.empty() ? nullptr : std::get_if<std::int64_t>(&row[0]);
        const std::vector<Value>** slot = tag == nullptr ? nullptr
                                          : *tag == 0    ? &stored
                                          : *tag == 1    ? &summed
                                                         : nullptr;
        if (slot == nullptr || *slot != nullptr || row.size() != StatementCount + 3)
            return std::nullopt;
        *slot = &row;
    }
    if (stored == nullptr || summed == nullptr ||
        platform::db::isNull((*stored)[StatementCount + 2]))
        return std::nullopt;
    const Value& largest = (*summed)[StatementCount + 1];
    const auto* amounts = std::get_if<std::int64_t>(&(*summed)[StatementCount + 2]);
    if (amounts == nullptr || *amounts < 0)
        return std::nullopt;
    if (*amounts > 0) {
        const auto* widest = std::get_if<Currency>(&largest);
        if (widest == nullptr || widest->units() < 0 ||
            widest->units() > std::numeric_limits<std::int64_t>::max() / *amounts)
            return std::nullopt;
    }
    SumsState state;
    state.rowKnown = true;
    state.oneRead = true;
    LineSums lines;
    for (std::size_t i = 0; i < StatementCount; ++i) {
        const Value& sum = (*summed)[1 + i];
        if (!platform::db::isNull(sum)) {
            const auto* money = std::get_if<Currency>(&sum);
            if (money == nullptr)
                return std::nullopt;
            lines[i].amount = *money;
        }
        // Stored as the statement would store it: empty for no amount, else the same amount.
        const Value& value = (*stored)[1 + i];
        const auto* money = std::get_if<Currency>(&value);
        state.stands[i] = lines[i].amount ? money != nullptr && *money == *lines[i].amount
                                          : platform::db::isNull(value);
    }
    state.lines = lines;
    return state;
}

// The comparison in one statement (no table is read again), or nothing when it shows what only
// the walk through the lines can report.
std::optional<SumsState> readSums(TDataModule1& dm) {
    platform::db::Query& query = dm.Qry_Sommen;
    setSql(query, sumsReadSql());
    bindClient(query);
    bindDeclarant(query);
    return sumsFromRead(query.readRows(sumsReadColumns()));
}

// Where the client's sums stand: read with one statement, walked line by line only when that
// read shows what it cannot add up alone.
SumsState currentSums(TDataModule1& dm) {
    if (std::optional<SumsState> state = readSums(dm))
        return *state;
    return walkSums(dm);
}

// A mark of what the database held: two equal marks tell that neither this connection nor
// another one changed anything in between. Nothing when the driver cannot tell. Where the
// database counts no other connections' commits, the server's own mark stands in for them: it
// is asked for with the read (askServer before it, takeServer after it) and again with the
// transaction's first write (see writeCheckedByFirstWrite).
struct StoreMark {
    std::optional<platform::db::Database::OwnWrites> own;
    std::optional<std::uint64_t> others;
    std::optional<std::string> server;

    static StoreMark of(const platform::db::Database& db) {
        return {db.ownWrites(), db.othersCommits(), std::nullopt};
    }
    void askServer(platform::db::Database& db) const {
        if (!others)
            db.markWithNextStatement();
    }
    void takeServer(platform::db::Database& db) {
        if (!others)
            server = db.takeMark();
    }
    bool unchangedIn(const platform::db::Database& db) const {
        return own && db.ownWrites() == own && others && db.othersCommits() == others;
    }
    // Whether the server's mark taken with the first write can tell that nothing changed.
    bool checkedByFirstWrite(const platform::db::Database& db) const {
        return own && db.ownWrites() == own && !others && server;
    }
};

// A client whose lines are summed before the host made its totals row would otherwise have
// nowhere to receive the sums: the row is added, holding only the client's number.
void addMissingTotalsRow(platform::db::Query& query) {
    static KeptText text;
    setSql(query, text.get([] {
        return std::vector<std::string>{
            "INSERT INTO" + CallState.TotalsTableSql + "(ID) SELECT :IDD ",
            "WHERE NOT EXISTS (SELECT ID FROM" + CallState.TotalsTableSql + "WHERE ID = :IDD)"};
    }));
    bindClient(query);
    query.execSQL();
}

void runSumStatement(platform::db::Query& query, std::size_t index) {
    static std::array<KeptText, StatementCount> texts;
    const SumStatement& statement = SumStatements[index];
    setSql(query, texts[index].get([&] {
        return std::vector<std::string>{"UPDATE" + CallState.TotalsTableSql + "SET " +
                                            statement.target + " = (SELECT SUM (" +
                                            statement.summed + ") FROM \"Pga_Monumenten.db\" ",
                                        std::string("WHERE ") + statement.condition +
                                            " AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD"};
    }));
    bindClient(query);
    bindDeclarant(query);
    query.execSQL();
}

// Runs the writes of a recalculation inside its transaction. With eachOnItsOwn a write that
// fails is undone alone and the ones before it stand (the recalculation's rule); that takes a
// savepoint only where the database would otherwise undo the whole transaction, and never
// before the first write, which has nothing before it to keep. Otherwise the failure travels
// on and the transaction's owner undoes it all.
class SumWrites {
public:
    SumWrites(platform::db::Database& db, bool eachOnItsOwn)
        : db_(db)
        , eachOnItsOwn_(eachOnItsOwn) {}

    template <typename Work>
    void run(Work&& work) {
        if (eachOnItsOwn_ && wrote_ && !db_.undoesFailedStatementAlone()) {
            platform::db::Transaction savepoint(db_);
            work();
            savepoint.commit();
        } else {
            work();
        }
        wrote_ = true;
    }
    // Whether a write has been made that a commit keeps, after a failure too.
    bool wrote() const { return wrote_; }

private:
    platform::db::Database& db_;
    bool eachOnItsOwn_;
    bool wrote_ = false;
};

// Inside a write transaction, so every row read here is what is stored: brings the client's four
// sums to what the lines give. A missing totals row is added; a statement runs only where the
// stored sum differs, so a sum that stands is not written again, and a sum that cannot be formed
// is never stored. `known` is what was read before the transaction began, when nothing has
// changed since (so it is what is stored now, under the write lock); else the sums are read
// here. The bar moves once a write has gone through (or at the end when none runs), so a
// first write refused the lock leaves it where it was for the attempt that follows. Returns why
// a sum cannot be formed, for the first such category.
std::optional<std::string> bringSumsUpToDate(TDataModule1& dm, platform::ui::ProgressBar* bar,
                                             SumWrites& writes, const SumsState* known) {
    platform::db::Query& query = dm.Qry_Monumenten;
    const SumsState sums = known != nullptr ? *known : currentSums(dm);
    int due = 0;
    const auto advance = [&] {
        for (; due > 0; --due) {
            if (bar)
                bar->stepIt();
        }
    };
    if (!sums.rowKnown)
        writes.run([&] { addMissingTotalsRow(query); });
    for (std::size_t i = 0; i < StatementCount; ++i) {
        if (sums.runs(i))
            writes.run([&] { runSumStatement(query, i); });
        ++due;
        if (writes.wrote())
            advance();
    }
    advance();
    return sums.unformable();
}

// Just before the commit, where a failed read leaves the transaction going: the totals table
// reads its row inside the transaction, which costs no read transaction of its own. False when
// it did not (the caller reads it after the commit, where a failure is the caller's).
bool refreshTotalsInside(TDataModule1& dm, const platform::db::Database& db) {
    if (!dm.Tbl_Totalen.active() || !db.undoesFailedStatementAlone())
        return false;
    try {
        dm.Tbl_Totalen.refresh();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Ends the transaction that read the sums, the totals table reading its row inside it first
// where it can; `refreshed` tells whether it did and the commit went through.
void commitReading(TDataModule1& dm, const platform::db::Database& db,
                   platform::db::ReadTransaction& reading, bool& refreshed) {
    const bool readInside = refreshTotalsInside(dm, db);
    reading.commit();
    refreshed = readInside;
}

// On a server that tells other users' commits only by its mark: the first write goes out with
// the mark taken under the write lock instead of reading the sums again before it. That write
// is right whatever was committed meanwhile, since its statement sums the lines it stores. When
// the marks are equal, what was read is what is stored and the other statements follow it;
// otherwise the sums are read again (the written one stands then) and the statements follow
// that read. `startOver` asks for the transaction to be undone and run the common way: when the
// marks moved and the first write failed, or its sum can no longer be formed and must not stay.
std::optional<std::string> writeCheckedByFirstWrite(TDataModule1& dm,
                                                    platform::ui::ProgressBar* bar,
                                                    SumWrites& writes, const SumsState& before,
                                                    const StoreMark& mark,
                                                    platform::db::Database& db, bool& startOver) {
    std::size_t first = 0;
    while (first < StatementCount && !before.runs(first))
        ++first;
    if (first == StatementCount)
        return bringSumsUpToDate(dm, bar, writes, &before);
    db.markWithNextStatement();
    try {
        writes.run([&] { runSumStatement(dm.Qry_Monumenten, first); });
    } catch (const std::exception&) {
        const std::optional<std::string> underLock = db.takeMark();
        if (underLock && underLock != mark.server) {
            startOver = true;
            return std::nullopt;
        }
        throw;
    }
    SumsState rest = before;
    if (db.takeMark() != mark.server) {
        rest = currentSums(dm);
        if (!rest.formable(first)) {
            startOver = true;
            return std::nullopt;
        }
    }
    rest.stands[first] = true;
    return bringSumsUpToDate(dm, bar, writes, &rest);
}

// The recalculation's statements in one write transaction, so a recalculation costs one durable
// commit. `before` is what was read before it, at `mark`: when the database still holds exactly
// what it held then, it is not read again. `refreshed` tells whether the totals table read its
// row inside the transaction and the commit went through. Returns the message of the first
// failure; `startOver` as writeCheckedByFirstWrite, nothing committed then.
std::optional<std::string> writeSumsOnce(TDataModule1& dm, platform::ui::ProgressBar* bar,
                                         const SumsState& before, const StoreMark& mark,
                                         bool& refreshed, bool& startOver) {
    std::optional<std::string> failure;
    try {
        BusyCursor busy;
        platform::db::Database& db =
            dm.Tbl_Totalen.session().database(dm.Qry_Monumenten.databaseName());
        platform::db::Transaction work(db);
        SumWrites writes(db, true);
        try {
            if (before.oneRead && mark.checkedByFirstWrite(db)) {
                failure = writeCheckedByFirstWrite(dm, bar, writes, before, mark, db, startOver);
                if (startOver)
                    return std::nullopt;
            } else {
                const bool stillStored = before.oneRead && mark.unchangedIn(db);
                failure = bringSumsUpToDate(dm, bar, writes, stillStored ? &before : nullptr);
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // A failure before the first write leaves nothing to keep: the transaction is undone.
        if (!failure || writes.wrote()) {
            const bool readInside = refreshTotalsInside(dm, db);
            if (!readInside && dm.Tbl_Totalen.active()) {
                // Read behind the COMMIT, in its exchange where the driver can; a read that
                // fails after the commit is done again below, which reports it.
                try {
                    dm.Tbl_Totalen.commitAndRefresh(work);
                    refreshed = true;
                } catch (const std::exception&) {
                    if (!work.committed())
                        throw;
                }
            } else {
                work.commit();
                refreshed = readInside;
            }
        }
    } catch (const std::exception& error) {
        if (!failure)
            failure = error.what();
    }
    return failure;
}

// As writeSumsOnce, started over the common way (the sums read again under the lock) when the
// first attempt asks for it.
std::optional<std::string> runSumStatements(TDataModule1& dm, platform::ui::ProgressBar* bar,
                                            const SumsState& before, const StoreMark& mark,
                                            bool& refreshed) {
    bool startOver = false;
    std::optional<std::string> failure = writeSumsOnce(dm, bar, before, mark, refreshed, startOver);
    if (!startOver)
        return failure;
    if (bar)
        bar->setPosition(0);
    return writeSumsOnce(dm, bar, before, StoreMark{}, refreshed, startOver);
}

// What became of the writes made inside the transaction that read the sums.
struct WritesWhileReading {
    bool refused = false; // the first write was refused the lock: nothing happened
    std::optional<std::string> failure;
};

// The statements inside the transaction that read `before`: its first write takes the write
// lock only while nothing was committed since that read, so the read is what is stored under
// the lock and is not read again. Where the lock is refused (another user holds it, or
// committed meanwhile) nothing has been written and the caller starts over in a write
// transaction. Otherwise as runSumStatements.
WritesWhileReading writeWhileReading(TDataModule1& dm, platform::ui::ProgressBar* bar,
                                     const SumsState& before, platform::db::Database& db,
                                     platform::db::ReadTransaction& reading, bool& refreshed) {
    WritesWhileReading out;
    try {
        // No wait cursor: nothing here waits for a lock.
        SumWrites writes(db, true);
        try {
            out.failure = bringSumsUpToDate(dm, bar, writes, &before);
        } catch (const platform::EDatabaseError& error) {
            if (!writes.wrote() && reading.refused(error)) {
                out.refused = true;
                return out;
            }
            out.failure = error.what();
        } catch (const std::exception& error) {
            out.failure = error.what();
        }
        if (!out.failure || writes.wrote())
            commitReading(dm, db, reading, refreshed);
    } catch (const std::exception& error) {
        if (!out.failure)
            out.failure = error.what();
    }
    return out;
}

// Inside the hand-over's transaction: puts the client's row of a table linked to the client into
// edit mode (a client without one gets a new row, which takes the client's number through the
// link) and posts the value, unless it already stands. A table that did not open (the opening
// reported it) has nothing to receive.
void writeClientRow(Table& table, Field& idField, Field& target, Currency value) {
    if (!table.active())
        return;
    if (!table.isEmpty() && valueStands(target, value))
        return;
    table.edit();
    try {
        if (idField.isNull())
            idField.setAsInteger(CallState.ClientID);
        if (idField.asInteger() != CallState.ClientID)
            throw platform::EDatabaseError(table.name() + " does not stand on client " +
                                           std::to_string(CallState.ClientID));
        target.setAsCurrency(value);
        table.post();
    } catch (...) {
        // A refused write leaves no half-set row in edit mode: a later close starts afresh, and
        // the engine is not left with a pending edit to post when it shuts down.
        if (table.editing())
            table.cancel();
        throw;
    }
}

// Whether everything the hand-over writes already stands: the sums are those of the lines, and
// both final-totals rows and the totals row's share hold what they would receive. Reads only.
bool handOverStands(TDataModule1& dm) {
    // The lines are summed from what is stored (currentSums), not through the expense table.
    for (Table* table :
         {&dm.Tbl_Pga_MonumentenAlg, &dm.Tbl_Totalen, &dm.Tbl_B_EindTotalen, &dm.Tbl_P_EindTotalen})
        reread(*table);
    const SumsState sums = currentSums(dm);
    if (!sums.writesNothing() || sums.unformable())
        return false;
    if (dm.Tbl_Totalen.calcFieldsFailed())
        return false;
    const Currency deduction = dm.Tbl_TotalenCALC_TOTAAL.asCurrency();
    for (auto [table, field] :
         {std::pair{&dm.Tbl_B_EindTotalen, &dm.Tbl_B_EindTotalenPGA_MONUMENTEN},
          std::pair{&dm.Tbl_P_EindTotalen, &dm.Tbl_P_EindTotalenPGA_MONUMENTEN}}) {
        if (table->active() && (table->isEmpty() || !valueStands(*field, deduction)))
            return false;
    }
    const Currency share =
        currentOrZero(dm.Tbl_Pga_MonumentenAlg, dm.Tbl_Pga_MonumentenAlgAANDEELPARTNER);
    return valueStands(dm.Tbl_TotalenMONUMENTEN_AANDEELPAR, share);
}

} // namespace

void SQL_monumenten() {
    if (DataModule1 == nullptr)
        return;
    TDataModule1& dm = *DataModule1;
    if (CallState.TotalsCurrent && !totalsRowMissing(dm))
        return;

    DataWindow* window = ServedWindow();
    const QPointer<platform::ui::ProgressBar> bar =
        window != nullptr ? window->recalcProgress() : nullptr;
    const QPointer<QWidget> owner = window != nullptr ? window->messageOwner() : nullptr;
    if (bar) {
        bar->setMaximum(static_cast<int>(StatementCount));
        bar->setPosition(0);
    }

    // Whatever happens from here on, the bar goes back to rest and the sums count as current: a
    // recalculation that failed is not repeated until a line changes again.
    struct Finish {
        const QPointer<platform::ui::ProgressBar>& bar;
        ~Finish() {
            if (bar)
                bar->setPosition(0);
            CallState.TotalsCurrent = true;
        }
    } finish{bar};

    // Sums that stand are not written again; when all of them do, nothing is written and no lock
    // is waited for. What stands is decided by what is stored under the write lock. Where the
    // database keeps a transaction for reading, the sums are read in one that their writes
    // turn into the write transaction, so the read is what is stored under the lock; where
    // another user holds the lock or committed meanwhile, a write transaction is begun instead,
    // waiting for the lock as any write does, and the sums are read again under it. Elsewhere
    // the sums are read on their own and read again inside the write transaction unless the
    // database tells that nothing changed since.
    std::optional<std::string> failure;
    bool refreshed = false;
    try {
        platform::db::Database& db =
            dm.Tbl_Totalen.session().database(dm.Qry_Monumenten.databaseName());
        platform::db::ReadTransaction reading(db);
        std::optional<SumsState> sums;
        StoreMark mark;
        try {
            if (!reading.held()) {
                mark = StoreMark::of(db);
                mark.askServer(db);
            }
            sums = currentSums(dm);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!reading.held())
            mark.takeServer(db);
        if (sums && sums->writesNothing()) {
            failure = sums->unformable();
            for (std::size_t i = 0; bar && i < StatementCount; ++i)
                bar->stepIt();
            if (reading.held())
                commitReading(dm, db, reading, refreshed);
        } else if (sums && reading.held()) {
            const WritesWhileReading outcome =
                writeWhileReading(dm, bar.data(), *sums, db, reading, refreshed);
            if (outcome.refused) {
                reading.rollback();
                failure = runSumStatements(dm, bar.data(), *sums, StoreMark{}, refreshed);
            } else {
                failure = outcome.failure;
            }
        } else if (sums) {
            failure = runSumStatements(dm, bar.data(), *sums, mark, refreshed);
        }
    } catch (const std::exception& error) {
        if (!failure)
            failure = error.what();
    }
    // The totals table shows what is stored, its deduction computed again.
    if (!refreshed && dm.Tbl_Totalen.active())
        dm.Tbl_Totalen.refresh();
    if (failure)
        platform::ui::showMessage("DB-Fout SQL_monumenten \n\r" + QString::fromStdString(*failure),
                                  owner.data());
}

void RecalcForActiveControl(QWidget* activeControl) {
    std::string dataSetName;
    PostActiveControl(activeControl, true, dataSetName);
    if (dataSetName == "Tbl_Pga_Monumenten")
        SQL_monumenten();
}

void PostPendingEdits() {
    if (DataModule1 == nullptr)
        return;
    for (Table* table : {&DataModule1->Tbl_Pga_Monumenten, &DataModule1->Tbl_Pga_MonumentenAlg}) {
        // A record nobody changed is not written.
        if (table->editing())
            StoreRecord(*table, RecordWrite::PostIfChanged);
    }
}

void CommitDeduction() {
    if (DataModule1 == nullptr)
        return;
    TDataModule1& dm = *DataModule1;
    BusyCursor busy;

    // A pending change of a line or of the share is posted when something changed and dropped
    // otherwise, so the share copied below is the one the user sees.
    for (Table* table : {&dm.Tbl_Pga_Monumenten, &dm.Tbl_Pga_MonumentenAlg}) {
        if (table->active())
            StoreRecord(*table, RecordWrite::PostIfChanged);
    }

    // Without the tables open on this call's client (the opening failed, or the client was not
    // found) there is no row that may be written: another client's figures must stay untouched.
    if (!clientIsCurrent(dm))
        return;
    // When the host already holds what it would receive, nothing is written and no lock is
    // taken: a window on a database that cannot be written can be left after looking.
    if (handOverStands(dm))
        return;

    // The sums, both final totals and the share in one unit of work, every value computed from
    // rows read under its write lock: a second user closing at the same moment neither meets a
    // conflict on these derived rows nor makes the host read a deduction that the lines do not
    // give. A unit that does not commit rolls back as a whole, and the tables that wrote in it
    // read the file again, so none shows a row that looks stored but is not.
    platform::db::UnitOfWork work(dm.Tbl_Totalen.session(), dm.Qry_Monumenten.databaseName());
    // The category statements write the totals row behind its table's back: the table is to be
    // read again too if the unit does not commit.
    work.wrote(dm.Tbl_Totalen);
    for (Table* table : {&dm.Tbl_Pga_MonumentenAlg, &dm.Tbl_B_EindTotalen, &dm.Tbl_P_EindTotalen})
        reread(*table);
    SumWrites writes(work.database(), false);
    if (const auto unformable = bringSumsUpToDate(dm, nullptr, writes, nullptr))
        throw platform::ERangeError(*unformable);
    dm.Tbl_Totalen.refresh();
    // A deduction that cannot be formed is not handed over as the zero that its empty field
    // reads.
    if (dm.Tbl_Totalen.calcFieldsFailed())
        throw platform::ERangeError(std::string(UnformableDeduction) + "\n" +
                                    dm.Tbl_Totalen.takeCalcFailure().value_or(""));

    const Currency deduction = currentOrZero(dm.Tbl_Totalen, dm.Tbl_TotalenCALC_TOTAAL);
    writeClientRow(dm.Tbl_B_EindTotalen, dm.Tbl_B_EindTotalenID, dm.Tbl_B_EindTotalenPGA_MONUMENTEN,
                   deduction);
    writeClientRow(dm.Tbl_P_EindTotalen, dm.Tbl_P_EindTotalenID, dm.Tbl_P_EindTotalenPGA_MONUMENTEN,
                   deduction);
    const Currency share =
        currentOrZero(dm.Tbl_Pga_MonumentenAlg, dm.Tbl_Pga_MonumentenAlgAANDEELPARTNER);
    writeClientRow(dm.Tbl_Totalen, dm.Tbl_TotalenID, dm.Tbl_TotalenMONUMENTEN_AANDEELPAR, share);
    work.commit();
    CallState.TotalsCurrent = true;
}

void DiscardPendingEdits() {
    if (DataModule1 == nullptr)
        return;
    for (Table* table : DataModule1->tables()) {
        if (table->editing())
            table->cancel();
    }
}
