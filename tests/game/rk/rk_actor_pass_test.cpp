// The actor pass: sleep timers, the active and mark limits, level of detail
// and model variants, the frustum, zone and zone-rectangle culls with their
// keep bits, the oriented-box test, the player switch and the after-loop
// steps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "scene/actor_model.h"
#include "support/byte_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

// The camera at (0, 0, −2000) looks down +z: a point P lies at depth
// P.z + 2000, x = P.x and y = P.y · 0.625 in the pass's camera space. The
// previous eye is the same, so the sleep step is (0 + 12330) >> 12 = 3.
struct RkActorPass : test::RkSpawnTest {
    RkActorPass() {
        world.camEye = {0, 0, -2000};
        world.camLookA = {0, 0, 0};
        world.lastViewEye = world.camEye;
        // Asleep unless a test wakes them: they would count otherwise.
        for (RkActor& p : world.players)
            p.cullFlags = 0x20;
    }
    bool hidden(const RkActor& a) const { return (a.flagsB & 0x4) != 0; }
};

// A fresh world for one case of a table.
struct PassCaseWorld : RkActorPass {
    void TestBody() override {}
};

TEST_F(RkActorPass, ActorBeyondItsViewDistanceSleepsUntilTheCameraCoversTheGap) {
    RkActor& a = spawn(40, {0, 0, 3000});  // 5000 from the eye
    a.cullFlags = 0x02;
    a.viewDistance = 4000;
    world.actorPass();
    EXPECT_EQ(a.present, 0);
    EXPECT_EQ(a.beyondRange, 1);
    EXPECT_EQ(a.cullTimer, 1000);
    EXPECT_TRUE(hidden(a));

    // In range now, but asleep: 1000 − 3k stays above 0 for 333 passes.
    a.position = {0, 0, 0};
    for (int pass = 1; pass <= 333; ++pass)
        world.actorPass();
    EXPECT_EQ(a.present, 0);
    EXPECT_EQ(a.beyondRange, 1);
    EXPECT_EQ(a.cullTimer, 1);
    world.actorPass();  // the 334th
    EXPECT_EQ(a.present, 1);
    EXPECT_EQ(a.beyondRange, 0);
    EXPECT_EQ(a.cullTimer, 0);
    EXPECT_FALSE(hidden(a));

    // A camera that moved 400 units: m = sqrt(160000 >> 4) = 100, so the
    // step is (100 · 16440 + 12330) >> 12 = 404.
    a.cullTimer = 1000;
    world.camEye = {400, 0, -2000};
    world.camLookA = {400, 0, 0};
    world.actorPass();
    EXPECT_EQ(a.cullTimer, 596);
    EXPECT_EQ(world.lastViewEye.x, 400);
}

TEST_F(RkActorPass, EyeAtTheOriginStandsAtTheActivePlayer) {
    world.camEye = {};
    world.camLookA = {0, 0, 1000};
    world.lastViewEye = {};
    world.activePlayer = 1;
    world.players[1].position = {0, 0, -3000};
    RkActor& a = spawn(40, {0, 0, 1000});  // 4000 from the player, 1000 from the origin
    a.cullFlags = 0x02;
    a.viewDistance = 3000;
    world.actorPass();
    EXPECT_EQ(a.beyondRange, 1);
    EXPECT_EQ(a.cullTimer, 1000);
    EXPECT_EQ(world.lastViewEye.z, -3000);
}

