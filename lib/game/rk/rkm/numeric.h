#pragma once
// Numeric helpers of the movement mathematics: the two roundings of square
// roots, the four-fraction-bit distance, and the one checked division.
#include <cstdint>
#include <initializer_list>

namespace tn::game::rkm {

// The square root of v taken in extended precision and rounded to the
// nearest integer, halves to even; −2^31 when v is negative (the value the
// original's conversion gives for the root of a negative 32-bit sum).
std::int32_t rootNearest(std::int64_t v);
// The square root of v in extended precision rounded with halves away from
// zero (lround); −2^31 when v is negative.
std::int32_t rootLround(std::int64_t v);
// The distance of a squared length e with four fraction bits: s = e << 8 as
// a 32-bit value; −2^27 when s is negative, else rootNearest(s) >> 4.
std::int32_t distanceOfSquare(std::int32_t e);

// Sum of squares in 64 bits, saturated to the largest 32-bit value (a
// squared length that wrapped negative would read as a short one).
std::int32_t saturatedSquares(std::initializer_list<std::int32_t> values);

// n / d truncated toward zero; `whenZero` when d is 0 (each caller says what
// a zero divisor yields there). INT64_MIN / −1 wraps to INT64_MIN.
constexpr std::int64_t checkedDiv(std::int64_t n, std::int64_t d, std::int64_t whenZero) {
    if (d == 0)
        return whenZero;
    if (d == -1)
        return static_cast<std::int64_t>(0ull - static_cast<std::uint64_t>(n));
    return n / d;
}

}  // namespace tn::game::rkm
