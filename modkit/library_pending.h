#pragma once
// Stand-ins for library parts that are still being written: the texture
// export and mod validation. Removed when they land.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/info.h"
#include "scene/game_id.h"
#include "scene/scene.h"

namespace tn::mods {

std::uint64_t exportTextures(const Scene& scene, const std::filesystem::path& out,
                             std::vector<std::filesystem::path>* failed = nullptr);

struct Issue {
    std::string file;
    std::string message;
    bool error = false;
};
using SceneCallback = const Scene* (*)(void* context, GameId game, const std::string& level);
std::vector<Issue> validate(const Info& info, SceneCallback scenes, void* context);

}  // namespace tn::mods
