// The player's first update, poles and ropes, the attached heading and the
// platform stay-on test.
#include <gtest/gtest.h>

#include <climits>
#include <tuple>

#include "game/orl/actor_geometry.h"
#include "support/game_values.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

// One solid actor (template class 2) at the origin with the kind flags given.
std::unique_ptr<game::OrlWorld> oneSolid(std::uint32_t kind) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(1), orlFlags(kind), orlClassByte(2), orlBoxLow(-100, 0, -100),
                              orlBoxHigh(100, -100, 100, 100), orlMargin(20)}));
    auto world = buildWorld(w);
    world->player.zone = world->actors[0].zone;
    return world;
}

// A pose of n nodes, each hanging `link` below the one above it.
void hangNodes(OrlActor& a, std::size_t n, std::int32_t link) {
    a.pose.nodes.assign(n, PoseNode{});
    for (std::size_t k = 0; k < n; ++k) {
        a.pose.nodes[k].parent = static_cast<std::int32_t>(k) - 1;
        a.pose.nodes[k].translation = {0, k == 0 ? 0 : link, 0};
    }
}

TEST(OrlStartPlayer, FirstUpdateSetUp) {
    for (const bool hasStartState : {false, true}) {
        OrlLevelWriter w = worldLevel({300, -40, 500}, 1024);
        auto world = buildWorld(w);
        if (hasStartState)
            world->playerStates.push_back({2, {1, -16, -16, -16, -16}});
        world->player.flags = 0x2000201;
        world->player.status() = 0x40;
        world->player.lean = 9;
        world->invulnerable = 30;
        world->bounceSpeed = 12;
        world->slideBlend = 7;
        world->counters[game::kOrlTransitionCounter] = 5;
        world->startPlayer();
        const game::OrlPlayer& p = world->player;
        EXPECT_EQ(std::make_tuple(p.started, p.state, p.step, p.animation, p.flags, p.status(), p.lean),
                  std::make_tuple(1, hasStartState ? 2 : 1, 0, 0, 0u, 0u, 0));
        EXPECT_EQ(
            std::make_tuple(world->invulnerable, world->bounceSpeed, world->slideBlend, world->turnLeft),
            std::make_tuple(0, 0, 2048, -1));
        EXPECT_EQ(t3(world->lastGood), std::make_tuple(300, -40, 500));
        // The camera as a reset leaves it: facing the player, snapping.
        EXPECT_EQ(std::make_tuple(world->camera.yaw, world->camera.viewAngle, world->camera.flags),
                  std::make_tuple(std::uint16_t{3072}, std::uint16_t{0}, std::uint32_t{0x40}));
        EXPECT_EQ(world->counters[game::kOrlTransitionCounter], 0);
    }
}

TEST(OrlClimbPole, PoleAndRopeEnds) {
    struct Row {
        const char* name;
        std::uint32_t kind;
        std::size_t nodes;
        std::int32_t localY, speed;
        std::int32_t result;
        std::int16_t segment;  // the rope's current segment afterwards (-1 untouched)
    };
    // c = speed + local y - 300; a pole 500 long, ropes of 100-unit segments.
    const Row rows[] = {
        {"pole at c = 0 is the bottom", 0x400000, 2, 300, 0, 2, -1},
        {"pole below the bottom", 0x400000, 2, 290, 0, 2, -1},
        {"pole just inside", 0x400000, 2, 300, 499, 0, -1},
        {"pole at its length", 0x400000, 2, 300, 500, 1, -1},
        {"pole: c wraps past INT_MAX to the bottom", 0x400000, 2, 400, INT_MAX, 2, -1},
        {"rope at c = 0", 0x4, 3, 300, 0, 2, 1},
        {"rope first segment", 0x4, 3, 300, 1, 0, 1},
        {"rope second segment starts at L", 0x4, 3, 300, 100, 0, 2},
        {"rope last unit", 0x4, 3, 300, 199, 0, 2},
        {"rope past its end", 0x4, 3, 300, 200, 1, 1},
        {"rope of one node", 0x4, 1, 300, 50, 1, 1},
    };
    for (const Row& r : rows) {
        auto world = oneSolid(r.kind);
        OrlActor& a = world->actors[0];
        hangNodes(a, r.nodes, 100);
        a.segmentLength = r.kind == 0x400000 ? 500 : 100;
        a.restNode = -1;
        world->player.pole = 0;
        world->player.local = {0, r.localY, 0};
        EXPECT_EQ(world->climbPole(r.speed), r.result) << r.name;
        EXPECT_EQ(a.restNode, r.segment) << r.name;
    }
    // A pole index that names nothing (out of range, or a freed slot) lets go.
    auto world = oneSolid(0x400000);
    world->actors[0].segmentLength = 500;
    world->player.local = {0, 400, 0};
    for (const std::int32_t pole : {1, 99, -7}) {
        world->player.pole = pole;
        EXPECT_EQ(world->climbPole(0), 1) << pole;
    }
    world->player.pole = 0;
    world->actors[0].free = 1;
    EXPECT_EQ(world->climbPole(0), 1);
}

