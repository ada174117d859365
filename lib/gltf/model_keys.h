#pragma once
// Names by which exported files and mod files find each other: the override
// key of a scene texture ("textures/{game}/{level}/{id}") and the keys of an
// actor model (level asset id "{level}/{id}", the player characters that use
// it, and a content id "m{:08x}" hashed from its geometry, equal wherever the
// same model is used in any level).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace tn {

// {level, texture id} of a texture name "{level}/tex/{id}": split at the first
// "/tex/", the level lower-cased (ASCII), the id as it is; two empty strings
// when the name holds no "/tex/".
std::pair<std::string, std::string> splitTextureName(const std::string& name);

// The content id: FNV-1a over 32-bit words of the objects' points (x, y, z
// truncated to integers, slot; 0xff after each object) and the meshes' vertex
// colours and texture coordinates (lroundf of 4096 * u and v).
std::string modelContentId(const ActorModel& model);

// The level asset id of model `index`, then "lepo" / "vork" for the player
// characters placed with it (in the order of their first actor), then its
// content id.
std::vector<std::string> modelKeys(const Scene& scene, std::size_t index);

// The level asset id (level from the scene, id from the model) and the content
// id of a model that need not belong to the scene.
std::vector<std::string> modelIds(const Scene& scene, const ActorModel& model);

namespace mods {

// "textures/{game}/{level}/{id}" for a texture named "{level}/tex/{id}", or an
// empty string when the name has no texture id.
std::string textureKey(const Scene& scene, const Texture& texture);

}  // namespace mods

}  // namespace tn
