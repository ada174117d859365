// Level polygon tests of the moving shape: the oriented box (separating
// axes: the plane, the box's three axes, each edge across each box axis), and
// the limit on the pushes of other bodies.
#include "game/rk/rkm/polygon.h"

#include <algorithm>
#include <climits>

#include "game/rk/rkm/box.h"
#include "game/rk/rkm/matrix_unit.h"
#include "game/rk/rkm/polygon_record.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
using namespace polygon_detail;

bool boxVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view, PolygonEntry& ent) {
    const Poly poly(slot, view);
    const Vec16 p = sweep.centre;
    const W32 bound = sweep.boundRadius;
    const W32 s0 = poly.pv(p) >> 14, s1 = poly.pv(sweep.end) >> 14;
    if (s1 >= bound || std::max(s0, s1) < -bound || (s1 >= s0 && (poly.code & kSurfaceOneSided)))
        return false;
    ent = PolygonEntry{};
    ent.entry = -10000;
    ent.exit = W32(sweep.toi).v + 1;
    bool overlapping = true;
    W32 penetration = 30000;
    enum class Axis { None, Plane, Box, Edge } pushKind = Axis::None;
    std::size_t pushBoxAxis = 0;
    bool pushBoxNegative = false;
    V pushEdge{};
    W32 pushEdgeSq = 0;
    Vec16 planePushVec{};
    const Vec16 motion = sweep.motion;

    // Plane axis.
    const W32 support = wabs(dot(poly.n, widen(sweep.boxAxes[0]))) +
                        wabs(dot(poly.n, widen(sweep.boxAxes[1]))) +
                        wabs(dot(poly.n, widen(sweep.boxAxes[2])));
    const W32 mp = poly.pv(p);
    const W32 op = dot(poly.n, widen(motion));
    if (wabs(mp) < wabs(support)) {
        const W32 rr = ((mp >= 0 ? support : -support) - mp + 8192) >> 14;
        penetration = rr;
        pushKind = Axis::Plane;
        planePushVec = boxPlanePush(poly.n, rr);
        if (op != 0) {
            W32 dist = op > 0 ? support - mp : support + mp;
            W32 speed = wabs(op);
            bool record = true;
            if (dist > 200000) {
                while (dist >= 400002) {
                    dist >>= 1;
                    speed >>= 1;
                }
                record = speed > 1;
                dist >>= 1;
                speed >>= 1;
            }
            if (record) {
                const W32 t = checkedDiv(dist << 12, speed, 0);
                if (t < W32(ent.exit))
                    ent.exit = t.v;
            }
        }
    } else {
        if (op == 0)
            return false;
        W32 m = mp, o = op, nn = support;
        if (m < 0) {
            m = -m;
            o = -o;
        }
        W32 s = -o;
        if (s <= 0)
            return false;
        if (s < m - nn)
            return false;
        while (nn + m > 200000) {
            nn >>= 1;
            m >>= 1;
            s >>= 1;
            if (s < 2)
                return false;
        }
        const W32 g = m - nn;
        ent.entry = checkedDiv(g << 12, s, 0).v;
        const W32 ex = checkedDiv((nn + m) << 12, s, 0);
        if (ex < W32(ent.exit))
            ent.exit = ex.v;
        ent.normal = op >= 0 ? narrow(-poly.n) : poly.normal16();
        ent.gap = g.v;
        ent.speed = s.v;
        overlapping = false;
        if (W32(ent.exit) < W32(ent.entry) || sweep.bestDistance == 0)
            return false;
    }

    // Box axes: the polygon's extent in the box frame against the half extents.
    MatrixUnit unit;
    unit.loadA(sweep.inverse);
    std::array<W32, 3> lo{10000, 10000, 10000}, hi{-10000, -10000, -10000};
    for (int k = 0; k < std::max(poly.edges, 0); ++k) {
        const Vec16 local = unit.transformAPerTerm(sub16(poly.vertex(k), p));
        for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], W32(local[a]));
            hi[a] = std::max(hi[a], W32(local[a]));
        }
    }
    const Vec16 z = unit.transformAPerTerm(motion);
    MatrixUnit toWorld;
    toWorld.loadA(sweep.rotation);
    auto keepExit = [&](W32 t) {
        if (t < W32(ent.exit))
            ent.exit = t.v;
    };
    for (std::size_t a = 0; a < 3; ++a) {
        const W32 e = sweep.halfExtent[a];
        const W32 za = z[a];
        if (lo[a] >= e) {
            if (!(za > 0))
                return false;
            const W32 t = checkedDiv((lo[a] - e) << 12, za, 0);
            if (t > W32(ent.entry)) {
                ent.entry = t.v;
                Vec16 local{};
                local[a] = static_cast<std::int16_t>(-kUnit);
                ent.normal = toWorld.transformA(local);
                ent.gap = (lo[a] - e).v;
                ent.speed = za.v;
            }
            keepExit(checkedDiv((hi[a] + e) << 12, za, 0));
            overlapping = false;
        } else if (hi[a] <= -e) {
            if (!(za < 0))
                return false;
            const W32 t = checkedDiv((hi[a] + e) << 12, za, 0);
            if (t > W32(ent.entry)) {
                ent.entry = t.v;
                Vec16 local{};
                local[a] = static_cast<std::int16_t>(kUnit);
                ent.normal = toWorld.transformA(local);
                ent.gap = (hi[a] + e).v;
                ent.speed = za.v;
            }
            keepExit(checkedDiv((lo[a] - e) << 12, za, 0));
            overlapping = false;
        } else {
            if (e - lo[a] < penetration) {
                penetration = e - lo[a];
                pushKind = Axis::Box;
                pushBoxAxis = a;
                pushBoxNegative = true;
            }
            if (e + hi[a] < penetration) {
                penetration = e + hi[a];
                pushKind = Axis::Box;
                pushBoxAxis = a;
                pushBoxNegative = false;
            }
            if (za > 0)
                keepExit(checkedDiv((hi[a] + e) << 12, za, 0));
            else if (za < 0)
                keepExit(checkedDiv((lo[a] - e) << 12, za, 0));
        }
    }

    // Edge axes: each polygon edge across each box axis.
    for (int k = 0; k < poly.edges; ++k) {
        const Vec16 ek = poly.edgeVec(k);
        const Vec16 next = poly.edgeVec((k + 1) % poly.edges);
        const Vec16 rel = sub16(poly.vertex(k), p);
        for (std::size_t i = 0; i < 3; ++i) {
            V c = cross(ek, sweep.boxAxes[i]);
            while (sumSquares12(c) > 50)
                c = c >> 1;
            // An edge parallel to the box axis has no cross axis; the test
            // as the original wrote it stopped here with no contact, which
            // let boxes pass through walls and floor edges.
            if (c.isZero())
                continue;
            if (dot(c, widen(next)) > 0)
                c = -c;
            const std::size_t j1 = i == 0 ? 1 : 0, j2 = i == 2 ? 1 : 2;
            const W32 radius =
                wabs(dot(c, widen(sweep.boxAxes[j1]))) + wabs(dot(c, widen(sweep.boxAxes[j2])));
            const W32 a = radius + dot(c, widen(rel));
            const W32 cv = dot(c, widen(motion));
            if (a > 0) {
                if (overlapping) {
                    W32 aa = a, cc = dot(c, c);
                    while (aa > 32000) {
                        aa >>= 1;
                        cc >>= 2;
                    }
                    // A |c|² quartered to 0 makes the depth immeasurably
                    // large: never the smallest.
                    const W32 sq = checkedDiv(aa * aa, cc, INT32_MAX);
                    if (sq < penetration) {
                        penetration = sq;
                        pushKind = Axis::Edge;
                        pushEdge = c;
                        pushEdgeSq = sq;
                    }
                }
                if (cv > 0) {
                    W32 dist = a, speed = cv;
                    while (dist > 200000 || speed > 200000) {
                        dist >>= 1;
                        speed >>= 1;
                    }
                    keepExit(checkedDiv(dist * 4096, speed, 0));
                    if (W32(ent.exit) < W32(ent.entry) && !overlapping)
                        return false;
                }
            } else {
                W32 speed = -cv;
                if (speed == 0 || speed < -a)
                    return false;
                overlapping = false;
                W32 dist = -a;
                while (dist > 200000 || speed > 200000) {
                    dist >>= 1;
                    speed >>= 1;
                }
                const W32 t = checkedDiv(dist << 12, speed, 0);
                if (t > W32(ent.entry)) {
                    ent.entry = t.v;
                    ent.normal = narrow(c);
                    ent.gap = dist.v;
                    ent.speed = speed.v;
                }
            }
        }
    }

    if (!overlapping) {
        if (W32(ent.exit) < W32(ent.entry) || W32(sweep.toi) < W32(ent.entry))
            return false;
        sweep.toi = W32(ent.entry).low16();
        const Vec16 travel = scaledWide16(motion, ent.gap, ent.speed);
        const W32 len2 = squared(travel);
        if (len2 < W32(sweep.bestDistance)) {
            sweep.bestDistance = len2.v;
            sweep.normal = ent.normal;
            sweep.travel = travel;
        }
        return true;
    }
    // Already cutting the polygon: push out along the shallowest axis.
    Vec16 push{}, axisNormal{};
    switch (pushKind) {
        case Axis::Edge: {
            const W32 depth = rootHalfEven(pushEdgeSq.v);
            const W32 len = rootHalfEven(dot(pushEdge, pushEdge).v);
            push = {checkedDiv(pushEdge.x * depth, len, 0).low16(),
                    checkedDiv(pushEdge.y * depth, len, 0).low16(),
                    checkedDiv(pushEdge.z * depth, len, 0).low16()};
            axisNormal = narrow(pushEdge);
            break;
        }
        case Axis::Box: {
            Vec16 local{};
            local[pushBoxAxis] = ((pushBoxNegative ? -penetration : penetration) << 6).low16();
            const Vec16 turned = toWorld.transformA(local);
            for (std::size_t a = 0; a < 3; ++a)
                push[a] = ((W32(turned[a]) + 32) >> 6).low16();
            Vec16 unitLocal{};
            unitLocal[pushBoxAxis] = static_cast<std::int16_t>(pushBoxNegative ? -kUnit : kUnit);
            axisNormal = toWorld.transformA(unitLocal);
            break;
        }
        case Axis::Plane:
        case Axis::None:
            push = planePushVec;
            axisNormal = poly.normal16();
            break;
    }
    sweep.push = push;
    sweep.pushed = 1;
    if (dot(widen(axisNormal), widen(motion)) >= 0)
        return false;
    sweep.normal = axisNormal;
    sweep.bestDistance = 0;
    sweep.toi = 0;
    sweep.travel = {};
    return true;
}

