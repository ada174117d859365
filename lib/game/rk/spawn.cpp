// Actors made at run time from templates, the models the world built, and
// the engine's entries that select an actor's state record.
#include <limits>
#include <unordered_set>

#include "game/rk/world.h"

namespace tn::game {

std::vector<ActorModel*> RkWorld::actorModels() const {
    std::vector<ActorModel*> out;
    std::unordered_set<const ActorModel*> seen;  // membership only; the order is first-seen
    auto take = [&](const RkActor& a) {
        if (a.ownModel != nullptr && seen.insert(a.ownModel.get()).second)
            out.push_back(a.ownModel.get());
    };
    for (const RkActor& a : actors)
        take(a);
    for (const auto& [key, t] : actorTemplates)
        take(t);
    return out;
}

RkActor* RkWorld::spawnActor(std::uint16_t key, V3 position, std::int16_t yaw) {
    auto found = actorTemplates.find(key);
    if (found == actorTemplates.end() || spawnBudget == 0)
        return nullptr;
    // Ids are never reused and serials order the actor list: a world that
    // has handed out every id or serial refuses further spawns instead of
    // wrapping into ids and serials that living actors hold.
    if (nextActorId == std::numeric_limits<std::int32_t>::max() ||
        actorSerial == std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    // The copy is made before the slot is taken, so that a failing copy
    // leaves no slot bit behind; splicing it into the list cannot fail.
    std::list<RkActor> made;
    made.push_back(found->second);
    const std::int32_t slotIndex = allocSlot();
    if (slotIndex < 0)
        return nullptr;
    RkActor& a = made.back();
    a.slot = slotIndex;
    --spawnBudget;
    a.id = nextActorId++;
    a.serial = actorSerial++;
    a.present = 1;
    a.model = a.ownModel.get();
    a.position = position;
    a.homePosition = position;
    a.angles[1] = yaw;
    a.targetYaw = yaw;

    // A valid cache stays valid by appending: the new actor has the largest
    // serial, so a rebuild would put it last too. Only when some actor
    // already holds a serial at least as large (a world whose serials were
    // set by hand) is the cache rebuilt.
    const bool appendable = activeCacheOwner == this && players[0].serial < a.serial &&
                            players[1].serial < a.serial &&
                            (actors.empty() || actors.back().serial < a.serial);
    actors.splice(actors.end(), made);
    if (appendable)
        activeCache.push_back(&a);
    else
        activeCacheOwner = nullptr;
    return &a;
}

bool RkWorld::setPlayerAnimation(unsigned player, std::uint16_t recordId) {
    return setActorAnimation(players[player & 1], recordId);
}

bool RkWorld::setActorAnimation(RkActor& actor, std::uint16_t recordId) {
    for (std::size_t i = 0; i < actor.states.size(); ++i) {
        if (actor.states[i].id != recordId)
            continue;
        actor.stateIndex = static_cast<std::int32_t>(i);
        actor.transitionCount = 0;
        actor.playingAnimation = 0;
        return true;
    }
    return false;
}

}  // namespace tn::game
