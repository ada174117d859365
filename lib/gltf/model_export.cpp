#include "gltf/model_export.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "gltf/model_keys.h"
#include "gltf/model_parts.h"
#include "scene/parent_chain.h"

namespace tn {

using nlohmann::json;

namespace {

constexpr int kFilterNearest = 9728;
constexpr float kPi = 3.1415927f;
constexpr float kInvUnit = 0.000244140625f;  // 1/4096
constexpr float kTicksPerSecond = 30.0f;
constexpr std::uint16_t kStartClip = 1;  // playAnimation flag word: start the clip with that id

json rootNode(bool turned) {
    json root = {{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}, {"children", json::array()}};
    if (turned)
        root["rotation"] = {1, 0, 0, 0};  // half a turn about X: game space has y down
    return root;
}

// glTF forbids NaN and infinities in float accessors (and JSON cannot hold
// them in "min"/"max"); a point that nothing places is written at the origin.
float finiteOr0(float f) {
    return std::isfinite(f) ? f : 0.0f;
}

// The mesh as appendPrimitive may take it: texture coordinates that are not
// numbers become 0. Returns null when the mesh needs no change.
std::unique_ptr<ModelMesh> finiteCopy(const ModelMesh& mesh) {
    const bool clean = std::all_of(mesh.vertices.begin(), mesh.vertices.end(), [](const MeshVertex& v) {
        return std::isfinite(v.u) && std::isfinite(v.v);
    });
    if (clean)
        return nullptr;
    auto copy = std::make_unique<ModelMesh>();
    copy->vertices = mesh.vertices;
    copy->indices = mesh.indices;
    for (MeshVertex& v : copy->vertices) {
        v.u = finiteOr0(v.u);
        v.v = finiteOr0(v.v);
    }
    return copy;
}

// The parent that each pose node hangs under in the glTF tree: the one that
// the node-transform resolution (partWorldMatrices) composes it under, else -1
// (the root). Both use the same parent-chain walk, so a loop is opened at the
// same node and the tree gives the part transforms that placed the vertices.
std::vector<std::int32_t> treeParents(const Pose& pose) {
    const std::size_t n = pose.nodes.size();
    const ParentChains chains = resolveParentChains(n, [&](std::size_t i) { return pose.nodes[i].parent; });
    std::vector<std::int32_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (chains.parent[i] != kNoParent)
            parent[i] = static_cast<std::int32_t>(chains.parent[i]);
    return parent;
}

std::array<float, 3> nodeTranslation(const PoseNode& n) {
    return {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
            static_cast<float>(n.translation[2])};
}

std::array<float, 3> nodeScale(const PoseNode& n) {
    return {static_cast<float>(n.scale[0]) * kInvUnit, static_cast<float>(n.scale[1]) * kInvUnit,
            static_cast<float>(n.scale[2]) * kInvUnit};
}

// Key values of one animated part: per key a translation, rotation and scale.
struct PartTrack {
    std::vector<float> translation;
    std::vector<float> rotation;
    std::vector<float> scale;
};

void appendKey(PartTrack& track, const PoseNode& n) {
    const auto t = nodeTranslation(n);
    const auto q = anglesToQuaternion(n.angles);
    const auto s = nodeScale(n);
    track.translation.insert(track.translation.end(), t.begin(), t.end());
    track.rotation.insert(track.rotation.end(), q.begin(), q.end());
    track.scale.insert(track.scale.end(), s.begin(), s.end());
}

// The animation of one clip over the part nodes `nodes`, sampled frame by
// frame; false when the clip has no frames (no file is written for it).
bool buildAnimation(GltfDocument& document, const ActorModel& model, const Animation& clip, const Pose& p0,
                    const std::vector<std::int32_t>& nodes) {
    const std::size_t frames = clip.tod.frameCount();
    if (frames == 0)
        return false;
    // A glTF animation needs at least one channel: a pose without part nodes
    // gets no animation at all (and no unused time accessor).
    if (nodes.empty())
        return true;

    // The sampling pose starts from the base pose's frame 0, its first node
    // under the root; nodes that the clip creates beyond those are not sampled.
    Pose pose;
    std::size_t baseNodes = 0;
    if (model.basePose.frameStarts.size() >= 2) {
        pose.applyFrame(model.basePose, 0);
        if (!pose.nodes.empty())
            pose.nodes[0].parent = -1;
        baseNodes = pose.nodes.size();
    }
    std::vector<PartTrack> tracks(nodes.size());
    for (PartTrack& t : tracks) {
        t.translation.reserve(3 * frames);
        t.rotation.reserve(4 * frames);
        t.scale.reserve(3 * frames);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        pose.applyFrame(clip.tod, i);
        const std::size_t sampled = std::min(pose.nodes.size(), baseNodes);
        for (std::size_t k = 0; k < nodes.size(); ++k)
            appendKey(tracks[k], k < sampled ? pose.nodes[k] : p0.nodes[k]);
    }

    const std::uint16_t shifted = static_cast<std::uint16_t>(clip.tod.resolution >> 1);
    const float step = static_cast<float>(shifted == 0 ? 1 : shifted);
    std::vector<float> times(frames);
    for (std::size_t i = 0; i < frames; ++i)
        times[i] = static_cast<float>(i) * step / kTicksPerSecond;

    json animation = {
        {"name", fmt::format("anim{}", clip.id)}, {"channels", json::array()}, {"samplers", json::array()}};
    const int input = document.appendAccessor(
        times.data(), frames, kGltfFloat, "SCALAR", frames * sizeof(float), 0, false,
        json::array({static_cast<double>(times.front())}), json::array({static_cast<double>(times.back())}));
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const struct {
            const std::vector<float>& values;
            const char* type;
            std::size_t components;
            const char* path;
        } outputs[] = {{tracks[k].translation, "VEC3", 3, "translation"},
                       {tracks[k].rotation, "VEC4", 4, "rotation"},
                       {tracks[k].scale, "VEC3", 3, "scale"}};
        for (const auto& o : outputs) {
            const int output =
                document.appendAccessor(o.values.data(), frames, kGltfFloat, o.type,
                                        o.values.size() * sizeof(float), 0, false, nullptr, nullptr);
            json& samplers = animation["samplers"];
            samplers.push_back({{"input", input}, {"interpolation", "LINEAR"}, {"output", output}});
            animation["channels"].push_back(
                {{"sampler", samplers.size() - 1}, {"target", {{"node", nodes[k]}, {"path", o.path}}}});
        }
    }
    document.json["animations"] = json::array({std::move(animation)});
    return true;
}

// How far a document's binary buffer, accessors and buffer views reached
// before a clip was added to it.
struct DocumentMark {
    std::size_t bin = 0;
    std::size_t accessors = 0;
    std::size_t bufferViews = 0;
};

std::size_t arraySize(const json& doc, const char* member) {
    const auto it = doc.find(member);
    return it != doc.end() && it->is_array() ? it->size() : 0;
}

void truncateArray(json& doc, const char* member, std::size_t size) {
    const auto it = doc.find(member);
    if (it != doc.end() && it->is_array() && it->size() > size)
        it->get_ref<json::array_t&>().resize(size);
}

DocumentMark markOf(const GltfDocument& document) {
    return {document.bin.size(), arraySize(document.json, "accessors"),
            arraySize(document.json, "bufferViews")};
}

// Takes a saved clip off the document again: the document is then the model's
// nodes, meshes and materials as saveGltf finished them. Finishing is
// idempotent and the clip adds only accessors, buffer views and "animations",
// so the next clip's file is the one a fresh copy of the nodes would give.
void rollBack(GltfDocument& document, const DocumentMark& mark) {
    document.bin.resize(mark.bin);
    truncateArray(document.json, "accessors", mark.accessors);
    truncateArray(document.json, "bufferViews", mark.bufferViews);
    document.json.erase("animations");
}

}  // namespace

