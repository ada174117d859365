// Level polygon gathering over a copy of the collision block.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "data/endian.h"
#include "game/rk/rkm/rkm.h"
#include "game/rk/rkm/stage.h"
#include "support/error_text.h"
#include "support/rk_collision_writer.h"

namespace tn::game::rkm {
namespace {

using tn::test::RkCollisionWriter;

struct Level {
    std::vector<std::uint8_t> copy;
    CollisionView view;
    explicit Level(const RkCollisionWriter& w) : copy(w.write()), view(makeCollisionView(copy)) {}
    const std::uint8_t* at(std::uint32_t offset) const { return copy.data() + offset; }
};

RkCollisionWriter rootAtOrigin() {
    RkCollisionWriter w;
    w.x0 = -128;
    w.y0 = 128;
    w.z0 = -128;
    w.rootSize = 256;
    return w;
}

// Root inner node with a leaf in every octant, each listing polygon 0.
RkCollisionWriter eightLeaves() {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    w.addPolygon({w.addVertex(0, 0, 0), w.addVertex(10, 0, 0), w.addVertex(10, 0, 10)}, 0, {0, -0x4000, 0});
    const std::size_t root = w.inner();
    for (unsigned o = 0; o < 8; ++o)
        w.link(root, o, w.leaf({0}));
    return w;
}

TEST(RkmCollisionView, RejectsABlockTheLoaderRejects) {
    RkCollisionWriter w = eightLeaves();
    w.nodes[3].refs[0] = 1;
    const std::vector<std::uint8_t> bytes = w.write();
    EXPECT_EQ(tn::test::errorOf([&] { makeCollisionView(bytes); }),
              "rk collision: leaf references no polygon");
}

TEST(RkmFindLeaf, CellsOfTheDescent) {
    const RkCollisionWriter w = eightLeaves();
    const Level level(w);
    struct Case {
        Vec16 p;
        std::size_t node;  // 0: none
        Vec16 centre;
        std::int16_t half;
    };
    // Child number: bit 0 x >= cx, bit 1 z >= cz, bit 2 y < cy; leaf of
    // octant o is node o + 1.
    const Case cases[] = {
        {{10, -10, 10}, 8, {64, -64, 64}, 64}, {{-1, 0, -1}, 1, {-64, 64, -64}, 64},
        {{0, 0, -5}, 2, {64, 64, -64}, 64},    {{128, 128, 128}, 4, {64, 64, 64}, 64},
        {{129, 0, 0}, 0, {0, 0, 0}, 0},        {{0, -129, 0}, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const LeafCell cell = findLeaf(level.view, c.p);
        EXPECT_EQ(cell.leaf, c.node ? level.at(w.nodeOffset(c.node)) : nullptr) << c.p[0];
        EXPECT_EQ(cell.centre, c.centre) << c.p[0];
        EXPECT_EQ(cell.half, c.half) << c.p[0];
    }
}

TEST(RkmFindLeaf, RootLeafAndEmptyChild) {
    RkCollisionWriter w = rootAtOrigin();
    w.leaf({});
    const Level rootLeaf(w);
    const LeafCell a = findLeaf(rootLeaf.view, {1, 2, 3});
    EXPECT_EQ(a.leaf, nullptr);
    EXPECT_EQ(a.centre, (Vec16{0, 0, 0}));
    EXPECT_EQ(a.half, 128);
    std::array<LeafCell, kMaxGatheredLeaves> out;
    EXPECT_EQ(gatherLeaves(rootLeaf.view, {1, 2, 3}, 50, out), 0);

    RkCollisionWriter v = rootAtOrigin();
    const std::size_t root = v.inner();
    v.link(root, 0, v.leaf({}));
    const Level empty(v);
    const LeafCell b = findLeaf(empty.view, {5, 5, 5});  // octant 3: no child
    EXPECT_EQ(b.leaf, nullptr);
    EXPECT_EQ(b.centre, (Vec16{64, 64, 64}));
    EXPECT_EQ(b.half, 64);
}

TEST(RkmGatherLeaves, ProbesFacesThenCornersSkippingFoundCells) {
    const RkCollisionWriter w = eightLeaves();
    const Level level(w);
    std::array<LeafCell, kMaxGatheredLeaves> out;
    // Point (10, −10, 10) in octant 7, b = 20. Faces: (30,−10,10) in 7,
    // (−10,−10,10) octant 6, (10,10,10) octant 3, (10,−30,10) in 7,
    // (10,−10,30) in 7, (10,−10,−10) octant 5. Corners k = 0..7:
    // (30,10,30) in 3, (−10,10,30) octant 2, (30,−30,30) in 7,
    // (−10,−30,30) in 6, (30,10,−10) octant 1, (−10,10,−10) octant 0,
    // (30,−30,−10) in 5, (−10,−30,−10) octant 4.
    const int n = gatherLeaves(level.view, {10, -10, 10}, 20, out);
    const unsigned order[] = {7, 6, 3, 5, 2, 1, 0, 4};
    ASSERT_EQ(n, 8);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)].leaf, level.at(w.nodeOffset(order[i] + 1))) << i;
}

const Body* bodyOn(Body& b, const std::uint8_t* ground, std::uint32_t collideFlags = 0) {
    b.groundPolygon = ground;
    b.collideFlags = collideFlags;
    return &b;
}

TEST(RkmGatherPolygons, FloorOfABoxRoom) {
    const RkCollisionWriter w = tn::test::rkBoxRoom(100);
    Level level(w);
    PolygonList list;
    // 10 above the floor (y = 100) with radius 20: only the floor reaches.
    EXPECT_EQ(gatherPolygons(level.view, {0, 90, 0}, 20, nullptr, list), 2);
    EXPECT_EQ(list.slots[0].polygon, nullptr);
    EXPECT_EQ(list.slots[1].polygon, level.at(w.polygonOffset(0)));
    // Each floor edge plane is an outward axis through a vertex 100 out:
    // stored distance −(m·v) = −0x4000 × 100.
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(list.slots[1].edgeDistances[e], -1638400) << e;

    // The body's ground polygon goes to slot 0.
    Body body;
    EXPECT_EQ(gatherPolygons(level.view, {0, 90, 0}, 20, bodyOn(body, level.at(w.polygonOffset(0))), list),
              1);
    EXPECT_EQ(list.slots[0].polygon, level.at(w.polygonOffset(0)));
    // In a corner three planes reach; radius 0 reaches none.
    EXPECT_EQ(gatherPolygons(level.view, {90, 90, 90}, 20, nullptr, list), 4);
    EXPECT_EQ(gatherPolygons(level.view, {0, 90, 0}, 0, nullptr, list), 0);
    // Outside the root cube nothing is gathered.
    EXPECT_EQ(gatherPolygons(level.view, {5000, 90, 0}, 20, nullptr, list), 0);
}

TEST(RkmGatherPolygons, SphereOutsideAnEdgeIsRejected) {
    const RkCollisionWriter w = tn::test::rkBoxRoom(100);
    Level level(w);
    PolygonList list;
    // Just above the floor but 21 beyond its x = −100 edge, radius 20: the
    // plane and the bounding sphere reach, the edge plane does not (and the
    // wall x = −100 is 21 away).
    EXPECT_EQ(gatherPolygons(level.view, {-121, 99, 0}, 20, nullptr, list), 0);
    // 20 beyond: the sphere touches the edge plane (equality is inside), and
    // the wall x = −100 too.
    EXPECT_EQ(gatherPolygons(level.view, {-120, 99, 0}, 20, nullptr, list), 3);
}

