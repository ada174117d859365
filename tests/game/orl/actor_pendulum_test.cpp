// Pendulums: the set-up from the model's pose, the chain's shape and swing,
// the swing sound, the reach, and pendulums that do not swing.
#include <gtest/gtest.h>

#include <tuple>

#include "ground_fixture.h"
#include "player_fixture.h"
#include "support/actor_model_builder.h"

namespace tn::test {
namespace {

using game::OrlActor;

// A pendulum (type 8) whose model is a chain of `nodes` nodes played by clip
// 5; box maxY 300 (its length), margin 20.
struct PendulumLevel {
    Scene scene;
    std::unique_ptr<game::OrlWorld> world;
};

std::unique_ptr<PendulumLevel> pendulumWorld(std::size_t nodes, std::int16_t param, std::int16_t param2,
                                             std::uint32_t kind = 0) {
    auto out = std::make_unique<PendulumLevel>();
    OrlLevelWriter w = playerLevel({orlPlayerState(1, {1}), playerStep(1, 0)});
    const auto at = static_cast<std::uint32_t>(w.script.size());
    w.entity(orlEntity(0x07, {orlClass(8), orlPosition(160, kY0, 160), orlParam(param), orlParam2(param2),
                              orlFlags(kind), orlMargin(20), orlBoxLow(0, 300, 0), orlBoxHigh(0, 0, 0, 0)}));
    ChainModelOptions o;
    o.nodes = nodes;
    o.clipId = 5;
    o.turning = false;
    o.link = 0;
    out->scene.actorModels.push_back(makeChainModel(o));
    SceneActor sa;
    sa.source = at;
    out->scene.actors.push_back(sa);
    out->world = buildWorld(w, &out->scene);
    return out;
}

TEST(OrlPendulum, FirstSwing) {
    // Three nodes: segment 300 / 2 = 150. Swing entries: s = table[280] =
    // 1008; (1008 · 100) >> 13 = 12; node 2 gets (1008 · 12) >> 10 = 11,
    // node 1 (table[271] = 1023 · 12) >> 10 = 11. The swing angle is
    // (table[10] = -177 · 100) >> 10 = -18, below 0: direction 1, sound.
    auto p = pendulumWorld(3, 0, 61);
    game::OrlWorld& w = *p->world;
    w.audio.defs.push_back(game::SoundDef{.id = 61});
    w.updatePendulum(0);
    const OrlActor& a = w.actors[0];
    ASSERT_EQ(a.pose.nodes.size(), 3u);
    EXPECT_EQ(a.segmentLength, 150);
    EXPECT_EQ(a.param, 128);
    EXPECT_EQ(a.swingAmplitude, 128);  // 100 - 1, raised to param at once
    EXPECT_EQ(a.swingIndex, 284);
    // The chain's end: (150, 0) turned by 11 twice is (148, 4); the swing
    // turns it to y 148, z -1 (z < 0: the box reaches toward -z).
    EXPECT_EQ(std::make_tuple(a.radiusSq, a.radius, a.boxMaxY, a.boxMinZ, a.boxMaxZ),
              std::make_tuple(401u, 20, 148, -20, 0));
    EXPECT_EQ(
        std::make_tuple(a.pose.nodes[0].angles[0], a.pose.nodes[1].angles[0], a.pose.nodes[2].angles[0]),
        std::make_tuple(-18, 11, 11));
    EXPECT_EQ(std::make_pair(a.swingAngle, a.swingDirection),
              std::make_pair(std::int16_t{-18}, std::uint16_t{1}));
    EXPECT_TRUE(w.audio.isPlaying(61, 2));
    EXPECT_EQ(std::make_tuple(a.boxMinY, a.boxMinX, a.boxMaxX), std::make_tuple(0, -20, 20));
    EXPECT_EQ(std::make_tuple(a.transformOrigin.x, a.transformOrigin.y, a.transformOrigin.z),
              std::make_tuple(160, kY0, 160));
}

TEST(OrlPendulum, StillAndShortPendulums) {
    // kindFlags 0x400000: set up (reach = margin) but never swings.
    auto p = pendulumWorld(3, 0, 0, 0x400000);
    game::OrlWorld& w = *p->world;
    w.actors[0].angle = -5000;
    w.updatePendulum(0);
    w.updatePendulum(0);
    const OrlActor& a = w.actors[0];
    EXPECT_EQ(std::make_tuple(a.radius, a.radiusSq, a.swingIndex, a.swingAmplitude),
              std::make_tuple(20, 400u, 280, 100));
    // The heading keeps its sign within one turn: -(5000 & 0xfff).
    EXPECT_EQ(a.angle, -904);

    // One node: nothing to swing, the segment is not divided by zero.
    auto q = pendulumWorld(1, 0, 0);
    q->world->actors[0].angle = 5000;
    q->world->updatePendulum(0);
    q->world->updatePendulum(0);
    EXPECT_EQ(q->world->actors[0].pose.nodes.size(), 1u);
    EXPECT_EQ(std::make_tuple(q->world->actors[0].segmentLength, q->world->actors[0].swingIndex,
                              q->world->actors[0].angle),
              std::make_tuple(0, 0, 904));
}

}  // namespace
}  // namespace tn::test