bool isSafePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool prepareMeshPrimitive(const ModelMesh& mesh, std::vector<Point3> positions, PrimitiveData& data) {
    positions.resize(std::max(positions.size(), mesh.vertices.size()), Point3{0.0f, 0.0f, 0.0f});
    for (Point3& p : positions)
        for (float& c : p)
            c = finiteOr0(c);
    const auto copy = finiteCopy(mesh);
    return preparePrimitive(copy ? *copy : mesh, positions, data);
}

json appendMeshPrimitive(GltfWriter& writer, const ModelMesh& mesh, std::vector<Point3> positions) {
    PrimitiveData data;
    if (!prepareMeshPrimitive(mesh, std::move(positions), data))
        return nullptr;
    return appendPrimitive(writer.document, data, addMaterial(writer, mesh));
}

std::array<float, 4> anglesToQuaternion(const std::array<std::int32_t, 3>& angles) {
    float s[3];
    float c[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const float h = static_cast<float>(angles[i]) * kPi * kInvUnit;
        s[i] = std::sin(h);
        c[i] = std::cos(h);
    }
    // qX(a0) * (qY(a1) * qZ(a2)), written out.
    const float x = c[0] * s[1] * s[2] + s[0] * c[1] * c[2];
    const float y = c[0] * s[1] * c[2] - s[0] * c[1] * s[2];
    const float z = c[0] * c[1] * s[2] + s[0] * s[1] * c[2];
    const float w = c[0] * c[1] * c[2] - s[0] * s[1] * s[2];
    return {x, y, z, w};
}

