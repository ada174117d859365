#include "gltf/level_export.h"

#include <vector>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/durable.h"
#include "data/file_io.h"
#include "gltf/model_export.h"
#include "gltf/model_keys.h"

namespace tn {

using nlohmann::json;

namespace {

bool hasBaseFrames(const ActorModel& model) {
    return model.basePose.frameStarts.size() >= 2;
}

// The clip a scene model is exported in: that of its first placed actor whose
// animation id names one of its clips, else its first clip, else 0.
std::uint16_t sceneClip(const Scene& scene, std::size_t index) {
    const ActorModel& model = scene.actorModels[index];
    for (const SceneActor& actor : scene.actors)
        if (actor.modelIndex == index && model.findAnimation(actor.animId) >= 0)
            return static_cast<std::uint16_t>(actor.animId);
    return model.animations.empty() ? 0 : model.animations.front().id;
}

// One world mesh that gives a primitive: where its data lies in the buffer.
struct WorldPrimitive {
    std::size_t mesh;  // index in the scene's world meshes
    std::size_t vertices;
    std::size_t indices;
    Point3 lo;
    Point3 hi;
    std::int32_t material;
    std::size_t offset[4];  // positions, texture coordinates, colours, indices
};

// Text of one level's world file, written to the file in pieces of this size.
constexpr std::size_t kWorldTextPiece = 64 * 1024;

// The world meshes as one document; true when it was written.
//
// A level has tens of thousands of world meshes, and a JSON tree of them
// (ten small objects each) would take many times the memory of the level.
// So the document is streamed: a first pass puts every primitive's data in
// the buffer and its material in a small document of materials, textures,
// images and the sampler; a second pass writes the members in their sorted
// order, each element made and serialised on its own by the same JSON values
// that a whole document would hold. The text is the one that saveGltf gives
// for that document: every mesh has one primitive, the nodes form a plain
// tree under the root (whose "children" is left out when it has none), and
// members without elements are left out.
bool exportWorld(ModelExportContext& context, const std::filesystem::path& path) {
    const Scene& scene = context.scene;
    GltfDocument materials = newGltfDocument();
    GltfWriter writer{materials, scene, path.parent_path(), context.outputRoot, {}, {}, {}};
    std::vector<std::uint8_t>& bin = context.buffers.bin;
    bin.clear();
    std::vector<WorldPrimitive> placed;
    PrimitiveData data;
    std::vector<Point3> positions;
    for (std::size_t j = 0; j < scene.worldMeshes.size(); ++j) {
        const ModelMesh& mesh = scene.worldMeshes[j];
        if (mesh.indices.empty())
            continue;  // keeps its number j: mod import finds meshes by it
        positions.clear();
        positions.reserve(mesh.vertices.size());
        for (const MeshVertex& v : mesh.vertices)
            positions.push_back({v.x, v.y, v.z});  // scene space, as stored
        if (!prepareMeshPrimitive(mesh, positions, data))
            continue;
        // A name that is not UTF-8 throws here, before the file is opened.
        (void)json(mesh.name).dump();
        WorldPrimitive p{j, data.vertices, data.indices.size(), data.lo, data.hi, addMaterial(writer, mesh),
                         {}};
        p.offset[0] = appendAligned(bin, data.xyz.data(), data.xyz.size() * sizeof(float));
        p.offset[1] = appendAligned(bin, data.uv.data(), data.uv.size() * sizeof(float));
        p.offset[2] = appendAligned(bin, data.colours.data(), data.colours.size());
        p.offset[3] = appendAligned(bin, data.indices.data(), data.indices.size() * sizeof(std::uint32_t));
        placed.push_back(p);
    }
    const json& small = materials.json;
    const auto memberText = [&](const char* name) {
        const auto it = small.find(name);
        return it != small.end() && !it->empty() ? it->dump() : std::string();
    };
    const std::string imagesText = memberText("images");
    const std::string materialsText = memberText("materials");
    const std::string samplersText = memberText("samplers");
    const std::string texturesText = memberText("textures");

    AtomicFileWriter file(path);
    std::string& text = context.buffers.text;
    text.clear();
    const auto spill = [&] {
        if (text.size() >= kWorldTextPiece) {
            file.append(text);
            text.clear();
        }
    };
    bool first = true;
    const auto member = [&](std::string_view name) {
        if (!first)
            text += ',';
        first = false;
        text += '"';
        text += name;
        text += "\":";
    };
    // An array member whose elements come from `element(i)` for i < count.
    const auto arrayMember = [&](std::string_view name, std::size_t count, const auto& element) {
        member(name);
        text += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0)
                text += ',';
            text += element(i).dump();
            spill();
        }
        text += ']';
    };
    const auto bound = [](const Point3& q) {
        return json::array({static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2])});
    };
    const std::size_t n = placed.size();

    text += '{';
    if (n != 0) {
        arrayMember("accessors", 4 * n, [&](std::size_t a) {
            const WorldPrimitive& p = placed[a / 4];
            switch (a % 4) {
                case 0:
                    return accessorJson(a, kGltfFloat, p.vertices, "VEC3", false, bound(p.lo), bound(p.hi));
                case 1:
                    return accessorJson(a, kGltfFloat, p.vertices, "VEC2", false, nullptr, nullptr);
                case 2:
                    return accessorJson(a, kGltfUnsignedByte, p.vertices, "VEC4", true, nullptr, nullptr);
                default:
                    return accessorJson(a, kGltfUnsignedInt, p.indices, "SCALAR", false, nullptr, nullptr);
            }
        });
    }
    member("asset");
    text += small.at("asset").dump();
    if (n != 0) {
        const std::size_t lengths[4] = {3 * sizeof(float), 2 * sizeof(float), 4, sizeof(std::uint32_t)};
        arrayMember("bufferViews", 4 * n, [&](std::size_t a) {
            const WorldPrimitive& p = placed[a / 4];
            const std::size_t k = a % 4;
            const std::size_t count = k == 3 ? p.indices : p.vertices;
            return bufferViewJson(p.offset[k], count * lengths[k],
                                  k == 3 ? kGltfElementArrayBuffer : kGltfArrayBuffer);
        });
        text += ',';
        file.append(text);
        text.clear();
        appendBuffersMember(file, bin, context.buffers);
    }
    if (!imagesText.empty()) {
        member("images");
        text += imagesText;
    }
    if (!materialsText.empty()) {
        member("materials");
        text += materialsText;
    }
    if (n != 0) {
        arrayMember("meshes", n, [&](std::size_t i) {
            const WorldPrimitive& p = placed[i];
            return json{{"name", scene.worldMeshes[p.mesh].name},
                        {"primitives", json::array({primitiveJson(4 * i, p.material)})}};
        });
    }
    // Node 0 is the root, node i + 1 shows mesh i.
    arrayMember("nodes", n + 1, [&](std::size_t i) {
        if (i == 0) {
            json root = {{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}};
            if (n != 0) {
                json children = json::array();
                for (std::size_t c = 1; c <= n; ++c)
                    children.push_back(c);
                root["children"] = std::move(children);
            }
            return root;
        }
        const WorldPrimitive& p = placed[i - 1];
        return json{{"name", fmt::format("{}#{}", p.mesh, scene.worldMeshes[p.mesh].name)}, {"mesh", i - 1}};
    });
    if (!samplersText.empty()) {
        member("samplers");
        text += samplersText;
    }
    member("scene");
    text += "0";
    member("scenes");
    text += json::array({{{"nodes", json::array({0})}}}).dump();
    if (!texturesText.empty()) {
        member("textures");
        text += texturesText;
    }
    text += '}';
    file.append(text);
    return file.commit(context.deferred).empty();
}

}  // namespace

