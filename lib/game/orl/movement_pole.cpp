// The player's first update, poles and ropes, and platforms.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::startPlayer() {}

std::int32_t OrlWorld::findPole(std::int32_t& height) {
    height = 0;
    return kOrlNoLink;
}

std::int32_t OrlWorld::climbPole(std::int32_t) {
    return 1;
}

V3 OrlWorld::polePoint() const {
    return player.pos;
}

bool OrlWorld::onPlatform(const OrlActor&, const OrlPlayer&, std::array<std::int16_t, 3>,
                          const std::array<std::int16_t, 6>&) const {
    return false;
}

}  // namespace tn::game
