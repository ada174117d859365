#pragma once
// Export of everything of one level that goes to glTF, under an output folder:
//   models/<game>/<key>.gltf, animations/<game>/<key>/<clip id>.gltf
//                                    every actor model (model_export.h)
//   models/<game>/<level>/world.gltf the world meshes, one node "{index}#{name}"
//                                    each (index in the scene's world meshes)
//   models/<game>/<level>-ids.txt    the id list: which file holds each model
// <game> is "orl" or "rk", <level> the scene's level name lower-cased.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "scene/scene.h"

namespace tn {

class DeferredFlush;

// Exports the scene's actor models, then `count` models built by a running
// world (`simulationModels`, in that world's order; may be null when count is
// 0), models with base-pose frames before those without; then the world file
// and the id list. Returns the number of glTF files written (the id list is
// not counted). A key already written keeps its first model's files. When
// `failed` is given, the paths of the files that could not be written (the id
// list included) are appended to it.
// Every file is renamed into place as it is written; the export is flushed to
// disk once, at its end (the files, then their folders up to `outputRoot`).
// A file or folder that cannot be flushed is reported in `failed` too, and a
// glTF file among them is not counted.
std::uint64_t exportModels(const Scene& scene, const std::filesystem::path& outputRoot,
                           const ActorModel* const* simulationModels, std::uint64_t count,
                           std::vector<std::filesystem::path>* failed = nullptr);

// The same, leaving the flush to the owner of `deferred`, where every file
// written is noted: for a caller that writes more files into the same export.
std::uint64_t exportModels(const Scene& scene, const std::filesystem::path& outputRoot,
                           const ActorModel* const* simulationModels, std::uint64_t count,
                           std::vector<std::filesystem::path>* failed, DeferredFlush& deferred);

}  // namespace tn
