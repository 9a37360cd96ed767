/*
 * Does checked arithmetic on amounts counted in ten-thousandths. Sums, differences and
 * whole-number conversions use the compiler's overflow builtins, while division and rounding go
 * through divRound in 128 bits. Results that do not fit end in overflow(), which throws
 * ERangeError with the operands written out.
 */
#include "Currency.h"

#include "FormatSettings.h"
#include "Int128.h"
#include "platform/errors/Errors.h"

#include <cmath>
#include <limits>
#include <string>

namespace platform::db {

using detail::Int128;

namespace {

// Quotient of a / b (b > 0) rounded to the nearest integer; halves go away from zero when
// halfEven is false, to the even neighbour when it is true.
Int128 divRound(Int128 a, Int128 b, bool halfEven) {
    // The quotient is cut towards zero and the remainder takes the sign of a, so r is made
    // positive before it is compared with half of b.
    Int128 q = a / b;
    Int128 r = a % b;
    if (r < 0) {
        r = -r;
    }
    const Int128 twice = 2 * r;
    const bool negative = a < 0;
    bool up = false;
    if (twice > b) {
        up = true;
    } else if (twice == b) {
        // A tie: 1005000 / 10000 gives q = 100 and r = 5000; half-even keeps 100, the other mode
        // gives 101. For 1015000, q = 101 is odd and both give 102.
        up = halfEven ? (q % 2 != 0) : true;
    }
    if (up) {
        // The sign comes from a, not q: for -6000 / 10000 q is 0, and the step must still go down
        // to -1.
        q += negative ? -1 : 1;
    }
    return q;
}

// 2^63: the first double past the 64-bit range.
constexpr double UnitsLimit = 9223372036854775808.0;

std::string text(Currency c) {
    return formatCurrency(c, "");
}

[[noreturn]] void overflow(const std::string& what) {
    throw ERangeError("Amount out of range: " + what + " does not fit an amount (at most " +
                      text(Currency::fromUnits(std::numeric_limits<std::int64_t>::max())) + ")");
}

// `what` names the operation for the message; it is formed only when the result does not fit.
template <typename What>
std::int64_t checkedUnits(Int128 v, const What& what) {
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min()) {
        overflow(what());
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

Currency Currency::fromWhole(std::int64_t euros) {
    std::int64_t units = 0;
    if (__builtin_mul_overflow(euros, Scale, &units)) {
        overflow(std::to_string(euros));
    }
    return fromUnits(units);
}

bool Currency::representable(double value) {
    const double scaled = value * static_cast<double>(Scale);
    // The upper bound is strict because 2^63 itself does not fit, while -2^63 does. NaN and
    // infinity fail isfinite.
    return std::isfinite(scaled) && scaled < UnitsLimit && scaled >= -UnitsLimit;
}

Currency Currency::fromDoubleNearest(double value) {
    if (!representable(value)) {
        overflow("the stored value " + formatStoredNumber(value, ""));
    }
    return fromUnits(static_cast<std::int64_t>(std::llround(value * static_cast<double>(Scale))));
}

Currency Currency::operator+(Currency other) const {
    std::int64_t units = 0;
    if (__builtin_add_overflow(units_, other.units_, &units)) {
        overflow(text(*this) + " + " + text(other));
    }
    return fromUnits(units);
}

Currency Currency::operator-(Currency other) const {
    std::int64_t units = 0;
    if (__builtin_sub_overflow(units_, other.units_, &units)) {
        overflow(text(*this) + " - " + text(other));
    }
    return fromUnits(units);
}

Currency Currency::operator-() const {
    std::int64_t units = 0;
    // Only the lowest 64-bit count has no positive counterpart.
    if (__builtin_sub_overflow(std::int64_t{0}, units_, &units)) {
        overflow("-(" + text(*this) + ")");
    }
    return fromUnits(units);
}

std::int64_t Currency::roundWholeHalfEven() const {
    return static_cast<std::int64_t>(divRound(units_, Scale, true));
}

std::int64_t Currency::roundWholeHalfAwayFromZero() const {
    return static_cast<std::int64_t>(divRound(units_, Scale, false));
}

Currency Currency::mulDivHalfEven(Currency value, Currency numerator, Currency denominator) {
    if (denominator.units_ == 0) {
        throw ERangeError("Amount out of range: " + text(value) + " * " + text(numerator) + " / 0");
    }
    // Two 64-bit counts multiply without loss in 128 bits. One Scale cancels against the
    // denominator's: 1 * 1 / 3 is 10000 * 10000 / 30000, which rounds to 3333 units, or 0.3333.
    Int128 product = static_cast<Int128>(value.units_) * numerator.units_;
    Int128 den = denominator.units_;
    // divRound needs a positive divisor, so the sign moves to the product.
    if (den < 0) {
        den = -den;
        product = -product;
    }
    return fromUnits(checkedUnits(divRound(product, den, true), [&] {
        return text(value) + " * " + text(numerator) + " / " + text(denominator);
    }));
}

} // namespace platform::db
