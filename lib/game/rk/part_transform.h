#pragma once
// Fixed-point transforms of the second world: 3 × 3 matrices of 16-bit
// elements with 4096 = 1.0 and an integer translation, the small matrix
// routines that the attachment code and the class routines share, and the
// conversions of pose floats into that fixed point.
#include <array>
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

// Row-major 3 × 3 matrix, 4096 = 1.0.
using RkMatrix3 = std::array<std::array<std::int16_t, 3>, 3>;

inline constexpr std::int16_t kTransformOne = 4096;

// The world transform of one model part: rotation (and scale) then the
// translation, p' = m × p >> 12 + t.
struct PartTransform {
    RkMatrix3 m{{{kTransformOne, 0, 0}, {0, kTransformOne, 0}, {0, 0, kTransformOne}}};
    V3 t;
};

// Chains of parts and carriers come from level data and can loop; every walk
// along them stops after this many steps.
inline constexpr int kTransformChainCap = 64;

// Turns rows a and b of m by `angle`: for each column j, with c = cos, s = sin,
//   a' = (c·a >> 12) − sign·(s·b >> 12),  b' = sign·(s·a >> 12) + (c·b >> 12),
// both stored as 16-bit values. sign is +1 or −1.
void rotateMatrixRows(RkMatrix3& m, std::int32_t angle, int rowA, int rowB, int sign);
// The form that turns row 0 with row b.
inline void rotateMatrixRows(RkMatrix3& m, std::int32_t angle, int rowB, int sign) {
    rotateMatrixRows(m, angle, 0, rowB, sign);
}

// Rx(pitch)·Ry(yaw)·Rz(roll) with column j scaled by scale[j], every
// intermediate cut to 16 bits as the game's geometry hardware did; each
// angle counts as a signed 16-bit value.
RkMatrix3 anglesMatrix(std::int32_t pitch, std::int32_t yaw, std::int32_t roll,
                       const std::array<std::int32_t, 3>& scale);

// m × v >> 12 per row, the row's three products summed in wrapping 32 bits
// before the shift.
V3 transformVector(const RkMatrix3& m, const V3& v);

}  // namespace tn::game