TEST(RkmGatherPolygons, SurfaceFlags) {
    struct Case {
        std::uint32_t flags;
        bool withBody;
        std::uint32_t collideFlags;
        bool gathered;
    };
    const Case cases[] = {
        {0x0, false, 0, true},
        {0x100, false, 0, false},
        {0x100, true, 0xf0000000, false},
        {0x2, false, 0, false},
        {0x2, true, 0, true},
        {0x4, false, 0, true},
        {0x4, true, 0, false},
        {0x1000, true, 0x10000000, true},
        {0x1000, true, 0x20000000, false},
        {0x3004, true, 0x20000000, true},
        {0x1000, false, 0, true},
        {0x1002, false, 0, false},
        {0x40, true, 0, true},
    };
    for (const Case& c : cases) {
        const RkCollisionWriter w = tn::test::rkBoxRoom(100, c.flags);
        Level level(w);
        PolygonList list;
        Body body;
        const Body* b = c.withBody ? bodyOn(body, nullptr, c.collideFlags) : nullptr;
        EXPECT_EQ(gatherPolygons(level.view, {0, 90, 0}, 20, b, list), c.gathered ? 2 : 0)
            << std::hex << c.flags << " " << c.collideFlags;
    }
}

TEST(RkmGatherPolygons, EachPolygonOnceAndStoredMarksSkipped) {
    const RkCollisionWriter w = eightLeaves();  // polygon 0 in all eight leaves
    Level level(w);
    PolygonList list;
    EXPECT_EQ(gatherPolygons(level.view, {5, -5, 5}, 20, nullptr, list), 2);
    EXPECT_EQ(list.slots[2].polygon, nullptr);
    // The block is not written: a second gathering finds it again.
    EXPECT_EQ(gatherPolygons(level.view, {5, -5, 5}, 20, nullptr, list), 2);

    RkCollisionWriter marked = eightLeaves();
    marked.polygons[0].edgeWordHigh = 0x8000;
    Level stored(marked);
    EXPECT_EQ(gatherPolygons(stored.view, {5, -5, 5}, 20, nullptr, list), 0);
}

// An inner root whose eight octants all lead to one leaf listing `all`.
void oneLeafEverywhere(RkCollisionWriter& w, const std::vector<std::size_t>& all) {
    const std::size_t root = w.inner();
    const std::size_t leaf = w.leaf(all);
    for (unsigned o = 0; o < 8; ++o)
        w.link(root, o, leaf);
}

// A leaf listing `bad` polygons of surface 0x100 (marked, then rejected),
// then `good` ordinary ones, all small triangles around the origin.
RkCollisionWriter markedThenGood(std::size_t bad, std::size_t good) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0x100);
    w.addSurface(0);
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < bad + good; ++i) {
        const auto y = static_cast<std::int16_t>(i % 8);
        all.push_back(
            w.addPolygon({w.addVertex(-10, y, -10), w.addVertex(10, y, -10), w.addVertex(10, y, 10)},
                         i < bad ? 0 : 1, {0, -0x4000, 0}));
    }
    oneLeafEverywhere(w, all);
    return w;
}

TEST(RkmGatherPolygons, Limits) {
    PolygonList list;
    // More than 497 marked polygons stop the gathering.
    {
        Level level(markedThenGood(496, 1));
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 2);
    }
    {
        Level level(markedThenGood(497, 1));  // the good one is the 498th mark
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 0);
    }
    // 197 further slots, plus one for a present ground polygon.
    {
        const RkCollisionWriter w = markedThenGood(0, 300);
        Level level(w);
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 199);
        EXPECT_EQ(list.slots[198].polygon, level.at(w.polygonOffset(197)));
        Body body;
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, bodyOn(body, level.at(w.polygonOffset(5))), list),
                  198);
        EXPECT_EQ(list.slots[0].polygon, level.at(w.polygonOffset(5)));
        EXPECT_EQ(list.slots[197].polygon, level.at(w.polygonOffset(197)));
    }
}

// A regular convex polygon of n corners in the plane y = 0 around the origin.
std::size_t regularPolygon(RkCollisionWriter& w, int n, double radius, std::uint16_t surface) {
    std::vector<std::uint16_t> corners;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        corners.push_back(w.addVertex(static_cast<std::int16_t>(std::lround(radius * std::cos(a))), 0,
                                      static_cast<std::int16_t>(std::lround(radius * std::sin(a)))));
    }
    return w.addPolygon(corners, surface, {0, -0x4000, 0});
}

TEST(RkmGatherPolygons, EdgeDistanceStore) {
    PolygonList list;
    // 21-edge polygons: after 32 of them 672 distances (<= 680), the 33rd
    // brings 693 and stops the gathering after it is stored.
    {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        std::vector<std::size_t> all;
        for (int i = 0; i < 40; ++i)
            all.push_back(regularPolygon(w, 21, 100, 0));
        oneLeafEverywhere(w, all);
        Level level(w);
        EXPECT_EQ(gatherPolygons(level.view, {0, -5, 0}, 20, nullptr, list), 34);
    }
    // A polygon of 701 edges does not fit the 700-entry store: the
    // gathering stops before writing it, and nothing beyond the store moves.
    {
        RkCollisionWriter w;
        w.x0 = -4096;
        w.y0 = 4096;
        w.z0 = -4096;
        w.rootSize = 8192;
        w.addSurface(0);
        std::vector<std::size_t> all = {regularPolygon(w, 100, 3000, 0), regularPolygon(w, 701, 3000, 0),
                                        regularPolygon(w, 100, 3000, 0)};
        oneLeafEverywhere(w, all);
        Level level(w);
        list.ledgeOffsets = {Vec16{7, 7, 7}, Vec16{7, 7, 7}};
        EXPECT_EQ(gatherPolygons(level.view, {0, -5, 0}, 20, nullptr, list), 2);
        EXPECT_EQ(list.ledgeOffsets[0], (Vec16{7, 7, 7}));
        EXPECT_EQ(list.ledgeOffsets[1], (Vec16{7, 7, 7}));
    }
}

// A leaf smaller than the query cube between the probe points: the root's
// octant 7 (centre (64, −64, 64)) holds an inner node whose child 0 (centre
// (32, −32, 32), half 32) holds a leaf only in its child 3 (centre
// (48, −16, 48), half 16), with a small wall facing the origin. The query
// point (1, −1, 1) with b = 60 probes (1, −1, 1), (61, −1, 1), (1, −61, 1),
// (1, −1, 61) and (61, −61, 61) in that child's cell, all in empty
// octants; the wall, 55 units from the point, lies between them.
struct MissedLeaf {
    RkCollisionWriter w = rootAtOrigin();
    std::size_t leaf = 0;
    std::size_t wall = 0;
    MissedLeaf() {
        w.addSurface(0);
        wall = w.addPolygon({w.addVertex(40, -2, 40), w.addVertex(34, -30, 46), w.addVertex(46, -30, 34)}, 0,
                            {-11585, 0, -11585});
        const std::size_t root = w.inner();
        const std::size_t a = w.inner();
        const std::size_t b = w.inner();
        leaf = w.leaf({wall});
        w.link(root, 7, a);
        w.link(a, 0, b);
        w.link(b, 3, leaf);
    }
};

