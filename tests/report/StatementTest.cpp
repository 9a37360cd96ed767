// What the print report reads for a client and the figures it derives, against host databases
// built by hostdb and the real engine.

#include "ReportFixture.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

namespace {

using platform::db::Currency;
using report::computeFigures;
using report::Statement;
using report::StatementLine;

// An amount in euros. Currency counts units of 1/10000 euro: one unit prints as 0,0001 in the last
// test.
Currency euros(double amount) {
    return Currency::fromDoubleNearest(amount);
}

// Reduces lines to their descriptions, so one comparison checks both which lines were chosen and
// their order.
std::vector<std::string> descriptions(const std::vector<StatementLine>& lines) {
    std::vector<std::string> result;
    for (const StatementLine& line : lines)
        result.push_back(line.description);
    return result;
}

TEST_F(ReportTest, ListsOnlyTheDeclarantsLinesOfTheClientByCategory) {
    addClientWithAllCategories();
    auto& fx = host();
    fx.addClient(2, "Petra Jansen", "N");
    // Two lines that must stay out of client 1's totals: 777 belongs to another client, and 55 has
    // an empty category.
    fx.addLine(2, "1", 777, "1", 1, "Lijn van een ander");
    fx.addLine(1, "", 55, "1", 1, "Zonder categorie");

    const Statement s = load(1);
    EXPECT_EQ(s.name, "Jan de Vries");
    EXPECT_TRUE(s.fiscalPartner);
    EXPECT_EQ(s.partnerName, "Anna de Vries-Bakker");
    // In the order of entry, the other declarant's and the other client's lines left out.
    EXPECT_EQ(descriptions(s.lines[0]),
              (std::vector<std::string>{"Herstel rieten dak", "Schilderwerk kozijnen"}));
    EXPECT_EQ(descriptions(s.lines[1]), std::vector<std::string>{"Voegwerk gevel pakhuis"});
    EXPECT_EQ(descriptions(s.uncategorised), std::vector<std::string>{"Zonder categorie"});
    // The second line of category 1 is "Schilderwerk kozijnen", entered with dwelling 1.
    EXPECT_EQ(s.lines[0][1].dwelling, 1);

    // Index 0 and 1 hold the costs of categories 1 and 2, index 2 and 3 the subsidies. 4250 + 1875
    // = 6125; the partner's own 950 is not in it.
    EXPECT_EQ(s.totals[0], euros(6125));
    EXPECT_EQ(s.totals[1], euros(3100));
    EXPECT_EQ(s.totals[2], euros(1200));
    EXPECT_EQ(s.totals[3], euros(600));
    // Costs less subsidies: 6125 + 3100 - 1200 - 600 = 7425.
    EXPECT_EQ(s.deduction, euros(7425)); // the line without a category counts nowhere
    EXPECT_EQ(s.threshold1, euros(1480));
    EXPECT_EQ(s.threshold2, euros(520));
    EXPECT_EQ(s.partnerPercent, euros(40)); // the declarant's share record, not the partner's
    // 40 % of 7425 is 2970, and the declarant keeps the remaining 4455.
    EXPECT_EQ(s.partnerPart, euros(2970));
    EXPECT_EQ(s.declarantPart, euros(4455));
    // The stored sums in Tot_Pga match the categorised lines; the extra 55 does not make them
    // stale.
    EXPECT_FALSE(s.storedTotalsStale);
}

TEST_F(ReportTest, AClientOnlyTheBannerCallsAPartnerHasOne) {
    // The toolbar banner shows a partner for exactly "J"; the statement says the same.
    host().addClient(4, "Marieke Visser", "j", "Bram Visser");
    // A lower-case "j" gives no fiscal partner, even with a partner's name on record. The client
    // has no lines, yet still gets a statement, with a zero deduction.
    const Statement s = load(4);
    EXPECT_FALSE(s.fiscalPartner);
    EXPECT_FALSE(s.hasLines());
    EXPECT_EQ(s.deduction, Currency{});
}

TEST_F(ReportTest, AnUnknownClientHasNoStatement) {
    // Another client exists, so the empty result comes from the unknown number and not from an
    // empty table.
    host().addClient(1, "Jan de Vries", "J");
    EXPECT_FALSE(report::loadStatement(99, session()).has_value());
}

// Three clients with the same lines (2300 - 300 = 2000) differ only in their stored totals: equal
// to the lines, different from them, or absent.
TEST_F(ReportTest, StoredTotalsAreComparedWithTheLinesNeverUsed) {
    auto& fx = host();
    for (int id : {1, 2, 3})
        fx.addClient(id, "Klant", "N");
    for (int id : {1, 2, 3}) {
        fx.addLine(id, "1", 2300);
        fx.addLine(id, "3", 300);
    }
    fx.addTotals(1);
    fx.db().exec("UPDATE Tot_Pga SET MONUM_CAT1 = 2300, MONUM_SUBS_CAT1 = 300 WHERE ID = 1");
    fx.addTotals(2);
    fx.db().exec("UPDATE Tot_Pga SET MONUM_CAT1 = 1000, MONUM_SUBS_CAT1 = 300 WHERE ID = 2");
    // Client 3 has no totals row at all.

    const Statement current = load(1);
    EXPECT_FALSE(current.storedTotalsStale);

    const Statement stale = load(2);
    EXPECT_TRUE(stale.storedTotalsStale);
    // The deduction still follows the lines; the stored row's 1000 - 300 = 700 is reported beside
    // it.
    EXPECT_EQ(stale.deduction, euros(2000));
    EXPECT_EQ(stale.storedDeduction, euros(700));

    const Statement missing = load(3);
    // A missing totals row counts as stale too; the empty storedTotals tells the two situations
    // apart.
    EXPECT_TRUE(missing.storedTotalsStale);
    EXPECT_FALSE(missing.storedTotals.has_value());
    EXPECT_EQ(missing.deduction, euros(2000));
}

TEST_F(ReportTest, AStoredNumberThatIsNoAmountStopsTheStatementAndSaysWhere) {
    auto& fx = host();
    fx.addClient(1, "Jan de Vries", "J");
    fx.addLine(1, "1", 100, "1", 1, "Gewone regel");
    // Two lines with the same amount, of which one is spoiled below, so the message has to pick
    // out the right one by its description.
    fx.addLine(1, "1", 100, "1", 1, "Kasteel");
    fx.db().exec("UPDATE Pga_Monumenten SET BEDRAG = 1e300 WHERE OMSCHRIJVING = 'Kasteel'");
    fx.addClient(2, "Petra Jansen", "N");
    fx.addTotals(2);
    // Client 2 has no lines, so the error can come only from the totals row.
    fx.db().exec("UPDATE Tot_Pga SET DR_MONUM_CAT1 = 1e300 WHERE ID = 2");

    // Expected beginnings of the messages, not whole texts. The second names the group of figures
    // (share, totals, thresholds) instead of a line.
    const std::pair<int, std::string> cases[] = {
        {1, "De specificatie kan niet worden opgemaakt: het bedrag van de regel \"Kasteel\" is "
            "te groot.\n"},
        {2, "De specificatie kan niet worden opgemaakt: het aandeel, de totalen of de drempels"},
    };
    for (const auto& [client, message] : cases) {
        try {
            report::loadStatement(client, session());
            ADD_FAILURE() << "client " << client << " has a statement";
        } catch (const platform::ERangeError& e) {
            // rfind with position 0 looks at the very start only: 0 means the message begins with
            // the expected text.
            EXPECT_EQ(e.message().rfind(message, 0), 0u) << e.message();
        }
    }
}

// Input and expected outcome of one split: the partner's part is rounded to `decimals`, and the
// declarant's part is what remains of the deduction.
struct SplitCase {
    std::vector<double> amounts; // category 1 lines
    double percent;
    double partner;
    double declarant;
    int decimals;
};

// computeFigures works on a statement filled in by hand, so no database is needed. For 1001 at
// 12.5 % the partner gets 125.125 rounded to 125 and the declarant 1001 - 125 = 876. Rounding both
// parts separately could lose or add a euro: 50.5 and 50.5 would both become 50 for a deduction of
// 101. The decimals depend on the lines, not just their sum: 10.5 + 10.5 is a whole 21, yet two
// decimals are expected.
TEST(ReportFigures, TheSplitAlwaysAddsUpToTheDeduction) {
    const SplitCase cases[] = {
        {{101}, 50, 50, 51, 0},      // 50.5: the half goes to the even neighbour
        {{103}, 50, 52, 51, 0},      // 51.5
        {{1001}, 12.5, 125, 876, 0}, // 125.125
        {{1000}, 0, 0, 1000, 0},
        {{1000}, 100, 1000, 0, 0},
        {{800, -1500}, 25, -175, -525, 0},  // a negative deduction splits the same way
        {{10.5, 10.5}, 33, 6.93, 14.07, 2}, // cents: the document shows two decimals
        {{0.125}, 50, 0.0625, 0.0625, 4},
    };
    for (const SplitCase& c : cases) {
        Statement s;
        for (double amount : c.amounts)
            s.lines[0].push_back({1, "regel", euros(amount), {}});
        s.partnerPercent = euros(c.percent);
        computeFigures(s);
        const std::string what =
            std::to_string(c.amounts.front()) + " at " + std::to_string(c.percent) + "%";
        EXPECT_EQ(s.partnerPart, euros(c.partner)) << what;
        EXPECT_EQ(s.declarantPart, euros(c.declarant)) << what;
        EXPECT_EQ(s.decimals, c.decimals) << what;
        EXPECT_EQ(s.partnerPart + s.declarantPart, s.deduction) << what;
    }
}

TEST(ReportFigures, ASumBeyondTheRangeOfAnAmountIsRefusedNotWrapped) {
    Statement s;
    // This is 2^62 units. One fits a 64-bit count, but two add up to 2^63, one more than the
    // maximum.
    const Currency huge = Currency::fromUnits(std::numeric_limits<std::int64_t>::max() / 2 + 1);
    s.lines[0] = {{1, "a", huge, {}}, {1, "b", huge, {}}};
    try {
        computeFigures(s);
        ADD_FAILURE() << "a wrapped total";
    } catch (const platform::ERangeError& e) {
        EXPECT_EQ(e.message().rfind("De specificatie kan niet worden opgemaakt: de bedragen zijn "
                                    "samen te groot.\n",
                                    0),
                  0u)
            << e.message();
    }

    // Every category sum fits by itself here; only the deduction, -3 x 2^62, falls below the
    // minimum of -2^63. With a single subsidy it would be exactly -2^63 and still fit.
    Statement subsidies; // costs less subsidies below the range
    subsidies.lines[0] = {{1, "a", -huge, {}}};
    subsidies.lines[2] = {{1, "b", huge, {}}};
    subsidies.lines[3] = {{1, "c", huge, {}}};
    EXPECT_THROW(computeFigures(subsidies), platform::ERangeError);
}

// Pairs of units and decimals. Halves round away from zero here (-0.5 prints as "-1"), unlike the
// split above, which rounds them to even. An amount that rounds to zero, such as -0.4, prints
// without a minus sign.
TEST(ReportFigures, AmountsPrintAsTheWindowShowsThem) {
    const std::pair<std::int64_t, int> amounts[] = {
        {0, 0},     {12'345'678'0000, 0}, {-1'234'0000, 0}, {999'5000, 0}, {-4000, 0},
        {-5000, 0}, {12'3400, 2},         {-500, 2},        {1, 4},
    };
    const char* expected[] = {"0",  "12.345.678", "-1.234", "1.000", "0",
                              "-1", "12,34",      "-0,05",  "0,0001"};
    // The two arrays run in parallel, so a new amount needs its text at the same position.
    for (std::size_t i = 0; i < std::size(amounts); ++i)
        EXPECT_EQ(report::amountText(Currency::fromUnits(amounts[i].first), amounts[i].second),
                  expected[i])
            << amounts[i].first;
    EXPECT_EQ(report::percentText(euros(40)), "40");
    // A percentage shows decimals only where it has them, after a comma.
    EXPECT_EQ(report::percentText(euros(12.5)), "12,5");
    EXPECT_EQ(report::percentText(euros(100)), "100");
}

} // namespace
