// The shared fixed-point matrix routines and pose-float conversions.
#include "game/rk/part_transform.h"

#include <cmath>
#include <cstddef>

#include "game/fixed.h"
#include "game/trig.h"

namespace tn::game {

std::int32_t roundClamped(double v) {
    if (std::isnan(v))
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(std::lround(v));
}

std::int32_t roundClampedF(float v) {
    if (std::isnan(v))
        return 0;
    // 2^31 is the first float past the 32-bit range on either side.
    if (v <= -2147483648.0f)
        return INT32_MIN;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<std::int32_t>(std::lroundf(v));
}

void rotateMatrixRows(RkMatrix3& m, std::int32_t angle, int rowA, int rowB, int sign) {
    if (rowA < 0 || rowA > 2 || rowB < 0 || rowB > 2 || rowA == rowB)
        return;
    const std::int32_t c = cosAtAbs(angle), s = sinOf(angle), k = sign < 0 ? -1 : 1;
    auto& a = m[static_cast<std::size_t>(rowA)];
    auto& b = m[static_cast<std::size_t>(rowB)];
    for (std::size_t j = 0; j < 3; ++j) {
        const std::int32_t x = a[j], y = b[j];
        a[j] = trunc16(wrapSub(mul12(c, x), k * mul12(s, y)));
        b[j] = trunc16(wrapAdd(k * mul12(s, x), mul12(c, y)));
    }
}

V3 transformVector(const RkMatrix3& m, const V3& v) {
    auto row = [&](std::size_t i) {
        return wrapAdd(wrapAdd(wrapMul(v.x, m[i][0]), wrapMul(v.y, m[i][1])), wrapMul(v.z, m[i][2])) >> 12;
    };
    return {row(0), row(1), row(2)};
}

}  // namespace tn::game
