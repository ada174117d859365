// Routines of the player, the actor behaviours, the HUD and the screen fade
// that the tick already calls. They do nothing yet: the world runs with a
// player that stands still, actors that only age, and a HUD and fade that
// stay as they are.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updatePlayer() {}

std::int16_t OrlWorld::attachedHeading(std::int32_t) {
    return player.angle;
}

void OrlWorld::updateActor(std::size_t) {}

void OrlWorld::updateHud() {}

void OrlWorld::openStatusMenu() {}

void OrlWorld::updateFade() {}

// Lets go of the pole the player hangs on.
void OrlWorld::releasePole() {
    player.flags &= ~std::uint32_t{0x4};
    player.pole = kOrlNoLink;
}

}  // namespace tn::game
