/*
 * Exercises Table, a dataset over one stored table, together with the DataSource and DataLink
 * objects that tie it to other tables and to controls. Seeded supplies a small fixed database, and
 * MasterDetail links the lines to the current client, so moving the client table changes the range
 * of lines. The tests change data through the table or behind its back, then compare cursor,
 * fields and rows with what is stored. Observers count statements where the number of reads is
 * itself the promise. The last tests follow what sources and links hear.
 */
#include "platform/db/Table.h"

#include "Fixture.h"
#include "platform/db/DataSource.h"
#include "platform/db/driver/Driver.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace platform;
using namespace platform::db;
using dbtest::makeTable;
using dbtest::TempDb;

namespace {

const char* const Seed = R"sql(
INSERT INTO Belplichtige VALUES (1, 'Jansen', NULL, 'J'), (2, 'De Vries', NULL, 'N'),
    (3, 'Zonder regels', NULL, 'N');
INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) VALUES
    (1, 1, '1', '1', 1, 'Dak', 1000.5), (2, 1, '1', '2', 1, 'Gevel', 250),
    (3, 1, '2', '1', 1, 'Partner', 77), (4, 1, '1', '3', 1, 'Subsidie', 100),
    (5, 2, '1', '1', 1, 'Ander', 999), (6, 1, '1', '4', 2, 'Subsidie 2', 25.25);
INSERT INTO Tot_Pga (ID, MONUM_CAT1) VALUES (1, 10), (2, 20);
)sql";

struct Seeded : TempDb {
    Seeded() { exec(Seed); }
};

// Records every event of a table by name.
struct Recorder {
    std::vector<std::string> events;
    // Replaces handlers the table already had and captures this Recorder's address. A test
    // therefore attaches it just when events should begin to count, and leaves the Recorder in
    // place afterwards.
    void attach(Table& t) {
        auto rec = [this](const char* name) {
            return [this, name](Table&) {
                events.emplace_back(name);
            };
        };
        t.beforeOpen = rec("beforeOpen");
        t.afterOpen = rec("afterOpen");
        t.beforeClose = rec("beforeClose");
        t.afterClose = rec("afterClose");
        t.beforeInsert = rec("beforeInsert");
        t.afterInsert = rec("afterInsert");
        t.beforeEdit = rec("beforeEdit");
        t.afterEdit = rec("afterEdit");
        t.beforePost = rec("beforePost");
        t.afterPost = rec("afterPost");
        t.beforeCancel = rec("beforeCancel");
        t.afterCancel = rec("afterCancel");
        t.beforeDelete = rec("beforeDelete");
        t.afterDelete = rec("afterDelete");
        t.beforeScroll = rec("beforeScroll");
        t.afterScroll = rec("afterScroll");
        t.onNewRecord = rec("onNewRecord");
    }
};

// The table comes back closed with its fields declared, so the caller can still set an index, a
// filter or a link before opening it.
std::unique_ptr<Table> linesTable(TempDb& db) {
    auto t = makeTable(db.session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*t);
    return t;
}

// Each case gets a fresh database and a table open on its first row. The table settles a pending
// edit before it goes on: next, append and refresh post a record with a changed value, and next
// cancels an edit without one. Closing does neither; the edit is dropped without post or cancel
// events.
TEST(Table, EventsRunInTheClassicOrder) {
    using Action = std::function<void(Table&)>;
    const auto nothing = [](Table&) {
    };
    // The stored text of the first row is "Dak", so this makes the record a modified one; a bare
    // edit() leaves it unmodified, and next then takes the other path.
    const auto editOmschrijving = [](Table& t) {
        t.edit();
        t.fieldByName("OMSCHRIJVING").setAsString("Nieuw");
    };
    const struct {
        const char* name;
        Action prepare;
        Action act;
        std::vector<std::string> expected;
        DataSetState after;
    } cases[] = {
        {"edit",
         nothing,
         [](Table& t) { t.edit(); },
         {"beforeEdit", "afterEdit"},
         DataSetState::Edit},
        {"post",
         [](Table& t) { t.edit(); },
         [](Table& t) { t.post(); },
         {"beforePost", "afterPost"},
         DataSetState::Browse},
        {"cancel",
         [](Table& t) { t.edit(); },
         [](Table& t) { t.cancel(); },
         {"beforeCancel", "afterCancel"},
         DataSetState::Browse},
        {"insert",
         nothing,
         [](Table& t) { t.insert(); },
         {"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll"},
         DataSetState::Insert},
        {"append",
         nothing,
         [](Table& t) { t.append(); },
         {"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll"},
         DataSetState::Insert},
        {"delete",
         nothing,
         [](Table& t) { t.deleteRecord(); },
         {"beforeDelete", "beforeScroll", "afterDelete", "afterScroll"},
         DataSetState::Browse},
        {"next",
         nothing,
         [](Table& t) { t.next(); },
         {"beforeScroll", "afterScroll"},
         DataSetState::Browse},
        {"next posts a modified record",
         editOmschrijving,
         [](Table& t) { t.next(); },
         {"beforePost", "afterPost", "beforeScroll", "afterScroll"},
         DataSetState::Browse},
        {"next cancels an unmodified edit",
         [](Table& t) { t.edit(); },
         [](Table& t) { t.next(); },
         {"beforeCancel", "afterCancel", "beforeScroll", "afterScroll"},
         DataSetState::Browse},
        {"insert while editing posts first",
         editOmschrijving,
         [](Table& t) { t.append(); },
         {"beforePost", "afterPost", "beforeInsert", "beforeScroll", "onNewRecord", "afterInsert",
          "afterScroll"},
         DataSetState::Insert},
        {"close drops a pending edit",
         editOmschrijving,
         [](Table& t) { t.close(); },
         {"beforeClose", "afterClose"},
         DataSetState::Inactive},
        {"open",
         [](Table& t) { t.close(); },
         [](Table& t) { t.open(); },
         {"beforeOpen", "afterOpen"},
         DataSetState::Browse},
        {"refresh of a modified record posts it",
         editOmschrijving,
         [](Table& t) { t.refresh(); },
         {"beforePost", "afterPost"},
         DataSetState::Browse},
        {"delete of a pending insert cancels it",
         [](Table& t) { t.append(); },
         [](Table& t) { t.deleteRecord(); },
         {"beforeCancel", "afterCancel"},
         DataSetState::Browse},
    };
    for (const auto& c : cases) {
        Seeded db;
        auto t = linesTable(db);
        t->open();
        c.prepare(*t);
        // Attached after prepare, so the events of reaching the starting state stay out of the
        // comparison.
        Recorder r;
        r.attach(*t);
        c.act(*t);
        EXPECT_EQ(r.events, c.expected) << c.name;
        EXPECT_EQ(t->state(), c.after) << c.name;
    }
}

TEST(Table, StateChangeIsRaisedOnlyOnARealChange) {
    Seeded db;
    auto t = linesTable(db);
    // Connected while the table is still closed, so the change to Browse at the opening is the
    // first thing heard.
    DataSource src("DtSrc_Pga_Monumenten", t.get());
    std::vector<DataSetState> seen;
    src.onStateChange = [&](DataSource& s) {
        seen.push_back(s.state());
    };
    t->open();
    t->edit();
    t->fieldByName("OMSCHRIJVING").setAsString("x");
    t->fieldByName("WONING").setAsInteger(3);
    t->post();
    t->next();
    t->refresh();
    t->findKey({Value(std::int64_t{2})});
    t->close();
    // The open gives Browse, edit gives Edit, post gives Browse, findKey passes through SetKey and
    // returns to Browse, and close gives Inactive. The two assignments, next and refresh add
    // nothing, because the state after them is the one before them.
    const std::vector<DataSetState> expected = {DataSetState::Browse, DataSetState::Edit,
                                                DataSetState::Browse, DataSetState::SetKey,
                                                DataSetState::Browse, DataSetState::Inactive};
    EXPECT_EQ(seen, expected);
}

