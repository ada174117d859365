#pragma once
// Small integer helpers of the player's update: angle wrapping as the
// steering uses it.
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

}  // namespace tn::game
