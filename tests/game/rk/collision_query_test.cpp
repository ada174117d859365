// Octree queries: cells, leaf stepping, segment casts, surface filters.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "game/rk/collision.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

using test::RkCollisionWriter;

RkCollision read(const RkCollisionWriter& w) {
    const std::vector<std::uint8_t> bytes = w.write();
    RkCollision c;
    c.readTables(bytes.data(), bytes.size());
    return c;
}

// Root cube centred on the origin with half 128.
RkCollisionWriter rootAtOrigin() {
    RkCollisionWriter w;
    w.x0 = -128;
    w.y0 = 128;
    w.z0 = -128;
    w.rootSize = 256;
    return w;
}

// A square of side 2·half in the plane x = at, facing +x.
std::size_t wallX(RkCollisionWriter& w, std::int16_t at, std::int16_t half, std::uint16_t surface = 0) {
    const auto m = static_cast<std::int16_t>(-half);
    return w.addPolygon({w.addVertex(at, m, m), w.addVertex(at, half, m), w.addVertex(at, half, half),
                         w.addVertex(at, m, half)},
                        surface, {0x4000, 0, 0});
}

TEST(RkOctreeCells, LeafAtDescendsByOctant) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 0, 10);
    const std::size_t root = w.inner();
    const std::size_t leaf = w.leaf({0});
    w.link(root, 7, leaf);  // x >= 0, z >= 0, y < 0
    const RkCollision c = read(w);

    struct Case {
        V3 p;
        RkOctreeCell cell;
    };
    const std::uint32_t leafAt = w.nodeOffset(leaf);
    const Case cases[] = {
        {{10, -10, 10}, {static_cast<std::int32_t>(leafAt), {64, -64, 64}, 64}},
        {{0, -1, 0}, {static_cast<std::int32_t>(leafAt), {64, -64, 64}, 64}},
        // y = 0 is not above the centre: octant 3, empty.
        {{0, 0, 0}, {-1, {64, 64, 64}, 64}},
        {{-1, -1, 0}, {-1, {-64, -64, 64}, 64}},
        // On the root cube's faces: inside; one unit beyond: outside.
        {{128, -128, 128}, {static_cast<std::int32_t>(leafAt), {64, -64, 64}, 64}},
        {{129, -10, 10}, {-1, {0, 0, 0}, 0}},
        {{10, -129, 10}, {-1, {0, 0, 0}, 0}},
        {{10, -10, -129}, {-1, {0, 0, 0}, 0}},
        {{INT32_MIN, 0, 0}, {-1, {0, 0, 0}, 0}},
    };
    for (const Case& k : cases) {
        const RkOctreeCell got = c.leafAt(k.p);
        EXPECT_EQ(got.node, k.cell.node) << k.p.x << "," << k.p.y << "," << k.p.z;
        EXPECT_EQ(got.centre.x, k.cell.centre.x);
        EXPECT_EQ(got.centre.y, k.cell.centre.y);
        EXPECT_EQ(got.centre.z, k.cell.centre.z);
        EXPECT_EQ(got.half, k.cell.half);
    }
}

TEST(RkOctreeCells, RootCentreWrapsAtTheLargestCube) {
    RkCollisionWriter w;
    w.rootSize = 0xffffffff;  // half 2^31 − 1
    w.x0 = 1;
    w.y0 = -1;
    w.leaf({});
    const RkCollision c = read(w);
    EXPECT_EQ(c.rootHalf, 0x7fffffff);
    EXPECT_EQ(c.rootCentre.x, INT32_MIN);  // 1 + 2^31 − 1 wraps
    EXPECT_EQ(c.rootCentre.y, INT32_MIN);  // −1 − (2^31 − 1)
    EXPECT_EQ(c.rootCentre.z, 0x7fffffff);
}

