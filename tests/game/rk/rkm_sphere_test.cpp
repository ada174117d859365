// Sphere primitives and the sphere mover's contact tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "game/rk/rkm/rkm.h"

namespace tn::game::rkm {
namespace {

// ---- worked cases -----------------------------------------------------------

TEST(RkmSweepSpherePoint, WorkedCases) {
    struct Case {
        const char* name;
        Vec16 p, d;
        std::int32_t r;
        std::int32_t code;
        Vec16 travel, normal;
        std::int32_t time;
    };
    const Case cases[] = {
        // c = p × d = (0, 0, 6000), H = 40000 × 2500, J = 6000², K = 20000 −
        // √(H − J) = 12000: travel 200 × 12000 / 40000 = 60, normal
        // (30, −40) × 0x4000 / 50, time 12000 × 4096 / 40000.
        {"offset approach", {30, -100, 0}, {0, 200, 0}, 50, 1, {0, 60, 0}, {9830, -13107, 0}, 1228},
        // At exactly r: not within reach, a hit at time 0.
        {"starts at r", {30, -40, 0}, {0, 100, 0}, 50, 1, {0, 0, 0}, {9830, -13107, 0}, 0},
        // A line through the point: cross product 0, J = 0.
        {"head-on", {0, -100, 0}, {0, 200, 0}, 50, 2, {0, 0, 0}, {0, 0x4000, 0}, 0},
        {"within reach", {10, 0, 0}, {0, 200, 0}, 50, 4, {0, 0, 0}, {0, 0x4000, 0}, 0},
        {"moving apart", {30, -100, 0}, {0, -200, 0}, 50, 8, {0, 0, 0}, {0, 0x4000, 0}, 0},
        // K = 5000 − 2000 = 3000 > |d|² = 2500.
        {"beyond the step", {30, -100, 0}, {0, 50, 0}, 50, 16, {0, 0, 0}, {0, 0x4000, 0}, 0},
        {"no motion", {30, -100, 0}, {0, 0, 0}, 50, 16, {0, 0, 0}, {0, 0x4000, 0}, 0},
        {"passes wide", {80, -100, 0}, {0, 200, 0}, 50, 2, {0, 0, 0}, {0, 0x4000, 0}, 0},
        // r² >> 12 = 0 leaves n = 0, and H = |d|² × r² = 715254 × 3025 =
        // 2163643350 is past 2^31 (in 32 bits it wrapped negative, and the
        // sphere passing 20 from the point was missed). In 64 bits: c =
        // (1596, 12880, -10760) (k = 0), J = 283276816, root of H - J
        // 43232, K = 304470 - 43232 = 261238, halved with |d|² to 130619
        // over 357627: travel d × 130619 / 357627 = (-206, -127, -191),
        // contact (49, 10, 24) × 0x4000 / 55, time 1496.
        {"small radius, long motion",
         {255, 137, 215},
         {-565, -350, -523},
         55,
         1,
         {-206, -127, -191},
         {14596, 2978, 7149},
         1496},
        // The reduction measure just below 2^31, kept to the game's steps: c
        // = p × d = (0, 0, 189800000), (c.z >> 12)² = 46337² = 2147117569
        // (46342² one unit further out wraps). k = 13: c.z >> 13 = 23168, J
        // = 536756224; F = 4 × 10^8 >> 26 = 5, G = 35156 × 0, n = 0, H = 5 ×
        // 144 × 10^6 = 720 × 10^6. K = 3 × 10^8 − √183243776 (13537) × 2^13
        // = 189104896, halved ten times with |d|² to 184672 over 390625:
        // travel 20000 × 184672 / 390625 = 9455, time 1936, contact (9490,
        // −5545) × 0x4000 / 12000. (The game's F = 5 of 5.96 puts the contact
        // 1,800 units late, 1,009 into reach: its own, with a radius no
        // walker has, and below every wrap.)
        {"reduction measure just below 2^31",
         {9490, -15000, 0},
         {0, 20000, 0},
         12000,
         1,
         {0, 9455, 0},
         {12957, -7570, 0},
         1936},
        // |p|² = 3 × 27000² = 2187000000 is past 2^31: in 32 bits it wrapped
        // to −2107967296, below r² = 10000, and a point 46,765 away read as
        // within reach (code 4). In 64 bits: no motion, H = 0: code 16.
        {"|p|² past 2^31, no motion", {27000, 27000, 27000}, {0, 0, 0}, 100, 16, {}, {0, 0x4000, 0}, 0},
        // |p|² = 2 × 27000² + 27010² = 2187540100, past 2^31 (wrapped, it read
        // as within reach: code 4). In 64 bits: c = p × d = (267000, −267000,
        // 0), |d|² = 3 × 26700² = 2138670000, H = |d|² × 10^6, J = 2 ×
        // 267000² = 142578000000, root of H − J 46244215; K = 26700 × 81010
        // − 46244215 = 2116722785, halved 14 times with |d|² to 129194 over
        // 130534: travel −26700 × 129194 / 130534 = −26425.9 → −26425,
        // contact (575, 575, 585) × 0x4000 / 1000, time 4053.9 → 4053.
        {"|p|² past 2^31, long motion",
         {27000, 27000, 27010},
         {-26700, -26700, -26700},
         1000,
         1,
         {-26425, -26425, -26425},
         {9420, 9420, 9584},
         4053},
        // r² = 50000² = 2.5 × 10^9 is past 2^31: in 32 bits it wrapped to
        // −1794967296, |p|² = 10^6 was not below it, and with no motion H = 0
        // gave code 16. In 64 bits the point lies within reach.
        {"r² past 2^31", {1000, 0, 0}, {0, 0, 0}, 50000, 4, {}, {0, 0x4000, 0}, 0},
        // c = p × d = (0, 0, 27004 × 6952 − 27000 × 6953) = (0, 0, 808): the
        // point lies 808 / 9832 = 0.08 off the path. k = 0, F = |d|² =
        // 96674513, G = (r² >> 12)(F >> 12) = 250000 × 23602 = 5900500000,
        // past 2^31: in 32 bits it wrapped to 1605532704, quartered 13 times
        // (n = 13), J = 808² >> 26 = 0, and the point passed almost head-on
        // was missed (code 2). In 64 bits: H = F × 1024 × 10^6 =
        // 98994701312000000, J = 652864, root of H − J 314634234; K =
        // 375462812 − 314634234 = 60828578, halved nine times with |d|² to
        // 118805 over 188817: travel (6952, 6953) × 118805 / 188817 = (4374.2,
        // 4374.9) → 4374, contact (−22626, −22630) × 0x4000 / 32000 =
        // (−11584.5, −11586.6), time 2577.2 → 2577.
        {"G past 2^31",
         {-27000, -27004, 0},
         {6952, 6953, 0},
         32000,
         1,
         {4374, 4374, 0},
         {-11584, -11586, 0},
         2577},
        // Moving apart, p · d = 2 × 32000² + 5000 × 5100 = 2073500000. c = p ×
        // d = (3200000, −3200000, 0), 781² + 782² = 1221485 quartered eight
        // times to 18: k = 8, c >> 8 = (12500, −12500, 0). F = 2074010000 >>
        // 16 = 31646, G = 250000 × 7 = 1750000 quartered eight times: n = 8,
        // H = (F >> 8)(r² >> 8) = 123 × 4000000 = 492000000, J = 312500000 >>
        // 16 = 4768. √491995232 → 22181, shifted back by k + n = 16:
        // 1453654016. K = −2073500000 − 1453654016 = −3527154016 is past
        // −2^31: in 32 bits it wrapped to 767813280, and the sphere moving
        // away was reported meeting the point after a travel of (11846,
        // 11846, 1888). In 64 bits K < 0: code 8.
        {"K past −2^31, moving apart",
         {32000, 32000, 5000},
         {32000, 32000, 5100},
         32000,
         8,
         {},
         {0, 0x4000, 0},
         0},
    };
    for (const Case& c : cases) {
        const SweepHit h = sweepSpherePoint(c.p, c.d, c.r);
        EXPECT_EQ(h.code, c.code) << c.name;
        EXPECT_EQ(h.travel, c.travel) << c.name;
        EXPECT_EQ(h.normal, c.normal) << c.name;
        if (c.code == 1) {
            EXPECT_EQ(h.time, c.time) << c.name;
        }
    }
}

// A small sphere (a walker's 24, up to 63: radii whose r²/4096 is 0, so the
// game never scales H = |d|²·r²) moving a long way almost straight at a
// point: the contact is where the exact sweep puts it, to two units. With H in
// 32 bits a walker's motion past 1,930 units a pass wrapped it, and the
// corner was missed.
TEST(RkmSweepSpherePoint, SmallRadiusLongMotionMeetsThePoint) {
    const double dirs[][3] = {
        {1, 0, 0}, {0, -1, 0}, {0.6, 0, -0.8}, {-0.48, 0.6, 0.64}, {0.577, 0.577, 0.577}};
    for (const std::int32_t r : {8, 24, 55, 63})
        for (const double length : {500.0, 1930.0, 2500.0, 8000.0, 20000.0, 32000.0})
            for (const auto& u : dirs)
                for (const double off : {0.25, 0.5, 0.9}) {
                    // Perpendicular to u: (u × e) for an axis e not along u.
                    const double e[3] = {std::abs(u[0]) < 0.9 ? 1.0 : 0.0, std::abs(u[0]) < 0.9 ? 0.0 : 1.0,
                                         0};
                    const double w[3] = {u[1] * e[2] - u[2] * e[1], u[2] * e[0] - u[0] * e[2],
                                         u[0] * e[1] - u[1] * e[0]};
                    const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    Vec16 d{}, p{};
                    for (std::size_t a = 0; a < 3; ++a) {
                        d[a] = static_cast<std::int16_t>(std::lround(u[a] * length));
                        // The centre relative to the point: the point lies
                        // half-way along the motion, off its line.
                        p[a] =
                            static_cast<std::int16_t>(-std::lround(u[a] * length / 2 + w[a] / wl * off * r));
                    }
                    // Exact: |p + t·d| = r at the least t.
                    double A = 0, B = 0, C = -double(r) * r;
                    for (std::size_t a = 0; a < 3; ++a) {
                        A += double(d[a]) * d[a];
                        B += double(p[a]) * d[a];
                        C += double(p[a]) * p[a];
                    }
                    const double t = (-B - std::sqrt(B * B - A * C)) / A;
                    const SweepHit h = sweepSpherePoint(p, d, r);
                    SCOPED_TRACE(::testing::Message() << "r " << r << " length " << length << " dir " << u[0]
                                                      << "," << u[1] << "," << u[2] << " off " << off);
                    ASSERT_EQ(h.code, 1);
                    // The time and the travel are truncated, K halved with |d|²
                    // to 200,000 at most: short of the contact by up to 2.
                    for (std::size_t a = 0; a < 3; ++a)
                        EXPECT_NEAR(h.travel[a], t * d[a], 2.0);
                    EXPECT_NEAR(h.time, t * 4096, 2.0);
                }
}

// Positions and motions of tens of thousands of units, against the exact
// sweep: |p + t·d| = r at the least t in [0, 1], or no contact. The landed
// code wrapped the reduction measure Σ((p × d) >> 12)² (a point 12,000 units
// off the path: the measure chose k = 0, J wrapped below H, and the point was
// reported met), or kept the game's reductions in 64 bits where H wrapped
// (F = |d|² >> 2k of a few bits: a radius of 6,000 met 13 to 55 units late).
TEST(RkmSweepSpherePoint, FarPointsAndLongMotionsAsTheExactSweep) {
    struct Case {
        Vec16 p, d;
        std::int32_t r;
    };
    const Case cases[] = {
        // Passed 12,000 units away: no contact.
        {{-6000, 0, -12000}, {20000, 0, 0}, 100},
        {{0, 14000, -12000}, {0, -20000, 0}, 100},
        {{-3462, -11947, 5023}, {11540, 11540, 11540}, 100},
        {{6720, -17154, -753}, {-9600, 12000, 12800}, 1000},
        {{-8400, 12000, 11200}, {12000, 0, -16000}, 1000},
        {{-8078, -16563, 407}, {11540, 11540, 11540}, 1000},
        // Met by a radius of 6,000, the point 3,000 off the path.
        {{-6000, 0, -3000}, {20000, 0, 0}, 6000},
        {{-9830, 0, -3000}, {32767, 0, 0}, 6000},
        {{-7200, 3000, 9600}, {24000, 0, -32000}, 6000},
        {{5760, -9389, -5628}, {-19200, 24000, 25600}, 6000},
        {{-6924, -9045, -4803}, {23080, 23080, 23080}, 6000},
        {{7920, -12019, -7778}, {-26400, 32767, 32767}, 6000},
    };
    for (const Case& c : cases) {
        long double A = 0, B = 0, C = -static_cast<long double>(c.r) * c.r;
        for (std::size_t a = 0; a < 3; ++a) {
            A += static_cast<long double>(c.d[a]) * c.d[a];
            B += static_cast<long double>(c.p[a]) * c.d[a];
            C += static_cast<long double>(c.p[a]) * c.p[a];
        }
        const long double disc = B * B - A * C;
        const long double t = disc < 0 ? -1 : (-B - std::sqrt(disc)) / A;
        const SweepHit h = sweepSpherePoint(c.p, c.d, c.r);
        SCOPED_TRACE(::testing::Message() << "p " << c.p[0] << "," << c.p[1] << "," << c.p[2] << " d "
                                          << c.d[0] << "," << c.d[1] << "," << c.d[2] << " r " << c.r);
        if (t < 0 || t > 1) {
            EXPECT_EQ(h.code, 2);
            continue;
        }
        ASSERT_EQ(h.code, 1);
        // K halved with |d|² to 200,000 at most, the travel truncated.
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_NEAR(h.travel[a], static_cast<double>(t * c.d[a]), 2.0);
        EXPECT_NEAR(h.time, static_cast<double>(t * 4096), 2.0);
    }
}

// A short edge against a long motion nearly square to it: the contact is
// where the exact sweep puts it, to two units. The game's scaling kept
// |u|² of a 48-unit edge against a motion of 20,000 as 0, and the edge
// counted as no line at all; a 90-unit edge against 8,000 as 1 of its
// 1.98, which reads every distance from the line √2 too long.
TEST(RkmSweepSphereLine, ShortEdgeLongMotionMeetsTheLine) {
    struct Case {
        Vec16 u;
        std::array<double, 3> dir;  // of the motion
    };
    const Case cases[] = {
        {{48, 0, 0}, {0.577, 0.577, 0.577}}, {{0, 0, 48}, {0.6, -0.8, 0}}, {{32, 0, 0}, {0, 0.6, 0.8}},
        {{64, 0, 64}, {0.6, 0, -0.8}},       {{0, 400, 0}, {0.8, 0, 0.6}}, {{45, 0, -45}, {0.48, 0.6, 0.64}},
    };
    for (const Case& c : cases)
        for (const std::int32_t r : {8, 24, 63, 200})
            for (const double length : {2000.0, 4000.0, 8000.0, 15000.0, 20000.0, 32000.0})
                for (const double off : {0.0, 0.5, 0.9}) {
                    // The centre starts 100 + r back along the motion from a
                    // point `off` × r beside the line's middle (beside it
                    // along u × dir, square to both).
                    const double ul = std::sqrt(double(c.u[0]) * c.u[0] + double(c.u[1]) * c.u[1] +
                                                double(c.u[2]) * c.u[2]);
                    const double w[3] = {c.u[1] * c.dir[2] - c.u[2] * c.dir[1],
                                         c.u[2] * c.dir[0] - c.u[0] * c.dir[2],
                                         c.u[0] * c.dir[1] - c.u[1] * c.dir[0]};
                    const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                    Vec16 d{}, p{};
                    for (std::size_t a = 0; a < 3; ++a) {
                        d[a] = static_cast<std::int16_t>(std::lround(c.dir[a] * length));
                        p[a] = static_cast<std::int16_t>(
                            std::lround(c.u[a] / 2.0 + w[a] / wl * off * r - c.dir[a] * (100 + r)));
                    }
                    // Exact: the distance of p + t·d from the line through
                    // the origin along u is r at the least t (|p⊥ + t·d⊥| = r,
                    // ⊥ the parts square to u).
                    double pu = 0, du = 0;
                    for (std::size_t a = 0; a < 3; ++a) {
                        pu += p[a] * c.u[a] / ul;
                        du += d[a] * c.u[a] / ul;
                    }
                    double A = 0, B = 0, C = -double(r) * r;
                    for (std::size_t a = 0; a < 3; ++a) {
                        const double ps = p[a] - pu * c.u[a] / ul, ds = d[a] - du * c.u[a] / ul;
                        A += ds * ds;
                        B += ps * ds;
                        C += ps * ps;
                    }
                    const double t = (-B - std::sqrt(B * B - A * C)) / A;
                    const SweepHit h = sweepSphereLine(c.u, p, d, static_cast<std::int16_t>(r));
                    SCOPED_TRACE(::testing::Message()
                                 << "u " << c.u[0] << "," << c.u[1] << "," << c.u[2] << " r " << r
                                 << " length " << length << " off " << off);
                    ASSERT_EQ(h.code, 1);
                    for (std::size_t a = 0; a < 3; ++a)
                        EXPECT_NEAR(h.travel[a], t * d[a], 2.0);
                    EXPECT_NEAR(h.time, t * 4096, 2.0);
                }
}

// Motions of thousands of units with the scaled |u|² from 16 to 32 (16 where
// noted, 31 otherwise), where the game's travel (motion × X) passes 32 bits:
// the contact is the exact one, truncated toward the start, never past it.
// The game's contact, put on the path with the travel in 64 bits, came 6 to
// 157 units late along it (a discriminant of 16-bit factors): the sphere
// stopped 1.1 to 17 units inside the line's reach.
TEST(RkmSweepSphereLine, ScaledEdgeLongMotionNeverMeetsTheLineLate) {
    struct Case {
        Vec16 u, p, d;
        std::int16_t r;
    };
    const Case cases[] = {
        {{22, 21, -10}, {3244, 2047, -1356}, {-12806, -7971, 5361}, 8},  // 16
        {{-12, 30, 3}, {4591, -9690, 1749}, {-8810, 18605, -3360}, 24},  // 16
        {{59, 6, -68}, {3209, 391, -5567}, {-9381, -1185, 16153}, 24},
        {{-60, -5, 22}, {-5991, -3096, 1077}, {11953, 6066, -2139}, 63},  // 16
        {{26, 43, 75}, {-3449, -3121, -7270}, {7400, 6692, 15674}, 63},
        {{-11, -12, -28}, {5361, 4493, 8758}, {-10438, -8367, -16922}, 200},  // 16
        {{-77, -36, -30}, {5149, 1108, 1936}, {-13850, -2882, -5453}, 200},
        {{24, 1, -22}, {4025, 1702, -4286}, {-13551, -4153, 10730}, 1000},  // 16
        {{4, 84, 32}, {312, 11356, 2329}, {731, -23006, -5609}, 1000},
    };
    for (const Case& c : cases) {
        // Exact: the parts of p and d square to u, |p⊥ + t·d⊥| = r.
        long double uu = 0, pu = 0, du = 0;
        for (std::size_t a = 0; a < 3; ++a) {
            uu += static_cast<long double>(c.u[a]) * c.u[a];
            pu += static_cast<long double>(c.p[a]) * c.u[a];
            du += static_cast<long double>(c.d[a]) * c.u[a];
        }
        long double A = 0, B = 0, C = -static_cast<long double>(c.r) * c.r;
        for (std::size_t a = 0; a < 3; ++a) {
            const long double ps = c.p[a] - pu / uu * c.u[a], ds = c.d[a] - du / uu * c.u[a];
            A += ds * ds;
            B += ps * ds;
            C += ps * ps;
        }
        const long double t = (-B - std::sqrt(B * B - A * C)) / A;
        const SweepHit h = sweepSphereLine(c.u, c.p, c.d, c.r);
        SCOPED_TRACE(::testing::Message()
                     << "u " << c.u[0] << "," << c.u[1] << "," << c.u[2] << " r " << c.r);
        ASSERT_EQ(h.code, 1);
        for (std::size_t a = 0; a < 3; ++a) {
            const double exact = static_cast<double>(t * c.d[a]);
            EXPECT_LE(std::abs(h.travel[a]), std::abs(exact) + 1e-3) << "axis " << a;
            EXPECT_GT(std::abs(h.travel[a]), std::abs(exact) - 1) << "axis " << a;
        }
        EXPECT_LE(h.time, static_cast<double>(t * 4096) + 1e-3);
        EXPECT_GT(h.time, static_cast<double>(t * 4096) - 1);
    }

    // Below the wrap the game's contact is its own, late or not: a pillar's
    // vertical edge (400 long) met by a walker stepping (2940, 312, −513)
    // (the motion × X fits 32 bits), scaled |u|² 39, at time 1576 with
    // travel (1131, 120, −197): 2 units late, 1.9 into reach (exact: 1573.0,
    // (1129.0, 119.8, −197.0)). The polygon test meets the corner beyond it
    // from there. And where the travel wraps, a contact less than a unit into
    // reach is the game's too, its travel taken in 64 bits: the edge line
    // met 1,450 along a motion of 5,000 in
    // RkmSweepSphere.LongMotionTravelsAlongItsPath.
    const SweepHit kept = sweepSphereLine({0, 400, 0}, {-1152, -124, 204}, {2940, 312, -513}, 24);
    EXPECT_EQ(kept.code, 1);
    EXPECT_EQ(kept.time, 1576);
    EXPECT_EQ(kept.travel, (Vec16{1131, 120, -197}));
}

TEST(RkmSweepSphereLine, WorkedCases) {
    // Line along z through the origin (u = (0, 0, 100)), sphere 100 above it
    // moving 200 down, r = 50: V = 10^8 − 2500 × 10^4 = 7.5 × 10^7 is scaled
    // by 2^12 and N = 4 × 10^8 by 2^14 (c = 26); −O = 2 × 10^8 by 2^13; the
    // root of 596043396 − 447020340 is 12207, doubled back 13 times to
    // 99999744: X = 100000256 over N = 4 × 10^8, halved down to 390626 over
    // 1562500: travel 200 × 390626 / 1562500 = 50, time 1024.
    SweepHit h = sweepSphereLine({0, 0, 100}, {0, -100, 0}, {0, 200, 0}, 50);
    EXPECT_EQ(h.code, 1);
    EXPECT_EQ(h.travel, (Vec16{0, 50, 0}));
    EXPECT_EQ(h.time, 1024);

    const struct {
        const char* name;
        Vec16 u, p, d;
        std::int16_t r;
        std::int32_t code;
    } cases[] = {
        {"moving apart", {0, 0, 100}, {0, -100, 0}, {0, -200, 0}, 50, 8},
        {"along the line", {0, 0, 100}, {0, -100, 0}, {0, 0, 50}, 50, 2},
        {"within reach", {0, 0, 100}, {0, -30, 0}, {0, 200, 0}, 50, 4},
        {"no direction", {0, 0, 0}, {0, -100, 0}, {0, 200, 0}, 50, 2},
        // Passing the line 60 to the side of it: (p · b)² / |b|² = 3600 > r².
        {"passes beside", {0, 0, 100}, {60, -100, 0}, {0, 200, 0}, 50, 2},
        {"stops short", {0, 0, 100}, {0, -100, 0}, {0, 40, 0}, 50, 16},
    };
    for (const auto& c : cases) {
        h = sweepSphereLine(c.u, c.p, c.d, c.r);
        EXPECT_EQ(h.code, c.code) << c.name;
        EXPECT_EQ(h.travel, (Vec16{0, 0, 0})) << c.name;
    }
    EXPECT_EQ(sweepSphereLine({0, 0, 100}, {0, -30, 0}, {0, 200, 0}, 50).time, 0);

    // A sphere resting just beyond reach of a short line and moving slowly
    // in: V and N both start small, so V × N is taken as it is and only the
    // large −O is scaled. (Scaling V × N again as a large term made V about N
    // times too large: no contact possible, and the sphere went through.)
    const struct {
        const char* name;
        Vec16 u, p, d;
        std::int16_t r;
        Vec16 travel;
        std::int32_t time;
    } resting[] = {
        // a = u × p = (0, 1010, 0), b = u × d = (0, −170, 0), U = 100, no
        // scaling. M = 1020100 (M / U = 10201 ≥ R = 10000), N = 28900,
        // O = −171700, p · b = 0; q = 39 × 0: V = 1020100 − 10^6 = 20100.
        // V·N = 580890000. −O = 171700: j = 3, Y = (171700 >> 3)² = 21462² =
        // 460617444, V >> 6 = 9076406, e = 451541038, root 21249 (21249.5² =
        // 451541250.25 lies above e), doubled three times to 169992:
        // O = −1708. X = 1708 over N = 28900: travel −17 × 1708 / 28900 =
        // −1.005 → −1, time 1708 × 4096 / 28900 = 242.07 → 242 (exact: one
        // unit of 17, 240.9).
        {"one unit beyond reach, r 100", {0, 0, 10}, {101, 0, 0}, {-17, 0, 0}, 100, {-1, 0, 0}, 242},
        // a = (0, 510, 0), b = (0, −80, 0), U = 100. M = 260100, N = 6400,
        // O = −40800; V = 260100 − 250000 = 10100, V·N = 64640000. −O =
        // 40800: j = 1, Y = 20400² = 416160000, V >> 2 = 16160000, e = 4 ×
        // 10^8, root 20000, doubled once to 40000: O = −800. X = 800 over
        // 6400: travel −8 × 800 / 6400 = −1, time 800 × 4096 / 6400 = 512
        // (exact: one unit of 8).
        {"one unit beyond reach, r 50", {0, 0, 10}, {51, 0, 0}, {-8, 0, 0}, 50, {-1, 0, 0}, 512},
    };
    for (const auto& c : resting) {
        h = sweepSphereLine(c.u, c.p, c.d, c.r);
        EXPECT_EQ(h.code, 1) << c.name;
        EXPECT_EQ(h.travel, c.travel) << c.name;
        EXPECT_EQ(h.time, c.time) << c.name;
    }
}

TEST(RkmSweepSphereLine, ScaledDirectionRoundsByTheShiftOnly) {
    // Line along z (u = (0, 0, 500)), sphere 300 beside it moving 600 in,
    // r = 100: the exact contact is at travel −200, a third of the motion.
    // a = u × p = (0, 150000, 0), b = u × d = (0, −300000, 0); the reduced
    // squares are 36² and 74² = 5476, quartered four times to 21: D = 4.
    // a.y = (150000 + 8) >> 4 = 9375, b.y = (−300000 + 8) >> 4 = −18750, and
    // |u|² = (250000 + 2^4) >> 8 = 976 (rounding with 2^7 would give 977).
    // M = 87890625, N = 351562500, O = −175781250, p · b = 0.
    // V = M − R·U = 87890625 − 9760000 = 78130625, >> 12 (c = 12) = 19074;
    // Z = N >> 14 = 21457 (c = 26); V·Z = 409270818. −O >> 13 = 21457, so
    // Y = 460402849 with 2j = 26 = c. e = 51132031, root 7151 (7151² =
    // 51136801 lies nearer than 7150² = 51122500), doubled 13 times to
    // 58580992: O = −117200258, X = 117200258 over N = 351562500, halved
    // eight times to 457813 over 1373291. travel −600 × 457813 / 1373291 =
    // −200.02 → −200; time 457813 × 4096 / 1373291 = 1365.
    // (With |u|² = 977: V >> 12 = 19072, e = 51174945, root 7154, X halved
    // to 457717, travel −199.)
    const SweepHit h = sweepSphereLine({0, 0, 500}, {300, 0, 0}, {-600, 0, 0}, 100);
    EXPECT_EQ(h.code, 1);
    EXPECT_EQ(h.travel, (Vec16{-200, 0, 0}));
    EXPECT_EQ(h.time, 1365);
}

// A long motion (a walker's requested step is one pass's motion, up to
// 32,767 units): the travel, motion × X / N, is taken with a 64-bit product.
// In 32 bits it wrapped past 4,295 units at an edge line (X up to 500,000)
// and past 10,737 at a corner (K up to 200,000), and the sphere was put
// away from the line it meets.
TEST(RkmSweepSphere, LongMotionTravelsAlongItsPath) {
    // Line along z (u = (0, 0, 64)), sphere 1,000 from it moving 20,000 in,
    // r = 24: contact at travel −976. a = u × p = (−64000, 0, 0), b = u × d
    // = (1280000, 0, 0); reduced squares 16² and 312² = 97344, quartered six
    // times to 23: D = 6. a.x = (−64000 + 32) >> 6 = −1000, b.x = (1280000 +
    // 32) >> 6 = 20000, |u|² = (4096 + 64) >> 12 = 1. M = 10^6, N = 4 × 10^8,
    // O = −2 × 10^7, p · b = 0. V = 10^6 − 576 = 999424, >> 6 (c = 6) =
    // 15616; Z = N >> 14 = 24414 (c = 20): V·Z = 381249024. −O >> 10 = 19531,
    // Y = 381459961, 2j = 20 = c. e = 210937, root 459, doubled 10 times to
    // 470016: X = 19529984 over N = 4 × 10^8, halved five times to 305156
    // over 6250000. travel −20000 × 305156 / 6250000 = −976.5 → −976 (the
    // product −6103120000 wrapped to −1808152704 gave −289: the sphere
    // stopped 687 short of the line at the line's time); time 305156 × 4096
    // / 6250000 = 199.
    const SweepHit line = sweepSphereLine({0, 0, 64}, {0, 1000, 0}, {0, -20000, 0}, 24);
    EXPECT_EQ(line.code, 1);
    EXPECT_EQ(line.travel, (Vec16{0, -976, 0}));
    EXPECT_EQ(line.time, 199);

    // The same line, a sphere 1,500 from it moving 5,000 in, r = 50: the
    // game's own reductions find this contact, less than a unit into reach
    // (the row above goes to the exact quadratic), and only the travel,
    // motion × X over N with X past 429,496, passes 32 bits. Exact: the
    // sphere touches the line after 1,450 of the 5,000, at time 1450 / 5000
    // × 4096 = 1187.8. The game's: a = (−96000, 0, 0), b = (320000, 0, 0);
    // reduced squares 24² and 78² = 6084, quartered four times to 23: D =
    // 4. a.x = (−96000 + 8) >> 4 = −6000, b.x = (320000 + 8) >> 4 = 20000,
    // |u|² = (4096 + 16) >> 8 = 16. M = 36 × 10^6, N = 4 × 10^8, O = −1.2 ×
    // 10^8, p · b = 0. V = M − 2500 × 16 = 35960000, >> 11 (c = 11) =
    // 17558; Z = N >> 14 = 24414 (c = 25): V·Z = 428661012. −O >> 12 =
    // 29296, Y = 858255616, 2j = 24 < c: Y >> 1 = 429127808. e = 466796,
    // c odd: e doubled to 933592 with power 24, root 966, doubled 12 times
    // to 3956736: X = 116043264 over N = 4 × 10^8, halved eight times to
    // 453294 over 1562500 (the centre 1500 − 1450.5 = 49.5 from the line,
    // half a unit into reach). travel −5000 × 453294 / 1562500 = −1450.5 →
    // −1450, time 453294 × 4096 / 1562500 = 1188.3 → 1188. The 32-bit
    // product −2266470000 wrapped and sent the sphere (0, 1298, 0), away
    // from the line.
    const SweepHit across = sweepSphereLine({0, 0, 64}, {0, 1500, 0}, {0, -5000, 0}, 50);
    EXPECT_EQ(across.code, 1);
    EXPECT_EQ(across.travel, (Vec16{0, -1450, 0}));
    EXPECT_EQ(across.time, 1188);

    // A point 60 to the side of the path of a sphere 1,000 away moving
    // 20,000 toward it, r = 100: contact at travel −920 (80² + 60² = 100²).
    // c = p × d = (1200000, 0, 0), 292² quartered six times to 20: k = 6,
    // c = (18750, 0, 0). |d|² = 4 × 10^8, F = |d|² >> 12 = 97656, G = 2 × 23
    // = 46: n = 0, H = 97656 × 10000 = 976560000, J = 18750² = 351562500.
    // K = 2 × 10^7 − √624997500 (25000) × 2^6 = 18400000, halved seven times
    // with |d|² to 143750 over 3125000. travel −20000 × 143750 / 3125000 =
    // −920 exactly (the product −2875000000 wrapped to 1419967296 gave +454);
    // normal (0, 80, 60) × 0x4000 / 100; time 143750 × 4096 / 3125000 = 188.
    const SweepHit point = sweepSpherePoint({0, 1000, 60}, {0, -20000, 0}, 100);
    EXPECT_EQ(point.code, 1);
    EXPECT_EQ(point.travel, (Vec16{0, -920, 0}));
    EXPECT_EQ(point.normal, (Vec16{0, 13107, 9830}));
    EXPECT_EQ(point.time, 188);
}

TEST(RkmSphereSegmentOverlap, PushesTwoUnitsBeyondReach) {
    const struct {
        const char* name;
        Vec16 p, s;
        std::int32_t r;
        bool overlap;
        Vec16 push;
    } cases[] = {
        // e = |s × p|² / |s|² = 900, u = √(900 × 256) >> 4 = 30, push q × 12 / 30.
        {"beside the middle", {50, 30, 0}, {100, 0, 0}, 40, true, {0, 12, 0}},
        {"beyond the far end", {130, 0, 0}, {100, 0, 0}, 40, true, {12, 0, 0}},
        {"before the start", {-30, 0, 0}, {100, 0, 0}, 40, true, {-12, 0, 0}},
        {"at 39", {-39, 0, 0}, {100, 0, 0}, 40, true, {-3, 0, 0}},
        {"at r", {-40, 0, 0}, {100, 0, 0}, 40, false, {}},
        {"on the segment", {0, 0, 0}, {100, 0, 0}, 40, false, {}},
        // e = 2900² = 0x805390 has bit 0x800000: no overlap though u < r.
        {"bit 0x800000", {-2900, 0, 0}, {100, 0, 0}, 3000, false, {}},
        // A long segment: h and g are halved four times for the nearest
        // point; the distance e = (2000 × 50)² / 2000² = 2500 uses |s|² with
        // the cross product's own quartering.
        {"long segment", {1000, 50, 0}, {2000, 0, 0}, 60, true, {0, 12, 0}},
    };
    for (const auto& c : cases) {
        const Overlap o = sphereSegmentOverlap(c.p, c.s, c.r);
        EXPECT_EQ(o.overlap, c.overlap) << c.name;
        EXPECT_EQ(o.push, c.push) << c.name;
    }
    // A degenerate segment: |s|² = 0 counts as out of reach.
    EXPECT_FALSE(sphereSegmentOverlap({5, 0, 0}, {0, 0, 0}, 40).overlap);
}

TEST(RkmSweepSphereSegment, MiddleEndsAndReach) {
    // Middle: the line test's contact (travel 50, time 1024) lies over the
    // segment; the normal points from the segment to the centre.
    ShapeHit h = sweepSphereSegment({50, -100, 0}, {100, 0, 0}, {0, 200, 0}, 50, 4096);
    ASSERT_TRUE(h.hit);
    EXPECT_EQ(h.travel, (Vec16{0, 50, 0}));
    EXPECT_EQ(h.normal, (Vec16{0, -0x4000, 0}));
    EXPECT_EQ(h.time, 1024);
    EXPECT_FALSE(sweepSphereSegment({50, -100, 0}, {100, 0, 0}, {0, 200, 0}, 50, 1023).hit);
    // Beyond the far end: the end cap at (100, 0, 0), as the point test.
    h = sweepSphereSegment({130, -100, 0}, {100, 0, 0}, {0, 200, 0}, 50, 4096);
    ASSERT_TRUE(h.hit);
    EXPECT_EQ(h.travel, (Vec16{0, 60, 0}));
    EXPECT_EQ(h.normal, (Vec16{9830, -13107, 0}));
    EXPECT_EQ(h.time, 1228);
    // Within reach at the start: no hit in the middle, nor at an end.
    EXPECT_FALSE(sweepSphereSegment({50, -30, 0}, {100, 0, 0}, {0, 200, 0}, 50, 4096).hit);
    EXPECT_FALSE(sweepSphereSegment({120, -30, 0}, {100, 0, 0}, {0, 200, 0}, 50, 4096).hit);
    // Moving apart.
    EXPECT_FALSE(sweepSphereSegment({50, -100, 0}, {100, 0, 0}, {0, -200, 0}, 50, 4096).hit);
    // The scaled line case worked out above, over the middle of a segment
    // 500 long: contact centre (100, 0, 250), B = 125000 of w = 250000, so
    // the normal is (100, 0, 250 − 250) × 0x4000 / 100.
    h = sweepSphereSegment({300, 0, 250}, {0, 0, 500}, {-600, 0, 0}, 100, 4096);
    ASSERT_TRUE(h.hit);
    EXPECT_EQ(h.travel, (Vec16{-200, 0, 0}));
    EXPECT_EQ(h.normal, (Vec16{0x4000, 0, 0}));
    EXPECT_EQ(h.time, 1365);
}

TEST(RkmSphereBoxOverlap, PushesOneUnitBeyondReach) {
    const Vec16 h{100, 100, 100};
    const struct {
        const char* name;
        Vec16 p;
        bool overlap;
        Vec16 push;
    } cases[] = {
        {"outside one face", {110, 0, 0}, true, {11, 0, 0}},
        {"outside the lower y face", {0, -110, 0}, true, {0, -11, 0}},
        // Inside: out through the nearest face, 20 + 10 + 1.
        {"inside", {90, 0, -5}, true, {31, 0, 0}},
        // Edge: distance of 200 with four fraction bits = 226 >> 4 = 14;
        // push (10, 10) × (20 − 14 + 1) / 14.
        {"beside an edge", {110, 110, 0}, true, {5, 5, 0}},
        {"at r from a face", {120, 0, 0}, false, {}},
        {"beyond an edge", {115, 115, 0}, false, {}},
        // A tie between x and z keeps x (a later axis must be larger).
        {"tie", {95, 0, 95}, true, {26, 0, 0}},
    };
    for (const auto& c : cases) {
        const Overlap o = sphereBoxOverlap(c.p, h, 20);
        EXPECT_EQ(o.overlap, c.overlap) << c.name;
        EXPECT_EQ(o.push, c.push) << c.name;
    }
}

TEST(RkmSweepPointBox, SlabsAndTheCarriedAxisWord) {
    const Vec16 h{100, 100, 100};
    std::int16_t axis = 7;
    // Entering the x face at half the motion: travel d × 100 / 200.
    ShapeHit r = sweepPointBox(h, {200, 0, 0}, {-200, 0, 0}, 0, axis);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.time, 2048);
    EXPECT_EQ(r.travel, (Vec16{-100, 0, 0}));
    EXPECT_EQ(r.normal, (Vec16{0x4000, 0, 0}));
    // The margin widens the box.
    r = sweepPointBox(h, {200, 0, 0}, {-200, 0, 0}, 20, axis);
    EXPECT_EQ(r.time, 1638);
    EXPECT_FALSE(sweepPointBox(h, {200, 0, 0}, {200, 0, 0}, 0, axis).hit);     // moving away
    EXPECT_FALSE(sweepPointBox(h, {200, 150, 0}, {-200, 0, 0}, 0, axis).hit);  // beside
    // y enters at 5120, after x has left at 4096.
    EXPECT_FALSE(sweepPointBox(h, {200, 150, 0}, {-200, -40, 0}, 0, axis).hit);
    // Inside: time 0, the normal on the moving axis of least depth.
    r = sweepPointBox(h, {0, 50, 0}, {0, 0, 10}, 0, axis);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(axis, 2);
    EXPECT_EQ(r.normal, (Vec16{0, 0, -0x4000}));
    // Inside without motion: the word from the previous call names the axis.
    r = sweepPointBox(h, {0, 50, 0}, {0, 0, 0}, 0, axis);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.normal, (Vec16{0, 0, 0x4000}));
    EXPECT_EQ(r.time, 0);
}

