// Amounts beyond what any expense reaches: refused at entry, never summed into a wrong figure,
// never handed to the host, and never in the way of opening the client.

#include "DataFixture.h"
#include "data/Totals.h"
#include "platform/errors/Errors.h"

#include <string>

using platform::DatabaseErrorKind;
using platform::db::Currency;

class MoneyTest : public DataTest {
protected:
    std::optional<double> stored(const std::string& field, const char* table = "Tot_Pga") {
        return money("SELECT " + field + " FROM " + table + " WHERE ID = 7");
    }
};

// An amount whose size no real expense reaches is refused as it is typed, with the field's Dutch
// message; amounts up to the limit, negative ones included, are taken. The share is a
// percentage, not an amount, and keeps its own rule.
TEST_F(MoneyTest, AnAmountBeyondTheLimitIsRefusedAtEntry) {
    host().addClient(7, "Zeven", "N");
    openForClient(7);
    dm().Tbl_Pga_Monumenten.append();
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {
        {"999999999", true},   {"-999999999", true},   {"-250", true},
        {"1000000000", false}, {"-1000000000", false}, {"500000000000000", false},
    };
    for (const auto& c : cases) {
        dm().Tbl_Pga_MonumentenBEDRAG.setAsString("1");
        try {
            dm().Tbl_Pga_MonumentenBEDRAG.setAsString(c.typed);
            EXPECT_TRUE(c.taken) << c.typed;
            EXPECT_EQ(dm().Tbl_Pga_MonumentenBEDRAG.asString(), c.typed);
        } catch (const platform::EDatabaseError& error) {
            EXPECT_FALSE(c.taken) << c.typed;
            EXPECT_EQ(error.kind(), DatabaseErrorKind::OutOfRange) << c.typed;
            EXPECT_EQ(std::string(error.what()).rfind("Het bedrag ", 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find("te groot voor veld BEDRAG"),
                      std::string::npos)
                << error.what();
            EXPECT_EQ(dm().Tbl_Pga_MonumentenBEDRAG.asString(), "1") << c.typed;
        }
    }
    dm().Tbl_Pga_Monumenten.cancel();

    host().addShare(7, 10);
    dm().Tbl_Pga_MonumentenAlg.refresh();
    dm().Tbl_Pga_MonumentenAlg.edit();
    dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.setAsString("-99999999999999");
    EXPECT_EQ(dm().Tbl_Pga_MonumentenAlgAANDEELPARTNER.asString(), "-99999999999999");
    dm().Tbl_Pga_MonumentenAlg.cancel();
}

// Lines stored before amounts were limited (or by the host) whose sums do not fit an amount. Each
// case opens, reports once that the deduction cannot be formed where it cannot, and hands nothing
// over: both final totals and every sum that cannot be formed stay as they were, and no sum
// derived from such lines is stored. The sums that can be formed are brought up to date.
TEST_F(MoneyTest, SumsBeyondTheRangeAreNeitherStoredNorHandedOver) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, double>> lines;
        const char* unformable; // the stored sum that is left alone
    } cases[] = {
        // 5e14 + 5e14 costs: each sum fits, the deduction does not.
        {"costs in categories 1 and 2", {{"1", 5e14}, {"2", 5e14}, {"3", 100}}, nullptr},
        // 9e14 + 9e14 subsidies: the category's own sum does not fit.
        {"two subsidies", {{"3", 9e14}, {"3", 9e14}, {"1", 100}}, "MONUM_SUBS_CAT1"},
        // One amount the host stored beyond the range.
        {"a stored amount beyond the range", {{"1", 1e15}, {"3", 100}}, "MONUM_CAT1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (onPostgres() && c.lines.front().second >= 1e15)
            continue; // numeric(19,4) cannot hold it: no host can have stored it there
        closeTables();
        exec("DELETE FROM Pga_Monumenten; DELETE FROM Tot_Pga; DELETE FROM B_Totalen; "
             "DELETE FROM P_Totalen; DELETE FROM Belplichtige;");
        host().addClient(7, "Zeven", "N");
        host().addTotals(7);
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = 11, MONUM_SUBS_CAT1 = 12 WHERE ID = 7;"
             "UPDATE B_Totalen SET PGA_MONUMENTEN = 13; UPDATE P_Totalen SET PGA_MONUMENTEN = 13;");
        for (const auto& [category, amount] : c.lines)
            host().addLine(7, category, amount);
        dialogs.clear();

        openForClient(7);
        EXPECT_EQ(dm().Tbl_Pga_Monumenten.recordCount(), static_cast<int>(c.lines.size()));
        EXPECT_TRUE(dialogs.boxes.empty());

        CallState.TotalsCurrent = false;
        SQL_monumenten();
        EXPECT_THROW(CommitDeduction(), platform::ERangeError);
        EXPECT_EQ(stored("PGA_MONUMENTEN", "B_Totalen"), 13);
        EXPECT_EQ(stored("PGA_MONUMENTEN", "P_Totalen"), 13);
        if (c.unformable) {
            EXPECT_EQ(stored(c.unformable), c.unformable == std::string("MONUM_CAT1") ? 11 : 12);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_TRUE(dialogs.boxes[0].text.contains("kan niet worden berekend"))
                << dialogs.boxes[0].text.toStdString();
        } else {
            EXPECT_EQ(stored("MONUM_CAT1"), 5e14);
            EXPECT_EQ(stored("MONUM_CAT2"), 5e14);
            EXPECT_TRUE(dm().Tbl_Totalen.calcFieldsFailed());
            EXPECT_TRUE(dm().Tbl_TotalenCALC_TOTAAL.isNull());
            // The next opening says once that the deduction cannot be formed.
            closeTables();
            dialogs.clear();
            openForClient(7);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].kind, "warning");
            EXPECT_TRUE(dialogs.boxes[0].text.startsWith("De aftrek kan niet worden berekend"));
        }
    }
}

