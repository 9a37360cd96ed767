/*
 * Turns amounts and whole numbers into text, and text back into them, by exact integer arithmetic.
 * The formatting side reduces a value to a sign, an unsigned 128-bit magnitude and a count of
 * decimals, and formatScaled lays these out by a parsed pattern. The parsing side strips blanks
 * and sign, gathers the digits into a 128-bit magnitude and narrows it to 64 bits only after a
 * range check. Both sides read the separators from the one shared settings object at the time of
 * the call, so a change there affects later calls.
 */
#include "FormatSettings.h"

#include "Int128.h"
#include "platform/errors/Errors.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace platform::db {

using detail::Int128;
using detail::UInt128;

// The object is built on the first call and handed out by reference, so an assignment through the
// result changes the settings for the whole process.
FormatSettings& formatSettings() {
    static FormatSettings settings;
    return settings;
}

namespace {

// Compares with the ASCII range directly, so the C locale plays no part and a negative char is
// simply refused.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes the lowest digit each round and puts it in front. Zero would never enter the loop and
// would give empty text, hence its own branch.
std::string digitsOf(UInt128 v) {
    if (v == 0) {
        return "0";
    }
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

// The result fits 128 bits up to n = 38; a count of zero or less gives 1. Callers here stay at 18
// or below.
UInt128 pow10(int n) {
    UInt128 p = 1;
    for (int i = 0; i < n; ++i) {
        p *= 10;
    }
    return p;
}

// The parts of one section of a "#,0.00" style format.
struct NumberPattern {
    std::string prefix;
    std::string suffix;
    int minIntDigits = 0;
    bool grouping = false;
    int minFrac = 0;
    int maxFrac = 0;
};

// Only the section before the first ";" counts. "$ #,0.00" gives prefix "$ ", one integer digit at
// least, grouping, and two decimals both as minimum and maximum.
NumberPattern parsePattern(std::string_view format) {
    NumberPattern p;
    const auto section = format.substr(0, format.find(';'));
    const auto first = section.find_first_of("#0,.");
    if (first == std::string_view::npos) {
        p.prefix = std::string(section);
        return p;
    }
    const auto last = section.find_last_of("#0,.");
    p.prefix = std::string(section.substr(0, first));
    p.suffix = std::string(section.substr(last + 1));
    const auto body = section.substr(first, last - first + 1);
    const auto dot = body.find('.');
    // Without a point, dot is npos and substr takes the whole body as the integer part.
    const auto intPart = body.substr(0, dot);
    for (char c : intPart) {
        if (c == '0') {
            ++p.minIntDigits;
        } else if (c == ',') {
            p.grouping = true;
        }
    }
    if (dot != std::string_view::npos) {
        for (char c : body.substr(dot + 1)) {
            // A "0" place is always shown, so it raises both bounds; a "#" place raises only the
            // upper one. ".0#" shows one or two decimals.
            if (c == '0') {
                ++p.minFrac;
                ++p.maxFrac;
            } else if (c == '#') {
                ++p.maxFrac;
            }
        }
    }
    return p;
}

std::string group(const std::string& digits) {
    const char sep = formatSettings().thousandSeparator;
    std::string out;
    const auto n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[i];
        // Counts the digits still to come, so groups are formed from the right: in 1234567 a
        // separator follows the 1 (six left) and the 4 (three left).
        const auto left = n - i - 1;
        if (left > 0 && left % 3 == 0) {
            out += sep;
        }
    }
    return out;
}

// Formats magnitude / 10^scale with the sign given separately.
std::string formatScaled(bool negative, UInt128 magnitude, int scale, std::string_view format) {
    const char decimal = formatSettings().decimalSeparator;
    if (format.empty()) {
        const UInt128 div = pow10(scale);
        std::string text = digitsOf(magnitude / div);
        std::string frac;
        if (scale > 0) {
            frac = digitsOf(magnitude % div);
            // The remainder loses its leading zeros as a number and must get them back: 10500 at
            // scale 4 leaves 500, padded to "0500" and trimmed to "05", giving 1.05.
            frac.insert(0, static_cast<std::size_t>(scale) - frac.size(), '0');
        }
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        if (!frac.empty()) {
            text += decimal;
            text += frac;
        }
        return (negative && magnitude != 0 ? "-" : "") + text;
    }
    const NumberPattern p = parsePattern(format);
    UInt128 rounded = magnitude;
    int frac = scale;
    // Rounding comes before the split into whole and fraction so that a carry reaches the whole
    // part: 99990 at scale 4 with two decimals becomes 1000, shown as 10.00.
    if (p.maxFrac < scale) {
        const UInt128 div = pow10(scale - p.maxFrac);
        const UInt128 rem = rounded % div;
        rounded /= div;
        if (2 * rem >= div) {
            ++rounded; // halves away from zero
        }
        frac = p.maxFrac;
    }
    const UInt128 div = pow10(frac);
    const UInt128 whole = rounded / div;
    std::string fracDigits;
    if (frac > 0) {
        fracDigits = digitsOf(rounded % div);
        fracDigits.insert(0, static_cast<std::size_t>(frac) - fracDigits.size(), '0');
    }
    // A pattern may ask for more decimals than the value has: the integer 5 under "0.00" gets its
    // "00" here. The loop below then drops zeros beyond the minimum.
    fracDigits.append(static_cast<std::size_t>(std::max(0, p.maxFrac - frac)), '0');
    while (static_cast<int>(fracDigits.size()) > p.minFrac && fracDigits.back() == '0') {
        fracDigits.pop_back();
    }
    // A zero whole part starts out empty so that the pattern decides: 0.5 is ".50" under "#.00"
    // and "0.50" under "0.00".
    std::string intDigits = whole == 0 ? std::string() : digitsOf(whole);
    if (static_cast<int>(intDigits.size()) < p.minIntDigits) {
        intDigits.insert(0, static_cast<std::size_t>(p.minIntDigits) - intDigits.size(), '0');
    }
    // Grouping follows the zero padding, so the padding is grouped too: 5 under "0,000" gives
    // "0,005".
    std::string text = p.grouping ? group(intDigits) : intDigits;
    if (!fracDigits.empty()) {
        text += decimal;
        text += fracDigits;
    }
    // Tests the rounded value, so -0.004 under "0.00" shows as "0.00" without a minus.
    const bool showSign = negative && rounded != 0;
    return (showSign ? "-" : "") + p.prefix + text + p.suffix;
}

[[noreturn]] void notANumber(std::string_view text, const char* kind) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + kind + " value");
}

