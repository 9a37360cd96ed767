/*
 * Checks which rows a range yields, and in what order, when a master link, an index and a filter
 * are combined. A test sets up the range, binds it to the stored table, computes the link from the
 * row the master stands on, and then reads keys through the reader. Further tests cover a master
 * without a row, notifications when the master moves, and links that cannot be made.
 */
#include "platform/db/Range.h"

#include "CursorFixture.h"
#include "platform/db/DataSource.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::db;
using dbtest::CursorDb;
using dbtest::CursorParts;
using dbtest::TempDb;

namespace {

// The client table as master, standing on a client (or on no row at all).
struct Clients {
    explicit Clients(TempDb& db)
        : table(dbtest::makeTable(db.session(), "Tbl_Belastingplichtige", "Belplichtige.db"))
        , source("DtSrc_Belastingplichtige", table.get()) {
        dbtest::declareClients(*table);
        table->open();
    }
    // The ASSERT returns from this helper only, so a client that is not found marks the test as
    // failed but does not stop the caller.
    void standOn(std::optional<std::int64_t> id) {
        if (id) {
            ASSERT_TRUE(table->findKey({Value(*id)}));
        } else {
            // A filter that matches no client leaves the table open without a current row, which
            // is the state a master on no row needs.
            table->setFilter("ID = 999");
            table->setFiltered(true);
        }
    }
    // Declared before source, because members are initialised in this order and source is built
    // from table.get().
    std::unique_ptr<Table> table;
    DataSource source;
};

TEST(Range, TheLinkTheIndexAndTheFilterChooseTheRowsAndTheirOrder) {
    using Keys = std::vector<std::int64_t>;
    const struct {
        const char* name;
        std::optional<std::int64_t> client; // linked by ID when set
        const char* index;
        const char* filter;
        bool filtered;
        // Expected NR values in reading order. For client 1 row 3 comes last although its number
        // is lower, because the index sorts on AANGEVER first and row 3 is the one that the filter
        // Aangever = 1 removes.
        Keys keys;
    } cases[] = {
        {"the client's rows in index order (ID, AANGEVER), then by row",
         1,
         "Index_Pga_Monumenten",
         "",
         false,
         {1, 2, 4, 6, 7, 3}},
        {"with the declarant filter",
         1,
         "Index_Pga_Monumenten",
         "Aangever = 1",
         true,
         {1, 2, 4, 6, 7}},
        {"a filter that is off",
         1,
         "Index_Pga_Monumenten",
         "Aangever = 1",
         false,
         {1, 2, 4, 6, 7, 3}},
        {"a filter with no value to bind",
         1,
         "Index_Pga_Monumenten",
         "OMSCHRIJVING = NULL",
         true,
         {7}},
        {"another client", 2, "Index_Pga_Monumenten", "", false, {5}},
        {"a client without lines", 3, "Index_Pga_Monumenten", "", false, {}},
        {"unlinked, primary index", std::nullopt, "", "CAT = '1'", true, {1, 3, 5, 7}},
        {"unlinked, named index",
         std::nullopt,
         "Index_Pga_Monumenten",
         "",
         false,
         {1, 2, 4, 6, 7, 3, 5}},
    };
    for (const auto& c : cases) {
        // A new database for each case keeps filters and cursor positions from carrying over into
        // the next.
        CursorDb db;
        Clients clients(db);
        CursorParts parts(db);
        if (c.client) {
            // The master is put on its client before computeLink runs, as the link is worked out
            // from the master's current row.
            clients.standOn(*c.client);
            parts.range.setMasterSource(&clients.source);
            parts.range.setMasterFields("ID");
        }
        parts.range.setIndexName(c.index);
        parts.range.setFilter(c.filter);
        parts.range.setFiltered(c.filtered);
        parts.range.bind(parts.stored);
        parts.range.computeLink();

        EXPECT_EQ(parts.range.linked(), c.client.has_value()) << c.name;
        EXPECT_EQ(parts.keys(), c.keys) << c.name;
        // Asking for the first row alone must agree with the full key list, including no value
        // when the list is empty.
        const auto first = parts.reader.first(parts.range);
        EXPECT_EQ(first, c.keys.empty() ? std::nullopt : std::optional(c.keys.front())) << c.name;
    }
}

TEST(Range, AMasterOnNoRowLinksToNothing) {
    CursorDb db;
    Clients clients(db);
    CursorParts parts(db);
    clients.standOn(std::nullopt);
    parts.range.setMasterSource(&clients.source);
    parts.range.setMasterFields("ID");
    parts.range.setIndexName("Index_Pga_Monumenten");
    parts.range.bind(parts.stored);
    parts.range.computeLink();
    EXPECT_TRUE(parts.range.linked());
    // Linked but holding nothing differs from unlinked: an unlinked range would show the rows of
    // all clients.
    EXPECT_TRUE(parts.range.holdsNothing());
    EXPECT_TRUE(parts.keys().empty());
    // Row 1 does exist, as client 1's range shows, so this miss comes from the empty range and not
    // from an absent row.
    EXPECT_FALSE(parts.reader.find(parts.range, {Value(std::int64_t{1})}));
}

TEST(Range, FollowsTheMastersMovesAndItsLinkFieldsOnly) {
    CursorDb db;
    Clients clients(db);
    CursorParts parts(db);
    parts.range.setMasterSource(&clients.source);
    parts.range.setMasterFields("ID");
    ASSERT_NE(parts.range.master(), nullptr);
    // Counted from here, since attaching the source may itself have been notified. The check asks
    // for more than before, not for exactly one, so a move may notify more than once.
    const int before = parts.masterChanges;
    clients.table->next();
    EXPECT_GT(parts.masterChanges, before);
    // The lower-case name shows that link fields are matched without regard to case.
    EXPECT_TRUE(parts.range.isLinkField(clients.table->fieldByName("id")));
    EXPECT_FALSE(parts.range.isLinkField(clients.table->fieldByName("CORRESP_NAAM")));

    parts.range.setMasterSource(nullptr);
    // Read after detaching, so that a notification from the detaching itself does not count as a
    // move of the old master.
    const int detached = parts.masterChanges;
    clients.table->next();
    EXPECT_EQ(parts.masterChanges, detached);
}

TEST(Range, ALinkTheIndexCannotCarryFailsNamingTheTable) {
    const struct {
        const char* name;
        const char* index;
        const char* masterFields;
        const char* mentions;
    } cases[] = {
        {"more master fields than the index has", "Index_Pga_Monumenten", "ID;AANGEVER;CAT",
         "has fewer fields than the master fields 'ID;AANGEVER;CAT'"},
        {"a master field the master does not have", "Index_Pga_Monumenten", "NUMMER",
         "master field 'NUMMER' not found in Tbl_Belastingplichtige"},
        {"an index the table does not have", "Index_Nergens", "ID", "Index 'Index_Nergens'"},
    };
    for (const auto& c : cases) {
        CursorDb db;
        Clients clients(db);
        CursorParts parts(db);
        parts.range.setMasterSource(&clients.source);
        parts.range.setMasterFields(c.masterFields);
        parts.range.setIndexName(c.index);
        try {
            // Both steps stand inside the try because the cases need not fail at the same one;
            // either way the error has to begin with the name of the detail table.
            parts.range.bind(parts.stored);
            parts.range.computeLink();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EDatabaseError& e) {
            const std::string m = e.detail(); // after a plain line for the user, where it has one
            // With start position 0, rfind can match only at the very beginning, so this is a
            // prefix test.
            EXPECT_EQ(m.rfind("Tbl_Pga_Monumenten: ", 0), 0u) << c.name << ": " << m;
            EXPECT_NE(m.find(c.mentions), std::string::npos) << c.name << ": " << m;
        }
    }
}

} // namespace
