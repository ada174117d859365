#include "game/rk/rkm/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "game/fixed.h"

namespace tn::game::rkm {
namespace {

constexpr std::int32_t kNegativeRoot = INT32_MIN;

}  // namespace

// Roots are taken in long double (the x87's 64-bit mantissa) and rounded by
// hand, so the result does not depend on the floating-point rounding mode.
std::int32_t rootNearest(std::int64_t v) {
    if (v < 0)
        return kNegativeRoot;
    const long double r = std::sqrt(static_cast<long double>(v));
    const long double f = std::floor(r);
    const long double frac = r - f;
    auto n = static_cast<std::int64_t>(f);
    if (frac > 0.5L || (frac == 0.5L && (n & 1) != 0))
        ++n;
    return static_cast<std::int32_t>(n);
}

std::int32_t rootLround(std::int64_t v) {
    if (v < 0)
        return kNegativeRoot;
    const long double r = std::sqrt(static_cast<long double>(v));
    const long double f = std::floor(r);
    auto n = static_cast<std::int64_t>(f);
    if (r - f >= 0.5L)
        ++n;
    return static_cast<std::int32_t>(n);
}

std::int32_t distanceOfSquare(std::int32_t e) {
    const std::int32_t s = wrapShl(e, 8);
    if (s < 0)
        return -(1 << 27);
    return rootNearest(s) >> 4;
}

std::int32_t saturatedSquares(std::initializer_list<std::int32_t> values) {
    std::int64_t s = 0;
    for (std::int32_t v : values)
        s += std::int64_t{v} * v;
    return static_cast<std::int32_t>(std::min<std::int64_t>(s, INT32_MAX));
}

}  // namespace tn::game::rkm
