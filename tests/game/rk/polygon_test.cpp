// Level polygon tests of the moving shape: hand-worked scenes over blocks
// written by the collision writer, and agreement with the reference.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "game/rk/rkm_reference.h"
#include "rk_polygon_scene.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"

namespace tn::game::rkm {
namespace {

using test::RkCollisionWriter;
namespace ref = tn::test::ref;

using tn::test::v3;
constexpr std::int16_t kUp = -0x4000;  // y grows downward: a floor faces -y

using Scene = tn::test::RkPolygonScene;

// A square floor at y = 0, corners at ±half (200 × 200 by default).
RkCollisionWriter floorSquare(std::uint32_t code = 0, std::uint16_t edgeWordHigh = 0,
                              std::int16_t half = 100) {
    RkCollisionWriter w;
    const auto s = w.addSurface(code);
    const auto m = static_cast<std::int16_t>(-half);
    w.addPolygon(
        {w.addVertex(m, 0, m), w.addVertex(m, 0, half), w.addVertex(half, 0, half), w.addVertex(half, 0, m)},
        s, {0, kUp, 0});
    w.polygons[0].edgeWordHigh = edgeWordHigh;
    return w;
}

// A wall at x = 50 facing -x, 200 × 200.
RkCollisionWriter wallAt50() {
    RkCollisionWriter w;
    const auto s = w.addSurface(0);
    w.addPolygon({w.addVertex(50, -100, -100), w.addVertex(50, 100, -100), w.addVertex(50, 100, 100),
                  w.addVertex(50, -100, 100)},
                 s, {-0x4000, 0, 0});
    return w;
}

Sweep movingSweep(Vec16 centre, Vec16 motion) {
    Sweep s;
    s.centre = centre;
    s.motion = motion;
    s.end = {static_cast<std::int16_t>(centre[0] + motion[0]),
             static_cast<std::int16_t>(centre[1] + motion[1]),
             static_cast<std::int16_t>(centre[2] + motion[2])};
    s.toi = 4096;
    s.remaining = 4096;
    s.bestDistance = INT32_MAX;
    return s;
}

Sweep sphereSweep(Vec16 centre, Vec16 motion, std::int16_t r) {
    Sweep s = movingSweep(centre, motion);
    s.mode = kModeSphere;
    s.boundRadius = r;
    s.innerRadius = r;
    return s;
}

// An upright capsule: half axis along y, radius r.
Sweep capsuleSweep(Vec16 centre, Vec16 motion, std::int16_t r, std::int16_t halfAxis) {
    Sweep s = movingSweep(centre, motion);
    s.mode = kModeCapsule;
    s.halfExtent = v3(r, halfAxis, r);
    s.points[0] = v3(0, -halfAxis, 0);
    s.points[1] = v3(0, halfAxis, 0);
    s.boundRadius = static_cast<std::int16_t>(r + halfAxis);
    s.innerRadius = r;
    return s;
}

// An axis-aligned box.
Sweep boxSweep(Vec16 centre, Vec16 motion, Vec16 half) {
    Sweep s = movingSweep(centre, motion);
    s.mode = kModeBox;
    s.halfExtent = half;
    s.boxAxes = {v3(half[0], 0, 0), v3(0, half[1], 0), v3(0, 0, half[2])};
    s.boundRadius = static_cast<std::int16_t>(
        std::lround(
            std::sqrt(double(half[0]) * half[0] + double(half[1]) * half[1] + double(half[2]) * half[2])) +
        1);
    return s;
}

TEST(RkmPolygonSphere, StaticPushAndSweptContact) {
    const Scene scene(floorSquare());
    struct Case {
        const char* name;
        Vec16 centre, motion;
        bool contact;
        std::int32_t pushed;
        Vec16 push;
        std::int16_t toi;
        Vec16 travel;
    };
    const Case cases[] = {
        // Radius 10 falling from 30 above by 40: the face after 20.
        {"onto the face", v3(0, -30, 0), v3(0, 40, 0), true, 0, v3(0, 0, 0), 2048, v3(0, 20, 0)},
        // Cutting the plane 5 above, moving along it: only the static push
        // (to 11 above: r - g + 1 = 6, rounded), no swept contact.
        {"cutting, sliding", v3(0, -5, 0), v3(20, 0, 0), false, 1, v3(0, -6, 0), 4096, v3(0, 0, 0)},
        // Cutting and moving in: pushed to 11 above, then one unit to touch.
        {"cutting, falling", v3(0, -5, 0), v3(0, 20, 0), true, 1, v3(0, -6, 0), 204, v3(0, 1, 0)},
        // Beside the polygon (both ends more than r outside an edge).
        {"beside", v3(150, -30, 0), v3(0, 40, 0), false, 0, v3(0, 0, 0), 4096, v3(0, 0, 0)},
        // Stays clear of the plane.
        {"short", v3(0, -30, 0), v3(0, 15, 0), false, 0, v3(0, 0, 0), 4096, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = sphereSweep(c.centre, c.motion, 10);
        EXPECT_EQ(sphereVsPolygon(s, scene.slot(0), scene.view), c.contact);
        EXPECT_EQ(s.pushed, c.pushed);
        EXPECT_EQ(s.push, c.push);
        EXPECT_EQ(s.toi, c.toi);
        if (c.contact) {
            EXPECT_EQ(s.travel, c.travel);
            EXPECT_EQ(s.normal, v3(0, kUp, 0));
        }
    }
}

TEST(RkmPolygonSphere, OneSidedSurfaceIgnoredUnlessMovedToward) {
    const Scene scene(floorSquare(kSurfaceOneSided));
    // Cutting the plane and rising 2 (the end still within reach): no
    // static push on a one-sided surface.
    Sweep s = sphereSweep(v3(0, -5, 0), v3(0, -2, 0), 10);
    EXPECT_FALSE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.pushed, 0);
    // The same without the bit gets the push.
    const Scene plain(floorSquare());
    s = sphereSweep(v3(0, -5, 0), v3(0, -2, 0), 10);
    EXPECT_FALSE(sphereVsPolygon(s, plain.slot(0), plain.view));
    EXPECT_EQ(s.pushed, 1);
}

TEST(RkmPolygonSphere, AcceptanceKeepsTheShorterTravelButAlwaysWritesToi) {
    const Scene scene(floorSquare());
    Sweep s = sphereSweep(v3(0, -30, 0), v3(0, 40, 0), 10);
    // A best contact already nearer than this one's travel (400 = 20²).
    s.bestDistance = 100;
    s.travel = v3(10, 0, 0);
    s.normal = v3(0x4000, 0, 0);
    EXPECT_TRUE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.toi, 2048);
    EXPECT_EQ(s.bestDistance, 100);
    EXPECT_EQ(s.travel, v3(10, 0, 0));
    // A time at or past `remaining` is refused.
    s = sphereSweep(v3(0, -30, 0), v3(0, 40, 0), 10);
    s.remaining = 2048;
    EXPECT_FALSE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.toi, 4096);
}