TEST(RkmSweepSphereBox, FaceEdgeAndAbandonedEdge) {
    const Vec16 h{100, 100, 100};
    BoxSweepScratch scratch;
    // Face: c = 200 − 100 − 20 = 80, t = 80 × 4096 / 200.
    ShapeHit r = sweepSphereBox({200, 0, 0}, h, {-200, 0, 0}, 20, 4096, scratch);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.time, 1638);
    EXPECT_EQ(r.travel, (Vec16{-80, 0, 0}));
    EXPECT_EQ(r.normal, (Vec16{0x4000, 0, 0}));
    EXPECT_EQ(scratch.axis, 0);
    EXPECT_FALSE(sweepSphereBox({200, 0, 0}, h, {-200, 0, 0}, 20, 1637, scratch).hit);
    // Past the y face at the entry: the edge along z decides. The exact
    // contact is at t = (100 − √300) / 200 = 0.4134 with the normal
    // (√300, 10) / 20.
    r = sweepSphereBox({200, 110, 0}, h, {-200, 0, 0}, 20, 4096, scratch);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(scratch.edge, 2);
    EXPECT_NEAR(r.time, 1693, 3);
    EXPECT_NEAR(r.normal[0], 14189, 900);
    EXPECT_NEAR(r.normal[1], 8192, 900);
    EXPECT_EQ(r.normal[2], 0);
    // All three axes past their faces at the entry (through y at 1228):
    // edge tests along z (t ≈ 1253), y (≈ 1209, not later: kept out) and x
    // (≈ 1278, later: taken); the centre on x's line lies past the edge's
    // end, so the corner (100, 100, 100) decides, at ≈ 1286.
    r = sweepSphereBox({200, 210, 205}, h, {-300, -300, -300}, 20, 4096, scratch);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(scratch.edge, 0);
    EXPECT_EQ(scratch.axis, 1);
    EXPECT_NEAR(r.time, 1286, 4);
    // The same entry with the edge moving apart ends the test: no hit.
    EXPECT_FALSE(sweepSphereBox({200, 110, 0}, h, {-200, 3000, 0}, 20, 4096, scratch).hit);

    // A sphere resting just beyond reach of a short edge, moving slowly in.
    // Box (10, 10, 10), p = (81, 81, 0), d = (−12, −12, 0), r = 100: no face
    // is entered (81 − 10 − 100 < 0), x and y are outside: the edge along z,
    // the line (0, 0, 10) through (10, 10, 0), from p − k = (71, 71, 0).
    // a = (−710, 710, 0), b = (120, −120, 0), U = 100, no scaling; M =
    // 1008200 (M / U = 10082 ≥ 10000), N = 28800, O = −170400, p · b = 0.
    // V = 1008200 − 10^6 = 8200, V·N = 236160000. −O = 170400: j = 3, Y =
    // 21300² = 453690000, V >> 6 = 3690000, e = 450000000, root 21213,
    // doubled three times to 169704: X = 696 over 28800. Travel −12 × 696 /
    // 28800 = −0.29 → 0, time 696 × 4096 / 28800 = 98.99 → 98. On the edge
    // (|0| ≤ 10): the normal is (81 − 10, 81 − 10) × 0x4000 / 100 = 11632
    // on x and y. (Exact: the centre is 100.41 from the edge and closes at
    // 16.97 a step, time 98.7.)
    r = sweepSphereBox({81, 81, 0}, {10, 10, 10}, {-12, -12, 0}, 100, 4096, scratch);
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(scratch.edge, 2);
    EXPECT_EQ(r.travel, (Vec16{0, 0, 0}));
    EXPECT_EQ(r.normal, (Vec16{11632, 11632, 0}));
    EXPECT_EQ(r.time, 98);
}

