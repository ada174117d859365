// The actor list every enumeration goes through: the two players merged into
// the world's actor list by serial, cached until the actor set changes.
#include "game/rk/world.h"

namespace tn::game {

namespace {

void setPlayerDefaults(RkActor& p, int id) {
    p.id = id;
    p.entityId = static_cast<std::int16_t>(id + 2);  // Lepo 2, Vork 3
    p.sequenceId = 0;
    p.sizeSequence = 0;
    p.shownFrame = 0;
    p.frameKey = 0;
}

}  // namespace

RkWorld::RkWorld(Blank) {
    setPlayerDefaults(players[0], 0);
    setPlayerDefaults(players[1], 1);
}

const std::vector<RkActor*>& RkWorld::activeActors() {
    if (activeCacheOwner == this)
        return activeCache;
    activeCache.clear();
    activeCache.reserve(actors.size() + 2);
    std::array<RkActor*, 2> pending{&players[0], &players[1]};
    if (players[1].serial < players[0].serial)
        std::swap(pending[0], pending[1]);
    std::size_t next = 0;  // players before `next` are placed
    for (RkActor& a : actors) {
        // A player whose serial equals the actor's goes after it.
        while (next < pending.size() && pending[next]->serial < a.serial)
            activeCache.push_back(pending[next++]);
        activeCache.push_back(&a);
    }
    while (next < pending.size())
        activeCache.push_back(pending[next++]);
    activeCacheOwner = this;
    return activeCache;
}

RkActor* RkWorld::findActor(int id) {
    if (id < 0)
        return nullptr;
    if (id == 0)
        return &players[0];
    if (id == 1)
        return &players[1];
    for (RkActor* a : activeActors())
        if (a->id == id)
            return a;
    return nullptr;
}

RkActor* RkWorld::findActorByKey(std::uint32_t serial) {
    for (RkActor* a : activeActors())
        if (a->serial == serial)
            return a;
    return nullptr;
}

std::int32_t RkWorld::allocSlot() {
    std::size_t index = 0;
    while (index < slotsUsed.size() && slotsUsed[index])
        ++index;
    if (static_cast<std::int64_t>(index) >= static_cast<std::int64_t>(slotLimit))
        return -1;
    if (index == slotsUsed.size())
        slotsUsed.push_back(false);
    slotsUsed[index] = true;
    return static_cast<std::int32_t>(index);
}

bool RkWorld::claimSlot(RkActor& actor) {
    if (actor.claimed != 0)
        return true;
    if (claimCount <= 0)
        return false;
    --claimCount;
    actor.claimed = 1;
    return true;
}

}  // namespace tn::game
