// Routines of the actor behaviours that the tick already calls. They do
// nothing yet: actors only age.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateActor(std::size_t) {}

}  // namespace tn::game
