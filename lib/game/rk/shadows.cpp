// The shadow pass of the second world: blob shadows under the actors and the
// fading of their surface shade.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::collectShadows() {
    shadows.clear();
    unsupported.insert("collectShadows");
}

bool RkWorld::placeShadow(RkActor&, ShadowPlacement&) {
    unsupported.insert("placeShadow");
    return false;
}

void RkWorld::markSurfaceShade(RkActor&, std::uint32_t) {
    unsupported.insert("markSurfaceShade");
}

}  // namespace tn::game
