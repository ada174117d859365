/*
 * Loads a glTF file and flattens its node tree into preview meshes of world-space vertices. run
 * picks the roots (the chosen scene's nodes, or every parentless node). For each one, visit
 * computes the node's world matrix, emits its triangle primitives, and pushes a frame for its
 * children, which run's loop then drains. Accessors, index lists, materials and local matrices are
 * cached by index, so shared ones are decoded once. Every decode, node visit, primitive, vertex
 * and embedded image is charged to running totals that throw FormatError once a preview limit is
 * passed.
 */
#include "mods/preview.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "data/error.h"
#include "data/paths.h"
#include "gltf/base64.h"
#include "gltf/gltf.h"
#include "gltf/json_numbers.h"
#include "gltf/node_transforms.h"
#include "mods/image.h"

namespace tn::mods {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Each output vertex is x, y, z in world space, then u, v, then r, g, b, a: 3 + 2 + 4 = 9 floats.
constexpr std::size_t kFloatsPerVertex = 9;
// glTF's TRIANGLES mode; a primitive naming any other mode is skipped.
constexpr int kPreviewTriangles = 4;
// Without vertex colours a vertex is neutral: 0.5 for red, green and blue,
// which the viewer's shader doubles, and 1 for alpha, which it does not (a
// neutral alpha of 0.5 would draw every such model half transparent).
constexpr float kDefaultColour = 0.5f;
constexpr float kDefaultAlpha = 1.0f;

// A node index from "children" or a scene's "nodes": a fraction is truncated
// and a boolean counts as 0 or 1; other types fail with the JSON library's
// type error.
int nodeIndex(const json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    return jsonInt(v);
}

// One decoded accessor: `values` holds the elements back to back, `components` floats each, so the
// element count is values.size() / components.
struct PreviewFloats {
    std::vector<float> values;
    int components = 0;
};

// What a material gives every primitive that uses it, worked out once.
struct Material {
    // True for any alphaMode other than "OPAQUE" ("MASK" or "BLEND"); a missing alphaMode counts
    // as "OPAQUE".
    bool alphaCut = false;
    std::array<float, 4> factor = {1, 1, 1, 1};
    // At most one of these is set: a path for an external image file, or the bytes from a
    // bufferView or data URI.
    fs::path imagePath;
    std::vector<std::uint8_t> imageData;
};

class Flattener {
  public:
    explicit Flattener(Gltf gltf) : g_(std::move(gltf)) {}

    PreviewModel run();

  private:
    // One frame per node whose children are still being walked; `world` is the node's world
    // matrix, which becomes each child's parent matrix.
    struct Frame {
        json::const_iterator next;  // the node's next child
        json::const_iterator end;
        Mat4 world;
        int depth = 0;
    };

    void visit(int node, const Mat4& parent, int depth);
    void drawPrimitive(const json& primitive, const Mat4& world);
    const PreviewFloats& floats(std::uint64_t accessor);
    const std::vector<std::uint64_t>& indices(std::uint64_t accessor);
    const Material& material(std::uint64_t index);
    void chargeValues(std::uint64_t accessor);