TEST(RkmGatherPolygons, LeavesBetweenTheProbePointsAreGathered) {
    const MissedLeaf m;
    Level level(m.w);
    std::array<LeafCell, kMaxGatheredLeaves> probed;
    EXPECT_EQ(gatherLeaves(level.view, {1, -1, 1}, 60, probed), 0);
    std::vector<LeafCell> missed;
    EXPECT_TRUE(gatherMissedLeaves(level.view, {1, -1, 1}, 60, missed));
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].leaf, level.at(m.w.nodeOffset(m.leaf)));
    EXPECT_EQ(missed[0].centre, (Vec16{48, -16, 48}));
    EXPECT_EQ(missed[0].half, 16);
    PolygonList list;
    EXPECT_EQ(gatherPolygons(level.view, {1, -1, 1}, 60, nullptr, list), 2);
    EXPECT_EQ(list.slots[1].polygon, level.at(m.w.polygonOffset(m.wall)));
    // A cube that stops short of the leaf's cell ((−29, −1, 1) with b = 60
    // ends at x = 31, the cell starts at 32) does not visit it.
    missed.clear();
    EXPECT_TRUE(gatherMissedLeaves(level.view, {-29, -1, 1}, 60, missed));
    EXPECT_TRUE(missed.empty());
}

// The walk for the missed leaves as first written, to hold the view's walk
// to: depth first by child number (a node's leaf children appended last child
// first, then its inner children walked first child first), a leaf taken
// when no entry of the list names it yet, whatever its cell.
struct ReferenceWalk {
    const CollisionView& view;
    Vec16 p;
    std::int32_t reach;
    std::vector<LeafCell>& out;
    int walked = 0;

    bool reaches(Vec16 c, std::int32_t half) const {
        for (std::size_t a = 0; a < 3; ++a) {
            if (std::abs(std::int32_t{p[a]} - c[a]) > half + reach)
                return false;
        }
        return true;
    }
    static bool inner(const std::uint8_t* node) { return (node[2] & 1) != 0; }
    bool visit(const std::uint8_t* node, Vec16 centre, std::int32_t half) {
        if (++walked > kMaxWalkedNodes)
            return false;
        const std::int32_t o = half >> 1;
        std::vector<std::pair<const std::uint8_t*, Vec16>> inners;
        for (int child = 7; child >= 0; --child) {
            const std::int16_t ref = loadI16LE(node + 4 + 2 * child);
            if (ref == 0)
                continue;
            const Vec16 c{static_cast<std::int16_t>((child & 1) ? centre[0] + o : centre[0] - o),
                          static_cast<std::int16_t>((child & 4) ? centre[1] - o : centre[1] + o),
                          static_cast<std::int16_t>((child & 2) ? centre[2] + o : centre[2] - o)};
            if (!reaches(c, o))
                continue;
            const std::uint8_t* n = view.octreeRoot + 4 * std::ptrdiff_t{ref};
            if (inner(n)) {
                inners.insert(inners.begin(), {n, c});
            } else if (std::none_of(out.begin(), out.end(), [&](const LeafCell& l) { return l.leaf == n; })) {
                if (out.size() >= kMaxWalkedLeaves)
                    return false;
                out.push_back({n, c, static_cast<std::int16_t>(o)});
            }
        }
        for (const auto& [n, c] : inners) {
            if (!visit(n, c, o))
                return false;
        }
        return true;
    }
    bool run() {
        if (!inner(view.octreeRoot) || !reaches(view.centre, view.half))
            return true;
        return visit(view.octreeRoot, view.centre, view.half);
    }
};

bool sameLeaves(const std::vector<LeafCell>& a, const std::vector<LeafCell>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LeafCell& x, const LeafCell& y) {
        return x.leaf == y.leaf && x.centre == y.centre && x.half == y.half;
    });
}

// Random octrees under a root of half size 128 whose leaves and subtrees are
// often linked from more than one parent (a leaf then has several cells, and
// the walk meets it more than once), and random cubes: the view's walk finds
// what the first walk found, in its order, starting from the probes' leaves.
TEST(RkmGatherPolygons, WalkForMissedLeavesMatchesTheFirstWalk) {
    std::mt19937 rng(6175);
    auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int cases = 0;
    for (int tree = 0; tree < 40; ++tree) {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        w.addPolygon({w.addVertex(0, 0, 0), w.addVertex(10, 0, 0), w.addVertex(10, 0, 10)}, 0,
                     {0, -0x4000, 0});
        const std::size_t root = w.inner();  // node 0
        std::vector<std::size_t> leaves;
        std::vector<std::size_t> shared;  // small subtrees that may be linked anywhere
        for (int k = 0; k < 3; ++k) {
            const std::size_t s = w.inner();
            for (unsigned o = 0; o < 8; ++o)
                if (roll(2) == 0 || o == 0)
                    w.link(s, o, w.leaf({0}));
            shared.push_back(s);
        }
        std::function<void(std::size_t, int)> grow = [&](std::size_t node, int depth) {
            for (unsigned o = 0; o < 8; ++o) {
                const int pick = roll(10);
                if (pick < 3)
                    continue;  // empty octant
                if (pick < 5 || depth >= 4) {
                    leaves.push_back(w.leaf({0}));
                    w.link(node, o, leaves.back());
                } else if (pick < 7 && !leaves.empty()) {
                    w.link(node, o, leaves[static_cast<std::size_t>(roll(static_cast<int>(leaves.size())))]);
                } else if (pick < 8) {
                    w.link(node, o, shared[static_cast<std::size_t>(roll(3))]);
                } else {
                    const std::size_t child = w.inner();
                    w.link(node, o, child);
                    grow(child, depth + 1);
                }
            }
        };
        grow(root, 1);
        Level level(w);
        for (int query = 0; query < 60; ++query) {
            const Vec16 p{static_cast<std::int16_t>(roll(341) - 170),
                          static_cast<std::int16_t>(roll(341) - 170),
                          static_cast<std::int16_t>(roll(341) - 170)};
            const auto b = static_cast<std::int16_t>(query % 10 == 0 ? 0 : roll(160));
            std::array<LeafCell, kMaxGatheredLeaves> probed;
            const int n = gatherLeaves(level.view, p, b, probed);
            std::vector<LeafCell> got(probed.begin(), probed.begin() + n);
            // The probes, each found from the root (gatherLeaves goes on
            // from the own point's descent where it can).
            std::vector<LeafCell> probes;
            for (int i = 0; i < 15; ++i) {
                const std::array<int, 3> s =
                    i == 0 ? std::array<int, 3>{0, 0, 0}
                    : i < 7
                        ? std::array<int, 3>{i == 1 ? 1 : (i == 2 ? -1 : 0), i == 3 ? 1 : (i == 4 ? -1 : 0),
                                             i == 5 ? 1 : (i == 6 ? -1 : 0)}
                        : std::array<int, 3>{(i - 7) & 1 ? -1 : 1, (i - 7) & 2 ? -1 : 1,
                                             (i - 7) & 4 ? -1 : 1};
                const Vec16 pt{static_cast<std::int16_t>(p[0] + s[0] * b),
                               static_cast<std::int16_t>(p[1] + s[1] * b),
                               static_cast<std::int16_t>(p[2] + s[2] * b)};
                const bool inFound = std::any_of(probes.begin(), probes.end(), [&](const LeafCell& c) {
                    for (std::size_t a = 0; a < 3; ++a)
                        if (std::abs(pt[a] - c.centre[a]) > c.half)
                            return false;
                    return true;
                });
                if (i > 0 && inFound)
                    continue;
                const LeafCell cell = findLeaf(level.view, pt);
                if (cell.leaf != nullptr)
                    probes.push_back(cell);
            }
            EXPECT_TRUE(sameLeaves(got, probes)) << "tree " << tree << " query " << query;
            std::vector<LeafCell> want = got;
            const bool gotWhole = gatherMissedLeaves(level.view, p, b, got);
            const bool wantWhole = ReferenceWalk{level.view, p, std::abs(std::int32_t{b}), want}.run();
            EXPECT_EQ(gotWhole, wantWhole) << "tree " << tree << " query " << query;
            EXPECT_TRUE(sameLeaves(got, want)) << "tree " << tree << " query " << query;
            cases += got.size() > static_cast<std::size_t>(n) ? 1 : 0;
        }
    }
    EXPECT_GT(cases, 200);  // most cubes reach leaves the probes missed
}

