#pragma once

#include <compare>
#include <cstdint>

namespace platform::db {

// Money: a fixed-point amount with four decimals, held as a count of ten-thousandths.
// Arithmetic is exact and checked: a result outside the range (about ±922 337 203 685 477) is an
// ERangeError, never a wrapped amount. Every rounding says its mode in its name.
class Currency {
public:
    static constexpr std::int64_t Scale = 10'000;

    constexpr Currency() = default;

    static constexpr Currency fromUnits(std::int64_t tenThousandths) {
        Currency c;
        c.units_ = tenThousandths;
        return c;
    }
    // ERangeError when the euros do not fit.
    static Currency fromWhole(std::int64_t euros);
    // A stored floating-point amount, rounded to the nearest ten-thousandth (halves away from 0);
    // ERangeError for a value outside the range or not finite.
    static Currency fromDoubleNearest(double value);
    // Whether fromDoubleNearest takes the value.
    static bool representable(double value);

    constexpr std::int64_t units() const { return units_; }
    double toDouble() const { return static_cast<double>(units_) / Scale; }

    // Whole units, an exact half going to the even neighbour (100.5 -> 100, 101.5 -> 102).
    std::int64_t roundWholeHalfEven() const;
    // Whole units, an exact half going away from zero (as the "#,0" display format rounds).
    std::int64_t roundWholeHalfAwayFromZero() const;

    // value * numerator / denominator, computed exactly, rounded to the nearest ten-thousandth
    // with an exact half going to the even neighbour. ERangeError when the result does not fit
    // or the denominator is 0.
    static Currency mulDivHalfEven(Currency value, Currency numerator, Currency denominator);

    Currency operator+(Currency other) const;
    Currency operator-(Currency other) const;
    Currency operator-() const;
    Currency& operator+=(Currency other) { return *this = *this + other; }
    Currency& operator-=(Currency other) { return *this = *this - other; }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t units_ = 0;
};

} // namespace platform::db