TEST_F(RkActorPass, ActiveLimitCountsOnlyPlainActors) {
    struct Case {
        std::int16_t activeLimit;
        int plainPresent;
        bool othersPresent;
    };
    // activeLimit − 3 counted actors at most; 3 and less leave nothing
    // active, not even the actors that do not count.
    const Case cases[] = {{10, 7, true}, {4, 1, true},  {32767, 10, true},
                          {3, 0, false}, {1, 0, false}, {-20, 0, false}};
    for (const Case& c : cases) {
        PassCaseWorld t;
        RkWorld& w = t.world;
        w.activeLimit = c.activeLimit;
        RkActor& six = t.spawn(41);
        six.actorClass = 6;
        RkActor& switcher = t.spawn(42);
        switcher.kindFlags = 0x04000000;
        std::vector<RkActor*> plain;
        for (int k = 0; k < 10; ++k) {
            plain.push_back(&t.spawn(40));
            plain.back()->kindFlags = 0x100;
            plain.back()->actorClass = 0;  // the spawn fixture's class 6 is never counted
        }
        w.actorPass();
        int present = 0;
        for (const RkActor* a : plain)
            present += a->present;
        EXPECT_EQ(present, c.plainPresent) << c.activeLimit;
        EXPECT_EQ(six.present, c.othersPresent ? 1 : 0) << c.activeLimit;
        EXPECT_EQ(switcher.present, c.othersPresent ? 1 : 0) << c.activeLimit;
        // The first actor past the limit and every later one lose `marked`.
        for (std::size_t k = 0; k < plain.size(); ++k)
            EXPECT_EQ(plain[k]->marked, static_cast<int>(k) < c.plainPresent ? 1 : 0)
                << c.activeLimit << " " << k;
    }
}

TEST_F(RkActorPass, MarkLimitKeepsOneSlotAndNegativeMarksNone) {
    struct Case {
        std::int16_t markLimit;
        int marked;
    };
    const Case cases[] = {{10, 9}, {4, 3}, {2, 1}, {1, 0}, {0, 0}, {-7, 0}};
    for (const Case& c : cases) {
        PassCaseWorld t;
        t.world.markLimit = c.markLimit;
        std::vector<RkActor*> all;
        for (int k = 0; k < 12; ++k) {
            all.push_back(&t.spawn(40));
            all.back()->kindFlags = 0x100;
        }
        all[0]->kindFlags |= 0x2000000;  // never marked, takes no place
        all[1]->cullFlags = 0x20;        // always asleep: not marked
        t.world.actorPass();
        int marked = 0;
        for (const RkActor* a : all)
            marked += a->marked;
        EXPECT_EQ(marked, c.marked) << c.markLimit;
        EXPECT_EQ(all[0]->marked, 0);
        EXPECT_EQ(all[1]->marked, 0);
    }
}

TEST_F(RkActorPass, TheOtherPlayerIsMarkedOnlyWhileNobodyIsDown) {
    for (RkActor& p : world.players) {
        p.kindFlags = 0x100;
        p.cullFlags = 0;
    }
    world.actorPass();
    EXPECT_EQ(world.players[0].marked, 1);
    EXPECT_EQ(world.players[1].marked, 1);
    world.save[162] = 2;
    world.actorPass();
    EXPECT_EQ(world.players[0].marked, 1);
    EXPECT_EQ(world.players[1].marked, 0);
    world.activePlayer = 1;
    world.actorPass();
    EXPECT_EQ(world.players[0].marked, 0);
    EXPECT_EQ(world.players[1].marked, 1);
}

TEST_F(RkActorPass, LevelOfDetailHysteresis) {
    // near = 4 · 256 = 1024, far = 8 · 256 = 2048 (0: none).
    struct Step {
        std::uint32_t distance;
        int level;
    };
    struct Case {
        const char* name;
        std::uint8_t lodFar;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"near only",
         0,
         {{1074, 0}, {1123, 0}, {1124, 1}, {974, 1}, {925, 1}, {924, 0}, {5000, 1}, {1000, 1}, {0, 0}}},
        {"near and far",
         8,
         {{1124, 1}, {2147, 1}, {2148, 2}, {1949, 2}, {1948, 1}, {3000, 2}, {1074, 2}, {925, 2}, {924, 0}}},
    };
    for (const Case& c : cases) {
        RkActor a;
        a.lodNear = 4;
        a.lodFar = c.lodFar;
        for (const Step& s : c.steps) {
            world.selectLevelOfDetail(a, s.distance);
            EXPECT_EQ(a.lodLevel, s.level) << c.name << " at " << s.distance;
        }
    }
    RkActor none;
    none.lodLevel = 2;
    world.selectLevelOfDetail(none, 0);
    EXPECT_EQ(none.lodLevel, 2);  // lodNear 0: nothing

    // In the pass, with bits 0x400 and flagsB 0x8000 and the distance
    // estimate 1124.
    RkActor& b = spawn(40, {0, 0, -876});
    b.cullFlags = 0x400 | 0x02;
    b.viewDistance = 60000;
    b.lodNear = 4;
    world.actorPass();
    EXPECT_EQ(b.lodLevel, 0);
    b.flagsB |= 0x8000;
    world.actorPass();
    EXPECT_EQ(b.lodLevel, 1);
}

