#pragma once
// What the play soak shares with the replays of what its allowances let
// through: the course's solids as its checks see them (the walls, the
// ground below the floor and the pillars, worked out from the rule the
// course writer follows, so that a wrong block in the writer shows too),
// how far a walker's sphere reaches into them, and the course's walkers
// placed by hand with their state and moved as a soak's tick moved them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "game/rk/actor.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "game/v3.h"
#include "rk_body_fixture.h"
#include "support/rk_play_course.h"

namespace tn::test {

// An axis-aligned solid of the course (x, y, z low and high; y down).
struct PlayBox {
    std::array<std::int32_t, 3> lo, hi;
};

// The solids around and on the course's floor, computed here from the rule
// buildRkPlayCourse follows (outside the walls at ±half: everything; 48-unit
// pillars 400 high every max(half / 2, 192) from −half + step / 2, none
// within 300 of the centre).
inline constexpr std::int32_t kPlayWallHeight = 400;

// The y of the top of the course's walls: the floor grid's walls are 400
// high under an open sky; the room is closed all round.
inline std::int32_t playWallTop(const RkPlayCourseOptions& o) {
    return o.gridFloor ? rkPlayCourseFloorY(o) - kPlayWallHeight : -(rkPlayCourseHalf(o) + 4096);
}

inline std::vector<PlayBox> playSolids(const RkPlayCourseOptions& o) {
    const std::int32_t h = rkPlayCourseHalf(o), t = h + 4096, f = rkPlayCourseFloorY(o);
    const std::int32_t top = playWallTop(o);
    std::vector<PlayBox> out = {{{-t, top, -t}, {t, t, -h}},
                                {{-t, top, h}, {t, t, t}},
                                {{-t, top, -h}, {-h, t, h}},
                                {{h, top, -h}, {t, t, h}},
                                {{-h, f, -h}, {h, t, h}}};  // below the floor
    const std::int32_t step = std::max(h / 2, 4 * 48);
    for (std::int32_t x = -h + step / 2; x + 48 < h; x += step)
        for (std::int32_t z = -h + step / 2; z + 48 < h; z += step)
            if (x * x + z * z > 300 * 300)
                out.push_back({{x, f - kPlayWallHeight, z}, {x + 48, f, z + 48}});
    return out;
}

// Whether a centre lies on the course: within its walls and above its floor.
inline bool playOnCourse(const RkPlayCourseOptions& o, const game::V3& p) {
    const std::int32_t half = rkPlayCourseHalf(o);
    return std::abs(p.x) < half && std::abs(p.z) < half && p.y < rkPlayCourseFloorY(o);
}

inline double playDistance(const game::V3& a, const game::V3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// How far a sphere at `c` of radius r reaches into the box (0 when it does
// not touch it); a centre inside the box counts as the radius plus its depth.
inline double playDepth(const PlayBox& b, const game::V3& c, double r) {
    const std::array<std::int32_t, 3> p = {c.x, c.y, c.z};
    bool inside = true;
    double d2 = 0, innermost = 1e9;
    for (std::size_t i = 0; i < 3; ++i) {
        const double below = b.lo[i] - p[i], above = p[i] - b.hi[i];
        if (below > 0 || above > 0) {
            inside = false;
            const double e = std::max(below, above);
            d2 += e * e;
        } else {
            innermost = std::min(innermost, std::min(-below, -above));
        }
    }
    if (inside)
        return r + innermost;
    return std::max(0.0, r - std::sqrt(d2));
}

// The deepest a course walker at `p` reaches into any of the solids.
inline double playDeepest(const std::vector<PlayBox>& solids, const game::V3& p) {
    double d = 0;
    for (const PlayBox& b : solids)
        d = std::max(d, playDepth(b, p, kRkCourseRadius));
    return d;
}

// How near the straight path of a centre from `from` to `to` comes to the
// box (0 when it enters it). The distance to a box along a line is convex,
// so a ternary search over the path finds its least value.
inline double playClearance(const PlayBox& b, const game::V3& from, const game::V3& to) {
    const auto at = [&](double s) {
        const std::array<double, 3> p = {from.x + s * (to.x - from.x), from.y + s * (to.y - from.y),
                                         from.z + s * (to.z - from.z)};
        double d2 = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double e = std::max({b.lo[i] - p[i], p[i] - b.hi[i], 0.0});
            d2 += e * e;
        }
        return std::sqrt(d2);
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (at(m1) <= at(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::min({at(0), at(1), at((lo + hi) / 2)});
}

// The depth the rest of a step may carry a lone walker's sphere past a
// vertical edge of a solid. After a contact pass the solver scales what is
// left of the motion to the time left, rounding each component away from
// zero, and takes it as the rest: up to (but not) one unit a component more
// than the pass tested against the level. At a face that is less than one
// unit along its normal; at a vertical edge the normal is horizontal and
// takes the excess of x and z together, less than their diagonal √2
// (RkMoveEdgeTest.RestRoundedAwayFromZeroCarriesTheSpherePastAPillarEdge).
inline constexpr double kPlayEdgeRestDepth = std::numbers::sqrt2;

// Whether a sphere at `p` meets the box `b` at one of its vertical edges: the
// centre lies within the box's height but beside neither face of x nor of z
// (outside both ranges), so that the nearest point of the box is on an edge.
inline bool playAtVerticalEdge(const PlayBox& b, const game::V3& p) {
    const bool besideX = p.x < b.lo[0] || p.x > b.hi[0];
    const bool besideZ = p.z < b.lo[2] || p.z > b.hi[2];
    return besideX && besideZ && p.y >= b.lo[1] && p.y <= b.hi[1];
}

// Whether every solid a course walker at `p` reaches more than a unit into
// is reached at a vertical edge (and one is).
inline bool playDeepOnlyAtVerticalEdges(const std::vector<PlayBox>& solids, const game::V3& p) {
    bool any = false;
    for (const PlayBox& b : solids) {
        if (playDepth(b, p, kRkCourseRadius) <= 1.0)
            continue;
        if (!playAtVerticalEdge(b, p))
            return false;
        any = true;
    }
    return any;
}

// A walker of the play course placed by hand in a blank world: a sphere of
// the course's radius that collides with bodies, with the velocity (× 16)
// and contact flags its last move left in it.
inline game::RkActor& placeCourseWalker(game::RkWorld& w, std::int32_t id, game::V3 at,
                                        std::array<std::int32_t, 3> velocity, std::uint32_t flagsA) {
    game::RkActor& a = w.actors.emplace_back();
    a.id = id;
    a.serial = static_cast<std::uint32_t>(id);
    makeSphere(a, kRkCourseRadius, at);
    a.kindFlags |= 0x100;  // collides with bodies
    a.marked = 1;
    a.present = 1;
    a.velocity = velocity;
    a.flagsA = flagsA;
    w.activeCacheOwner = nullptr;
    return a;
}

// An empty course (no actors) for a replay, built into the blank world `w`
// and ticked two frames a step as the soak's; its walkers are placed by hand.
inline RkPlayCourseOptions buildReplayCourse(
    game::RkWorld& w, bool gridFloor, std::uint32_t narrowestLeaf = RkPlayCourseOptions{}.narrowestLeaf) {
    RkPlayCourseOptions o;
    o.actors = 0;
    o.gridFloor = gridFloor;
    o.narrowestLeaf = narrowestLeaf;
    buildRkPlayCourse(w, o);
    w.frameStep = 2;
    return o;
}

// The walkers' state on the course: wandering with a collision move, the
// sweep following the requested step at once.
inline game::RkStateRec courseWanderState() {
    game::RkStateRec wander;
    wander.motionFlags = 0x4000000 | 0x400000 | 0x800000;
    wander.stateFlags = 0x20000;
    wander.param30 = 4096;
    return wander;
}

// A course walker as a soak's tick found it, for a replay.
struct ReplayWalker {
    std::int32_t id;
    game::V3 at;
    std::array<std::int32_t, 3> velocity;  // × 16
    std::uint32_t flagsA;
};

// Where a replayed move ends: the mover's centre, how far its sphere
// reaches into the course's solids there, and the floor polygon it stands on.
struct ReplayedMove {
    game::V3 end;
    double depth;
    std::int32_t ground = -1;
};

// The play course's walls and floor (the closed room, or the floor grid with
// leaves down to `narrowestLeaf`), the walkers placed in the soak's order of
// ids, and the mover (standing on the floor polygon `ground`) moved by
// `step` in each of `ticks` moves, the others standing still: where each
// move ends.
inline std::vector<ReplayedMove> replayCourseMoves(bool gridFloor, std::uint32_t narrowestLeaf,
                                                   const ReplayWalker& mover, std::int32_t ground,
                                                   const std::vector<ReplayWalker>& around,
                                                   std::array<int, 3> step, int ticks = 1) {
    game::RkBodyRegistry::instance().reset();
    game::RkWorld w(game::RkWorld::Blank{});
    const RkPlayCourseOptions o = buildReplayCourse(w, gridFloor, narrowestLeaf);
    EXPECT_EQ(rkPlayCourseHalf(o), 736);
    w.proxyPoolSize = 32;
    std::vector<ReplayWalker> all = around;
    all.push_back(mover);
    std::sort(all.begin(), all.end(),
              [](const ReplayWalker& a, const ReplayWalker& b) { return a.id < b.id; });
    game::RkActor* moving = nullptr;
    for (const ReplayWalker& a : all) {
        game::RkActor& placed = placeCourseWalker(w, a.id, a.at, a.velocity, a.flagsA);
        if (a.id == mover.id)
            moving = &placed;
    }
    moving->groundPolygonIndex = ground;
    const game::RkStateRec wander = courseWanderState();
    const std::vector<PlayBox> solids = playSolids(o);
    std::vector<ReplayedMove> out;
    for (int t = 0; t < ticks; ++t) {
        std::vector<game::RkActor*> touched;
        const game::RkMoveResult r = w.move(*moving, step, touched, &wander, {});
        moving->position = {moving->position.x + r.moved.x, moving->position.y + r.moved.y,
                            moving->position.z + r.moved.z};
        out.push_back({moving->position, playDeepest(solids, moving->position), moving->groundPolygonIndex});
    }
    return out;
}

}  // namespace tn::test

namespace tn::test {

// The soak's three courses, as the large-motion tests build them (all 736
// to a wall from the centre, pillars 48 wide and 400 high at x, z in
// {-552, -184, 184, 552}, none within 300 of the centre).
using PlayCourseKind = RkPlayCourseKind;
inline constexpr const auto& kPlayCourseKinds = kRkPlayCourses;

// The players of a replay course wait in its -x-z corner, out of every
// path (`standing` is the y of a walker standing on the floor).
inline void parkCoursePlayers(game::RkWorld& w, std::int32_t standing) {
    w.players[0].position = {-650, standing, -650};
    w.players[1].position = {-650, standing, -560};
}

// A move followed pass by pass (its start, the centre at each contact
// pass's start and end, its end): the first leg whose straight segment
// comes into a solid, or -1 when every leg keeps out of them all.
inline int playPathIntoSolid(const std::vector<PlayBox>& solids, const std::vector<game::V3>& path) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        for (const PlayBox& b : solids)
            if (playClearance(b, path[i], path[i + 1]) <= 0.0)
                return static_cast<int>(i);
    return -1;
}

}  // namespace tn::test
