#include "gltf/gltf_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "data/error.h"
#include "data/file_io.h"
#include "gltf/base64.h"
#include "scene/parent_chain.h"

static_assert(std::endian::native == std::endian::little,
              "glTF buffers are little-endian; the writer copies memory as it is");

namespace tn {

using nlohmann::json;

namespace {

constexpr const char* kDataUriPrefix = "data:application/octet-stream;base64,";

bool isEmptyValue(const json& v) {
    return v.is_null() || ((v.is_array() || v.is_object()) && v.empty());
}

// Index value of a member when it is a non-negative integer, else -1.
std::int64_t indexOf(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer())
        return -1;
    const auto v = it->get<std::int64_t>();
    return v < 0 ? -1 : v;
}

// An animation needs at least one channel and one sampler.
void dropEmptyAnimations(json& doc) {
    auto it = doc.find("animations");
    if (it == doc.end() || !it->is_array())
        return;
    json kept = json::array();
    for (json& a : *it) {
        if (a.is_object() && (!a.contains("channels") || isEmptyValue(a["channels"]) ||
                              !a.contains("samplers") || isEmptyValue(a["samplers"])))
            continue;
        kept.push_back(std::move(a));
    }
    *it = std::move(kept);
}

// A mesh needs at least one primitive; nodes that showed a dropped mesh show none.
void dropEmptyMeshes(json& doc) {
    auto it = doc.find("meshes");
    if (it == doc.end() || !it->is_array())
        return;
    std::vector<std::int64_t> newIndex(it->size(), -1);
    json kept = json::array();
    for (std::size_t i = 0; i < it->size(); ++i) {
        json& m = (*it)[i];
        if (m.is_object() && (!m.contains("primitives") || isEmptyValue(m["primitives"])))
            continue;
        newIndex[i] = static_cast<std::int64_t>(kept.size());
        kept.push_back(std::move(m));
    }
    *it = std::move(kept);
    auto nodes = doc.find("nodes");
    if (nodes == doc.end() || !nodes->is_array())
        return;
    for (json& n : *nodes) {
        if (!n.is_object() || !n.contains("mesh"))
            continue;
        const std::int64_t m = indexOf(n, "mesh");
        if (m >= 0 && static_cast<std::size_t>(m) < newIndex.size() &&
            newIndex[static_cast<std::size_t>(m)] >= 0)
            n["mesh"] = newIndex[static_cast<std::size_t>(m)];
        else
            n.erase("mesh");
    }
}

// glTF node trees are strict forests: every node has at most one parent, no
// node is its own ancestor and "children" holds unique, existing indices.
// A child listed by several nodes stays with the highest-index one (the parent
// that the reader's nodeParents would pick, a node listing itself included);
// loops are opened by the shared parent-chain walk, at the node where pose
// resolution also places a node in its own frame. Detached nodes become free
// roots.
void makeNodeForest(json& doc) {
    auto it = doc.find("nodes");
    if (it == doc.end() || !it->is_array())
        return;
    json& nodes = *it;
    const std::size_t n = nodes.size();
    std::vector<std::int64_t> listedBy(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!nodes[i].is_object())
            continue;
        auto c = nodes[i].find("children");
        if (c == nodes[i].end() || !c->is_array())
            continue;
        for (const json& v : *c)
            if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                static_cast<std::uint64_t>(v.get<std::int64_t>()) < n)
                listedBy[static_cast<std::size_t>(v.get<std::int64_t>())] = static_cast<std::int64_t>(i);
    }
    const ParentChains chains = resolveParentChains(listedBy);
    std::vector<std::int64_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (chains.parent[i] != kNoParent)
            parent[i] = static_cast<std::int64_t>(chains.parent[i]);
    // Each node is kept under its one parent at most once: a mark per node
    // instead of a search of the list kept so far, which made a root of many
    // children (a world file's) quadratic.
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!nodes[i].is_object() || !nodes[i].contains("children"))
            continue;
        json kept = json::array();
        for (const json& v : nodes[i]["children"]) {
            if (!v.is_number_integer())
                continue;
            const auto c = v.get<std::int64_t>();
            if (c < 0 || static_cast<std::uint64_t>(c) >= n ||
                parent[static_cast<std::size_t>(c)] != static_cast<std::int64_t>(i) ||
                placed[static_cast<std::size_t>(c)])
                continue;
            placed[static_cast<std::size_t>(c)] = true;
            kept.push_back(c);
        }
        if (kept.empty())
            nodes[i].erase("children");
        else
            nodes[i]["children"] = std::move(kept);
    }
    // A scene lists root nodes only, each once.
    auto scenes = doc.find("scenes");
    if (scenes == doc.end() || !scenes->is_array())
        return;
    for (json& s : *scenes) {
        if (!s.is_object() || !s.contains("nodes"))
            continue;
        json kept = json::array();
        std::vector<bool> listed(n, false);
        for (const json& v : s["nodes"]) {
            if (!v.is_number_integer())
                continue;
            const auto r = v.get<std::int64_t>();
            if (r < 0 || static_cast<std::uint64_t>(r) >= n || parent[static_cast<std::size_t>(r)] >= 0 ||
                listed[static_cast<std::size_t>(r)])
                continue;
            listed[static_cast<std::size_t>(r)] = true;
            kept.push_back(r);
        }
        if (kept.empty())
            s.erase("nodes");
        else
            s["nodes"] = std::move(kept);
    }
}

}  // namespace

