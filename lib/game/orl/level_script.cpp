// The level script's items: conditions tested against the world and actions
// carried out on it, for an actor or for the player.
#include "game/orl/world.h"

namespace tn::game {

bool OrlWorld::evalCondition(const OrlScriptItem&, OrlActor*) {
    return false;
}

void OrlWorld::runAction(const OrlScriptItem&, OrlActor*) {}

const OrlPlayerState* OrlWorld::findStateEntry(std::uint16_t) const {
    return nullptr;
}

void OrlWorld::addCounter(std::uint32_t, std::int32_t) {}

std::int32_t OrlWorld::bearing(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t) {
    return 0;
}

}  // namespace tn::game