// ---- reference model ----------------------------------------------------------

struct Ref {
    bool hit = false;
    double t = 0;
    double nx = 0, ny = 0, nz = 0;
    double minDistance = 0;  // closest approach over the motion
};

// First time in [0, 1] at which dist(p + t·d) <= r, for a distance that is
// convex along the motion; normal from the shape's nearest point.
Ref referenceSweep(const std::function<double(const double*, double*)>& distance, const double p[3],
                   const double d[3], double r) {
    auto at = [&](double t, double* n) {
        const double q[3] = {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
        return distance(q, n);
    };
    double nearest[3];
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (at(a, nearest) < at(b, nearest))
            hi = b;
        else
            lo = a;
    }
    Ref out;
    const double tMin = (lo + hi) / 2;
    out.minDistance = at(tMin, nearest);
    if (at(0, nearest) <= r || out.minDistance > r)
        return out;
    lo = 0;
    hi = tMin;
    for (int i = 0; i < 200; ++i) {
        const double m = (lo + hi) / 2;
        (at(m, nearest) <= r ? hi : lo) = m;
    }
    out.hit = true;
    out.t = hi;
    double n[3];
    at(hi, n);
    out.nx = n[0];
    out.ny = n[1];
    out.nz = n[2];
    return out;
}

// Distance from q to the point at the origin; n receives the unit direction.
double pointDistance(const double* q, double* n) {
    const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    for (int a = 0; a < 3; ++a)
        n[a] = l > 0 ? q[a] / l : 0;
    return l;
}

