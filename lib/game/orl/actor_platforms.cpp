// Moving platforms (one behaviour, twelve motion words) and pendulums.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updatePlatform(std::size_t, std::uint32_t) {}
void OrlWorld::updatePendulum(std::size_t) {}

}  // namespace tn::game
