// Sprite actors: flat actors whose look is a frame sequence of a resource
// table, played at a fixed number of ticks per frame.
#include "game/rk/world.h"

namespace tn::game {

std::uint32_t RkWorld::playSpriteAnimation(RkActor&, std::uint16_t, std::uint16_t) {
    unsupported.insert("playSpriteAnimation");
    return 1024;
}

void RkWorld::showSpriteFrame(RkActor&, std::uint16_t) {
    unsupported.insert("showSpriteFrame");
}

void RkWorld::updateSpriteActor(RkActor&) {
    unsupported.insert("updateSpriteActor");
}

void RkWorld::updateFrameCycler(RkActor&) {
    unsupported.insert("updateFrameCycler");
}

}  // namespace tn::game
