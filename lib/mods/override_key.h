#pragma once
// Override keys: how a file of a mod folder names the asset it replaces.
//
// The key is the file's path relative to its mod folder, '/'-separated,
// without its last extension, lower-cased (ASCII only). Only these files get
// one (the extension in any letter case):
//   textures/...  .png           e.g. textures/orl/l01a/12
//   models/...    .gltf .glb     e.g. models/orl/l01a/12, models/rk/r02/world
//   animations/...  .gltf .glb   e.g. animations/orl/lepo/40
//   sounds/...    .wav           e.g. sounds/orl/l01a/3
//   music/...     .wav .ogg      e.g. music/rk/track1
// Everything else (mod.json, readme and licence files, a file at the top of
// the mod folder, other folders) gets none. The depth below the first folder
// is not checked here; the users of a key decide what it means.
#include <filesystem>
#include <string>

namespace tn::mods {

// The override key of `relative` (a path inside a mod folder), or "" when the
// file is not an override file.
std::string overrideKey(const std::filesystem::path& relative);

}  // namespace tn::mods
