// The full-screen fade of the second world and the transition timer.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::updateFade() {}

std::uint32_t RkWorld::fadeColour() const {
    return 0;
}

}  // namespace tn::game
