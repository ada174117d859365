#pragma once
// glTF 2.0 documents as read from a ".gltf" (JSON text) or ".glb" file. There
// is no object model: callers work on the parsed JSON and the decoded buffers.
//
// GLB container (little-endian words):
//   0  u32 magic 0x46546C67 ("glTF")
//   4  u32 version      (not read)
//   8  u32 total length (not read)
//   12 chunks back to back: u32 length, u32 type, then `length` bytes of data.
//      "JSON" (0x4E4F534A) holds the document text, "BIN\0" (0x004E4942) the
//      binary buffer; other chunks are skipped. A later chunk of a kind wins.
//
// Buffers are decoded when the document loads: a buffer without "uri" is a
// copy of the GLB binary chunk, a "data:" URI is Base64 after its first comma,
// any other URI names a file in the document's folder. Such a URI is outside
// input: only relative paths without ".." that stay inside the folder and name
// a regular file of at most kMaxBufferFileSize bytes are read.
//
// Failures keep their sources' forms: the container's and the reader's own
// checks throw tn::FormatError ("glb: truncated chunk", "glTF: ..."); errors of
// the JSON library (parse errors, type errors of wrongly typed members,
// out-of-range errors of missing members) pass through unchanged, as does
// std::out_of_range from the accessor-type table and the buffer list; a file
// that cannot be read is readFile's std::runtime_error. Sparse accessors are
// ignored: an accessor with "sparse" reads its base values (or zeros without
// a buffer view), as if it had none.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tn {

constexpr std::uint32_t kGlbMagic = 0x46546C67;
constexpr std::uint32_t kGlbChunkJson = 0x4E4F534A;
constexpr std::uint32_t kGlbChunkBin = 0x004E4942;
constexpr std::size_t kGlbHeaderSize = 12;
constexpr std::size_t kGlbChunkHeaderSize = 8;

// Largest buffer file beside a document that loadGltf reads.
constexpr std::uint64_t kMaxBufferFileSize = 256ull << 20;
// Largest sum of all decoded buffers of one document (a GLB whose many
// uri-less buffers each copy the binary chunk cannot grow past it).
constexpr std::uint64_t kMaxTotalBufferBytes = 1ull << 30;
// Most values that readAccessor returns for an accessor without a buffer view
// (all zeros, so nothing in the file bounds them).
constexpr std::uint64_t kMaxZeroAccessorValues = 1ull << 24;

struct Gltf {
    nlohmann::json json;                             // always an object after loadGltf
    std::vector<std::vector<std::uint8_t>> buffers;  // one per element of "buffers"
    std::filesystem::path path;                      // folder holding the document
};

// Loads a .gltf or .glb file (decided by content) with all its buffers.
Gltf loadGltf(const std::filesystem::path& file);

// The same from bytes already in memory; `folder` stands for the document's
// folder, against which relative buffer URIs are resolved.
Gltf loadGltfBytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

// Element `index` of the document's top-level array `member`; throws
// tn::FormatError "glTF: {member} index {index} out of range" when the index
// is not below the member's size, the JSON library's error for a document
// that is not an object, a missing member or one that is not an array.
const nlohmann::json& gltfElement(const nlohmann::json& document, const char* member, std::size_t index);

// Decodes accessor `index` into floats, element after element; `components`
// receives the component count (1, 2, 3, 4 or 16). A buffer view's
// "byteStride" must be a multiple of 4 from 4 to 252 and hold one element
// (0 or missing: elements packed back to back). An accessor type outside the
// table, and a "buffer" at or beyond the loaded buffers, throw std::out_of_range.
std::vector<float> readAccessor(const Gltf& gltf, std::size_t index, int& components);

// Components per element of an accessor "type" as readAccessor knows them
// ("SCALAR" 1, "VEC2" 2, "VEC3" 3, "VEC4" 4, "MAT4" 16); none for another type.
std::optional<int> accessorTypeComponents(std::string_view type);

// The number of values accessor `index` declares ("count" times the
// components of its "type"), read before anything is decoded so that callers
// can charge it to their budgets; saturates at UINT64_MAX. None when the
// accessor is not an object, or its "count" is not a non-negative integer, or
// its "type" is not a string readAccessor knows: the reader refuses those
// itself. An index past "accessors" throws as gltfElement does.
std::optional<std::uint64_t> declaredAccessorValues(const Gltf& gltf, std::size_t index);

// What readAccessorIndices gives for a value that cannot index anything.
constexpr std::uint64_t kInvalidAccessorIndex = UINT64_MAX;

// Decodes accessor `index` as vertex indices, every value of every element in
// order, integers read exactly (a float through single precision would lose
// indices above 2^24). Negative values of the signed types, and float values
// that are negative, not numbers or past 2^32, give kInvalidAccessorIndex;
// other floats are truncated toward zero. Same bounds and errors as readAccessor.
std::vector<std::uint64_t> readAccessorIndices(const Gltf& gltf, std::size_t index);

}  // namespace tn
