/*
 * Builds a fixed Scene from small literal textures and meshes plus chain models from
 * makeChainModel, each model altered to hit one export case, then places actors by model index.
 * writeTexturePngs writes images only for textures that mods::textureKey names, at that key's path
 * under the output root.
 */
#include "support/export_scene_builder.h"

#include <fmt/format.h>

#include "gltf/model_keys.h"
#include "support/actor_model_builder.h"
#include "support/png_writer.h"
#include "support/tools.h"

namespace tn::test {

namespace {

Texture texture(const std::string& level, int id, std::int32_t size) {
    Texture t;
    t.name = fmt::format("{}/tex/{}", level, id);
    t.width = size;
    t.height = size;
    // Holds size x size RGBA pixels: 16 bytes for the 2 x 2 texture and 4 for the 1 x 1.
    t.rgba.assign(static_cast<std::size_t>(size * size * 4), 0);
    for (std::size_t i = 0; i < t.rgba.size(); i += 4) {
        // Red follows the byte index truncated to 8 bits: 0 at i = 0, 160 at i = 4, and 64 at i =
        // 8 (320 - 256); green carries the id.
        t.rgba[i] = static_cast<std::uint8_t>(40 * i);
        t.rgba[i + 1] = static_cast<std::uint8_t>(id);
        t.rgba[i + 2] = 200;
        t.rgba[i + 3] = 255;
    }
    return t;
}

MeshVertex vertex(float x, float y, float z, float u, float v) {
    MeshVertex m;
    m.x = x, m.y = y, m.z = z, m.u = u, m.v = v;
    m.r = 128, m.g = 100, m.b = 64, m.a = 255;
    return m;
}

}  // namespace

Scene makeExportScene(GameId game, const std::string& level) {
    Scene scene;
    scene.game = game;
    scene.level = level;
    scene.textures.push_back(texture(level, 117, 2));
    scene.textures.push_back(texture(level, 5, 1));

    ModelMesh w0;
    w0.name = level + "_w0";
    w0.textureIndex = 0;
    w0.vertices = {vertex(0, 0, 0, 0, 0), vertex(100, 0, 0, 1, 0), vertex(100, 0, -100, 1, 1),
                   vertex(0, 0, -100, 0, 1)};
    w0.indices = {0, 1, 2, 0, 2, 3};
    ModelMesh w1;
    w1.name = level + "_w1";
    // One vertex and no indices gives the mesh case that has no index list.
    w1.vertices = {vertex(1, 2, 3, 0, 0)};
    ModelMesh w2;
    w2.name = level + "_w2";
    w2.blend = kBlendHalf;
    w2.doubleSided = 1;
    w2.vertices = {vertex(-5, 10, 0, 0, 0), vertex(5, 10, 0, 0, 0), vertex(0, 20, 7.5f, 0, 0)};
    w2.indices = {0, 1, 2};
    scene.worldMeshes = {w0, w1, w2};

    ChainModelOptions chain;
    chain.clipId = 3;
    ActorModel m0 = makeChainModel(chain);
    m0.id = 10;
    ChainModelOptions slow = chain;
    slow.clipId = 7;
    slow.resolution = 4;
    slow.clipFrames = 4;
    slow.link = 300;  // tells the clips' poses apart
    // m0 keeps whatever makeChainModel gave it and gains the first clip of the second chain (id
    // 7), then the frameless clip 9.
    m0.animations.push_back(makeChainModel(slow).animations.front());
    Animation empty;
    empty.id = 9;
    m0.animations.push_back(empty);

    ChainModelOptions one;
    one.nodes = 2;
    one.clipId = 1;
    ActorModel m1 = makeChainModel(one);
    m1.id = 11;
    // Replaces the base pose with a default-built Tod.
    m1.basePose = Tod{};

    ActorModel m2 = makeChainModel(one);
    m2.id = 12;
    m2.meshes.clear();

    ChainModelOptions player;
    player.nodes = 2;
    player.link = 50;
    player.clipId = 2;
    player.pointsPerObject = 4;
    ActorModel m3 = makeChainModel(player);
    m3.id = 13;
    for (ActorModelMesh& mesh : m3.meshes) {
        mesh.textureIndex = 1;
        mesh.blend = kBlendCutout;
    }
    scene.actorModels = {m0, m1, m2, m3};

    SceneActor a;
    a.modelIndex = 0;
    // The same actor is pushed twice and only its clip changes between the pushes: 99 first, then
    // 7.
    a.animId = 99;
    scene.actors.push_back(a);
    a.animId = 7;
    scene.actors.push_back(a);
    SceneActor p;
    p.modelIndex = 3;
    p.kind = 7;
    // The player is marked by the player byte in the first game and by entity id 2 in the other.
    if (game == GameId::orl)
        p.player = 1;
    else
        p.entityId = 2;
    scene.actors.push_back(p);
    return scene;
}

void writeTexturePngs(const Scene& scene, const std::filesystem::path& outputRoot) {
    for (const Texture& t : scene.textures) {
        const std::string key = mods::textureKey(scene, t);
        // Textures without an override key are skipped. Keys may contain folders, so the parent
        // directory is created first.
        if (key.empty())
            continue;
        std::filesystem::create_directories((outputRoot / key).parent_path());
        writeBytes(outputRoot / (key + ".png"), pngFile(static_cast<std::uint32_t>(t.width),
                                                        static_cast<std::uint32_t>(t.height), t.rgba));
    }
}

}  // namespace tn::test