struct CullCase {
    const char* name;
    std::uint16_t cullFlags;
    V3 position;
    std::uint8_t zone;
    std::uint16_t actorClass;
    int present;
    bool hidden;
};

TEST_F(RkActorPass, CullsAndTheirKeepBits) {
    world.visibleZones.fill({-1, 0, 0, 0, 0});
    world.visibleZones[0] = {1, -256, -106, 256, 109};
    world.visibleZones[1] = {5, -320, -239, 319, 240};
    const V3 inView{0, 0, 0}, behind{0, 0, -3000}, far{0, 0, 90000};
    const CullCase cases[] = {
        {"in view", 0x08, inView, 0, 0, 1, false},
        {"behind the eye", 0x08, behind, 0, 0, 0, true},
        {"behind, kept outside the frustum", 0x18, behind, 0, 0, 1, true},
        {"behind, kept when culled", 0x48, behind, 0, 0, 1, true},
        {"zone not visible", 0x01, inView, 9, 0, 0, true},
        {"zone not visible: 0x10 does not keep it", 0x11, inView, 9, 0, 0, true},
        {"zone not visible, kept", 0x41, inView, 9, 0, 1, true},
        {"zone of entry 1", 0x01, inView, 5, 0, 1, false},
        {"zone of entry 0", 0x09, inView, 1, 0, 1, false},
        {"beyond its distance, kept", 0x42, far, 0, 0, 1, true},
        {"always asleep", 0x20, inView, 0, 0, 0, true},
        {"no cull bits", 0, behind, 9, 0, 1, false},
        {"class 20 is always active", 0x09, behind, 9, 20, 1, false},
        {"class 16 stays hidden", 0x08, inView, 0, 16, 1, true},
        {"class 35 stays hidden", 0x08, inView, 0, 35, 1, true},
        {"class 6 is drawn", 0x08, inView, 0, 6, 1, false},
    };
    for (const CullCase& c : cases) {
        RkActor& a = spawn(40, c.position);
        a.cullFlags = c.cullFlags;
        a.zone = c.zone;
        a.actorClass = c.actorClass;
        a.radius = 100;
        a.viewDistance = 10000;
        world.actorPass();
        EXPECT_EQ(a.present, c.present) << c.name;
        EXPECT_EQ(hidden(a), c.hidden) << c.name;
        EXPECT_EQ(a.beyondRange, 0) << c.name;
        a.flagsA |= kRkFlagsAFinished;  // out of the next cases' way
    }
}

TEST_F(RkActorPass, FrustumPlanesAtTheirBoundaries) {
    // A point actor (radius 0) at depth 2000 unless said: culled once a plane
    // distance, (3450·|x| − 2208·z) >> 12 at the side, (3949·y − 1086·z) >> 12
    // below and (−3959·y − 1049·z) >> 12 above, exceeds 0, or when nearer
    // than depth 400. y on the camera axis is P.y · 0.625 truncated.
    struct Case {
        const char* name;
        V3 position;
        int present;
    };
    const Case cases[] = {
        {"side: x 1279 gives −1", {1279, 0, 0}, 1},
        {"side: x 1281 gives 0", {1281, 0, 0}, 1},
        {"side: x 1283 gives 2", {1283, 0, 0}, 0},
        {"left side alike", {-1283, 0, 0}, 0},
        {"below: y 550 gives −1", {0, 880, 0}, 1},
        {"below: y 552 gives 1", {0, 884, 0}, 0},
        {"above: y −529 gives −1", {0, -847, 0}, 1},
        {"above: y −531 gives 1", {0, -850, 0}, 0},
        {"depth 400", {0, 0, -1600}, 1},
        {"depth 399", {0, 0, -1601}, 0},
    };
    for (const Case& c : cases) {
        RkActor& a = spawn(40, c.position);
        a.cullFlags = 0x08;
        world.actorPass();
        EXPECT_EQ(a.present, c.present) << c.name;
        a.flagsA |= kRkFlagsAFinished;
    }
}