    Gltf g_;
    PreviewModel out_;
    std::vector<Frame> stack_;
    std::map<std::uint64_t, PreviewFloats> floats_;
    std::map<std::uint64_t, std::vector<std::uint64_t>> indices_;
    std::map<std::uint64_t, Material> materials_;
    std::unordered_map<int, Mat4> localMatrices_;  // at most one per node visit
    // Totals over the whole document: a node or primitive reached through several parents is
    // counted each time it is reached.
    std::uint64_t nodeVisits_ = 0;
    std::uint64_t primitiveVisits_ = 0;
    std::uint64_t vertices_ = 0;
    std::uint64_t accessorValues_ = 0;
    std::uint64_t imageBytes_ = 0;
};

// Charges an accessor's declared size to the decoding budget before it is
// decoded. Declarations the accessor reader would refuse are left to it.
void Flattener::chargeValues(std::uint64_t accessor) {
    const std::optional<std::uint64_t> n = declaredAccessorValues(g_, static_cast<std::size_t>(accessor));
    if (!n)
        return;
    // The check compares against the remaining budget instead of adding, so it cannot overflow.
    // Since the total never passes the limit, the subtraction cannot wrap. With a limit of 100, 90
    // spent and n = 20, 20 > 10 throws.
    if (*n > kMaxPreviewAccessorValues - accessorValues_)
        throw FormatError(fmt::format("glTF: accessors too large to preview (more than {} values)",
                                      kMaxPreviewAccessorValues));
    accessorValues_ += *n;
}

const PreviewFloats& Flattener::floats(std::uint64_t accessor) {
    const auto it = floats_.find(accessor);
    if (it != floats_.end())
        return it->second;
    // Charged only on the first decode; later uses of the same accessor come from the cache for
    // free.
    chargeValues(accessor);
    PreviewFloats f;
    f.values = readAccessor(g_, static_cast<std::size_t>(accessor), f.components);
    // std::map keeps references valid while entries are added. drawPrimitive relies on this,
    // holding `positions` while it decodes texture coordinates and colours.
    return floats_.emplace(accessor, std::move(f)).first->second;
}

const std::vector<std::uint64_t>& Flattener::indices(std::uint64_t accessor) {
    const auto it = indices_.find(accessor);
    if (it != indices_.end())
        return it->second;
    chargeValues(accessor);
    return indices_.emplace(accessor, readAccessorIndices(g_, static_cast<std::size_t>(accessor)))
        .first->second;
}

const Material& Flattener::material(std::uint64_t index) {
    const auto it = materials_.find(index);
    if (it != materials_.end())
        return it->second;
    const json& m = gltfElement(g_.json, "materials", static_cast<std::size_t>(index));
    Material mat;
    // For example, "MASK" and "BLEND" both give alphaCut true.
    mat.alphaCut = m.value("alphaMode", std::string("OPAQUE")) != "OPAQUE";
    const auto pbrIt = m.find("pbrMetallicRoughness");
    if (pbrIt != m.end() && pbrIt->is_object()) {
        const json& pbr = *pbrIt;
        const auto factor = pbr.find("baseColorFactor");
        if (factor != pbr.end()) {
            // Fewer than four numbers is malformed; nothing past the array is read.
            if (!factor->is_array() || factor->size() < 4)
                throw FormatError("glTF: baseColorFactor needs four numbers");
            for (std::size_t i = 0; i < 4; ++i)
                mat.factor[i] = jsonFloat(factor->at(i));
        }
        const auto texture = pbr.find("baseColorTexture");
        if (texture != pbr.end()) {
            // A texture reference without "index" throws from at() rather than being ignored.
            const json& tex = gltfElement(g_.json, "textures", jsonIndex(texture->at("index")));
            if (tex.is_object() && tex.contains("source")) {
                const json& image = gltfElement(g_.json, "images", jsonIndex(tex.at("source")));
                const std::string uri = image.value("uri", std::string());
                // When an image has both a bufferView and a uri, the bufferView wins.
                if (image.is_object() && image.contains("bufferView")) {
                    const json& view = gltfElement(g_.json, "bufferViews", jsonIndex(image.at("bufferView")));
                    const std::uint64_t buffer = jsonIndex(view.at("buffer"));
                    // std::out_of_range for a buffer index past the loaded buffers.
                    const std::vector<std::uint8_t>& bytes = g_.buffers.at(static_cast<std::size_t>(buffer));
                    const auto offsetIt = view.find("byteOffset");
                    const std::uint64_t offset = offsetIt == view.end() ? 0 : jsonIndex(*offsetIt);
                    const std::uint64_t length = jsonIndex(view.at("byteLength"));
                    // The offset is tested first so that `bytes.size() - offset` cannot wrap. With
                    // 100 bytes, offset 90 and length 20, 10 < 20 throws.
                    if (offset > bytes.size() || bytes.size() - offset < length)
                        throw FormatError("glTF: image past its buffer");
                    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
                    mat.imageData.assign(first, first + static_cast<std::ptrdiff_t>(length));
                } else if (uri.starts_with("data:")) {
                    // Everything after the first comma is decoded as base64; without a comma, the
                    // whole URI string is passed to the decoder.
                    const std::size_t comma = uri.find(',');
                    mat.imageData =
                        base64Decode(comma == std::string::npos ? std::string_view(uri)
                                                                : std::string_view(uri).substr(comma + 1));
                } else if (!uri.empty()) {
                    // Taken as written (no percent-decoding), and only when it
                    // names a regular file of image size inside the document's
                    // folder; anything else shows as no image.
                    const std::optional<fs::path> path = resolveInside(g_.path, uri);
                    std::error_code ec;
                    if (path && fs::is_regular_file(*path, ec) &&
                        fs::file_size(*path, ec) <= kMaxImageFileSize && !ec)
                        mat.imagePath = *path;
                }
            }
        }
    }
    return materials_.emplace(index, std::move(mat)).first->second;
}

void Flattener::drawPrimitive(const json& primitive, const Mat4& world) {
    // The count rises before the mode test, so skipped non-triangle primitives also use up the
    // budget.
    if (++primitiveVisits_ > kMaxPreviewPrimitiveVisits)
        throw FormatError(
            fmt::format("glTF: too many primitives to preview (more than {})", kMaxPreviewPrimitiveVisits));
    if (!primitive.is_object())
        (void)primitive.at("mode");  // the JSON library's type error
    const auto modeIt = primitive.find("mode");
    // A missing "mode" means triangles, as glTF defines; only an explicit other value is skipped.
    if (modeIt != primitive.end() && jsonInt(*modeIt) != kPreviewTriangles)
        return;

    const json& attributes = primitive.at("attributes");
    const PreviewFloats& positions = floats(jsonIndex(attributes.at("POSITION")));
    const std::size_t components = static_cast<std::size_t>(positions.components);
    const std::size_t n = positions.values.size() / components;

    const PreviewFloats* texcoords = nullptr;
    if (attributes.contains("TEXCOORD_0"))
        texcoords = &floats(jsonIndex(attributes.at("TEXCOORD_0")));
    const PreviewFloats* colours = nullptr;
    if (attributes.contains("COLOR_0"))
        colours = &floats(jsonIndex(attributes.at("COLOR_0")));

    const auto entries = [](const PreviewFloats& f) {
        return f.values.size() / static_cast<std::size_t>(f.components);
    };
    // Texture coordinates need both u and v of every vertex.
    if (components != 3 || (texcoords && (texcoords->components < 2 || entries(*texcoords) != n)) ||
        (colours && entries(*colours) != n))
        throw FormatError("glTF: attribute size mismatch");

    const std::vector<std::uint64_t>* list = nullptr;
    if (primitive.contains("indices"))
        list = &indices(jsonIndex(primitive.at("indices")));

    // The default material has factor 1 and no image, so vertex colours pass through unchanged.
    static const Material kNoMaterial;
    const Material& mat =
        primitive.contains("material") ? material(jsonIndex(primitive.at("material"))) : kNoMaterial;

    // Without indices, vertices 0..n-1 are taken in order. With indices, each index becomes its
    // own output vertex, so a vertex shared by two triangles is written twice.
    const std::uint64_t count = list ? list->size() : n;
    if (count == 0)
        return;  // would be an empty mesh, which the result never holds
    // Uses the same overflow-free remaining-budget test as chargeValues.
    if (count > kMaxPreviewVertices - vertices_)
        throw FormatError(
            fmt::format("glTF: too many vertices to preview (more than {})", kMaxPreviewVertices));
    // Image bytes are charged per mesh: a material shared by three primitives counts its image
    // three times, since each mesh gets its own copy.
    if (mat.imageData.size() > kMaxPreviewImageBytes - imageBytes_)
        throw FormatError(fmt::format("glTF: embedded images too large to preview (more than {} bytes)",
                                      kMaxPreviewImageBytes));
    vertices_ += count;
    imageBytes_ += mat.imageData.size();

    PreviewMesh mesh;
    mesh.alphaCut = mat.alphaCut;
    mesh.imagePath = mat.imagePath;
    mesh.imageData = mat.imageData;
    mesh.vertices.reserve(static_cast<std::size_t>(count) * kFloatsPerVertex);
    const std::size_t colourComponents = colours ? static_cast<std::size_t>(colours->components) : 4;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t i = list ? (*list)[static_cast<std::size_t>(k)] : k;
        // Each index is checked against the position count before use, which also keeps the
        // texture coordinate and colour reads in range, because their counts equal n.
        if (i >= n)
            throw FormatError("glTF: index out of range");
        const std::size_t v = static_cast<std::size_t>(i);
        const float* p = &positions.values[v * 3];
        // `world` is column-major (column c starts at world[4c], translation at 12..14), so each
        // coordinate is row r of the matrix times (x, y, z, 1).
        for (std::size_t r = 0; r < 3; ++r)
            mesh.vertices.push_back(world[r] * p[0] + world[4 + r] * p[1] + world[8 + r] * p[2] +
                                    world[12 + r]);
        if (texcoords) {
            const float* t = &texcoords->values[v * static_cast<std::size_t>(texcoords->components)];
            mesh.vertices.push_back(t[0]);
            mesh.vertices.push_back(t[1]);
        } else {
            mesh.vertices.push_back(0.0f);
            mesh.vertices.push_back(0.0f);
        }
        std::array<float, 4> colour = {kDefaultColour, kDefaultColour, kDefaultColour, kDefaultAlpha};
        if (colours) {
            // With COLOR_0, channels the accessor lacks stay 1: an RGB accessor gives alpha 1.
            colour = {1, 1, 1, 1};
            const float* c = &colours->values[v * colourComponents];
            for (std::size_t ch = 0; ch < std::min<std::size_t>(colourComponents, 4); ++ch)
                colour[ch] = c[ch];
        }
        // The material factor scales every channel, including the defaults: a default 0.5 red with
        // factor 0.8 gives 0.4.
        for (std::size_t ch = 0; ch < 4; ++ch)
            mesh.vertices.push_back(colour[ch] * mat.factor[ch]);
    }
    out_.meshes.push_back(std::move(mesh));
}

