#pragma once

#include <compare>
#include <cstdint>

namespace platform::db {

// Money: a fixed-point amount with four decimals, held as a count of ten-thousandths.
// Arithmetic is exact; every rounding says its mode in its name.
class Currency {
public:
    static constexpr std::int64_t Scale = 10'000;

    constexpr Currency() = default;

    static constexpr Currency fromUnits(std::int64_t tenThousandths) {
        Currency c;
        c.units_ = tenThousandths;
        return c;
    }
    static constexpr Currency fromWhole(std::int64_t euros) { return fromUnits(euros * Scale); }
    // A stored floating-point amount, rounded to the nearest ten-thousandth (halves away from 0).
    static Currency fromDoubleNearest(double value);

    constexpr std::int64_t units() const { return units_; }
    double toDouble() const { return static_cast<double>(units_) / Scale; }

    // Whole units, an exact half going to the even neighbour (100.5 -> 100, 101.5 -> 102).
    std::int64_t roundWholeHalfEven() const;
    // Whole units, an exact half going away from zero (as the "#,0" display format rounds).
    std::int64_t roundWholeHalfAwayFromZero() const;

    // value * numerator / denominator, computed exactly, rounded to the nearest ten-thousandth
    // with an exact half going to the even neighbour.
    static Currency mulDivHalfEven(Currency value, Currency numerator, Currency denominator);

    constexpr Currency operator+(Currency other) const { return fromUnits(units_ + other.units_); }
    constexpr Currency operator-(Currency other) const { return fromUnits(units_ - other.units_); }
    constexpr Currency operator-() const { return fromUnits(-units_); }
    constexpr Currency& operator+=(Currency other) {
        units_ += other.units_;
        return *this;
    }
    constexpr Currency& operator-=(Currency other) {
        units_ -= other.units_;
        return *this;
    }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t units_ = 0;
};

} // namespace platform::db
