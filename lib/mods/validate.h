#pragma once
// Validation of one mod folder: the description, the folder name, every file
// against the layout that the mod loader understands, and, where a level of
// the user's game data can be had, texture ids and world mesh numbers against
// that level. Nothing on disk changes. Findings are warnings (the mod works,
// perhaps not as meant) or errors (something of the mod will not load).
//
// Checks, in the order the findings are made:
//   mod.json        the record's own error; an "id" that differs from the
//                   folder name; a folder name outside [A-Za-z0-9._-]
//   every file      (in the fixed order of walkModFolder) its override key and
//                   game folder, then by its top folder:
//     textures/     <game>/<level|common>/<digits>.png that decodes, and for a
//                   level a texture id the level has
//     sounds/       <game>/<level>/<digits>.wav starting with RIFF....WAVE
//     music/        <game>/<track>.ogg|wav (contents not examined)
//     models/ and animations/  glTF/GLB that loads and keeps the exported
//                   node names; worlds their "<index>#<name>" nodes, models
//                   their triangle count and size, animations a clip and a
//                   file name of digits only
//   mod.json        every swap key of the form orl:<id> or rk:<id>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/info.h"
#include "scene/game_id.h"
#include "scene/scene.h"

namespace tn::mods {

// One finding.
struct Issue {
    // "mod.json" for findings on the description or the folder name, else the
    // file's path relative to the mod folder with '/' separators, in the
    // letter case on disk (textures/orl/L01A/12.png).
    std::string file;
    std::string message;
    bool error = false;  // false: a warning

    bool operator==(const Issue&) const = default;
};

// Gives validation the scene of one level: `context` as passed to validate,
// the game, and the level name as it stands in the override key (lower case,
// "l01a"). Returns null when the level cannot be had. The scene must stay
// valid until validate returns; validate never frees it. Validation keeps no
// cache: the provider is asked again for every file that needs a level, so it
// should keep the levels it loaded.
using SceneProvider = const Scene* (*)(void* context, GameId game, const std::string& level);

// Most triangles a model file may have before validation warns.
constexpr std::uint64_t kMaxModelTriangles = 20000;
// Extent of a model's positions (largest value minus smallest, over x, y and z
// alike) outside which validation warns: the games' characters are some 100
// to 2000 units.
constexpr float kMinModelExtent = 5.0f;
constexpr float kMaxModelExtent = 50000.0f;
// Most gaps named in one "missing part nodes:" finding; a file whose part
// numbers leave more gaps gets the first ones and the count of the rest.
constexpr std::uint64_t kMaxListedPartGaps = 32;

// Checks the mod. `provider` may be null: the checks against a level are then
// skipped. Findings never throw; a file-system failure while classifying one
// entry of the folder (its type or its resolved path, for example a link loop)
// escapes as std::filesystem::filesystem_error.
std::vector<Issue> validate(const Info& info, SceneProvider provider, void* context);

}  // namespace tn::mods