TEST(RkmPolygonSphere, EdgeContactFromOutside) {
    const Scene scene(floorSquare());
    // Radius 10 from 25 outside the x = 100 edge and 8 above, moving (-30, 8):
    // the centre comes within 10 of the edge line when
    // 964 t² - 1628 t + 589 = 0, t = 0.52500 (2150.4 of 4096), where the
    // travel is (-15.75, 4.2), kept as (-15, 4). The normal is worked from
    // the kept travel: the centre (110, -4) less the edge point (100, 0),
    // × 0x4000 / 10.
    Sweep s = sphereSweep(v3(125, -8, 0), v3(-30, 8, 0), 10);
    ASSERT_TRUE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_NEAR(s.toi, 2150, 3);
    EXPECT_EQ(s.travel, v3(-15, 4, 0));
    EXPECT_EQ(s.normal, v3(16384, -6553, 0));
}

TEST(RkmPolygonSphere, RestingBesideAShortEdgeMeetsIt) {
    // A 10 × 10 floor (corners ±5) and a sphere of radius 100 a unit above
    // its plane, a unit beyond reach of the x = 5 edge, moving 17 in and 1
    // down (toward the plane, or the polygon is not tested). Only that edge
    // is passed (the centre is inside the other three); its line runs from
    // (5, 0, 5) along (0, 0, −10), and the start from there is (101, −1, −5):
    // a = u × p = (−10, −1010, 0), b = u × d = (10, 170, 0), U = 100, no
    // scaling: M = 1020200, N = 29000, O = −171800, p · b = 840 (840² / N =
    // 24 ≤ R), V = 1020200 − 10^6 = 20200. V × N = 585800000 stays unscaled
    // (both terms start small) and −O alone is scaled: j = 3, Y = 21475² =
    // 461175625, V >> 6 = 9153125, e = 452022500, root 21261 (21260.5² =
    // 452008860.25 lies below e), doubled three times to 170088: X = 1712
    // over N. Travel (−17, 1, 0) × 1712 / 29000 → (−1, 0, 0), time 1712 ×
    // 4096 / 29000 = 241.8 → 241. There C = (100, −1, −5) and C · E = 50 of
    // |E|² = 100: on the edge, whose point (5, 0, 0) gives the normal
    // (100, −1, 0) × 0x4000 / 100 = (16384, −163, 0).
    const Scene scene(floorSquare(0, 0, 5));
    Sweep s = sphereSweep(v3(106, -1, 0), v3(-17, 1, 0), 100);
    ASSERT_TRUE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.toi, 241);
    EXPECT_EQ(s.travel, v3(-1, 0, 0));
    EXPECT_EQ(s.normal, v3(0x4000, -163, 0));
    EXPECT_EQ(s.pushed, 0);
}

