// The actor pass of the second world: which actors run, are drawn, sleep,
// stay solid, and which level of detail they show.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::actorPass() {
    unsupported.insert("actorPass");
}

void RkWorld::selectLevelOfDetail(RkActor&, std::uint32_t) {
    unsupported.insert("selectLevelOfDetail");
}

void RkWorld::applyModelVariant(RkActor&, const std::vector<std::uint16_t>*,
                                const std::vector<std::uint16_t>*, std::uint8_t) {
    unsupported.insert("applyModelVariant");
}

bool RkWorld::boxInView(const RkActor&, const RkViewFrame&) {
    return true;
}

}  // namespace tn::game
