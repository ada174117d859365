// Attaching actors: weights summed up the carrier chain (capped through a
// loop), detaching, hanging at a part with and without keeping the place,
// world points through up to eight carriers, the carried actor's position and
// yaw, the registry's attachment frames and a carried body riding a moving
// carrier through RkWorld::move on a written level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "scene/scene.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using Rows = RkMatrix3;
using test::kQuarterYaw;

class RkAttachTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
};

RkActor& addActor(RkWorld& w, int id, std::int16_t weight = 0) {
    RkActor& a = w.actors.emplace_back();
    a.id = id;
    a.serial = static_cast<std::uint32_t>(100 + id);
    a.weight = weight;
    w.activeCacheOwner = nullptr;
    return a;
}

PoseNode part(std::int32_t parent, std::array<std::int32_t, 3> t) {
    PoseNode n;
    n.parent = parent;
    n.translation = t;
    return n;
}

void expectPoint(const V3& got, const V3& want, const char* what) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.z, want.z) << what;
}

TEST_F(RkAttachTest, WeightsAreSummedUpTheChain) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = addActor(w, 10, 5);
    RkActor& b = addActor(w, 11, 10);
    RkActor& c = addActor(w, 12, 20);
    w.attachActor(c, b);
    EXPECT_EQ(b.parentId, 12);
    EXPECT_EQ(c.weight, 30);
    w.attachActor(b, a);
    EXPECT_EQ(a.weight, 5);
    EXPECT_EQ(b.weight, 15);
    EXPECT_EQ(c.weight, 35);

    // Moving A to C takes its weight off B and C, then adds it to C.
    a.flagsA = 0x20f;
    w.attachActor(c, a);
    EXPECT_EQ(a.parentId, 12);
    EXPECT_EQ(b.weight, 10);
    EXPECT_EQ(c.weight, 35);
    EXPECT_EQ(a.flagsA, 0x20fu);  // B is no platform: the carried bits stay
    // Leaving a platform (kind 0x8) clears the carried bits 0x208.
    c.kindFlags = 0x8;
    w.attachActor(b, a);
    EXPECT_EQ(a.flagsA, 0x7u);
    EXPECT_EQ(b.weight, 15);
    EXPECT_EQ(c.weight, 35);

    a.parentPart = 3;
    a.attachLoose = 1;
    w.detachActor(a);
    EXPECT_EQ(a.parentId, -1);
    EXPECT_EQ(a.parentPart, -1);
    EXPECT_EQ(a.attachLoose, 0);
    EXPECT_EQ(b.weight, 10);
    EXPECT_EQ(c.weight, 30);

    // A carrier id that names no actor: only the three members are reset.
    a.parentId = 99;
    a.parentPart = 2;
    a.attachLoose = 1;
    w.detachActor(a);
    EXPECT_EQ(a.parentId, -1);
    EXPECT_EQ(a.parentPart, -1);
    EXPECT_EQ(a.attachLoose, 0);
    EXPECT_EQ(b.weight, 10);
    EXPECT_EQ(c.weight, 30);
    // Players carry as ids 0 and 1.
    w.attachActor(w.players[1], a);
    EXPECT_EQ(a.parentId, 1);
    EXPECT_EQ(w.players[1].weight, 5);
}

TEST_F(RkAttachTest, WeightWalksThroughACarrierLoopStopAtTheCap) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = addActor(w, 10, 1);
    RkActor& b = addActor(w, 11, 1);
    w.attachActor(a, b);  // A carries B
    EXPECT_EQ(a.weight, 2);
    w.attachActor(b, a);  // and B carries A: the loop is accepted
    // A's weight 2 is added 64 times along B, A, B, A, ...: 32 times each.
    EXPECT_EQ(b.weight, 1 + 32 * 2);
    EXPECT_EQ(a.weight, 2 + 32 * 2);
    // Detaching walks the loop the same 64 steps with −66.
    w.detachActor(a);
    EXPECT_EQ(a.parentId, -1);
    EXPECT_EQ(b.weight, 65 - 32 * 66);
    EXPECT_EQ(a.weight, 66 - 32 * 66);
    // An actor that carries itself.
    RkActor& s = addActor(w, 12, 3);
    w.attachActor(s, s);
    EXPECT_EQ(s.weight, 3 + 64 * 3);
}

