// The shared fixed-point matrix routines and pose-float conversions.
#include "game/rk/part_transform.h"

#include <cmath>

#include "game/fixed.h"
#include "game/trig.h"

namespace tn::game {

std::int32_t cosAtAbs(std::int16_t angle) {
    return cosOf(angle < 0 ? -static_cast<std::int32_t>(angle) : angle);
}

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
    (void)m, (void)angle, (void)rowA, (void)rowB, (void)sign;
}

V3 transformVector(const RkMatrix3& m, const V3& v) {
    (void)m;
    return v;
}

}  // namespace tn::game
