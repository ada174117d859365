// Projectiles.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateProjectile(std::size_t) {}

}  // namespace tn::game
