// The player's health, damage, death and respawn, the state setter used by
// the level script, the triggers and the actors, and the sounds that follow
// the player's step.
#include "game/orl/world.h"

namespace tn::game {

const OrlPlayerStep* OrlWorld::findPlayerState(std::int16_t) const {
    return nullptr;
}

void OrlWorld::setPlayerState(std::uint16_t) {}

void OrlWorld::killPlayer(std::uint16_t) {}

int OrlWorld::hurtPlayer(OrlActor&, const OrlStepRecord*) {
    return 0;
}

void OrlWorld::respawnPlayer() {}

void OrlWorld::updatePlayerSounds(std::int16_t) {}

}  // namespace tn::game
