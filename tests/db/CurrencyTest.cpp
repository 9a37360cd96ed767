/*
 * Pins down the arithmetic, rounding, formatting and parsing of amounts held as a 64-bit count of
 * ten-thousandths. Most tests walk a table of inputs with expected results and stream the input
 * into the failure text, so a broken row names itself. Amounts out of range must surface as
 * ERangeError and malformed text as EConvertError. The separators are process-wide state: tests
 * with Dutch text hold a DutchFormats object for their whole body, and the last test relies on the
 * defaults being back in place.
 */
#include "platform/db/Currency.h"

#include "Fixture.h"
#include "platform/db/FormatSettings.h"
#include "platform/errors/Errors.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace platform;
using namespace platform::db;

namespace {

// Shorthand for a raw count: 10000 units make one whole, so units(3085000) is 308.5.
Currency units(std::int64_t u) {
    return Currency::fromUnits(u);
}

// Halves go away from zero here: 0.00005 is half a unit and becomes 1, its negative -1, while
// 0.00004999 becomes 0. The sum 0.1 + 0.2 is slightly above 0.3 as a double and must still give
// exactly 3000.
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

// Sums, differences, products and splits that leave the range are refused, never wrapped: two
// lines of 500.000.000.000.000 must not come out as a negative deduction.
TEST(Currency, ArithmeticOutsideTheRangeIsARangeErrorNeverAWrappedAmount) {
    const Currency max = Currency::fromUnits(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::fromUnits(std::numeric_limits<std::int64_t>::min());
    // This is 5e18 units, which fits below the limit of about 9.22e18, but twice it is 1e19 and
    // does not.
    const Currency half = Currency::fromWhole(500'000'000'000'000);
    const struct {
        const char* name;
        std::function<Currency()> compute;
    } overflowing[] = {
        {"sum of two large costs",
         [&] {
             return half + half;
         }},
        {"difference of large subsidies",
         [&] {
             return -half - half;
         }},
        {"max + 1",
         [&] {
             return max + units(1);
         }},
        {"min - 1",
         [&] {
             return min - units(1);
         }},
        {"-min",
         [&] {
             // The negative range is one larger than the positive one, so the negation of min is
             // one unit above max.
             return -min;
         }},
        {"+= past the top",
         [&] {
             Currency c = max;
             return c += units(1);
         }},
        {"-= past the bottom",
         [&] {
             Currency c = min;
             return c -= units(1);
         }},
        {"whole euros",
         [] {
             // Scaling to units is itself the overflow here: 1e15 times 10000 is 1e19.
             return Currency::fromWhole(1'000'000'000'000'000);
         }},
        {"split of the largest amount",
         [&] {
             // The product is divided back to about 1.38e19 units, so it is the final quotient
             // that does not fit, not just a step in between.
             return Currency::mulDivHalfEven(max, Currency::fromWhole(3), Currency::fromWhole(2));
         }},
    };
    for (const auto& c : overflowing) {
        try {
            const Currency wrapped = c.compute();
            // ADD_FAILURE records the wrapped value and goes on, so the remaining cases still run.
            ADD_FAILURE() << c.name << " gave " << wrapped.units();
        } catch (const ERangeError& e) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix check.
            EXPECT_EQ(std::string(e.what()).rfind("Amount out of range: ", 0), 0u) << e.what();
        }
    }
    // Evaluation runs left to right, so each step stays in range; adding before subtracting would
    // throw at max. These lines guard against a check that refuses amounts at the very edge.
    EXPECT_EQ(max - units(1) + units(1), max);
    EXPECT_EQ(min + units(1) - units(1), min);
    EXPECT_EQ(-max, units(-std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(half + Currency::fromWhole(400'000'000'000'000),
              Currency::fromWhole(900'000'000'000'000));
}

// A stored value beyond the range is told in a few digits, not three hundred.
TEST(Currency, StoredValuesBeyondTheRangeAreShownInAFewDigits) {
    // The expected texts use a point for thousands and a comma for decimals, so this object must
    // live until the end of the test.
    dbtest::DutchFormats dutch;
    const struct {
        double stored;
        const char* format;
        const char* text;
    } cases[] = {
        {1e15, "#,0", "1.000.000.000.000.000"},
        {-1e15, "#,0", "-1.000.000.000.000.000"},
        {1.8e15, "", "1800000000000000"},
        {922337203685477.6, "#,0", "922.337.203.685.478"},
        {1e308, "#,0", "1E+308"},
        {-2.5e300, "", "-2,5E+300"},
        {1e21, "", "1E+21"},
        {std::numeric_limits<double>::infinity(), "#,0", "\u221E"},
    };
    // In these rows, values up to 1.8e15 are written out in full and those from 1e21 on get an
    // exponent, whatever the format asks. Infinity is shown as its sign.
    for (const auto& c : cases) {
        EXPECT_EQ(formatStoredNumber(c.stored, c.format), c.text) << c.stored;
    }
    // 1e15 would need 1e19 units and 9e14 needs 9e18, so the limit lies between the two.
    EXPECT_FALSE(Currency::representable(1e15));
    EXPECT_TRUE(Currency::representable(9e14));
    try {
        Currency::fromDoubleNearest(1e308);
        FAIL() << "1e308 is no amount";
    } catch (const ERangeError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("1E+308"), std::string::npos) << m;
        // Written out, 1e308 alone would take 309 digits, so this bound fails if the exponent form
        // is lost from the message.
        EXPECT_LT(m.size(), 120u) << m;
    }
}

// The results are whole amounts, not units. The modes differ only on exact halves next to an even
// number: 100.5 gives 100 or 101, while 101.5 gives 102 in both. Negative amounts mirror the
// positive ones.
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

// The large case needs a product wider than 64 bits: 9e14 units times 750000 units is 6.75e20, and
// only the division by 1000000 units brings it back to 6.75e14.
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
    // Half a unit lies between 0 and 1 and goes to the even 0; one and a half units on the next
    // line goes to the even 2.
    EXPECT_EQ(Currency::mulDivHalfEven(units(1), units(5000), Currency::fromWhole(1)), units(0));
    EXPECT_EQ(Currency::mulDivHalfEven(units(3), units(5000), Currency::fromWhole(1)), units(2));
    // Large amounts do not overflow in between.
    EXPECT_EQ(Currency::mulDivHalfEven(Currency::fromWhole(90'000'000'000), Currency::fromWhole(75),
                                       Currency::fromWhole(100)),
              Currency::fromWhole(67'500'000'000));
    // A zero divisor is reported as a range error, like a result that does not fit.
    EXPECT_THROW(Currency::mulDivHalfEven(units(1), units(1), units(0)), ERangeError);
}

// In a format the comma and point are placeholders for grouping and decimals; the output takes the
// actual characters from the settings. An optional digit "#" leaves zero empty, where "0" forces a
// digit. An empty format shows just the decimals that are needed, without grouping.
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

// A point is accepted only between proper groups of three, so "1.234" is 1234 whole while "1.23"
// and "1.2345.678" are refused. Decimals past the fourth round away from zero on a half:
// "-0,00005" gives -1.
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
    // The text is a well-formed number that is too large, hence a range error and not a conversion
    // error.
    EXPECT_THROW(parseCurrency("99999999999999999999"), ERangeError);
    // The loop above already asserts that this input throws; only the wording is checked here.
    try {
        parseCurrency("abc");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(FormatSettings, ParsesIntegers) {
    EXPECT_EQ(parseInteger("123"), 123);
    // The smallest value has no positive counterpart in 64 bits, so a parser that reads the digits
    // first and negates afterwards would fail on it.
    EXPECT_EQ(parseInteger("-9223372036854775808"), std::numeric_limits<long long>::min());
    // One past the largest value is a conversion error here, whereas parseCurrency reports too
    // large a number as a range error.
    for (const char* bad : {"", " ", "1.5", "x", "9223372036854775808", "1 2"}) {
        EXPECT_THROW(parseInteger(bad), EConvertError) << bad;
    }
    try {
        parseInteger("");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

// No DutchFormats object is made, so this runs on the process defaults and also fails if an
// earlier test leaves its separators behind.
TEST(FormatSettings, NeutralSettingsGroupWithComma) {
    EXPECT_EQ(formatCurrency(Currency::fromWhole(1234567), "#,0"), "1,234,567");
    EXPECT_EQ(parseCurrency("1,234.5").units(), 12345000);
}

} // namespace
