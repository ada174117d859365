// Actors made at run time from the level's spawnable templates (chunk type 8).
#include <fmt/format.h>

#include "game/fixed.h"
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::reserveActors() {
    // Room for kOrlActorHeadroom spawns beyond the actors in use, so that a
    // spawn during a tick never moves the records the tick iterates over;
    // never past the total cap (a level that places more keeps its own count).
    if (actorCapacity >= actors.size() + kOrlActorHeadroom)
        return;
    actorCapacity = std::max(std::min(actors.size() + kOrlActorGrowth, kOrlMaxActors), actors.size());
    actors.reserve(actorCapacity);
}

std::int32_t OrlWorld::spawnFromTemplate(std::uint16_t key, V3 position, std::int32_t angle) {
    std::size_t found = templates.size();
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].chunkType == 8 && static_cast<std::uint16_t>(templates[i].tag) == key) {
            found = i;
            break;
        }
    if (found == templates.size()) {
        unsupported.insert(fmt::format("spawn template {} absent (none, as the exe)", key));
        return -1;
    }
    OrlActor made = makeActor(found);
    made.pos = position;
    made.angle = trunc16(angle);
    made.updated = 1;

    std::size_t slot = actors.size();
    for (std::size_t i = 0; i < actors.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (actors[i].free != 0 && index != player.platform && index != player.pole) {
            slot = i;
            break;
        }
    }
    if (slot == actors.size()) {
        if (actors.size() >= actorCapacity || actors.size() >= kOrlMaxActors)
            return -1;
        actors.push_back(std::move(made));
    } else {
        actors[slot] = std::move(made);  // the old pose's storage goes with it
    }
    activeActors.push_back(static_cast<std::uint32_t>(slot));
    updateOrder.push_back(slot);
    spawnedActors.push_back(slot);
    return static_cast<std::int32_t>(slot);
}

}  // namespace tn::game
