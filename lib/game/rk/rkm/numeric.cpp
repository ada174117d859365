/*
 * Fixed-point distance and sum-of-squares helpers over game/fixed.h.
 */
#include "game/rk/rkm/numeric.h"

#include <algorithm>
#include <climits>

#include "game/fixed.h"

namespace tn::game::rkm {

std::int32_t distanceOfSquare(std::int32_t e) {
    const std::int32_t s = wrapShl(e, 8);
    // An e in [2^23, 2^24) shifts to a negative s and gets −2^27; a larger e can wrap positive
    // again.
    if (s < 0)
        return -(1 << 27);
    return rootHalfEven(s) >> 4;
}

std::int32_t saturatedSquares(std::initializer_list<std::int32_t> values) {
    std::int64_t s = 0;
    for (std::int32_t v : values)
        s += std::int64_t{v} * v;
    return static_cast<std::int32_t>(std::min<std::int64_t>(s, INT32_MAX));
}

}  // namespace tn::game::rkm