std::function<double(const double*, double*)> segmentDistance(const double s[3]) {
    return [s = std::array<double, 3>{s[0], s[1], s[2]}](const double* q, double* n) {
        const double ss = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        const double t = std::clamp((q[0] * s[0] + q[1] * s[1] + q[2] * s[2]) / ss, 0.0, 1.0);
        const double rel[3] = {q[0] - t * s[0], q[1] - t * s[1], q[2] - t * s[2]};
        return pointDistance(rel, n);
    };
}

std::function<double(const double*, double*)> boxDistance(const double h[3]) {
    return [h = std::array<double, 3>{h[0], h[1], h[2]}](const double* q, double* n) {
        double rel[3];
        for (int a = 0; a < 3; ++a)
            rel[a] = q[a] - std::clamp(q[a], -h[a], h[a]);
        return pointDistance(rel, n);
    };
}

// Tolerances: travel and time are truncated once per step (2 units, 4 in
// 4096ths); the normal is the contact offset over r, each unit of travel
// error moving it by 0x4000 / r. Contacts through the line test (segments,
// box edges) get 2 more 4096ths: its scaled |u|² is rounded with 2^D where
// half its divisor 2^(2D) would be 2^(2D - 1), so it can come out nearly a
// unit low, which reads every distance from the line a little long (the
// contact comes later, most for large radii: 5.6 at r = 207 here).
void expectAgrees(const ShapeHit& got, const Ref& ref, const double d[3], double r, int round,
                  double timeTolerance) {
    EXPECT_NEAR(got.time, ref.t * 4096, timeTolerance) << round;
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got.travel[static_cast<std::size_t>(a)], ref.t * d[a], 2.5) << round;
    const double tol = 16384.0 * 3 / r + 40;
    EXPECT_NEAR(got.normal[0], ref.nx * 16384, tol) << round;
    EXPECT_NEAR(got.normal[1], ref.ny * 16384, tol) << round;
    EXPECT_NEAR(got.normal[2], ref.nz * 16384, tol) << round;
}

