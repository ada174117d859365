#pragma once
// Replacing the geometry of an actor model with the meshes of a glTF/GLB
// document in the form the model export writes: a root node, under it one
// node "part{N}" per pose node (N = node index + 1), and under each part the
// meshes "object{i}" of the object it shows, with positions in the part's own
// frame (game units, y down). Positions are read relative to their part node,
// so neither the root's turn and scale nor the parts' transforms matter.
//
// Every object that the document names loses all its meshes and gets the
// document's triangles instead; every new vertex hangs on a point slot of the
// object: the slot of an existing point at its position (compared on a grid
// of half a unit, with the model posed by the pose clip as the export posed
// it), or a new point. The model keeps its id, pose, clips and points, and the
// meshes of the objects the document does not name.
#include <cstdint>
#include <string>
#include <vector>

#include "gltf/gltf.h"
#include "scene/actor_model.h"
#include "scene/scene.h"

namespace tn::mods {

// Bounds of the work one document may cause; game models stay far below them.
constexpr std::uint64_t kMaxImportMeshNodes = 1ull << 16;       // nodes with a mesh
constexpr std::uint64_t kMaxImportPrimitives = 1ull << 16;      // primitives read, over all nodes
constexpr std::uint64_t kMaxImportVertices = 1ull << 21;        // vertices built, over all primitives
constexpr std::uint64_t kMaxImportIndices = 1ull << 23;         // triangle indices kept, over all primitives
constexpr std::uint64_t kMaxImportAccessorValues = 1ull << 24;  // values decoded (each accessor once)
constexpr std::uint64_t kMaxImportNodeSteps = 1ull << 22;       // parent steps of all part searches

// Imports the document into `model`. New images go to `target` (none: only
// images whose texture the scene already holds are used). `label` names
// the file in messages and in the new meshes ("mod/{label}/object{i}").
// Problems of single meshes and images become "mods: " lines in `log`. A
// malformed document throws and leaves the model's meshes as they were
// (points already added and textures already appended stay); each fault keeps
// its source's form: the JSON library's errors (a missing "attributes" or
// "POSITION", a member of the wrong type), the glTF layer's, std::stoi's
// out_of_range ("stoi") for an object or part number beyond int, those of
// importMaterials, and tn::FormatError "glTF: ..." for an index that is
// negative or fractional and for the bounds above.
void importModel(Scene* target, const Scene& scene, ActorModel& model, std::uint16_t poseClip,
                 const Gltf& document, std::vector<std::string>& log, const std::string& label);

}  // namespace tn::mods
