// Capsule bodies lying along x and along z: the proxy the registry's body
// gets (its end points, axis and radius from the shape box and the angles),
// the sphere's pair test against it, and a move that meets it.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/rkm/rkm.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "support/game_values.h"

namespace tn::game {
namespace {

using RkCapsuleBodyTest = test::RkFreshRegistryTest;
using test::v3;

TEST_F(RkCapsuleBodyTest, LyingCapsuleStopsASphereAtItsSide) {
    struct Case {
        const char* name;
        std::array<std::int16_t, 3> boxLow, boxHigh, angles;
        rkm::Vec16 endA, endB, axisAB;  // the capsule's centre is the origin
        V3 start;
        std::array<int, 3> step;
        rkm::Vec16 travel, normal;
    };
    // Half extents from the shape box: h = (high + 1 - low) >> 1 on x and z,
    // (low + 1 - high) >> 1 on y (y grows downward). The longest, 60, picks
    // the axis; the radius is the larger of the other two, 20; the half axis
    // is 60 - 20 = 40 along it, turned by the angles; endA = centre + it,
    // endB = centre - it, axisAB = -2 × it.
    //
    // The contact: a sphere of radius 30 (radius sum 50) starting 100 from
    // the axis line, level with it and 30 along it from the centre, moving 60
    // straight at it. Against the line through endA along axisAB (|u|² =
    // 6400): a = u × p has 8000 across, b = u × d 4800, O = a·b = -38400000,
    // M = 64000000, N = 23040000, V = M - 2500 × 6400 = 48000000; scaled,
    // V = (48000000 >> 11) × (N >> 10) >> 1 = 263666250 against Y = (-O >>
    // 11)² = 351562500, root of 87896250 = 9375 with power 22, doubled 11
    // times: 19200000; O = -19200000, X = 19200000, halved with N to 300000
    // of 360000: time 300000 × 4096 / 360000 = 3413, travel 60 × 5 / 6 =
    // 50. The point met lies 30 along the axis (within the segment), so
    // the normal is the sphere's offset from the axis, -50 across, × 0x4000
    // / 50. Meeting it head on, the move stops there.
    const Case cases[] = {
        {"long in x",
         {-60, 20, -20},
         {59, -19, 19},
         {0, 0, 0},
         v3(40, 0, 0),
         v3(-40, 0, 0),
         v3(-80, 0, 0),
         {30, 0, -100},
         {0, 0, 60},
         v3(0, 0, 50),
         v3(0, 0, -0x4000)},
        {"long in z",
         {-20, 20, -60},
         {19, -19, 59},
         {0, 0, 0},
         v3(0, 0, 40),
         v3(0, 0, -40),
         v3(0, 0, -80),
         {-100, 0, 30},
         {60, 0, 0},
         v3(50, 0, 0),
         v3(-0x4000, 0, 0)},
        // Long in x, turned a quarter about y: its x axis lies along -z.
        {"long in x, turned to z",
         {-60, 20, -20},
         {59, -19, 19},
         {0, 1024, 0},
         v3(0, 0, -40),
         v3(0, 0, 40),
         v3(0, 0, 80),
         {-100, 0, 30},
         {60, 0, 0},
         v3(50, 0, 0),
         v3(-0x4000, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.frameStep = 2;
        RkActor& capsule = w.players[1];
        capsule.kindFlags = 0x1;
        capsule.boxLow = c.boxLow;
        capsule.boxHigh = c.boxHigh;
        capsule.angles = c.angles;
        capsule.radius = 61;
        capsule.marked = 1;
        RkActor& p = w.players[0];
        test::makeSphere(p, 30, c.start);
        p.kindFlags |= 0x100;  // meets bodies
        p.flagsB = 0x200;      // no gravity
        RkStateRec rec;
        rec.stateFlags = 0x20000;  // follow the step at once
        rec.param30 = 4096;
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(p, c.step, touched, &rec, {});
        EXPECT_EQ((std::array<int, 3>{r.moved.x, r.moved.y, r.moved.z}),
                  (std::array<int, 3>{c.travel[0], c.travel[1], c.travel[2]}));

        // The proxy the move gathered.
        const rkm::BodyProxy* proxy = w.bodyFor(capsule).proxy;
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->flags, rkm::kProxyCapsule);
        EXPECT_EQ(proxy->centre, v3(0, 0, 0));
        EXPECT_EQ(proxy->radius, 60);
        EXPECT_EQ(proxy->endA, c.endA);
        EXPECT_EQ(proxy->endB, c.endB);
        EXPECT_EQ(proxy->axisAB, c.axisAB);
        EXPECT_EQ(proxy->capsuleRadius, 20);

        // The sphere's pair test against it, from the same start.
        rkm::Sweep s;
        s.mode = rkm::kModeSphere;
        s.centre = v3(c.start.x, c.start.y, c.start.z);
        s.motion = v3(c.step[0], c.step[1], c.step[2]);
        s.boundRadius = 30;
        s.toi = 4096;
        s.remaining = 4096;
        s.bestDistance = INT32_MAX;
        EXPECT_TRUE(rkm::sphereVsCapsule(s, *proxy));
        EXPECT_EQ(s.pushed, 0);
        EXPECT_EQ(s.toi, 3413);
        EXPECT_EQ(s.travel, c.travel);
        EXPECT_EQ(s.normal, c.normal);
    }
}

}  // namespace
}  // namespace tn::game
