#pragma once
// Small integer helpers of the player's update: angle wrapping and rounded
// lengths, as the steering and the carried-object reach use them.
#include <cmath>
#include <cstdint>

namespace tn::game {

// Into -2048..2048 by one correction (the caller's angle is at most one turn off).
inline std::int32_t wrapOnce(std::int32_t a) {
    if (a > 2048)
        return a - 4096;
    if (a < -2048)
        return a + 4096;
    return a;
}

// The square root of a squared length, rounded to the nearest unit.
inline std::int32_t roundedLength(std::int64_t sq) {
    return static_cast<std::int32_t>(std::nearbyint(std::sqrt(static_cast<double>(sq))));
}

}  // namespace tn::game
