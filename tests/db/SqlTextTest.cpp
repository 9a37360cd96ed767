/*
 * Follows statements in the desktop dialect from the text given to a Query, through translation
 * and parameter binding, to their effect on the stored tables. A query needs a session and a
 * database name before it can translate or run, because table names are looked up in that
 * database; its parameters can be listed without either. Filters have a translator of their own,
 * which is tested here for its depth limit. The last test reads rows back by field type and shows
 * that queries of one session share its open transaction.
 */
#include "platform/db/SqlText.h"

#include "Fixture.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Text.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>
#include <optional>

using namespace platform;
using namespace platform::db;

namespace {

// The recalculation's statements, line by line as the data container builds them.
struct Statement {
    // The column of Tot_Pga that receives the sum.
    const char* target;
    // The category of the lines to add up, written into the statement as a double-quoted text and
    // not as a parameter.
    const char* cat;
};
const Statement CategoryStatements[] = {
    {"MONUM_CAT1", "1"}, {"MONUM_CAT2", "2"}, {"MONUM_SUBS_CAT1", "3"}, {"MONUM_SUBS_CAT2", "4"}};

// Starts with an empty text because the tests use one query for several statements. Clearing also
// drops the parameters, so callers must set IDD and IDNR again after each call. Double quotes
// stand around both a table name and a text value here, and the translator has to tell them apart
// by their place.
void setCategoryStatement(Query& q, const Statement& s) {
    q.clearSql();
    q.addSql(std::string("UPDATE") + " Tot_Pga.db " + "SET " + s.target +
             " = (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten.db\" ");
    q.addSql(std::string("WHERE ") + "CAT = \"" + s.cat + "\"" +
             " AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD");
}

TEST(LocalSql, TranslatesEachStatementShape) {
    dbtest::TempDb db;
    // A table name becomes the stored spelling in double quotes, without .db. A double-quoted word
    // elsewhere becomes a single-quoted text, and parameter names go to upper case. Text that is
    // already in single quotes stays untouched, even with double quotes or a doubled apostrophe
    // inside.
    const struct {
        const char* desktop;
        const char* sqlite;
    } cases[] = {
        {"UPDATE Tot_Pga.db SET MONUM_CAT1 = (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten.db\" \n"
         "WHERE CAT = \"1\" AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD",
         "UPDATE \"Tot_Pga\" SET MONUM_CAT1 = (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten\" \n"
         "WHERE CAT = '1' AND ID = :IDD AND AANGEVER = :IDNR )WHERE ID = :IDD"},
        {"UPDATE \"B_Totalen.DB\" SET PGA_MONUMENTEN = 0",
         "UPDATE \"B_Totalen\" SET PGA_MONUMENTEN = 0"},
        {"DELETE FROM p_totalen WHERE ID = :id", "DELETE FROM \"P_Totalen\" WHERE ID = :ID"},
        {"INSERT INTO TotWoning.db (ID, WOZ_CAT2) VALUES (:Id, 'it''s \"quoted\"')",
         "INSERT INTO \"TotWoning\" (ID, WOZ_CAT2) VALUES (:ID, 'it''s \"quoted\"')"},
        {"UPDATE Tot_Pga SET DR_MONUM_CAT1 = (SELECT MAX(t.BEDRAG) FROM Pga_Monumenten t, "
         "\"Belplichtige.db\" b WHERE t.ID = b.ID AND b.FISCAAL_PARTNER = \"J\")",
         "UPDATE \"Tot_Pga\" SET DR_MONUM_CAT1 = (SELECT MAX(t.BEDRAG) FROM \"Pga_Monumenten\" "
         "t, \"Belplichtige\" b WHERE t.ID = b.ID AND b.FISCAAL_PARTNER = 'J')"},
        {"DELETE FROM B3Totaal WHERE ID IN (SELECT b.ID FROM Belplichtige b JOIN TotWoning.DB w "
         "ON w.ID = b.ID)",
         "DELETE FROM \"B3Totaal\" WHERE ID IN (SELECT b.ID FROM \"Belplichtige\" b JOIN "
         "\"TotWoning\" w ON w.ID = b.ID)"},
    };
    for (const auto& c : cases) {
        Query q("Qry_Monumenten", &db.session());
        q.setDatabaseName("VESK13");
        q.addSql(c.desktop);
        EXPECT_EQ(q.translatedSql(), db.realSql(c.sqlite)) << c.desktop;
    }

    Query bad("Qry_Monumenten", &db.session());
    bad.setDatabaseName("VESK13");
    // The name fails to resolve when the statement runs, not when its text is added. The message
    // must give the table as the statement wrote it and the database that was searched.
    bad.addSql("UPDATE Nergens.db SET X = 1");
    try {
        bad.execSQL();
        FAIL() << "an unknown table must be an error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Nergens.db"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(db.location()), std::string::npos) << e.what();
    }
}