TEST(Table, RefreshPostsAModifiedRecordAndDropsAnUnmodifiedOne) {
    {
        Seeded db;
        auto t = linesTable(db);
        t->open();
        t->edit();
        t->fieldByName("OMSCHRIJVING").setAsString("Dakgoot");
        // The pending change is stored before the rows are read again. If refresh read first, the
        // typed text would be lost and both checks below would find "Dak".
        t->refresh();
        EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Dakgoot");
        EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Dakgoot");
    }
    {
        Seeded db;
        auto t = linesTable(db);
        t->open();
        t->append();
        t->fieldByName("ID").setAsInteger(1); // only link-like values: still counts as a change
        t->cancel();
        t->append(); // nothing typed into it
        t->refresh();
        // Six rows as seeded: neither the cancelled append nor the untouched one was stored, so
        // refresh does not write an empty line for an insert nobody typed into.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten"), 6);
        EXPECT_EQ(t->state(), DataSetState::Browse);
    }
}

TEST(Table, CancelRestoresTheStoredValues) {
    Seeded db;
    auto t = linesTable(db);
    t->open();
    t->edit();
    t->fieldByName("OMSCHRIJVING").setAsString("Weg");
    t->fieldByName("BEDRAG").clear();
    t->cancel();
    EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Dak");
    // A currency counts in ten-thousandths, so 1000.5 is 10005000 units.
    EXPECT_EQ(t->fieldByName("BEDRAG").asCurrency(), Currency::fromUnits(10005000));
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Dak");

    t->last();
    t->insert();
    t->fieldByName("OMSCHRIJVING").setAsString("Nieuw");
    t->cancel();
    EXPECT_EQ(t->recordCount(), 6);
    // The insert was begun from the last row. Cancelling it puts the cursor back on that row, NR
    // 6, and takes the pending row out of the count.
    EXPECT_EQ(t->fieldByName("NR").asInteger(), 6);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten"), 6);
}

// A client table with the lines linked to it by ID, both open. The source points at clients and
// lines is given a pointer to the source, so the members are declared in that order and end in the
// reverse one: lines, source, clients.
struct MasterDetail {
    explicit MasterDetail(TempDb& db) {
        clients = makeTable(db.session(), "Tbl_Belastingplichtige", "Belplichtige.db");
        dbtest::declareClients(*clients);
        source = std::make_unique<DataSource>("DtSrc_Belastingplichtige", clients.get());
        lines = linesTable(db);
        // This index starts with the link column ID and goes on with AANGEVER, so the lines of one
        // client form one stretch of it, ordered by AANGEVER and then by row.
        lines->setIndexName("Index_Pga_Monumenten");
        lines->setMasterSource(source.get());
        lines->setMasterFields("ID");
        // The master opens first, so the detail finds a current client when it opens: client 1,
        // with five lines.
        clients->open();
        lines->open();
    }
    // Reads by row number, as a grid does, and does not move the cursor, so a test can compare the
    // rows and afterwards still check which record is current.
    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (int r = 0; r < lines->rowCount(); ++r) {
            out.push_back(lines->displayTextAt(r, lines->fieldByName("OMSCHRIJVING")));
        }
        return out;
    }
    std::unique_ptr<Table> clients;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<Table> lines;
};

// Counts the reads of a range's whole key list on a connection while it lives. `inPlace`: the
// driver tells what this connection wrote, so the keys can take its write in place (otherwise
// they are read again after every write, as a driver that cannot tell has it); `keptAtRefresh`:
// it also tells whether others committed, so a refresh with nothing new keeps them.
struct KeyReads : StatementObserver {
    explicit KeyReads(Database& db)
        : inPlace(db.ownWrites().has_value())
        , keptAtRefresh(inPlace && db.othersCommits())
        , db_(db)
        , keyQuery_("SELECT " + db.dialect().rowKey() + " FROM") {
        db.setObserver(this);
    }
    ~KeyReads() override { db_.setObserver(nullptr); }
    KeyReads(const KeyReads&) = delete;
    KeyReads& operator=(const KeyReads&) = delete;
    // Recognises a read of the key list by its text: it selects the row key alone, has an order
    // and has no LIMIT. A read of whole rows fails the first condition and a question for just a
    // few keys the last, so neither is counted. If the engine words its key query differently,
    // this match has to change with it, or the counts stay at 0.
    void started(const std::string& sql) override {
        if (sql.rfind(keyQuery_, 0) == 0 && sql.find(" ORDER BY ") != std::string::npos &&
            sql.find("LIMIT") == std::string::npos) {
            ++count;
        }
    }
    // The reads expected where the keys take writes in place.
    void expect(int inPlaceCount) const {
        // Where the driver cannot tell its own writes, the count is left unchecked; the callers'
        // checks on rows and cursor still apply there.
        if (inPlace) {
            EXPECT_EQ(count, inPlaceCount);
        }
    }
    // The reads expected after a refresh: none where the keys stand, else the one re-read.
    void expectRefreshed(int beforeRefresh) const {
        // The argument is the count reached before the refresh. With 0 before it, a driver that
        // reports the commits of others has to stay at 0, and one that does not has to reach 1.
        if (inPlace) {
            EXPECT_EQ(count, beforeRefresh + (keptAtRefresh ? 0 : 1));
        }
    }
    // Declared before keptAtRefresh because that one is initialised from it, and members are
    // initialised in the order of their declaration.
    const bool inPlace;
    const bool keptAtRefresh;
    int count = 0;

private:
    Database& db_;
    std::string keyQuery_;
};

