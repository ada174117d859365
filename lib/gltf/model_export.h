#pragma once
// Export of one actor model as glTF 2.0 files in the layout that mods use:
//   models/<game>/<key>.gltf                   the node tree, meshes, materials
//   animations/<game>/<key>/<clip id>.gltf     the same plus one clip
// and its line of the level's id list.
//
// Names inside the files are part of the format (mod import finds things by
// the numbers in them): root node "tovrin" (scale 0.001, half a turn about X),
// part nodes "part{k+1}" for pose node k, meshes "object{i}" for object i,
// materials "m{n}_tex{id}" / "m{n}_untextured", animations "anim{id}".
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "gltf/gltf_writer.h"
#include "scene/scene.h"

namespace tn {

// Per-document writer state: which materials, material numbers and textures
// the document already holds.
struct GltfWriter {
    GltfDocument& document;
    const Scene& scene;                 // whose textures the materials name
    std::filesystem::path documentDir;  // folder of the document file; image URIs are relative to it
    std::filesystem::path textureRoot;  // the export's output folder (PNG files at texture key + ".png")
    // (texture index, blend, double-sided) -> index in "materials".
    std::map<std::tuple<std::int32_t, std::uint8_t, std::uint8_t>, std::int32_t> materialCache;
    // Texture index -> material number, 0, 1, 2 ... in order of first use.
    std::map<std::int32_t, std::int32_t> textureNumbers;
    // Texture index -> index in "textures".
    std::map<std::int32_t, std::int32_t> textureSlots;
};

// State of one level's export, shared by its exportModel calls.
struct ModelExportContext {
    std::string idsText;                // the id list being built
    std::set<std::string> writtenKeys;  // keys whose model file has been written
    std::filesystem::path outputRoot;
    std::string gameName;  // "orl" or "rk"
    const Scene& scene;
    std::uint64_t fileCount = 0;  // glTF files written
    GltfSaveBuffers buffers{};    // memory every file of the export reuses
    // When set, files are noted there and flushed to disk by its owner, once
    // for the whole export; otherwise each file is flushed as it is written.
    DeferredFlush* deferred = nullptr;
};

// The rotation Rx(a0) * Ry(a1) * Rz(a2) of a pose node (angles 4096 per turn)
// as a unit quaternion x, y, z, w; single precision.
std::array<float, 4> anglesToQuaternion(const std::array<std::int32_t, 3>& angles);

// Index in "materials" of the material for the mesh's texture index, blend
// and double-sided bytes, adding it (and, for a texture with an override key,
// its texture, image and the one nearest-filter sampler) at first use.
std::int32_t addMaterial(GltfWriter& writer, const ModelMesh& mesh);

// One triangle primitive of the mesh at `positions` (appendPrimitive), with
// its material (addMaterial) added only when the primitive exists; null when
// the mesh has no whole triangle over its vertices, which glTF cannot hold.
// Positions missing for some vertices are taken as the origin; positions and
// texture coordinates that are not finite numbers are written as 0, since
// glTF forbids NaN and infinities in accessors.
nlohmann::json appendMeshPrimitive(GltfWriter& writer, const ModelMesh& mesh, std::vector<Point3> positions);

// The data of that primitive without a document (for a writer that streams
// its document): positions and texture coordinates made finite as above;
// false when the mesh gives no primitive.
bool prepareMeshPrimitive(const ModelMesh& mesh, std::vector<Point3> positions, PrimitiveData& data);

// Writes the model's meshes and materials, the root node, one part node per
// pose node and "scenes" for the pose; returns the glTF node of each pose
// node (empty for a pose without nodes, whose meshes hang under the root as
// nodes "object{i}").
std::vector<std::int32_t> buildModelNodes(GltfDocument& document, const ActorModel& model, const Pose& pose,
                                          GltfWriter& writer);

// Exports one model: appends its id line to context.idsText, then (when it has
// meshes and its key was not written yet) writes its model file and one
// animation file per clip with frames. The key is the second entry of `keys`
// when there are two or more, else the first. `builtBy` is "scene" or
// "simulation". Files that cannot be written are not counted; when `failed` is
// given, their paths are appended to it.
void exportModel(ModelExportContext& context, const ActorModel& model, std::span<const std::string> keys,
                 std::uint16_t clipId, const char* builtBy,
                 std::vector<std::filesystem::path>* failed = nullptr);

// True for a name that can stand as one file or folder name under the output
// folder: not empty, not "." or "..", without "/" or NUL. Keys and level names
// that fail it write no files.
bool isSafePathComponent(std::string_view name);

}  // namespace tn
