#pragma once
// Integer arithmetic of the worlds, as the games did it.
//
// The original code works in 32-bit registers: sums and products wrap modulo
// 2^32, values stored into 16-bit fields keep their low 16 bits, and a product
// with a factor where 1.0 = 4096 (sines, cosines, scales, matrix entries) is
// brought back with an arithmetic shift right by 12, which rounds toward minus
// infinity (an integer division by 4096 would round toward zero and differ for
// negative products). Signed overflow is undefined in C++, so every wrapping
// operation goes through unsigned arithmetic here; world code uses these and
// never hand-rolls them. Beside them live the other small integer helpers
// of both worlds, each written once: the checked division, the clamps, the
// range-checked conversions of floating-point values and the rounded square
// roots, each named after its rounding.
#include <cmath>
#include <cstdint>
#include <limits>

namespace tn::game {

// The low 16 bits of v, read as a signed value (a store into a 16-bit field).
constexpr std::int16_t trunc16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
}

// The low 32 bits of v, read as a signed value.
constexpr std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Sums, differences and products modulo 2^32.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapNeg(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// a << n with the bits shifted out of 32 lost (n in 0..31).
constexpr std::int32_t wrapShl(std::int32_t a, unsigned n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31u));
}

// Arithmetic shift right by 12: the fixed-point scale-back, toward minus
// infinity ((-1 * 4095) >> 12 is -1, not 0).
constexpr std::int32_t shr12(std::int32_t v) {
    return v >> 12;
}
constexpr std::int64_t shr12(std::int64_t v) {
    return v >> 12;
}

// (a × b) >> 12 with the product in wrapping 32 bits, as the games computed it.
constexpr std::int32_t mul12(std::int32_t a, std::int32_t b) {
    return wrapMul(a, b) >> 12;
}

// (a × b) >> 12 with the product in 64 bits: for code that must not wrap where
// the games' values never grew large enough to (far points, long moves). It
// equals mul12 whenever the 32-bit product did not overflow.
constexpr std::int64_t mul12Wide(std::int64_t a, std::int64_t b) {
    return (a * b) >> 12;
}

// n / d truncated toward zero; `whenZero` when d is 0 (each caller says what
// a zero divisor yields there). The most negative value divided by -1 wraps
// to itself.
constexpr std::int64_t checkedDiv(std::int64_t n, std::int64_t d, std::int64_t whenZero) {
    if (d == 0)
        return whenZero;
    if (d == -1)
        return static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(n));
    return n / d;
}
// The same in 32 bits: INT32_MIN / -1 is INT32_MIN, as the registers gave it.
constexpr std::int32_t checkedDiv32(std::int32_t n, std::int32_t d, std::int32_t whenZero) {
    return wrap32(checkedDiv(n, d, whenZero));
}

// v kept within lo..hi. A range taken from data may have lo > hi: then hi
// wins (v is raised to lo first, then lowered to hi), where std::clamp would
// be undefined.
template <typename T>
constexpr T clampRange(T v, T lo, T hi) {
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}
// v saturated to the 16-bit and the 32-bit range.
constexpr std::int16_t saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(clampRange<std::int64_t>(v, INT16_MIN, INT16_MAX));
}
constexpr std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(clampRange<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Floating-point values to integers. Converting NaN or a value outside the
// target's range is undefined behaviour, so every conversion of the worlds
// goes through these: NaN gives 0, a value beyond the range the nearest end.
// The name says the rounding: half-even is nearbyint in the default rounding
// mode, half-away lround (roundHalfAway32f: lroundf on a float), trunc toward
// zero.
namespace detail {
template <typename Int, typename Float>
Int saturateWhole(Float whole) {
    // -2^(bits-1) is exact in every floating type; 2^(bits-1) is the first
    // value past the top of the range.
    constexpr Float lowest = static_cast<Float>(std::numeric_limits<Int>::min());
    if (std::isnan(whole))
        return 0;
    if (whole <= lowest)
        return std::numeric_limits<Int>::min();
    if (whole >= -lowest)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(whole);
}
}  // namespace detail

inline std::int32_t roundHalfEven32(double v) {
    return detail::saturateWhole<std::int32_t>(std::nearbyint(v));
}
inline std::int64_t roundHalfEven64(double v) {
    return detail::saturateWhole<std::int64_t>(std::nearbyint(v));
}
inline std::int32_t roundHalfAway32(double v) {
    return detail::saturateWhole<std::int32_t>(std::round(v));
}
inline std::int32_t roundHalfAway32f(float v) {
    return detail::saturateWhole<std::int32_t>(std::round(v));
}
inline std::int64_t roundHalfAway64(double v) {
    return detail::saturateWhole<std::int64_t>(std::round(v));
}
inline std::int32_t truncSaturate32(double v) {
    return detail::saturateWhole<std::int32_t>(std::trunc(v));
}
inline std::int64_t truncSaturate64(double v) {
    return detail::saturateWhole<std::int64_t>(std::trunc(v));
}

// Rounded square roots of squared lengths. Two precisions are in use, and a
// caller keeps the one its formula was written with:
//
// - Of an integer, converted exactly and taken in extended precision (long
//   double's 64-bit mantissa), then rounded by hand, so the result does not
//   depend on the rounding mode. A negative v gives -2^31 (what the
//   original's conversion gives for the root of a negative 32-bit sum); a
//   root of 2^31 or more (v from about 2^62) keeps its low 32 bits, which
//   callers that can meet one test by its sign.
std::int32_t rootHalfEven(std::int64_t v);
std::int32_t rootHalfAway(std::int64_t v);
// - Of a sum the caller formed in double, rounded and range-checked as above.
//   Below 2^48 an integer's root is never within double rounding of a half,
//   so there both roundings and both precisions agree; they part only for
//   far-apart points.
inline std::int32_t doubleRootHalfEven(double sq) {
    return roundHalfEven32(std::sqrt(sq));
}
inline std::int64_t doubleRootHalfAway(double sq) {
    return roundHalfAway64(std::sqrt(sq));
}

}  // namespace tn::game
