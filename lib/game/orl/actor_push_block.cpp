// Push blocks.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updatePushBlock(std::size_t) {}

}  // namespace tn::game
