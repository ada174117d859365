#pragma once
// What the material of one glTF mesh primitive gives a mesh of the games: a
// texture of the level (an image loaded and appended to the level's textures
// when it is new), a texture link, a blend mode, a double-sided flag and a
// colour factor for vertex colours.
//
// Images are identified by an image key:
//   buffer view   "{document folder}#view{index}"
//   data: URI     the first 256 characters of the URI, then its length
//   file          the document folder joined with the URI as written
// and a texture added for one is named "mod:" followed by its key, so that
// every document, model and world that uses the image shares one texture and
// a later import without a scene to extend can find it by name.
//
// Materials named "m{number}_tex{id}" (as the model and world export names
// them) that keep the exported image file "{id}.png", or that have no image,
// stand for a material of the game: the caller's resolver says what that
// material is for its mesh.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/gltf.h"
#include "scene/scene.h"

namespace tn::mods {

struct ImportedMaterial {
    std::int32_t textureIndex = -1;  // into the scene's textures, -1 untextured
    std::int32_t textureLink = -1;   // the mesh's animated-texture link, -1 none
    std::uint8_t blend = 0;          // kBlend...
    std::uint8_t doubleSided = 0;
    std::array<std::uint8_t, 4> colour = {255, 255, 255, 255};  // RGBA factor for vertex colours
};

// Most image bytes that one cache lets through: the encoded bytes of every
// image handed to the decoder plus the pixels of every image decoded. A file
// whose primitives name many large (or many failing) images stops costing
// memory and time there; its further images stay untextured.
constexpr std::uint64_t kMaxMaterialImageBytes = 256ull << 20;

// Owned by the caller, one per document (a world file, a preloaded model file,
// one model import): image key -> texture index, and the image bytes charged
// so far.
struct MaterialCache {
    std::map<std::string, std::int32_t> textures;
    std::uint64_t imageBytes = 0;
};

// (material number, texture id as written in the material's name) -> the
// game's material for the caller's mesh, or nothing.
using GameMaterialResolver = std::function<std::optional<ImportedMaterial>(int, const std::string&)>;

// The material of `primitive` (null, or not an object, or without "material":
// the default). New images are appended to `target`'s textures; with no
// target only images whose registered name `scene` already holds are used.
// Images that cannot be used give one line in `log` ("mods: material {}:
// image {}: {}" or "mods: material {}: image {} not registered with the
// level; untextured") and an untextured result.
//
// A malformed document throws, each fault in its source's form: a member of
// the wrong type or a missing required member the JSON library's error, an
// element index out of range the glTF layer's tn::FormatError, a number in
// the name beyond int std::stoi's std::out_of_range ("stoi"), a buffer index
// beyond the loaded buffers std::out_of_range, and an index that is negative,
// fractional or a boolean tn::FormatError "glTF: {} is not a non-negative
// integer". Textures added for earlier primitives stay.
ImportedMaterial importMaterials(const Gltf& document, const nlohmann::json* primitive, Scene* target,
                                 const Scene& scene, MaterialCache& cache,
                                 const GameMaterialResolver& resolver, std::vector<std::string>& log);

// Text from a file as it appears in a message: at most kMaxShownText bytes,
// longer texts cut (before a UTF-8 character) with "..." and their full length, so that a long name or a
// data: URI repeated in many lines cannot make the lines huge.
constexpr std::size_t kMaxShownText = 200;
std::string shownText(std::string_view text);

}  // namespace tn::mods
