// What the engine does with values a field cannot hold: stored ones are read, shown and kept;
// typed ones are refused with a clear error.

#include "Fixture.h"
#include "platform/db/Table.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>
#include <string>

using namespace platform;
using namespace platform::db;
using dbtest::makeTable;
using dbtest::TempDb;

namespace {

// Ways in of values beyond the engine's range: a host that stored 1e15, sums of large lines
// stored unchecked, a stored fraction or 64-bit value in an integer field.
struct OutOfRange : TempDb {
    OutOfRange() {
        if (onPostgres()) {
            // Its integer and numeric(19,4) columns hold only what their type holds: the line
            // the cases edit.
            exec("INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, "
                 "BEDRAG) VALUES (1, 1, '1', '1', 1, 'Gewoon', 100)");
            return;
        }
        exec(R"sql(
            INSERT INTO Pga_Monumenten (NR, ID, AANGEVER, CAT, WONING, OMSCHRIJVING, BEDRAG) VALUES
                (1, 1, '1', '1', 1, 'Gewoon', 100),
                (2, 1, '1', '1', 1, 'Door de host', 1e15),
                (3, 1, '1', '1', 1.5, 'Half', 1e308),
                (4, 1, '1', '3', 9e18, 'Groot', -1e300);
            INSERT INTO Tot_Pga (ID, MONUM_CAT1, MONUM_CAT2, MONUM_SUBS_CAT1) VALUES
                (1, 1.8e15, 0, 0), (2, 900000000000000, 900000000000000, 0), (3, 10, 20, 5);
        )sql");
    }
    std::unique_ptr<Table> lines() {
        auto t = makeTable(session(), "Tbl_Pga_Monumenten", "Pga_Monumenten");
        dbtest::declareLines(*t);
        t->open();
        return t;
    }
};

TEST(StoredValues, AValueNoFieldCanHoldNeverFailsAFetchAndShowsAsStored) {
    DZ_SKIP_ON_POSTGRES("stores 1e15, 1e308 and fractions in typed columns");
    OutOfRange db;
    dbtest::DutchFormats dutch;
    auto t = db.lines();
    std::vector<std::string> shown;
    for (t->first(); !t->eof(); t->next()) {
        shown.push_back(t->fieldByName("BEDRAG").displayText() + " | " +
                        t->fieldByName("WONING").displayText());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"100 | 1", "1.000.000.000.000.000 | 1",
                                               "1E+308 | 1,5", "-1E+300 | 9000000000000000000"}));
    // Grid rows, a refresh and a key search read them too.
    EXPECT_EQ(t->displayTextAt(1, t->fieldByName("BEDRAG")), "1.000.000.000.000.000");
    EXPECT_NO_THROW(t->refresh());
    ASSERT_TRUE(t->findKey({Value(std::int64_t{2})}));
    Field& amount = t->fieldByName("BEDRAG");
    EXPECT_TRUE(amount.isUnrepresentable());
    EXPECT_FALSE(amount.isNull());
    EXPECT_EQ(amount.asFloat(), 1e15);
    EXPECT_EQ(amount.asString(), "1000000000000000");
    // Only arithmetic on it raises.
    EXPECT_THROW(amount.asCurrency(), ERangeError);
    ASSERT_TRUE(t->findKey({Value(std::int64_t{3})}));
    EXPECT_THROW(t->fieldByName("WONING").asInteger(), ERangeError);
    EXPECT_EQ(t->fieldByName("WONING").asFloat(), 1.5);
    ASSERT_TRUE(t->findKey({Value(std::int64_t{4})}));
    EXPECT_THROW(t->fieldByName("WONING").asInteger(), ERangeError); // past 32 bits
}