json bufferViewJson(std::size_t byteOffset, std::size_t byteLength, int target) {
    json view = {{"buffer", 0}, {"byteOffset", byteOffset}, {"byteLength", byteLength}};
    if (target != 0)
        view["target"] = target;
    return view;
}

json accessorJson(std::size_t bufferView, int componentType, std::size_t count, const char* type,
                  bool normalized, const json& min, const json& max) {
    json accessor = {
        {"bufferView", bufferView}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized)
        accessor["normalized"] = true;
    if (!min.is_null()) {
        accessor["min"] = min;
        accessor["max"] = max;
    }
    return accessor;
}

std::size_t appendAligned(std::vector<std::uint8_t>& bin, const void* data, std::size_t byteLength) {
    while (bin.size() % 4 != 0)
        bin.push_back(0);
    const std::size_t offset = bin.size();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bin.insert(bin.end(), bytes, bytes + byteLength);
    return offset;
}

int GltfDocument::appendAccessor(const void* data, std::size_t count, int componentType, const char* type,
                                 std::size_t byteLength, int target, bool normalized,
                                 const nlohmann::json& min, const nlohmann::json& max) {
    if (count == 0 || byteLength == 0)
        return -1;
    const std::size_t offset = appendAligned(bin, data, byteLength);
    nlohmann::json& views = json["bufferViews"];
    views.push_back(bufferViewJson(offset, byteLength, target));
    nlohmann::json& accessors = json["accessors"];
    accessors.push_back(accessorJson(views.size() - 1, componentType, count, type, normalized, min, max));
    return static_cast<int>(accessors.size() - 1);
}

GltfDocument newGltfDocument() {
    GltfDocument d;
    d.json = {{"asset", {{"version", "2.0"}, {"generator", "tovrin-modkit"}}},
              {"scene", 0},
              {"scenes", json::array()},
              {"nodes", json::array()},
              {"meshes", json::array()},
              {"materials", json::array()},
              {"accessors", json::array()},
              {"bufferViews", json::array()}};
    return d;
}