std::int32_t addMaterial(GltfWriter& writer, const ModelMesh& mesh) {
    const auto cacheKey = std::make_tuple(mesh.textureIndex, mesh.blend, mesh.doubleSided);
    if (const auto it = writer.materialCache.find(cacheKey); it != writer.materialCache.end())
        return it->second;
    const auto [numberIt, added] = writer.textureNumbers.try_emplace(
        mesh.textureIndex, static_cast<std::int32_t>(writer.textureNumbers.size()));
    const std::int32_t number = numberIt->second;

    // A texture index past the scene's textures (a scene changed after it was
    // built) is named like a texture without id and gets no image.
    const Texture* texture = nullptr;
    if (mesh.textureIndex >= 0 && static_cast<std::size_t>(mesh.textureIndex) < writer.scene.textures.size())
        texture = &writer.scene.textures[static_cast<std::size_t>(mesh.textureIndex)];

    json material;
    material["name"] = mesh.textureIndex >= 0
                           ? fmt::format("m{}_tex{}", number,
                                         texture ? splitTextureName(texture->name).second : std::string())
                           : fmt::format("m{}_untextured", number);
    material["doubleSided"] = mesh.doubleSided != 0;
    material["pbrMetallicRoughness"] = {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}};
    material["extras"] = {{"tovrin_blend", mesh.blend}};
    if (mesh.blend == kBlendCutout)
        material["alphaMode"] = "MASK";
    else if (mesh.blend >= kBlendHalf)
        material["alphaMode"] = "BLEND";

    if (texture) {
        const std::string key = mods::textureKey(writer.scene, *texture);
        if (!key.empty()) {
            auto slot = writer.textureSlots.find(mesh.textureIndex);
            if (slot == writer.textureSlots.end()) {
                json& doc = writer.document.json;
                if (!doc.contains("images")) {
                    doc["images"] = json::array();
                    doc["textures"] = json::array();
                    doc["samplers"] =
                        json::array({{{"magFilter", kFilterNearest}, {"minFilter", kFilterNearest}}});
                }
                const std::filesystem::path image = writer.textureRoot / (key + ".png");
                doc["images"].push_back(
                    {{"uri", image.lexically_relative(writer.documentDir).generic_string()}});
                doc["textures"].push_back({{"sampler", 0}, {"source", doc["images"].size() - 1}});
                slot = writer.textureSlots
                           .emplace(mesh.textureIndex, static_cast<std::int32_t>(doc["textures"].size() - 1))
                           .first;
            }
            material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", slot->second}};
        }
    }

    json& materials = writer.document.json["materials"];
    materials.push_back(std::move(material));
    const auto index = static_cast<std::int32_t>(materials.size() - 1);
    writer.materialCache.emplace(cacheKey, index);
    return index;
}

