// Amounts no expense reaches, seen from the host: refused as they are typed, never handed over as
// a wrong deduction, and never keeping a client's window from opening. Runs of the real library
// through vesk-host.

#include "LibraryRun.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::arrayOf;
using e2e::at;
using e2e::Outcome;
using hostdb::json::Value;

class Money : public e2e::LibraryRun {
protected:
    static std::vector<std::string> texts(const Outcome& o) {
        std::vector<std::string> out;
        for (const Value& m : o.events("message"))
            out.push_back(str(at(m, {"text"})));
        return out;
    }
    static bool anyStartsWith(const std::vector<std::string>& list, const std::string& start) {
        for (const std::string& t : list) {
            if (t.rfind(start, 0) == 0)
                return true;
        }
        return false;
    }
    // The amounts the grid shows, top to bottom.
    static std::vector<std::string> amounts(const Value& state) {
        std::vector<std::string> out;
        for (const Value& row : arrayOf(at(state, {"grid", "rows"})))
            out.push_back(str(row.at("values").at(3)));
        return out;
    }
};

// An amount of a billion is refused in the cell, with the field's message, and is not stored;
// 999.999.999 and a negative amount are taken.
TEST_F(Money, AnAmountNoExpenseReachesIsRefusedAsItIsTyped) {
    const Outcome o = run({{"2", "key Insert\ntype 1\nkey Enter\ntype 1\nkey Enter\ntype "
                                 "Groot\nkey Enter\ntype 1000000000\nkey Down\nstate\nkey "
                                 "Escape\nkey Escape\nkey Insert\ntype 3\nkey Enter\ntype "
                                 "1\nkey Enter\ntype Subsidie\nkey Enter\ntype -999999999\nkey "
                                 "Down\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> shown = texts(o);
    ASSERT_FALSE(shown.empty()) << o.out;
    EXPECT_TRUE(anyStartsWith(shown, "Het bedrag 1000000000 is te groot voor veld BEDRAG "
                                     "(ten hoogste 999.999.999)."))
        << o.out;
    const Value result = o.events("result").at(0);
    const auto& lines = arrayOf(at(result, {"tables", "Pga_Monumenten"}));
    ASSERT_EQ(lines.size(), 1u) << o.out;
    EXPECT_EQ(num(lines[0].at("BEDRAG")), -999999999);
    EXPECT_EQ(finalTotal(result, "B_Totalen.DB"), 999999999); // less a negative subsidy
}

// The three ways in to a client that could not be opened again: two lines whose sum does not fit
// an amount, a share far out, and an amount beyond the range that the host stored. Each time the
// window opens, shows the line so that it can be put right, and hands over no wrong deduction;
// once the line is gone the deduction is what the lines give.
TEST_F(Money, NoStoredValueKeepsTheWindowFromOpening) {
    DZ_SKIP_ON_POSTGRES("an amount beyond numeric(19,4) stands only in a file");
    load(R"({"Pga_Monumenten": [
        {"ID": 1, "AANGEVER": "1", "CAT": "1", "WONING": 1, "OMSCHRIJVING": "Groot", "BEDRAG": 9e14},
        {"ID": 1, "AANGEVER": "1", "CAT": "1", "WONING": 1, "OMSCHRIJVING": "Groot", "BEDRAG": 9e14},
        {"ID": 5, "AANGEVER": "1", "CAT": "1", "WONING": 1, "OMSCHRIJVING": "Opgeslagen", "BEDRAG": 1e15}
    ]})");

    // Client 1: the close cannot form the sum and says so; closing without handing over. The
    // next opening shows both lines; deleting them lets the close hand over what the rest give.
    Outcome o = run({{"1", "answer Abort\nkey F12\n"},
                     {"1", "state\nanswer OK\nkey Delete\nanswer OK\nkey Delete\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> shown = texts(o);
    EXPECT_FALSE(anyStartsWith(shown, "Fout bij openen tabellen")) << o.out;
    ASSERT_GE(shown.size(), 1u) << o.out;
    EXPECT_EQ(shown[0].rfind("De aftrek kan niet aan Vesk worden doorgegeven.", 0), 0u) << shown[0];
    std::vector<Value> results = o.events("result");
    ASSERT_EQ(results.size(), 2u) << o.out;
    EXPECT_EQ(finalTotal(results[0], "B_Totalen.DB"), 7425);
    EXPECT_EQ(num(at(results[0], {"tables", "Tot_Pga"})[0].at("MONUM_CAT1")), 6125);
    const Value opened = o.events("state").at(0);
    const std::vector<std::string> lines = amounts(opened);
    ASSERT_EQ(lines.size(), 7u) << o.out;
    EXPECT_EQ(lines[5], "900.000.000.000.000");
    EXPECT_EQ(finalTotal(results[1], "B_Totalen.DB"), 7425);
    EXPECT_EQ(finalTotal(results[1], "P_Totalen.DB"), 7425);

    // Client 5: the amount the host stored beyond the range is shown; the close offers going
    // back, where the line is deleted and the deduction handed over.
    o = run({{"5", "state\nanswer Cancel\nkey F12\nanswer OK\nkey Delete\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    shown = texts(o);
    EXPECT_FALSE(anyStartsWith(shown, "Fout bij openen tabellen")) << o.out;
    EXPECT_TRUE(anyStartsWith(shown, "De aftrek kan niet aan Vesk worden doorgegeven.")) << o.out;
    EXPECT_EQ(amounts(o.events("state").at(0)).back(), "1.000.000.000.000.000");
    EXPECT_EQ(finalTotal(o.events("result").at(0), "B_Totalen.DB"), -700);

    // Client 2: a share far out is taken and handed over, and the window opens again.
    o = run({{"2", "tab 1\ntype -99999999999999\ntab 2\nkey F12\n"}, {"2", "tab 2\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(texts(o), std::vector<std::string>{}) << o.out;
    results = o.events("result");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(num(at(results[1], {"tables", "Tot_Pga"})[0].at("MONUMENTEN_AANDEELPAR")),
              -99999999999999.0);
}

// The grid paints an amount red by the sign of what is stored, also for an amount beyond the
// engine's range, which it can only show as the number the host stored.
TEST_F(Money, AnAmountBeyondTheRangeIsPaintedByItsSign) {
    DZ_SKIP_ON_POSTGRES("an amount beyond numeric(19,4) stands only in a file");
    load(R"({"Pga_Monumenten": [
        {"ID": 4, "AANGEVER": "1", "CAT": "1", "WONING": 1, "OMSCHRIJVING": "Te laag", "BEDRAG": -1e15},
        {"ID": 4, "AANGEVER": "1", "CAT": "1", "WONING": 1, "OMSCHRIJVING": "Te hoog", "BEDRAG": 1e15}
    ]})");
    const Outcome o = run({{"4", "state\nanswer Abort\nkey F12\n"}});
    ASSERT_EQ(o.status, 0) << o.err;
    // Red by the sign; the other amounts in the line's own colour (white on the current line).
    const std::map<std::string, bool> red = {
        {"-1.000.000.000.000.000", true},
        {"1.000.000.000.000.000", false},
        {"-250", true},
        {"1.500", false},
    };
    std::map<std::string, std::string> painted;
    const Value opened = o.events("state").at(0);
    for (const Value& row : arrayOf(at(opened, {"grid", "rows"})))
        painted[str(row.at("values").at(3))] = str(row.at("foreground").at(3));
    ASSERT_EQ(painted.size(), red.size()) << o.out;
    for (const auto& [amount, negative] : red)
        EXPECT_EQ(painted[amount] == "#FF0000", negative) << amount << ": " << painted[amount];
}

} // namespace