TEST_F(RkAttachTest, PartToWorldFollowsEightCarriers) {
    // Actor k (id 10 + k) hangs on actor k + 1 at offset (1, 0, 0) and stands
    // at (100k, 0, 0): a point of actor 0 passes through eight carriers and
    // then through the transform of the actor reached.
    RkWorld w(RkWorld::Blank{});
    std::vector<RkActor*> chain;
    for (int k = 0; k <= 10; ++k) {
        RkActor& a = addActor(w, 10 + k);
        a.position = {100 * k, 0, 0};
        a.attachOffset = {1, 0, 0};
        if (k < 10)
            a.parentId = 11 + k;
        chain.push_back(&a);
    }
    struct Case {
        int depth;
        V3 want;
    };
    const Case cases[] = {{0, {808, 0, 0}}, {7, {101, 0, 0}}, {8, {0, 0, 0}}};
    for (const Case& c : cases)
        expectPoint(w.partToWorld(*chain[0], -1, {}, c.depth), c.want, "depth");
    // Nine actors from the top: the walk reaches the last one.
    expectPoint(w.partToWorld(*chain[2], -1, {}, 0), {1008, 0, 0}, "from actor 2");
}

TEST_F(RkAttachTest, PointsOfPartsInTheWorld) {
    RkWorld w(RkWorld::Blank{});
    RkActor& carrier = addActor(w, 10);
    carrier.position = {1000, 0, 0};
    RkActor& a = addActor(w, 11);
    a.position = {10, 20, 30};
    a.angles = {0, 1024, 0};
    a.pose.nodes = {part(-1, {100, 0, 0})};
    // Not carried: the part's origin (100, 0, 0) turned a quarter is (0, 0, −100).
    expectPoint(w.partPoint(a, 0), {10, 20, -70}, "free");
    // Carried with attachYaw a quarter turn and offset (5, 0, 0): the origin
    // becomes (5, 0, −100) in the carrier's frame; its own angles no longer count.
    a.parentId = 10;
    a.attachYaw = 1024;
    a.attachOffset = {5, 0, 0};
    expectPoint(w.partPoint(a, 0), {1005, 0, -100}, "carried");
    // The same through partToWorld with a point of its own: (0, 0, 10) turned
    // is (10, 0, 0), plus the offset.
    expectPoint(w.partToWorld(a, -1, {0, 0, 10}, 0), {1015, 0, 0}, "point");
    // Components are cut to 16 bits: 1000 + 40000 wraps to −24536.
    a.attachOffset = {40000 - 0x10000, 0, 0};
    expectPoint(w.partToWorld(a, -1, {}, 0), {1000 + 40000 - 0x10000, 0, 0}, "wrapped offset");
    carrier.position = {32000, 0, 0};
    a.attachOffset = {1000, 0, 0};
    expectPoint(w.partToWorld(a, -1, {}, 0), {33000 - 0x10000, 0, 0}, "wrapped sum");
}

TEST_F(RkAttachTest, AttachedPositionAndYaw) {
    RkWorld w(RkWorld::Blank{});
    RkActor& carrier = addActor(w, 10);
    carrier.position = {1000, 0, 0};
    carrier.angles = {0, 1024, 0};
    carrier.pose.nodes = {part(-1, {0, -50, 0})};
    RkActor& a = addActor(w, 11);
    a.parentId = 10;
    a.attachOffset = {10, 0, 0};
    struct Case {
        const char* name;
        std::int32_t parentPart;
        std::int16_t attachYaw;
        V3 position;
        std::int16_t yaw;
    };
    // The carrier faces +x (yaw 1024); (10, 0, 0) in its frame is (0, 0, −10).
    // An attachYaw of 512 adds an eighth: atan2(2896, −2896) = 1536.
    const Case cases[] = {
        {"whole carrier", -1, 0, {1000, 0, -10}, 1024},
        {"whole carrier, eighth turn", -1, 512, {1000, 0, -10}, 1536},
        {"part 0", 0, 0, {1000, -50, -10}, 1024},
    };
    for (const Case& c : cases) {
        a.parentPart = c.parentPart;
        a.attachYaw = c.attachYaw;
        std::int16_t yaw = -1;
        expectPoint(w.attachedPosition(a, carrier, &yaw), c.position, c.name);
        EXPECT_EQ(yaw, c.yaw) << c.name;
        expectPoint(w.attachedPosition(a, carrier, nullptr), c.position, c.name);
    }
}