std::string_view trimBlanks(std::string_view s) {
    // The cast matters: std::isspace is undefined for negative values, which bytes of UTF-8 text
    // are where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Integer digits, either plain or grouped by threes with the thousands separator.
bool validIntegerDigits(std::string_view s, char sep, std::string& digits) {
    if (s.empty()) {
        return false;
    }
    if (s.find(sep) == std::string_view::npos) {
        for (char c : s) {
            if (!isDigit(c)) {
                return false;
            }
        }
        digits = std::string(s);
        return true;
    }
    std::size_t start = 0;
    bool firstGroup = true;
    while (true) {
        const auto next = s.find(sep, start);
        const auto part =
            s.substr(start, next == std::string_view::npos ? s.size() - start : next - start);
        // The first group may have one to three digits, later ones exactly three: "1,234" passes,
        // "12,34" and "1,,234" do not.
        const bool sizeOk = firstGroup ? (!part.empty() && part.size() <= 3) : part.size() == 3;
        if (!sizeOk) {
            return false;
        }
        for (char c : part) {
            if (!isDigit(c)) {
                return false;
            }
        }
        // Appends, so the caller must pass an empty string; after a false result it may hold part
        // of the digits.
        digits += part;
        firstGroup = false;
        if (next == std::string_view::npos) {
            return true;
        }
        start = next + 1;
    }
}

} // namespace

std::string formatCurrency(Currency value, std::string_view format) {
    const Int128 units = value.units();
    const bool negative = units < 0;
    // The negation happens in 128 bits because the lowest 64-bit value has no positive counterpart
    // in 64 bits.
    const UInt128 magnitude = static_cast<UInt128>(negative ? -units : units);
    return formatScaled(negative, magnitude, 4, format);
}

std::string formatInteger(long long value, std::string_view format) {
    const Int128 v = value;
    const bool negative = v < 0;
    return formatScaled(negative, static_cast<UInt128>(negative ? -v : v), 0, format);
}

