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

// Exports the scene's actor models, then `count` models built by a running
// world (`simulationModels`, in that world's order; may be null when count is
// 0), models with base-pose frames before those without; then the world file
// and the id list. Returns the number of glTF files written (the id list is
// not counted). A key already written keeps its first model's files. When
// `failed` is given, the paths of the files that could not be written (the id
// list included) are appended to it.
std::uint64_t exportModels(const Scene& scene, const std::filesystem::path& outputRoot,
                           const ActorModel* const* simulationModels, std::uint64_t count,
                           std::vector<std::filesystem::path>* failed = nullptr);

}  // namespace tn