TEST_F(RkAttachTest, AttachAtPartKeepsOrMovesTheActor) {
    struct Case {
        const char* name;
        std::int16_t carrierYaw;
        std::int32_t attachPartIndex;
        bool keep;
        V3 carriedAt;
        std::array<std::int32_t, 3> offset;
        std::int16_t attachYaw;
        V3 after;
    };
    // Carrier at (100, 0, 0) with part 0 at (0, −50, 0); the carried actor's yaw is 1324.
    const Case cases[] = {
        // An identity frame: the offset is the difference, the place stays.
        {"keep, identity frame", 0, -1, true, {130, -20, 40}, {30, -20, 40}, 1324, {130, -20, 40}},
        // Turned a quarter: (0, 0, 100) in the world is (−100, 0, 0) in the frame.
        {"keep, turned frame", 1024, -1, true, {100, 0, 100}, {-100, 0, 0}, 300, {100, 0, 100}},
        {"keep, part", 0, 0, true, {100, 0, 0}, {0, 50, 0}, 1324, {100, 0, 0}},
        {"to the part's origin", 0, 0, false, {7, 7, 7}, {0, 0, 0}, 0, {100, -50, 0}},
        {"to the turned part's origin", 1024, 0, false, {7, 7, 7}, {0, 0, 0}, 0, {100, -50, 0}},
    };
    for (const Case& c : cases) {
        RkWorld w(RkWorld::Blank{});
        RkActor& carrier = addActor(w, 10, 4);
        carrier.position = {100, 0, 0};
        carrier.angles = {0, c.carrierYaw, 0};
        carrier.attachPartIndex = c.attachPartIndex;
        carrier.pose.nodes = {part(-1, {0, -50, 0})};
        RkActor& old = addActor(w, 12, 0);
        RkActor& a = addActor(w, 11, 3);
        a.position = c.carriedAt;
        a.angles = {0, 1324, 0};
        a.flagsA = 0x20f;
        a.attachYaw = 99;
        a.attachOffset = {9, 9, 9};
        w.attachActor(old, a);
        w.attachAtPart(carrier, a, c.keep);
        EXPECT_EQ(a.parentId, 10) << c.name;
        EXPECT_EQ(a.parentPart, c.attachPartIndex) << c.name;
        EXPECT_EQ(a.attachOffset, c.offset) << c.name;
        EXPECT_EQ(a.attachYaw, c.attachYaw) << c.name;
        expectPoint(a.position, c.after, c.name);
        EXPECT_EQ(a.flagsA, 0x7u) << c.name;  // it had a carrier: 0x208 goes
        EXPECT_EQ(old.weight, 0) << c.name;
        EXPECT_EQ(carrier.weight, 7) << c.name;
    }
}

TEST_F(RkAttachTest, AttachAtPartOnItsOwnRiderDetachesTheCarrierFirst) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = addActor(w, 10, 5);
    RkActor& b = addActor(w, 11, 10);
    w.attachActor(b, a);  // B carries A
    EXPECT_EQ(b.weight, 15);
    w.attachAtPart(a, b, false);  // now A is to carry B
    EXPECT_EQ(a.parentId, -1);
    EXPECT_EQ(b.parentId, 10);
    EXPECT_EQ(b.weight, 10);
    EXPECT_EQ(a.weight, 15);
}

TEST_F(RkAttachTest, RegistryHangsRigidBodiesInTheCarriersFrame) {
    RkWorld w(RkWorld::Blank{});
    RkActor& carrier = w.players[1];
    carrier.angles = {0, 1024, 0};
    carrier.position = {40, 0, 0};
    carrier.marked = 1;
    RkActor& a = addActor(w, 10);
    a.kindFlags = 0x40000;  // a box
    a.boxLow = {-100, 20, -10};
    a.boxHigh = {99, -19, 9};
    a.radius = 150;
    a.marked = 1;
    a.parentId = 1;
    a.parentPart = -1;
    a.position = {40, 0, 0};
    struct Case {
        const char* name;
        std::uint8_t loose;
        std::int32_t parentId;
        bool attached;
        Rows toWorld;
    };
    const Case cases[] = {
        {"rigid", 0, 1, true, kQuarterYaw},
        {"loose", 1, 1, false, {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}},
        {"no such carrier", 0, 77, false, {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}},
    };
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    for (const Case& c : cases) {
        a.attachLoose = c.loose;
        a.parentId = c.parentId;
        w.syncBodies(nullptr);
        rkm::Body& body = w.bodyFor(a);
        if (c.attached) {
            ASSERT_EQ(body.attachment, &body.attachmentStore) << c.name;
            EXPECT_EQ(body.attachmentStore.m, kQuarterYaw) << c.name;
            EXPECT_EQ(body.attachmentStore.t, (std::array<std::int32_t, 3>{40, 0, 0})) << c.name;
        } else {
            EXPECT_EQ(body.attachment, nullptr) << c.name;
        }
        // The proxy is rebuilt: a box long in x turns with the carrier.
        if (body.proxy != nullptr)
            body.proxy->flags |= 0xf0000000u;
        rkm::updateProxy(body, reg.pool);
        ASSERT_NE(body.proxy, nullptr);
        EXPECT_EQ(body.proxy->toWorld.m, c.toWorld) << c.name;
    }
}

