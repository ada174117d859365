// Actor lookups, states and links of the first world.
#include <gtest/gtest.h>

#include "support/actor_model_builder.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;

// A world with `n` plain actors (tags 1..n) and one state table on the first.
std::unique_ptr<game::OrlWorld> worldWithActors(int n) {
    OrlLevelWriter w = worldLevel();
    OrlStepSpec walk, hop, again;
    walk.id = 10;
    walk.animId = 7;
    hop.id = 11;
    hop.animId = 7;
    hop.animMode = 0x40;
    again.id = 12;
    again.animId = 7;
    for (int k = 0; k < n; ++k) {
        std::vector<OrlTag> tags = {orlTagId(static_cast<std::int16_t>(k + 1))};
        if (k == 0)
            tags.insert(tags.end(),
                        {orlState(1, {10}), orlState(2, {11}), orlState(3, {12}), orlState(4, {99}),
                         orlState(5, {-16}), orlStep(walk), orlStep(hop), orlStep(again)});
        w.entity(orlEntity(0x07, tags));
    }
    return buildWorld(w);
}

TEST(OrlActorTable, FindActorByTag) {
    const auto world = worldWithActors(4);
    world->actors[1].tag = 3;  // two actors tagged 3: slots 1 and 2
    world->activeActors = {0, 2, 1, 3};
    EXPECT_EQ(world->findActorByTag(3), 2);  // earlier in the list, not the lower index
    world->actors[2].flags |= game::kOrlRemove;
    EXPECT_EQ(world->findActorByTag(3), 1);
    world->actors[1].free = 1;
    EXPECT_EQ(world->findActorByTag(3), -1);
    world->activeActors.push_back(77);  // an index past the table is passed over
    EXPECT_EQ(world->findActorByTag(4), 3);
}

TEST(OrlActorTable, EnterState) {
    const auto world = worldWithActors(1);
    OrlActor& a = world->actors[0];
    struct Row {
        std::int16_t state;
        std::int16_t stateIndex, step;
        std::uint16_t animIdAfter;
    };
    a.stepNo = 3;
    a.animId = 7;
    world->enterState(a, 42);  // no such state: nothing changes, not even stepNo
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.stepNo, a.animId), std::make_tuple(-1, -1, 3, 7));

    world->enterState(a, 1);  // step 10, animation 7, no previous step
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.stepNo, a.animId), std::make_tuple(0, 0, 0, 0));
    a.animId = 7;
    world->enterState(a, 2);  // step 11 has 0x40 and the same animation: it goes on
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.animId), std::make_tuple(1, 1, 7));
    world->enterState(a, 3);  // step 12: same animation without 0x40: restarted
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.animId), std::make_tuple(2, 2, 0));
    a.stepNo = 2;
    a.animId = 5;
    world->enterState(a, 4);  // first step id names no step
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.stepNo, a.animId), std::make_tuple(3, -1, 0, 0));
    world->enterState(a, 5);  // a list that ends at once
    EXPECT_EQ(std::make_tuple(a.state, a.step), std::make_tuple(4, -1));
}

// A three-node chain: node 0 at the root, nodes 1 and 2 each 100 along x
// under the one before, all without rotation.
Pose chainPose() {
    ChainModelOptions o;
    o.nodes = 3;
    o.link = 100;
    const ActorModel model = makeChainModel(o);
    Pose p;
    p.applyFrame(model.basePose, 0);
    return p;
}

TEST(OrlActorLinks, ThreeNodeChainByHand) {
    const auto world = worldWithActors(2);
    OrlActor& a = world->actors[0];
    a.pose = chainPose();
    ASSERT_EQ(a.pose.nodes.size(), 3u);
    ASSERT_EQ(std::make_tuple(a.pose.nodes[0].parent, a.pose.nodes[1].parent, a.pose.nodes[2].parent),
              std::make_tuple(-1, 0, 1));
    a.pos = {1000, 0, 2000};
    a.angle = 1024;  // facing +x
    a.angleX = a.angleZ = 0;

    // (0, 0, 10) in node 2: +100 x (node 2), +100 x (node 1), +0 (node 0) =
    // (200, 0, 10); the root turn by 1024 maps local z to +x and local x to -z.
    const game::OrlNodePoint q = world->nodePoint(0, 2, {0, 0, 10});
    EXPECT_TRUE(q.valid);
    EXPECT_EQ(std::make_tuple(q.point.x, q.point.y, q.point.z), std::make_tuple(1010, 0, 1800));
    std::uint16_t h = 0;
    const game::V3 l = world->linkPoint(0, 2, {0, 0, 10}, &h);
    EXPECT_EQ(std::make_tuple(l.x, l.z, h), std::make_tuple(1010, 1800, 1024));
    EXPECT_FALSE(world->nodePoint(0, 3, {}).valid);   // past the last node
    EXPECT_FALSE(world->nodePoint(0, -1, {}).valid);  // bit 15 set
    EXPECT_FALSE(world->nodePoint(0, static_cast<std::int16_t>(0x8002), {}).valid);

    // Actor 1 hangs on node 2 of actor 0 and is posed 100 past its heading.
    OrlActor& b = world->actors[1];
    b.parent = 0;
    b.linkNode = 2;
    b.relAngle = 100;
    EXPECT_EQ(world->actorHeading(1), 1124);
    // Its transform: columns of the link node's frame, here the turn by 1024.
    const auto m = world->actorTransform(1);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, (std::array<float, 9>{0, 0, 1, 0, 1, 0, -1, 0, 0}));
    // The attach point of node 2 of a pose placed as actor 0 is.
    const game::OrlNodePoint at = world->attachPoint(1, a.pose);
    EXPECT_EQ(std::make_tuple(at.valid, at.point.x, at.point.z), std::make_tuple(true, 1000, 1800));

    // A node index that the parent's pose lacks: the fallback, the parent's own
    // place and heading, plus prevRelAngle.
    b.linkNode = 5;
    b.prevRelAngle = 8;
    h = 0;
    const game::V3 f = world->linkPoint(1, -1, {0, 0, 100}, &h);
    EXPECT_EQ(h, 1032);  // parent heading 1024 + 8
    EXPECT_EQ(std::make_tuple(f.x - b.pos.x, f.z - b.pos.z), std::make_tuple(99, -2));
}