TEST(RkOctreeCells, LeafListSpansTheReferences) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 0, 10);
    wallX(w, 5, 10);
    w.leaf({1, 0});
    const RkCollision c = read(w);
    const auto list = c.leafList(32);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0] | list[1] << 8, 14);  // (24 + 4 × 8) / 4
    EXPECT_EQ(list[2] | list[3] << 8, 0);
}

struct Segment {
    V3 s, d;
};

RkSegmentHit cast(const RkCollision& c, Segment g, std::int32_t margin = 0) {
    return c.castSegment(g.s, g.d, margin, 0, {});
}

TEST(RkSegmentCast, HitsTheFloorOfABoxRoom) {
    const RkCollision c = read(test::rkBoxRoom(100));
    const RkSegmentHit hit = cast(c, {{10, 0, -20}, {0, 200, 0}});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.polygon, 0);
    EXPECT_EQ(hit.point.x, 10);
    EXPECT_EQ(hit.point.y, 100);
    EXPECT_EQ(hit.point.z, -20);
    EXPECT_EQ(hit.normal[1], -0x4000);
    // A segment that stays inside hits nothing, and is all zero.
    const RkSegmentHit none = cast(c, {{10, 0, -20}, {0, 50, 0}});
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.polygon, 0);
    EXPECT_EQ(none.point.y, 0);
}

TEST(RkSegmentCast, PlaneAndEdgeBorders) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 0, 50);  // plane x = 0, facing +x; edges at y, z = ±50
    w.leaf({0});
    const RkCollision c = read(w);
    struct Case {
        const char* name;
        Segment g;
        std::int32_t margin;
        bool hit;
        V3 point;
    };
    const Case cases[] = {
        // dE >> 14 = 0 at the end: a hit when the start is a unit in front.
        {"ends on the plane", {{1, 0, 0}, {-1, 0, 0}}, 0, true, {0, 0, 0}},
        // Start on the plane: hits at its start point.
        {"starts on the plane", {{0, 5, 5}, {-10, 0, 0}}, 0, true, {0, 5, 5}},
        {"ends in front", {{10, 0, 0}, {-9, 0, 0}}, 0, false, {}},
        {"starts behind", {{-1, 0, 0}, {-10, 0, 0}}, 0, false, {}},
        {"from behind to the front", {{-10, 0, 0}, {20, 0, 0}}, 0, false, {}},
        // One unit outside the edge z = 50: rejected without a margin.
        {"one unit outside", {{10, 0, 51}, {-20, 0, 0}}, 0, false, {}},
        {"one unit outside, margin 1", {{10, 0, 51}, {-20, 0, 0}}, 1, true, {0, 0, 51}},
        {"two units outside, margin 1", {{10, 0, 52}, {-20, 0, 0}}, 1, false, {}},
        {"on the edge", {{10, 50, 0}, {-20, 0, 0}}, 0, true, {0, 50, 0}},
        // D × sS / (sS − sE) truncates toward zero: 7 × 3 / 7 = 3, −5 × 3 / 7 = −2.
        {"truncated crossing", {{3, 0, 0}, {-7, -5, 7}}, 0, true, {0, -2, 3}},
        {"no motion", {{3, 0, 0}, {0, 0, 0}}, 0, false, {}},
    };
    for (const Case& k : cases) {
        const RkSegmentHit hit = cast(c, k.g, k.margin);
        EXPECT_EQ(hit.hit, k.hit) << k.name;
        if (hit.hit && k.hit) {
            EXPECT_EQ(hit.point.x, k.point.x) << k.name;
            EXPECT_EQ(hit.point.y, k.point.y) << k.name;
            EXPECT_EQ(hit.point.z, k.point.z) << k.name;
        }
    }
}

TEST(RkSegmentCast, EqualDistanceTakesTheLaterPolygonOfTheList) {
    for (const bool reversed : {false, true}) {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        wallX(w, 0, 50);
        wallX(w, 0, 40);
        w.leaf(reversed ? std::vector<std::size_t>{1, 0} : std::vector<std::size_t>{0, 1});
        const RkSegmentHit hit = cast(read(w), {{10, 0, 0}, {-20, 0, 0}});
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.polygon, reversed ? 0 : 1);
    }
}