// Borderline cases are left out: a closest approach within 3 units of r,
// a contact within 0.01 of either end of the motion, a path passing within
// 2 units of the point's line (where the fixed-point cross product vanishes).
TEST(RkmSphereReference, PointSegmentAndBoxAgreeOffBorderline) {
    std::mt19937 rng(155);
    // Radii from 64 (smaller radii with long motions: see
    // SmallRadiusLongMotionMeetsThePoint).
    std::uniform_int_distribution<int> coord(-600, 600), motion(-800, 800), radius(64, 300);
    int compared[3] = {0, 0, 0};
    for (int round = 0; round < 18000; ++round) {
        const Vec16 p{static_cast<std::int16_t>(coord(rng)), static_cast<std::int16_t>(coord(rng)),
                      static_cast<std::int16_t>(coord(rng))};
        const Vec16 d{static_cast<std::int16_t>(motion(rng)), static_cast<std::int16_t>(motion(rng)),
                      static_cast<std::int16_t>(motion(rng))};
        const auto r = static_cast<std::int16_t>(radius(rng));
        const double pd[3] = {double(p[0]), double(p[1]), double(p[2])};
        const double dd[3] = {double(d[0]), double(d[1]), double(d[2])};
        const int kind = round % 3;
        Ref ref;
        ShapeHit got;
        if (kind == 0) {
            ref = referenceSweep(pointDistance, pd, dd, r);
            const SweepHit s = sweepSpherePoint(p, d, r);
            got = {s.code == 1, s.travel, s.normal, s.time};
            // The motion's line passing near the point.
            const double cx = pd[1] * dd[2] - pd[2] * dd[1], cy = pd[2] * dd[0] - pd[0] * dd[2],
                         cz = pd[0] * dd[1] - pd[1] * dd[0];
            const double dl = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]);
            if (dl == 0 || std::sqrt(cx * cx + cy * cy + cz * cz) / dl < 2)
                continue;
        } else if (kind == 1) {
            const Vec16 s{static_cast<std::int16_t>(coord(rng) / 2),
                          static_cast<std::int16_t>(coord(rng) / 2),
                          static_cast<std::int16_t>(coord(rng) / 2)};
            const double sd[3] = {double(s[0]), double(s[1]), double(s[2])};
            if (s == Vec16{0, 0, 0})
                continue;
            ref = referenceSweep(segmentDistance(sd), pd, dd, r);
            got = sweepSphereSegment(p, s, d, r, 4096);
            // Contacts at an end cap meet the point test's head-on case.
            const double ends[2][3] = {{0, 0, 0}, {sd[0], sd[1], sd[2]}};
            bool nearHeadOn = false;
            for (const auto& e : ends) {
                const double q[3] = {pd[0] - e[0], pd[1] - e[1], pd[2] - e[2]};
                const double cx = q[1] * dd[2] - q[2] * dd[1], cy = q[2] * dd[0] - q[0] * dd[2],
                             cz = q[0] * dd[1] - q[1] * dd[0];
                const double dl = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]);
                nearHeadOn = nearHeadOn || dl == 0 || std::sqrt(cx * cx + cy * cy + cz * cz) / dl < 2;
            }
            if (nearHeadOn)
                continue;
            // Moving away from the segment's line, the line test reports
            // moving apart and the segment test gives up, though the sphere
            // may still reach an end cap along the line (as the original
            // does): left out.
            const double ss = sd[0] * sd[0] + sd[1] * sd[1] + sd[2] * sd[2];
            const double along = (pd[0] * sd[0] + pd[1] * sd[1] + pd[2] * sd[2]) / ss;
            const double perp[3] = {pd[0] - along * sd[0], pd[1] - along * sd[1], pd[2] - along * sd[2]};
            if (perp[0] * dd[0] + perp[1] * dd[1] + perp[2] * dd[2] >= 0)
                continue;

        } else {
            const Vec16 h{static_cast<std::int16_t>(std::abs(coord(rng)) / 3 + 10),
                          static_cast<std::int16_t>(std::abs(coord(rng)) / 3 + 10),
                          static_cast<std::int16_t>(std::abs(coord(rng)) / 3 + 10)};
            const double hd[3] = {double(h[0]), double(h[1]), double(h[2])};
            ref = referenceSweep(boxDistance(hd), pd, dd, r);
            // The sphere must start clear of the box (its callers push it
            // clear first).
            double n[3];
            if (boxDistance(hd)(pd, n) <= r + 3)
                continue;
            BoxSweepScratch scratch;
            got = sweepSphereBox(p, h, d, r, 4096, scratch);
            // Past all three faces at the face entry, the box sweep runs three
            // edge line tests and gives up when any of them reports moving
            // apart, though the sphere may still reach the corner (as the
            // original does): such cases are left out.
            double entry = 0;
            for (int a = 0; a < 3; ++a) {
                const double c = std::abs(pd[a]) - hd[a] - r;
                if (c >= 0 && dd[a] != 0)
                    entry = std::max(entry, c / std::abs(dd[a]));
            }
            // The edges are picked by the signs of the start point, so a
            // sphere that crosses the box's middle plane on an edge axis
            // before the entry is tested against the opposite edge, as in
            // the original: left out too.
            int outside = 0;
            bool crossed = false;
            for (int a = 0; a < 3; ++a) {
                const double q = pd[a] + entry * dd[a];
                outside += std::abs(q) > hd[a] ? 1 : 0;
                crossed = crossed || (std::abs(q) > hd[a] && (q >= 0) != (pd[a] >= 0));
            }
            if (outside == 3 || crossed)
                continue;

            // Corner contacts meet the point test's head-on case.
            bool nearHeadOn = false;
            for (int k = 0; k < 8; ++k) {
                const double q[3] = {pd[0] - ((k & 1) ? hd[0] : -hd[0]), pd[1] - ((k & 2) ? hd[1] : -hd[1]),
                                     pd[2] - ((k & 4) ? hd[2] : -hd[2])};
                const double cx = q[1] * dd[2] - q[2] * dd[1], cy = q[2] * dd[0] - q[0] * dd[2],
                             cz = q[0] * dd[1] - q[1] * dd[0];
                const double dl = std::sqrt(dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2]);
                nearHeadOn = nearHeadOn || dl == 0 || std::sqrt(cx * cx + cy * cy + cz * cz) / dl < 2;
            }
            if (nearHeadOn)
                continue;
        }
        if (std::abs(ref.minDistance - r) < 3 || (ref.hit && (ref.t < 0.01 || ref.t > 0.99)))
            continue;
        ASSERT_EQ(got.hit, ref.hit) << round << " kind " << kind;
        if (!ref.hit)
            continue;
        ++compared[kind];
        expectAgrees(got, ref, dd, r, round, kind == 0 ? 4 : 6);
    }
    for (const int c : compared)
        EXPECT_GT(c, 100);
}