TEST(RkmPolygonSphere, CornerSweptFromTheEdgeLineContact) {
    // The edge case above 5 beyond the z = 100 edge: 8 above the plane (it
    // cuts it), outside the x = 100 and z = 100 edges. The z edge line is
    // within reach (code 4, time 0); the x edge line (from (100, 0, 100)
    // along (0, 0, -200)) is met later with travel (-15, 4, 0). There
    // C = (110, -4, 105) - (100, 0, 100) = (10, -4, 5) and A = C · E = -1000:
    // before the edge's start, so its corner, swept from C itself:
    // c = C × d = (-40, -150, -40), J = 25700, H = 964 × 100 = 96400,
    // K = 332 - round(sqrt(70700)) = 332 - 266 = 66: travel
    // (-30, 8, 0) × 66 / 964 = (-2, 0, 0), time 66 × 4096 / 964 = 280,
    // normal (8, -4, 5) × 0x4000 / 10.
    // The true corner contact lies at about travel (-17.1, 4.5, 0), time
    // 2329: taken from the start, the contact stops the sphere short.
    const Scene scene(floorSquare());
    Sweep s = sphereSweep(v3(125, -8, 105), v3(-30, 8, 0), 10);
    ASSERT_TRUE(sphereVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.toi, 280);
    EXPECT_EQ(s.travel, v3(-2, 0, 0));
    EXPECT_EQ(s.normal, v3(13107, -6553, 8192));
    EXPECT_EQ(s.pushed, 0);
    // Stopped there, the sphere stays clear of the polygon.
    const ref::Polygon floor{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}};
    EXPECT_GT(ref::pointPolygon({123, -8, 105}, floor), 10.0);
}

TEST(RkmPolygonSphere, CornerAlreadyReachedAtTheEdgeLineContactIsSweptFromTheStart) {
    // A pillar's -x face (x = 552, y 336 to 736, z -552 to -504) and a
    // walker's sphere (radius 24) stepping (2940, 312, -513) from
    // (-600, 212, -300): its path passes 2.9 from the face's corner
    // (552, 336, -504), over the top edge and beyond the +z edge. The face's
    // plane is met where the centre is outside both edges, and the edge
    // lines are met beyond their ends: the corner decides. The vertical
    // edge's line is met latest, at time 1576 with travel (1131, 120, -197),
    // 2 units late (its scaled root): there the centre (531, 332, -497) is
    // 22.5 from the corner, within reach. The game takes that as no contact
    // and the walker went through the pillar's corner.
    // Swept from the start instead, |p + t·d| = 24 with p = (-1152, -124,
    // 204) at t = 0.38402 (1572.9 of 4096), travel (1129.0, 119.8, -197.0).
    RkCollisionWriter w;
    const auto surface = w.addSurface(0);
    w.addPolygon({w.addVertex(552, 336, -552), w.addVertex(552, 736, -552), w.addVertex(552, 736, -504),
                  w.addVertex(552, 336, -504)},
                 surface, {-0x4000, 0, 0});
    const Scene face(std::move(w));
    Sweep s = sphereSweep(v3(-600, 212, -300), v3(2940, 312, -513), 24);
    ASSERT_TRUE(sphereVsPolygon(s, face.slot(0), face.view));
    EXPECT_NEAR(s.toi, 1573, 1);
    EXPECT_NEAR(s.travel[0], 1129, 1);
    EXPECT_NEAR(s.travel[1], 120, 1);
    EXPECT_NEAR(s.travel[2], -197, 1);
    // Stopped there, the sphere stays clear of the face.
    const ref::Polygon ref{{{552, 336, -552}, {552, 736, -552}, {552, 736, -504}, {552, 336, -504}}};
    const ref::D3 stop{-600.0 + s.travel[0], 212.0 + s.travel[1], -300.0 + s.travel[2]};
    EXPECT_GE(ref::pointPolygon(stop, ref), 23.0);
}

TEST(RkmPolygonSphere, PolygonWithEdgeWordBit15HasNoEdges) {
    // 30 outside the x = 100 edge, falling onto the plane: with edges this
    // misses; with bit 15 in the edge word the plane alone decides.
    const Scene withEdges(floorSquare());
    const Scene noEdges(floorSquare(0, 0x8000));
    Sweep s = sphereSweep(v3(130, -30, 0), v3(0, 40, 0), 10);
    EXPECT_FALSE(sphereVsPolygon(s, withEdges.slot(0), withEdges.view));
    s = sphereSweep(v3(130, -30, 0), v3(0, 40, 0), 10);
    EXPECT_TRUE(sphereVsPolygon(s, noEdges.slot(0), noEdges.view));
    EXPECT_EQ(s.toi, 2048);
}

TEST(RkmPolygonSphere, StaticOverlapZeroLengthDistance) {
    const Scene scene(floorSquare());
    // Squared distance 4096² to the x = 100 edge: bit 23 clear, and << 8
    // wraps to 0, so the length is 0 and the push has no direction.
    const PolygonPush p = spherePolygonOverlap(v3(4196, 0, 0), 5000, scene.slot(0), scene.view);
    EXPECT_EQ(p.code, kPolygonPushed);
    EXPECT_EQ(p.push, v3(0, 0, 0));
    // Inside every edge, 5 above: out along the normal to 11 above.
    const PolygonPush q = spherePolygonOverlap(v3(0, -5, 0), 10, scene.slot(0), scene.view);
    EXPECT_EQ(q.code, kPolygonPushed);
    EXPECT_EQ(q.push, v3(0, -6, 0));
    // Below the plane: nothing.
    EXPECT_EQ(spherePolygonOverlap(v3(0, 5, 0), 10, scene.slot(0), scene.view).code, kPolygonNoPush);
}

