/*
 * Reads stored lines back through the fixture's reader, first by row key and then by a key search
 * inside a filtered range. The read by row key fills a caller's vector with one value per declared
 * field and reports by its result whether the row exists. The search goes through a range that has
 * its filter text set, is switched on and is bound to the stored table, and it gives back a row
 * key or nothing.
 */
#include "platform/db/RowReader.h"

#include "CursorFixture.h"

#include <gtest/gtest.h>

using namespace platform::db;
using dbtest::CursorDb;
using dbtest::CursorParts;

namespace {

TEST(RowReader, ReadsARowByKeyFieldByFieldAndSaysWhenItIsGone) {
    CursorDb db;
    CursorParts parts(db);
    std::vector<Value> record;
    ASSERT_TRUE(parts.reader.read(2, record));
    // Fields come in declared order, each in its own type. The amount is counted in
    // ten-thousandths, so 2'000'000 units is 200.
    const std::vector<Value> expected = {Value(std::int64_t{2}),
                                         Value(std::int64_t{1}),
                                         Value(std::string("1")),
                                         Value(std::string("2")),
                                         Value(std::int64_t{1}),
                                         Value(std::string("Gevel")),
                                         Value(Currency::fromUnits(2'000'000))};
    EXPECT_EQ(record, expected);

    ASSERT_TRUE(parts.reader.read(7, record));
    EXPECT_TRUE(isNull(record[5])); // no description

    db.exec("DELETE FROM Pga_Monumenten WHERE NR = 2");
    EXPECT_FALSE(parts.reader.read(2, record));
    // Every read ends its statement: another program can write at once.
    EXPECT_NO_THROW(db.exec("BEGIN IMMEDIATE; UPDATE Pga_Monumenten SET WONING = 3; COMMIT"));
}

TEST(RowReader, AKeySearchFindsOnlyRowsOfTheRange) {
    const struct {
        const char* name;
        const char* filter;
        std::int64_t nr;
        bool found;
    } cases[] = {
        {"no filter", "", 3, true},
        {"the declarant's line", "Aangever = 1", 4, true},
        {"the partner's line is outside", "Aangever = 1", 3, false},
        {"a filter without values", "OMSCHRIJVING = NULL", 7, true},
        {"outside a filter without values", "OMSCHRIJVING = NULL", 6, false},
        {"no such line", "", 99, false},
    };
    for (const auto& c : cases) {
        CursorDb db;
        CursorParts parts(db);
        parts.range.setFilter(c.filter);
        parts.range.setFiltered(true);
        parts.range.bind(parts.stored);
        const auto found = parts.reader.find(parts.range, {Value(c.nr)});
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(*found, c.nr) << c.name; // the row key of a line is its NR here
        }
    }
}

} // namespace
