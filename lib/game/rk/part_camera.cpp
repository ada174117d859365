// The camera put on an actor's camera part.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::partCameraPass() {
    unsupported.insert("partCameraPass");
}

}  // namespace tn::game
