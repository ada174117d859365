// The action letter V and the routines only it uses.
#include "game/rk/world.h"

namespace tn::game {

std::uint32_t RkWorld::actorCommand(RkActor&, const ScriptCommand&) {
    unsupported.insert("V");
    return 0;
}

void RkWorld::placeActor(RkActor&, std::int32_t, std::int32_t, std::int32_t) {}

void RkWorld::broadcastProgram(RkActor&, std::int32_t, std::int32_t) {}

bool RkWorld::insidePointBox(const RkActor&, const PointRecord&) const {
    return false;
}

void RkWorld::emitParticles(RkActor&, std::uint32_t, std::uint16_t) {}

}  // namespace tn::game