// The line can be corrected or deleted; a change of another field writes the stored value back
// exactly, and another user's change of it is still noticed.
TEST(StoredValues, ALineWithSuchAValueCanBeEditedCorrectedAndDeleted) {
    DZ_SKIP_ON_POSTGRES("stores 1e15, 1e308 and fractions in typed columns");
    OutOfRange db;
    auto t = db.lines();
    ASSERT_TRUE(t->findKey({Value(std::int64_t{2})}));
    t->edit();
    t->fieldByName("OMSCHRIJVING").setAsString("Nagekeken");
    t->post();
    EXPECT_EQ(db.text("SELECT BEDRAG || ' ' || OMSCHRIJVING FROM Pga_Monumenten WHERE NR = 2"),
              "1.0e+15 Nagekeken");

    auto other = db.otherSession();
    auto b = makeTable(*other, "Tbl_Pga_Monumenten", "Pga_Monumenten");
    dbtest::declareLines(*b);
    b->open();
    ASSERT_TRUE(b->findKey({Value(std::int64_t{3})}));
    ASSERT_TRUE(t->findKey({Value(std::int64_t{3})}));
    t->edit();
    t->fieldByName("OMSCHRIJVING").setAsString("Van A");
    db.exec("UPDATE Pga_Monumenten SET BEDRAG = 2e308 WHERE NR = 3"); // infinity
    try {
        t->post();
        ADD_FAILURE() << "the other user's change was overwritten";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.kind(), DatabaseErrorKind::Conflict) << e.what();
    }
    t->cancel();

    ASSERT_TRUE(t->findKey({Value(std::int64_t{2})}));
    t->edit();
    t->fieldByName("BEDRAG").setAsString("1000");
    t->post();
    EXPECT_EQ(db.text("SELECT BEDRAG FROM Pga_Monumenten WHERE NR = 2"), "1000.0");
    ASSERT_TRUE(b->findKey({Value(std::int64_t{4})}));
    b->deleteRecord();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Pga_Monumenten WHERE NR = 4"), 0);
}

// A calculated field whose handler raises leaves the fetch alone: the field is null, the table
// says so for the current row and hands the message over once.
TEST(StoredValues, ACalculationThatRaisesLeavesItsFieldNullAndIsReportedOnce) {
    DZ_SKIP_ON_POSTGRES("stores 1e15, 1e308 and fractions in typed columns");
    OutOfRange db;
    auto t = makeTable(db.session(), "Tbl_Totalen", "Tot_Pga");
    dbtest::declareTotals(*t);
    Field& total = t->addCalcField("CALC_TOTAAL", FieldType::Currency);
    t->onCalcFields = [&](Table& tt) {
        total.setAsCurrency(tt.fieldByName("MONUM_CAT1").asCurrency() +
                            tt.fieldByName("MONUM_CAT2").asCurrency() -
                            tt.fieldByName("MONUM_SUBS_CAT1").asCurrency());
    };
    ASSERT_NO_THROW(t->open()); // row 1: a stored sum that is no amount
    EXPECT_TRUE(total.isNull());
    EXPECT_TRUE(t->calcFieldsFailed());
    const auto failure = t->takeCalcFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("MONUM_CAT1"), std::string::npos) << *failure;
    EXPECT_FALSE(t->takeCalcFailure().has_value());

    t->next(); // row 2: two amounts whose sum leaves the range
    EXPECT_TRUE(total.isNull());
    EXPECT_TRUE(t->calcFieldsFailed());
    ASSERT_TRUE(t->takeCalcFailure().has_value());

    t->next(); // row 3: computed as ever
    EXPECT_FALSE(t->calcFieldsFailed());
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(25));
    EXPECT_FALSE(t->takeCalcFailure().has_value());

    // A change in edit that makes the sum impossible keeps the value and nulls the result.
    t->edit();
    t->fieldByName("MONUM_CAT2")
        .setAsCurrency(Currency::fromUnits(std::numeric_limits<std::int64_t>::max()));
    EXPECT_TRUE(total.isNull());
    EXPECT_TRUE(t->calcFieldsFailed());
    t->cancel();
    EXPECT_EQ(total.asCurrency(), Currency::fromWhole(25));
}