bool preparePrimitive(const ModelMesh& mesh, const std::vector<Point3>& positions, PrimitiveData& data) {
    const std::size_t n = mesh.vertices.size();
    if (positions.size() < n)
        throw FormatError(fmt::format("glTF: {} positions for a mesh of {} vertices", positions.size(), n));

    // Whole triangles over existing vertices only.
    const auto& stored = mesh.indices;
    data.indices.clear();
    bool clean = stored.size() % 3 == 0;
    for (std::size_t i = 0; clean && i < stored.size(); ++i)
        clean = stored[i] < n;
    if (clean) {
        data.indices.assign(stored.begin(), stored.end());
    } else {
        for (std::size_t i = 0; stored.size() - i >= 3; i += 3)
            if (stored[i] < n && stored[i + 1] < n && stored[i + 2] < n)
                data.indices.insert(data.indices.end(), stored.begin() + static_cast<std::ptrdiff_t>(i),
                                    stored.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    if (n == 0 || data.indices.empty())
        return false;

    data.vertices = n;
    data.uv.clear();
    data.colours.clear();
    data.xyz.clear();
    data.uv.reserve(2 * n);
    data.colours.reserve(4 * n);
    data.xyz.reserve(3 * n);
    data.lo = {1e30f, 1e30f, 1e30f};
    data.hi = {-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < n; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        data.uv.push_back(v.u);
        data.uv.push_back(v.v);
        data.colours.insert(data.colours.end(), {v.r, v.g, v.b, v.a});
        for (std::size_t k = 0; k < 3; ++k) {
            const float c = positions[i][k];
            data.xyz.push_back(c);
            data.lo[k] = std::min(data.lo[k], c);
            data.hi[k] = std::max(data.hi[k], c);
        }
    }
    return true;
}

json primitiveJson(std::size_t first, int material) {
    return {{"attributes", {{"POSITION", first}, {"TEXCOORD_0", first + 1}, {"COLOR_0", first + 2}}},
            {"indices", first + 3},
            {"material", material}};
}

json appendPrimitive(GltfDocument& document, const PrimitiveData& data, int material) {
    const std::size_t n = data.vertices;
    const auto bound = [](const Point3& p) {
        return json::array({static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])});
    };
    const int first =
        document.appendAccessor(data.xyz.data(), n, kGltfFloat, "VEC3", data.xyz.size() * sizeof(float),
                                kGltfArrayBuffer, false, bound(data.lo), bound(data.hi));
    document.appendAccessor(data.uv.data(), n, kGltfFloat, "VEC2", data.uv.size() * sizeof(float),
                            kGltfArrayBuffer, false, nullptr, nullptr);
    document.appendAccessor(data.colours.data(), n, kGltfUnsignedByte, "VEC4", data.colours.size(),
                            kGltfArrayBuffer, true, nullptr, nullptr);
    document.appendAccessor(data.indices.data(), data.indices.size(), kGltfUnsignedInt, "SCALAR",
                            data.indices.size() * sizeof(std::uint32_t), kGltfElementArrayBuffer, false,
                            nullptr, nullptr);
    return primitiveJson(static_cast<std::size_t>(first), material);
}

json appendPrimitive(GltfDocument& document, const ModelMesh& mesh, const std::vector<Point3>& positions,
                     int material) {
    PrimitiveData data;
    if (!preparePrimitive(mesh, positions, data))
        return nullptr;
    return appendPrimitive(document, data, material);
}

namespace {

// finishGltf's changes to everything but "buffers", which it removes: the
// callers add the buffer from `bin`.
void finishStructure(json& doc) {
    doc.erase("buffers");
    dropEmptyAnimations(doc);
    dropEmptyMeshes(doc);
    makeNodeForest(doc);
    // glTF's top-level arrays hold at least one element.
    for (auto it = doc.begin(); it != doc.end();) {
        if (it.key() != "asset" && isEmptyValue(*it))
            it = doc.erase(it);
        else
            ++it;
    }
    const std::int64_t scene = indexOf(doc, "scene");
    const auto scenes = doc.find("scenes");
    if (doc.contains("scene") &&
        (scene < 0 || scenes == doc.end() || static_cast<std::uint64_t>(scene) >= scenes->size()))
        doc.erase("scene");
}

// Base64 text is written in pieces of this many characters (from 3/4 as many
// bytes): small enough to stay in the cache and below the allocator's limit
// for fresh mappings, large enough that the writes cost nothing.
constexpr std::size_t kBase64Piece = 64 * 1024;
constexpr std::size_t kBinPiece = kBase64Piece / 4 * 3;
static_assert(kBinPiece % 3 == 0, "pieces of whole Base64 groups concatenate to the text of the whole");

// The member "buffers" up to the Base64 text, and after it.
std::string buffersMemberOpening(std::size_t binSize) {
    return fmt::format(R"("buffers":[{{"byteLength":{},"uri":"{})", binSize, kDataUriPrefix);
}
constexpr std::string_view kBuffersMemberClosing = R"("}])";

