#include "gltf/model_keys.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tn {
namespace {

Texture named(const std::string& name) {
    Texture t;
    t.name = name;
    return t;
}

TEST(TextureKeys, SplitAndKey) {
    Scene rk;
    rk.game = GameId::rk;
    Scene orl;
    struct Case {
        const Scene* scene;
        std::string name;
        std::string level, id, key;
    } cases[] = {
        {&rk, "ABC/tex/117", "abc", "117", "textures/rk/abc/117"},
        {&orl, "L01A/tex/3", "l01a", "3", "textures/orl/l01a/3"},
        {&orl, "embedded.png", "", "", ""},  // an image a mod embeds
        {&orl, "abc/tex/", "abc", "", ""},   // empty texture id
        {&orl, "/tex/5", "", "5", "textures/orl//5"},
        {&orl, "a/tex/b/tex/c", "a", "b/tex/c", "textures/orl/a/b/tex/c"},  // only the first "/tex/" splits
        {&orl, "/tex", "", "", ""},
        {&rk, "\xc4Q/tex/9", "\xc4q", "9", "textures/rk/\xc4q/9"},  // ASCII lower case only
    };
    for (const auto& c : cases) {
        const auto [level, id] = splitTextureName(c.name);
        EXPECT_EQ(level, c.level) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(mods::textureKey(*c.scene, named(c.name)), c.key) << c.name;
    }
}

TEST(ModelKeys, ContentIdHashesPointsColoursAndTextureCoordinates) {
    ActorModel empty;
    EXPECT_EQ(modelContentId(empty), "m811c9dc5");
    ActorModel oneObject;
    oneObject.objects.resize(1);
    EXPECT_EQ(modelContentId(oneObject), "m7a0b824e");

    // -1.5 and 1.5 contribute -1 and 1; u = 0.5/4096 contributes 1 and v = -0.5/4096
    // contributes -1 (halves away from zero). The value is FNV-1a over these words
    // as computed independently.
    ActorModel m;
    m.objects = {{{-1.5f, 1.5f, 2.7f, 3, 0}}, {}};
    ActorModelMesh mesh;
    mesh.vertices = {{100, 200, 300, 0.5f / 4096.0f, -0.5f / 4096.0f, 1, 2, 3, 4}};
    mesh.indices = {0, 0, 0};
    m.meshes = {mesh};
    EXPECT_EQ(modelContentId(m), "m1aed02a8");

    // Vertex positions, indices and texture indexes do not count.
    ActorModel moved = m;
    moved.meshes[0].vertices[0].x = -5;
    moved.meshes[0].indices.clear();
    moved.meshes[0].textureIndex = 7;
    moved.id = 99;
    EXPECT_EQ(modelContentId(moved), modelContentId(m));
    // Points that have no 32-bit integer hash deterministically.
    ActorModel odd = m;
    odd.objects[0][0].x = NAN;
    odd.meshes[0].vertices[0].u = INFINITY;
    EXPECT_EQ(modelContentId(odd), modelContentId(odd));
    EXPECT_NE(modelContentId(odd), modelContentId(m));
}

Scene sceneWith(GameId game, const std::string& level) {
    Scene s;
    s.game = game;
    s.level = level;
    ActorModel a;
    a.id = 1234;
    a.objects = {{{1, 2, 3, 0, 0}}};
    ActorModel b;
    b.id = 77;
    s.actorModels = {a, b};
    return s;
}

SceneActor actor(std::uint32_t model, std::int16_t entity, std::uint8_t kind = 7, std::uint8_t player = 0) {
    SceneActor a;
    a.modelIndex = model;
    a.entityId = entity;
    a.kind = kind;
    a.player = player;
    return a;
}

TEST(ModelKeys, AssetIdPlayersAndContentId) {
    Scene rk = sceneWith(GameId::rk, "ABC");
    const std::string content = modelContentId(rk.actorModels[0]);
    rk.actors = {actor(1, 3), actor(0, 5), actor(0, 2), actor(0, 2), actor(0, 3)};
    EXPECT_EQ(modelKeys(rk, 0), (std::vector<std::string>{"abc/1234", "lepo", "vork", content}));
    EXPECT_EQ(modelKeys(rk, 1),
              (std::vector<std::string>{"abc/77", "vork", modelContentId(rk.actorModels[1])}));
    rk.actors = {actor(0, 3), actor(0, 2)};  // players in the order of their first actor
    EXPECT_EQ(modelKeys(rk, 0), (std::vector<std::string>{"abc/1234", "vork", "lepo", content}));
    EXPECT_THROW(modelKeys(rk, 2), std::out_of_range);

    Scene orl = sceneWith(GameId::orl, "L01A");
    orl.actors = {actor(0, 2, 8, 1), actor(0, 3, 7, 0)};  // kind 8 never names a player
    EXPECT_EQ(modelKeys(orl, 0), (std::vector<std::string>{"l01a/1234", content}));
    orl.actors.push_back(actor(0, 0, 10, 1));
    EXPECT_EQ(modelKeys(orl, 0), (std::vector<std::string>{"l01a/1234", "lepo", content}));

    // The same model in two levels: one content id, two asset ids.
    const Scene other = sceneWith(GameId::orl, "L02B");
    EXPECT_EQ(modelIds(other, orl.actorModels[0]), (std::vector<std::string>{"l02b/1234", content}));
    EXPECT_EQ(modelIds(orl, other.actorModels[0]), (std::vector<std::string>{"l01a/1234", content}));
}

}  // namespace
}  // namespace tn
