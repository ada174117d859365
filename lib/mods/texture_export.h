#pragma once
// Export of a level's decoded textures as PNG files in the mod layout, so a
// modder edits a file and drops it back at the same place in a mod.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "scene/scene.h"

namespace tn {
class DeferredFlush;
}

namespace tn::mods {

// Writes every texture of the scene that has pixels and a texture key to
// <out>/<key>.png ("textures/orl/l01a/12.png"), in scene order, creating
// folders as needed. Two textures with one key both write (the later file
// wins) and both count. Returns the number of files written; a texture that
// fails to write is not counted, and nothing is thrown or printed for it.
// Keys come from texture names, so a key that would leave the output folder
// by its text (an absolute part or a ".." component) is not written either;
// a folder that the user linked inside the output folder is written through.
// When `failed`
// is given, the path (output folder joined with key and ".png") of every
// texture with a key and pixels that was not written is appended to it.
// Each file is flushed to disk as it is written, unless `deferred` is given:
// then it is noted there for its owner to flush (an export flushes once at
// its end).
std::uint64_t exportTextures(const Scene& scene, const std::filesystem::path& out,
                             std::vector<std::filesystem::path>* failed = nullptr,
                             DeferredFlush* deferred = nullptr);

}  // namespace tn::mods
