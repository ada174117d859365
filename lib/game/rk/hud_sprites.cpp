// HUD sprites, the sliding motions, the counters and the ring menu.
#include "game/rk/world.h"

namespace tn::game {

bool stepMotion(HudMotion&) {
    return false;
}

void RkWorld::setHudSprite(std::uint32_t, std::int16_t, std::int16_t) {
    unsupported.insert("setHudSprite");
}

void RkWorld::placeHudSprite(std::uint32_t, std::uint8_t, const HudClip*) {
    unsupported.insert("placeHudSprite");
}

void RkWorld::runMessageFrames() {
    unsupported.insert("runMessageFrames");
}

void RkWorld::drawCounter(std::uint32_t, std::uint32_t, const HudMotion&) {
    unsupported.insert("drawCounter");
}

void RkWorld::showCounter(HudMotion&, std::uint32_t, std::uint32_t, std::uint32_t, bool) {
    unsupported.insert("showCounter");
}

void RkWorld::updateRing() {
    unsupported.insert("updateRing");
}

void RkWorld::placeRingIcon(std::int32_t, std::uint32_t, std::int16_t) {
    unsupported.insert("placeRingIcon");
}

}  // namespace tn::game
