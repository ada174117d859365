#include "game/fixed.h"

#include <climits>

namespace tn::game {
namespace {

constexpr std::int32_t kNegativeRoot = INT32_MIN;

}  // namespace

// Roots are taken in long double (the x87's 64-bit mantissa) and rounded by
// hand, so the result does not depend on the floating-point rounding mode.
std::int32_t rootHalfEven(std::int64_t v) {
    if (v < 0)
        return kNegativeRoot;
    if (v < (std::int64_t{1} << 48)) {
        // Below 2^48 in integers: n = floor(sqrt(v)) fixed up from the
        // double root, then n + 1 exactly when v > n^2 + n (the root is past
        // n + 1/2; it never equals it). The long double root below rounds
        // the same there: it is never within its precision of a half.
        auto n = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
        while (n * n > v)
            --n;
        while ((n + 1) * (n + 1) <= v)
            ++n;
        return static_cast<std::int32_t>(v > n * n + n ? n + 1 : n);
    }
    const long double r = std::sqrt(static_cast<long double>(v));
    const long double f = std::floor(r);
    const long double frac = r - f;
    auto n = static_cast<std::int64_t>(f);
    if (frac > 0.5L || (frac == 0.5L && (n & 1) != 0))
        ++n;
    return static_cast<std::int32_t>(n);
}

std::int32_t rootHalfAway(std::int64_t v) {
    if (v < 0)
        return kNegativeRoot;
    const long double r = std::sqrt(static_cast<long double>(v));
    const long double f = std::floor(r);
    auto n = static_cast<std::int64_t>(f);
    if (r - f >= 0.5L)
        ++n;
    return static_cast<std::int32_t>(n);
}

}  // namespace tn::game
