#pragma once
// A level's game world, built by the export only to take data out of it: the
// sound banks it loads and, for the second game, the actor models it builds.
//
// One function per game builds the world; a function may answer "no world"
// (nullopt), and a construction may fail. Either way the export takes the
// roads it has for a world that cannot be built: sound effects straight from
// the container, no speech, no extra models.
#include <memory>
#include <optional>
#include <vector>

#include "game/audio/world_audio.h"
#include "modkit/level_loader.h"
#include "scene/actor_model.h"

namespace tn::modkit {

struct LevelWorld {
    // The world object itself; `audio` and `actorModels` point into it, so
    // they stay valid exactly as long as this is held.
    std::shared_ptr<void> owner;
    // The world's sound state, which the caller may move out.
    game::WorldAudio* audio = nullptr;
    // The distinct actor models the world built, in first-seen order.
    std::vector<const ActorModel*> actorModels;
};

// The first game's world of the level (language 0). Throws the world's error
// when the level lacks what the world needs.
std::optional<LevelWorld> buildOrlWorld(const LoadedLevel& level);

// The second game's world of the level (no save data, language 0), same rules.
std::optional<LevelWorld> buildRkWorld(const LoadedLevel& level);

inline std::optional<LevelWorld> buildLevelWorld(bool rk, const LoadedLevel& level) {
    return rk ? buildRkWorld(level) : buildOrlWorld(level);
}

}  // namespace tn::modkit
