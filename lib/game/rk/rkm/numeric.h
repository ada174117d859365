#pragma once
// Numeric helpers of the movement mathematics: the four-fraction-bit
// distance and the saturated sum of squares. The roots, the checked division
// and the clamps they build on are the worlds' shared ones (game/fixed.h).
#include <cstdint>
#include <initializer_list>

#include "game/fixed.h"

namespace tn::game::rkm {

// The distance of a squared length e with four fraction bits: s = e << 8 as
// a 32-bit value; −2^27 when s is negative, else rootHalfEven(s) >> 4.
std::int32_t distanceOfSquare(std::int32_t e);

// Sum of squares in 64 bits, saturated to the largest 32-bit value (a
// squared length that wrapped negative would read as a short one).
std::int32_t saturatedSquares(std::initializer_list<std::int32_t> values);

}  // namespace tn::game::rkm
