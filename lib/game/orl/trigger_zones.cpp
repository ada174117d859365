// The level's trigger zones: boxes whose actions run for the player or an
// actor inside them.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::runTriggerZones(OrlBody&, OrlActor*) {}

}  // namespace tn::game