void Flattener::visit(int node, const Mat4& parent, int depth) {
    // A cycle keeps increasing the depth, so this test ends it before the visit budget or memory
    // does.
    if (depth > kMaxPreviewDepth)
        throw FormatError("glTF: node hierarchy too deep (cycle?)");
    if (++nodeVisits_ > kMaxPreviewNodeVisits)
        throw FormatError(fmt::format("glTF: node graph too large to preview (more than {} node visits)",
                                      kMaxPreviewNodeVisits));
    if (node < 0)
        throw FormatError(fmt::format("glTF: nodes index {} out of range", node));
    const json& n = gltfElement(g_.json, "nodes", static_cast<std::size_t>(node));
    // A node reached many times is read once.
    auto local = localMatrices_.find(node);
    if (local == localMatrices_.end())
        local = localMatrices_.emplace(node, nodeLocalMatrix(n)).first;
    // Parent times local, so the node's own transform applies first, then its ancestors'.
    const Mat4 world = multiply(parent, local->second);

    if (n.is_object() && n.contains("mesh")) {
        const json& mesh = gltfElement(g_.json, "meshes", jsonIndex(n.at("mesh")));
        static const json kNone = json::array();
        // A mesh without "primitives" draws nothing, while a mesh that is not an object throws
        // below.
        const json& primitives =
            mesh.is_object() && mesh.contains("primitives") ? mesh.at("primitives") : kNone;
        if (!mesh.is_object())
            (void)mesh.at("primitives");  // the JSON library's type error
        for (const json& primitive : primitives)
            drawPrimitive(primitive, world);
    }

    // Children are walked from an explicit stack, at most kMaxPreviewDepth + 1
    // frames deep, so a deep file cannot exhaust the call stack.
    Frame f;
    f.world = world;
    f.depth = depth;
    // Null or missing children give an empty frame; it is still pushed, and run pops it at once.
    const auto children = n.is_object() ? n.find("children") : n.end();
    if (n.is_object() && children != n.end() && !children->is_null()) {
        f.next = children->cbegin();
        f.end = children->cend();
    } else {
        f.next = f.end = n.cend();
    }
    // visit never recurses: it leaves this frame for run's loop. visit must therefore only be
    // called from run, which drains the stack.
    stack_.push_back(std::move(f));
}