// A post or a delete of this user takes the row into the range's keys where the range's order
// puts it (or out of them), without reading the range again: the rows shown are those a fresh
// read gives, and the cursor stands on the row written.
TEST(Table, APostOrDeleteTakesTheRowIntoTheKeysWithoutReadingTheRange) {
    using Step = std::function<void(Table&)>;
    // Builds a step that runs later, on the table of its own case; field and value are captured by
    // copy because the call that made the step is over by then.
    const auto set = [](const char* field, Value value) {
        return [field, value](Table& t) {
            t.fieldByName(field).setValue(value);
        };
    };
    // Copies the steps into a vector, because the array behind an initializer_list ends with the
    // expression that made it, before the returned function is run.
    const auto all = [](std::initializer_list<Step> steps) {
        return [steps = std::vector<Step>(steps)](Table& t) {
            for (const auto& step : steps) {
                step(t);
            }
        };
    };
    const Step append = [](Table& t) {
        t.append();
    };
    const Step insertHere = [](Table& t) {
        t.insert();
    };
    const Step edit = [](Table& t) {
        t.edit();
    };
    const Step post = [](Table& t) {
        t.post();
    };
    // The cursor starts on "Dak", row 0, so one row further is "Gevel".
    const Step toGevel = [](Table& t) {
        t.moveBy(1);
    };
    // Where the written row leaves the range, by deletion or by getting another ID, the cursor
    // ends on the row that followed it: after "Gevel" comes "Subsidie". In the other cases it
    // stays with the written row, wherever the order of ID, AANGEVER and row puts it. A line with
    // AANGEVER 2 thus goes behind "Partner", even when it was inserted at the top.
    const struct {
        const char* name;
        Step action;
        const char* current; // the row the cursor stands on afterwards
    } cases[] = {
        {"a new line before the partner's",
         all({append, set("AANGEVER", Value(std::string("1"))),
              set("OMSCHRIJVING", Value(std::string("Nieuw"))), post}),
         "Nieuw"},
        {"a new partner's line at the cursor goes last",
         all({insertHere, set("AANGEVER", Value(std::string("2"))),
              set("OMSCHRIJVING", Value(std::string("Nieuw"))), post}),
         "Nieuw"},
        {"a line moved to the partner",
         all({toGevel, edit, set("AANGEVER", Value(std::string("2"))), post}), "Gevel"},
        {"an amount changed", all({toGevel, edit, set("BEDRAG", Value(std::int64_t{5})), post}),
         "Gevel"},
        {"a line given to another client",
         all({toGevel, edit, set("ID", Value(std::int64_t{2})), post}), "Subsidie"},
        {"a deleted line",
         all({toGevel,
              [](Table& t) {
                  t.deleteRecord();
              }}),
         "Subsidie"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seeded db;
        MasterDetail md(db);
        ASSERT_EQ(md.descriptions().size(), 5u);
        // Attached once both tables are open, so the reads of opening are not counted and the 0
        // expected below speaks of the action alone.
        KeyReads reads(db.session().database("VESK13"));
        c.action(*md.lines);
        reads.expect(0);
        EXPECT_EQ(md.lines->fieldByName("OMSCHRIJVING").asString(), c.current);
        // The same record by another way: above as the current record's field, here by its row
        // number. The two differ if the key was put at another place than the cursor.
        EXPECT_EQ(
            md.lines->displayTextAt(md.lines->currentRow(), md.lines->fieldByName("OMSCHRIJVING")),
            c.current);
        // Taken before the refresh, so that it holds the rows as the post or delete left them and
        // not as a later read corrected them.
        const auto shown = md.descriptions();
        md.lines->refresh(); // nothing written since: the keys stand
        reads.expectRefreshed(0);
        EXPECT_EQ(md.descriptions(), shown);

        // What a fresh read of the same range gives.
        MasterDetail again(db);
        ASSERT_TRUE(again.clients->findKey({Value(std::int64_t{1})}));
        EXPECT_EQ(shown, again.descriptions());
    }
}

// The neighbours' question is asked in a text kept from one post to the next; once the range's
// filter changed, a post is placed by the filter as it is now: a line the filter leaves out is
// not among the rows, one it takes is, as a fresh read of the same range shows them.
TEST(Table, APostAfterTheFilterChangedIsPlacedByTheNewFilter) {
    const auto addLine = [](Table& t, const char* declarant, const char* text) {
        t.append();
        t.fieldByName("AANGEVER").setAsString(declarant);
        t.fieldByName("OMSCHRIJVING").setAsString(text);
        t.post();
    };
    Seeded db;
    MasterDetail md(db);
    // Posted while no filter is set, so the text kept for asking the neighbours is one without a
    // filter. The posts after the change would be misplaced if that text were used again.
    addLine(*md.lines, "1", "Eerst");
    md.lines->setFilter("AANGEVER = '2'");
    md.lines->setFiltered(true);
    // This line is stored, but its AANGEVER of 1 fails the filter, so it must not show up in the
    // rows compared below.
    addLine(*md.lines, "1", "Buiten het filter");
    addLine(*md.lines, "2", "Binnen het filter");
    EXPECT_EQ(md.lines->fieldByName("OMSCHRIJVING").asString(), "Binnen het filter");

    MasterDetail again(db);
    again.lines->setFilter("AANGEVER = '2'");
    again.lines->setFiltered(true);
    ASSERT_TRUE(again.clients->findKey({Value(std::int64_t{1})}));
    // The fresh read is held against fixed rows first and then against the table under test, so
    // the two cannot pass by agreeing on the same wrong rows.
    EXPECT_EQ(again.descriptions(), (std::vector<std::string>{"Partner", "Binnen het filter"}));
    EXPECT_EQ(md.descriptions(), again.descriptions());
}

// What the keys cannot take in place is read again: another user's commit at the next
// refresh, a write of this connection to another table at the next post, a rollback at once.
TEST(Table, TheKeysAreReadAgainWhenMoreThanThisPostChangedThem) {
    const auto addLine = [](Table& t, const char* text) {
        t.append();
        t.fieldByName("AANGEVER").setAsString("1");
        t.fieldByName("OMSCHRIJVING").setAsString(text);
        t.post();
    };
    {
        SCOPED_TRACE("another user's line");
        Seeded db;
        MasterDetail md(db);
        KeyReads reads(db.session().database("VESK13"));
        // Takes NR 20, so the line added next gets 21 and stands behind this one once both are
        // shown.
        db.exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, OMSCHRIJVING) VALUES "
                "(20, 1, '1', 'Ander werk')");
        addLine(*md.lines, "Nieuw");
        if (reads.inPlace) {
            // Five lines and the one just posted; the other user's line is stored by now but not
            // yet among the keys.
            EXPECT_EQ(md.lines->rowCount(), 6); // shown at the next refresh
        }
        md.lines->refresh();
        // One read in all: the post put its own row in place, and the refresh, told of another's
        // commit, read the list again.
        reads.expect(1);
        EXPECT_EQ(md.descriptions(),
                  (std::vector<std::string>{"Dak", "Gevel", "Subsidie", "Subsidie 2", "Ander werk",
                                            "Nieuw", "Partner"}));
        // Reading the keys again must not lose the cursor: it is still on the line posted before
        // the refresh, now at another row number.
        EXPECT_EQ(md.lines->fieldByName("OMSCHRIJVING").asString(), "Nieuw");
    }
    {
        SCOPED_TRACE("this connection's write to another table");
        Seeded db;
        MasterDetail md(db);
        auto totals = makeTable(db.session(), "Tbl_Totalen", "Tot_Pga");
        dbtest::declareTotals(*totals);
        totals->open();
        KeyReads reads(db.session().database("VESK13"));
        totals->edit();
        totals->fieldByName("MONUM_CAT1").setAsInteger(11);
        // A write on this connection that is not the lines' own post. The next post can then not
        // take itself for the sole change since the keys were read, and reads the list again,
        // although no line was touched here.
        totals->post();
        addLine(*md.lines, "Nieuw");
        reads.expect(1);
        EXPECT_EQ(md.lines->rowCount(), 6);
    }
    // A trigger of the host's that writes along with the post: the row as the insert returned it
    // is not what is stored, or the range has a row more than the one posted.
    const struct {
        const char* name;
        const char* trigger;
        std::vector<std::string> shown;
        const char* current;
    } triggers[] = {
        {"a trigger that changes the new row",
         "CREATE TRIGGER stamp AFTER INSERT ON Pga_Monumenten BEGIN UPDATE Pga_Monumenten SET "
         "OMSCHRIJVING = 'Gestempeld' WHERE NR = NEW.NR; END",
         {"Dak", "Gevel", "Subsidie", "Subsidie 2", "Gestempeld", "Partner"},
         "Gestempeld"},
        {"a trigger that adds a row of its own",
         "CREATE TRIGGER copy AFTER INSERT ON Pga_Monumenten WHEN NEW.OMSCHRIJVING = 'Nieuw' "
         "BEGIN INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, OMSCHRIJVING) VALUES (NEW.NR + 100, "
         "NEW.ID, '1', 'Kopie'); END",
         {"Dak", "Gevel", "Subsidie", "Subsidie 2", "Nieuw", "Kopie", "Partner"},
         "Nieuw"},
    };
    for (const auto& t : triggers) {
        SCOPED_TRACE(t.name);
        Seeded db;
        // Created before the tables open, so that this change of the schema is not itself the
        // reason for the read counted below.
        db.exec(t.trigger);
        MasterDetail md(db);
        KeyReads reads(db.session().database("VESK13"));
        addLine(*md.lines, "Nieuw");
        reads.expect(1);
        // The posted line has NR 7. The second trigger adds its copy as NR 107, so both stand
        // among the lines with AANGEVER 1, in that order and before "Partner". The copy's text is
        // "Kopie", which fails the trigger's own condition.
        EXPECT_EQ(md.descriptions(), t.shown);
        EXPECT_EQ(md.lines->fieldByName("OMSCHRIJVING").asString(), t.current);
    }
    {
        SCOPED_TRACE("a unit of work rolled back");
        Seeded db;
        MasterDetail md(db);
        {
            // Not committed, so the end of this block rolls the insert back. The table shows six
            // rows inside it and must show five right after it, without a refresh being asked for.
            UnitOfWork work(db.session(), "VESK13");
            addLine(*md.lines, "Nieuw");
            EXPECT_EQ(md.lines->rowCount(), 6);
        }
        EXPECT_EQ(md.lines->rowCount(), 5);
        KeyReads reads(db.session().database("VESK13"));
        addLine(*md.lines, "Daarna");
        reads.expect(0); // the keys were read afresh at the rollback
        EXPECT_EQ(md.lines->rowCount(), 6);
    }
}

