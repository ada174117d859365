// Pushing, standing on actors, carrying and collision boxes.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::stepActorBox(RkActor&) {
    unsupported.insert("stepActorBox");
}

void RkWorld::pushActor(RkActor&, RkActor&, std::array<int, 3>&, const std::array<int, 3>&, int) {
    unsupported.insert("pushActor");
}

void RkWorld::settleOnActor(RkActor&, RkActor*, std::array<int, 3>&) {
    unsupported.insert("settleOnActor");
}

V3 RkWorld::probePoint(const RkActor& actor) const {
    return actor.position;
}

RkActor* RkWorld::findBlockerAhead(RkActor&, V3) {
    unsupported.insert("findBlockerAhead");
    return nullptr;
}

std::uint32_t RkWorld::pickUp(RkActor&) {
    unsupported.insert("pickUp");
    return 0;
}

void RkWorld::releaseHeld(RkActor&) {
    unsupported.insert("releaseHeld");
}

void RkWorld::releaseRiders(RkActor&, RkActor&) {
    unsupported.insert("releaseRiders");
}

}  // namespace tn::game