// A room of half size `half` split once, so that every query finds its walls.
BzeFile roomLevel(int half) {
    auto room = test::rkBoxRoom(static_cast<std::int16_t>(half));
    room.buildOctree(2, 1);
    test::RkLevelWriter level;
    level.addCollision(room.write());
    level.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    level.stream.chunk(7, {test::rkId(3), test::rkPosition(0, 0, 0)});
    level.stream.end();
    return level.parse();
}

// A sphere that no gravity pulls.
void makeFloatingSphere(RkActor& a, int r, V3 at) {
    test::makeSphere(a, r, at);
    a.flagsB = 0x200;
}

TEST_F(RkAttachTest, CarriedBoxRidesAMovingCarrier) {
    // The carrier (a small sphere taking no part in collision) moves 100
    // along z under RkWorld::move, turned `yaw`; a box 200 long in x, 20
    // thick in z rides it, its place kept up with attachedPosition. A sphere
    // of radius 30 then moves along +x at z = 100 into the box: it stops at
    // x ≈ −130 when the box lies along x and at x ≈ −40 when the carrier's
    // quarter turn has laid it along z.
    struct Case {
        std::int16_t yaw;
        int stopLow, stopHigh;
    };
    const Case cases[] = {{0, -140, -125}, {1024, -50, -35}};
    const Scene scene;
    const BzeFile file = roomLevel(400);
    for (const Case& c : cases) {
        RkBodyRegistry::instance().reset();
        RkWorld w(file, &scene, nullptr, 0);
        w.frameStep = 2;
        RkStateRec follow;  // the step is followed at once
        follow.stateFlags = 0x20000;
        follow.param30 = 4096;
        RkActor& carrier = w.players[1];
        makeFloatingSphere(carrier, 20, {0, 0, 0});
        carrier.angles = {0, c.yaw, 0};
        RkActor& box = addActor(w, 50);
        box.kindFlags = 0x40000 | 0x8;
        box.boxLow = {-100, 20, -10};
        box.boxHigh = {99, -19, 9};
        box.radius = 150;
        box.marked = 1;
        box.present = 1;
        w.attachActor(carrier, box);
        std::vector<RkActor*> touched;
        for (int t = 0; t < 10; ++t) {
            const RkMoveResult r = w.move(carrier, {0, 0, 10}, touched, &follow, {});
            carrier.position = {carrier.position.x + r.moved.x, carrier.position.y + r.moved.y,
                                carrier.position.z + r.moved.z};
            const V3 was = box.position;
            box.position = w.attachedPosition(box, carrier, nullptr);
            w.markBodyMoved(
                box, was, box.angles[0], box.angles[1], box.angles[2],
                {box.boxLow[0], box.boxLow[1], box.boxLow[2], box.boxHigh[0], box.boxHigh[1], box.boxHigh[2]},
                true);
        }
        expectPoint(carrier.position, {0, 0, 100}, "carrier");
        expectPoint(box.position, {0, 0, 100}, "box");

        RkActor& p = w.players[0];
        makeFloatingSphere(p, 30, {-300, 0, 100});
        p.kindFlags |= 0x100;
        for (int t = 0; t < 40; ++t) {
            const RkMoveResult r = w.move(p, {10, 0, 0}, touched, &follow, {});
            p.position = {p.position.x + r.moved.x, p.position.y + r.moved.y, p.position.z + r.moved.z};
        }
        EXPECT_GE(p.position.x, c.stopLow) << c.yaw;
        EXPECT_LE(p.position.x, c.stopHigh) << c.yaw;
    }
}

}  // namespace
}  // namespace tn::game