PreviewModel Flattener::run() {
    static const json kNone = json::array();
    const json& doc = g_.json;
    // Every node's name is collected, including nodes no root reaches, with "" for an unnamed one,
    // so the names line up with node indices.
    const json& nodes = doc.is_object() && doc.contains("nodes") ? doc.at("nodes") : kNone;
    for (const json& node : nodes)
        out_.nodeNames.push_back(node.value("name", std::string()));

    std::vector<int> roots;
    const auto scenes = doc.find("scenes");
    // With scenes, the roots are the nodes of the "scene" entry (0 when absent). Otherwise each
    // node that nodeParents marks with parent -1 is a root.
    if (scenes != doc.end() && !scenes->is_null() && !scenes->empty()) {
        const auto sceneIt = doc.find("scene");
        const std::uint64_t index = sceneIt == doc.end() ? 0 : jsonIndex(*sceneIt);
        const json& scene = gltfElement(doc, "scenes", static_cast<std::size_t>(index));
        const json& sceneNodes = scene.is_object() && scene.contains("nodes") ? scene.at("nodes") : kNone;
        if (!scene.is_object())
            (void)scene.at("nodes");  // the JSON library's type error
        for (const json& root : sceneNodes)
            roots.push_back(nodeIndex(root));
    } else {
        const std::vector<std::int32_t> parents = nodeParents(doc);
        for (std::size_t i = 0; i < parents.size(); ++i)
            if (parents[i] == -1)
                roots.push_back(static_cast<int>(i));
    }

    // The depth limit keeps the stack at most kMaxPreviewDepth + 1 frames deep, so this
    // reservation means visit's push_back never reallocates during the walk.
    stack_.reserve(static_cast<std::size_t>(kMaxPreviewDepth) + 2);
    for (const int root : roots) {
        visit(root, kIdentityMat4, 0);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.end) {
                stack_.pop_back();
                continue;
            }
            const int child = nodeIndex(*top.next);
            // The frame is advanced before the child is visited, so it resumes at the next sibling
            // once the child's subtree is done.
            ++top.next;
            // The world matrix is copied out, because visit pushes onto stack_ and `top` is not
            // used after that.
            const Mat4 world = top.world;
            visit(child, world, top.depth + 1);
        }
    }
    return std::move(out_);
}

}  // namespace

// Failures keep their own types: this code's and the glTF layer's checks are
// FormatError, the JSON library's errors and the standard library's range
// checks pass through unchanged, as they do everywhere in the glTF layer.
PreviewModel loadPreview(const fs::path& file) {
    Flattener flattener(loadGltf(file));
    return flattener.run();
}

}  // namespace tn::mods