TEST_F(RkActorPass, CulledActorsGoBackToTheirFullModel) {
    RkActor& a = spawn(40, {0, 0, -3000});
    a.cullFlags = 0x08;
    a.kindFlags = 0x1000;
    a.animated = 1;
    a.playingAnimation = 12;
    a.lodLevel = 2;
    world.actorPass();
    EXPECT_EQ(a.animated, 0);
    EXPECT_EQ(a.playingAnimation, 0);
    EXPECT_EQ(a.lodLevel, 0);
    // Without kindFlags 0x1000 nothing is reset.
    a.kindFlags = 0;
    a.animated = 1;
    a.lodLevel = 2;
    world.actorPass();
    EXPECT_EQ(a.animated, 1);
    EXPECT_EQ(a.lodLevel, 2);
}

TEST_F(RkActorPass, ZoneRectangleOfTheActorsEntry) {
    world.visibleZones.fill({-1, 0, 0, 0, 0});
    world.visibleZones[0] = {1, -256, -106, 256, 109};
    world.visibleZones[1] = {5, -10, -10, 10, 10};
    // Corners (x + low, y − low, z + low) and the same with high, on the
    // screen of projectToScreen: at (300, 0, 0) they land at x 42..76, right
    // of the rectangle; at (0, −600, 0) at y −83..−65, above it.
    const CullCase cases[] = {
        {"overlaps", 0x09, {0, 0, 0}, 5, 0, 1, false},
        {"right of it", 0x09, {300, 0, 0}, 5, 0, 0, true},
        {"right of it, kept", 0x49, {300, 0, 0}, 5, 0, 1, true},
        {"right of it: 0x10 does not keep it", 0x19, {300, 0, 0}, 5, 0, 0, true},
        {"above it", 0x09, {0, -600, 0}, 5, 0, 0, true},
        {"the viewer's zone has no rectangle test", 0x09, {300, 0, 0}, 1, 0, 1, false},
        {"without the zone bit", 0x08, {300, 0, 0}, 5, 0, 1, false},
    };
    for (const CullCase& c : cases) {
        RkActor& a = spawn(40, c.position);
        a.cullFlags = c.cullFlags;
        a.zone = c.zone;
        a.radius = 100;
        a.boxLow = {-100, -100, -100};
        a.boxHigh = {100, 100, 100};
        world.actorPass();
        EXPECT_EQ(a.present, c.present) << c.name;
        EXPECT_EQ(hidden(a), c.hidden) << c.name;
        a.flagsA |= kRkFlagsAFinished;
    }
}

TEST_F(RkActorPass, BoxTestAgainstTheFrustum) {
    const RkViewFrame frame = makeViewFrame(world.camEye, world.camLookA, world.viewFactors);
    struct Case {
        const char* name;
        V3 position;
        std::array<std::int16_t, 3> low, high;
        std::uint16_t cullFlags;
        bool visible;
    };
    // Side plane inside while 3450·|x| < 2208·depth; the numbers below are
    // worked by hand from the centre, its radius and the corner codes.
    const Case cases[] = {
        // Centre (1200, 0) at depth 2000 lies inside both planes.
        {"centre inside", {1300, 0, 0}, {-300, -50, -50}, {100, 50, 50}, 0x04, true},
        // Centre at x 1400: (S >> 12)² = 101² ≤ ρ² = 45000; the corners at
        // x 1200 lie inside: codes 3 | 12.
        {"a corner inside", {1400, 0, 0}, {-200, -50, -50}, {200, 50, 50}, 0x04, true},
        // Every corner (x 1350..1450) lies right of the side plane: 1 | 12.
        {"every corner beyond the right plane", {1400, 0, 0}, {-50, -200, 0}, {50, 200, 0}, 0x04, false},
        {"without 0x04 the corners are not asked", {1400, 0, 0}, {-50, -200, 0}, {50, 200, 0}, 0x08, true},
        // Centre at x 2000: 606² > 45000.
        {"centre beyond the radius", {2000, 0, 0}, {-200, -50, -50}, {200, 50, 50}, 0x04, false},
        // y 1000 · 0.625 = 625: every corner below the lower plane (codes 3 | 8).
        {"below the lower plane", {0, 1000, 0}, {-200, -50, -50}, {200, 50, 50}, 0x04, false},
        // y 900: the corners at y 850 (531 on the camera axis) are inside.
        {"straddling the lower plane", {0, 900, 0}, {-200, -50, -50}, {200, 50, 50}, 0x04, true},
    };
    for (const Case& c : cases) {
        RkActor a;
        a.position = c.position;
        a.boxLow = c.low;
        a.boxHigh = c.high;
        a.cullFlags = c.cullFlags;
        EXPECT_EQ(world.boxInView(a, frame), c.visible) << c.name;
    }
}