// Lines whose sums the recalculation cannot vouch for from the sums alone: each category comes
// out as adding up its amounts line by line gives it, and an amount that is no amount is named by
// its line. The other categories are brought up to date in the same recalculation.
TEST_F(MoneyTest, SumsThatOnlyTheLinesCanTellAreAddedUpLineByLine) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, double>> lines;
        std::optional<double> subsidies; // MONUM_SUBS_CAT1 afterwards
        const char* named;               // in the message; none when there is no message
    } cases[] = {
        // Each amount and the sum fit, but the running total leaves the range on the way.
        {"a running total beyond the range",
         {{"3", 9e14}, {"3", 9e14}, {"3", -9e14}, {"1", 100}},
         12,
         "does not fit an amount"},
        // Large enough that the sum alone cannot tell, and they add up within the range.
        {"large amounts that add up within the range",
         {{"3", 5e14}, {"3", -5e14}, {"3", 5e14}, {"1", 100}},
         5e14,
         nullptr},
        {"a stored amount beyond the range", {{"3", 1e15}, {"1", 100}}, 12, "of line NR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (onPostgres() && c.lines.front().second >= 1e15)
            continue; // numeric(19,4) cannot hold it: no host can have stored it there
        closeTables();
        exec("DELETE FROM Pga_Monumenten; DELETE FROM Tot_Pga; DELETE FROM Belplichtige;");
        host().addClient(7, "Zeven", "N");
        host().addTotals(7);
        exec("UPDATE Tot_Pga SET MONUM_CAT1 = 11, MONUM_SUBS_CAT1 = 12 WHERE ID = 7");
        for (const auto& [category, amount] : c.lines)
            host().addLine(7, category, amount);
        dialogs.clear();
        openForClient(7);

        CallState.TotalsCurrent = false;
        SQL_monumenten();
        EXPECT_EQ(stored("MONUM_CAT1"), 100);
        EXPECT_EQ(stored("MONUM_SUBS_CAT1"), c.subsidies);
        if (c.named) {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            const std::string text = dialogs.boxes[0].text.toStdString();
            EXPECT_NE(text.find("Het totaal van categorie 3 kan niet worden berekend"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(c.named), std::string::npos) << text;
        } else {
            EXPECT_TRUE(dialogs.boxes.empty());
        }
    }
}

// A share so far out that the partner's part does not fit an amount leaves the two parts empty;
// the deduction, which is what the host receives, is formed all the same.
TEST_F(MoneyTest, AShareFarOutLeavesTheDeductionStanding) {
    host().addClient(7, "Zeven", "N");
    host().addTotals(7);
    host().addShare(7, -99999999999999.0);
    host().addLine(7, "1", 7425);
    openForClient(7);
    CallState.TotalsCurrent = false;
    SQL_monumenten();
    EXPECT_FALSE(dm().Tbl_Totalen.calcFieldsFailed());
    EXPECT_EQ(dm().Tbl_TotalenCALC_TOTAAL.asCurrency(), Currency::fromWhole(7425));
    EXPECT_TRUE(dm().Tbl_TotalenCALC_AANDEELPARTNER.isNull());
    CommitDeduction();
    EXPECT_EQ(stored("PGA_MONUMENTEN", "B_Totalen"), 7425);
    EXPECT_EQ(stored("MONUMENTEN_AANDEELPAR"), -99999999999999.0);
    EXPECT_TRUE(dialogs.boxes.empty());
}
