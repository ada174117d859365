// Enemies: the tick, and the movement phase between its attacks and its rules.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateEnemy(std::size_t) {}
void OrlWorld::moveEnemy(std::size_t) {}

}  // namespace tn::game