TEST(LocalSql, FindsParametersByNameCaseInsensitively) {
    // No session is given: finding parameters takes only the text.
    Query q("Qry_Monumenten");
    setCategoryStatement(q, CategoryStatements[0]);
    // IDD stands in the statement twice but is one parameter, listed where it first appears, so
    // setting it once fills both places.
    EXPECT_EQ(q.paramNames(), (std::vector<std::string>{"IDD", "IDNR"}));
    q.paramByName("idd").setAsInteger(1);
    EXPECT_EQ(q.paramByName("IDD").value, Value(std::int64_t{1}));
    EXPECT_THROW(q.paramByName("NOPE"), EDatabaseError);
    q.clearSql();
    EXPECT_TRUE(q.paramNames().empty());
    EXPECT_THROW(q.paramByName("IDD"), EDatabaseError);
}

TEST(LocalSql, TheFourCategoryStatementsSumTheClientsOwnLines) {
    dbtest::TempDb db;
    db.exec(R"sql(
        INSERT INTO Tot_Pga (ID, MONUM_CAT2, DR_MONUM_CAT1) VALUES (1, 999, 50), (2, NULL, NULL);
        INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, BEDRAG) VALUES
            (1, 1, '1', '1', 1000), (2, 1, '1', '1', 234.5), (3, 1, '2', '1', 10000),
            (4, 1, '1', '3', 300), (5, 2, '1', '1', 777), (6, 1, '1', '4', 12.25),
            (7, 1, '1', '3', 1500);
    )sql");
    Query q("Qry_Monumenten", &db.session());
    q.setDatabaseName("VESK13");
    std::vector<int> changed;
    for (const auto& s : CategoryStatements) {
        setCategoryStatement(q, s);
        q.paramByName("IDD").setAsInteger(1);
        q.paramByName("IDNR").setAsString("1");
        changed.push_back(q.execSQL());
    }
    // Category 2 also reports one changed row: a sum over no lines is null, and that null replaces
    // the old 999.
    EXPECT_EQ(changed, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(db.text("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), "1234.5");
    EXPECT_EQ(db.text("SELECT MONUM_CAT2 FROM Tot_Pga WHERE ID = 1"), "<null>"); // no lines
    EXPECT_EQ(db.text("SELECT MONUM_SUBS_CAT1 FROM Tot_Pga WHERE ID = 1"), "1800.0");
    EXPECT_EQ(db.text("SELECT MONUM_SUBS_CAT2 FROM Tot_Pga WHERE ID = 1"), "12.25");
    // No statement names this column and none touches client 2, so both keep what they had.
    EXPECT_EQ(db.text("SELECT DR_MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), "50.0");
    EXPECT_EQ(db.text("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 2"), "<null>");

    // A client without a totals row gets none.
    setCategoryStatement(q, CategoryStatements[0]);
    q.paramByName("IDD").setAsInteger(3);
    q.paramByName("IDNR").setAsString("1");
    EXPECT_EQ(q.execSQL(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Tot_Pga"), 2);
}

TEST(LocalSql, ParametersAreBoundNeverSpliced) {
    dbtest::TempDb db;
    db.exec(
        "INSERT INTO Tot_Pga (ID) VALUES (1);"
        "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, BEDRAG) VALUES (1, 1, '1', '1', 5);");
    Query q("Qry_Monumenten", &db.session());
    q.setDatabaseName("VESK13");
    setCategoryStatement(q, CategoryStatements[0]);
    q.paramByName("IDD").setAsInteger(1);
    // Put into the text as it stands, this value would make the condition true for the line of 5.
    // As a bound value it is just an AANGEVER that no line has.
    q.paramByName("IDNR").setAsString("1' OR '1'='1");
    // The totals row itself is still found by its ID, so one row changes; its sum is null because
    // no line matched.
    EXPECT_EQ(q.execSQL(), 1);
    EXPECT_EQ(db.text("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 1"), "<null>");
    EXPECT_EQ(q.translatedSql().find("OR '1'"), std::string::npos);
}

TEST(LocalSql, DoubleQuotedWordsAreNeverColumnsBySurprise) {
    dbtest::TempDb db;
    db.exec("INSERT INTO Pga_Monumenten (NR, ID, CAT, OMSCHRIJVING) VALUES (1, 1, 'x', 'CAT');");
    Query q("Qry", &db.session());
    q.setDatabaseName("VESK13");
    // "CAT" is the text CAT, so only the row whose description reads CAT changes.
    q.addSql("UPDATE Pga_Monumenten SET WONING = 1 WHERE OMSCHRIJVING = \"CAT\"");
    EXPECT_EQ(q.execSQL(), 1);
    q.clearSql();
    // The row's CAT is x. Read as a column, the right side would equal the left and the row would
    // change; read as the text CAT, it matches nothing.
    q.addSql("UPDATE Pga_Monumenten SET WONING = 2 WHERE CAT = \"CAT\"");
    EXPECT_EQ(q.execSQL(), 0);
    q.clearSql();
    q.addSql("UPDATE Pga_Monumenten SET WONING = 'unterminated");
    // A quote that is never closed is accepted by addSql and reported only when the statement is
    // run.
    EXPECT_THROW(q.execSQL(), EDatabaseError);
}

} // namespace

namespace {

// The lookup that the filter translator calls for each column name. It knows one column, whatever
// the case of the name, and answers anything else with nothing.
std::optional<platform::db::detail::FilterColumn> linesColumn(const std::string& name) {
    if (platform::db::detail::equalsNoCase(name, "AANGEVER")) {
        return platform::db::detail::FilterColumn{"AANGEVER", FieldType::String};
    }
    return std::nullopt;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Nesting is bounded: a depth no real filter has is an error, never a crashed stack, and the
// message does not repeat the whole text.
TEST(Filter, NestingDeeperThanTheLimitIsAClearError) {
    using platform::db::detail::MaxFilterDepth;
    using platform::db::detail::translateFilter;
    // The limit is taken from the translator, and the cases sit right at its edge: n - 1 levels
    // pass and n do not. NOT and a parenthesis each count as a level, so with a limit of 100 the
    // 51 pairs of the mixed case make 102 and are refused.
    const int n = MaxFilterDepth;
    const struct {
        std::string filter;
        bool accepted;
    } cases[] = {
        {repeat("(", n - 1) + "Aangever = 1" + repeat(")", n - 1), true},
        {repeat("NOT ", n - 1) + "Aangever = 1", true},
        {repeat("(", n) + "Aangever = 1" + repeat(")", n), false},
        {repeat("NOT (", n / 2 + 1) + "Aangever = 1" + repeat(")", n / 2 + 1), false},
        {repeat("(", 30000), false},
        {repeat("NOT ", 30000) + "Aangever = 1", false},
    };
    for (const auto& c : cases) {
        try {
            const auto t = translateFilter(c.filter, linesColumn);
            // Reached only when the translation succeeded, so a filter that should have been
            // refused fails here.
            EXPECT_TRUE(c.accepted) << c.filter.size() << " characters: " << t.sql.size();
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            const std::string m = e.what();
            EXPECT_NE(m.find("nested more than 100 levels deep"), std::string::npos) << m;
            // The longest filter has over 120,000 characters, so a message that quoted it would be
            // far above this size.
            EXPECT_LT(m.size(), 200u);
        }
    }
}

// The statement translator does not recurse; SQLite's own parser refuses what nests too deep.
TEST(LocalSql, DeeplyNestedStatementsFailCleanly) {
    dbtest::TempDb db;
    Query q("Qry", &db.session());
    q.setDatabaseName("VESK13");
    q.addSql("UPDATE Tot_Pga SET MONUM_CAT1 = " + repeat("(", 30000) + "1" + repeat(")", 30000));
    EXPECT_THROW(q.execSQL(), EDatabaseError);
}

} // namespace

// A statement that returns rows gives each column as a field of the type named for it reads it,
// its parameters bound; inside a transaction it reads what the transaction wrote, and a statement
// run there is a part of the transaction, undone with it.
TEST(LocalSql, RowsAreReadAsTheirFieldsReadThemAndSeeTheOpenTransaction) {
    dbtest::TempDb db;
    // The first amount has more than four decimals, to show the rounding: 1234.56789 is read as
    // 12'345'679 units. The two large lines each fit in a signed 64-bit count of ten-thousandths,
    // at 9e18 units, but their sum of 1.8e19 does not.
    db.exec("INSERT INTO Tot_Pga (ID, MONUM_CAT1) VALUES (1, 1234.56789);"
            "INSERT INTO Tot_Pga (ID) VALUES (2);"
            "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, BEDRAG) VALUES "
            "(1, 1, '1', '1', 900000000000000);"
            "INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, BEDRAG) VALUES "
            "(2, 1, '1', '1', 900000000000000);");
    Query q("Qry", &db.session());
    q.setDatabaseName("VESK13");
    q.addSql("SELECT ID, MONUM_CAT1, (SELECT SUM (BEDRAG) FROM \"Pga_Monumenten.db\" WHERE ID = "
             ":IDD) FROM Tot_Pga.db WHERE ID >= :IDD ORDER BY ID");
    q.paramByName("IDD").setAsInteger(1);
    // One type for each selected column, in the order of the SELECT. It decides how the value is
    // read, also for the computed sum, which has no declared field.
    const std::vector<FieldType> columns{FieldType::Integer, FieldType::Currency,
                                         FieldType::Currency};
    using Rows = std::vector<std::vector<Value>>;
    const Value beyond = UnrepresentableNumber{1.8e15}; // the sum: no amount holds it
    // With IDD at 1 both totals rows are selected, and both show the sum of client 1, because the
    // inner SELECT uses the parameter and not the row's own ID.
    EXPECT_EQ(q.readRows(columns), (Rows{{std::int64_t{1}, Currency::fromUnits(12'345'679), beyond},
                                         {std::int64_t{2}, Value{}, beyond}}));

    Query update("Qry_Monumenten", &db.session());
    update.setDatabaseName("VESK13");
    update.addSql("UPDATE Tot_Pga.db SET MONUM_CAT1 = 5 WHERE ID = 2");
    {
        // Ends with the block. Since nothing commits it, its destructor undoes the update made
        // through the other query.
        Transaction work(db.session().database("VESK13"));
        EXPECT_EQ(update.execSQL(), 1);
        q.paramByName("IDD").setAsInteger(2);
        // The 5 is visible although it is not committed. With IDD at 2 only the second row is
        // left, and its sum is null because client 2 has no lines.
        EXPECT_EQ(q.readRows(columns), (Rows{{std::int64_t{2}, Currency::fromWhole(5), Value{}}}));
    } // not committed
    EXPECT_EQ(db.text("SELECT MONUM_CAT1 FROM Tot_Pga WHERE ID = 2"), "<null>");
    // The query still holds its text and IDD at 2, so the same read is repeated and the only
    // difference is the undone update.
    EXPECT_EQ(q.readRows(columns), (Rows{{std::int64_t{2}, Value{}, Value{}}}));
}