TEST(StoredValues, TypedValuesAFieldCannotHoldAreRefusedAndTheOldOneStays) {
    OutOfRange db;
    auto t = db.lines();
    Field& amount = t->fieldByName("BEDRAG");
    amount.setMaxMagnitude(Currency::fromWhole(1'000'000'000));
    const struct {
        const char* field;
        std::function<void(Field&)> assign;
        bool accepted;
        const char* says; // in the user's line when refused
    } cases[] = {
        {"BEDRAG", [](Field& f) { f.setAsString("1000000000"); }, true, ""},
        {"BEDRAG", [](Field& f) { f.setAsString("-1000000000"); }, true, ""},
        {"BEDRAG", [](Field& f) { f.setAsString("1000000000,0001"); }, false, "te groot"},
        {"BEDRAG", [](Field& f) { f.setAsString("-1000000001"); }, false, "te groot"},
        {"BEDRAG", [](Field& f) { f.setAsInteger(2'000'000'000); }, false, "te groot"},
        {"BEDRAG", [](Field& f) { f.setAsCurrency(Currency::fromWhole(1'000'000'001)); }, false,
         "te groot"},
        {"BEDRAG", [](Field& f) { f.setAsString("1e30"); }, false, "te groot"},
        {"BEDRAG", [](Field& f) { f.setValue(UnrepresentableNumber{1e15}); }, false, "past niet"},
        {"WONING", [](Field& f) { f.setAsInteger(std::int64_t{1} << 40); }, false, "past niet"},
    };
    dbtest::DutchFormats dutch;
    for (const auto& c : cases) {
        ASSERT_TRUE(t->findKey({Value(std::int64_t{1})}));
        t->edit();
        Field& f = t->fieldByName(c.field);
        const Value before = f.value();
        try {
            c.assign(f);
            EXPECT_TRUE(c.accepted) << c.field << " took " << f.asString();
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_EQ(e.kind(), DatabaseErrorKind::OutOfRange) << e.what();
            const std::string m = e.what();
            EXPECT_NE(m.substr(0, m.find('\n')).find(c.says), std::string::npos) << m;
            EXPECT_NE(m.find(c.field), std::string::npos) << m;
            EXPECT_EQ(f.value(), before) << m;
        }
        t->cancel();
    }
    // Without a limit of its own a field takes what an amount can hold.
    amount.setMaxMagnitude(std::nullopt);
    t->edit();
    amount.setAsString("900.000.000.000.000");
    EXPECT_EQ(amount.asCurrency(), Currency::fromWhole(900'000'000'000'000));
    t->cancel();
}

// Widths count characters: 70 times "é" fits a description of 70, one more does not, and
// nothing is silently cut.
TEST(StoredValues, TextFieldsCountCharactersAndRefuseWhatIsTooLong) {
    OutOfRange db;
    auto t = db.lines();
    std::string e70;
    for (int i = 0; i < 70; ++i) {
        e70 += "\xC3\xA9"; // é
    }
    const std::string emoji = "\xF0\x9F\x8F\xA0"; // a house, outside the basic plane
    const struct {
        const char* field;
        std::string text;
        bool accepted;
    } cases[] = {
        {"OMSCHRIJVING", e70, true},
        {"OMSCHRIJVING", e70 + "e", false},
        {"OMSCHRIJVING", std::string(69, 'x') + emoji, true},
        {"OMSCHRIJVING", std::string(70, 'x') + emoji, false},
        {"CAT", "1", true},
        {"CAT", "12", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t->findKey({Value(std::int64_t{1})}));
        t->edit();
        Field& f = t->fieldByName(c.field);
        try {
            f.setAsString(c.text);
            EXPECT_TRUE(c.accepted) << c.field << " took " << c.text.size() << " bytes";
            t->post();
            EXPECT_EQ(
                db.text(std::string("SELECT ") + c.field + " FROM Pga_Monumenten WHERE NR = 1"),
                c.text);
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_EQ(e.kind(), DatabaseErrorKind::OutOfRange) << e.what();
            EXPECT_NE(std::string(e.what()).find("er passen er"), std::string::npos) << e.what();
            t->cancel();
        }
    }
    t->edit();
    EXPECT_THROW(t->fieldByName("CAT").setAsInteger(12), EDatabaseError);
    EXPECT_EQ(t->fieldByName("CAT").asString(), "1");
    t->cancel();
}

} // namespace