TEST(OrlFindPole, PoleCatchRange) {
    struct Row {
        const char* name;
        V3 player;
        std::int32_t found;
    };
    // A pole at the origin: reach 100, margin 20, 500 long; the hands hang
    // 300 above `local` y, so the player catches it 300..800 below the pivot.
    const Row rows[] = {
        {"in range", {10, 400, 0}, 0},
        {"top of the range", {0, 300, 0}, 0},
        {"too close to the pivot", {0, 299, 0}, -1},
        {"bottom of the range", {0, 800, 0}, 0},
        {"below the pole", {0, 801, 0}, -1},
        {"beyond the reach", {0, 400, 101}, -1},
        {"beyond the margin across", {21, 400, 0}, -1},
        {"beyond the margin along", {0, 400, -21}, -1},
    };
    for (const Row& r : rows) {
        auto world = oneSolid(0x400000);
        hangNodes(world->actors[0], 2, 500);
        world->actors[0].segmentLength = 500;
        world->player.pos = r.player;
        std::int32_t height = -1;
        EXPECT_EQ(world->findPole(height), r.found) << r.name;
        if (r.found >= 0) {
            EXPECT_EQ(height, r.player.y) << r.name;
        }
    }
    // What keeps a pole out of reach: its own state and the player's zone.
    struct Skip {
        const char* name;
        void (*change)(game::OrlWorld&);
    };
    const Skip skips[] = {
        {"flag 0x1", [](game::OrlWorld& w) { w.actors[0].flags |= 0x1; }},
        {"removed", [](game::OrlWorld& w) { w.actors[0].flags |= game::kOrlRemove; }},
        {"freed slot", [](game::OrlWorld& w) { w.actors[0].free = 1; }},
        {"other zone", [](game::OrlWorld& w) { w.player.zone = 3; }},
        {"one node", [](game::OrlWorld& w) { w.actors[0].pose.nodes.resize(1); }},
        {"neither pole nor rope", [](game::OrlWorld& w) { w.actors[0].kindFlags = 0x8; }},
    };
    for (const Skip& s : skips) {
        auto world = oneSolid(0x400000);
        hangNodes(world->actors[0], 2, 500);
        world->actors[0].segmentLength = 500;
        world->player.pos = {0, 400, 0};
        s.change(*world);
        std::int32_t height = 0;
        EXPECT_EQ(world->findPole(height), -1) << s.name;
    }
}

TEST(OrlFindPole, RopeSegments) {
    struct Row {
        const char* name;
        V3 player;
        std::int32_t found;
        std::int16_t segment;
    };
    // Three nodes 100 apart straight down: segment 1 spans y 0..100 below the
    // pivot, segment 2 100..200, each open at both ends; the hands are 300
    // above the player's position.
    const Row rows[] = {
        {"second segment", {0, 450, 0}, 0, 2},        {"first segment", {0, 350, 0}, 0, 1},
        {"on the joint itself", {0, 400, 0}, -1, -1}, {"within the margin across", {0, 450, 20}, 0, 2},
        {"beyond the margin", {0, 450, -21}, -1, -1},
    };
    for (const Row& r : rows) {
        auto world = oneSolid(0x4);
        hangNodes(world->actors[0], 3, 100);
        world->actors[0].restNode = -1;
        world->player.pos = r.player;
        std::int32_t height = 0;
        EXPECT_EQ(world->findPole(height), r.found) << r.name;
        EXPECT_EQ(world->actors[0].restNode, r.segment) << r.name;
    }
}

