// One tick of the second world, the pads, the pause and the music cue.
#include "game/rk/world.h"

namespace tn::game {

std::uint8_t padAxis(unsigned) {
    return 128;
}

void RkPadState::update(const PadInput&, std::uint16_t, const std::uint8_t*, std::size_t, bool) {}

void RkWorld::tick(const PadInput&, const PadInput&) {}
void RkWorld::updatePause() {}
void RkWorld::stepMusic() {}
bool RkWorld::playMusic(std::uint8_t) {
    return false;
}
bool RkWorld::soundPosition(int, std::uint16_t, V3&) {
    return true;
}
void RkWorld::removeFinished() {}

}  // namespace tn::game
