#include "game/orl/world.h"

namespace tn::game {

std::vector<OrlDrawItem> OrlWorld::drawList() const {
    return {};
}
void OrlWorld::addDrawItem(std::vector<OrlDrawItem>&, const OrlDrawSource&) const {}

}  // namespace tn::game