// The Base64 text of `bin`, encoded piece by piece into the file; false when
// the file refused a piece.
bool appendBase64(AtomicFileWriter& file, std::span<const std::uint8_t> bin, GltfSaveBuffers& buffers) {
    buffers.base64.resize(kBase64Piece);
    for (std::size_t at = 0; at < bin.size(); at += kBinPiece) {
        const std::size_t length =
            base64EncodeTo(bin.subspan(at, std::min(kBinPiece, bin.size() - at)), buffers.base64.data());
        if (!file.append(std::string_view(buffers.base64.data(), length)))
            return false;
    }
    return true;
}

// The compact text of a finished document (the JSON library's dump, members
// in sorted key order) with the member "buffers" = [{"byteLength": size,
// "uri": "data:…;base64,<text>"}] in its sorted place, appended to `out`
// without the Base64 text itself. Returns the offset in `out` where that text
// belongs, or npos when there is no buffer (a document with an empty `bin`,
// or one that is not an object).
std::size_t appendDocumentText(const json& doc, std::size_t binSize, std::string& out) {
    if (binSize == 0 || !doc.is_object()) {
        out += doc.dump();
        return std::string::npos;
    }
    constexpr std::string_view kBuffers = "buffers";
    std::size_t at = std::string::npos;
    bool first = true;
    const auto separate = [&] {
        if (!first)
            out += ',';
        first = false;
    };
    const auto appendBuffers = [&] {
        separate();
        out += buffersMemberOpening(binSize);
        at = out.size();
        out += kBuffersMemberClosing;
    };
    out += '{';
    // The document's object keeps its members sorted by std::string's
    // ordering, which is the one used here.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (at == std::string::npos && std::string_view(it.key()) > kBuffers)
            appendBuffers();
        separate();
        out += json(it.key()).dump();
        out += ':';
        out += it.value().dump();
    }
    if (at == std::string::npos)
        appendBuffers();
    out += '}';
    return at;
}

}  // namespace

void finishGltf(GltfDocument& document) {
    json& doc = document.json;
    if (!doc.is_object())
        return;
    finishStructure(doc);
    // glTF buffers hold at least one byte: an empty one is left out.
    if (!document.bin.empty()) {
        std::string uri = kDataUriPrefix;
        uri += base64Encode(document.bin);
        doc["buffers"] = json::array({{{"byteLength", document.bin.size()}, {"uri", std::move(uri)}}});
    }
}

GltfDocument newGltfDocument(GltfSaveBuffers& buffers) {
    GltfDocument d = newGltfDocument();
    d.bin = std::move(buffers.bin);
    d.bin.clear();
    return d;
}

bool saveGltf(GltfDocument& document, const std::filesystem::path& target, GltfSaveBuffers& buffers,
              DeferredFlush* deferred) {
    if (document.json.is_object())
        finishStructure(document.json);
    // The text comes first: a string that is not valid UTF-8 throws here,
    // before the target's folder holds anything of this save.
    buffers.text.clear();
    const std::size_t split = appendDocumentText(document.json, document.bin.size(), buffers.text);
    const std::string_view text = buffers.text;

    AtomicFileWriter file(target);
    if (split == std::string::npos) {
        file.append(text);
    } else {
        file.append(text.substr(0, split));
        appendBase64(file, document.bin, buffers);
        file.append(text.substr(split));
    }
    return file.commit(deferred).empty();
}

bool appendBuffersMember(AtomicFileWriter& file, std::span<const std::uint8_t> bin,
                         GltfSaveBuffers& buffers) {
    return file.append(buffersMemberOpening(bin.size())) && appendBase64(file, bin, buffers) &&
           file.append(kBuffersMemberClosing);
}

bool saveGltf(GltfDocument& document, const std::filesystem::path& target) {
    GltfSaveBuffers buffers;
    return saveGltf(document, target, buffers, nullptr);
}

}  // namespace tn
