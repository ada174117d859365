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
        planePushVec = planePush(poly.n, rr);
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

// Whether a point lies within 7 units outside every edge of the polygon (the
// tolerance of the push's crossing test).
bool withinEdges(const Poly& poly, Vec16 y) {
    for (int j = 0; j < poly.edges; ++j) {
        if (W32(poly.ev(j, y).v & ~kOneUnit) > 0x1c000)
            return false;
    }
    return true;
}

// Whether the path from `start` along X (plane value q at the start, the
// approach a = -(n·X) > 0) crosses the polygon's plane within its edges.
// The product is taken in 64 bits.
bool crossesWithinEdges(const Poly& poly, Vec16 start, Vec16 x, std::int64_t q, std::int64_t a) {
    if (a <= 0 || q > a)
        return false;
    Vec16 y{};
    for (std::size_t i = 0; i < 3; ++i)
        y[i] = trunc16(start[i] + x[i] * q / a);
    return withinEdges(poly, y);
}

}  // namespace

// The game tests each polygon where the pushed centre comes within 8 units
// of its plane, and lets the push pass when that point lies more than 7
// units outside one of its edges. A push across a corner of a solid (two
// faces meeting at an edge) meets each face's lifted point beyond the other
// face, outside that face's edge, though the centre itself crosses one of
// the faces: the game lets it through, into the solid, and no polygon test
// pushes a centre out from behind the faces. So a polygon whose lifted
// point lies outside its edges still blocks the push when the centre's path
// crosses its plane within them; the push stops where the game stops it for
// that polygon. Every other push is limited as the game limits it.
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
        const W32 plane = q, approach = a;
        q -= kFootPlaneLift;
        W32 k = std::max(q, W32(0));
        if (a < k || a == 0)
            continue;
        halveWhile(k, a, kGapHalveLimit);
        const W32 t = checkedDiv(k << 12, a, 0);
        if (t > best)
            continue;
        const Vec16 part = scaled16(x, k, a);
        const Vec16 y = add16(start, part);
        if (!withinEdges(poly, y) && !crossesWithinEdges(poly, start, x, plane.v, approach.v))
            continue;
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
