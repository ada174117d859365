// The class dispatch of the second world's actors.
#include "game/rk/world.h"

namespace tn::game {

std::uint32_t RkWorld::runClassRoutine(RkActor&) {
    unsupported.insert("runClassRoutine");
    return 0;
}

void RkWorld::updateGenericActor(RkActor&) {
    unsupported.insert("updateGenericActor");
}

void RkWorld::markRidingOnPlayer(RkActor&) {
    unsupported.insert("markRidingOnPlayer");
}

PartTransform RkWorld::frameMatrix(const RkActor& actor) {
    unsupported.insert("frameMatrix");
    return actorMatrix(actor);
}

}  // namespace tn::game