// A grid's rows are read in blocks: the first row it asks for brings the rows after it in the
// same statement, and each reads as it is stored (a row another user removed reads empty).
TEST(Table, GridRowsAreReadInBlocks) {
    struct Runs : StatementObserver {
        void started(const std::string&) override { ++count; }
        int count = 0;
    };
    Seeded db;
    MasterDetail md(db);
    Table& lines = *md.lines;
    // Fixes the key list at five rows before one is removed behind the table's back; row 2 then
    // still has a key, but nothing stored under it.
    ASSERT_EQ(lines.rowCount(), 5);
    db.exec("DELETE FROM Pga_Monumenten WHERE NR = 4"); // "Subsidie", row 2
    Runs runs;
    db.session().database("VESK13").setObserver(&runs);
    const Field& text = lines.fieldByName("OMSCHRIJVING");
    std::vector<std::string> shown;
    for (int row = 0; row < lines.rowCount(); ++row) {
        shown.push_back(lines.displayTextAt(row, text));
    }
    // Runs does not take itself off the connection as KeyReads does, so it is done here by hand;
    // this also keeps the read further down out of the count.
    db.session().database("VESK13").setObserver(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"Dak", "Gevel", "", "Subsidie 2", "Partner"}));
    // Row 0 is the current record; rows 1 to 4 come in one read, the removed one asked again.
    EXPECT_EQ(runs.count, 2);
    EXPECT_EQ(lines.valueAt(1, lines.fieldByName("BEDRAG")), Value(Currency::fromWhole(250)));
}

// A table linked on its whole primary key (a client's totals row) holds a row or none: its key
// and its row come in one statement, and each read shows what is stored at that moment.
TEST(Table, ALinkedRangeOfOneRowReadsItsKeyAndItsRowInOneStatement) {
    struct Reads : StatementObserver {
        // Counts a statement that mentions the table in whatever letter case, since a server has
        // the name in lower case. Two statements, one for the key and one for the row, would give
        // 2.
        void started(const std::string& sql) override {
            std::string lower = sql;
            // std::tolower is undefined for negative values other than EOF, which a plain char can
            // hold, so each character is passed as an unsigned char.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            count += lower.find("tot_pga") != std::string::npos ? 1 : 0;
        }
        int count = 0;
    };
    Seeded db;
    auto clients = makeTable(db.session(), "Tbl_Belastingplichtige", "Belplichtige.db");
    dbtest::declareClients(*clients);
    DataSource source("DtSrc_Belastingplichtige", clients.get());
    auto totals = makeTable(db.session(), "Tbl_Totalen", "Tot_Pga");
    dbtest::declareTotals(*totals);
    // This index consists of ID alone, the same column as the link and the whole primary key, so a
    // client's range holds at most one row.
    totals->setIndexName("Index_Totalen");
    totals->setMasterSource(&source);
    totals->setMasterFields("ID");
    clients->open();
    totals->open();
    // The reference is kept through the whole test: the field belongs to the table, and its value
    // follows the current row.
    const Field& cat1 = totals->fieldByName("MONUM_CAT1");
    ASSERT_EQ(cat1.asInteger(), 10);
    // The cases run in order on the same open tables. The row of client 1 changes, disappears and
    // comes back, then the master moves to client 2 with its stored 20, and to client 3, for whom
    // the seed has no totals row.
    const struct {
        const char* what;
        const char* otherProgram; // run before the step, on another connection
        bool nextClient;          // the step: the master moves on, or the table is refreshed
        std::optional<int> shown; // MONUM_CAT1 of the row shown; none for no row
    } cases[] = {
        {"changed by another program", "UPDATE Tot_Pga SET MONUM_CAT1 = 11 WHERE ID = 1", false,
         11},
        {"removed", "DELETE FROM Tot_Pga WHERE ID = 1", false, std::nullopt},
        {"added again", "INSERT INTO Tot_Pga (ID, MONUM_CAT1) VALUES (1, 12)", false, 12},
        {"the next client's", nullptr, true, 20},
        {"a client without a row", nullptr, true, std::nullopt},
    };
    Database& d = db.session().database("VESK13");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherProgram != nullptr) {
            db.exec(c.otherProgram);
        }
        Reads reads;
        d.setObserver(&reads);
        if (c.nextClient) {
            clients->next();
        } else {
            totals->refresh();
        }
        d.setObserver(nullptr);
        // One statement also where nothing comes back: the empty answer already says that there is
        // neither key nor row, so no second question is needed.
        EXPECT_EQ(reads.count, 1);
        if (c.shown) {
            ASSERT_FALSE(totals->isEmpty());
            EXPECT_EQ(cat1.asInteger(), *c.shown);
        } else {
            EXPECT_TRUE(totals->isEmpty());
            EXPECT_TRUE(cat1.isNull());
        }
    }
}

TEST(Table, DetailFollowsItsMastersRow) {
    Seeded db;
    MasterDetail md(db);
    // Index order (ID, AANGEVER), then row order.
    EXPECT_EQ(md.descriptions(),
              (std::vector<std::string>{"Dak", "Gevel", "Subsidie", "Subsidie 2", "Partner"}));
    ASSERT_TRUE(md.clients->findKey({Value(std::int64_t{2})}));
    EXPECT_EQ(md.descriptions(), (std::vector<std::string>{"Ander"}));
    md.clients->next();
    // The master is on client 3 now, who has no lines in the seed, so the detail is open but
    // empty.
    EXPECT_TRUE(md.lines->isEmpty());

    // Another program adds a line for client 3: the master's refresh re-ranges the detail.
    db.exec(
        "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, OMSCHRIJVING) VALUES (9, 3, '1', 'Later')");
    // Only the master is refreshed, the lines are not touched directly. The client is the same as
    // before, so the range has to be read anew even though the link value did not change.
    md.clients->refresh();
    EXPECT_EQ(md.descriptions(), (std::vector<std::string>{"Later"}));

    // Re-opening the master puts it (and so the detail) on its first row again.
    md.clients->close();
    md.clients->open();
    // Five is the number of lines of client 1; had the master come back on client 3, where it
    // stood before closing, it would be one.
    EXPECT_EQ(md.lines->recordCount(), 5);
}

