// State motion and steering of the second world's actors.
#include "game/rk/world.h"

namespace tn::game {

bool RkWorld::applyStateMotion(RkActor&, const RkStateRec*&, bool, std::array<std::int32_t, 3>&) {
    unsupported.insert("applyStateMotion");
    return true;
}

std::int32_t RkWorld::cameraHeading() const {
    return 0;
}

std::int16_t RkWorld::turnActor(RkActor& actor, const RkStateRec&) {
    unsupported.insert("turnActor");
    return actor.angles[1];
}

}  // namespace tn::game
