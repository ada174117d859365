#pragma once
// Putting a mod set into one loaded level: replacement textures (level files
// before common ones), meshes whose texture became transparent turned
// cut-out, then every actor model's swaps, model file, animation files and
// aliases, the images of the second game's replacement models, and the
// level's replacement world. Problems with single files never stop it: each
// becomes one "mods: ..." line in the scene's notes.
#include <cstdint>

#include "mods/mod_set.h"
#include "scene/scene.h"

namespace tn::mods {

// Bounds of the work one world file may cause; the games' worlds stay far
// below them.
constexpr std::uint64_t kMaxWorldVertices = 1ull << 22;
constexpr std::uint64_t kMaxWorldIndices = 1ull << 24;
constexpr std::uint64_t kMaxWorldAccessorValues = 1ull << 25;  // values decoded, each accessor once
constexpr std::uint64_t kMaxWorldNodeSteps = 1ull << 22;       // parent steps of all node walks

// Applies `set` to `scene` in place. `factor` scales the colour intensity of
// replaced textures of a second-game level (1.0 leaves them alone). A set
// without loaded mods changes nothing.
void applyModsToScene(Scene& scene, const ModSet& set, double factor);

// The models and world half of applyModsToScene: every actor model's swaps,
// model file, animation files and aliases (in model index order), for the
// second game the images of its replacement model files, then the world file
// "models/{game}/{level}/world", whose nodes "{index}#{name}" replace the
// world meshes of that index.
void applyLevelMods(Scene& scene, const ModSet& set);

}  // namespace tn::mods
