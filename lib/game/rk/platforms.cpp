// Class routines that move their actors by fixed rules: see-saws and the
// pendulum, the push block, the attached prop and the projectile.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::updateTiltingPlatform(RkActor&, int) {
    unsupported.insert("updateTiltingPlatform");
}

void RkWorld::updatePushBlock(RkActor&) {
    unsupported.insert("updatePushBlock");
}

void RkWorld::updateAttachedProp(RkActor&) {
    unsupported.insert("updateAttachedProp");
}

void RkWorld::updateProjectile(RkActor&) {
    unsupported.insert("updateProjectile");
}

}  // namespace tn::game
