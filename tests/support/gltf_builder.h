#pragma once
// glTF fixtures for tests: a small document builder that lays typed data into
// buffer views and accessors, GLB packing, and the outside glTF tools (the
// Khronos validator and gltf-pipeline, installed by scripts/test-setup).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tn::test {

// The accessor component type of 32-bit floats.
inline constexpr int kFloat = 5126;

class GltfBuilder {
  public:
    nlohmann::json doc = {{"asset", {{"version", "2.0"}}}};
    std::vector<std::uint8_t> bin;

    // Appends the bytes as a buffer view of buffer 0 (starting at a multiple
    // of 4); returns the view's index.
    int view(std::span<const std::uint8_t> bytes, std::uint32_t byteStride = 0);
    int floats(std::span<const float> values);  // a view of little-endian floats
    int u16s(std::span<const std::uint16_t> values);
    // Appends an accessor; returns its index.
    int accessor(int view, int componentType, const char* type, std::uint64_t count, bool normalized = false,
                 std::uint64_t byteOffset = 0);

    // The document with its one buffer as a Base64 "data:" URI.
    nlohmann::json withDataUri() const;
    // The document with its one buffer as the given URI (the caller writes the file).
    nlohmann::json withUri(const std::string& uri) const;
    // The document with its one buffer without URI (the GLB binary chunk).
    nlohmann::json forGlb() const;
};

struct GlbChunk {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
};
// A GLB file of the given chunks, written as they are (no padding added).
std::vector<std::uint8_t> glbFile(const std::vector<GlbChunk>& chunks);
// A standard GLB file: a JSON chunk padded with spaces, then a BIN chunk
// padded with zeros when `bin` is not empty.
std::vector<std::uint8_t> glbFile(const nlohmann::json& document, const std::vector<std::uint8_t>& bin);

// The public sample models in tests/fixtures/gltf, with their licences.
std::filesystem::path gltfSamplesDir();

// The folder of the npm tools (fails the test loudly when they are missing).
std::filesystem::path npmModules();

struct GltfValidation {
    int errors = -1;
    int warnings = -1;
    std::string report;  // the validator's JSON report
};
// Runs the Khronos glTF validator on a .gltf or .glb file.
GltfValidation validateGltf(const std::filesystem::path& file);

// Writes dir/<name>.glb and dir/separate/<name>/<name>.gltf (with external
// buffer files) for each .gltf file, through gltf-pipeline in one run.
void gltfPipelineForms(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files);

// Runs gltf-pipeline with the given arguments (already shell-quoted); throws
// when it fails.
void gltfPipeline(const std::string& arguments);

}  // namespace tn::test