// ---- resting starts ------------------------------------------------------------

// Where a push leaves a walker: a unit or two beyond reach of an edge. These
// starts lie 0 to 6 units beyond reach of a line or a segment's end of 1 to
// 8,000 units, or of a box's edge of 2 to 8,000, with a motion of 1 to 80
// units toward it that ends at least a unit within reach: each must be met,
// at the contact worked in doubles. The line test's small terms were once
// scaled twice there (V × N taken as a large term), and of the 400 starts of
// each test below 26 beside a line, 6 beside a segment's end and 13 beside a
// box's edge were let through.
struct RestingStart {
    Vec16 p, d;
    std::int16_t r;
    double gap;  // of the start beyond reach, exact
};

// A unit vector in a random direction.
std::array<double, 3> randomUnit(std::mt19937& rng) {
    std::normal_distribution<double> n(0, 1);
    for (;;) {
        const std::array<double, 3> v{n(rng), n(rng), n(rng)};
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-3)
            return {v[0] / l, v[1] / l, v[2] / l};
    }
}

// The part of v square to the unit vector e, made a unit vector.
std::array<double, 3> squareTo(std::array<double, 3> v, const std::array<double, 3>& e) {
    const double along = v[0] * e[0] + v[1] * e[1] + v[2] * e[2];
    for (std::size_t a = 0; a < 3; ++a)
        v[a] -= along * e[a];
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& c : v)
        c /= l;
    return v;
}

Vec16 rounded(const std::array<double, 3>& v) {
    return {static_cast<std::int16_t>(std::lround(v[0])), static_cast<std::int16_t>(std::lround(v[1])),
            static_cast<std::int16_t>(std::lround(v[2]))};
}

// A start `out` away from a shape's nearest point along the unit `w`
// (pointing out of the shape there), and a motion of 1 to 80 units mostly
// against w, tilted up to 60 degrees; kept only when, exactly, the start is
// 0 to 6 beyond reach and the motion ends at least a unit within it.
std::optional<RestingStart> restingStart(std::mt19937& rng, const std::array<double, 3>& nearest,
                                         const std::array<double, 3>& w,
                                         const std::function<double(const double*, double*)>& distance) {
    std::uniform_int_distribution<int> radius(8, 250);
    std::uniform_real_distribution<double> gap(0, 6), length(1, 80), tilt(0, 1.0472);
    RestingStart s;
    s.r = static_cast<std::int16_t>(radius(rng));
    const double out = s.r + gap(rng);
    std::array<double, 3> p{};
    for (std::size_t a = 0; a < 3; ++a)
        p[a] = nearest[a] + w[a] * out;
    s.p = rounded(p);
    const std::array<double, 3> side = squareTo(randomUnit(rng), w);
    const double angle = tilt(rng), l = length(rng);
    std::array<double, 3> d{};
    for (std::size_t a = 0; a < 3; ++a)
        d[a] = (-w[a] * std::cos(angle) + side[a] * std::sin(angle)) * l;
    s.d = rounded(d);
    const double pd[3] = {double(s.p[0]), double(s.p[1]), double(s.p[2])};
    double n[3];
    s.gap = distance(pd, n) - s.r;
    const double end[3] = {pd[0] + s.d[0], pd[1] + s.d[1], pd[2] + s.d[2]};
    if (s.d == Vec16{0, 0, 0} || s.gap < 0 || s.gap > 6 || distance(end, n) > s.r - 1)
        return std::nullopt;
    return s;
}

std::function<double(const double*, double*)> lineDistance(const double u[3]) {
    return [u = std::array<double, 3>{u[0], u[1], u[2]}](const double* q, double* n) {
        const double t =
            (q[0] * u[0] + q[1] * u[1] + q[2] * u[2]) / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double rel[3] = {q[0] - t * u[0], q[1] - t * u[1], q[2] - t * u[2]};
        return pointDistance(rel, n);
    };
}

// The time agrees with the exact one to the routine's rounding: its
// contact X / N comes from a root rounded to the nearest integer (and, past
// 30,000, from terms cut to about 16 bits), which on these short motions
// moves the contact less than half a unit along the motion (0.14 at most
// in these sets); the time is then truncated once more.
void expectRestingContact(const char* shape, int round, const RestingStart& s, std::int32_t time,
                          double exact) {
    const double dl = std::sqrt(double(s.d[0]) * s.d[0] + double(s.d[1]) * s.d[1] + double(s.d[2]) * s.d[2]);
    EXPECT_NEAR(time, exact * 4096, 2048.0 / dl + 1)
        << shape << " round " << round << " p " << s.p[0] << "," << s.p[1] << "," << s.p[2] << " d " << s.d[0]
        << "," << s.d[1] << "," << s.d[2] << " r " << s.r << " gap " << s.gap;
}

