// The player's response to springs.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::springBounce(std::int32_t, V3&) {}

}  // namespace tn::game