// The walk's limits: 4,096 leaves of one tree stop it at the 1,024th leaf;
// one leaf linked in every octant of a chain of six inner nodes (each linked
// in every octant of the one above) is met 8^5 times and taken once, and the
// 8,193rd node stops the walk. A gathering whose walk stopped counts as full
// though no limit of its own was met.
TEST(RkmGatherPolygons, WalkLimitsAndALeafMetManyTimes) {
    {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        w.addPolygon({w.addVertex(0, 0, 0), w.addVertex(10, 0, 0), w.addVertex(10, 0, 10)}, 0,
                     {0, -0x4000, 0});
        std::function<void(std::size_t, int)> full = [&](std::size_t node, int depth) {
            for (unsigned o = 0; o < 8; ++o) {
                if (depth == 4) {
                    w.link(node, o, w.leaf({}));
                } else {
                    const std::size_t child = w.inner();
                    w.link(node, o, child);
                    full(child, depth + 1);
                }
            }
        };
        w.inner();
        full(0, 1);
        Level level(w);
        std::vector<LeafCell> got, want;
        EXPECT_FALSE(gatherMissedLeaves(level.view, {0, 0, 0}, 200, got));
        EXPECT_FALSE((ReferenceWalk{level.view, {0, 0, 0}, 200, want}.run()));
        ASSERT_EQ(got.size(), kMaxWalkedLeaves);
        EXPECT_TRUE(sameLeaves(got, want));
        // The first leaf: the last octant (x+, y−, z+) of the cell of half
        // 16 reached through the first octant (x−, y+, z−) of every cell above
        // (centres −64, −96, −112 on x and z).
        EXPECT_EQ(got[0].centre, (Vec16{-104, 104, -104}));
        EXPECT_EQ(got[0].half, 8);
    }
    {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        w.addPolygon({w.addVertex(0, 0, 0), w.addVertex(10, 0, 0), w.addVertex(10, 0, 10)}, 0,
                     {0, -0x4000, 0});
        std::size_t node = w.inner();
        for (int depth = 1; depth < 6; ++depth) {
            const std::size_t child = w.inner();
            for (unsigned o = 0; o < 8; ++o)
                w.link(node, o, child);
            node = child;
        }
        const std::size_t leaf = w.leaf({0});
        for (unsigned o = 0; o < 8; ++o)
            w.link(node, o, leaf);
        Level level(w);
        std::vector<LeafCell> got, want;
        EXPECT_FALSE(gatherMissedLeaves(level.view, {0, 0, 0}, 200, got));
        EXPECT_FALSE((ReferenceWalk{level.view, {0, 0, 0}, 200, want}.run()));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].leaf, level.at(w.nodeOffset(leaf)));
        EXPECT_TRUE(sameLeaves(got, want));
        // Five levels of inner nodes take 1 + 8 + 64 + 512 + 4,096 nodes; the
        // sixth level stops the walk. A cube that keeps to one cell per level
        // (half size 1 around a point inside the root) walks six nodes.
        got.clear();
        EXPECT_TRUE(gatherMissedLeaves(level.view, {5, -5, 5}, 1, got));
        EXPECT_EQ(got.size(), 1u);

        PolygonList list;
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 200, nullptr, list), 2);
        EXPECT_TRUE(list.cover.capped);
        EXPECT_FALSE(list.cover.full);
        EXPECT_EQ(gatherPolygons(level.view, {5, -5, 5}, 20, nullptr, list), 2);
        EXPECT_FALSE(list.cover.capped);
        EXPECT_FALSE(list.cover.full);
    }
}

// A walk stopped at its cap leaves leaves unexamined, so its sphere is not
// counted as covered. The full tree of 4,096 leaves 16 wide under a root of
// half size 128 is walked child 0 first: the cap of 1,024 leaves ends it
// within the root's first two octants. A small wall at x = 100 (y -104..-96,
// z 96..104) lies in a leaf of the last octant. A path across it, well
// inside the first gathering's sphere (radius 200), gathers again: nearest
// the path first, so that the cap now leaves out only leaves farther from
// the path than the wall's. Before, the path counted as covered and the
// wall was never listed.
TEST(RkmGatherPolygons, ACappedWalkCoversNothingAndAPathInsideItGathersNearestFirst) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    const std::size_t wall = w.addPolygon({w.addVertex(100, -104, 96), w.addVertex(100, -96, 96),
                                           w.addVertex(100, -96, 104), w.addVertex(100, -104, 104)},
                                          0, {-0x4000, 0, 0});
    std::size_t wallLeaves = 0;
    std::function<void(std::size_t, int, std::array<int, 3>, int)> full =
        [&](std::size_t node, int depth, std::array<int, 3> c, int half) {
            const int o = half / 2;
            for (unsigned k = 0; k < 8; ++k) {
                const std::array<int, 3> cc{(k & 1) ? c[0] + o : c[0] - o, (k & 4) ? c[1] - o : c[1] + o,
                                            (k & 2) ? c[2] + o : c[2] - o};
                if (depth == 4) {
                    // The leaf whose cell holds the wall's centre (100, -100, 100).
                    const bool holds = std::abs(100 - cc[0]) <= o && std::abs(-100 - cc[1]) <= o &&
                                       std::abs(100 - cc[2]) <= o;
                    wallLeaves += holds ? 1 : 0;
                    w.link(node, k, holds ? w.leaf({wall}) : w.leaf({}));
                } else {
                    const std::size_t child = w.inner();
                    w.link(node, k, child);
                    full(child, depth + 1, cc, o);
                }
            }
        };
    full(w.inner(), 1, {0, 0, 0}, 128);
    ASSERT_EQ(wallLeaves, 1u);
    Level level(w);
    const std::uint8_t* wallRecord = level.at(w.polygonOffset(wall));
    auto listed = [&](const PolygonList& l) {
        return std::any_of(l.slots.begin(), l.slots.end(),
                           [&](const PolygonSlot& s) { return s.polygon == wallRecord; });
    };
    PolygonList list;
    EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 200, nullptr, list), 0);
    EXPECT_TRUE(list.cover.capped);
    EXPECT_FALSE(listed(list));
    // (110, -100, 100) is 179 from the centre: with r = 4 inside 200.
    const Vec16 from{90, -100, 100}, to{110, -100, 100};
    EXPECT_FALSE(gatherCovers(list.cover, from, to, 4));
    EXPECT_EQ(widenGathering(level.view, list, {0, 0, 0}, from, to, 4, 0), 2);
    EXPECT_TRUE(listed(list));
    EXPECT_EQ(list.slots[1].polygon, wallRecord);
    EXPECT_TRUE(list.cover.capped);
    EXPECT_FALSE(list.cover.full);
    // Now covered: the same path does not gather again, and one just beside
    // it is within what the nearest-first walk took.
    EXPECT_EQ(widenGathering(level.view, list, {0, 0, 0}, from, to, 4, 0), -1);
    EXPECT_TRUE(gatherCovers(list.cover, {90, -98, 100}, {110, -98, 100}, 4));
}

