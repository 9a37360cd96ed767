// The stand-in for the built-in 128-bit integers of 64-bit compilers, which the 32-bit Windows
// library computes its amounts with: every operation against the built-in type, on the values
// where carries, borrows, signs and truncation go wrong first.

#include "platform/db/Int128.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

#if defined(__SIZEOF_INT128__)

namespace {

using platform::db::detail::Wide128;
__extension__ typedef __int128 Builtin;
__extension__ typedef unsigned __int128 UBuiltin;
using Signed = Wide128<true>;
using Unsigned = Wide128<false>;

UBuiltin bits(Signed v) {
    return (static_cast<UBuiltin>(v.high()) << 64) | v.low();
}
UBuiltin bits(Unsigned v) {
    return (static_cast<UBuiltin>(v.high()) << 64) | v.low();
}
Signed wide(Builtin v) {
    const auto u = static_cast<UBuiltin>(v);
    return Signed(static_cast<std::int64_t>(u >> 64)) * (Signed(1) + Signed(0xFFFFFFFFFFFFFFFFu)) +
           Signed(static_cast<std::uint64_t>(u));
}

std::vector<Builtin> samples() {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::vector<Builtin> values = {
        0,          1,           -1,           2,   -2,  7,       -7,     10, 10000, -10000,
        0xFFFFFFFF, 0x100000000, -0x100000000, max, min, max - 1, min + 1};
    // Products of 64-bit unit counts, as the amounts make them.
    values.push_back(static_cast<Builtin>(max) * max);
    values.push_back(static_cast<Builtin>(min) * max);
    values.push_back(static_cast<Builtin>(123456789012345) * -98765432109);
    values.push_back(static_cast<Builtin>(0xFFFFFFFFFFFFFFFFu));
    return values;
}

TEST(Wide128, AgreesWithTheBuiltInTypeOnEveryOperation) {
    for (const Builtin a : samples()) {
        const Signed wa = wide(a);
        ASSERT_EQ(bits(wa), static_cast<UBuiltin>(a));
        EXPECT_EQ(bits(-wa), static_cast<UBuiltin>(-a));
        EXPECT_EQ(static_cast<std::int64_t>(wa), static_cast<std::int64_t>(a));
        for (const Builtin b : samples()) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<double>(a) << " op " << static_cast<double>(b));
            const Signed wb = wide(b);
            EXPECT_EQ(bits(wa + wb), static_cast<UBuiltin>(a) + static_cast<UBuiltin>(b));
            EXPECT_EQ(bits(wa - wb), static_cast<UBuiltin>(a) - static_cast<UBuiltin>(b));
            EXPECT_EQ(bits(wa * wb), static_cast<UBuiltin>(a) * static_cast<UBuiltin>(b));
            EXPECT_EQ(wa < wb, a < b);
            EXPECT_EQ(wa == wb, a == b);
            const auto ua = static_cast<UBuiltin>(a);
            const auto ub = static_cast<UBuiltin>(b);
            EXPECT_EQ(Unsigned(wa) < Unsigned(wb), ua < ub);
            if (b == 0) {
                continue;
            }
            // The built-in type's one overflowing division is left out, as the amounts never
            // make it.
            if (!(b == -1 && a == std::numeric_limits<Builtin>::min())) {
                EXPECT_EQ(bits(wa / wb), static_cast<UBuiltin>(a / b));
                EXPECT_EQ(bits(wa % wb), static_cast<UBuiltin>(a % b));
            }
            EXPECT_EQ(bits(Unsigned(wa) / Unsigned(wb)), ua / ub);
            EXPECT_EQ(bits(Unsigned(wa) % Unsigned(wb)), ua % ub);
        }
    }
}

// Amounts stored as doubles are scaled and rounded in long double, then converted.
TEST(Wide128, ConvertsFloatingPointValuesAsTheBuiltInTypeDoes) {
    const std::vector<long double> values = {0.0L,         0.75L,         1234567.0L * 1e4L,
                                             -98765.4321L, 1e20L * 1e4L,  18446744073709551615.0L,
                                             1e30L,        -1e25L * 3.0L, 3.9e38L};
    for (const long double v : values) {
        SCOPED_TRACE(static_cast<double>(v));
        EXPECT_EQ(bits(Signed(v)), static_cast<UBuiltin>(static_cast<Builtin>(v)));
        if (v >= 0) {
            EXPECT_EQ(bits(Unsigned(v)), static_cast<UBuiltin>(v));
            EXPECT_EQ(bits(Unsigned(static_cast<double>(v))),
                      static_cast<UBuiltin>(static_cast<double>(v)));
        }
    }
}

} // namespace

#endif
