// Line, segment and capsule primitives: hand-worked cases and agreement with
// the double-precision reference geometry on seeded random shapes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "game/rk/rkm/rkm.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm_reference.h"
#include "support/game_values.h"

namespace {

using namespace tn::game::rkm;
namespace ref = tn::test::ref;

using tn::test::v3;
ref::D3 d3(Vec16 v) {
    return {double(v[0]), double(v[1]), double(v[2])};
}
double length(Vec16 v) {
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

TEST(RkmSegment, SeparationOfSegments) {
    // Expected vectors worked by hand from the segment geometry.
    struct Case {
        const char* name;
        Vec16 u, v, w;
        Vec16 e;
        std::int32_t distSq;
    };
    const Case cases[] = {
        // Crossing square to each other 10 apart, both closest points inside.
        {"skew, inside both", v3(100, 0, 0), v3(0, 0, 100), v3(50, 10, -50), v3(0, 10, 0), 100},
        // Parallel and overlapping: the separation is square to both.
        {"parallel overlapping", v3(100, 0, 0), v3(100, 0, 0), v3(50, 7, 0), v3(0, 7, 0), 49},
        // Skew, closest at S1's end and S2's start: from S1 to S2, never back.
        {"end to start", v3(100, 0, 0), v3(0, 0, 200), v3(130, 40, 0), v3(30, 40, 0), 2500},
        // Skew, closest at S1's end and S2's end (the line parameter is 1.5).
        {"end to end", v3(100, 0, 0), v3(0, 0, 200), v3(130, 40, -300), v3(30, 40, -100), 12500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Separation s = segmentSeparation(c.u, c.v, c.w);
        EXPECT_EQ(s.e, c.e);
        EXPECT_EQ(s.distSq, c.distSq);
        // The reference agrees on the distance.
        const double ref2 = ref::segmentSegment({0, 0, 0}, d3(c.u), d3(c.w), d3(c.w) + d3(c.v));
        EXPECT_NEAR(ref2, c.distSq, 1e-6);
    }
}

TEST(RkmSegment, ClosestOnLinesLeavesTheParameterUnclamped) {
    // Line B at x = 130 along z from -300: the nearest point to line A (the x
    // axis) is at z = 0, one and a half lengths along B.
    const LinePoint lp = closestOnLines(v3(100, 0, 0), v3(0, 0, 200), v3(130, 40, -300));
    EXPECT_TRUE(lp.notParallel);
    EXPECT_EQ(lp.s, 6144);
    // Parallel lines: the flag is clear and w's own parameter is 0.
    const LinePoint par = closestOnLines(v3(100, 0, 0), v3(50, 0, 0), v3(30, 9, 0));
    EXPECT_FALSE(par.notParallel);
    EXPECT_EQ(par.s, 0);
    EXPECT_EQ(par.p, v3(30, 9, 0));
}

TEST(RkmSegment, CapsuleOverlapPushes) {
    struct Case {
        const char* name;
        Vec16 u, v, w;
        std::int32_t radius;
        bool overlap;
        Vec16 push;
    };
    const Case cases[] = {
        // Axes that meet: a fixed (0, 0, 3) whatever the radius.
        {"axes meet, r 0", v3(100, 0, 0), v3(0, 0, 100), v3(50, 0, -50), 0, true, v3(0, 0, 3)},
        {"axes meet, r 40", v3(100, 0, 0), v3(0, 0, 100), v3(50, 0, -50), 40, true, v3(0, 0, 3)},
        // Exactly touching (r² equal to the squared distance 100): pushed
        // about 2 units apart, along the separation.
        {"touching", v3(100, 0, 0), v3(0, 0, 100), v3(50, 10, -50), 10, true, v3(0, 2, 0)},
        // One unit short of touching: no overlap.
        {"apart", v3(100, 0, 0), v3(0, 0, 100), v3(50, 10, -50), 9, false, v3(0, 0, 0)},
        // Overlapping by 10: pushed r - d + 2 = 12.
        {"overlapping", v3(100, 0, 0), v3(0, 0, 100), v3(50, 10, -50), 20, true, v3(0, 12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CapsulePush p = capsuleOverlap(c.u, c.v, c.w, c.radius);
        EXPECT_EQ(p.overlap, c.overlap);
        EXPECT_EQ(p.push, c.push);
    }
}

TEST(RkmSegment, LineLineDistance) {
    // Crossing lines 30 apart in y.
    LineDistance d = lineLineDistance(v3(100, 0, 0), v3(0, 0, 100), v3(5, 30, 7));
    EXPECT_EQ(d.distance, 30);
    EXPECT_EQ(d.normalLength, 10000);
    // Parallel lines: the distance of w from line A, 3-4-5.
    d = lineLineDistance(v3(100, 0, 0), v3(50, 0, 0), v3(0, 30, 40));
    EXPECT_EQ(d.distance, 50);
    EXPECT_EQ(d.normalLength, 0);
}

TEST(RkmSegment, SweptLines) {
    struct Case {
        const char* name;
        Vec16 w, m;
        std::int32_t code, time;
        Vec16 travel, normal;
    };
    // Line A along x, line B along z; B starts above A and moves in y. The
    // reduced common normal here is (0, 10000, 0).
    const Case cases[] = {
        // 50 apart closing 60 with reach 20: contact after 30 of 60.
        {"approach", v3(0, 50, 0), v3(0, -60, 0), 1, 2048, v3(0, -30, 0), v3(0, 10000, 0)},
        // Exactly at reach and moving away: a contact at time 0.
        {"touch and part", v3(0, 20, 0), v3(0, 10, 0), 1, 0, v3(0, 0, 0), v3(0, -10000, 0)},
        // Within reach at the start.
        {"within reach", v3(0, 19, 0), v3(0, -5, 0), 4, 0, v3(0, 0, 0), v3(0, 0x4000, 0)},
        // 10 beyond reach and moving away.
        {"apart", v3(0, 30, 0), v3(0, 10, 0), 8, 0, v3(0, 0, 0), v3(0, 0x4000, 0)},
        // Closing too slowly to arrive within the step.
        {"beyond", v3(0, 50, 0), v3(0, -29, 0), 16, 0, v3(0, 0, 0), v3(0, 0x4000, 0)},
        // Sliding along, the gap constant: counts as moving apart.
        {"parallel motion", v3(0, 50, 0), v3(7, 0, 9), 8, 0, v3(0, 0, 0), v3(0, 0x4000, 0)},
        // A long motion (a capsule's step is one pass's motion, up to 32,767
        // units): the travel, motion × d / a with d halved only down to
        // 200,000, is taken with 64-bit products. B 1,000 above A, moving
        // 20,000 down with reach 20, meets it after 980 of the motion (time
        // 980 / 20000 × 4096 = 200.7). The game's: the gap d = c · w −
        // 20 |c| = 10^7 − 20 × 10^4 = 9800000 and the speed a = −c · m = 2 ×
        // 10^8 are halved six times to 153125 over 3125000: travel −20000 ×
        // 153125 / 3125000 = −980 exactly, time 153125 × 4096 / 3125000 =
        // 200.704 → 200. The 32-bit product −3062500000 wrapped to
        // 1232467296 and gave (0, 394, 0), away from line A.
        {"long motion", v3(0, 1000, 0), v3(0, -20000, 0), 1, 200, v3(0, -980, 0), v3(0, 10000, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SweepHit h = sweepLineLine(v3(100, 0, 0), v3(0, 0, 100), c.w, c.m, 20);
        EXPECT_EQ(h.code, c.code);
        EXPECT_EQ(h.time, c.time);
        EXPECT_EQ(h.travel, c.travel);
        EXPECT_EQ(h.normal, c.normal);
    }
}

TEST(RkmSegment, ParallelCapsulesWithinReachTouchAtOnce) {
    const ShapeHit h = sweepCapsuleCapsule(v3(100, 0, 0), v3(100, 0, 0), v3(0, 10, 0), v3(0, 5, 0), 20, 4096);
    EXPECT_TRUE(h.hit);
    EXPECT_EQ(h.time, 0);
    EXPECT_EQ(h.travel, v3(0, 0, 0));
    EXPECT_EQ(h.normal, v3(0, 0x4000, 0));
}

// Parallel capsules one unit beyond reach, closing slowly: the axes, 10
// long along z, lie 101 apart, the radius sum is 100 and the motion 17 in.
// The parallel lines leave a sphere around w against line A: u = (0, 0,
// 10), p = (101, 0, 0), d = (−17, 0, 0), r = 100, whose line test keeps
// V × N = 20100 × 28900 unscaled (both terms start small) and scales −O
// alone: X = 1708 over N = 28900, travel −1, time 242. There w + travel =
// (100, 0, 0), square to u: normal (100, 0, 0) × 0x4000 / 100. The closest
// point on the second axis is w itself (parallel, u · w = 0), within the
// first capsule's length: a side contact.
TEST(RkmSegment, ParallelCapsulesRestingJustBeyondReachMeet) {
    const ShapeHit h =
        sweepCapsuleCapsule(v3(0, 0, 10), v3(0, 0, 10), v3(101, 0, 0), v3(-17, 0, 0), 100, 4096);
    EXPECT_TRUE(h.hit);
    EXPECT_EQ(h.time, 242);
    EXPECT_EQ(h.travel, v3(-1, 0, 0));
    EXPECT_EQ(h.normal, v3(0x4000, 0, 0));
}

TEST(RkmSegment, ZeroDivisorsGiveTheStatedValues) {
    // |d|² = 1 shifted right by 2: the point counts as far from the line.
    EXPECT_EQ(pointLineDistSq(v3(0, 32767, 32767), v3(1, 0, 0)), INT32_MAX);
    // Parallel lines whose |u|² shifts to 0: the far value's root.
    EXPECT_EQ(lineLineDistance(v3(1, 0, 0), v3(2, 0, 0), v3(0, 32767, 32767)).distance, 46341);
    // Both closest points inside, |c|² = 1 quartered to 0 while |c·w| halves.
    EXPECT_EQ(segmentSeparation(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 30001)).distSq, INT32_MAX);
    // Nearly parallel lines far apart: the halving drives the divisor to 0
    // (an input found by a search outside this code); the parameter is the
    // far value, beyond the segment's end, which every caller clamps.
    const LinePoint far = closestOnLines(v3(104, 111, -244), v3(105, 112, -246), v3(-17408, 14889, -19898));
    EXPECT_TRUE(far.notParallel);
    EXPECT_EQ(far.s, INT32_MAX);
    // Zero radius: the normal's division by R gives 0 on every axis (the
    // contact lies on the line itself).
    const SweepHit parallel = sweepLineLine(v3(100, 0, 0), v3(50, 0, 0), v3(0, 10, 0), v3(0, -20, 0), 0);
    EXPECT_EQ(parallel.code, 1);
    EXPECT_EQ(parallel.normal, v3(0, 0, 0));
    const ShapeHit caps =
        sweepCapsuleCapsule(v3(100, 0, 0), v3(50, 0, 0), v3(0, 10, 0), v3(0, -20, 0), 0, 4096);
    EXPECT_TRUE(caps.hit);
    EXPECT_EQ(caps.normal, v3(0, 0, 0));
}

// Seeded random capsule pairs: the fixed-point distance, push and time of
// impact agree with the reference.
TEST(RkmSegment, AgreesWithTheReferenceOnRandomCapsules) {
    std::mt19937 rng(20261214);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int hits = 0, compared = 0;
    for (int i = 0; i < 3000; ++i) {
        const Vec16 u = v3(coord(-300, 300), coord(-300, 300), coord(-300, 300));
        const Vec16 v = v3(coord(-300, 300), coord(-300, 300), coord(-300, 300));
        const Vec16 w = v3(coord(-400, 400), coord(-400, 400), coord(-400, 400));
        if (length(u) < 30 || length(v) < 30)
            continue;
        // Distance: within a unit or two of the reference (the halvings
        // truncate), relative error small for long separations.
        const Separation s = segmentSeparation(u, v, w);
        const double refD = std::sqrt(ref::segmentSegment({0, 0, 0}, d3(u), d3(w), d3(w) + d3(v)));
        ASSERT_NEAR(std::sqrt(double(s.distSq)), refD, 2.0 + refD * 0.01) << i;
        ASSERT_NEAR(length(s.e), refD, 3.0 + refD * 0.01) << i;

        // After the static push the capsules overlap by at most a unit.
        const int r = coord(10, 80);
        const CapsulePush p = capsuleOverlap(u, v, w, r);
        if (p.overlap && refD > 4) {
            const ref::D3 w2 = d3(w) + d3(p.push);
            const double after = std::sqrt(ref::segmentSegment({0, 0, 0}, d3(u), w2, w2 + d3(v)));
            ASSERT_GE(after, r - 1.0 - 0.02 * r) << i;
        }

        // Swept: time of impact within a few 1/4096 of the step.
        const Vec16 m = v3(coord(-300, 300), coord(-300, 300), coord(-300, 300));
        if (refD <= r + 2)
            continue;
        const ShapeHit h = sweepCapsuleCapsule(u, v, w, m, static_cast<std::int16_t>(r), 4096);
        const auto t = ref::capsuleVsCapsuleTime({0, 0, 0}, d3(u), d3(w), d3(w) + d3(v), d3(m), r);
        ++compared;
        if (h.hit) {
            ++hits;
            ASSERT_TRUE(t) << i;
            ASSERT_NEAR(h.time / 4096.0, *t, 8.0 / 4096 + 2.0 / length(m)) << i;
            ASSERT_GE(h.time, 0);
            ASSERT_LE(h.time, 4096);
        } else if (t) {
            // A miss is allowed only at a grazing contact (the reference's
            // closest approach is within a unit of the radius sum).
            const auto graze =
                ref::capsuleVsCapsuleTime({0, 0, 0}, d3(u), d3(w), d3(w) + d3(v), d3(m), r - 1.5);
            ASSERT_FALSE(graze && *graze < 0.999) << i;
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(hits, 100);
}

}  // namespace