TEST(Table, NewDetailRowTakesTheLinkValuesBeforeOnNewRecord) {
    Seeded db;
    MasterDetail md(db);
    ASSERT_TRUE(md.clients->findKey({Value(std::int64_t{3})}));
    Value seenInOnNewRecord;
    // The link value is in the record before this handler runs, so the handler can use it; what
    // the handler itself sets is a default and does not make the record a modified one.
    md.lines->onNewRecord = [&](Table& t) {
        seenInOnNewRecord = t.fieldByName("ID").value();
        t.fieldByName("AANGEVER").setAsString("1");
    };
    md.lines->edit(); // empty range: starts an insert
    EXPECT_EQ(md.lines->state(), DataSetState::Insert);
    EXPECT_EQ(seenInOnNewRecord, Value(std::int64_t{3}));
    EXPECT_FALSE(md.lines->modified()); // the link and defaults do not count as typed input
    md.lines->fieldByName("BEDRAG").setAsString("12.5");
    md.lines->post();
    EXPECT_EQ(db.scalar("SELECT ID FROM Pga_Monumenten WHERE BEDRAG = 12.5"), 3);
    EXPECT_EQ(db.scalar("SELECT NR FROM Pga_Monumenten WHERE BEDRAG = 12.5"), 7); // max + 1
    // The key was given out while storing, yet the open record shows it without a refresh; later
    // edits of this row need it to find the line again.
    EXPECT_EQ(md.lines->fieldByName("NR").asInteger(), 7);
}

TEST(Table, InsertStandsAtTheCursorAndAppendAtTheEnd) {
    Seeded db;
    MasterDetail md(db);
    md.lines->next(); // "Gevel", row 1
    // The pending row counts as a row: five become six, it takes row 1 and pushes "Gevel" to row
    // 2.
    md.lines->insert();
    EXPECT_EQ(md.lines->currentRow(), 1);
    EXPECT_EQ(md.lines->rowCount(), 6);
    EXPECT_EQ(md.lines->displayTextAt(2, md.lines->fieldByName("OMSCHRIJVING")), "Gevel");
    // Read from the record being inserted, which has the client's ID from the link although
    // nothing is stored yet.
    EXPECT_EQ(md.lines->valueAt(1, md.lines->fieldByName("ID")), Value(std::int64_t{1}));
    md.lines->cancel();
    EXPECT_EQ(md.lines->fieldByName("OMSCHRIJVING").asString(), "Gevel");

    md.lines->append();
    // The stored lines take rows 0 to 4, so the new one is row 5, directly behind "Partner".
    EXPECT_EQ(md.lines->currentRow(), 5);
    EXPECT_EQ(md.lines->displayTextAt(4, md.lines->fieldByName("OMSCHRIJVING")), "Partner");
}

TEST(Table, FilterOnATextFieldAndSafeLiterals) {
    Seeded db;
    auto t = linesTable(db);
    // Traced on the seed: AANGEVER 1 leaves out just "Partner", so 5. With CAT 1 added, "Dak" and
    // "Ander" remain. Of categories 3 and 4, "Subsidie" has 100 and "Subsidie 2" has 25.25, so one
    // is above 50. WONING differs from 1 in "Subsidie 2" alone. Equality with NULL matches
    // nothing, as in SQL.
    const struct {
        const char* filter;
        // In the case with doubled quotes the OR is part of the text compared, so no line matches;
        // were the quotes to end the text early, the condition would be true for all six.
        int count;
    } cases[] = {
        {"Aangever = 1", 5},
        {"AANGEVER = '2'", 1},
        {"Aangever = 1 AND CAT = \"1\"", 2},
        {"(CAT = '3' OR CAT = '4') AND BEDRAG > 50", 1},
        {"BEDRAG >= 1000,5", 0}, // not a number in filter notation: an error below instead
        {"OMSCHRIJVING = 'x'' OR ''1''=''1'", 0},
        {"WONING <> 1", 1},
        {"OMSCHRIJVING = NULL", 0},
    };
    for (const auto& c : cases) {
        t->setFilter(c.filter);
        t->setFiltered(true);
        if (std::string(c.filter).find("1000,5") != std::string::npos) {
            // The decimal comma is refused when the table opens, so the count in this case is not
            // used; the case leaves the loop here because there is no open table to close.
            EXPECT_THROW(t->open(), EDatabaseError) << c.filter;
            t->setFiltered(false);
            continue;
        }
        t->open();
        EXPECT_EQ(t->recordCount(), c.count) << c.filter;
        // Closed again so that the next filter also takes effect at an opening; changing it on an
        // open table is tested separately.
        t->close();
        t->setFiltered(false);
    }
    t->setFilter("NOSUCHFIELD = 1");
    t->setFiltered(true);
    try {
        t->open();
        FAIL() << "an unknown field must be an error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("NOSUCHFIELD"), std::string::npos) << e.what();
    }
    // A refused filter leaves the table closed, not open on an unfiltered range.
    EXPECT_FALSE(t->active());
}

TEST(Table, FilterChangesWhileOpen) {
    Seeded db;
    auto t = linesTable(db);
    // Filtering is switched on without a filter text, which leaves nothing out, so all six lines
    // are there until a text is set.
    t->setFiltered(true);
    t->open();
    EXPECT_EQ(t->recordCount(), 6);
    t->setFilter("Aangever = 1");
    EXPECT_EQ(t->recordCount(), 5);
    t->setFiltered(false);
    EXPECT_EQ(t->recordCount(), 6);
}

// Opening, filtering and ordering a table without a link read nothing: the first row of the
// range they end in is read when something first asks for the cursor, and then every question
// is answered as if it had been read at once (an empty range too).
TEST(Table, AnUnlinkedRangeIsReadWhenTheCursorIsFirstAskedFor) {
    struct Runs : StatementObserver {
        void started(const std::string&) override { ++count; }
        int count = 0;
    };
    // One filter that leaves a single row and one that leaves none, since an empty range also has
    // to be found out by reading.
    const struct {
        const char* filter;
        const char* firstText; // nullptr: no row
    } filters[] = {{"AANGEVER = '2'", "Partner"}, {"CAT = '9'", nullptr}};
    // Each question is put to a newly opened table as its first one, so that each is tried as the
    // one that sets off the read. The second argument is the text of the first row, or nullptr for
    // an empty range.
    const std::vector<std::pair<const char*, std::function<void(Table&, const char*)>>> asks = {
        {"eof",
         [](Table& t, const char* first) {
             EXPECT_EQ(t.eof(), first == nullptr);
             EXPECT_TRUE(t.bof());
         }},
        {"isEmpty",
         [](Table& t, const char* first) {
             EXPECT_EQ(t.isEmpty(), first == nullptr);
         }},
        {"field",
         [](Table& t, const char* first) {
             EXPECT_EQ(t.fieldByName("OMSCHRIJVING").asString(), first ? first : "");
         }},
        {"recNo",
         [](Table& t, const char* first) {
             EXPECT_EQ(t.recNo(), first ? 1 : 0);
         }},
        {"rowCount",
         [](Table& t, const char* first) {
             EXPECT_EQ(t.rowCount(), first ? 1 : 0);
         }},
        {"next",
         [](Table& t, const char* first) {
             // With one row, or none, there is nowhere to go: the move reports 0 rows, eof is set,
             // and the field still reads the same row or stays empty.
             EXPECT_EQ(t.moveBy(1), 0);
             EXPECT_TRUE(t.eof());
             EXPECT_EQ(t.fieldByName("OMSCHRIJVING").asString(), first ? first : "");
         }},
    };
    Seeded db;
    Runs runs;
    db.session().database("VESK13").setObserver(&runs);
    for (const auto& f : filters) {
        for (const auto& [what, ask] : asks) {
            SCOPED_TRACE(std::string(f.filter) + ", first asked: " + what);
            auto t = linesTable(db);
            // Set back before the open, so the zero below covers the opening and the three
            // settings after it.
            runs.count = 0;
            t->open();
            t->setFiltered(true);
            t->setFilter(f.filter);
            t->setIndexName("Index_Pga_Monumenten");
            EXPECT_EQ(runs.count, 0);
            ask(*t, f.firstText);
            // Shows that the question caused a read, so its answer did not come from an unread,
            // seemingly empty range.
            EXPECT_GT(runs.count, 0);
        }
    }
    db.session().database("VESK13").setObserver(nullptr);
}

