#include "modkit/level_world.h"

namespace tn::modkit {

// Neither game's world is part of the library yet. When one lands, its
// function becomes, for the first game:
//   auto world = std::make_shared<game::OrlWorld>(level.bze, &level.scene, 0u);
//   return LevelWorld{world, &world->audio, {}};
// and for the second game the same with game::RkWorld(level.bze, &level.scene,
// nullptr, 0u) and world->actorModels().

std::optional<LevelWorld> buildOrlWorld(const LoadedLevel&) {
    return std::nullopt;
}

std::optional<LevelWorld> buildRkWorld(const LoadedLevel&) {
    return std::nullopt;
}

}  // namespace tn::modkit
