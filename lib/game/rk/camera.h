#pragma once
// Vector helpers of the second world's follow camera.
#include <array>
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

// The camera's tuning values as a reset or a script's restore leaves them:
// distance, base distance, near limit, side push, eye height, vertical
// slack, look height, sweep radius, steer, reset push, guide gain, damping.
inline constexpr std::array<std::int32_t, 12> kRkCameraTuning{1200, 1200, 500, 20, 400, 50,
                                                              300,  300,  30,  10, 15,  400};

// lround(sqrt(x² + y² + z²)) with the squares and the sum in double; a
// length beyond the int64 range (or NaN) gives INT64_MAX.
std::int64_t vecLength(std::int64_t x, std::int64_t y, std::int64_t z);

// (0, v.y, v.z) turned by `pitch` about x and then by `yaw` about y, in the
// 16-bit fixed point of the game's geometry code (v.x is ignored; v.y and
// v.z count with their low 16 bits, signed).
V3 rotateOffset(std::int32_t pitch, std::int32_t yaw, V3 v);

}  // namespace tn::game