TEST(RkSegmentCast, AHitInTheFirstLeafEndsTheCast) {
    // Leaf of x >= 0 (octant 3 for y >= 0, z >= 0) lists the wall at x = 10;
    // leaf of x < 0 (octant 2) lists a wall at x = 60, which is nearer to a
    // segment moving −x from 100 but is met only in the later leaf.
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 10, 60);
    wallX(w, 60, 60);
    const std::size_t root = w.inner();
    const std::size_t a = w.leaf({0});
    const std::size_t b = w.leaf({1});
    w.link(root, 3, a);
    w.link(root, 2, b);
    const RkCollision c = read(w);
    const RkSegmentHit hit = cast(c, {{100, 20, 20}, {-150, 0, 0}});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.polygon, 0);
    EXPECT_EQ(hit.point.x, 10);
}

TEST(RkSegmentCast, StartInAnEmptyOctantBeginsAtTheNextLeaf) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, -20, 60);
    const std::size_t root = w.inner();
    w.link(root, 2, w.leaf({0}));  // x < 0, z >= 0, y >= 0
    const RkCollision c = read(w);
    const RkSegmentHit hit = cast(c, {{50, 20, 20}, {-100, 0, 0}});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.point.x, -20);
    // Without motion nothing is stepped to.
    EXPECT_FALSE(cast(c, {{50, 20, 20}, {0, 0, 0}}).hit);
}

TEST(RkSegmentCast, StartOutsideTheRootStepsFromTheOrigin) {
    // The wall at x = 100 lies in the segment's path inside the root cube,
    // but the stepping starts from the zero-size cell at the origin: the
    // first probe is 20 units past x = 0, in the leaf of x < 0, which lists
    // the wall at x = −50 only.
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 100, 60);
    wallX(w, -50, 60);
    const std::size_t root = w.inner();
    const std::size_t a = w.leaf({0});
    const std::size_t b = w.leaf({1});
    w.link(root, 3, a);
    w.link(root, 2, b);
    const RkCollision c = read(w);
    const RkSegmentHit hit = cast(c, {{300, 50, 50}, {-400, 0, 0}});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.polygon, 1);
    EXPECT_EQ(hit.point.x, -50);
    // Next-leaf stepping from the origin cell: t = (0 − 300) × 4096 / −400 =
    // 3072, probe at t + 81920 / 400 = 3276: x = 300 + (−400 × 3276 >> 12) = −20.
    RkOctreeCell next;
    ASSERT_TRUE(c.nextLeaf({300, 50, 50}, {-400, 0, 0}, c.leafAt({300, 50, 50}), next));
    EXPECT_EQ(next.node, static_cast<std::int32_t>(w.nodeOffset(b)));
}

TEST(RkSegmentCast, FarPointsDoNotOverflow) {
    const RkCollision c = read(test::rkBoxRoom(100));
    const V3 far[] = {
        {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX}, {0, 0, 0}, {5, -7, 9}};
    for (const V3& s : far) {
        for (const V3& d : far)
            cast(c, {s, d});  // no overflow under the sanitizer, no throw
    }
    // A delta of 2^31 − 1 steps in 4096ths of itself: the first probe stays
    // in the empty start cell and stepping finds no leaf.
    EXPECT_FALSE(cast(c, {{0, 0, 0}, {0, INT32_MAX, 0}}).hit);
}