// The nearest-first walk keeps at most 8,192 cells waiting: when it finds no
// room it drops the cell, and what the dropped cell holds is never read. Its
// reach (what the gathering covers near the path) must stay below every cell
// it left out, dropped ones included, even when a cap stops it later and
// farther out.
//
// Under the root (half 128 around the origin) two subtrees, each a chain of
// inner nodes shared by every cell of a level:
// - A: the root's octant 0, then octant 0 of each cell down to the cell of
//   half 1 around Q = (-127, 127, -127), whose child (half 0) is A's top:
//   five levels of one node linked in all eight octants, then an empty leaf.
//   Every A cell below the half-1 one is the point Q (half 0), 20 from the
//   path (-127, 107, -127) → (-107, 107, -127); the cells above it lie nearer.
// - B: the root's octant 7 (centre (64, -64, 64), half 64): twelve levels of
//   one node linked in octants 0 and 7, then an empty leaf: 4,095 inner and
//   4,096 leaf cells. Its top cell's sphere lies 308.16 - 64·√3 = 197.3 from
//   the path (from the path's end (-107, 107, -127)), and every cell below
//   lies within it, so every B cell is at least that far.
// The walk takes the root and the seven cells above A's top (8 expansions;
// B's top waits), then A's cells, all at 20, in the order found: 1 + 8 + 64
// + 512 expansions leave B's top and 4,096 cells of A's last inner level
// waiting; each of those takes one and adds eight, so after 585 of them
// 4,097 + 7·585 = 8,192 cells wait and the 586th drops seven of its
// children, each 20 from the path. The 4,096 expansions of that level end
// A's (4,689 in all); its leaf cells (one leaf) follow, then B, whose 8,191
// cells never fill the list: its 3,504th expansion is the walk's 8,193rd,
// and the cap stops the walk there, at least 197.3 from the path.
// So the reach is 20 (the dropped cells): a shape of radius 4 whose path
// stays within 16 of the first is covered, one 17 away (reaching 21 from
// it, past the dropped cells) gathers again. Before, the reach was the
// distance of the cell the cap stopped at (197 or more) and the second path
// counted as covered.
TEST(RkmGatherPolygons, ANearestWalkWithAFullWaitingListReachesNoFartherThanWhatItDropped) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    const std::size_t root = w.inner();
    std::size_t node = root;
    for (int half = 64; half >= 1; half /= 2) {  // the cells of half 64 .. 1 toward Q
        const std::size_t child = w.inner();
        w.link(node, 0, child);
        node = child;
    }
    auto sharedChain = [&](std::size_t top, int levels, const std::vector<unsigned>& octants) {
        std::size_t at = top;
        for (int level = 1; level <= levels; ++level) {
            const std::size_t child = level < levels ? w.inner() : w.leaf({});
            for (unsigned o : octants)
                w.link(at, o, child);
            at = child;
        }
    };
    const std::size_t aTop = w.inner();
    w.link(node, 0, aTop);
    sharedChain(aTop, 5, {0, 1, 2, 3, 4, 5, 6, 7});
    const std::size_t bTop = w.inner();
    w.link(root, 7, bTop);
    sharedChain(bTop, 12, {0, 7});
    Level level(w);

    PolygonList list;
    EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 200, nullptr, list), 0);
    EXPECT_TRUE(list.cover.capped);  // 4,689 inner cells of A and 4,095 of B
    // The radius gathered: 210 (the path's start is 209.06 from the origin)
    // + 4 + the margin 20.
    const Vec16 from{-127, 107, -127}, to{-107, 107, -127};
    EXPECT_EQ(widenGathering(level.view, list, {0, 0, 0}, from, to, 4, 20), 0);
    EXPECT_TRUE(list.cover.partial);
    EXPECT_EQ(list.cover.partialRadius, 234);
    EXPECT_EQ(list.cover.partialReach, 20);
    EXPECT_TRUE(gatherCovers(list.cover, {-127, 123, -127}, {-107, 123, -127}, 4));
    const Vec16 beyondFrom{-127, 124, -127}, beyondTo{-107, 124, -127};
    EXPECT_FALSE(gatherCovers(list.cover, beyondFrom, beyondTo, 4));
    EXPECT_NE(widenGathering(level.view, list, {0, 0, 0}, beyondFrom, beyondTo, 4, 20), -1);
}

// A sphere gathered small and then again around a larger one: the floor of
// a box room (half size 100) first, then from (0, 90, 0) with radius 120 the
// four walls (100 away) as well, but not the ceiling (190 away).
TEST(RkmGatherPolygons, GatheringMoreAppendsWhatIsNotListed) {
    const RkCollisionWriter w = tn::test::rkBoxRoom(100);
    Level level(w);
    PolygonList list;
    ASSERT_EQ(gatherPolygons(level.view, {0, 90, 0}, 20, nullptr, list), 2);
    EXPECT_TRUE(gatherCovers(list.cover, {0, 90, 0}, {0, 90, 0}, 20));
    EXPECT_FALSE(gatherCovers(list.cover, {0, 90, 0}, {1, 90, 0}, 20));
    EXPECT_TRUE(gatherCovers(list.cover, {0, 90, 0}, {3, 94, 0}, 15));  // 5 away: 5 + 15 = 20
    EXPECT_FALSE(gatherCovers(list.cover, {0, 90, 0}, {3, 94, 0}, 16));

    EXPECT_EQ(gatherMore(level.view, {0, 90, 0}, 120, list), 6);
    EXPECT_EQ(list.slots[1].polygon, level.at(w.polygonOffset(0)));  // the floor keeps its slot
    std::set<const std::uint8_t*> walls;
    for (int s = 2; s <= 5; ++s)
        walls.insert(list.slots[static_cast<std::size_t>(s)].polygon);
    EXPECT_EQ(walls,
              (std::set<const std::uint8_t*>{level.at(w.polygonOffset(2)), level.at(w.polygonOffset(3)),
                                             level.at(w.polygonOffset(4)), level.at(w.polygonOffset(5))}));
    // Each wall's edge distances follow those already stored: −0x4000 × 100
    // for each of the four edge planes through the room's corners.
    for (int s = 2; s <= 5; ++s)
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(list.slots[static_cast<std::size_t>(s)].edgeDistances[e], -1638400) << s << " " << e;
    EXPECT_EQ(list.slots[2].edgeDistances, list.slots[1].edgeDistances + 4);
    EXPECT_TRUE(gatherCovers(list.cover, {0, 90, 0}, {0, 0, 0}, 30));
    // Gathering the same sphere again lists nothing twice.
    EXPECT_EQ(gatherMore(level.view, {0, 90, 0}, 120, list), 6);
    EXPECT_EQ(list.slots[6].polygon, nullptr);
    // Without a gathering first there is nothing to widen.
    PolygonList fresh;
    EXPECT_EQ(gatherMore(level.view, {0, 90, 0}, 120, fresh), 0);
}