TEST(OrlActorLinks, FollowAttachDetach) {
    const auto world = worldWithActors(2);
    OrlActor& parent = world->actors[0];
    parent.pos = {500, -10, 700};
    parent.angle = 1024;
    parent.zone = 3;
    world->attachActor(1, 0, false);
    OrlActor& a = world->actors[1];
    EXPECT_EQ(std::make_tuple(a.parent, a.linkNode, a.zone, a.angle, a.pos.x, a.pos.y, a.pos.z),
              std::make_tuple(0, -1, 3, 1024, 500, -10, 700));
    EXPECT_EQ(parent.flags2 & 0x800, 0x800u);

    // A world delta of (0, 0, 100) with the parent facing +x: linkOffset x -100, z 0.
    world->followParent(1, {0, 0, 100});
    EXPECT_EQ(std::make_tuple(a.linkOffset.x, a.linkOffset.y, a.linkOffset.z), std::make_tuple(-100, 0, 0));
    // Placed back through the parent's frame: local -x is world +z.
    EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.z), std::make_tuple(500, 800));

    parent.child = 1;
    world->detachActor(1);
    EXPECT_EQ(std::make_tuple(a.parent, parent.child), std::make_tuple(-1, -1));
    world->followParent(1, {1, 1, 1});  // no parent: nothing
    EXPECT_EQ(a.linkOffset.x, -100);

    // The player's hand node only when it is valid; an actor's attack node.
    world->player.handNode = 4;
    EXPECT_EQ(world->attachNode(game::kOrlPlayerLink, true), -1);
    world->player.handValid = 1;
    EXPECT_EQ(world->attachNode(game::kOrlPlayerLink, true), 4);
    EXPECT_EQ(world->attachNode(game::kOrlPlayerLink, false), -1);
    parent.attackNode = 2;
    EXPECT_EQ(world->attachNode(0, true), 2);

    world->player.carrier = 0;
    parent.child = game::kOrlPlayerLink;
    world->player.flags = 0x15;
    world->player.platform = world->player.pole = 1;
    world->detachPlayer();
    EXPECT_EQ(std::make_tuple(parent.child, world->player.flags, world->player.carrier,
                              world->player.platform, world->player.pole, world->player.carrierNode),
              std::make_tuple(-1, 0x1u, -1, -1, -1, -1));
}

TEST(OrlActorLinks, LoopsEndAtTheDepthCap) {
    const auto world = worldWithActors(2);
    OrlActor& a = world->actors[0];
    OrlActor& b = world->actors[1];
    // Attached to itself, through a node it lacks: every climb meets itself again.
    a.parent = 0;
    a.linkNode = 0;
    a.angle = 100;
    a.relAngle = 10;
    EXPECT_EQ(world->actorHeading(0), 110);  // the cap treats the deepest as unparented
    EXPECT_FALSE(world->nodePoint(0, 0, {}).valid);
    // Two actors hanging on each other, each with a node their parent lacks.
    a.parent = 1;
    b.parent = 0;
    b.angle = 300;
    std::uint16_t h = 0;
    world->linkPoint(1, -1, {}, &h);
    // 64 links deep alternating 0,1,...: the last one reached (depth 64) is
    // actor 1 facing 300; prevRelAngle is 0 along the way.
    EXPECT_EQ(h, 300);
    // A parent slot that was freed counts as no parent.
    a.parent = 1;
    b.free = 1;
    EXPECT_EQ(world->actorHeading(0), 100);
}

TEST(OrlActorLinks, TransformOfAnOrientedActor) {
    const auto world = worldWithActors(1);
    OrlActor& a = world->actors[0];
    EXPECT_FALSE(world->actorTransform(0).has_value());  // no parent, not type 31
    a.type = 31;
    a.optionFlags = 0x20;
    EXPECT_EQ(world->actorTransform(0), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    a.matrix[1] = 2048;
    EXPECT_EQ((*world->actorTransform(0))[1], 0.5f);
}

}  // namespace
}  // namespace tn::test