TEST(Table, FindKeySearchesThePrimaryIndex) {
    Seeded db;
    auto t = linesTable(db);
    t->open();
    EXPECT_TRUE(t->findKey({Value(std::int64_t{4})}));
    EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Subsidie");
    EXPECT_EQ(t->recNo(), 4);
    EXPECT_FALSE(t->findKey({Value(std::int64_t{42})}));
    // A search that finds nothing leaves the cursor where the last successful one put it.
    EXPECT_EQ(t->fieldByName("OMSCHRIJVING").asString(), "Subsidie");
    // No key values at all is an error of the caller, not a search without a result.
    EXPECT_THROW(t->findKey({}), EDatabaseError);
}

TEST(Table, ValidationSeesTheProposedValueAndARefusalKeepsTheOld) {
    Seeded db;
    auto t = linesTable(db);
    std::vector<std::string> proposed;
    Field& cat = t->fieldByName("CAT");
    // While this handler runs, the field reads as the proposed value. asInteger is called for its
    // exception alone: what leaves the handler refuses the assignment, and the field goes back to
    // its former value.
    cat.onValidate = [&](Field& f) {
        proposed.push_back(f.asString());
        f.asInteger(); // an empty or non-numeric category cannot be read
    };
    t->open();
    t->edit();
    cat.setAsString("2");
    EXPECT_THROW(cat.setAsString("x"), EConvertError);
    EXPECT_EQ(cat.asString(), "2");
    try {
        cat.clear();
        FAIL() << "an empty category must be refused";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
    EXPECT_EQ(cat.asString(), "2");
    // The refused values are listed too, since the handler noted them before it raised; clearing
    // the field proposes an empty text.
    EXPECT_EQ(proposed, (std::vector<std::string>{"2", "x", ""}));
}

TEST(Table, CalculatedFieldsFollowEveryFetchAndChange) {
    Seeded db;
    auto t = makeTable(db.session(), "Tbl_Totalen", "Tot_Pga");
    dbtest::declareTotals(*t);
    Field& total = t->addCalcField("CALC_TOTAAL", FieldType::Currency);
    std::vector<DataSetState> states;
    // Runs in the state CalcFields, in which the calculated field may be assigned; an assignment
    // outside it is refused, as the test tries further on. The sum is CAT1 plus CAT2 minus
    // SUBS_CAT1, and amounts the seed leaves out count as 0.
    t->onCalcFields = [&](Table& tt) {
        states.push_back(tt.state());
        total.setAsCurrency(tt.fieldByName("MONUM_CAT1").asCurrency() +
                            tt.fieldByName("MONUM_CAT2").asCurrency() -
                            tt.fieldByName("MONUM_SUBS_CAT1").asCurrency());
    };
    t->open();
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(10));
    t->next();
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(20));
    t->edit();
    t->fieldByName("MONUM_SUBS_CAT1").setAsInteger(25);
    // 20 + 0 - 25: changing one stored field in edit computes the result again at once, before a
    // post.
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(-5));
    EXPECT_THROW(total.setAsInteger(1), EDatabaseError); // only while computing
    t->cancel();
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(20));
    db.exec("UPDATE Tot_Pga SET MONUM_CAT2 = 7 WHERE ID = 2");
    t->refresh();
    // 20 + 7 - 0, after a change made outside this table and brought in by the refresh.
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(27));
    for (auto s : states) {
        EXPECT_EQ(s, DataSetState::CalcFields);
    }
    // One computation at least for each of five moments: the open, the move, the change in edit,
    // the cancel and the refresh. It is a lower bound, so computing more often is allowed.
    EXPECT_GE(states.size(), 5u);
    EXPECT_EQ(t->state(), DataSetState::Browse);
}

// An edit that leaves every value as it was read is posted without writing: the events run as
// for any post, only the file is not touched. A value set to what it already holds counts as
// unchanged; a real change writes once.
TEST(Table, PostingAnEditThatChangedNothingWritesNothing) {
    Seeded db;
    // The trigger logs each stored update in the file itself, so an update that rewrites equal
    // values would be seen here too, which comparing the stored values could not show.
    db.exec("CREATE TABLE log (n INTEGER); CREATE TRIGGER t AFTER UPDATE ON Pga_Monumenten "
            "BEGIN INSERT INTO log VALUES (NEW.NR); END;");
    auto t = linesTable(db);
    Recorder r;
    t->open();
    r.attach(*t);
    // In the second case 1000.5 arrives as text for an amount and 1 as a number for a text field,
    // so the comparison has to be made on the values after conversion, not on what was passed in.
    const struct {
        const char* name;
        std::function<void(Table&)> change;
        int writes;
    } cases[] = {
        {"nothing", [](Table&) {}, 0},
        {"the same values",
         [](Table& tt) {
             tt.fieldByName("OMSCHRIJVING").setAsString("Dak");
             tt.fieldByName("BEDRAG").setAsString("1000.5");
             tt.fieldByName("AANGEVER").setAsInteger(1);
         },
         0},
        {"a description", [](Table& tt) { tt.fieldByName("OMSCHRIJVING").setAsString("Goot"); }, 1},
    };
    // The log is not emptied between the cases, so the expected count runs on: 0, 0, then 1.
    int expected = 0;
    for (const auto& c : cases) {
        r.events.clear();
        t->edit();
        c.change(*t);
        t->post();
        expected += c.writes;
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM log WHERE n = 1"), expected) << c.name;
        EXPECT_EQ(t->lastPostWrote(), c.writes == 1) << c.name;
        EXPECT_EQ(r.events,
                  (std::vector<std::string>{"beforeEdit", "afterEdit", "beforePost", "afterPost"}))
            << c.name;
        EXPECT_EQ(t->state(), DataSetState::Browse) << c.name;
    }
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Goot");
}

// What a user typed that a number field cannot take is told in plain Dutch (what is wrong with
// it, what to type), the technical text on the next line.
TEST(Table, TextThatANumberFieldCannotTakeIsToldInDutch) {
    Seeded db;
    auto t = linesTable(db);
    t->open();
    t->edit();
    // The wording depends on why the text fails. "5-" and "1-2" are no numbers at all, so the user
    // is told what to type. 99999999999 consists of digits but is past 32 bits, and the longer one
    // past 64 bits as well, so there the user is told that the number is too large.
    const struct {
        const char* field;
        const char* text;
        const char* told;
        const char* detail;
    } cases[] = {
        {"WONING", "5-",
         "'5-' is geen geheel getal en past niet in veld WONING. Typ alleen cijfers, met een "
         "minteken vooraan voor een negatief getal.",
         "'5-' is not a valid integer value for field 'WONING'"},
        {"WONING", "99999999999", "Het getal 99999999999 is te groot voor veld WONING.",
         "'99999999999' is not a valid integer value for field 'WONING'"},
        {"WONING", "-123456789012345678901",
         "Het getal -123456789012345678901 is te groot voor veld WONING.",
         "'-123456789012345678901' is not a valid integer value for field 'WONING'"},
        {"BEDRAG", "1-2",
         "'1-2' is geen bedrag en past niet in veld BEDRAG. Typ alleen cijfers, met een "
         "minteken vooraan voor een negatief bedrag.",
         "'1-2' is not a valid floating point value for field 'BEDRAG'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            t->fieldByName(c.field).setText(c.text);
            FAIL() << "refused";
        } catch (const EFieldConversionError& e) {
            // The whole message is compared, so the user's line, one line break and the technical
            // text have to stand in exactly this order; detail() gives the last part alone.
            EXPECT_EQ(std::string(e.what()), std::string(c.told) + "\n" + c.detail);
            EXPECT_EQ(e.detail(), c.detail);
        }
    }
}

