#pragma once
// A small stage for driving whole sweeps in tests: a collision block written
// by the collision writer with its view, the polygon list, a proxy pool, the
// body lists, a speed bank and the sweep context over them. Not copyable:
// the view and the context point into it.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/fixed.h"
#include "game/rk/rkm/rkm.h"
#include "support/rk_collision_writer.h"

namespace tn::game::rkm::test {

inline Vec16 v3(int x, int y, int z) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

// A body whose shape box has half extents (hx, hy, hz) around its position.
inline Body shapedBody(std::uint32_t kind, Vec16 position, int hx, int hy, int hz) {
    Body b;
    b.kindFlags = kind;
    b.position = position;
    b.boxLow = v3(-hx, hy, -hz);  // y bottom is the larger value
    b.boxHigh = v3(hx - 1, -(hy - 1), hz - 1);
    b.radius = static_cast<std::uint16_t>(std::max({hx, hy, hz}) + 1);
    return b;
}

// Level gathering looks for leaves at the query point, its six face points
// and its eight corners only, so a polygon in a leaf that lies wholly
// between those points is not gathered. Rooms for whole-sweep tests are
// split once, into leaves larger than any query in them, as level octrees
// are.
inline tn::test::RkCollisionWriter coarseRoom(int half) {
    auto room = tn::test::rkBoxRoom(static_cast<std::int16_t>(half));
    room.buildOctree(2, 1);
    return room;
}

// The two steep walls (60° from level) of a groove along z, meeting at
// y = 300 and running from z = −300 to `zFar`: A facing +x and up, normal
// (14189, −8192, 0), B facing −x and up, (−14189, −8192, 0).
inline void addGrooveWalls(tn::test::RkCollisionWriter& w, std::uint16_t surface, std::int16_t zFar) {
    w.addPolygon({w.addVertex(-173, 0, -300), w.addVertex(0, 300, -300), w.addVertex(0, 300, zFar),
                  w.addVertex(-173, 0, zFar)},
                 surface, {14189, -8192, 0});
    w.addPolygon({w.addVertex(0, 300, -300), w.addVertex(173, 0, -300), w.addVertex(173, 0, zFar),
                  w.addVertex(0, 300, zFar)},
                 surface, {-14189, -8192, 0});
}

// One face alone: a quad through `through` with the (0x4000) normal `n`,
// spanning `u` and `v` each way (two directions within it), on a surface of
// `code` whose first word is `word`.
inline tn::test::RkCollisionWriter oneFace(std::array<std::int16_t, 3> n, std::array<int, 3> through,
                                           std::array<int, 3> u, std::array<int, 3> v, std::uint32_t code = 0,
                                           std::uint16_t word = 0) {
    tn::test::RkCollisionWriter c;
    const std::uint16_t surface = c.addSurface(code);
    c.surfaces.back().words[0] = word;
    std::vector<std::uint16_t> corners;
    for (const auto& [su, sv] : {std::pair{1, 1}, std::pair{1, -1}, std::pair{-1, -1}, std::pair{-1, 1}})
        corners.push_back(c.addVertex(static_cast<std::int16_t>(through[0] + su * u[0] + sv * v[0]),
                                      static_cast<std::int16_t>(through[1] + su * u[1] + sv * v[1]),
                                      static_cast<std::int16_t>(through[2] + su * u[2] + sv * v[2])));
    c.addPolygon(corners, surface, n);
    c.centreRoot();
    c.buildOctree(0, 1);  // split once: a root that is a leaf gathers nothing
    return c;
}

inline constexpr std::uint32_t kSphereKind = 0x10;
inline constexpr std::uint32_t kCapsuleKind = 0x1;
inline constexpr std::uint32_t kBoxKind = 0x40000;
inline constexpr std::uint32_t kWithBodies = 0x100;
inline constexpr std::uint32_t kNoGravity2 = 0x200;  // contactFlags2

struct Stage {
    std::vector<std::uint8_t> bytes;
    CollisionView view;
    PolygonList list;
    std::vector<BodyProxy> proxies;
    ProxyPool pool;
    std::vector<Body*> solid{nullptr};
    std::vector<Body*> present{nullptr};
    RkVarBank bank;
    SweepContext ctx;
    Sweep record;

    explicit Stage(const tn::test::RkCollisionWriter& writer, std::size_t proxyCount = 8)
        : bytes(writer.write()), view(makeCollisionView(bytes)), proxies(proxyCount) {
        resetProxyPool(pool, proxies);
        ctx.view = &view;
        ctx.pool = &pool;
        ctx.candidates = pool.candidates.data();
        ctx.polygons = &list;
        ctx.solidBodies = solid.data();
        ctx.presentBodies = present.data();
        ctx.wallProbes = kWallProbes.data();
        ctx.speedTable = &bank;
        ctx.frameStep = 2;
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    void setSolid(std::vector<Body*> bodies) {
        solid = std::move(bodies);
        solid.push_back(nullptr);
        ctx.solidBodies = solid.data();
    }

    // One sweep of `body`; its position then takes the displacement, as the
    // world's caller does.
    SweepRequest tick(Body& body, Vec32 step = {}, const SweepLimits* limits = nullptr, Vec16 drift = {}) {
        SweepRequest r;
        r.step = step;
        r.drift = drift;
        sweep(body, r, limits, record, ctx);
        for (std::size_t a = 0; a < 3; ++a)
            body.position[a] = trunc16(body.position[a] + std::int64_t{r.moved[a]});
        return r;
    }
};

}  // namespace tn::game::rkm::test