TEST(RkSegmentCast, AProbeBackInTheSameLeafEndsTheCast) {
    // From (10, 10, 10) in the leaf of octant 3 (centre 64, half 64) with a
    // delta of 100000 on x: t = 118 × 4096 / 100000 = 4, the 20-unit step
    // 81920 / 100000 truncates to 0, and the probe at x = 10 + (100000 × 4
    // >> 12) = 107 lies in the same leaf. The leaf's polygon is never hit.
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    wallX(w, 60, 5);
    const std::size_t root = w.inner();
    w.link(root, 3, w.leaf({0}));
    const RkCollision c = read(w);
    RkOctreeCell next;
    const RkOctreeCell start = c.leafAt({10, 10, 10});
    ASSERT_TRUE(c.nextLeaf({10, 10, 10}, {100000, 0, 0}, start, next));
    EXPECT_EQ(next.node, start.node);
    EXPECT_FALSE(cast(c, {{10, 10, 10}, {100000, 0, 0}}).hit);  // returns
}

TEST(RkSegmentCast, AShallowCrossingsProbeCanJumpPastTheWall) {
    // The probe lies 20 units past the crossed boundary along the crossing
    // axis; with x moving 20 units over the whole segment it jumps past the
    // segment's end and out of the root cube, so the wall at z = 400 that
    // the segment crosses at t = 0.89 is never examined.
    const RkCollision c = read(test::rkBoxRoom(400));
    EXPECT_FALSE(cast(c, {{-249, -81, -48}, {-20, 311, 501}}).hit);
    // Starting past that crossing (x = −256 crossed already) it is found.
    const RkSegmentHit hit = cast(c, {{-259, -81, -48}, {-10, 311, 501}});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.point.z, 400);
}