TEST(OrlPolePoint, PlacesLocalOnThePoleAndHeadsAlongIt) {
    auto world = oneSolid(0x400000);
    OrlActor& a = world->actors[0];
    a.transform = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};  // a quarter turn about y
    a.transformOrigin = {1000, -50, 2000};
    game::OrlPlayer& p = world->player;
    p.pos = {7, 8, 9};
    p.local = {10, 300, 20};
    p.pole = 0;
    EXPECT_EQ(t3(world->polePoint()), std::make_tuple(1020, 250, 1990));
    // localAngle 1024 at length 4096 is (e, f) = (4096, 0); the quarter turn
    // takes it to (0, -4096): heading 2048.
    p.localAngle = 1024;
    p.angle = 77;
    EXPECT_EQ(world->attachedHeading(4096), 2048);
    // The same through a platform turned by 1024 about y.
    p.pole = -1;
    p.platform = 0;
    a.angle = 1024;
    EXPECT_EQ(world->attachedHeading(4096), 2048);
    // Carried: the carrier's node turns the vector; the carrier faces 1024,
    // so (e, f) = (0, 4096) at localAngle 0 points along +x.
    p.platform = -1;
    p.localAngle = 0;
    hangNodes(a, 2, 100);
    p.carrier = 0;
    p.carrierNode = 1;
    EXPECT_EQ(world->attachedHeading(4096), 1024);
    p.carrier = -1;
    // Stale indexes: the position and heading stay the player's own.
    p.platform = 5;
    p.pole = 3;
    EXPECT_EQ(t3(world->polePoint()), std::make_tuple(7, 8, 9));
    EXPECT_EQ(world->attachedHeading(4096), 77);
}

TEST(OrlOnPlatform, OnlyTheSideOfTheCentreCounts) {
    struct Row {
        const char* name;
        V3 player;
        std::array<std::int16_t, 6> box;  // minX, maxY, minZ, maxX, minY, maxZ
        bool on;
    };
    // Platform box x and z -100..100, no margin, unturned; player boxes 40 wide
    // unless given.
    const std::array<std::int16_t, 6> small = {-20, 0, -20, 20, -100, 20};
    const Row rows[] = {
        {"centre on it", {50, 0, 0}, small, true},
        {"a corner still on it", {110, 0, 0}, small, true},
        {"wholly off to the right", {150, 0, 0}, small, false},
        {"wholly off to the left", {-150, 0, 0}, small, false},
        {"a corner past the far z edge", {0, 0, 115}, small, true},
        {"off beyond z", {0, 0, 150}, small, false},
        {"off before z", {0, 0, -150}, small, false},
        // The centre right of P's centre tests only the right x bound: corners
        // far past the left edge keep the player on.
        {"right of centre, corners far left", {120, 0, 0}, {-1000, 0, -20, -900, -100, 20}, true},
        {"left of centre, corners far right", {-120, 0, 0}, {900, 0, -20, 1000, -100, 20}, true},
    };
    for (const Row& r : rows) {
        auto world = oneSolid(0x8);
        world->actors[0].margin = 0;
        game::OrlPlayer who = world->player;
        who.pos = r.player;
        EXPECT_EQ(world->onPlatform(world->actors[0], who, {0, 0, 0}, r.box), r.on) << r.name;
    }
    // The player's own turn moves its corners: a box reaching 100 ahead, off
    // the right edge by 40, is on when turned to face the platform.
    auto world = oneSolid(0x8);
    world->actors[0].margin = 0;
    game::OrlPlayer who = world->player;
    who.pos = {140, 0, 0};
    const std::array<std::int16_t, 6> ahead = {-10, 0, 0, 10, -100, 100};
    EXPECT_FALSE(world->onPlatform(world->actors[0], who, {0, 0, 0}, ahead));
    EXPECT_TRUE(world->onPlatform(world->actors[0], who, {0, 3072, 0}, ahead));
}

}  // namespace
}  // namespace tn::test
