#pragma once
// A glTF or GLB file flattened for a 3-D preview: every triangle primitive of
// the default scene (or of all parentless nodes when the file has no scenes)
// becomes a plain triangle list in scene space, ready to upload as it is.
// Nothing of the games' model structure is involved.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tn::mods {

// One drawn triangle primitive.
struct PreviewMesh {
    // Triangle list, 9 floats per vertex: x, y, z (all node transforms
    // applied), u, v (as stored, not flipped), r, g, b, a (vertex colour, 0.5
    // each when the primitive has none, times the material's base colour
    // factor).
    std::vector<float> vertices;
    // The base colour image as a file beside the document (resolved, inside
    // the document's folder, a regular file); empty otherwise or when the
    // image's URI was refused.
    std::filesystem::path imagePath;
    // The base colour image when the document embeds it (buffer view or
    // "data:" URI): the encoded file bytes, undecoded.
    std::vector<std::uint8_t> imageData;
    // The material's alpha mode is not "OPAQUE": texels below half alpha are cut.
    bool alphaCut = false;
};

struct PreviewModel {
    std::vector<PreviewMesh> meshes;     // in drawing order, none without vertices
    std::vector<std::string> nodeNames;  // "name" of every node in node order, "" when absent
};

// Bounds of the work one file may cause. A node graph may reach one node many
// times over (each visit draws it again), so depth alone does not bound it.
constexpr int kMaxPreviewDepth = 64;  // roots have depth 0
constexpr std::uint64_t kMaxPreviewNodeVisits = 1ull << 18;
constexpr std::uint64_t kMaxPreviewPrimitiveVisits = 1ull << 18;
// Vertices of all meshes together (36 bytes each, so about 150 MB).
constexpr std::uint64_t kMaxPreviewVertices = 1ull << 22;
// Values of all accessors decoded (each accessor is decoded once).
constexpr std::uint64_t kMaxPreviewAccessorValues = 1ull << 24;
// Bytes of embedded images copied into all meshes together.
constexpr std::uint64_t kMaxPreviewImageBytes = 1ull << 27;

// Loads and flattens the file. Every failure throws tn::FormatError, the
// glTF layer's own and those of the JSON and standard libraries alike
// ("glTF: " and the library's text); no partial result is returned.
PreviewModel loadPreview(const std::filesystem::path& file);

}  // namespace tn::mods