TEST(RkSurfaceFilters, MatchesTruthTable) {
    const struct {
        std::uint32_t code, mask;
        bool expected;
    } cases[] = {
        {0x0, 0, true},
        {0x2, 0, true},
        {0x4, 0xf0000000, false},
        {0x100, 0xffffffff, false},
        {0x1100, 0x10000000, false},
        {0x1000, 0x10000000, true},
        {0x1000, 0x20000000, false},
        {0x3004, 0x20000000, true},
        {0xf000, 0x0fffffff, false},
        {0x8030, 0x80000000, true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(rkSurfaceMatches(k.code, k.mask), k.expected) << std::hex << k.code << " " << k.mask;
}

TEST(RkSurfaceFilters, AllowedTruthTable) {
    const struct {
        std::uint32_t code;
        std::int32_t q;
        bool expected;
    } cases[] = {
        {0x0, 0, true},        {0x1, 0, true},       {0x8, 0, true},         {0x40, 0, true},
        {0x100, 0, false},     {0x100, 0x400, true}, {0x10, 0, false},       {0x10, 0x2, true},
        {0x20, 0, false},      {0x20, 0x4, true},    {0x4, 0, false},        {0x4, 0x8, true},
        {0x2, 0, false},       {0x2, 0x100, true},   {0x1000, 0, false},     {0x1000, 0x10, true},
        {0x2000, 0x10, false}, {0x2000, 0x20, true}, {0x1010, 0x10, false},  {0x1010, 0x12, true},
        {0x8000, 0x80, true},  {0xf136, -1, true},   {0x1100, 0x400, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(rkSurfaceAllowed(k.code, k.q), k.expected) << std::hex << k.code << " " << k.q;
}

TEST(RkSegmentCast, FilterSkipsSurfaces) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0x10);
    wallX(w, 0, 50);
    w.leaf({0});
    const RkCollision c = read(w);
    const Segment g{{10, 0, 0}, {-20, 0, 0}};
    EXPECT_FALSE(c.castSegment(g.s, g.d, 0, 0, {}).hit);
    EXPECT_TRUE(c.castSegment(g.s, g.d, 0, 0x2, {}).hit);
    EXPECT_TRUE(c.castSegment(g.s, g.d, 0, 0, {0, true}).hit);
}

// Reference model: the first crossing of a segment with the convex polygons
// of a level, in doubles.
struct RefHit {
    int polygon = -1;
    double t = 0, x = 0, y = 0, z = 0;
    double nearestEdge = 1e9;
    double nearestEnd = 1e9;   // distance of the segment's end from any plane it reaches
    double nearestMiss = 1e9;  // how far outside its polygon a rejected crossing lies
};
RefHit referenceCast(const RkCollisionWriter& w, const double s[3], const double d[3]) {
    RefHit best;
    for (std::size_t i = 0; i < w.polygons.size(); ++i) {
        const auto& p = w.polygons[i];
        const double n[3] = {p.normal[0] / 16384.0, p.normal[1] / 16384.0, p.normal[2] / 16384.0};
        const double dist = p.distance / 16384.0;
        const double a = n[0] * s[0] + n[1] * s[1] + n[2] * s[2] + dist;
        const double b = n[0] * (s[0] + d[0]) + n[1] * (s[1] + d[1]) + n[2] * (s[2] + d[2]) + dist;
        if (a >= 0)
            best.nearestEnd = std::min(best.nearestEnd, std::abs(b));
        if (a < 0 || b >= 0)
            continue;
        const double t = a / (a - b);
        const double h[3] = {s[0] + d[0] * t, s[1] + d[1] * t, s[2] + d[2] * t};
        double outside = -1e9;
        for (const auto& e : p.edges) {
            const auto& v = w.vertices[e.vertex];
            const double m[3] = {e.normal[0] / 16384.0, e.normal[1] / 16384.0, e.normal[2] / 16384.0};
            outside = std::max(outside, m[0] * (h[0] - v.x) + m[1] * (h[1] - v.y) + m[2] * (h[2] - v.z));
        }
        if (outside > 0) {
            best.nearestMiss = std::min(best.nearestMiss, outside);
            continue;
        }
        if (best.polygon < 0 || t < best.t) {
            best.polygon = static_cast<int>(i);
            best.t = t;
            best.x = h[0];
            best.y = h[1];
            best.z = h[2];
            best.nearestEdge = -outside;
        }
    }
    return best;
}

TEST(RkSegmentCast, AgreesWithTheReferenceModel) {
    // Tolerance: the fixed-point crossing truncates the offset to the plane
    // per axis after dropping the 14 fraction bits of the plane distances:
    // 2 units per axis. Borderline cases (within 3 units of an edge or a
    // plane) are left out.
    // One leaf holds every polygon, so that leaf stepping (whose probes can
    // jump past leaves, as above) does not enter the comparison.
    std::mt19937 rng(29);
    RkCollisionWriter room = test::rkBoxRoom(400);
    room.buildOctree(1000, 0);
    RkCollisionWriter grid = test::rkFloorGrid(300, 40);
    grid.buildOctree(1000, 0);
    int compared = 0;
    for (const RkCollisionWriter* w : {&room, &grid}) {
        const RkCollision c = read(*w);
        std::uniform_int_distribution<int> inside(-380, 380), far(-900, 900);
        for (int round = 0; round < 3000; ++round) {
            const V3 s{inside(rng), w == &room ? inside(rng) : -inside(rng) / 4 - 3, inside(rng)};
            const V3 d{far(rng), w == &room ? far(rng) : std::abs(far(rng)) + 5, far(rng)};
            const double sd[3] = {double(s.x), double(s.y), double(s.z)};
            const double dd[3] = {double(d.x), double(d.y), double(d.z)};
            const RefHit ref = referenceCast(*w, sd, dd);
            if ((ref.polygon >= 0 && ref.nearestEdge < 3) || ref.nearestMiss < 3 || ref.nearestEnd < 1.5)
                continue;
            const RkSegmentHit hit = c.castSegment(s, d, 0, 0, {});
            ASSERT_EQ(hit.hit, ref.polygon >= 0) << round;
            if (!hit.hit)
                continue;
            ++compared;
            EXPECT_EQ(hit.polygon, ref.polygon) << round;
            EXPECT_NEAR(hit.point.x, ref.x, 2.0) << round;
            EXPECT_NEAR(hit.point.y, ref.y, 2.0) << round;
            EXPECT_NEAR(hit.point.z, ref.z, 2.0) << round;
        }
    }
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace tn::game
