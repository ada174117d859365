#include "modkit/level_world.h"

#include "game/orl/world.h"

namespace tn::modkit {

// The second game's world is not part of the library yet. When it lands, its
// function becomes game::RkWorld(level.bze, &level.scene, nullptr, 0u) with
// world->actorModels().

std::optional<LevelWorld> buildOrlWorld(const LoadedLevel& level) {
    // The banks in `audio` are shared pointers: a caller that moves them out
    // keeps them after the world is gone.
    auto world = std::make_shared<game::OrlWorld>(level.bze, &level.scene, 0u);
    game::WorldAudio* audio = &world->audio;
    return LevelWorld{std::move(world), audio, {}};
}

std::optional<LevelWorld> buildRkWorld(const LoadedLevel&) {
    return std::nullopt;
}

}  // namespace tn::modkit