TEST(RkmPolygonFoot, PushedToNineUnitsAndSweptAgainstEightUp) {
    const Scene scene(floorSquare());
    struct Case {
        const char* name;
        Vec16 centre, motion;
        bool contact;
        std::int32_t pushed;
        Vec16 push;
        std::int16_t toi;
    };
    const Case cases[] = {
        // 5 above, falling 10: lifted 4 to 9 above, then the plane 8 up is
        // one unit away: t = 16384·4096 / 163840 = 409.
        {"within 7, falling", v3(0, -5, 0), v3(0, 10, 0), true, 1, v3(0, -4, 0), 409},
        // 5 above, rising: only the lift.
        {"within 7, rising", v3(0, -5, 0), v3(0, -10, 0), false, 1, v3(0, -4, 0), 4096},
        // 8 above and not moving toward: nothing.
        {"8 above, still", v3(0, -8, 0), v3(5, 0, 0), false, 0, v3(0, 0, 0), 4096},
        // 20 above falling 16: reaches 8 up after 12 (static step skipped).
        {"falling from 20", v3(0, -20, 0), v3(0, 16, 0), true, 0, v3(0, 0, 0), 3072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = movingSweep(c.centre, c.motion);
        s.mode = 10;
        EXPECT_EQ(footVsPolygon(s, scene.slot(0), scene.view), c.contact);
        EXPECT_EQ(s.pushed, c.pushed);
        EXPECT_EQ(s.push, c.push);
        EXPECT_EQ(s.toi, c.toi);
        if (c.contact) {
            EXPECT_EQ(s.normal, v3(0, kUp, 0));
        }
    }
}

TEST(RkmPolygonCapsule, PiercingCapsulePushedTheShorterWay) {
    const Scene scene(floorSquare());
    struct Case {
        const char* name;
        Vec16 centre;
        std::int32_t code;
        Vec16 push;
    };
    // Upright capsule, radius 10, half axis 30, centred on the plane.
    const Case cases[] = {
        // 5 from the x = 100 edge: sideways past it, r + 5 + 2 = 17.
        {"near an edge", v3(95, 0, 0), kPolygonPushed, v3(17, 0, 0)},
        // In the middle: along the normal until the lower end is 11 above.
        {"in the middle", v3(0, 0, 0), kPolygonPushed, v3(0, -41, 0)},
        // Resting with its lower end 12 above: clear.
        {"clear above", v3(0, -42, 0), kPolygonClear, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = capsuleSweep(c.centre, v3(0, 0, 0), 10, 30);
        EXPECT_EQ(capsulePolygonOverlap(s, scene.slot(0), scene.view), c.code);
        EXPECT_EQ(s.push, c.push);
    }
}

TEST(RkmPolygonCapsule, FallingOntoTheFaceAndStandingOnAnEdge) {
    const Scene scene(floorSquare());
    // Lower end 40 above (centre 70 above), radius 10, falling 40: after 30
    // the sphere of the lower end touches the face.
    Sweep s = capsuleSweep(v3(0, -70, 0), v3(0, 40, 0), 10, 30);
    ASSERT_TRUE(capsuleVsPolygon(s, scene.slot(0), scene.view));
    EXPECT_EQ(s.toi, 3072);
    EXPECT_EQ(s.travel, v3(0, 30, 0));
    EXPECT_EQ(s.normal, v3(0, kUp, 0));
    // Standing over the x = 100 edge with its axis 5 outside the edge: the
    // lower end's sphere still rests on the edge; falling onto it, the
    // contact comes before the plane would be reached and is not on the face.
    s = capsuleSweep(v3(105, -50, 0), v3(0, 20, 0), 10, 30);
    ASSERT_TRUE(capsuleVsPolygon(s, scene.slot(0), scene.view));
    // Lower end at 20 above; the sphere of radius 10 meets the edge line 5
    // to the side when its centre is sqrt(100 - 25) = 8.66 above: after
    // 11.34 of 20, t = 0.567 (2322 of 4096).
    EXPECT_NEAR(s.toi, 2322, 8);
    EXPECT_GT(s.normal[0], 0);
    EXPECT_LT(s.normal[1], 0);
}

TEST(RkmPolygonBox, CuttingBoxGetsAnImmediateContactOnlyWhenMovingIn) {
    const Scene scene(floorSquare());
    // Box half 10 centred 5 above the floor: cuts it by 5.
    Sweep in = boxSweep(v3(0, -5, 0), v3(0, 10, 0), v3(10, 10, 10));
    PolygonEntry entry;
    EXPECT_TRUE(boxVsPolygon(in, scene.slot(0), scene.view, entry));
    EXPECT_EQ(in.pushed, 1);
    EXPECT_EQ(in.push, v3(0, -5, 0));
    EXPECT_EQ(in.toi, 0);
    EXPECT_EQ(in.bestDistance, 0);
    EXPECT_EQ(in.travel, v3(0, 0, 0));
    EXPECT_EQ(in.normal, v3(0, kUp, 0));

    Sweep out = boxSweep(v3(0, -5, 0), v3(0, -10, 0), v3(10, 10, 10));
    EXPECT_FALSE(boxVsPolygon(out, scene.slot(0), scene.view, entry));
    EXPECT_EQ(out.pushed, 1);
    EXPECT_EQ(out.push, v3(0, -5, 0));
    EXPECT_EQ(out.toi, 4096);
}

TEST(RkmPolygonBox, UprightBoxStopsAtAnAxisAlignedWall) {
    // The wall's edges run along y and z, parallel to two of the box's axes:
    // their cross axes vanish and are skipped instead of ending the test.
    const Scene scene(wallAt50());
    Sweep s = boxSweep(v3(0, 0, 0), v3(60, 0, 0), v3(10, 10, 10));
    PolygonEntry entry;
    ASSERT_TRUE(boxVsPolygon(s, scene.slot(0), scene.view, entry));
    EXPECT_EQ(s.toi, 2730);  // 40 of 60
    EXPECT_EQ(s.travel, v3(40, 0, 0));
    EXPECT_EQ(s.normal, v3(-0x4000, 0, 0));
    // Falling onto a floor with zero angles: the same for floor edges.
    const Scene floor(floorSquare());
    s = boxSweep(v3(0, -30, 0), v3(0, 40, 0), v3(10, 10, 10));
    ASSERT_TRUE(boxVsPolygon(s, floor.slot(0), floor.view, entry));
    EXPECT_EQ(s.toi, 2048);
    EXPECT_EQ(s.travel, v3(0, 20, 0));
}

// A floor triangle at y = 0 with corners (-100, -100), (-100, 100) and
// (100, -100) in x and z: its long edge runs along the diagonal x + z = 0,
// across every axis of an upright box.
RkCollisionWriter floorTriangle() {
    RkCollisionWriter w;
    const auto s = w.addSurface(0);
    w.addPolygon({w.addVertex(-100, 0, -100), w.addVertex(-100, 0, 100), w.addVertex(100, 0, -100)}, s,
                 {0, kUp, 0});
    return w;
}

// A box turned by `rotation` (box frame to world): its scaled axes are the
// rotation's columns × the half extents (each >> 12), the inverse its
// transpose.
Sweep turnedBoxSweep(Vec16 centre, Vec16 motion, Vec16 half, const MATRIX& rotation) {
    Sweep s = boxSweep(centre, motion, half);
    s.rotation = rotation;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            s.inverse.m[i][j] = rotation.m[j][i];
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t r = 0; r < 3; ++r)
            s.boxAxes[k][r] = static_cast<std::int16_t>((rotation.m[r][k] * half[k]) >> 12);
    return s;
}

// The separating axes other than the plane: a box that cuts the polygon is
// pushed out along its shallowest axis (a box face or an edge across a box
// axis, each beating the plane's 10), and a box that meets it takes the
// latest entry, here an edge axis's.
TEST(RkmPolygonBox, PushAlongTheShallowestAxisAndEnterAtTheLatest) {
    const Scene square(floorSquare());
    const Scene triangle(floorTriangle());
    MATRIX quarter;  // a quarter turn about y: box z along world +x
    quarter.m = {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}};
    struct Case {
        const char* name;
        const Scene* scene;
        Vec16 centre, motion, half;
        MATRIX rotation;
        bool contact;
        std::int32_t pushed;
        Vec16 push;
        std::int16_t toi;
        Vec16 travel, normal;
        std::int32_t bestDistance;
    };
    const Case cases[] = {
        // Half (10, 10, 30) turned a quarter about y, centred on the plane at
        // x = 125: in world it spans x 95 to 155, 5 over the x = 100 edge.
        // The plane's penetration is 10 (support 10 × 0x4000). In the box
        // frame (local x = -z, local z = x) the corners lie at local z -225
        // to -25: e + hi = 30 - 25 = 5 on local z, the shallowest (local x
        // gives 110, y 10; the edge axes' squared depths are 25 and more).
        // Push: local (0, 0, 5 << 6) turned to world (320, 0, 0), (320 + 32)
        // >> 6 = 5 on x; normal local +z turned: (0x4000, 0, 0). Moving -x
        // into it: contact at once.
        {"box face, moving in", &square, v3(125, 0, 0), v3(-10, 0, 0), v3(10, 10, 30), quarter, true, 1,
         v3(5, 0, 0), 0, v3(0, 0, 0), v3(0x4000, 0, 0), 0},
        // Moving out along the push axis: only the push.
        {"box face, moving out", &square, v3(125, 0, 0), v3(10, 0, 0), v3(10, 10, 30), quarter, false, 1,
         v3(5, 0, 0), 4096, v3(0, 0, 0), v3(0, 0, 0), INT32_MAX},
        // Upright half 10 at (8, 0, 8): its corner (-2, -2) lies 4/sqrt(2)
        // inside the diagonal edge. That edge (from (-100, 0, 100) along
        // (200, 0, -200)) across the box's y axis: c = (2000, 0, 2000),
        // pointing out of the triangle; radius |c·A0| + |c·A2| = 40000,
        // c·(V - P) = 2000·(-108) + 2000·92 = -32000, overlap a = 8000,
        // squared depth 8000² / 8000000 = 8, under the plane's 10 (the box
        // axes give 10 and more, the other edge axes 100 and more). Push c ×
        // root(8) / root(8000000) = 2000 × 3 / 2828 = 2 on x and z; normal c
        // as it is.
        {"edge axis, moving in", &triangle, v3(8, 0, 8), v3(-10, 0, -10), v3(10, 10, 10), MATRIX::identity(),
         true, 1, v3(2, 0, 2), 0, v3(0, 0, 0), v3(2000, 0, 2000), 0},
        {"edge axis, moving out", &triangle, v3(8, 0, 8), v3(10, 0, 10), v3(10, 10, 10), MATRIX::identity(),
         false, 1, v3(2, 0, 2), 4096, v3(0, 0, 0), v3(0, 0, 0), INT32_MAX},
        // Upright half 10 at (20, -15, 20), 5 above the plane and 20/sqrt(2)
        // beyond the diagonal edge, moving (-20, 20, -20). The plane: gap
        // 5 of 20, entry 1024 (halved to g 20480, s 81920); the box's y
        // axis also 5 of 20 (not later). The diagonal edge's axis c = (2000,
        // 0, 2000): a = 40000 + 2000·(-120) + 2000·80 = -40000, approach
        // -c·motion = 80000: entry 40000 × 4096 / 80000 = 2048, the latest,
        // with the normal c. Travel motion × 40000 / 80000 = (-10, 10, -10),
        // squared 300.
        {"edge axis, latest entry", &triangle, v3(20, -15, 20), v3(-20, 20, -20), v3(10, 10, 10),
         MATRIX::identity(), true, 0, v3(0, 0, 0), 2048, v3(-10, 10, -10), v3(2000, 0, 2000), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = turnedBoxSweep(c.centre, c.motion, c.half, c.rotation);
        PolygonEntry entry;
        EXPECT_EQ(boxVsPolygon(s, c.scene->slot(0), c.scene->view, entry), c.contact);
        EXPECT_EQ(s.pushed, c.pushed);
        EXPECT_EQ(s.push, c.push);
        EXPECT_EQ(s.toi, c.toi);
        EXPECT_EQ(s.travel, c.travel);
        EXPECT_EQ(s.normal, c.normal);
        EXPECT_EQ(s.bestDistance, c.bestDistance);
    }
}

TEST(RkmPolygonLimit, PushStopsAtThePolygon) {
    const Scene scene(floorSquare());
    // No polygons: the centre is restored unchanged.
    Sweep s = sphereSweep(v3(0, -5, 0), v3(0, 0, 0), 10);
    s.totalPush = v3(0, 45, 0);
    s.polygonCount = 0;
    limitPush(s, scene.list, scene.view);
    EXPECT_EQ(s.centre, v3(0, -5, 0));
    // Pushed 45 down from 50 above the floor: the extended push (45 and the
    // inner radius 10, 54 after rounding) meets the plane 8 up after 42; the
    // centre keeps (42 - 10)/42 of that: 31, so 19 above the floor.
    s = sphereSweep(v3(0, -5, 0), v3(0, 0, 0), 10);
    s.totalPush = v3(0, 45, 0);
    s.polygonCount = scene.slotCount();
    limitPush(s, scene.list, scene.view);
    EXPECT_EQ(s.centre, v3(0, -19, 0));
    // Starting 5 above the floor (within the 8 units the limit keeps), the
    // partial push is 0; with a negative inner radius its length 0 is a
    // zero divisor, which keeps the undone centre.
    s = sphereSweep(v3(0, 5, 0), v3(0, 0, 0), 10);
    s.innerRadius = -5;
    s.totalPush = v3(0, 10, 0);
    s.polygonCount = scene.slotCount();
    limitPush(s, scene.list, scene.view);
    EXPECT_EQ(s.centre, v3(0, -5, 0));
}

// A long motion onto the face (a walker's requested step is one pass's
// motion, up to 32,767 units): each shape's travel to its contact is the
// motion × gap / speed, the products taken in 64 bits. The gap and speed
// are halved together only down to 200,000 or 500,000, so in 32 bits the
// product wrapped for a motion of some thousands of units, and the shape
// was sent off its path, up to the wrong way.
TEST(RkmPolygon, LongMotionsOntoTheFaceTravelAlongTheirPath) {
    const Scene scene(floorSquare());
    // Each shape's lowest point is 1,000 (the box's 990) above the floor and
    // moves 20,000 down: it touches the face after 1,000 (990), at time
    // 1000 / 20000 × 4096 = 204.8 (990: 202.8).
    {
        SCOPED_TRACE("sphere of radius 10");
        Sweep s = sphereSweep(v3(0, -1010, 0), v3(0, 20000, 0), 10);
        ASSERT_TRUE(sphereVsPolygon(s, scene.slot(0), scene.view));
        EXPECT_EQ(s.travel, v3(0, 1000, 0));
        EXPECT_EQ(s.toi, 204);
    }
    {
        // The face contact of the lower end's sphere. In 32 bits: (0, 161, 0).
        SCOPED_TRACE("upright capsule, radius 10, half axis 30");
        Sweep s = capsuleSweep(v3(0, -1040, 0), v3(0, 20000, 0), 10, 30);
        ASSERT_TRUE(capsuleVsPolygon(s, scene.slot(0), scene.view));
        EXPECT_EQ(s.travel, v3(0, 1000, 0));
        EXPECT_EQ(s.toi, 204);
        EXPECT_EQ(s.normal, v3(0, kUp, 0));
    }
    {
        // The latest entry, the plane's. In 32 bits: (0, -687, 0). The plane
        // value 1000 × 0x4000 and the box's support 10 × 0x4000 sum past
        // 200,000, so they and the speed 20000 × 0x4000 are halved seven
        // times: gap 128000 − 1280 = 126720 over 2560000, travel 20000 ×
        // 126720 / 2560000 = 990 exactly, toi 126720 × 4096 / 2560000 =
        // 202.75 → 202. The box's y axis (990 × 4096 / 20000) and two floor
        // edges across the box's axes (gap 1980000 and speed 4 × 10^7 halved
        // eight times: 7734 × 4096 / 156250) enter at 202.7 too, the same
        // 202, not later, and leave the plane's entry in place.
        SCOPED_TRACE("box of half 10");
        Sweep s = boxSweep(v3(0, -1000, 0), v3(0, 20000, 0), v3(10, 10, 10));
        PolygonEntry entry;
        ASSERT_TRUE(boxVsPolygon(s, scene.slot(0), scene.view, entry));
        EXPECT_EQ(s.travel, v3(0, 990, 0));
        EXPECT_EQ(s.toi, 202);
        EXPECT_EQ(s.normal, v3(0, kUp, 0));
    }
}

// Seeded random spheres, capsules and boxes moving at a random convex
// polygon (a square or triangle in a random plane through axis-aligned
// directions): contacts agree with the reference within a few 1/4096.
TEST(RkmPolygon, AgreesWithTheReferenceOnRandomScenes) {
    std::mt19937 rng(164);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene scene(floorSquare());
    const ref::Polygon floor{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}};
    int sphereAgree = 0, sphereContacts = 0, capsuleAgree = 0, capsuleContacts = 0, boxAgree = 0,
        boxContacts = 0;
    for (int i = 0; i < 3000; ++i) {
        const Vec16 c = v3(coord(-160, 160), coord(-120, -15), coord(-160, 160));
        const Vec16 m = v3(coord(-60, 60), coord(0, 100), coord(-60, 60));
        const double mlen = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
        const double tol = 8.0 / 4096 + 2.0 / std::max(mlen, 1.0);
        const ref::D3 rc{double(c[0]), double(c[1]), double(c[2])},
            rm{double(m[0]), double(m[1]), double(m[2])};

        const std::int16_t r = static_cast<std::int16_t>(coord(16, 40));
        if (ref::pointPolygon(rc, floor) > r + 2) {
            Sweep s = sphereSweep(c, m, r);
            const bool hit = sphereVsPolygon(s, scene.slot(0), scene.view);
            const auto t = ref::sphereVsPolygonTime(rc, r, rm, floor);
            const auto deep = ref::sphereVsPolygonTime(rc, r - 2, rm, floor);
            // A contact at a corner is swept from the edge line's contact (as
            // the original does) and comes early: left out of the agreement
            // (SphereContactsStopClearOfThePolygon covers it).
            const ref::D3 at = rc + rm * t.value_or(0);
            const bool corner = t && std::abs(at.x) > 100 && std::abs(at.z) > 100;
            if (!corner && (hit || (deep && *deep < 0.98))) {
                ++sphereContacts;
                if (hit && t && std::abs(s.toi / 4096.0 - *t) <= tol)
                    ++sphereAgree;
            }
            if (hit) {
                ASSERT_GE(s.toi, 0);
                ASSERT_LE(s.toi, 4096);
                // A scaled normal has length 0x4000 within the error of a
                // contact point kept to whole units (about two units over r).
                const double nl =
                    std::sqrt(double(s.normal[0]) * s.normal[0] + double(s.normal[1]) * s.normal[1] +
                              double(s.normal[2]) * s.normal[2]);
                ASSERT_NEAR(nl, 16384, 16384 * 2.0 / r) << i;
            }
        }

        const std::int16_t half = static_cast<std::int16_t>(coord(12, 30));
        const ref::D3 ca = rc + ref::D3{0, -double(half), 0}, cb = rc + ref::D3{0, double(half), 0};
        if (ref::segmentPolygon(ca, cb, floor) > r + 2) {
            Sweep s = capsuleSweep(c, m, r, half);
            const bool hit = capsuleVsPolygon(s, scene.slot(0), scene.view);
            const auto t = ref::capsuleVsPolygonTime(ca, cb, r, rm, floor);
            const auto deep = ref::capsuleVsPolygonTime(ca, cb, r - 2, rm, floor);
            if (hit || (deep && *deep < 0.98)) {
                ++capsuleContacts;
                if (hit && t && std::abs(s.toi / 4096.0 - *t) <= tol)
                    ++capsuleAgree;
            }
        }

        const Vec16 bh = v3(coord(4, 20), coord(4, 20), coord(4, 20));
        const ref::Box box{rc,
                           {ref::D3{1, 0, 0}, ref::D3{0, 1, 0}, ref::D3{0, 0, 1}},
                           {double(bh[0]), double(bh[1]), double(bh[2])}};
        const ref::SatResult sat = ref::boxVsPolygon(box, rm, floor);
        if (!sat.overlapping) {
            Sweep s = boxSweep(c, m, bh);
            PolygonEntry entry;
            const bool hit = boxVsPolygon(s, scene.slot(0), scene.view, entry);
            if (hit || (sat.time && *sat.time < 0.98)) {
                ++boxContacts;
                if (hit && sat.time && std::abs(s.toi / 4096.0 - *sat.time) <= tol)
                    ++boxAgree;
            }
        }
    }
    EXPECT_GT(sphereContacts, 300);
    EXPECT_GT(sphereAgree * 100, sphereContacts * 97) << sphereAgree << " of " << sphereContacts;
    EXPECT_GT(capsuleContacts, 300);
    EXPECT_GT(capsuleAgree * 100, capsuleContacts * 95) << capsuleAgree << " of " << capsuleContacts;
    EXPECT_GT(boxContacts, 300);
    EXPECT_GT(boxAgree * 100, boxContacts * 97) << boxAgree << " of " << boxContacts;
}

