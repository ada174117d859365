#include "modkit/level_world.h"

#include "game/orl/world.h"
#include "game/rk/world.h"

namespace tn::modkit {

std::optional<LevelWorld> buildOrlWorld(const LoadedLevel& level) {
    // The banks in `audio` are shared pointers: a caller that moves them out
    // keeps them after the world is gone.
    auto world = std::make_shared<game::OrlWorld>(level.bze, &level.scene, 0u);
    game::WorldAudio* audio = &world->audio;
    return LevelWorld{std::move(world), audio, {}};
}

std::optional<LevelWorld> buildRkWorld(const LoadedLevel& level) {
    // No save block and language 0. The models the world built are held by
    // the world (shared with its actors and templates), so the list is valid
    // while `owner` is.
    auto world = std::make_shared<game::RkWorld>(level.bze, &level.scene, nullptr, 0);
    game::WorldAudio* audio = &world->audio;
    const std::vector<ActorModel*> built = world->actorModels();
    std::vector<const ActorModel*> models(built.begin(), built.end());
    return LevelWorld{std::move(world), audio, std::move(models)};
}

}  // namespace tn::modkit