std::vector<std::int32_t> buildModelNodes(GltfDocument& document, const ActorModel& model, const Pose& pose,
                                          GltfWriter& writer) {
    json& doc = document.json;
    const std::vector<Point3> points = posePoints(model, pose);
    const std::vector<NodeTransform> matrices = partWorldMatrices(pose);

    // All meshes of one object become the primitives of one glTF mesh, numbered
    // in order of the objects' first mesh that has a primitive.
    std::map<std::uint32_t, std::int32_t> meshOfObject;
    for (const ActorModelMesh& mesh : model.meshes) {
        json primitive =
            appendMeshPrimitive(writer, mesh, objectPointMap(model, mesh, pose, points, matrices));
        if (primitive.is_null())
            continue;
        auto it = meshOfObject.find(mesh.objectIndex);
        if (it == meshOfObject.end()) {
            doc["meshes"].push_back(
                {{"name", fmt::format("object{}", mesh.objectIndex)}, {"primitives", json::array()}});
            it = meshOfObject.emplace(mesh.objectIndex, static_cast<std::int32_t>(doc["meshes"].size() - 1))
                     .first;
        }
        doc["meshes"][static_cast<std::size_t>(it->second)]["primitives"].push_back(std::move(primitive));
    }

    json& nodes = doc["nodes"];
    nodes.push_back(rootNode(true));
    const std::size_t root = nodes.size() - 1;
    doc["scenes"] = json::array({{{"nodes", json::array({root})}}});

    std::vector<std::int32_t> result;
    if (pose.nodes.empty()) {
        for (const auto& [object, mesh] : meshOfObject) {
            nodes.push_back({{"name", fmt::format("object{}", object)}, {"mesh", mesh}});
            nodes[root]["children"].push_back(nodes.size() - 1);
        }
        return result;
    }

    result.reserve(pose.nodes.size());
    for (std::size_t k = 0; k < pose.nodes.size(); ++k) {
        const PoseNode& n = pose.nodes[k];
        const auto q = anglesToQuaternion(n.angles);
        json node = {{"name", fmt::format("part{}", k + 1)},
                     {"translation", {n.translation[0], n.translation[1], n.translation[2]}},
                     {"rotation", {q[0], q[1], q[2], q[3]}},
                     {"scale", {n.scale[0] / 4096.0, n.scale[1] / 4096.0, n.scale[2] / 4096.0}}};
        if (n.objectIndex >= 0)
            if (const auto it = meshOfObject.find(static_cast<std::uint32_t>(n.objectIndex));
                it != meshOfObject.end())
                node["mesh"] = it->second;
        nodes.push_back(std::move(node));
        result.push_back(static_cast<std::int32_t>(nodes.size() - 1));
    }
    const std::vector<std::int32_t> parents = treeParents(pose);
    for (std::size_t k = 0; k < pose.nodes.size(); ++k) {
        const std::size_t parent =
            parents[k] >= 0 ? static_cast<std::size_t>(result[static_cast<std::size_t>(parents[k])]) : root;
        json& children = nodes[parent]["children"];
        if (children.is_null())
            children = json::array();
        children.push_back(result[k]);
    }
    return result;
}

void exportModel(ModelExportContext& context, const ActorModel& model, std::span<const std::string> keys,
                 std::uint16_t clipId, const char* builtBy, std::vector<std::filesystem::path>* failed) {
    const auto save = [&](GltfDocument& document, const std::filesystem::path& path) {
        if (saveGltf(document, path, context.buffers, context.deferred))
            ++context.fileCount;
        else if (failed != nullptr)
            failed->push_back(path);
    };
    const std::string key = keys.size() >= 2 ? keys[1] : keys.empty() ? std::string() : keys[0];

    Pose p0;
    model.playAnimation(p0, clipId, kStartClip);

    std::string& ids = context.idsText;
    ids += fmt::format("{} {} {} objects={} parts={} anims=", model.id, key, builtBy, model.objects.size(),
                       p0.nodes.size());
    for (const Animation& a : model.animations)
        ids += fmt::format("{},", a.id);
    ids += '\n';

    // A key that is not a plain file name would place files outside the
    // export's folders; such a model keeps its id line and writes nothing.
    if (model.meshes.empty() || !isSafePathComponent(key) || !context.writtenKeys.insert(key).second)
        return;

    const std::filesystem::path modelPath =
        context.outputRoot / "models" / context.gameName / (key + ".gltf");
    {
        GltfDocument document = newGltfDocument(context.buffers);
        GltfWriter writer{document, context.scene, modelPath.parent_path(), context.outputRoot, {}, {}, {}};
        buildModelNodes(document, model, p0, writer);
        save(document, modelPath);
        context.buffers.bin = std::move(document.bin);
    }

    // Every animation file holds the same nodes, meshes and materials (their
    // image paths relative to the key's animation folder): built once, and
    // each clip is added to it, saved and taken off again.
    const std::filesystem::path animationDir = context.outputRoot / "animations" / context.gameName / key;
    std::optional<GltfDocument> document;
    std::vector<std::int32_t> nodes;
    for (const Animation& clip : model.animations) {
        if (clip.tod.frameCount() == 0)
            continue;
        if (!document) {
            document = newGltfDocument(context.buffers);
            GltfWriter writer{*document, context.scene, animationDir, context.outputRoot, {}, {}, {}};
            nodes = buildModelNodes(*document, model, p0, writer);
        }
        const DocumentMark mark = markOf(*document);
        if (!buildAnimation(*document, model, clip, p0, nodes))
            continue;
        save(*document, animationDir / fmt::format("{}.gltf", clip.id));
        rollBack(*document, mark);
    }
    if (document)
        context.buffers.bin = std::move(document->bin);
}

}  // namespace tn