// Swept sphere contacts, many of them decided at a corner (the sphere starts
// near the (100, 0, 100) corner half the time): moved by the contact's
// travel, the sphere never ends inside reach of the polygon, however short
// of the contact a corner makes it stop.
TEST(RkmPolygon, SphereContactsStopClearOfThePolygon) {
    std::mt19937 rng(1641);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene scene(floorSquare());
    const ref::Polygon floor{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}};
    int contacts = 0, corners = 0;
    for (int i = 0; i < 6000; ++i) {
        const bool nearCorner = i % 2 == 0;
        const Vec16 c = nearCorner ? v3(coord(80, 170), coord(-60, -2), coord(80, 170))
                                   : v3(coord(-160, 160), coord(-120, -2), coord(-160, 160));
        const Vec16 m = v3(coord(-80, 40), coord(0, 100), coord(-80, 40));
        const std::int16_t r = static_cast<std::int16_t>(coord(8, 40));
        const ref::D3 rc{double(c[0]), double(c[1]), double(c[2])};
        if (ref::pointPolygon(rc, floor) <= r + 1)
            continue;
        Sweep s = sphereSweep(c, m, r);
        if (!sphereVsPolygon(s, scene.slot(0), scene.view))
            continue;
        ++contacts;
        const ref::D3 stop = rc + ref::D3{double(s.travel[0]), double(s.travel[1]), double(s.travel[2])};
        // Nearest to a corner: the stop lies beyond both edge lines.
        if (std::abs(stop.x) > 100 && std::abs(stop.z) > 100)
            ++corners;
        ASSERT_GE(ref::pointPolygon(stop, floor), r - 1.0) << i;
    }
    EXPECT_GT(contacts, 1000);
    EXPECT_GT(corners, 100);
}

