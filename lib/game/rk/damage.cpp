// Touch, attack and damage between the second world's actors.
#include "game/rk/world.h"

namespace tn::game {

bool RkWorld::applyPendingDamage(RkActor&) {
    unsupported.insert("applyPendingDamage");
    return false;
}

bool RkWorld::exchangeTouches(RkActor&, std::span<RkActor* const>, std::array<int, 3>&) {
    unsupported.insert("exchangeTouches");
    return false;
}

void RkWorld::resolveAttack(RkActor&, std::span<RkActor* const>) {
    unsupported.insert("resolveAttack");
}

std::vector<RkActor*> RkWorld::actorsNearPoint(const RkActor&, V3, std::uint32_t, std::size_t) {
    unsupported.insert("actorsNearPoint");
    return {};
}

int RkWorld::playerDown(RkActor&) {
    unsupported.insert("playerDown");
    return 0;
}

void RkWorld::dropRiders(RkActor&, std::uint32_t) {
    unsupported.insert("dropRiders");
}

}  // namespace tn::game