TEST_F(RkActorPass, BoxTurnsWithItsParent) {
    // The box reaches 200..1000 along the child's x: at (1300, 0, 0) its
    // centre is at x 1900, out of view (522² > ρ² = 160200). The parent's
    // yaw of −90° turns that reach to +z: centre (1300, 0, 600), inside.
    RkActor& parent = spawn(41, {0, 0, 0});
    parent.angles = {0, 3072, 0};
    RkActor& child = spawn(40, {1300, 0, 0});
    child.boxLow = {200, -10, -10};
    child.boxHigh = {1000, 10, 10};
    child.cullFlags = 0x04;
    const RkViewFrame frame = makeViewFrame(world.camEye, world.camLookA, world.viewFactors);
    EXPECT_FALSE(world.boxInView(child, frame));
    child.parentId = parent.id;
    EXPECT_TRUE(world.boxInView(child, frame));
    // A parent that does not exist adds nothing.
    child.parentId = 999;
    EXPECT_FALSE(world.boxInView(child, frame));

    // In the pass: a straddling actor with `animated` set asks for the box.
    child.parentId = -1;
    child.radius = 1000;
    world.actorPass();
    EXPECT_EQ(child.present, 1);
    child.animated = 1;
    world.actorPass();
    EXPECT_EQ(child.present, 0);
}

TEST_F(RkActorPass, PlayerSwitchActorBecomesTheActivePlayerMidPass) {
    RkActor& p0 = world.players[0];
    RkActor& p1 = world.players[1];
    p0.cullFlags = 0;
    p1.cullFlags = 0;
    p1.kindFlags = 0x04000000;
    world.tickPlayer = 0;
    // After both players in the list: always active as a child of the
    // active player, which is player 1 by then.
    RkActor& carried = spawn(40, {0, 0, -3000});
    carried.cullFlags = 0x08;
    carried.parentId = 1;

    world.actorPass();  // save byte 164 selects character 2: no switch
    EXPECT_EQ(world.activePlayer, 0);
    EXPECT_EQ(carried.present, 0);

    world.save[164] = 0x04;  // character 3
    world.save[162] = 1;     // a player is down: the other one is not present
    world.actorPass();
    EXPECT_EQ(world.activePlayer, 1);
    EXPECT_EQ(world.tickPlayer, 0);
    EXPECT_EQ(carried.present, 1);
    EXPECT_EQ(p1.present, 1);
    EXPECT_EQ(p0.present, 0);

    // Classes 6, 16 and 35 never switch.
    world.activePlayer = 0;
    p1.actorClass = 16;
    world.actorPass();
    EXPECT_EQ(world.activePlayer, 0);
}

TEST_F(RkActorPass, LookModeHidesTheActivePlayer) {
    world.players[1].cullFlags = 0;
    world.activePlayer = 1;
    world.cameraYawLatch = 1;
    world.actorPass();
    EXPECT_EQ(world.players[1].present, 1);
    EXPECT_TRUE(hidden(world.players[1]));
    EXPECT_EQ(world.players[1].flagsA & 0x80000000u, 0x80000000u);
    EXPECT_EQ(world.players[0].flagsA & 0x80000000u, 0u);
}