TEST(Table, FieldConversionsAndNull) {
    Seeded db;
    db.exec("UPDATE Pga_Monumenten SET BEDRAG = 1.23456789, OMSCHRIJVING = '' WHERE NR = 2");
    auto t = linesTable(db);
    t->open();
    t->findKey({Value(std::int64_t{2})});
    // 1.23456789 is rounded to four decimals, 1.2346, which is 12346 units; cutting it off would
    // give 12345.
    EXPECT_EQ(t->fieldByName("BEDRAG").asCurrency(), Currency::fromUnits(12346));
    EXPECT_TRUE(t->fieldByName("OMSCHRIJVING").isNull()); // an empty text is null
    t->edit();
    try {
        t->fieldByName("WONING").setText("abc");
        FAIL() << "text that is not a number must be refused";
    } catch (const EFieldConversionError& e) {
        EXPECT_EQ(e.detail(), "'abc' is not a valid integer value for field 'WONING'");
    }
    EXPECT_THROW(t->fieldByName("BEDRAG").setAsString("twaalf"), EFieldConversionError);
    // The refused text left the stored 1 in place, and the record is still in edit, so the
    // assignments below can go on.
    EXPECT_EQ(t->fieldByName("WONING").asInteger(), 1);
    t->fieldByName("BEDRAG").clear();
    EXPECT_TRUE(t->fieldByName("BEDRAG").isNull());
    EXPECT_EQ(t->fieldByName("BEDRAG").asCurrency(), Currency()); // null reads 0
    t->fieldByName("CAT").setAsString("3");
    t->fieldByName("AANGEVER").setAsInteger(1);
    EXPECT_EQ(t->fieldByName("AANGEVER").asString(), "1");
    // Stored as null, just as an empty stored text was read as null above; the check after the
    // post looks for "<null>", which is how text() shows it.
    t->fieldByName("OMSCHRIJVING").setAsString("");
    t->post();
    EXPECT_EQ(db.text("SELECT BEDRAG FROM Pga_Monumenten WHERE NR = 2"), "<null>");
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 2"), "<null>");
    EXPECT_THROW(t->fieldByName("NR").setAsInteger(5), EDatabaseError); // not in edit mode

    dbtest::DutchFormats dutch;
    t->edit();
    t->fieldByName("BEDRAG").setAsString("1.234.567");
    EXPECT_EQ(t->fieldByName("BEDRAG").displayText(), "1.234.567");
    t->fieldByName("BEDRAG").setAsString("12,5");
    // In Dutch notation the point groups thousands and the comma starts the decimals: "12,5" is
    // 12.5, or 125000 units, and "1.234.567" above is more than a million.
    EXPECT_EQ(t->fieldByName("BEDRAG").asCurrency(), Currency::fromUnits(125000));
    EXPECT_TRUE(t->fieldByName("BEDRAG").isValidChar(U','));
    EXPECT_FALSE(t->fieldByName("WONING").isValidChar(U'%'));
}

TEST(Table, OpenErrorsNameTheFileTableAndField) {
    // Each schema departs in one point from what the lines table declares: no such table, no
    // WONING, WONING as text, a description of 60 instead of 70 characters. The last case has the
    // full schema and asks for an index that is not there.
    const struct {
        const char* name;
        const char* schema;
        const char* indexName;
        std::vector<std::string> mentions;
    } cases[] = {
        {"missing table", "CREATE TABLE Other (ID LONG INT);", "", {"Pga_Monumenten"}},
        {"missing field",
         "CREATE TABLE Pga_Monumenten (NR AUTOINC INT, ID LONG INT, AANGEVER ALPHA CHAR(1), "
         "CAT ALPHA CHAR(1), OMSCHRIJVING ALPHA CHAR(70), BEDRAG MONEY REAL, PRIMARY KEY (NR));",
         "",
         {"WONING", "Pga_Monumenten"}},
        {"other type",
         "CREATE TABLE Pga_Monumenten (NR AUTOINC INT, ID LONG INT, AANGEVER ALPHA CHAR(1), "
         "CAT ALPHA CHAR(1), WONING ALPHA CHAR(4), OMSCHRIJVING ALPHA CHAR(70), BEDRAG MONEY "
         "REAL, PRIMARY KEY (NR));",
         "",
         {"WONING", "Pga_Monumenten", "ALPHA CHAR(4)"}},
        {"other width",
         "CREATE TABLE Pga_Monumenten (NR AUTOINC INT, ID LONG INT, AANGEVER ALPHA CHAR(1), "
         "CAT ALPHA CHAR(1), WONING LONG INT, OMSCHRIJVING ALPHA CHAR(60), BEDRAG MONEY REAL, "
         "PRIMARY KEY (NR));",
         "",
         {"OMSCHRIJVING", "Pga_Monumenten", "CHAR(70)"}},
        {"missing index", dbtest::HostSchema, "Index_Nergens", {"Index_Nergens", "Pga_Monumenten"}},
    };
    for (const auto& c : cases) {
        TempDb db(c.schema);
        auto t = linesTable(db);
        t->setIndexName(c.indexName);
        try {
            t->open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const EDatabaseError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(db.location()), std::string::npos) << c.name << ": " << m;
            for (const auto& word : c.mentions) {
                // On a server the table's real name is in lower case and the types its own.
                const std::string expected =
                    db.onPostgres() ? testsupport::postgresTypes(word) : word;
                // Both sides go through db.real, so names are compared in the form the database at
                // hand uses.
                EXPECT_NE(db.real(m).find(db.real(expected)), std::string::npos)
                    << c.name << ": " << m;
            }
        }
        // A failed open has to leave the table fully closed, so that the caller can correct the
        // binding and open it again.
        EXPECT_FALSE(t->active()) << c.name;
        EXPECT_EQ(t->state(), DataSetState::Inactive) << c.name;
    }
}

TEST(Table, BindingChangesOnlyWhileClosedAndReadOnlyRefusesChanges) {
    Seeded db;
    auto t = makeTable(db.session(), "Tbl_Totwoning", "TotWoning.DB");
    t->addField("ID", FieldType::Integer);
    t->addField("WOZ_CAT2", FieldType::Currency);
    t->setReadOnly(true);
    t->open();
    // Table, database, read-only setting and fields are all fixed while the table is open, since
    // the open range was built from them.
    EXPECT_THROW(t->setTableName("Tot_Pga"), EDatabaseError);
    EXPECT_THROW(t->setDatabaseName("OTHER"), EDatabaseError);
    EXPECT_THROW(t->setReadOnly(false), EDatabaseError);
    EXPECT_THROW(t->addField("X", FieldType::Integer), EDatabaseError);
    EXPECT_THROW(t->edit(), EDatabaseError); // read-only, and empty: no insert either
    EXPECT_EQ(t->state(), DataSetState::Browse);
    EXPECT_TRUE(t->isEmpty());
    EXPECT_EQ(t->fieldByName("WOZ_CAT2").asCurrency(), Currency()); // no row reads 0
    t->close();
    // Accepted now that the table is closed. The declared fields stay as they were and are checked
    // against the new table at the next open, which is why that open fails.
    t->setTableName("B3Totaal.DB");
    EXPECT_THROW(t->open(), EDatabaseError); // WOZ_CAT2 is not a field of B3Totaal
}

