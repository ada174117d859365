#pragma once
// A 32-bit integer that wraps as the original's registers did, built on the
// shared wrapping helpers, so that long fixed-point formulas read as written:
// + − × wrap modulo 2^32, >> is arithmetic, division is checkedDiv. Shifts
// of 32 or more give the sign (right) or 0 (left) instead of undefined
// behaviour.
#include <cstdint>

#include "game/fixed.h"

namespace tn::game::rkm {

struct W32 {
    std::int32_t v = 0;

    constexpr W32() = default;
    constexpr W32(std::int32_t x) : v(x) {}  // NOLINT: implicit by design

    friend constexpr W32 operator+(W32 a, W32 b) { return wrapAdd(a.v, b.v); }
    friend constexpr W32 operator-(W32 a, W32 b) { return wrapSub(a.v, b.v); }
    friend constexpr W32 operator*(W32 a, W32 b) { return wrapMul(a.v, b.v); }
    constexpr W32 operator-() const { return wrapNeg(v); }
    friend constexpr W32 operator>>(W32 a, int n) { return n >= 32 ? (a.v < 0 ? -1 : 0) : a.v >> n; }
    friend constexpr W32 operator<<(W32 a, int n) {
        return n >= 32 ? 0 : wrapShl(a.v, static_cast<unsigned>(n));
    }
    W32& operator+=(W32 b) { return *this = *this + b; }
    W32& operator-=(W32 b) { return *this = *this - b; }
    W32& operator*=(W32 b) { return *this = *this * b; }
    W32& operator>>=(int n) { return *this = *this >> n; }
    W32& operator<<=(int n) { return *this = *this << n; }
    friend constexpr auto operator<=>(W32 a, W32 b) = default;
    friend constexpr bool operator==(W32 a, W32 b) = default;
    constexpr std::int16_t low16() const { return trunc16(v); }
};

// The shared checked division (game/fixed.h), and its form on wrapping
// values: n / d truncated toward zero in 32 bits, `whenZero` for a zero
// divisor, INT32_MIN / −1 = INT32_MIN.
using tn::game::checkedDiv;
constexpr W32 checkedDiv(W32 n, W32 d, W32 whenZero) {
    return checkedDiv32(n.v, d.v, whenZero.v);
}

// |a| as the original computed it: |INT32_MIN| stays INT32_MIN.
constexpr W32 wabs(W32 a) {
    return a.v < 0 ? -a : a;
}

}  // namespace tn::game::rkm