Vec16 extendedPush(const Sweep& sweep) {
    const Vec16 total = sweep.totalPush;
    const W32 l = rootHalfEven(squared(total).v);
    const W32 factor = checkedDiv((W32(sweep.innerRadius) + l) << 12, l, 0);
    return {saturate16(((W32(total[0]) * factor) >> 12).v), saturate16(((W32(total[1]) * factor) >> 12).v),
            saturate16(((W32(total[2]) * factor) >> 12).v)};
}

namespace {

// The game's tolerance: the lifted point blocks the push when it lies at
// most 7 units outside every edge (the edge value, its fraction of a unit
// dropped, at most 0x1c000).
bool liftedWithinEdges(const Poly& poly, Vec16 y) {
    for (int j = 0; j < poly.edges; ++j) {
        if (W32(poly.ev(j, y).v & ~kOneUnit) > 0x1c000)
            return false;
    }
    return true;
}

std::int64_t dot64(const V& a, Vec16 b) {
    return std::int64_t{a.x.v} * b[0] + std::int64_t{a.y.v} * b[1] + std::int64_t{a.z.v} * b[2];
}

// Whether the centre's own path, from `start` along the push `push`, crosses
// the polygon's plane within the polygon: the start in front of the plane or
// on it (q = n·start + d >= 0), the path moving toward it (a = -(n·push) >
// 0) and reaching it within the push (q <= a), and the crossing point start
// + push·q/a outside none of the edges (every edge value there at most 0).
// An edge's value at the crossing is ev(start) + (e·push)·q/a; its sign is
// that of ev(start)·a + (e·push)·q, worked exactly (sums in 64 bits, the
// products in 128), so a crossing on an edge line counts and one any
// fraction of a unit beyond it does not. A crossing on an edge counts
// because a path through the line where two faces of a solid meet crosses
// each face's plane on that line and goes on into the solid: counting only
// crossings strictly inside, neither face would stop it.
bool pathCrossesWithinEdges(const Poly& poly, Vec16 start, Vec16 push) {
    const std::int64_t q = dot64(poly.n, start) + poly.d.v;
    const std::int64_t a = -dot64(poly.n, push);
    if (q < 0 || a <= 0 || q > a)
        return false;
    for (int j = 0; j < poly.edges; ++j) {
        const V e = poly.edgeNormal(j);
        const std::int64_t atStart = dot64(e, start) + poly.distances[j];
        const __int128 side = __int128{atStart} * a + __int128{dot64(e, push)} * q;
        if (side > 0)
            return false;
    }
    return true;
}

}  // namespace