// A nonzero edge of 1 to 8,000 units in a random direction, its length
// spread evenly over its logarithm (short edges as common as long ones),
// and the unit vector along it as rounded.
std::pair<Vec16, std::array<double, 3>> randomEdge(std::mt19937& rng) {
    std::uniform_real_distribution<double> logLength(0, std::log(8000.0));
    for (;;) {
        const std::array<double, 3> e = randomUnit(rng);
        const double length = std::exp(logLength(rng));
        const Vec16 v = rounded({e[0] * length, e[1] * length, e[2] * length});
        if (v == Vec16{0, 0, 0})
            continue;
        const double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        return {v, {v[0] / l, v[1] / l, v[2] / l}};
    }
}

// The exact contact time of a resting start, worked in doubles; a start
// exactly at reach is met at once (the reference counts it within reach).
std::optional<double> exactRestingTime(const std::function<double(const double*, double*)>& distance,
                                       const RestingStart& s) {
    const double p[3] = {double(s.p[0]), double(s.p[1]), double(s.p[2])};
    const double d[3] = {double(s.d[0]), double(s.d[1]), double(s.d[2])};
    const Ref ref = referenceSweep(distance, p, d, s.r);
    if (ref.hit)
        return ref.t;
    if (s.gap == 0)
        return 0.0;
    return std::nullopt;
}

TEST(RkmRestingStart, BesideALineIsMet) {
    std::mt19937 rng(73001);
    std::uniform_real_distribution<double> along(-1, 1);
    for (int met = 0; met < 400;) {
        const auto [u, eu] = randomEdge(rng);
        const double ud[3] = {double(u[0]), double(u[1]), double(u[2])};
        const double at =
            along(rng) * std::min(std::sqrt(ud[0] * ud[0] + ud[1] * ud[1] + ud[2] * ud[2]), 2000.0);
        const std::array<double, 3> nearest{eu[0] * at, eu[1] * at, eu[2] * at};
        const auto start = restingStart(rng, nearest, squareTo(randomUnit(rng), eu), lineDistance(ud));
        if (!start)
            continue;
        const std::optional<double> exact = exactRestingTime(lineDistance(ud), *start);
        ASSERT_TRUE(exact);
        const SweepHit h = sweepSphereLine(u, start->p, start->d, start->r);
        ASSERT_EQ(h.code, 1) << "round " << met << " u " << u[0] << "," << u[1] << "," << u[2];
        expectRestingContact("line", met, *start, h.time, *exact);
        ++met;
    }
}

TEST(RkmRestingStart, BesideASegmentsEndIsMet) {
    std::mt19937 rng(73002);
    std::uniform_real_distribution<double> beyond(0, 1);
    for (int met = 0; met < 400;) {
        const auto [s, es] = randomEdge(rng);
        const double sd[3] = {double(s[0]), double(s[1]), double(s[2])};
        // Out from the far end, square to the segment or tilted past it by up
        // to 45 degrees.
        const std::array<double, 3> side = squareTo(randomUnit(rng), es);
        const double tilt = beyond(rng) * 0.7854;
        const std::array<double, 3> w{side[0] * std::cos(tilt) + es[0] * std::sin(tilt),
                                      side[1] * std::cos(tilt) + es[1] * std::sin(tilt),
                                      side[2] * std::cos(tilt) + es[2] * std::sin(tilt)};
        const auto start = restingStart(rng, {sd[0], sd[1], sd[2]}, w, segmentDistance(sd));
        if (!start)
            continue;
        // A motion aimed at the end itself meets the point test's head-on
        // pass (no contact, as the original): left out.
        const double q[3] = {start->p[0] - sd[0], start->p[1] - sd[1], start->p[2] - sd[2]};
        const double d[3] = {double(start->d[0]), double(start->d[1]), double(start->d[2])};
        const double cx = q[1] * d[2] - q[2] * d[1], cy = q[2] * d[0] - q[0] * d[2],
                     cz = q[0] * d[1] - q[1] * d[0];
        if (std::sqrt((cx * cx + cy * cy + cz * cz) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) < 2)
            continue;
        const std::optional<double> exact = exactRestingTime(segmentDistance(sd), *start);
        ASSERT_TRUE(exact);
        const ShapeHit h = sweepSphereSegment(start->p, s, start->d, start->r, 4096);
        ASSERT_TRUE(h.hit) << "round " << met << " s " << s[0] << "," << s[1] << "," << s[2] << " p "
                           << start->p[0] << "," << start->p[1] << "," << start->p[2] << " d " << start->d[0]
                           << "," << start->d[1] << "," << start->d[2] << " r " << start->r;
        expectRestingContact("segment", met, *start, h.time, *exact);
        ++met;
    }
}

TEST(RkmRestingStart, BesideABoxsEdgeIsMet) {
    std::mt19937 rng(73003);
    std::uniform_int_distribution<int> axisOf(0, 2), sign(0, 1);
    std::uniform_real_distribution<double> logHalf(0, std::log(4000.0)), angle(0.05, 1.52), along(-1, 1);
    auto half = [&](std::mt19937& g) { return static_cast<int>(std::lround(std::exp(logHalf(g)))); };
    for (int met = 0; met < 400;) {
        const Vec16 h{static_cast<std::int16_t>(half(rng)), static_cast<std::int16_t>(half(rng)),
                      static_cast<std::int16_t>(half(rng))};
        const double hd[3] = {double(h[0]), double(h[1]), double(h[2])};
        // The edge along axis e at the corner of the other two axes' signs,
        // the start out from a point of it (kept 80 inside its ends, where
        // the box allows) between the two faces.
        const int e = axisOf(rng);
        const auto a1 = static_cast<std::size_t>((e + 1) % 3), a2 = static_cast<std::size_t>((e + 2) % 3);
        const double s1 = sign(rng) ? 1 : -1, s2 = sign(rng) ? 1 : -1;
        std::array<double, 3> nearest{}, w{};
        nearest[static_cast<std::size_t>(e)] = along(rng) * std::max(0.0, hd[e] - 80);
        nearest[a1] = s1 * hd[a1];
        nearest[a2] = s2 * hd[a2];
        const double theta = angle(rng);
        w[a1] = s1 * std::cos(theta);
        w[a2] = s2 * std::sin(theta);
        const auto start = restingStart(rng, nearest, w, boxDistance(hd));
        if (!start)
            continue;
        const std::optional<double> exact = exactRestingTime(boxDistance(hd), *start);
        ASSERT_TRUE(exact);
        BoxSweepScratch scratch;
        const ShapeHit got = sweepSphereBox(start->p, h, start->d, start->r, 4096, scratch);
        ASSERT_TRUE(got.hit) << "round " << met << " h " << h[0] << "," << h[1] << "," << h[2] << " p "
                             << start->p[0] << "," << start->p[1] << "," << start->p[2] << " d "
                             << start->d[0] << "," << start->d[1] << "," << start->d[2] << " r " << start->r;
        expectRestingContact("box", met, *start, got.time, *exact);
        ++met;
    }
}

// Every primitive over the whole 16-bit range, radii and limits included:
// the wrapping arithmetic, shifts and divisions stay defined (the test build
// runs the undefined-behaviour sanitizer) and the codes stay in their set.
TEST(RkmSphereReference, ExtremeInputsStayDefined) {
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 5);
    const std::int16_t edges[] = {-32768, -1, 0, 1, 32767, 100};
    auto value = [&] {
        const int k = pick(rng);
        return k < 5 ? edges[k] : static_cast<std::int16_t>(any(rng));
    };
    auto vec = [&] { return Vec16{value(), value(), value()}; };
    for (int round = 0; round < 20000; ++round) {
        const Vec16 p = vec(), d = vec(), s = vec(), h = vec();
        const std::int16_t r = value(), limit = value();
        const std::int32_t codes[] = {sweepSpherePoint(p, d, r).code, sweepSphereLine(s, p, d, r).code};
        for (const std::int32_t c : codes)
            ASSERT_TRUE(c == 1 || c == 2 || c == 4 || c == 8 || c == 16) << round;
        sphereSegmentOverlap(p, s, r);
        sweepSphereSegment(p, s, d, r, limit);
        sphereBoxOverlap(p, h, r);
        BoxSweepScratch scratch;
        sweepSphereBox(p, h, d, r, limit, scratch);
        std::int16_t axis = value();
        sweepPointBox(h, p, d, r, axis);
    }
}

// ---- contact tests and the collector ---------------------------------------------

Sweep sphereSweep(Vec16 centre, std::int16_t radius, Vec16 motion) {
    Sweep s = Sweep::initial();
    s.centre = centre;
    s.end = centre;
    s.boundRadius = radius;
    s.motion = motion;
    s.toi = 4096;
    s.bestDistance = INT32_MAX;
    return s;
}

BodyProxy sphereProxy(Body& owner, Vec16 centre, std::int32_t radius) {
    BodyProxy p;
    p.flags = kProxySphere;
    p.centre = centre;
    p.radius = radius;
    p.owner = &owner;
    return p;
}

