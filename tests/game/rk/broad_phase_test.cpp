// Broad phase: gathering with its rejections and cap, the proxy pool's
// most-recently-used order, proxy shapes, and the small body-pass tests.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "support/game_values.h"

namespace tn::game::rkm {
namespace {

using tn::test::v3;

// A body with a cube shape box of half 10 around its position.
Body cubeBody(Vec16 position, std::uint32_t kind = 0) {
    Body b;
    b.position = position;
    b.radius = 10;
    b.kindFlags = kind;
    b.boxLow = v3(-10, 10, -10);  // y bottom is the larger value
    b.boxHigh = v3(9, -9, 9);
    return b;
}

// Null-terminated list of the bodies.
std::vector<Body*> listOf(std::vector<Body>& bodies) {
    std::vector<Body*> out;
    for (Body& b : bodies)
        out.push_back(&b);
    out.push_back(nullptr);
    return out;
}

struct Pool {
    std::vector<BodyProxy> proxies;
    ProxyPool pool;
    explicit Pool(std::size_t n) : proxies(n) { resetProxyPool(pool, proxies); }
};

TEST(RkmBroadPhase, GatheringStopsAtTwentyFiveFirstListFirst) {
    std::vector<Body> first, second;
    for (int i = 0; i < 20; ++i)
        first.push_back(cubeBody(v3(i, 0, 0)));
    for (int i = 0; i < 10; ++i)
        second.push_back(cubeBody(v3(0, i, 0), 0x2000000 | 0x100));
    auto l1 = listOf(first), l2 = listOf(second);
    Body mover = cubeBody(v3(0, 0, 0));
    Pool pool(32);
    EXPECT_EQ(gatherBodies(v3(0, 0, 0), &mover, 50, l1.data(), l2.data(), pool.pool), 25);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(pool.pool.candidates[i]->owner, &first[i]);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(pool.pool.candidates[20 + i]->owner, &second[i]);
    // The 26th body and later have no proxy.
    EXPECT_EQ(second[5].proxy, nullptr);
    // Without a mover the second list is not read.
    EXPECT_EQ(gatherBodies(v3(0, 0, 0), nullptr, 50, l1.data(), l2.data(), pool.pool), 20);
}

TEST(RkmBroadPhase, SphereTestAndRejections) {
    Body mover = cubeBody(v3(0, 0, 0));
    struct Case {
        const char* name;
        Body body;
        bool candidate;
    };
    Body parent = cubeBody(v3(0, 0, 0));
    mover.parent = &parent;
    Body child = cubeBody(v3(0, 0, 0));
    child.parent = &mover;
    Body platformParent = parent;
    platformParent.kindFlags = 0x8;
    Body keptParent = parent;
    keptParent.moveFlags = 0x100000;
    Body zeroRadius = cubeBody(v3(0, 0, 0));
    zeroRadius.radius = 0;
    Body never = cubeBody(v3(0, 0, 0));
    never.contactFlags = 0x2000;
    // Reach 10 + 50 = 60: a corner at (35, 35, 35) is 60.6 away.
    const Case cases[] = {
        {"within reach", cubeBody(v3(59, 0, 0)), true},
        {"just out on one axis", cubeBody(v3(61, 0, 0)), false},
        {"inside the cube, outside the sphere", cubeBody(v3(35, 35, 35)), false},
        {"zero radius", zeroRadius, false},
        {"never a candidate", never, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Body> bodies{c.body};
        auto l = listOf(bodies);
        Pool pool(4);
        EXPECT_EQ(gatherBodies(v3(0, 0, 0), &mover, 50, l.data(), nullptr, pool.pool), c.candidate ? 1 : 0);
    }
    // The mover's parent only as a platform or when kept; its child and the
    // mover itself never.
    struct Family {
        const char* name;
        Body* body;
        bool candidate;
    };
    const Family family[] = {
        {"plain parent", &parent, false},
        {"child", &child, false},
        {"itself", &mover, false},
    };
    for (const Family& f : family) {
        SCOPED_TRACE(f.name);
        std::array<Body*, 2> l{f.body, nullptr};
        Pool pool(4);
        EXPECT_EQ(gatherBodies(v3(0, 0, 0), &mover, 50, l.data(), nullptr, pool.pool), f.candidate ? 1 : 0);
    }
    for (Body* p : {&platformParent, &keptParent}) {
        mover.parent = p;
        std::array<Body*, 2> l{p, nullptr};
        Pool pool(4);
        EXPECT_EQ(gatherBodies(v3(0, 0, 0), &mover, 50, l.data(), nullptr, pool.pool), 1);
    }
}

TEST(RkmBroadPhase, LoopingParentChainsEnd) {
    Body a = cubeBody(v3(0, 0, 0)), b = cubeBody(v3(5, 0, 0)), c = cubeBody(v3(9, 0, 0));
    a.parent = &b;
    b.parent = &a;  // a loop that does not include c
    std::array<Body*, 3> l{&b, &c, nullptr};
    Pool pool(4);
    // b is a's ancestor (rejected); c is neither, and the walks over the
    // loop end after their step cap.
    EXPECT_EQ(gatherBodies(v3(0, 0, 0), &a, 50, l.data(), nullptr, pool.pool), 1);
    EXPECT_EQ(pool.pool.candidates[0]->owner, &c);
}

// The parent walk looks at most 64 parents up: a chain from the data may
// loop, and the walk over it ends. Bodies 0 to 65 in a chain, each the
// parent of the one before; bodies 66 to 68 in a loop (66 → 67 → 68 → 66);
// body 69 its own parent.
// - 64 links up (body 64 from body 0) is found: the 64th parent looked at;
// - 65 links up (body 65) is not, where the game's walk, with no bound,
//   found it;
// - a loop is walked round until the cap and ends with nothing found when
//   the ancestor asked for is not on it (body 0 from body 66 or 69), and
//   finds one that is (68 from 66, 66 from 66 itself round the loop, 69
//   from 69);
// - a body with no parent has no ancestor.
TEST(RkmBroadPhase, TheParentWalkEndsAfterItsCap) {
    std::vector<Body> bodies(70);
    for (std::size_t i = 0; i < 65; ++i)
        bodies[i].parent = &bodies[i + 1];
    bodies[66].parent = &bodies[67];
    bodies[67].parent = &bodies[68];
    bodies[68].parent = &bodies[66];
    bodies[69].parent = &bodies[69];
    struct Case {
        const char* name;
        std::size_t ancestor, body;
        bool found;
    };
    const Case cases[] = {
        {"parent", 1, 0, true},
        {"64 links up", 64, 0, true},
        {"65 links up: past the cap", 65, 0, false},
        {"a child is no ancestor", 0, 1, false},
        {"no parent", 0, 65, false},
        {"a loop without it", 0, 66, false},
        {"on the loop", 68, 66, true},
        {"round the loop to itself", 66, 66, true},
        {"its own parent", 69, 69, true},
        {"its own parent, asked for another", 0, 69, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAncestor(&bodies[c.ancestor], &bodies[c.body]), c.found) << c.name;
}

TEST(RkmBroadPhase, LeastRecentlyUsedProxyIsTakenOver) {
    std::vector<Body> bodies{cubeBody(v3(0, 0, 0)), cubeBody(v3(5, 0, 0)), cubeBody(v3(9, 0, 0))};
    Pool pool(2);
    updateProxy(bodies[0], pool.pool);
    updateProxy(bodies[1], pool.pool);
    BodyProxy* first = bodies[0].proxy;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(bodies[1].proxy, nullptr);
    // The pool is full: the third body takes the least recently used proxy.
    updateProxy(bodies[2], pool.pool);
    EXPECT_EQ(bodies[2].proxy, first);
    EXPECT_EQ(bodies[0].proxy, nullptr);
    EXPECT_EQ(first->owner, &bodies[2]);
    EXPECT_EQ(first->centre, v3(9, 0, 0));
    // Refreshing body 1 makes body 2 the oldest: body 0 gets body 2's proxy
    // back, recomputed for body 0.
    updateProxy(bodies[1], pool.pool);
    updateProxy(bodies[0], pool.pool);
    EXPECT_EQ(bodies[0].proxy, first);
    EXPECT_EQ(bodies[2].proxy, nullptr);
    EXPECT_EQ(first->owner, &bodies[0]);
    EXPECT_EQ(first->centre, v3(0, 0, 0));
    EXPECT_EQ(pool.pool.activeHead, first);
    EXPECT_EQ(pool.pool.activeTail, bodies[1].proxy);
}

TEST(RkmBroadPhase, OneProxyPassesAlongWithinOneGathering) {
    std::vector<Body> bodies{cubeBody(v3(0, 0, 0)), cubeBody(v3(5, 0, 0)), cubeBody(v3(9, 0, 0))};
    auto l = listOf(bodies);
    Pool pool(1);
    ASSERT_EQ(gatherBodies(v3(0, 0, 0), nullptr, 50, l.data(), nullptr, pool.pool), 3);
    // Every entry names the one proxy, which the last body owns.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(pool.pool.candidates[i], &pool.proxies[0]);
    EXPECT_EQ(pool.proxies[0].owner, &bodies[2]);
    EXPECT_EQ(bodies[0].proxy, nullptr);
    EXPECT_EQ(bodies[1].proxy, nullptr);
}

TEST(RkmBroadPhase, ProxyShapes) {
    Pool pool(8);
    // Zero half extent on y: disabled.
    Body flat = cubeBody(v3(0, 0, 0));
    flat.boxLow[1] = -1;
    flat.boxHigh[1] = 0;
    updateProxy(flat, pool.pool);
    EXPECT_EQ(flat.proxy->flags, kProxyDisabled);

    // A tall capsule: half extents (10, 40, 10), axis along y of 30 each way.
    Body tall = cubeBody(v3(100, 0, 0), 0x1);
    tall.boxLow = v3(-10, 40, -10);
    tall.boxHigh = v3(9, -39, 9);
    updateProxy(tall, pool.pool);
    EXPECT_EQ(tall.proxy->flags, kProxyCapsule);
    EXPECT_EQ(tall.proxy->centre, v3(100, 0, 0));
    EXPECT_EQ(tall.proxy->endA, v3(100, 30, 0));
    EXPECT_EQ(tall.proxy->endB, v3(100, -30, 0));
    EXPECT_EQ(tall.proxy->axisAB, v3(0, -60, 0));
    EXPECT_EQ(tall.proxy->capsuleRadius, 10);
    EXPECT_EQ(tall.proxy->radius, 40);

    // A short capsule (length - radius at most 20) is a sphere.
    Body stubby = cubeBody(v3(0, 0, 0), 0x1);
    stubby.boxLow = v3(-10, 30, -10);
    stubby.boxHigh = v3(9, -29, 9);
    updateProxy(stubby, pool.pool);
    EXPECT_EQ(stubby.proxy->flags, kProxySphere);

    // A box turned a quarter about y: its local x axis points along -z.
    Body box = cubeBody(v3(0, 0, 0), 0x40000);
    box.angles = v3(0, 1024, 0);
    box.boxLow = v3(-20, 10, -5);
    box.boxHigh = v3(19, -9, 4);
    updateProxy(box, pool.pool);
    EXPECT_EQ(box.proxy->flags, kProxyBox);
    EXPECT_EQ(box.proxy->boxHalf, v3(20, 10, 5));
    EXPECT_EQ(box.proxy->unitAxes[0], v3(0, 0, -0x4000));
    EXPECT_EQ(box.proxy->unitAxes[2], v3(0x4000, 0, 0));
    EXPECT_EQ(box.proxy->endA, v3(0, 0, -20));
    EXPECT_EQ(box.proxy->axisAB, v3(5, 0, 0));

    // Sphere-only bodies.
    Body only = cubeBody(v3(0, 0, 0), 0x400);
    updateProxy(only, pool.pool);
    EXPECT_EQ(only.proxy->flags, 0x180u);

    // Unchanged and clean: not recomputed.
    tall.position = v3(500, 0, 0);
    updateProxy(tall, pool.pool);
    EXPECT_EQ(tall.proxy->centre, v3(100, 0, 0));
    tall.proxy->flags |= kProxyDirtyPosition;
    updateProxy(tall, pool.pool);
    EXPECT_EQ(tall.proxy->centre, v3(500, 0, 0));
}

TEST(RkmBroadPhase, CollectTouchedListsEachBodyOnce) {
    std::vector<Body> owners(17);
    std::vector<BodyProxy> proxies(17);
    std::vector<BodyProxy*> list;
    for (std::size_t i = 0; i < 17; ++i) {
        proxies[i].flags = kProxySphere | kProxyFilterA;  // tested by the filter
        proxies[i].centre = v3(15, 0, 0);
        proxies[i].radius = 10;
        proxies[i].owner = &owners[i];
        list.push_back(&proxies[i]);
    }
    list.push_back(&proxies[0]);       // a second entry of a listed body
    proxies[3].centre = v3(16, 0, 0);  // just out of reach (5 + 10 = 15)
    Sweep s;
    s.centre = v3(0, 0, 0);
    s.boundRadius = 5;
    s.candidateCount = 18;
    SweepRequest request;
    collectTouched(0, 0, 0, s, request, list.data());
    EXPECT_EQ(request.touchedCount, 15);
    EXPECT_EQ(request.touched[0], &owners[0]);
    EXPECT_EQ(request.touched[3], &owners[4]);
    EXPECT_FALSE(owners[3].state & kBodyListed);
    EXPECT_FALSE(owners[16].state & kBodyListed);
}

TEST(RkmBroadPhase, SmallTests) {
    BodyProxy p;
    p.centre = v3(3, 4, 0);
    p.radius = 2;
    // Squared distance 25 against (3 + 2)² = 25: reaches; 25 & ~0xff = 0.
    EXPECT_EQ(spheresOverlap(0, 0, 0, 3, p), 1u);
    EXPECT_EQ(spheresOverlap(0, 0, 0, 2, p), 0u);
    // 300² = 90000 = 0x15f90: the low byte cleared, the flag there.
    p.centre = v3(300, 0, 0);
    EXPECT_EQ(spheresOverlap(0, 0, 0, 298, p), 0x15f01u);

    struct Case {
        const char* name;
        PointSegment rec;
        bool near;
        std::int32_t distSq;
    };
    const Case cases[] = {
        {"beside the middle", {v3(50, 10, 0), v3(100, 0, 0), 10}, true, 100},
        {"before the start", {v3(-6, 8, 0), v3(100, 0, 0), 10}, true, 100},
        {"past the end", {v3(106, 8, 0), v3(100, 0, 0), 9}, false, 100},
        // A zero direction: the nearest point is the origin.
        {"zero direction", {v3(3, 4, 0), v3(0, 0, 0), 5}, true, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NearSegment n = pointNearSegment(c.rec);
        EXPECT_EQ(n.near, c.near);
        EXPECT_EQ(n.distSq, c.distSq);
    }
}

}  // namespace
}  // namespace tn::game::rkm
