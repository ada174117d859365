// Routines of the player, the actor behaviours, the HUD and the screen fade
// that the tick already calls. They do nothing yet: the world runs with a
// player that stands still, actors that only age, and a HUD and fade that
// stay as they are.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updatePlayer() {}

void OrlWorld::updateActor(std::size_t) {}

void OrlWorld::updateHud() {}

void OrlWorld::openStatusMenu() {}

void OrlWorld::updateFade() {}

}  // namespace tn::game
