// The effects pass of the second world: the level effect's streaks and the
// emitters' particles.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::updateEffects() {
    effectItems.clear();
    unsupported.insert("updateEffects");
}

Particle* RkWorld::allocParticle(std::size_t) {
    unsupported.insert("allocParticle");
    return nullptr;
}

}  // namespace tn::game
