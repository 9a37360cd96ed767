#include "platform/db/Currency.h"

#include "Fixture.h"
#include "platform/db/FormatSettings.h"
#include "platform/errors/Errors.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::db;

namespace {

Currency units(std::int64_t u) {
    return Currency::fromUnits(u);
}

TEST(Currency, StoredDoubleRoundsToNearestTenThousandth) {
    const struct {
        double stored;
        std::int64_t units;
    } cases[] = {
        {1.23456789, 12346}, {-1.23456789, -12346},    {0.00005, 1},      {-0.00005, -1},
        {0.00004999, 0},     {1234567.1, 12345671000}, {0.1 + 0.2, 3000}, {100.0, 1000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Currency::fromDoubleNearest(c.stored).units(), c.units) << c.stored;
    }
    EXPECT_THROW(Currency::fromDoubleNearest(1e300), ERangeError);
}

TEST(Currency, WholeRoundingModes) {
    const struct {
        std::int64_t units;
        std::int64_t halfEven;
        std::int64_t halfAway;
    } cases[] = {
        {1005000, 100, 101},    {1015000, 102, 102}, {1006000, 101, 101}, {-1005000, -100, -101},
        {-1015000, -102, -102}, {4999, 0, 0},        {5000, 0, 1},        {-5000, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units(c.units).roundWholeHalfEven(), c.halfEven) << c.units;
        EXPECT_EQ(units(c.units).roundWholeHalfAwayFromZero(), c.halfAway) << c.units;
    }
}

TEST(Currency, MulDivIsExactThenHalfEven) {
    // 1234 * 25 / 100 = 308.5 exactly: no rounding needed at four decimals.
    EXPECT_EQ(Currency::mulDivHalfEven(Currency::fromWhole(1234), Currency::fromWhole(25),
                                       Currency::fromWhole(100)),
              units(3085000));
    // 1 * 1 / 3 = 0.33333.. -> 0.3333; 2/3 -> 0.6667; 0.00005 exactly halves to even.
    EXPECT_EQ(Currency::mulDivHalfEven(Currency::fromWhole(1), Currency::fromWhole(1),
                                       Currency::fromWhole(3)),
              units(3333));
    EXPECT_EQ(Currency::mulDivHalfEven(Currency::fromWhole(2), Currency::fromWhole(1),
                                       Currency::fromWhole(3)),
              units(6667));
    EXPECT_EQ(Currency::mulDivHalfEven(units(1), units(5000), Currency::fromWhole(1)), units(0));
    EXPECT_EQ(Currency::mulDivHalfEven(units(3), units(5000), Currency::fromWhole(1)), units(2));
    // Large amounts do not overflow in between.
    EXPECT_EQ(Currency::mulDivHalfEven(Currency::fromWhole(90'000'000'000), Currency::fromWhole(75),
                                       Currency::fromWhole(100)),
              Currency::fromWhole(67'500'000'000));
    EXPECT_THROW(Currency::mulDivHalfEven(units(1), units(1), units(0)), ERangeError);
}

TEST(FormatSettings, FormatsUnderDutchSeparators) {
    dbtest::DutchFormats dutch;
    const struct {
        std::int64_t units;
        const char* format;
        const char* text;
    } cases[] = {
        {12345670000, "#,0", "1.234.567"},
        {12345675000, "#,0", "1.234.568"}, // half away from zero
        {-12345675000, "#,0", "-1.234.568"},
        {0, "#,0", "0"},
        {-4000, "#,0", "0"}, // no "-0"
        {9994999, "#,0", "999"},
        {125000, "#", "13"},
        {0, "#", ""},
        {125000, "", "12,5"},
        {12345670000, "", "1234567"},
        {12345, "0.00", "1,23"},
        {10000, "#,##0.00", "1,00"},
        {12345678, "#,0.####", "1.234,5678"},
        {12340000, "#,0.##", "1.234"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatCurrency(units(c.units), c.format), c.text)
            << c.units << " with " << c.format;
    }
    EXPECT_EQ(formatInteger(1234567, "#,0"), "1.234.567");
    EXPECT_EQ(formatInteger(-42, ""), "-42");
}

TEST(FormatSettings, ParsesUnderDutchSeparators) {
    dbtest::DutchFormats dutch;
    const struct {
        const char* text;
        std::int64_t units;
    } cases[] = {
        {"12,5", 125000}, {"1.234", 12340000}, {"1.234.567,89", 12345678900},
        {"-7", -70000},   {" 42 ", 420000},    {"+3", 30000},
        {",5", 5000},     {"1,5E3", 15000000}, {"1,23456", 12346},
        {"-0,00005", -1}, {"100,4", 1004000},  {"0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseCurrency(c.text).units(), c.units) << c.text;
    }
    for (const char* bad :
         {"", "abc", "1.23", "12.3456", "1,2,3", "1e", "--1", "1.2345.678", "12a", ","}) {
        EXPECT_THROW(parseCurrency(bad), EConvertError) << bad;
    }
    EXPECT_THROW(parseCurrency("99999999999999999999"), ERangeError);
    try {
        parseCurrency("abc");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(FormatSettings, ParsesIntegers) {
    EXPECT_EQ(parseInteger("123"), 123);
    EXPECT_EQ(parseInteger("-9223372036854775808"), std::numeric_limits<long long>::min());
    for (const char* bad : {"", " ", "1.5", "x", "9223372036854775808", "1 2"}) {
        EXPECT_THROW(parseInteger(bad), EConvertError) << bad;
    }
    try {
        parseInteger("");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

TEST(FormatSettings, NeutralSettingsGroupWithComma) {
    EXPECT_EQ(formatCurrency(Currency::fromWhole(1234567), "#,0"), "1,234,567");
    EXPECT_EQ(parseCurrency("1,234.5").units(), 12345000);
}

} // namespace