TEST(RkmSphereContacts, SphereVsSpherePushesThenSweeps) {
    Body owner;
    const BodyProxy proxy = sphereProxy(owner, {3, 0, 0}, 30);
    // |rel|² = 9 + 48² = 2313 < 50²: dist = √(2313 × 256) >> 4 = 48, push
    // rel × 3 / 48 = (0, −3, 0). From (−3, −51, 0) moving 100 down: J = 300²,
    // K = 5100 − √(25 × 10^6 − 90000) = 5100 − 4991 = 109: travel 1, time
    // 109 × 4096 / 10000 = 44, normal (−3, −50) × 0x4000 / 50.
    Sweep s = sphereSweep({0, -48, 0}, 20, {0, 100, 0});
    EXPECT_TRUE(sphereVsSphere(s, proxy));
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(s.push, (Vec16{0, -3, 0}));
    EXPECT_EQ(s.centre, (Vec16{0, -48, 0}));  // the collector moves it
    EXPECT_EQ(s.toi, 44);
    EXPECT_EQ(s.bestDistance, 1);
    EXPECT_EQ(s.travel, (Vec16{0, 1, 0}));
    EXPECT_EQ(s.normal, (Vec16{-983, -16384, 0}));
    // A travel no shorter than the best keeps the best contact, but toi
    // still follows the hit.
    s = sphereSweep({0, -48, 0}, 20, {0, 100, 0});
    s.bestDistance = 1;
    s.normal = {1, 2, 3};
    EXPECT_TRUE(sphereVsSphere(s, proxy));
    EXPECT_EQ(s.toi, 44);
    EXPECT_EQ(s.normal, (Vec16{1, 2, 3}));
    // bestDistance 0: the push is made, the sweep is not.
    s = sphereSweep({0, -48, 0}, 20, {0, 100, 0});
    s.bestDistance = 0;
    EXPECT_FALSE(sphereVsSphere(s, proxy));
    EXPECT_EQ(s.pushed, 1);
    // Beyond toi: no contact.
    s = sphereSweep({0, -48, 0}, 20, {0, 100, 0});
    s.toi = 43;
    EXPECT_FALSE(sphereVsSphere(s, proxy));
}

TEST(RkmSphereContacts, CapsuleAndBoxProxies) {
    Body owner;
    BodyProxy capsule;
    capsule.flags = kProxyCapsule;
    capsule.endA = {0, 0, 0};
    capsule.axisAB = {100, 0, 0};
    capsule.capsuleRadius = 30;
    capsule.owner = &owner;
    // The segment case above with the radius split 20 + 30.
    Sweep s = sphereSweep({50, -100, 0}, 20, {0, 200, 0});
    EXPECT_TRUE(sphereVsCapsule(s, capsule));
    EXPECT_EQ(s.travel, (Vec16{0, 50, 0}));
    EXPECT_EQ(s.normal, (Vec16{0, -0x4000, 0}));
    EXPECT_EQ(s.toi, 1024);
    EXPECT_EQ(s.pushed, 0);

    BodyProxy box;
    box.flags = kProxyBox;
    box.centre = {1000, 0, 0};
    box.boxHalf = {100, 100, 100};
    box.owner = &owner;
    // Turned a quarter about y: local x = world −z... toLocal is the
    // transpose of toWorld.
    box.toWorld.m = {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}};
    box.toLocal.m = {{{0, 0, -4096}, {0, 4096, 0}, {4096, 0, 0}}};
    // World offset (0, 0, −200) is local (200, 0, 0): the face case, moving
    // (0, 0, 200) world = (−200, 0, 0) local; world travel (0, 0, 80) and
    // normal (0, 0, −0x4000).
    s = sphereSweep({1000, 0, -200}, 20, {0, 0, 200});
    EXPECT_TRUE(sphereVsBox(s, box));
    EXPECT_EQ(s.toi, 1638);
    EXPECT_EQ(s.travel, (Vec16{0, 0, 80}));
    EXPECT_EQ(s.normal, (Vec16{0, 0, -0x4000}));
    EXPECT_EQ(s.bestDistance, 6400);
    // Overlapping by 10 in local x: pushed 11 out, turned back to world z.
    s = sphereSweep({1000, 0, -110}, 20, {0, 0, 0});
    sphereVsBox(s, box);
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(s.push, (Vec16{0, 0, -11}));
}

struct Scene {
    Body mover;
    std::vector<Body> owners;
    std::vector<BodyProxy> proxies;
    std::vector<BodyProxy*> candidates;
    Sweep sweep;
    SweepRequest request;

    Scene(std::size_t n, Vec16 centre, std::int16_t radius, Vec16 motion)
        : owners(n), proxies(n), sweep(sphereSweep(centre, radius, motion)) {}
    void place(std::size_t i, Vec16 centre, std::int32_t radius) {
        proxies[i] = sphereProxy(owners[i], centre, radius);
        candidates.push_back(&proxies[i]);
        sweep.candidateCount = static_cast<std::int16_t>(candidates.size());
    }
    bool collect() { return collectContacts(SphereMover{}, mover, sweep, request, candidates.data()); }
};

TEST(RkmSphereCollector, StandingOnAPlatformOrABody) {
    const struct {
        std::int16_t dy;
        bool platform;
        bool landedHard;
        bool ownerLandedOn;
    } cases[] = {
        {181, true, true, true},  {180, true, false, true},  {21, true, false, true},
        {20, true, false, false}, {181, false, false, true}, {20, false, false, false},
    };
    for (const auto& c : cases) {
        Scene sc(1, {0, -48, 0}, 20, {0, c.dy, 0});
        sc.place(0, {3, 0, 0}, 30);
        sc.owners[0].kindFlags = c.platform ? 0x8u : 0u;
        ASSERT_TRUE(sc.collect()) << c.dy;
        EXPECT_EQ(sc.sweep.centre, (Vec16{0, -51, 0}));
        EXPECT_EQ(sc.sweep.end, (Vec16{0, -51, 0}));
        EXPECT_EQ(sc.sweep.totalPush, (Vec16{0, -3, 0}));
        EXPECT_EQ(sc.sweep.pushed, 0);
        EXPECT_EQ(sc.sweep.pushedEver, 1);
        EXPECT_EQ(sc.sweep.touchedBody, &sc.owners[0]);
        EXPECT_EQ(sc.request.touchedCount, 1);
        EXPECT_EQ(sc.request.touched[0], &sc.owners[0]);
        EXPECT_TRUE(sc.owners[0].state & kBodyListed);
        EXPECT_EQ(sc.mover.contactFlags & 0x8, c.platform ? 0x8u : 0u) << c.dy;
        EXPECT_EQ(sc.request.primary, c.platform ? &sc.owners[0] : nullptr) << c.dy;
        EXPECT_EQ(sc.mover.resultFlags & 0x1, c.landedHard ? 1u : 0u) << c.dy;
        EXPECT_EQ(sc.request.moveEvents & 0x1, c.landedHard ? 1u : 0u) << c.dy;
        EXPECT_EQ(sc.mover.resultFlags & 0x2, c.platform ? 0u : 2u) << c.dy;
        EXPECT_EQ(sc.owners[0].resultFlags & 0x4, c.platform ? 0u : 4u) << c.dy;
        EXPECT_EQ(sc.owners[0].contactFlags & 0x10, c.ownerLandedOn ? 0x10u : 0u) << c.dy;
    }
}

TEST(RkmSphereCollector, SkippedCandidates) {
    const struct {
        const char* name;
        std::uint32_t proxyFlags, moverKind, moverCollide, moverContact2, ownerKind, ownerCollide;
        bool skipped;
    } cases[] = {
        {"plain", kProxySphere, 0, 0, 0, 0, 0, false},
        {"disabled", kProxySphere | kProxyDisabled, 0, 0, 0, 0, 0, true},
        {"filter without 0x200", kProxySphere, 0x2000000, 0, 0, 0, 0, true},
        {"filter with 0x200", kProxySphere | kProxyFilterB, 0x2000000, 0, 0, 0, 0, false},
        {"proxy 0x80", kProxySphere | kProxyFilterA, 0, 0, 0, 0, 0, true},
        {"class 0x1000", kProxySphere, 0, 0, 0x1000, 0x10000000, 0, true},
        {"class 0x400000", kProxySphere, 0, 0x400000, 0, 0x4000000, 0, true},
        {"owner class 0x400000", kProxySphere, 0x4000000, 0, 0, 0, 0x400000, true},
        {"no shape", 0, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        Scene sc(1, {0, -48, 0}, 20, {0, 100, 0});
        sc.place(0, {3, 0, 0}, 30);
        sc.proxies[0].flags = c.proxyFlags;
        sc.mover.kindFlags = c.moverKind;
        sc.mover.collideFlags = c.moverCollide;
        sc.mover.contactFlags2 = c.moverContact2;
        sc.owners[0].kindFlags = c.ownerKind;
        sc.owners[0].collideFlags = c.ownerCollide;
        const bool contact = sc.collect();
        const bool shape = (c.proxyFlags & kProxySphere) != 0;
        EXPECT_EQ(contact, !c.skipped && shape) << c.name;
        const Vec16 expected = (!c.skipped && shape) ? Vec16{0, -51, 0} : Vec16{0, -48, 0};
        EXPECT_EQ(sc.sweep.centre, expected) << c.name;
    }
}

TEST(RkmSphereCollector, SixteenTouchedOwnersListFifteen) {
    Scene sc(16, {0, 0, 0}, 10, {0, 0, 0});
    for (std::size_t i = 0; i < 16; ++i)
        sc.place(i, {0, 0, 0}, 10);  // every one overlaps; the push is 0
    EXPECT_FALSE(sc.collect());      // no motion, no swept contact
    EXPECT_EQ(sc.request.touchedCount, 15);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(sc.request.touched[i], &sc.owners[i]);
    EXPECT_TRUE(sc.owners[15].state & kBodyListed);
    // Already listed owners are not listed again.
    sc.request = {};
    sc.collect();
    EXPECT_EQ(sc.request.touchedCount, 0);
    // The second entry behaves the same.
    for (Body& b : sc.owners)
        b.state = 0;
    EXPECT_FALSE(collectContactsEntry(SphereMover{}, sc.mover, sc.sweep, sc.request, sc.candidates.data()));
    EXPECT_EQ(sc.request.touchedCount, 15);
}

}  // namespace
}  // namespace tn::game::rkm
