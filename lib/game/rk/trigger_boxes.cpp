// Trigger boxes of the second world: level boxes that run programs for the
// actors standing in them, and depth zones.
#include "game/rk/world.h"

namespace tn::game {

std::uint32_t RkWorld::runTriggerBoxes(RkActor&) {
    unsupported.insert("runTriggerBoxes");
    return kNoScript;
}

std::vector<std::array<V3, 4>> RkWorld::triggerBoxOutlines() const {
    return {};
}

}  // namespace tn::game