// The game's rule: undo the push (P0 = centre - totalPush), lengthen it by
// the inner radius (X), and for each polygon whose plane the start is in
// front of, find where X brings the start within 8 units of the plane (the
// lifted point, at t = 4096·k/a of X, k the plane value less 8 units). The
// polygon blocks the push when the lifted point lies at most 7 units
// outside each of its edges; of the blocking polygons the least t wins (t
// starts at 8192, an equal t replaces), and the centre keeps the part of
// the push X·k/a that brings it there, shortened by the inner radius.
//
// The fault: a push across a corner of a solid (two faces meeting at an
// edge) carries the centre over one face's plane within that face, but the
// lifted point of each face, 8 units before its plane, lies beyond the
// other face, more than 7 units outside the shared edge. Neither face
// blocks, the centre ends inside the solid, and no polygon test pushes a
// centre out from behind the faces.
//
// The mend runs for a polygon only where the centre's own path, from the
// start along totalPush (not the lengthened push), crosses the polygon's
// plane at a point outside none of its edges (pathCrossesWithinEdges), and
// only when the game's lifted point lets the push pass that polygon. Such a
// polygon then blocks the push with the game's own t and partial push for
// it, and competes with the other blocking polygons by that t. Every other
// push, among them one that passes a lone face's free edge, is limited
// exactly as the game limits it. The stop lies on the lengthened push
// before the lifted point, 8 units in front of the crossed face, so the
// centre ends in front of that face, outside the solid. Where the mend runs
// but the lengthened push does not come within 8 units of the plane (only a
// negative inner radius makes it shorter than the push) the game gives no
// t: the push is then undone whole (t 0, no partial push).
void limitPush(Sweep& sweep, const PolygonList& list, const CollisionView& view) {
    const Vec16 total = sweep.totalPush;
    const Vec16 p0 = sub16(sweep.centre, total);
    const Vec16 x = extendedPush(sweep);
    const Vec16 start = (sweep.mode & kModeFootProbe) ? add16(p0, sweep.footOffset) : p0;
    W32 best = 8192;
    Vec16 partial{};
    const int count = std::clamp<int>(sweep.polygonCount, 0, kPolygonSlots);
    for (int s = 0; s < count; ++s) {
        const PolygonSlot& slot = list.slots[static_cast<std::size_t>(s)];
        if (slot.polygon == nullptr)
            continue;
        const Poly poly(slot, view);
        if (poly.code & kSurfaceNoBodies)
            continue;
        W32 q = poly.pv(start);
        if (q < 0)
            continue;
        W32 a = -dot(poly.n, widen(x));
        q -= kFootPlaneLift;
        W32 k = std::max(q, W32(0));
        W32 t = 0;
        Vec16 part{};
        if (a < k || a == 0) {
            if (!pathCrossesWithinEdges(poly, start, total))
                continue;
        } else {
            halveWhile(k, a, kGapHalveLimit);
            t = checkedDiv(k << 12, a, 0);
            if (t > best)
                continue;
            // The lengthened push × k (k up to 500,000) in 64 bits: in 32 it
            // wraps for a push past 4,295 units.
            part = scaledWide16(x, k, a);
            if (!liftedWithinEdges(poly, add16(start, part)) && !pathCrossesWithinEdges(poly, start, total))
                continue;
        }
        best = t;
        partial = part;
    }
    if (best <= kWholeStep) {
        const W32 lp = rootHalfEven(squared(partial).v);
        if (W32(sweep.innerRadius) >= lp) {
            sweep.centre = p0;
            return;
        }
        // A zero partial push with a negative inner radius keeps P0.
        const W32 f = checkedDiv((lp - sweep.innerRadius) << 12, lp, 0);
        sweep.centre = add16(p0, Vec16{saturate16(((W32(partial[0]) * f) >> 12).v),
                                       saturate16(((W32(partial[1]) * f) >> 12).v),
                                       saturate16(((W32(partial[2]) * f) >> 12).v)});
        return;
    }
    sweep.centre = add16(p0, total);
}

}  // namespace tn::game::rkm