TEST(Table, DeleteMovesToTheNextRow) {
    Seeded db;
    auto t = linesTable(db);
    t->open();
    t->findKey({Value(std::int64_t{3})});
    t->deleteRecord();
    EXPECT_EQ(t->fieldByName("NR").asInteger(), 4);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten WHERE NR = 3"), 0);
    t->last();
    t->deleteRecord();
    // NR 6 was the last row, so nothing follows it and the cursor falls back to the row before, NR
    // 5. After the first delete, in the middle, it went on to the next row instead.
    EXPECT_EQ(t->fieldByName("NR").asInteger(), 5);
    EXPECT_EQ(t->recordCount(), 4);
    t->next();
    EXPECT_TRUE(t->eof());
}

} // namespace

namespace {

// A control's link that holds typed text until the dataset asks for it.
class PendingInput final : public DataLink {
public:
    // Text typed but not yet handed over; empty stands for nothing pending.
    std::string text;
    std::vector<std::string> calls;

protected:
    // The dataset asks for the input through this call. The text is cleared once it is handed
    // over, so a later call does not assign it again and turn an untouched record into a modified
    // one.
    void updateData() override {
        calls.emplace_back("updateData");
        if (!text.empty()) {
            dataSet()->fieldByName("OMSCHRIJVING").setAsString(text);
            text.clear();
        }
    }
    // The pointer is null when the notice names no single field, so it has to be tested before
    // use.
    void recordChanged(Field* f) override {
        calls.emplace_back(f ? "recordChanged " + f->fieldName() : "recordChanged");
    }
    void dataSetScrolled() override { calls.emplace_back("dataSetScrolled"); }
    void editingChanged() override { calls.emplace_back("editingChanged"); }
};

TEST(DataSource, ControlsHandInTheirInputBeforeThePost) {
    Seeded db;
    auto t = linesTable(db);
    DataSource src("DtSrc_Pga_Monumenten", t.get());
    PendingInput input;
    input.setDataSource(&src);
    t->open();
    std::string seenInBeforePost;
    // Notes what the record holds at the moment beforePost runs, which is the last chance for a
    // handler to check the values; typed text that came in later would escape it.
    t->beforePost = [&](Table& tt) {
        seenInBeforePost = tt.fieldByName("OMSCHRIJVING").asString();
    };
    ASSERT_TRUE(input.edit()); // the source allows automatic editing
    input.text = "Getypt";
    // Forgets what opening and editing told the link, so the first and last call checked below
    // belong to next().
    input.calls.clear();
    t->next(); // check browse mode asks the controls first, so the typing counts as a change
    EXPECT_EQ(seenInBeforePost, "Getypt");
    EXPECT_EQ(db.text("SELECT OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 1"), "Getypt");
    EXPECT_EQ(input.calls.front(), "updateData");
    // The link's own assignment comes back to it as a change of that field, between the request
    // for input and the scroll.
    EXPECT_NE(std::find(input.calls.begin(), input.calls.end(), "recordChanged OMSCHRIJVING"),
              input.calls.end());
    EXPECT_EQ(input.calls.back(), "dataSetScrolled");

    // With automatic editing off, a control's request to edit is turned down and the table stays
    // in Browse; the table's own edit() is not involved here.
    src.setAutoEdit(false);
    EXPECT_FALSE(input.edit());
    EXPECT_EQ(t->state(), DataSetState::Browse);
}

TEST(DataSource, ADatasetThatGoesAwayLeavesItsSourcesInactive) {
    Seeded db;
    DataSource src("DtSrc");
    {
        auto t = linesTable(db);
        src.setDataSet(t.get());
        t->open();
        EXPECT_EQ(src.state(), DataSetState::Browse);
    }
    // The table ended with the block above while the source still pointed at it; the source has to
    // drop the pointer, or asking its state would read a destroyed object.
    EXPECT_EQ(src.dataSet(), nullptr);
    EXPECT_EQ(src.state(), DataSetState::Inactive);
}

} // namespace

namespace {

// Records what a control hears.
class Heard final : public DataLink {
public:
    // The calls in the order heard, one short word for each kind of notice.
    std::vector<std::string> calls;

protected:
    void activeChanged() override { calls.emplace_back("active"); }
    void dataSetChanged() override { calls.emplace_back("dataSet"); }
    void dataSetScrolled() override { calls.emplace_back("scrolled"); }
    void recordChanged(Field*) override { calls.emplace_back("record"); }
    void editingChanged() override { calls.emplace_back("editing"); }
};

TEST(DataSource, DisabledControlsHearOnceWhatTheyMissedWhenTheLastEnableComes) {
    Seeded db;
    auto t = linesTable(db);
    DataSource src("DtSrc_Pga_Monumenten", t.get());
    std::vector<std::string> states;
    // Kept apart from the link's calls, because the source's own event is held back and told in
    // the same way and is checked separately.
    src.onStateChange = [&](DataSource& s) {
        states.emplace_back(toString(s.state()));
    };
    Heard heard;
    heard.setDataSource(&src);

    // In order: each starts where the one before left the table.
    const struct {
        // What is told depends on where the table stood before and where it ends, not on the steps
        // between. Cancelled, closed and opened again, it was active at both ends, so a re-read is
        // enough, and the state went from Edit to Browse. Closed, opened and closed again, it ends
        // inactive, so one deactivation is told.
        const char* what;
        std::function<void()> steps;
        std::vector<std::string> calls;
        std::vector<std::string> states;
    } cases[] = {
        {"opened and moved: one activation",
         [&] {
             t->open();
             t->setFilter("CAT = '1'");
             t->setFiltered(true);
             t->last();
         },
         {"active"},
         {"Browse"}},
        {"rows changed while open: one re-read", [&] { t->setFiltered(false); }, {"dataSet"}, {}},
        {"an edit begun: one re-read and the new state", [&] { t->edit(); }, {"dataSet"}, {"Edit"}},
        {"nothing happened: nothing", [] {}, {}, {}},
        {"cancelled, closed and opened again: one re-read",
         [&] {
             t->cancel();
             t->close();
             t->open();
         },
         {"dataSet"},
         {"Browse"}},
        {"closed, opened and closed again: one deactivation",
         [&] {
             t->close();
             t->open();
             t->close();
         },
         {"active"},
         {"Inactive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, while the table is not reset: the cases build on each other and
        // cannot be reordered.
        heard.calls.clear();
        states.clear();
        src.disableControls();
        src.disableControls(); // nested: only the outer enable tells
        c.steps();
        // The disables are counted, so after two of them this first enable must still tell
        // nothing.
        src.enableControls();
        EXPECT_TRUE(src.controlsDisabled());
        EXPECT_TRUE(heard.calls.empty());
        src.enableControls();
        EXPECT_FALSE(src.controlsDisabled());
        EXPECT_EQ(heard.calls, c.calls);
        EXPECT_EQ(states, c.states);
    }
    // Enabled again, every notification reaches the controls as before.
    heard.calls.clear();
    // The table was left closed by the last case, so this open is heard as an activation, and the
    // move after it as a scroll, each at once.
    t->open();
    t->next();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"active", "scrolled"}));
}

} // namespace
