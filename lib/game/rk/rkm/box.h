#pragma once
// Box primitives of the movement mathematics: shapes against an axis-aligned
// box in the box's own frame, centred at the origin with half extents
// (X, Y, Z), each at least 2.
//
// A capsule in the box frame is its centre c, its half axis h (ends c ± h)
// and its radius r. Another box is its centre a and its three scaled axes
// (centre to face middle); its projected radius on the frame's axis k is
// |A1_k| + |A2_k| + |A3_k|.
#include <array>
#include <cstdint>

#include "game/rk/rkm/records.h"
#include "game/rk/rkm/sphere.h"

namespace tn::game::rkm {

inline constexpr std::int32_t kNoFaceDepth = 10000;
inline constexpr std::int16_t kEntryStart = -10000;
inline constexpr std::int16_t kExitStart = 10000;

// The squared distances at which a four-fraction-bit root is not taken (its
// << 8 would reach the sign bit): a fixed large divisor stands in, which
// makes the push negligible.
inline constexpr std::int32_t kRootSkipBit = 0x800000;
inline constexpr std::int32_t kSkippedRoot = static_cast<std::int32_t>(0xf8000000u);

// Static separating-axis test of the other box against the three face axes.
// `depth` starts at 10000; `push` is left as the caller set it unless a face
// gives a depth + 1 below 10000. False when separated on an axis.
bool boxFaceOverlap(Vec16 a, Vec16 half, const std::array<Vec16, 3>& axes, Vec16& push, std::int32_t& depth);

struct FaceSweep {
    std::int16_t entry = kEntryStart;
    std::int16_t exit = kExitStart;
    Vec16 normal{};
    std::int16_t gap = 0;
    std::int16_t speed = 0;
};
// Swept separating-axis test of the other box (moving by m) against the three
// face axes; 0 when the box moves away or out of reach, else a SweepResult.
std::int32_t sweepBoxFaces(Vec16 a, Vec16 half, Vec16 m, const std::array<Vec16, 3>& axes, std::int16_t limit,
                           FaceSweep& record);

// Static capsule against the box: true when a push was made.
Overlap capsuleBoxOverlap(Vec16 half, Vec16 h, Vec16 c, std::int32_t r);

// The capsule moving by m against the box.
ShapeHit sweepCapsuleBox(Vec16 half, Vec16 h, Vec16 c, Vec16 m, std::int32_t r, std::int16_t limit);

}  // namespace tn::game::rkm