TEST_F(RkActorPass, ChildrenHideWithTheirParentsInListOrder) {
    struct Case {
        const char* name;
        bool parentFirst;
        int childPresent, grandchildPresent;
    };
    const Case cases[] = {{"parents first: the whole chain", true, 0, 0},
                          {"grandchild first: it stays", false, 0, 1}};
    for (const Case& c : cases) {
        PassCaseWorld t;
        RkActor* g = nullptr;
        RkActor* ch = nullptr;
        RkActor* p = nullptr;
        if (c.parentFirst) {
            p = &t.spawn(40);
            ch = &t.spawn(41);
            g = &t.spawn(42);
        } else {
            g = &t.spawn(42);
            ch = &t.spawn(41);
            p = &t.spawn(40);
        }
        p->cullFlags = 0x20;  // asleep, so hidden
        ch->cullFlags = 0x4000;
        ch->parentId = p->id;
        ch->kindFlags = 0x1000;
        ch->animated = 1;
        g->cullFlags = 0x4000;
        g->parentId = ch->id;
        t.world.actorPass();
        EXPECT_EQ(ch->present, c.childPresent) << c.name;
        EXPECT_EQ(ch->animated, 0) << c.name;
        EXPECT_EQ(g->present, c.grandchildPresent) << c.name;
        EXPECT_EQ(t.hidden(*g), c.grandchildPresent == 0) << c.name;
    }
}

TEST_F(RkActorPass, VisibilityProgramWithoutTheVisibleBit) {
    RkActor& a = spawn(40);
    a.visibilityProgram = 12345;  // no such program: the result lacks 0x40000000
    a.kindFlags = 0x1000;
    a.animated = 1;
    a.beyondRange = 1;
    world.actorPass();
    EXPECT_EQ(a.present, 0);
    EXPECT_EQ(a.beyondRange, 0);
    EXPECT_EQ(a.animated, 0);
}

TEST_F(RkActorPass, ActorsSpawnedByVisibilityProgramsWaitForTheNextPass) {
    RkActor t;
    t.entityId = 60;
    t.cullFlags = 0x20;  // asleep: hidden once a pass reaches it
    world.actorTemplates[60] = t;
    RkActor& a = spawn(40);
    a.programs[5] = test::RkProgramAsm().open(5).actionV(0x10, 0, 1, 60).program();
    a.visibilityProgram = 5;
    const std::size_t before = world.actors.size();
    world.actorPass();
    ASSERT_EQ(world.actors.size(), before + 1);
    const RkActor& spawned = world.actors.back();
    EXPECT_EQ(spawned.entityId, 60);
    EXPECT_EQ(spawned.flagsB & 0x4u, 0u);  // not walked by the pass that made it
    a.visibilityProgram = 0;
    world.actorPass();
    EXPECT_EQ(spawned.flagsB & 0x4u, 0x4u);
}

TEST_F(RkActorPass, ButtonSequencesRunAtTheEnd) {
    // The matcher watches the first pad only in hidden mode; a pass with a
    // changed button word records it.
    world.hiddenMode = 1;
    world.pads[0].raw = 0x0040;
    world.actorPass();
    EXPECT_EQ(world.lastPadButtons, 0x0040);
}

// Variant models: meshes of kind level + 13 with poses of kind level + 1.
struct RkModelVariant : RkActorPass {
    std::shared_ptr<ActorModel> level0 = std::make_shared<ActorModel>();
    std::shared_ptr<ActorModel> level1 = std::make_shared<ActorModel>();
    RkActor* a = nullptr;