std::uint64_t exportModels(const Scene& scene, const std::filesystem::path& outputRoot,
                           const ActorModel* const* simulationModels, std::uint64_t count,
                           std::vector<std::filesystem::path>* failed, DeferredFlush& deferred) {
    const std::string gameName(gameText(scene.game));
    const std::string level = asciiLower(scene.level);
    ModelExportContext context{
        fmt::format("# {} {}: level asset id, model id (models/{}/<model id>.gltf), built by "
                    "scene|simulation, parts, anim ids\n",
                    gameName, scene.level, gameName),
        {},
        outputRoot,
        gameName,
        scene,
        0,
        {},
        &deferred};

    for (const bool withFrames : {true, false}) {
        for (std::size_t i = 0; i < scene.actorModels.size(); ++i) {
            const ActorModel& model = scene.actorModels[i];
            if (hasBaseFrames(model) != withFrames)
                continue;
            const std::vector<std::string> keys = modelKeys(scene, i);
            exportModel(context, model, keys, sceneClip(scene, i), "scene", failed);
        }
        for (std::uint64_t i = 0; simulationModels != nullptr && i < count; ++i) {
            const ActorModel* model = simulationModels[i];
            if (model == nullptr || hasBaseFrames(*model) != withFrames)
                continue;
            const std::vector<std::string> keys = modelIds(scene, *model);
            exportModel(context, *model, keys,
                        model->animations.empty() ? std::uint16_t{0} : model->animations.front().id,
                        "simulation", failed);
        }
    }

    // A level name that is not a plain file name would place the world file
    // and the id list outside the game's models folder.
    if (!isSafePathComponent(level))
        return context.fileCount;
    const std::filesystem::path models = outputRoot / "models" / gameName;
    if (!scene.worldMeshes.empty()) {
        const std::filesystem::path world = models / level / "world.gltf";
        if (exportWorld(context, world))
            ++context.fileCount;
        else if (failed != nullptr)
            failed->push_back(world);
    }
    // The id list is not counted, but a list that cannot be written is
    // reported like any other file.
    const std::filesystem::path ids = models / (level + "-ids.txt");
    if (!writeFileAtomic(ids, context.idsText, &deferred).empty() && failed != nullptr)
        failed->push_back(ids);
    return context.fileCount;
}

std::uint64_t exportModels(const Scene& scene, const std::filesystem::path& outputRoot,
                           const ActorModel* const* simulationModels, std::uint64_t count,
                           std::vector<std::filesystem::path>* failed) {
    DeferredFlush deferred(outputRoot);
    std::uint64_t written = exportModels(scene, outputRoot, simulationModels, count, failed, deferred);
    // A glTF file that did not reach the disk is not counted as written.
    for (const std::filesystem::path& path : deferred.flush()) {
        if (path.extension() == ".gltf" && written > 0)
            --written;
        if (failed != nullptr)
            failed->push_back(path);
    }
    return written;
}

}  // namespace tn