TEST(RkmGatherPolygons, GatheringMoreKeepsTheLimitsOfOneGathering) {
    PolygonList list;
    // 150 polygons around the origin, then 100 at y = 60, out of reach of
    // radius 20 and within reach of 80: the slots fill up to 197 further
    // (198 and slot 0) and nothing is added after that.
    {
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        std::vector<std::size_t> all;
        for (int i = 0; i < 250; ++i) {
            const auto y = static_cast<std::int16_t>(i < 150 ? i % 8 : 60);
            all.push_back(
                w.addPolygon({w.addVertex(-10, y, -10), w.addVertex(10, y, -10), w.addVertex(10, y, 10)}, 0,
                             {0, -0x4000, 0}));
        }
        oneLeafEverywhere(w, all);
        Level level(w);
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 151);
        EXPECT_EQ(gatherMore(level.view, {0, 0, 0}, 80, list), 199);
        EXPECT_EQ(list.slots[150].polygon, level.at(w.polygonOffset(149)));
        EXPECT_EQ(list.slots[151].polygon, level.at(w.polygonOffset(150)));
        EXPECT_EQ(list.slots[198].polygon, level.at(w.polygonOffset(197)));
        EXPECT_TRUE(list.cover.full);
        EXPECT_EQ(gatherMore(level.view, {0, 0, 0}, 100, list), 199);
    }
    // The marks of the first gathering are not counted twice: 496 rejected
    // polygons and a good one make 497 marks, and gathering again around the
    // same point examines them again without stopping.
    {
        Level level(markedThenGood(496, 1));
        EXPECT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 2);
        EXPECT_EQ(gatherMore(level.view, {0, 0, 0}, 40, list), 2);
        EXPECT_FALSE(list.cover.full);
    }
}

// A widened gathering that meets its limits in leaf order: 250 small
// floor triangles 60 below a path along x (0 → 100, y = 0) come before a
// wall across it at x = 50 in the one leaf. In leaf order the floor fills
// the 197 slots and the wall is never listed. Given the path, the gathering
// is taken again nearest the path first: the wall (crossed by the path)
// comes before the floor (60 away), and what it covers is the sphere within
// 60 of the path: a shape of radius 24 moving along it is covered, one
// moving 50 units toward the floor is not.
TEST(RkmGatherPolygons, GatheringMoreForAPathListsWhatLiesNearestItAtALimit) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    std::vector<std::size_t> all;
    for (int i = 0; i < 250; ++i)
        all.push_back(
            w.addPolygon({w.addVertex(-10, 60, -10), w.addVertex(10, 60, -10), w.addVertex(10, 60, 10)}, 0,
                         {0, -0x4000, 0}));
    const std::size_t wall = w.addPolygon({w.addVertex(50, -30, -30), w.addVertex(50, 30, -30),
                                           w.addVertex(50, 30, 30), w.addVertex(50, -30, 30)},
                                          0, {-0x4000, 0, 0});
    all.push_back(wall);
    oneLeafEverywhere(w, all);
    Level level(w);
    const std::uint8_t* wallRecord = level.at(w.polygonOffset(wall));
    auto listed = [&](const PolygonList& l, const std::uint8_t* poly) {
        return std::any_of(l.slots.begin(), l.slots.end(),
                           [&](const PolygonSlot& s) { return s.polygon == poly; });
    };
    {
        PolygonList alone;  // the wall passes the gathering's tests
        EXPECT_EQ(gatherPolygons(level.view, {50, 0, 0}, 30, nullptr, alone), 2);
        EXPECT_TRUE(listed(alone, wallRecord));
    }
    const GatherPath path{{0, 0, 0}, {100, 0, 0}};
    for (const bool givenPath : {false, true}) {
        SCOPED_TRACE(givenPath);
        PolygonList list;
        ASSERT_EQ(gatherPolygons(level.view, {0, 0, 0}, 20, nullptr, list), 0);
        EXPECT_EQ(gatherMore(level.view, {0, 0, 0}, 150, list, givenPath ? &path : nullptr), 199);
        EXPECT_TRUE(list.cover.full);
        EXPECT_EQ(listed(list, wallRecord), givenPath);
        if (!givenPath)
            continue;
        EXPECT_EQ(list.slots[1].polygon, wallRecord);
        EXPECT_EQ(list.slots[2].polygon, level.at(w.polygonOffset(all[0])));  // then the floor in leaf order
        EXPECT_TRUE(gatherCovers(list.cover, {0, 0, 0}, {100, 0, 0}, 24));
        EXPECT_TRUE(gatherCovers(list.cover, {20, 30, 0}, {80, 30, 0}, 30));  // 30 + 30 = 60
        EXPECT_FALSE(gatherCovers(list.cover, {20, 30, 0}, {80, 31, 0}, 30));
        EXPECT_FALSE(gatherCovers(list.cover, {0, 0, 0}, {0, 50, 0}, 24));
        // A list at its limits gathers afresh for a path it does not cover:
        // down toward the floor (10 from its end), the floor comes first and
        // the wall (50 from it) is left out. The floor polygons left out lie
        // as near that path as those listed, so it is covered only to 10.
        const GatherPath down{{0, 0, 0}, {0, 50, 0}};
        EXPECT_EQ(gatherMore(level.view, {0, 0, 0}, 150, list, &down), 199);
        EXPECT_EQ(list.slots[1].polygon, level.at(w.polygonOffset(all[0])));
        EXPECT_FALSE(listed(list, wallRecord));
        EXPECT_EQ(list.cover.partialReach, 10);
        EXPECT_FALSE(gatherCovers(list.cover, {0, 0, 0}, {0, 50, 0}, 24));
    }
}

// A regular polygon of n corners and circumradius `radius` lying flat at
// height y (facing up, −y), centred on the y axis.
std::size_t floorAt(RkCollisionWriter& w, int n, double radius, std::int16_t y) {
    std::vector<std::uint16_t> corners;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        corners.push_back(w.addVertex(static_cast<std::int16_t>(std::lround(radius * std::cos(a))), y,
                                      static_cast<std::int16_t>(std::lround(radius * std::sin(a)))));
    }
    return w.addPolygon(corners, 0, {0, -0x4000, 0});
}

