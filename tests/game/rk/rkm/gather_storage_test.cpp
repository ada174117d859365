// A sweep allocates nothing: the gatherings, the nearest-path ones among them
// (their sorts and their nearest-first walk), work in storage the collision
// view reserved when it was made. This program counts the global operator
// new calls made while a test asks for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "support/rk_collision_writer.h"

// The replaced operator new allocates with malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool gCounting = false;
thread_local std::size_t gAllocations = 0;

void* allocate(std::size_t n) {
    if (gCounting)
        ++gAllocations;
    return std::malloc(n != 0 ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace tn::game::rkm {
namespace {

using tn::test::RkCollisionWriter;

// Counts the allocations made while it lives.
struct AllocationCount {
    AllocationCount() {
        gAllocations = 0;
        gCounting = true;
    }
    ~AllocationCount() { gCounting = false; }
    std::size_t made() const { return gAllocations; }
};

RkCollisionWriter rootOf256() {
    RkCollisionWriter w;
    w.x0 = -128;
    w.y0 = 128;
    w.z0 = -128;
    w.rootSize = 256;
    w.addSurface(0);
    return w;
}

// 250 floor triangles 60 below a wall across the x axis at x = 50, all in
// one leaf linked in every octant: a gathering of radius 150 fills its
// slots with floor in leaf order and is taken again nearest a path.
RkCollisionWriter floorBeforeAWall() {
    RkCollisionWriter w = rootOf256();
    std::vector<std::size_t> all;
    for (int i = 0; i < 250; ++i)
        all.push_back(
            w.addPolygon({w.addVertex(-10, 60, -10), w.addVertex(10, 60, -10), w.addVertex(10, 60, 10)}, 0,
                         {0, -0x4000, 0}));
    all.push_back(w.addPolygon({w.addVertex(50, -30, -30), w.addVertex(50, 30, -30), w.addVertex(50, 30, 30),
                                w.addVertex(50, -30, 30)},
                               0, {-0x4000, 0, 0}));
    const std::size_t root = w.inner();
    const std::size_t leaf = w.leaf(all);
    for (unsigned o = 0; o < 8; ++o)
        w.link(root, o, leaf);
    return w;
}

// 4,096 leaves 16 wide, each with a floor triangle: the walk meets its cap.
RkCollisionWriter fullTree() {
    RkCollisionWriter w = rootOf256();
    const std::size_t floor =
        w.addPolygon({w.addVertex(-120, 0, -120), w.addVertex(120, 0, -120), w.addVertex(120, 0, 120)}, 0,
                     {0, -0x4000, 0});
    std::function<void(std::size_t, int)> fill = [&](std::size_t node, int depth) {
        for (unsigned o = 0; o < 8; ++o) {
            if (depth == 4) {
                w.link(node, o, w.leaf({floor}));
            } else {
                const std::size_t child = w.inner();
                w.link(node, o, child);
                fill(child, depth + 1);
            }
        }
    };
    fill(w.inner(), 1);
    return w;
}

TEST(RkmGatherStorage, GatheringsNearestAPathAllocateNothing) {
    for (const bool capped : {false, true}) {
        SCOPED_TRACE(capped);
        const std::vector<std::uint8_t> copy = (capped ? fullTree() : floorBeforeAWall()).write();
        CollisionView view = makeCollisionView(copy);
        auto list = std::make_unique<PolygonList>();
        const GatherPath along{{0, 0, 0}, {100, 0, 0}};
        const GatherPath down{{0, 0, 0}, {0, 50, 0}};
        int used = 0;
        bool partial = false;
        std::size_t made = 0;
        {
            const AllocationCount count;
            gatherPolygons(view, {0, 0, 0}, 20, nullptr, *list);
            used = gatherMore(view, {0, 0, 0}, 150, *list, &along);
            partial = list->cover.partial;
            // Then for another path (afresh when the list is full; capped,
            // it covers only near the first path), and a sweep's widening.
            gatherMore(view, {0, 0, 0}, 150, *list, &down);
            widenGathering(view, *list, {0, 0, 0}, {0, 0, 0}, {-100, 0, 0}, 24, 50);
            made = count.made();
        }
        EXPECT_EQ(made, 0u);
        EXPECT_TRUE(partial);  // the gathering was taken nearest the path
        EXPECT_EQ(list->cover.capped, capped);
        EXPECT_GT(used, 1);
    }
}

}  // namespace
}  // namespace tn::game::rkm
