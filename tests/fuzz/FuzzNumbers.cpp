// Number and amount text. The first byte picks the separators (neutral or Dutch) and which
// part runs; the rest is the text, or the raw bytes of numbers.

#include "Check.h"
#include "platform/db/Currency.h"
#include "platform/db/FormatSettings.h"
#include "platform/db/Int128.h"
#include "platform/errors/Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

using platform::db::Currency;
using platform::db::detail::Int128;

void text(std::string_view s) {
    using namespace platform::db;
    try {
        const Currency c = parseCurrency(s);
        // What an amount prints as reads back as the same amount, with and without grouping.
        FUZZ_CHECK(parseCurrency(formatCurrency(c, "")) == c);
        FUZZ_CHECK(parseCurrency(formatCurrency(c, "#,0.####")) == c);
        formatCurrency(c, "#,0");
    } catch (const platform::Exception&) {
    }
    try {
        const long long n = parseInteger(s);
        FUZZ_CHECK(parseInteger(std::to_string(n)) == n);
        FUZZ_CHECK(parseInteger(formatInteger(n, "")) == n);
    } catch (const platform::Exception&) {
    }
    // Any text as a display format.
    formatCurrency(Currency::fromUnits(-123456789), s.substr(0, 40));
}

template <typename T>
T take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void numbers(const std::uint8_t* data, std::size_t size) {
    using namespace platform::db;
    const auto a = take<std::int64_t>(data, size);
    const auto b = take<std::int64_t>(data, size);
    const auto d = take<double>(data, size);
    const Int128 max = std::numeric_limits<std::int64_t>::max();
    const Int128 min = std::numeric_limits<std::int64_t>::min();
    const Currency x = Currency::fromUnits(a);
    const Currency y = Currency::fromUnits(b);
    // A result is the exact one or a range error, never a wrapped amount.
    const auto exact = [&](Int128 expected, auto&& compute) {
        try {
            const Currency r = compute();
            FUZZ_CHECK(static_cast<Int128>(r.units()) == expected);
        } catch (const platform::ERangeError&) {
            FUZZ_CHECK(expected > max || expected < min);
        }
    };
    exact(static_cast<Int128>(a) + b, [&] { return x + y; });
    exact(static_cast<Int128>(a) - b, [&] { return x - y; });
    exact(-static_cast<Int128>(a), [&] { return -x; });
    try {
        Currency::mulDivHalfEven(x, y, Currency::fromUnits(b == 0 ? 1 : b ^ a));
    } catch (const platform::ERangeError&) {
    }
    // Any stored double reads as an amount or is told unrepresentable, and shows.
    if (Currency::representable(d)) {
        Currency::fromDoubleNearest(d);
    } else {
        try {
            Currency::fromDoubleNearest(d);
            FUZZ_CHECK(false);
        } catch (const platform::ERangeError&) {
        }
    }
    formatStoredNumber(d, "#,0");
    formatStoredNumber(d, "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::db;
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const FormatSettings saved = formatSettings();
    if (mode & 1) {
        formatSettings().decimalSeparator = ',';
        formatSettings().thousandSeparator = '.';
    }
    if (mode & 2) {
        numbers(data + 1, size - 1);
    } else {
        text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    formatSettings() = saved;
    return 0;
}
