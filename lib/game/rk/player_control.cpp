// Player switching and the partner summon of the second world.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::updatePlayerControl() {
    unsupported.insert("updatePlayerControl");
}

bool RkWorld::summonPartner(std::uint8_t) {
    unsupported.insert("summonPartner");
    return false;
}

void RkWorld::setSecondPad(bool) {
    unsupported.insert("setSecondPad");
}

}  // namespace tn::game
