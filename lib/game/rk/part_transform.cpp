// The shared fixed-point matrix routines and pose-float conversions.
#include "game/rk/part_transform.h"

#include <cmath>
#include <cstddef>

#include "game/fixed.h"
#include "game/trig.h"

namespace tn::game {

// Bad row numbers, or two equal rows, return with m unchanged.
void rotateMatrixRows(RkMatrix3& m, std::int32_t angle, int rowA, int rowB, int sign) {
    if (rowA < 0 || rowA > 2 || rowB < 0 || rowB > 2 || rowA == rowB)
        return;
    // k reduces sign to ±1: any negative value turns with −1, and zero or any positive value turns
    // with +1.
    const std::int32_t c = cosAtAbs(angle), s = sinOf(angle), k = sign < 0 ? -1 : 1;
    auto& a = m[static_cast<std::size_t>(rowA)];
    auto& b = m[static_cast<std::size_t>(rowB)];
    for (std::size_t j = 0; j < 3; ++j) {
        // Both old values are read before either row is written, so b' is computed from the
        // unrotated a.
        const std::int32_t x = a[j], y = b[j];
        a[j] = trunc16(wrapSub(mul12(c, x), k * mul12(s, y)));
        b[j] = trunc16(wrapAdd(k * mul12(s, x), mul12(c, y)));
    }
}

// Each angle is cut to 16 bits first. A and Bq are shared partial products, each cut to 16 bits. t
// shifts a raw product by 12 and cuts it. The column scale is applied last, element by element.
RkMatrix3 anglesMatrix(std::int32_t pitchIn, std::int32_t yawIn, std::int32_t rollIn,
                       const std::array<std::int32_t, 3>& scale) {
    const std::int16_t pitch = trunc16(pitchIn), yaw = trunc16(yawIn), roll = trunc16(rollIn);
    const std::int32_t cy = cosAtAbs(yaw), sy = sinOf(yaw), cr = cosAtAbs(roll), sr = sinOf(roll),
                       cp = cosAtAbs(pitch), sp = sinOf(pitch);
    const std::int32_t sx = scale[0], syS = scale[1], sz = scale[2];
    auto t = [](std::int32_t v) -> std::int32_t { return trunc16(v >> 12); };
    const std::int32_t nsr = trunc16(-static_cast<std::int64_t>(sr));
    const std::int32_t A = trunc16(wrapNeg(mul12(sy, cr)));
    const std::int32_t Bq = trunc16(wrapNeg(mul12(sy, nsr)));
    RkMatrix3 m{};
    m[0][0] = trunc16(mul12(sx, t(wrapMul(cy, cr))));
    m[0][1] = trunc16(mul12(syS, t(wrapMul(cy, nsr))));
    m[0][2] = trunc16(mul12(sz, trunc16(sy)));
    m[1][0] = trunc16(mul12(sx, trunc16(wrapSub(mul12(cp, sr), mul12(sp, A)))));
    m[1][1] = trunc16(mul12(syS, trunc16(wrapSub(mul12(cr, cp), mul12(sp, Bq)))));
    m[1][2] = trunc16(mul12(sz, trunc16(wrapNeg(mul12(sp, cy)))));
    m[2][0] = trunc16(mul12(sx, trunc16(wrapAdd(mul12(sp, sr), mul12(cp, A)))));
    m[2][1] = trunc16(mul12(syS, trunc16(wrapAdd(mul12(cr, sp), mul12(cp, Bq)))));
    m[2][2] = trunc16(mul12(sz, t(wrapMul(cp, cy))));
    return m;
}

// Only the sum is shifted, and no result is cut to 16 bits, unlike the matrix elements.
V3 transformVector(const RkMatrix3& m, const V3& v) {
    auto row = [&](std::size_t i) {
        return wrapAdd(wrapAdd(wrapMul(v.x, m[i][0]), wrapMul(v.y, m[i][1])), wrapMul(v.z, m[i][2])) >> 12;
    };
    return {row(0), row(1), row(2)};
}

}  // namespace tn::game
