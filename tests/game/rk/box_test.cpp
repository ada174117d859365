// Box primitives: face-axis tests of a second box, and a capsule against the
// box, by hand-worked cases and against the double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/rk/rkm/box.h"
#include "game/rk/rkm/rkm.h"
#include "game/rk/rkm_reference.h"
#include "support/game_values.h"

namespace {

using namespace tn::game::rkm;
namespace ref = tn::test::ref;

using tn::test::v3;
ref::D3 d3(Vec16 v) {
    return {double(v[0]), double(v[1]), double(v[2])};
}
const std::array<Vec16, 3> kAxes5{v3(5, 0, 0), v3(0, 5, 0), v3(0, 0, 5)};

TEST(RkmBox, FaceOverlapPicksTheShallowestAxis) {
    struct Case {
        const char* name;
        Vec16 a;
        bool overlap;
        Vec16 push;
        std::int32_t depth;
    };
    // Box half 10, other box half 5: the reach on every axis is 15.
    const Case cases[] = {
        {"centred: ties keep x", v3(0, 0, 0), true, v3(16, 0, 0), 16},
        {"y shallower than x", v3(12, -13, 0), true, v3(0, -3, 0), 3},
        {"z shallowest, negative side", v3(-12, 11, -14), true, v3(0, 0, -2), 2},
        {"separated on x", v3(15, 0, 0), false, v3(0, 0, 0), 10000},
        {"separated on z after x and y", v3(1, 1, -16), false, v3(15, 0, 0), 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec16 push{};
        std::int32_t depth = 0;
        EXPECT_EQ(boxFaceOverlap(c.a, v3(10, 10, 10), kAxes5, push, depth), c.overlap);
        EXPECT_EQ(push, c.push);
        if (c.overlap) {
            EXPECT_EQ(depth, c.depth);
        }
    }
}

TEST(RkmBox, FaceSweeps) {
    struct Case {
        const char* name;
        Vec16 a, m;
        std::int32_t code;
        std::int16_t entry, exit;
        Vec16 normal;
    };
    const Case cases[] = {
        // 25 from contact closing 50: entry half-way, exit after 55 of 50.
        {"approach on x", v3(40, 0, 0), v3(-50, 0, 0), 1, 2048, 4505, v3(0x4000, 0, 0)},
        {"approach from below", v3(0, -40, 0), v3(0, 50, 0), 1, 2048, 4505, v3(0, -0x4000, 0)},
        // Already overlapping on every axis: the entry stays at -10000.
        {"overlapping", v3(1, 1, 1), v3(5, 0, 0), 1, -10000, 10000, v3(0, 0, 0)},
        // Separated on x, moving only along y: no contact possible.
        {"parallel to a face", v3(30, 0, 0), v3(0, 5, 0), 2, -10000, 10000, v3(0, 0, 0)},
        {"moving away", v3(40, 0, 0), v3(10, 0, 0), 0, -10000, 10000, v3(0, 0, 0)},
        {"out of reach", v3(40, 0, 0), v3(-20, 0, 0), 0, -10000, 10000, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceSweep rec;
        EXPECT_EQ(sweepBoxFaces(c.a, v3(10, 10, 10), c.m, kAxes5, 4096, rec), c.code);
        EXPECT_EQ(rec.entry, c.entry);
        EXPECT_EQ(rec.exit, c.exit);
        EXPECT_EQ(rec.normal, c.normal);
    }
    // An entry beyond the time limit.
    FaceSweep rec;
    EXPECT_EQ(sweepBoxFaces(v3(40, 0, 0), v3(10, 10, 10), v3(-50, 0, 0), kAxes5, 2047, rec), 16);
}

TEST(RkmBox, CapsuleOverlapPushes) {
    struct Case {
        const char* name;
        Vec16 half, h, c;
        std::int32_t r;
        bool overlap;
        Vec16 push;
    };
    const Case cases[] = {
        // Centre inside: to the nearest face (y), then out by the radius.
        {"centre inside", v3(10, 10, 10), v3(0, 0, 3), v3(2, -7, 1), 5, true, v3(0, -8, 0)},
        // A deep box: x counts at most 20000 deep, so x wins over y's -25000.
        {"x depth clamped", v3(30000, 25000, 25000), v3(0, 0, 10), v3(0, 0, 0), 5, true, v3(30005, 0, 0)},
        // Above the top face (y = -10) out of reach: the nearer end is 8 above.
        {"clear of a face", v3(10, 10, 10), v3(0, 4, 0), v3(0, -22, 0), 5, false, v3(0, 0, 0)},
        // The nearer end 2 above the face: straight out to 5 above it.
        {"over a face, cutting it", v3(10, 10, 10), v3(0, 4, 0), v3(0, -16, 0), 5, true, v3(0, -3, 0)},
        // Beside an edge, the axis along z at (13, -13): 3√2 from the edge,
        // radius 6: pushed out diagonally.
        {"beside an edge", v3(10, 10, 10), v3(0, 0, 5), v3(13, -13, 0), 6, true, v3(3, -3, 0)},
        // Squared distance 8820000 (bit 23 set): the root is not taken and
        // the fixed divisor leaves a negligible push.
        {"far edge, bit 23", v3(100, 100, 100), v3(0, 0, 50), v3(2200, 2200, 0), 4000, true, v3(11, 11, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Overlap o = capsuleBoxOverlap(c.half, c.h, c.c, c.r);
        EXPECT_EQ(o.overlap, c.overlap);
        EXPECT_EQ(o.push, c.push);
    }
}

TEST(RkmBox, CapsuleSweeps) {
    struct Case {
        const char* name;
        Vec16 h, c, m;
        bool hit;
        std::int32_t time;
        Vec16 travel, normal;
    };
    // Box half 10, capsule radius 5.
    const Case cases[] = {
        // Upright capsule reaching the +x face with its whole side.
        {"face", v3(0, 5, 0), v3(50, 0, 0), v3(-60, 0, 0), true, 2389, v3(-35, 0, 0), v3(0x4000, 0, 0)},
        // Lying capsule falling onto the top face (y up is negative).
        {"top face", v3(5, 0, 0), v3(0, -40, 0), v3(0, 50, 0), true, 2048, v3(0, 25, 0), v3(0, -0x4000, 0)},
        // A long upright capsule: both ends beyond the face rectangle, so the
        // x face is crossed outside it and the edge at y = -10 decides.
        {"edge of the face", v3(0, 20, 0), v3(50, 0, 0), v3(-60, 0, 0), true, 2389, v3(-35, 0, 0),
         v3(800, 0, 0)},
        {"moving away", v3(0, 5, 0), v3(50, 0, 0), v3(60, 0, 0), false, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"short of the face", v3(0, 5, 0), v3(50, 0, 0), v3(-30, 0, 0), false, 0, v3(0, 0, 0), v3(0, 0, 0)},
        {"centre inside", v3(0, 5, 0), v3(5, 0, 0), v3(-30, 0, 0), false, 0, v3(0, 0, 0), v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapeHit h = sweepCapsuleBox(v3(10, 10, 10), c.h, c.c, c.m, 5, 4096);
        EXPECT_EQ(h.hit, c.hit);
        if (!c.hit)
            continue;
        EXPECT_EQ(h.time, c.time);
        EXPECT_EQ(h.travel, c.travel);
        EXPECT_EQ(h.normal, c.normal);
    }
}

TEST(RkmBox, CapsuleZeroDistanceToAnEdgeAddsNoPush) {
    // The axis (x = 10, y from -12 to -8) passes exactly through the edge at
    // (10, -10), outside the y slab at its deeper end: the distance is
    // 0 and has no direction; the push is what the first step made (none).
    const Overlap o = capsuleBoxOverlap(v3(10, 10, 10), v3(0, 2, 0), v3(10, -10, 0), 6);
    EXPECT_TRUE(o.overlap);
    EXPECT_EQ(o.push, v3(0, 0, 0));
}

// Seeded random capsules and boxes against the reference, with motions of
// the size one tick moves. The box routines test edges as infinite lines, end
// the test when one marked edge line recedes, check that the nearest points
// lie on the edge only at the start of the motion, and judge "inside" on the
// deciding axis alone; against a box much shorter than the capsule these
// approximations give late, missing or spurious contacts and pushes that do
// not clear a corner. They are the routines' own behaviour, so this test
// bounds how often they happen rather than forbidding them.
TEST(RkmBox, AgreesWithTheReferenceOnRandomShapes) {
    std::mt19937 rng(31);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int pushes = 0, pushesShort = 0, contacts = 0, agree = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec16 half = v3(coord(10, 120), coord(10, 120), coord(10, 120));
        const ref::Box box{{0, 0, 0}, {ref::D3{1, 0, 0}, ref::D3{0, 1, 0}, ref::D3{0, 0, 1}}, d3(half)};
        const Vec16 h = v3(coord(-80, 80), coord(-80, 80), coord(-80, 80));
        const Vec16 c = v3(coord(-250, 250), coord(-250, 250), coord(-250, 250));
        const int r = coord(8, 60);
        const ref::D3 e0 = d3(c) - d3(h), e1 = d3(c) + d3(h);
        const double dist = ref::segmentBox(e0, e1, box);

        // Static push: afterwards at most a unit (plus rounding) inside.
        const Overlap o = capsuleBoxOverlap(half, h, c, r);
        if (o.overlap && dist > 3 && dist < r) {
            ++pushes;
            const ref::D3 p = d3(o.push);
            if (ref::segmentBox(e0 + p, e1 + p, box) < r - 1.0 - 0.03 * r)
                ++pushesShort;
        }
        if (dist <= r + 2)
            continue;
        const Vec16 m = v3(coord(-80, 80), coord(-80, 80), coord(-80, 80));
        const ShapeHit hit = sweepCapsuleBox(half, h, c, m, r, 4096);
        const auto t = ref::capsuleVsBoxTime(e0, e1, r, d3(m), box);
        if (hit.hit) {
            ASSERT_GE(hit.time, 0);
            ASSERT_LE(hit.time, 4096);
        }
        // Contacts the reference or the routine finds, away from grazing
        // ones (the reference with a radius 2 smaller agrees on contact).
        const auto deeper = ref::capsuleVsBoxTime(e0, e1, r - 2.0, d3(m), box);
        if (!hit.hit && !(deeper && *deeper < 0.98))
            continue;
        ++contacts;
        const double mlen = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
        if (hit.hit && t && std::abs(hit.time / 4096.0 - *t) <= 8.0 / 4096 + 3.0 / mlen)
            ++agree;
    }
    EXPECT_GT(pushes, 100);
    EXPECT_LT(pushesShort * 50, pushes) << pushesShort << " of " << pushes;
    EXPECT_GT(contacts, 150);
    EXPECT_GT(agree * 100, contacts * 85) << agree << " of " << contacts;
}

TEST(RkmBox, FaceSweepAgreesWithTheReference) {
    std::mt19937 rng(7);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int entries = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec16 half = v3(coord(10, 100), coord(10, 100), coord(10, 100));
        const Vec16 other = v3(coord(5, 60), coord(5, 60), coord(5, 60));
        const std::array<Vec16, 3> axes{v3(other[0], 0, 0), v3(0, other[1], 0), v3(0, 0, other[2])};
        const Vec16 a = v3(coord(-400, 400), coord(-400, 400), coord(-400, 400));
        const Vec16 m = v3(coord(-500, 500), coord(-500, 500), coord(-500, 500));
        FaceSweep rec;
        const std::int32_t code = sweepBoxFaces(a, half, m, axes, 4096, rec);
        const ref::Box fixed{{0, 0, 0}, {ref::D3{1, 0, 0}, ref::D3{0, 1, 0}, ref::D3{0, 0, 1}}, d3(half)};
        const ref::Box mover{d3(a), fixed.axes, d3(other)};
        const ref::SatResult s = ref::boxVsBox(fixed, mover, d3(m));
        if (code == 1 && rec.entry >= 0 && rec.exit >= rec.entry) {
            ++entries;
            ASSERT_TRUE(s.time) << i;
            ASSERT_NEAR(rec.entry / 4096.0, *s.time, 2.0 / 4096) << i;
        } else if (s.time && !s.overlapping && *s.time < 0.999) {
            // Contact the face test missed: only when the entry came after
            // an exit (the caller's check) or at the very end of the step.
            ASSERT_TRUE(code == 1 && rec.exit < rec.entry) << i << " code " << code;
        }
    }
    EXPECT_GT(entries, 50);
}

}  // namespace
