#pragma once
// Vector helpers of the second world's follow camera.
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

// lround(sqrt(x² + y² + z²)) with the squares and the sum in double; a
// length beyond the int64 range (or NaN) gives INT64_MAX.
std::int64_t vecLength(std::int64_t x, std::int64_t y, std::int64_t z);

// (0, v.y, v.z) turned by `pitch` about x and then by `yaw` about y, in the
// 16-bit fixed point of the game's geometry code (v.x is ignored; v.y and
// v.z count with their low 16 bits, signed).
V3 rotateOffset(std::int32_t pitch, std::int32_t yaw, V3 v);

}  // namespace tn::game