Currency parseCurrency(std::string_view original) {
    const FormatSettings& fs = formatSettings();
    std::string_view s = trimBlanks(original);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int exponent = 0;
    const auto e = s.find_first_of("eE");
    if (e != std::string_view::npos) {
        auto expText = s.substr(e + 1);
        s = s.substr(0, e);
        bool expNegative = false;
        if (!expText.empty() && (expText.front() == '-' || expText.front() == '+')) {
            expNegative = expText.front() == '-';
            expText.remove_prefix(1);
        }
        // Four digits at most keep the exponent within 9999, far from int overflow.
        if (expText.empty() || expText.size() > 4) {
            notANumber(original, "floating point");
        }
        for (char c : expText) {
            if (!isDigit(c)) {
                notANumber(original, "floating point");
            }
            exponent = exponent * 10 + (c - '0');
        }
        if (expNegative) {
            exponent = -exponent;
        }
    }
    const auto dot = s.find(fs.decimalSeparator);
    const auto intText = s.substr(0, dot);
    const auto fracText = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    std::string digits;
    // Either side of the separator may be missing, as in ".5" or "5.", but not both.
    if (intText.empty()) {
        if (fracText.empty()) {
            notANumber(original, "floating point");
        }
    } else if (!validIntegerDigits(intText, fs.thousandSeparator, digits)) {
        notANumber(original, "floating point");
    }
    for (char c : fracText) {
        if (!isDigit(c)) {
            notANumber(original, "floating point");
        }
    }
    // All digits as one integer, then the decimal point moved to count ten-thousandths.
    std::string all = digits + std::string(fracText);
    const auto nonZero = all.find_first_not_of('0');
    // Zero leaves early, whatever its exponent. Leading zeros go because the size test below
    // counts significant digits.
    if (nonZero == std::string::npos) {
        return Currency();
    }
    all.erase(0, nonZero);
    // "1,234.5" gives the digits 12345 and a shift of 0 - 1 + 4 = 3, so 12345000 units, eight
    // digits long.
    const int pointShift = exponent - static_cast<int>(fracText.size()) + 4;
    const int unitDigits = static_cast<int>(all.size()) + pointShift;
    // The largest 64-bit value has 19 digits. Refusing longer ones before any multiplication also
    // keeps the 128-bit steps below from overflowing.
    if (unitDigits > 19) {
        throw ERangeError("'" + std::string(original) + "' is out of range for an amount");
    }
    UInt128 magnitude = 0;
    if (pointShift >= 0) {
        for (char c : all) {
            magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        }
        magnitude *= pow10(pointShift);
    } else if (unitDigits >= 0) {
        // Digits beyond the fourth decimal are cut and the first of them rounds: "1.23456" keeps
        // 12345 and the 6 makes it 12346. With no digits kept, "0.00005" still rounds up to one
        // unit; anything smaller stays zero.
        const auto keep = static_cast<std::size_t>(unitDigits);
        for (std::size_t i = 0; i < keep; ++i) {
            magnitude = magnitude * 10 + static_cast<unsigned>(all[i] - '0');
        }
        if (all[keep] >= '5') {
            ++magnitude; // halves away from zero
        }
    }
    // Nineteen digits can still be too many. One limit serves both signs, so the negation at the
    // end cannot overflow.
    const UInt128 limit = static_cast<UInt128>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit) {
        throw ERangeError("'" + std::string(original) + "' is out of range for an amount");
    }
    const auto units = static_cast<std::int64_t>(magnitude);
    return Currency::fromUnits(negative ? -units : units);
}

std::string formatStoredNumber(double value, std::string_view format) {
    // Infinity and NaN leave first, as neither can be converted to an integer or laid out by a
    // pattern.
    if (std::isinf(value)) {
        return value < 0 ? "-\u221E" : "\u221E";
    }
    if (std::isnan(value)) {
        return "?";
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 1e21) {
        // Four decimals of a value below 10^21 stay below 2^128.
        const auto units =
            static_cast<UInt128>(std::roundl(static_cast<long double>(magnitude) * 1e4L));
        return formatScaled(value < 0, units, 4, format);
    }
    char buffer[32];
    // Six significant digits, so 1e22 becomes "1E+22"; the format argument has no effect on this
    // path.
    std::snprintf(buffer, sizeof buffer, "%.6G", value);
    std::string text = buffer;
    for (char& c : text) {
        if (c == '.') {
            c = formatSettings().decimalSeparator;
        }
    }
    return text;
}

long long parseInteger(std::string_view original) {
    std::string_view s = trimBlanks(original);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The length limit counts leading zeros too, and keeps the sum below well inside 128 bits.
    if (s.empty() || s.size() > 19) {
        notANumber(original, "integer");
    }
    UInt128 magnitude = 0;
    for (char c : s) {
        if (!isDigit(c)) {
            notANumber(original, "integer");
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    // The negative range reaches one further, so -9223372036854775808 is accepted; the result is
    // therefore negated in 128 bits before it is narrowed.
    const UInt128 limit =
        static_cast<UInt128>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) {
        notANumber(original, "integer");
    }
    return negative ? static_cast<long long>(-static_cast<Int128>(magnitude))
                    : static_cast<long long>(magnitude);
}

} // namespace platform::db
