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

// The world meshes as one document; true when it was written.
bool exportWorld(ModelExportContext& context, const std::filesystem::path& path) {
    const Scene& scene = context.scene;
    GltfDocument document = newGltfDocument(context.buffers);
    GltfWriter writer{document, scene, path.parent_path(), context.outputRoot, {}, {}, {}};
    json& doc = document.json;
    doc["nodes"].push_back(
        {{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}, {"children", json::array()}});
    for (std::size_t j = 0; j < scene.worldMeshes.size(); ++j) {
        const ModelMesh& mesh = scene.worldMeshes[j];
        if (mesh.indices.empty())
            continue;  // keeps its number j: mod import finds meshes by it
        std::vector<Point3> positions;
        positions.reserve(mesh.vertices.size());
        for (const MeshVertex& v : mesh.vertices)
            positions.push_back({v.x, v.y, v.z});  // scene space, as stored
        json primitive = appendMeshPrimitive(writer, mesh, std::move(positions));
        if (primitive.is_null())
            continue;
        doc["meshes"].push_back({{"name", mesh.name}, {"primitives", json::array({std::move(primitive)})}});
        doc["nodes"].push_back(
            {{"name", fmt::format("{}#{}", j, mesh.name)}, {"mesh", doc["meshes"].size() - 1}});
        doc["nodes"][0]["children"].push_back(doc["nodes"].size() - 1);
    }
    doc["scenes"] = json::array({{{"nodes", json::array({0})}}});
    const bool saved = saveGltf(document, path, context.buffers, context.deferred);
    context.buffers.bin = std::move(document.bin);
    return saved;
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
