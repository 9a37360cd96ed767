#pragma once

// Exact intermediate arithmetic for amounts: products of two 64-bit unit counts need 128 bits.
// Compilers for 64-bit targets have the type built in; for 32-bit ones (the Windows library)
// Wide128 stands in, with the same two's-complement wrap-around and truncating division.

#include <concepts>
#include <cstdint>

namespace platform::db::detail {

template <bool Signed>
class Wide128 {
public:
    constexpr Wide128() = default;
    // From any integer, sign-extended as the built-in conversion does.
    template <std::integral T>
    constexpr Wide128(T value) // NOLINT(google-explicit-constructor): used like an integer
        : lo_(static_cast<std::uint64_t>(value))
        , hi_(value < 0 ? ~std::uint64_t{0} : 0) {}
    // From a floating-point value, truncated toward zero as the built-in conversion does; the
    // value must fit.
    template <std::floating_point F>
    constexpr explicit Wide128(F value) {
        const bool negativeValue = value < 0;
        const F magnitude = negativeValue ? -value : value;
        const F twoTo64 = static_cast<F>(18446744073709551616.0L);
        hi_ = static_cast<std::uint64_t>(magnitude / twoTo64);
        lo_ = static_cast<std::uint64_t>(magnitude - static_cast<F>(hi_) * twoTo64);
        if (negativeValue)
            *this = -*this;
    }
    constexpr explicit Wide128(const Wide128<!Signed>& other)
        : lo_(other.low())
        , hi_(other.high()) {}
    template <std::integral T>
    constexpr explicit operator T() const {
        return static_cast<T>(lo_);
    }

    constexpr std::uint64_t low() const { return lo_; }
    constexpr std::uint64_t high() const { return hi_; }

    friend constexpr bool operator==(Wide128 a, Wide128 b) {
        return a.lo_ == b.lo_ && a.hi_ == b.hi_;
    }
    friend constexpr bool operator<(Wide128 a, Wide128 b) {
        if (a.hi_ != b.hi_) {
            if constexpr (Signed) {
                return static_cast<std::int64_t>(a.hi_) < static_cast<std::int64_t>(b.hi_);
            } else {
                return a.hi_ < b.hi_;
            }
        }
        return a.lo_ < b.lo_;
    }
    friend constexpr bool operator>(Wide128 a, Wide128 b) { return b < a; }
    friend constexpr bool operator<=(Wide128 a, Wide128 b) { return !(b < a); }
    friend constexpr bool operator>=(Wide128 a, Wide128 b) { return !(a < b); }

    friend constexpr Wide128 operator+(Wide128 a, Wide128 b) {
        const std::uint64_t lo = a.lo_ + b.lo_;
        return Wide128(lo, a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0));
    }
    friend constexpr Wide128 operator-(Wide128 a) { return Wide128(~a.lo_, ~a.hi_) + 1; }
    friend constexpr Wide128 operator-(Wide128 a, Wide128 b) { return a + -b; }
    friend constexpr Wide128 operator*(Wide128 a, Wide128 b) {
        Wide128 product = multiply(a.lo_, b.lo_);
        product.hi_ += a.lo_ * b.hi_ + a.hi_ * b.lo_;
        return product;
    }
    friend constexpr Wide128 operator/(Wide128 a, Wide128 b) { return divide(a, b).quotient; }
    friend constexpr Wide128 operator%(Wide128 a, Wide128 b) { return divide(a, b).remainder; }

    constexpr Wide128& operator+=(Wide128 b) { return *this = *this + b; }
    constexpr Wide128& operator-=(Wide128 b) { return *this = *this - b; }
    constexpr Wide128& operator*=(Wide128 b) { return *this = *this * b; }
    constexpr Wide128& operator/=(Wide128 b) { return *this = *this / b; }
    constexpr Wide128& operator%=(Wide128 b) { return *this = *this % b; }
    constexpr Wide128& operator++() { return *this += 1; }

private:
    constexpr Wide128(std::uint64_t lo, std::uint64_t hi)
        : lo_(lo)
        , hi_(hi) {}

    constexpr bool negative() const { return Signed && (hi_ >> 63) != 0; }

    // The full product of two 64-bit numbers, from 32-bit halves.
    static constexpr Wide128 multiply(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
        const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        return Wide128((middle << 32) | (p00 & 0xFFFFFFFFu),
                       p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32));
    }

    struct Division {
        Wide128 quotient, remainder;
    };

    // Truncating division, the remainder taking the dividend's sign, as the built-in type does.
    // Division by zero is the caller's error, as it is for the built-in type.
    static constexpr Division divide(Wide128 a, Wide128 b) {
        const bool negativeA = a.negative();
        const bool negativeB = b.negative();
        Wide128<false> n(negativeA ? -a : a);
        const Wide128<false> d(negativeB ? -b : b);
        Wide128<false> q;
        Wide128<false> r;
        for (int bit = 127; bit >= 0; --bit) {
            r = r + r + ((bit >= 64 ? n.high() >> (bit - 64) : n.low() >> bit) & 1);
            q = q + q;
            if (!(r < d)) {
                r = r - d;
                q = q + 1;
            }
        }
        Wide128 quotient(q);
        Wide128 remainder(r);
        return {negativeA != negativeB ? -quotient : quotient, negativeA ? -remainder : remainder};
    }

    std::uint64_t lo_ = 0;
    std::uint64_t hi_ = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
#else
using Int128 = Wide128<true>;
using UInt128 = Wide128<false>;
#endif

} // namespace platform::db::detail
