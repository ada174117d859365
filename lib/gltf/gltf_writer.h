#pragma once
// glTF 2.0 documents built in memory and written as one self-contained
// ".gltf" file: the JSON text with its single binary buffer inside it as a
// Base64 "data:" URI.
//
// Binary buffer: the data of each accessor lies in its own buffer view; every
// view starts at a multiple of 4 bytes (zero bytes fill the gap before it) and
// the buffer ends directly after the last view.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/model_mesh.h"
#include "scene/pose_math.h"

namespace tn {

class AtomicFileWriter;
class DeferredFlush;

constexpr int kGltfByte = 5120;
constexpr int kGltfUnsignedByte = 5121;
constexpr int kGltfShort = 5122;
constexpr int kGltfUnsignedShort = 5123;
constexpr int kGltfUnsignedInt = 5125;
constexpr int kGltfFloat = 5126;
constexpr int kGltfArrayBuffer = 34962;         // vertex attributes
constexpr int kGltfElementArrayBuffer = 34963;  // indices

struct GltfDocument {
    nlohmann::json json;
    std::vector<std::uint8_t> bin;  // buffer 0

    // Appends `byteLength` bytes of `data` as a new buffer view (with "target"
    // when it is not 0) and an accessor over it; returns the accessor's index.
    // A null `min` writes neither "min" nor "max". glTF has no empty accessor
    // or buffer view, so a count or length of 0 appends nothing and returns -1.
    int appendAccessor(const void* data, std::size_t count, int componentType, const char* type,
                       std::size_t byteLength, int target, bool normalized, const nlohmann::json& min,
                       const nlohmann::json& max);
};

// The skeleton: "asset" {"version": "2.0", "generator": "tovrin-modkit"},
// "scene" 0 and empty "scenes", "nodes", "meshes", "materials", "accessors"
// and "bufferViews".
GltfDocument newGltfDocument();

// The JSON of one buffer view and of one accessor over it, as appendAccessor
// adds them to a document (for writers that stream a document's members
// instead of holding them).
nlohmann::json bufferViewJson(std::size_t byteOffset, std::size_t byteLength, int target);
nlohmann::json accessorJson(std::size_t bufferView, int componentType, std::size_t count, const char* type,
                            bool normalized, const nlohmann::json& min, const nlohmann::json& max);

// Appends `byteLength` bytes to a binary buffer, after zero bytes up to the
// next multiple of 4; returns where the data starts.
std::size_t appendAligned(std::vector<std::uint8_t>& bin, const void* data, std::size_t byteLength);

// The four blocks of one triangle primitive in the order appendPrimitive
// appends them: positions, texture coordinates, colours, indices.
struct PrimitiveData {
    std::size_t vertices = 0;
    std::vector<float> xyz;              // 3 per vertex
    std::vector<float> uv;               // 2 per vertex
    std::vector<std::uint8_t> colours;   // 4 per vertex
    std::vector<std::uint32_t> indices;  // whole triangles over existing vertices
    Point3 lo{};                         // per-axis minimum and maximum of the positions
    Point3 hi{};
};

// Fills `data` (its memory reused) with the primitive that appendPrimitive
// would write for the mesh at `positions`; false when there is none (no
// vertices, or no whole triangle over them). Throws as appendPrimitive.
bool preparePrimitive(const ModelMesh& mesh, const std::vector<Point3>& positions, PrimitiveData& data);

// The primitive object {"attributes", "indices", "material"} over accessors
// `first` to `first` + 3 (positions, texture coordinates, colours, indices).
nlohmann::json primitiveJson(std::size_t first, int material);

// Appends the accessors of prepared data as appendPrimitive does; returns the
// primitive object.
nlohmann::json appendPrimitive(GltfDocument& document, const PrimitiveData& data, int material);

// Appends the accessors of one triangle primitive of the mesh: "POSITION"
// (the given positions, one per vertex, with "min" and "max"), "TEXCOORD_0"
// and "COLOR_0" (normalised bytes) from the vertices, and the 32-bit indices;
// returns {"attributes", "indices", "material"} for the caller to add to a
// mesh's "primitives". Only whole triangles whose three indices name vertices
// are written (glTF forbids the others); a mesh with no such triangle has no
// valid primitive, and the result is null with nothing appended.
// Throws tn::FormatError "glTF: {} positions for a mesh of {} vertices" when
// `positions` is shorter than the vertices.
nlohmann::json appendPrimitive(GltfDocument& document, const ModelMesh& mesh,
                               const std::vector<Point3>& positions, int material);

// Makes the document a valid glTF 2.0 document in place: sets "buffers" from
// `bin` and drops the degenerate forms that glTF forbids (see gltf_writer.cpp).
void finishGltf(GltfDocument& document);

// Writes the document as finishGltf makes it, as compact JSON, through a
// temporary file and a rename, creating missing parent folders. The document
// is finished in place except for "buffers": the Base64 text of `bin` goes
// straight into the file and never into the document. Returns false when the
// file could not be written; the target then keeps what it held before. A
// string that is not valid UTF-8 throws the JSON library's type error before
// the file is opened.
bool saveGltf(GltfDocument& document, const std::filesystem::path& target);

// Memory that the saves of one export share, so that only its first file pays
// for fresh pages: the JSON text, one piece of Base64 text, and the binary
// buffer that the next document starts from.
struct GltfSaveBuffers {
    std::string text;
    std::vector<char> base64;
    std::vector<std::uint8_t> bin;
};

// The member "buffers" of a document whose buffer is `bin`, written as saveGltf
// writes it ("buffers":[{"byteLength":…,"uri":"data:…;base64,…"}], the Base64
// text encoded piece by piece straight into the file). False when the file
// refused a piece.
bool appendBuffersMember(AtomicFileWriter& file, std::span<const std::uint8_t> bin, GltfSaveBuffers& buffers);

// newGltfDocument whose `bin` takes over the memory of `buffers.bin`; hand it
// back with `buffers.bin = std::move(document.bin)` once the document is saved.
GltfDocument newGltfDocument(GltfSaveBuffers& buffers);

// saveGltf with the export's shared buffers; with `deferred`, the file is
// noted there instead of being flushed to disk (its owner flushes it).
bool saveGltf(GltfDocument& document, const std::filesystem::path& target, GltfSaveBuffers& buffers,
              DeferredFlush* deferred);

}  // namespace tn
