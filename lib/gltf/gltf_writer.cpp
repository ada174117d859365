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
    for (std::size_t i = 0; i < n; ++i) {
        if (!nodes[i].is_object() || !nodes[i].contains("children"))
            continue;
        json kept = json::array();
        for (const json& v : nodes[i]["children"]) {
            if (!v.is_number_integer())
                continue;
            const auto c = v.get<std::int64_t>();
            if (c < 0 || static_cast<std::uint64_t>(c) >= n ||
                parent[static_cast<std::size_t>(c)] != static_cast<std::int64_t>(i))
                continue;
            bool seen = false;
            for (const json& k : kept)
                seen = seen || k.get<std::int64_t>() == c;
            if (!seen)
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
        for (const json& v : s["nodes"]) {
            if (!v.is_number_integer())
                continue;
            const auto r = v.get<std::int64_t>();
            if (r < 0 || static_cast<std::uint64_t>(r) >= n || parent[static_cast<std::size_t>(r)] >= 0)
                continue;
            bool seen = false;
            for (const json& k : kept)
                seen = seen || k.get<std::int64_t>() == r;
            if (!seen)
                kept.push_back(r);
        }
        if (kept.empty())
            s.erase("nodes");
        else
            s["nodes"] = std::move(kept);
    }
}

}  // namespace

int GltfDocument::appendAccessor(const void* data, std::size_t count, int componentType, const char* type,
                                 std::size_t byteLength, int target, bool normalized,
                                 const nlohmann::json& min, const nlohmann::json& max) {
    if (count == 0 || byteLength == 0)
        return -1;
    while (bin.size() % 4 != 0)
        bin.push_back(0);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", byteLength}};
    if (target != 0)
        view["target"] = target;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bin.insert(bin.end(), bytes, bytes + byteLength);
    nlohmann::json& views = json["bufferViews"];
    views.push_back(std::move(view));

    nlohmann::json accessor = {
        {"bufferView", views.size() - 1}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized)
        accessor["normalized"] = true;
    if (!min.is_null()) {
        accessor["min"] = min;
        accessor["max"] = max;
    }
    nlohmann::json& accessors = json["accessors"];
    accessors.push_back(std::move(accessor));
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

json appendPrimitive(GltfDocument& document, const ModelMesh& mesh, const std::vector<Point3>& positions,
                     int material) {
    const std::size_t n = mesh.vertices.size();
    if (positions.size() < n)
        throw FormatError(fmt::format("glTF: {} positions for a mesh of {} vertices", positions.size(), n));

    // Whole triangles over existing vertices only; the common case keeps the
    // stored list as it is.
    const auto& stored = mesh.indices;
    bool clean = stored.size() % 3 == 0;
    for (std::size_t i = 0; clean && i < stored.size(); ++i)
        clean = stored[i] < n;
    std::vector<std::uint32_t> filtered;
    if (!clean) {
        for (std::size_t i = 0; stored.size() - i >= 3; i += 3)
            if (stored[i] < n && stored[i + 1] < n && stored[i + 2] < n)
                filtered.insert(filtered.end(), stored.begin() + static_cast<std::ptrdiff_t>(i),
                                stored.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    const std::vector<std::uint32_t>& indices = clean ? stored : filtered;
    if (n == 0 || indices.empty())
        return nullptr;

    std::vector<float> uv;
    std::vector<std::uint8_t> colours;
    uv.reserve(2 * n);
    colours.reserve(4 * n);
    Point3 lo = {1e30f, 1e30f, 1e30f};
    Point3 hi = {-1e30f, -1e30f, -1e30f};
    std::vector<float> xyz;
    xyz.reserve(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const MeshVertex& v = mesh.vertices[i];
        uv.push_back(v.u);
        uv.push_back(v.v);
        colours.insert(colours.end(), {v.r, v.g, v.b, v.a});
        for (std::size_t k = 0; k < 3; ++k) {
            const float c = positions[i][k];
            xyz.push_back(c);
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
    }
    json attributes;
    attributes["POSITION"] = document.appendAccessor(
        xyz.data(), n, kGltfFloat, "VEC3", xyz.size() * sizeof(float), kGltfArrayBuffer, false,
        json::array({static_cast<double>(lo[0]), static_cast<double>(lo[1]), static_cast<double>(lo[2])}),
        json::array({static_cast<double>(hi[0]), static_cast<double>(hi[1]), static_cast<double>(hi[2])}));
    attributes["TEXCOORD_0"] =
        document.appendAccessor(uv.data(), n, kGltfFloat, "VEC2", uv.size() * sizeof(float), kGltfArrayBuffer,
                                false, nullptr, nullptr);
    attributes["COLOR_0"] = document.appendAccessor(colours.data(), n, kGltfUnsignedByte, "VEC4",
                                                    colours.size(), kGltfArrayBuffer, true, nullptr, nullptr);
    const int indexAccessor = document.appendAccessor(indices.data(), indices.size(), kGltfUnsignedInt,
                                                      "SCALAR", indices.size() * sizeof(std::uint32_t),
                                                      kGltfElementArrayBuffer, false, nullptr, nullptr);
    return {{"attributes", std::move(attributes)}, {"indices", indexAccessor}, {"material", material}};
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
        out += fmt::format(R"("buffers":[{{"byteLength":{},"uri":"{})", binSize, kDataUriPrefix);
        at = out.size();
        out += R"("}])";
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
        buffers.base64.resize(kBase64Piece);
        const std::span<const std::uint8_t> bin = document.bin;
        for (std::size_t at = 0; at < bin.size(); at += kBinPiece) {
            const std::size_t length =
                base64EncodeTo(bin.subspan(at, std::min(kBinPiece, bin.size() - at)), buffers.base64.data());
            if (!file.append(std::string_view(buffers.base64.data(), length)))
                break;
        }
        file.append(text.substr(split));
    }
    return file.commit(deferred).empty();
}

bool saveGltf(GltfDocument& document, const std::filesystem::path& target) {
    GltfSaveBuffers buffers;
    return saveGltf(document, target, buffers, nullptr);
}

}  // namespace tn
