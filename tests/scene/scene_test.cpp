/*
 * Checks the scene model's plain data: the defaults of a new Scene and of its mesh, pose and actor
 * records; that actor models survive a move of the scene together with their clips; the mapping of
 * game points and angles into scene space; the round trip between game ids and text; and
 * destroyPointGroups on a run of point groups.
 */
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tn {
namespace {

TEST(Scene, NewSceneAndMeshDefaults) {
    const Scene s;
    EXPECT_EQ(s.game, GameId::orl);
    EXPECT_EQ(s.colourScale, 1.0f);
    EXPECT_EQ(s.engineFactor, 1.0f);
    EXPECT_FALSE(s.hasPlayerStart);
    EXPECT_EQ(s.playerStart, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(s.playerYaw, 0.0f);
    EXPECT_TRUE(s.textures.empty() && s.worldMeshes.empty() && s.actorModels.empty() && s.notes.empty());
    EXPECT_EQ(s.octreeVisits + s.primitiveCount + s.triangleCount, 0u);
    EXPECT_FALSE(s.engineFlag);

    const ModelMesh m;
    EXPECT_EQ(m.textureIndex, -1);
    EXPECT_EQ(m.linkIndex, -1);
    EXPECT_EQ(m.group, -1);
    EXPECT_EQ(m.blend, 0);
    EXPECT_EQ(m.sky, 0);
    EXPECT_EQ(m.skyDistance, 0.0f);

    const Pose p;
    EXPECT_EQ(p.markedNode, -1);
    EXPECT_EQ(p.clip, nullptr);
    EXPECT_EQ(p.status, 0u);

    const SceneActor a;
    EXPECT_EQ(a.scale, (std::array<std::int32_t, 3>{4096, 4096, 4096}));
}

TEST(Scene, ModelsAreHeldByValueWithTheirClips) {
    Scene s;
    ActorModel m;
    m.id = 12;
    m.animations.push_back({4, Tod{}});
    m.animations[0].tod.frameStarts = {0};
    s.actorModels.push_back(m);
    // Moving the scene carries its models and their animations along; findAnimation(4) returns 0,
    // the index of the clip with id 4.
    Scene moved = std::move(s);
    ASSERT_EQ(moved.actorModels.size(), 1u);
    EXPECT_EQ(moved.actorModels[0].findAnimation(4), 0);
    // An actor mesh is a mesh: every operation on a ModelMesh takes one.
    ActorModelMesh am;
    am.textureIndex = 3;
    const ModelMesh& base = am;
    EXPECT_EQ(base.textureIndex, 3);
}

TEST(Scene, SpaceConversionsAndGameText) {
    // Scene space negates y and z; a yaw of 1024 gives a negated quarter turn, and 0 stays 0.
    EXPECT_EQ(toScenePoint(game::V3{10, 20, 30}), (std::array<float, 3>{10, -20, -30}));
    EXPECT_FLOAT_EQ(toSceneYaw(1024), -std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(toSceneYaw(0), 0.0f);
    EXPECT_EQ(gameText(GameId::orl), "orl");
    EXPECT_EQ(gameText(GameId::rk), "rk");
    // Any value other than orl prints as rk, and only the exact lower-case text "orl" reads back
    // as orl.
    EXPECT_EQ(gameText(static_cast<GameId>(7)), "rk");
    EXPECT_EQ(gameFromText("orl"), GameId::orl);
    EXPECT_EQ(gameFromText("rk"), GameId::rk);
    EXPECT_EQ(gameFromText("ORL"), GameId::rk);  // any other text is the second game
}

TEST(Scene, DestroyPointGroupsFreesARun) {
    ActorModel m;
    m.objects = {{ModelPoint{}}, {ModelPoint{}, ModelPoint{}}, {ModelPoint{}}};
    // Only groups 1 and 2 are freed: group 1 drops its storage to capacity 0, while group 0,
    // outside the span, keeps its point.
    destroyPointGroups(std::span(m.objects).subspan(1, 2));
    EXPECT_EQ(m.objects[0].size(), 1u);
    EXPECT_EQ(m.objects[1].capacity(), 0u);
    EXPECT_TRUE(m.objects[2].empty());
}

}  // namespace
}  // namespace tn
