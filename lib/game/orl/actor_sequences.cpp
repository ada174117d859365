// The actors driven by their template's tables: the state actor, the sprite
// effect, the attached sequence and the director, and the partner search of
// attack steps.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateStateActor(std::size_t) {}
void OrlWorld::updateSpriteEffect(std::size_t) {}
void OrlWorld::updateAttachedSequence(std::size_t) {}
void OrlWorld::updateDirector(std::size_t) {}
std::int32_t OrlWorld::findPartner(std::size_t) const {
    return -1;
}

}  // namespace tn::game
