#include "Currency.h"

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
        up = halfEven ? (q % 2 != 0) : true;
    }
    if (up) {
        q += negative ? -1 : 1;
    }
    return q;
}

std::int64_t checkedUnits(Int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min()) {
        throw ERangeError("Currency value out of range");
    }
    return static_cast<std::int64_t>(v);
}

} // namespace

Currency Currency::fromDoubleNearest(double value) {
    if (!std::isfinite(value)) {
        throw ERangeError("Currency value out of range");
    }
    const double scaled = value * static_cast<double>(Scale);
    // 2^63 is the first double past the 64-bit range.
    if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) {
        throw ERangeError("Currency value out of range: " + std::to_string(value));
    }
    return fromUnits(static_cast<std::int64_t>(std::llround(scaled)));
}

std::int64_t Currency::roundWholeHalfEven() const {
    return static_cast<std::int64_t>(divRound(units_, Scale, true));
}

std::int64_t Currency::roundWholeHalfAwayFromZero() const {
    return static_cast<std::int64_t>(divRound(units_, Scale, false));
}

Currency Currency::mulDivHalfEven(Currency value, Currency numerator, Currency denominator) {
    if (denominator.units_ == 0) {
        throw ERangeError("Division by zero");
    }
    Int128 product = static_cast<Int128>(value.units_) * numerator.units_;
    Int128 den = denominator.units_;
    if (den < 0) {
        den = -den;
        product = -product;
    }
    return fromUnits(checkedUnits(divRound(product, den, true)));
}

} // namespace platform::db