// Static pushes out of a polygon: a sphere ends at most a unit (plus the
// rounding of the push) inside reach; a capsule likewise, counted as a rate
// since its sideways push off an edge line measures the distance to the
// infinite line, not to the edge segment.
TEST(RkmPolygon, StaticPushesClearThePolygon) {
    std::mt19937 rng(1640);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const Scene scene(floorSquare());
    const ref::Polygon floor{{{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}};
    int spheres = 0, capsules = 0, capsulesClear = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec16 c = v3(coord(-130, 130), coord(-40, 0), coord(-130, 130));
        const std::int16_t r = static_cast<std::int16_t>(coord(10, 40));
        const ref::D3 rc{double(c[0]), double(c[1]), double(c[2])};
        const double before = ref::pointPolygon(rc, floor);
        const PolygonPush p = spherePolygonOverlap(c, r, scene.slot(0), scene.view);
        if (p.code == kPolygonPushed && before > 2) {
            ++spheres;
            const ref::D3 after = rc + ref::D3{double(p.push[0]), double(p.push[1]), double(p.push[2])};
            ASSERT_GE(ref::pointPolygon(after, floor), r - 1.0) << i;
        }
        const std::int16_t half = static_cast<std::int16_t>(coord(12, 30));
        Sweep s = capsuleSweep(c, v3(0, 0, 0), r, half);
        const ref::D3 a = rc + ref::D3{0, -double(half), 0}, b = rc + ref::D3{0, double(half), 0};
        const double cb = ref::segmentPolygon(a, b, floor);
        if (capsulePolygonOverlap(s, scene.slot(0), scene.view) == kPolygonPushed && cb < r) {
            ++capsules;
            const ref::D3 q{double(s.push[0]), double(s.push[1]), double(s.push[2])};
            if (ref::segmentPolygon(a + q, b + q, floor) >= r - 1.5)
                ++capsulesClear;
        }
    }
    EXPECT_GT(spheres, 300);
    EXPECT_GT(capsules, 300);
    EXPECT_GT(capsulesClear * 100, capsules * 95) << capsulesClear << " of " << capsules;
}

}  // namespace
}  // namespace tn::game::rkm