// The sweep's first gathering where the list's limits stop it. A sphere of
// radius 10 (bound radius 10, body radius 11) at the origin moves 20 along
// +x with no gravity: the game gathers around the origin with radius
// 20 + 11 + 50 = 81, and the path is (0, 0, 0) → (20, 0, 0). One leaf (in
// every octant of the root) lists, in order, `floors` flat polygons under
// the path, the i-th at y = 60 − i % 8 (53 to 60 below it): triangles of
// circumradius 10, or 21-gons of circumradius 100 (21 edge distances each:
// 33 of them store 693, past the limit of 680). Then, in some rows, a wall
// across the path at x = 15 (y and z within ±30, facing −x). Every one of
// them passes the gathering's filters (their planes 15 to 60 from the
// origin, within 81). A floor's distance from the path is its plane's, 53 to
// 60 (the larger of the plane's and the bounding sphere's, which is less);
// the wall's is 0 (the path crosses it).
// - The game's list holds the floors in leaf order, one slot each, until the
//   198th slot or the 681st edge distance stops it: 198 triangles, or 33
//   21-gons (693 distances), fill it exactly, and nothing is left out: the
//   list is the game's, slot for slot, and covers the whole sphere.
// - What comes after is left out. Floors left out lie 53 or more from the
//   path, beyond the sphere's reach of 10: the list is still the game's, and
//   it covers the sphere only nearer the path than the nearest left out
//   (200 triangles leave out the 199th and 200th, at 54 and 53: 53; 34
//   21-gons leave out the 34th, at 59).
// - The wall left out lies on the path: the sphere is gathered again nearest
//   the path first, the wall in slot 1, and the sphere stops against it
//   (centre at x = 5 or short of it). The game's list does not hold it.
// Before, every list the limits stopped was gathered again nearest the path
// first, the floors listed 53 first: a list filled exactly lost the game's
// order.
TEST(RkmGatherPolygons, TheSweepGathersAgainOnlyWhereALimitLeftOutWhatItsPathMeets) {
    struct Case {
        const char* what;
        int floors;
        int corners;  // 3: triangles of circumradius 10; 21: 21-gons of circumradius 100
        bool wall;
        int slots;      // counting slot 0
        int gameSlots;  // the game's gathering alone
        bool gameList;
        int reach;  // the cover's reach from the path when the game's list was cut; 0: whole sphere
    };
    const Case cases[] = {
        {"198 triangles fill the slots exactly", 198, 3, false, 199, 199, true, 0},
        {"33 21-gons fill the edge distances exactly", 33, 21, false, 34, 34, true, 0},
        {"200 triangles: the two left out lie 53 and 54 below", 200, 3, false, 199, 199, true, 53},
        {"34 21-gons: the one left out lies 59 below", 34, 21, false, 34, 34, true, 59},
        {"198 triangles, then the wall left out", 198, 3, true, 199, 199, false, 0},
        {"33 21-gons, then the wall left out", 33, 21, true, 35, 34, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RkCollisionWriter w = rootAtOrigin();
        w.addSurface(0);
        std::vector<std::size_t> all;
        for (int i = 0; i < c.floors; ++i)
            all.push_back(
                floorAt(w, c.corners, c.corners == 3 ? 10 : 100, static_cast<std::int16_t>(60 - i % 8)));
        std::size_t wall = 0;
        if (c.wall) {
            wall = w.addPolygon({w.addVertex(15, -30, -30), w.addVertex(15, 30, -30), w.addVertex(15, 30, 30),
                                 w.addVertex(15, -30, 30)},
                                0, {-0x4000, 0, 0});
            all.push_back(wall);
        }
        oneLeafEverywhere(w, all);
        rkm::test::Stage stage(w);
        Body body = rkm::test::shapedBody(rkm::test::kSphereKind, rkm::test::v3(0, 0, 0), 10, 10, 10);
        body.contactFlags2 = rkm::test::kNoGravity2;
        body.velocity = rkm::test::v3(20 * 16, 0, 0);
        const Body before = body;
        const SweepRequest r = stage.tick(body);
        const PolygonList& list = stage.list;

        PolygonList game;  // the game's gathering alone
        ASSERT_EQ(gatherPolygons(stage.view, {0, 0, 0}, 81, &before, game), c.gameSlots);
        EXPECT_EQ(stage.record.polygonCount, c.slots);
        EXPECT_TRUE(list.cover.full);
        if (c.gameList) {
            // Slot i holds the (i − 1)-th polygon of the leaf, with its edge
            // distances, as the game's gathering alone has it: the first slot
            // that does not, or 0.
            int differs = 0;
            for (int i = c.slots - 1; i >= 1; --i) {
                const auto s = static_cast<std::size_t>(i);
                if (list.slots[s].polygon != stage.bytes.data() + w.polygonOffset(all[s - 1]) ||
                    game.slots[s].polygon != list.slots[s].polygon ||
                    !std::equal(list.slots[s].edgeDistances, list.slots[s].edgeDistances + c.corners,
                                game.slots[s].edgeDistances))
                    differs = i;
            }
            EXPECT_EQ(differs, 0);
            EXPECT_EQ(list.slots[0].polygon, nullptr);
            EXPECT_EQ(list.cover.partial, c.reach != 0);
            EXPECT_EQ(list.cover.spheres, c.reach == 0 ? 1 : 0);
            if (c.reach != 0) {
                EXPECT_EQ(list.cover.partialReach, c.reach);
            }
            EXPECT_EQ(r.moved, (Vec32{20, 0, 0}));
        } else {
            const std::uint8_t* wallRecord = stage.bytes.data() + w.polygonOffset(wall);
            EXPECT_EQ(list.slots[1].polygon, wallRecord);
            EXPECT_TRUE(std::none_of(game.slots.begin(), game.slots.end(),
                                     [&](const PolygonSlot& s) { return s.polygon == wallRecord; }));
            EXPECT_GE(r.moved[0], 0);
            EXPECT_LE(r.moved[0], 5);  // the sphere's face no farther than the wall's
        }
    }
}

// A first gathering cut before the body's ground polygon, which lies on the
// path: the solver's first pass gathers again, nearest the path, and the
// ground polygon comes into slot 0, which the pass tests before anything
// else. A sphere of radius 10 at the origin falls 20 (no gravity); one leaf
// lists 198 triangles (y 53 to 60, 33 or more from the path, as in the test
// above: they fill the slots) and then its ground polygon, a square of half
// side 30 at y = 15 facing up, left out by the slot limit. The game's list
// holds no floor and the sphere would fall through it. Gathered again, the
// square is in slot 0 and the sphere's lowest point (y = 10) meets it after
// 5 of its 20 units: moved (0, 5, 0). Were the list gathered again only
// after the pass's ground and body tests, the square would reach slot 0
// too late: the pass tests slot 0 among the others only after a push, and
// the sphere would move the whole 20.
TEST(RkmGatherPolygons, ACutListGatheredAgainTestsItsGroundPolygonInTheFirstPass) {
    RkCollisionWriter w = rootAtOrigin();
    w.addSurface(0);
    std::vector<std::size_t> all;
    for (int i = 0; i < 198; ++i)
        all.push_back(floorAt(w, 3, 10, static_cast<std::int16_t>(60 - i % 8)));
    const std::size_t floor = w.addPolygon({w.addVertex(-30, 15, -30), w.addVertex(30, 15, -30),
                                            w.addVertex(30, 15, 30), w.addVertex(-30, 15, 30)},
                                           0, {0, -0x4000, 0});
    all.push_back(floor);
    oneLeafEverywhere(w, all);
    rkm::test::Stage stage(w);
    const std::uint8_t* floorRecord = stage.bytes.data() + w.polygonOffset(floor);
    Body body = rkm::test::shapedBody(rkm::test::kSphereKind, rkm::test::v3(0, 0, 0), 10, 10, 10);
    body.contactFlags2 = rkm::test::kNoGravity2;
    body.velocity = rkm::test::v3(0, 20 * 16, 0);
    body.groundPolygon = floorRecord;

    PolygonList game;  // the game's gathering: 198 triangles, no floor
    ASSERT_EQ(gatherPolygons(stage.view, {0, 0, 0}, 81, &body, game), 199);
    ASSERT_EQ(game.slots[0].polygon, nullptr);

    const SweepRequest r = stage.tick(body);
    EXPECT_EQ(stage.list.slots[0].polygon, floorRecord);
    EXPECT_EQ(r.moved, (Vec32{0, 5, 0}));
    EXPECT_EQ(body.groundPolygon, floorRecord);
}

// A push out of a body carries the sphere's path beyond what the sweep
// gathered: the pass gathers again around the pushed path before its polygon
// tests. A sphere of radius 10 (body radius 11) at the origin moves 200
// along +x (no gravity); the sweep gathers around the origin with radius
// 200 + 11 + 50 = 261. A still sphere body of radius 80 at (−10, 0, 0)
// overlaps it by 80, and the pass pushes it out along +x by 80 (more than
// the push limit lets pass unchecked, but no polygon lies on the push's
// path, so it is kept whole): centre (80, 0, 0), end (280, 0, 0). A wall
// at x = 275 facing −x (y and z within ±100) lies 275 from the origin,
// beyond the first gathering's 261: not gathered. Gathered again around the
// pushed path, the sphere meets it with its front at 275: centre 265, the
// game's travel a unit short at most. With the first list alone the sphere
// ends at 280, its centre 5 past the wall's face.
TEST(RkmGatherPolygons, APushPastTheGatheredSphereGathersAroundThePushedPath) {
    RkCollisionWriter w;
    w.x0 = -512;
    w.y0 = 512;
    w.z0 = -512;
    w.rootSize = 1024;
    w.addSurface(0);
    const std::size_t wall = w.addPolygon({w.addVertex(275, -100, -100), w.addVertex(275, 100, -100),
                                           w.addVertex(275, 100, 100), w.addVertex(275, -100, 100)},
                                          0, {-0x4000, 0, 0});
    oneLeafEverywhere(w, {wall});
    rkm::test::Stage stage(w);
    Body partner = rkm::test::shapedBody(rkm::test::kSphereKind | rkm::test::kWithBodies,
                                         rkm::test::v3(-10, 0, 0), 80, 80, 80);
    stage.setSolid({&partner});
    Body body = rkm::test::shapedBody(rkm::test::kSphereKind | rkm::test::kWithBodies, rkm::test::v3(0, 0, 0),
                                      10, 10, 10);
    body.contactFlags2 = rkm::test::kNoGravity2;
    body.velocity = rkm::test::v3(200 * 16, 0, 0);

    PolygonList first;  // the sweep's own gathering does not reach the wall
    ASSERT_EQ(gatherPolygons(stage.view, {0, 0, 0}, 261, &body, first), 0);

    const SweepRequest r = stage.tick(body);
    EXPECT_GE(r.moved[0], 264);
    EXPECT_LE(r.moved[0], 265);
    EXPECT_EQ(r.moved[1], 0);
    EXPECT_EQ(r.moved[2], 0);
}

// The end the centre leads to after the push limit took it back lies beyond
// every sphere the pass gathered: the pass gathers around that path too
// before its polygon tests. A sphere of radius 10 (body radius 11) at the
// origin moves 300 along +x (no gravity). One leaf (in every octant of a
// root of half size 512) lists, in order: a stop, a square face at z = 40
// facing −z (x from −40 to 5, y within ±30); a post, a face at x = 302
// facing −x (z from 0 to 40, y within ±30); then 200 small triangles of
// surface 0x10 (gathered, never met) at (300..305, 0, 100..105).
// - The sweep gathers around the origin with radius 300 + 11 + 50 = 361:
//   the stop, the post and 196 triangles fill the slots; the 4 triangles
//   left out lie about 98 from the motion's path, so the list covers only
//   the part of the sphere that near the path.
// - A still sphere body of radius 100 at (0, 0, −8) overlaps the walker
//   (reach 110, 8 apart): the game's push is (110 − 8 + 1) along +z, to
//   (0, 0, 103), and the end to (300, 0, 103). The push path lengthened by
//   the inner radius, (0, 0, 0) → (0, 0, 113), leaves that cover: it is
//   gathered again around (0, 0, 103) with radius 113 + 10 + 50 = 173 (only
//   the stop lies within). The limit stops the lengthened push 8 before
//   the stop's face, at (0, 0, 32), less the inner radius: centre
//   (0, 0, 22), 81 kept in the end.
// - The path the pushes moved, (0, 0, 22) → (300, 0, 103), leaves that
//   sphere: gathered again around (0, 0, 22), nearest that path at the slot
//   limit: the stop, kept, then the triangles (within 5 of the path's end);
//   the post, 45 from the path (its bounding sphere's distance), is left
//   out.
// - The planned end, the centre plus the motion, (300, 0, 22), lies 78 from
//   that path (300 × 81 / 311) and its sphere reaches 8 past the post's
//   face: gathered around the path (0, 0, 22) → (300, 0, 22), the post is
//   listed (2 from the path's end). The game's test meets it: the end
//   (300, 0, 103) lies 2 in front of its plane, within the radius, and the
//   motion (300, 0, 0) from (0, 0, 22) brings the sphere's front to x = 302
//   after 292, at (292, 0, 22), within its edges. Moved (292, 0, 22).
// Without that gathering the post is never listed and the sphere ends at
// (300, 0, 22), its front 8 past the post's face.
TEST(RkmGatherPolygons, ThePlannedEndPastEveryGatheringIsGatheredBeforeItIsJudged) {
    RkCollisionWriter w;
    w.x0 = -512;
    w.y0 = 512;
    w.z0 = -512;
    w.rootSize = 1024;
    w.addSurface(0);
    const std::uint16_t setAside = w.addSurface(0x10);
    std::vector<std::size_t> all;
    all.push_back(w.addPolygon({w.addVertex(-40, -30, 40), w.addVertex(5, -30, 40), w.addVertex(5, 30, 40),
                                w.addVertex(-40, 30, 40)},
                               0, {0, 0, -0x4000}));
    const std::size_t post = w.addPolygon({w.addVertex(302, -30, 0), w.addVertex(302, 30, 0),
                                           w.addVertex(302, 30, 40), w.addVertex(302, -30, 40)},
                                          0, {-0x4000, 0, 0});
    all.push_back(post);
    for (int i = 0; i < 200; ++i)
        all.push_back(
            w.addPolygon({w.addVertex(300, 0, 100), w.addVertex(305, 0, 100), w.addVertex(300, 0, 105)},
                         setAside, {0, -0x4000, 0}));
    oneLeafEverywhere(w, all);
    rkm::test::Stage stage(w);
    const std::uint8_t* postRecord = stage.bytes.data() + w.polygonOffset(post);
    Body partner = rkm::test::shapedBody(rkm::test::kSphereKind | rkm::test::kWithBodies,
                                         rkm::test::v3(0, 0, -8), 100, 100, 100);
    stage.setSolid({&partner});
    Body body = rkm::test::shapedBody(rkm::test::kSphereKind | rkm::test::kWithBodies, rkm::test::v3(0, 0, 0),
                                      10, 10, 10);
    body.contactFlags2 = rkm::test::kNoGravity2;
    body.velocity = rkm::test::v3(300 * 16, 0, 0);

    PolygonList first;  // the sweep's own gathering holds the post, then loses it
    ASSERT_EQ(gatherPolygons(stage.view, {0, 0, 0}, 361, &body, first), 199);
    ASSERT_EQ(first.slots[2].polygon, postRecord);

    const SweepRequest r = stage.tick(body);
    EXPECT_EQ(r.moved, (Vec32{292, 0, 22}));
    EXPECT_TRUE(std::any_of(stage.list.slots.begin(), stage.list.slots.end(),
                            [&](const PolygonSlot& s) { return s.polygon == postRecord; }));
}

}  // namespace
}  // namespace tn::game::rkm
