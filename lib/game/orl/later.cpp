// Routines of the actor behaviours, the HUD and the screen fade that the tick
// already calls. They do nothing yet: actors only age, and the HUD and fade
// stay as they are.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateActor(std::size_t) {}

void OrlWorld::updateHud() {}

void OrlWorld::openStatusMenu() {}

void OrlWorld::updateFade() {}

}  // namespace tn::game