    RkModelVariant() {
        world.resourceKinds = {{100, 13}, {101, 14}, {200, 1}, {201, 2}};
        world.variantModels[{100, 200}] = level0;
        world.variantModels[{101, 201}] = level1;
        // First frame: packets 0..8; the second frame's packet is not applied.
        level0->basePose.frameStarts = {0, 9, 10};
        const auto packet = [](std::uint16_t object, std::uint8_t type, std::uint8_t flags,
                               std::int32_t value) {
            TodPacket p;
            p.objectId = object;
            p.type = type;
            p.flags = flags;
            p.values[0] = value;
            return p;
        };
        level0->basePose.packets = {
            packet(1, 1, 0, 0),        // shown
            packet(2, 2, 0, 0x12345),  // object 0x2345 − 1, flags 4
            packet(3, 12, 0, 0x100),   // low byte 0: object −1, flags 8
            packet(4, 8, 0x0, 0),      // k 0: 0x8008
            packet(5, 8, 0x2, 0),      // k 1: 0x40
            packet(6, 8, 0xb, 0),      // bit 0 set, k 5: 0x8008
            packet(7, 8, 0xa, 0),      // k 5: shown
            packet(8, 2, 0, 3),        // no node 8
            packet(0, 2, 0, 3),        // object 0 names no node
            packet(1, 2, 0, 9),        // second frame
        };
        a = &spawn(40);
        a->resources = {200, 100, 201, 101};
        a->pose.nodes.resize(7);
        for (PoseNode& n : a->pose.nodes)
            n.flags = 0x8003;
        a->attachPartIndex = 4;
    }
};

TEST_F(RkModelVariant, AppliesTheFirstFrameOfTheVariantsBasePose) {
    world.applyModelVariant(*a, nullptr, nullptr, 0);
    EXPECT_EQ(a->drawModel, level0.get());
    EXPECT_EQ(a->attachPartIndex, -1);
    const auto& n = a->pose.nodes;
    EXPECT_EQ(n[0].flags, 0x0003);
    EXPECT_EQ(n[1].flags, 4);
    EXPECT_EQ(n[1].objectIndex, 0x2344);
    EXPECT_EQ(n[2].flags, 8);
    EXPECT_EQ(n[2].objectIndex, -1);
    EXPECT_EQ(n[3].flags, 0x8008);
    EXPECT_EQ(n[4].flags, 0x40);
    EXPECT_EQ(n[5].flags, 0x8008);
    EXPECT_EQ(n[6].flags, 0x0003);

    // A variant without frames only changes the model.
    world.applyModelVariant(*a, nullptr, nullptr, 1);
    EXPECT_EQ(a->drawModel, level1.get());
    EXPECT_EQ(n[3].flags, 0x8008);
    // No kind-15 mesh: nothing.
    world.applyModelVariant(*a, nullptr, nullptr, 2);
    EXPECT_EQ(a->drawModel, level1.get());
}

TEST_F(RkModelVariant, GivenListsReplaceTheActorsKeys) {
    const std::vector<std::uint16_t> meshes{101}, poses{200};
    world.applyModelVariant(*a, &meshes, &poses, 0);
    EXPECT_EQ(a->meshKeys, meshes);
    EXPECT_EQ(a->poseKeys, poses);
    EXPECT_EQ(a->drawModel, nullptr);  // 101 is a level-1 mesh: no pair
    const std::vector<std::uint16_t> pose1{201};
    world.applyModelVariant(*a, nullptr, &pose1, 1);
    EXPECT_EQ(a->drawModel, level1.get());
    EXPECT_EQ(a->meshKeys, meshes);

    // An actor without pose nodes is left alone, keys included.
    RkActor& bare = spawn(41);
    bare.resources = {100, 200};
    world.applyModelVariant(bare, &meshes, &poses, 0);
    EXPECT_TRUE(bare.meshKeys.empty());
    EXPECT_EQ(bare.drawModel, nullptr);
}

TEST_F(RkModelVariant, ScriptCommandSwitchesTheVariant) {
    test::ByteWriter bytes;
    bytes.u32(0x80020000u).i32(0).i32(0).i32(0x101);  // second form; level: the low byte of K2
    ScriptCommand v = makeCommand('V', bytes.bytes);
    world.actorCommand(*a, v);
    EXPECT_EQ(a->drawModel, level1.get());
    EXPECT_EQ(a->meshKeys, a->resources);
    EXPECT_EQ(world.unsupported.count("model variant"), 0u);
}

}  // namespace
}  // namespace tn::game
