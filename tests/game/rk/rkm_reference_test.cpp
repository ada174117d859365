// Sanity of the double-precision reference geometry that the fixed-point
// movement tests compare against; every expected value is worked by hand.
#include <gtest/gtest.h>

#include "game/rk/rkm_reference.h"

namespace {

using namespace tn::test::ref;

TEST(RkmReference, SegmentSegmentDistances) {
    struct Case {
        const char* name;
        D3 p1, q1, p2, q2;
        double dist2;
        D3 c1, c2;
    };
    const Case cases[] = {
        // Perpendicular skew segments crossing over each other 5 apart.
        {"skew crossing", {-10, 0, 0}, {10, 0, 0}, {0, 5, -10}, {0, 5, 10}, 25, {0, 0, 0}, {0, 5, 0}},
        // Closest points at the ends of both: (10,0,0) and (13,4,0), 3-4-5.
        {"end to end", {0, 0, 0}, {10, 0, 0}, {13, 4, 0}, {13, 4, 20}, 25, {10, 0, 0}, {13, 4, 0}},
        // Parallel segments overlapping in x, 7 apart: any common point pair is 49.
        {"parallel", {0, 0, 0}, {10, 0, 0}, {5, 7, 0}, {20, 7, 0}, 49, {5, 0, 0}, {5, 7, 0}},
        // Degenerate first segment (a point) against a segment.
        {"point", {3, 4, 0}, {3, 4, 0}, {0, 0, 0}, {0, 0, 9}, 25, {3, 4, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3 a, b;
        EXPECT_NEAR(segmentSegment(c.p1, c.q1, c.p2, c.q2, &a, &b), c.dist2, 1e-9);
        EXPECT_NEAR(len(a - c.c1), 0, 1e-9);
        EXPECT_NEAR(len(b - c.c2), 0, 1e-9);
    }
}

TEST(RkmReference, PointAndSegmentAgainstSquarePolygon) {
    // Unit-100 square in the plane y = 0, corners counter-clockwise seen from -y.
    const Polygon sq{{{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}}};
    EXPECT_NEAR(pointPolygon({50, -30, 50}, sq), 30, 1e-9);                 // over the face
    EXPECT_NEAR(pointPolygon({130, -40, 50}, sq), 50, 1e-9);                // off an edge: 3-4-5
    EXPECT_NEAR(pointPolygon({103, 0, 104}, sq), 5, 1e-9);                  // off a corner
    EXPECT_NEAR(segmentPolygon({50, -10, 50}, {50, 10, 50}, sq), 0, 1e-9);  // pierces
    EXPECT_NEAR(segmentPolygon({120, -10, 50}, {120, 10, 50}, sq), 20, 1e-9);
}

TEST(RkmReference, TimesOfImpact) {
    const Polygon floor{{{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}}};
    // Sphere of radius 10 at height 50 moving 80 toward the plane: touches after 40.
    auto t = sphereVsPolygonTime({0, -50, 0}, 10, {0, 80, 0}, floor);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.5, 1e-6);
    // Moving parallel above it: never.
    EXPECT_FALSE(sphereVsPolygonTime({0, -50, 0}, 10, {80, 0, 0}, floor));
    // Capsule lying flat at height 30, radius 5, falling 50: touches after 25.
    t = capsuleVsPolygonTime({-20, -30, 0}, {20, -30, 0}, 5, {0, 50, 0}, floor);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.5, 1e-6);
    // Capsule against capsule: crossing axes 30 apart in y, radius sum 10,
    // closing 40: contact after 20.
    t = capsuleVsCapsuleTime({-50, 0, 0}, {50, 0, 0}, {0, -30, -50}, {0, -30, 50}, {0, 40, 0}, 10);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.5, 1e-6);
    // Sphere against a box corner region: unit box, half 10, sphere r 5 from
    // (40,0,0) moving -50 in x: face at 10, touches at x = 15 after 25.
    const Box box{{0, 0, 0}, {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {10, 10, 10}};
    t = sphereVsBoxTime({40, 0, 0}, 5, {-50, 0, 0}, box);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.5, 1e-6);
    t = capsuleVsBoxTime({40, -30, 0}, {40, 30, 0}, 5, {-50, 0, 0}, box);
    ASSERT_TRUE(t);
    EXPECT_NEAR(*t, 0.5, 1e-6);
}

TEST(RkmReference, SeparatingAxisSweeps) {
    const Box fixed{{0, 0, 0}, {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {10, 10, 10}};
    // A box 45 degrees about y, half 10: its reach along x is 10*sqrt(2).
    const double s = std::sqrt(0.5);
    Box mover{{60, 0, 0}, {D3{s, 0, -s}, D3{0, 1, 0}, D3{s, 0, s}}, {10, 10, 10}};
    const double reach = 10 + 10 * std::sqrt(2.0);
    SatResult r = boxVsBox(fixed, mover, {-60, 0, 0});
    EXPECT_FALSE(r.overlapping);
    ASSERT_TRUE(r.time);
    EXPECT_NEAR(*r.time, (60 - reach) / 60, 1e-9);
    // Overlapping by 3 along x at the start.
    mover = Box{{17, 0, 0}, fixed.axes, {10, 10, 10}};
    r = boxVsBox(fixed, mover, {5, 0, 0});
    EXPECT_TRUE(r.overlapping);
    EXPECT_NEAR(r.depth, 3, 1e-9);
    ASSERT_TRUE(r.time);
    EXPECT_EQ(*r.time, 0);
    // Box falling onto a floor polygon: bottom at y = -20 + 10, 40 of motion.
    const Polygon floor{{{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}}};
    r = boxVsPolygon(Box{{0, -20, 0}, fixed.axes, {10, 10, 10}}, {0, 40, 0}, floor);
    ASSERT_TRUE(r.time);
    EXPECT_NEAR(*r.time, 0.25, 1e-9);
    // Beside the polygon: misses.
    r = boxVsPolygon(Box{{200, -20, 0}, fixed.axes, {10, 10, 10}}, {0, 40, 0}, floor);
    EXPECT_FALSE(r.time);
}

}  // namespace
