// Level polygon tests of the moving shape: sphere, foot probe and capsule.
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

PolygonPush spherePolygonOverlap(Vec16 c, std::int32_t radius, const PolygonSlot& slot,
                                 const CollisionView& view) {
    PolygonPush out;
    const Poly poly(slot, view);
    const W32 r = radius;
    const W32 g = poly.pv(c) >> 14;
    if (g >= r || g < 0)
        return out;
    int nearest = -1;
    W32 most = 0;
    for (int k = 0; k < poly.edges; ++k) {
        const W32 m = poly.ev(k, c) >> 14;
        if (m > r)
            return out;
        if (m > most) {
            most = m;
            nearest = k;
        }
    }
    if (nearest >= 0) {
        // Outside an edge: away from the nearest point of that edge segment.
        const Vec16 vk = poly.vertex(nearest);
        const Vec16 e = poly.edgeVec(nearest);
        const Vec16 rel = sub16(c, vk);
        W32 a = dot(rel, e), b = squared(e);
        Vec16 v{};
        if (b < a) {
            v = sub16(c, add16(vk, e));
        } else if (a > 0) {
            halveWhile(a, b, kHalveLimit);
            v = sub16(rel, scaled16(e, a, b));
        } else {
            v = rel;
        }
        const W32 f = squared(v);
        if (f >= r * r)
            return out;
        const W32 gl = (f.v & kRootSkipBit) ? W32(kSkippedRoot) : W32(rootHalfEven((f << 8).v) >> 4);
        // A centre on the edge itself (length 0) has no direction: no push.
        out.push = scaled16(v, r + 1 - gl, gl);
        out.code = kPolygonPushed;
        return out;
    }
    const W32 l = r - g + 1;
    out.push = {((poly.n.x * l + 8192) >> 14).low16(), ((poly.n.y * l + 8192) >> 14).low16(),
                ((poly.n.z * l + 8192) >> 14).low16()};
    out.code = kPolygonPushed;
    return out;
}

namespace {

// Whether a sphere of radius r whose centre is at `p` from a point reaches
// a unit or more past it: |p| <= r - 1.
bool reachesAUnitInto(Vec16 p, W32 r) {
    const std::int64_t in = std::int64_t{r.v} - 1;
    return in >= 0 && dotWide(p, p) <= in * in;
}

}  // namespace

bool sphereVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view) {
    const Poly poly(slot, view);
    const W32 r = sweep.boundRadius;
    const Vec16 p = sweep.centre;
    const W32 s0 = poly.pv(p), s1 = poly.pv(sweep.end);
    if ((s1 >> 14) >= r || ((s1 >> 14) < -r && s0 < 0))
        return false;
    const bool toward = (s1 >> 14) < (s0 >> 14);
    if (!toward && (poly.code & kSurfaceOneSided))
        return false;
    const W32 reach = r * kUnit;
    for (int k = 0; k < poly.edges; ++k) {
        if (poly.ev(k, p) > reach && poly.ev(k, sweep.end) > reach)
            return false;
    }
    Vec16 start = p;
    const PolygonPush st = spherePolygonOverlap(p, r.v, slot, view);
    if (st.code == kPolygonPushed) {
        sweep.push = st.push;
        sweep.pushed = 1;
        start = add16(p, st.push);
    }
    if (!toward || sweep.bestDistance == 0)
        return false;

    W32 gap = poly.pv(start) - reach;
    const W32 u = dot(poly.n, widen(sweep.motion));
    EdgeMarks marks(poly.edges);
    bool any = false;
    if (gap < 0) {
        if (poly.edges == 0)
            return false;
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, start) > kOneUnit) {
                marks.set(k);
                any = true;
            }
        }
        if (!any)
            return false;
    } else {
        W32 a = -u;
        if (a < gap)
            return false;
        halveWhile(gap, a, kGapHalveLimit);
        if (a == 0)
            a = 1;
        const W32 t = checkedDiv(gap << 12, a, 0);
        if (t > W32(sweep.toi) + 1)
            return false;
        const Vec16 travel = scaledWide16(sweep.motion, gap, a);
        const Vec16 moved = add16(start, travel);
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, moved) > kOneUnit) {
                marks.set(k);
                any = true;
            }
        }
        if (!any)
            return accept(sweep, t, travel, poly.normal16(), true);
    }
    // Edge phase: the latest contact among the marked edge lines.
    int kept = -1;
    W32 keptTime = -1;
    Vec16 keptTravel{};
    for (int k = 0; k < poly.edges; ++k) {
        if (!marks.test(k))
            continue;
        const Vec16 vk = poly.vertex(k);
        const SweepHit hit = sweepSphereLine(poly.edgeVec(k), sub16(start, vk), sweep.motion, r.low16());
        if (hit.code != kSweepHit && hit.code != kSweepWithinReach)
            return false;
        if (W32(hit.time) > W32(sweep.toi))
            return false;
        if (W32(hit.time) > keptTime) {
            kept = k;
            keptTime = hit.time;
            keptTravel = hit.travel;
        }
    }
    if (kept < 0)
        return false;
    const Vec16 vk = poly.vertex(kept);
    const Vec16 e = poly.edgeVec(kept);
    const Vec16 c = sub16(add16(start, keptTravel), vk);
    W32 a = dot(c, e), l = squared(e);
    if (a >= 0 && a <= l) {
        halveWhile(a, l, kHalveLimit);
        // A zero-length edge (l = 0) projects onto its vertex.
        const Vec16 normal = normalOver(sub16(c, scaled16(e, a, l)), r);
        return accept(sweep, keptTime, keptTravel, normal, true);
    }
    // Beyond an end of the edge: that corner against the sphere, swept from
    // the centre at the edge line's contact over the whole motion. The time
    // and travel count from there but are taken as if from the start, as the
    // original does: the sphere stops short of the corner (it never passes
    // it: every point of its path before the true contact is clear).
    const Vec16 corner = a > l ? sub16(c, e) : c;
    SweepHit pt = sweepSpherePoint(corner, sweep.motion, r.v);
    // The fault: the edge line's contact of a long motion can come a unit or
    // two late (its scaled root), and the sphere there already reaches a
    // unit or more into the corner. The game takes that as no contact with
    // the polygon, and the sphere passed through the solid's corner (a
    // walker stepping 3,000 units a pass past a pillar's top corner went
    // through it). The corner is then swept from the start, where the sphere
    // was clear of it: the contact is met where it truly lies, before the
    // line's. A corner reached by less than a unit there is the rounding of
    // ordinary motions (a walker on the floor grid meets one every few
    // ticks) and keeps the game's result.
    if (pt.code == kSweepWithinReach && reachesAUnitInto(corner, r))
        pt = sweepSpherePoint(sub16(corner, keptTravel), sweep.motion, r.v);
    if (pt.code != kSweepHit)
        return false;
    return accept(sweep, pt.time, pt.travel, pt.normal, true);
}

bool footVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view) {
    const Poly poly(slot, view);
    const Vec16 f = add16(sweep.centre, sweep.footOffset);
    const Vec16 f1 = add16(sweep.end, sweep.footOffset);
    const W32 p0 = poly.pv(f), p1 = poly.pv(f1);
    if ((p0 > kFootReach && p1 > kFootReach) || (p0 < -kFootPlaneLift && p1 < -kFootPlaneLift))
        return false;
    const W32 h = trunc16((p0 >> 14).v);
    const bool toward = (p1 >> 14) < h;
    bool runStatic = true;
    if (toward) {
        runStatic = h <= 7;
    } else if ((poly.code & kSurfaceOneSided) || h > 7) {
        return false;
    }
    Vec16 foot = f;
    if (runStatic) {
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, f) > kFootReach)
                return false;
        }
        // Lift the foot to 9 units above the plane.
        const W32 lift = W32(9) - h;
        sweep.push = {((poly.n.x * lift) >> 14).low16(), ((poly.n.y * lift) >> 14).low16(),
                      ((poly.n.z * lift) >> 14).low16()};
        sweep.pushed = 1;
        foot = add16(f, sweep.push);
        if (sweep.bestDistance == 0 || !toward)
            return false;
    } else if (sweep.bestDistance == 0) {
        return false;
    }
    W32 a = -dot(poly.n, widen(sweep.motion));
    W32 gap = poly.pv(foot) - kFootPlaneLift;
    if (a < gap)
        return false;
    halveWhile(gap, a, kGapHalveLimit);
    if (a == 0)
        return false;
    const W32 t = trunc16(checkedDiv(gap << 12, a, 0).v);
    if (W32(sweep.toi) < t)
        return false;
    const Vec16 travel = {checkedDiv(W32(sweep.motion[0]) * t, kWholeStep, 0).low16(),
                          checkedDiv(W32(sweep.motion[1]) * t, kWholeStep, 0).low16(),
                          checkedDiv(W32(sweep.motion[2]) * t, kWholeStep, 0).low16()};
    const Vec16 moved = add16(foot, travel);
    for (int k = 0; k < poly.edges; ++k) {
        if (poly.ev(k, moved) > kFootReach)
            return false;
    }
    return accept(sweep, t, travel, poly.normal16(), false);
}

std::int32_t capsulePolygonOverlap(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view) {
    const Poly poly(slot, view);
    const W32 r = sweep.halfExtent[0];
    const Vec16 p = sweep.centre;
    W32 o = poly.pv(p);
    const V n = o >= 0 ? poly.n : -poly.n;
    o = wabs(o);
    const Vec16 off = dot(n, widen(sweep.points[0])) <= 0 ? sweep.points[0] : sweep.points[1];
    const Vec16 e = add16(p, off);
    const W32 w = dot(n, widen(off));
    o += w;
    if (o >= r << 14)
        return kPolygonClear;
    const Vec16 axis = neg16(Vec16{trunc16(2 * off[0]), trunc16(2 * off[1]), trunc16(2 * off[2])});

    auto pushPlane = [&] {
        const W32 along = r - ((o + 8192) >> 14) + 1;
        sweep.push = add16(sweep.push, planePush(n, along));
        return kPolygonPushed;
    };
    EdgeMarks marks(poly.edges);
    bool any = false;
    bool pierce = false;
    if (o < 0) {
        // The axis crosses the plane at X.
        const Vec16 x = sub16(e, scaled16(off, o, w));
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, x) >= 1) {
                marks.set(k);
                any = true;
            }
        }
        if (poly.edges == 0)
            return o + 8192 < W32(static_cast<std::int32_t>(-0x61a7c000)) ? kPolygonNoPush : pushPlane();
        if (!any) {
            pierce = true;
            for (int k = 0; k < poly.edges; ++k)
                marks.set(k);
        }
    } else {
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, e) >= 1) {
                marks.set(k);
                any = true;
            }
        }
        if (!any)
            return pushPlane();
    }
    int kept = -1;
    W32 best = INT32_MIN;
    LineDistance keptLine;
    for (int k = 0; k < poly.edges; ++k) {
        if (!marks.test(k))
            continue;
        const LineDistance ld = lineLineDistance(poly.edgeVec(k), axis, sub16(e, poly.vertex(k)));
        const W32 value = pierce ? -W32(ld.distance) : W32(ld.distance);
        if (value > best) {
            best = value;
            kept = k;
            keptLine = ld;
        }
    }
    if (kept < 0)
        return kPolygonNoPush;
    const Vec16 vk = poly.vertex(kept);
    if (pierce) {
        if (best < ((o + 8192) >> 14))
            return pushPlane();
        // Sideways off the nearest edge line, along the common normal.
        V c = widen(keptLine.normal);
        if (dot(c, widen(sub16(e, vk))) > 0)
            c = -c;
        const W32 factor = best < 0 ? r - best + 2 : -r - best - 2;
        const W32 len = keptLine.normalLength;
        // Parallel lines have no common normal (length 0): no push.
        const Vec16 add = {checkedDiv(c.x * factor, len, 0).low16(), checkedDiv(c.y * factor, len, 0).low16(),
                           checkedDiv(c.z * factor, len, 0).low16()};
        sweep.push = add16(sweep.push, add);
        return kPolygonPushed;
    }
    const CapsulePush cp = capsuleOverlap(poly.edgeVec(kept), axis, sub16(e, vk), r.v);
    if (!cp.overlap)
        return kPolygonNoPush;
    sweep.push = add16(sweep.push, cp.push);
    return kPolygonPushed;
}

bool capsuleVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view) {
    const Poly poly(slot, view);
    const W32 r = sweep.halfExtent[0];
    const W32 bound = sweep.boundRadius;
    const W32 s0 = poly.pv(sweep.centre) >> 14, s1 = poly.pv(sweep.end) >> 14;
    if (s1 >= bound || std::max(s0, s1) < -bound)
        return false;
    if (s1 >= s0) {
        if (!(poly.code & kSurfaceOneSided) && capsulePolygonOverlap(sweep, slot, view) == kPolygonPushed)
            sweep.pushed = 1;
        return false;
    }
    Vec16 start = sweep.centre;
    if (capsulePolygonOverlap(sweep, slot, view) == kPolygonPushed) {
        sweep.pushed = 1;
        start = add16(sweep.centre, sweep.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const Vec16 off = dot(poly.n, widen(sweep.points[0])) < 1 ? sweep.points[0] : sweep.points[1];
    const Vec16 e = add16(start, off);
    W32 gap = poly.pv(start) + dot(poly.n, widen(off)) - r * kUnit;
    EdgeMarks marks(poly.edges);
    bool any = false;
    if (gap < 0) {
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, e) > kOneUnit) {
                marks.set(k);
                any = true;
            }
        }
        if (!any)
            return accept(sweep, 0, Vec16{}, poly.normal16(), false);
    } else {
        W32 a = -dot(poly.n, widen(sweep.motion));
        if (a < 1 || a < gap)
            return false;
        halveWhile(gap, a, kGapHalveLimit);
        const W32 t = checkedDiv(gap << 12, a, 0);
        if (t >= W32(sweep.toi) + 1)
            return false;
        const Vec16 travel = scaledWide16(sweep.motion, gap, a);
        const Vec16 moved = add16(e, travel);
        for (int k = 0; k < poly.edges; ++k) {
            if (poly.ev(k, moved) > kOneUnit) {
                marks.set(k);
                any = true;
            }
        }
        if (!any)
            return accept(sweep, t, travel, poly.normal16(), false);
    }
    // Edge phase: the capsule axis against the marked edge lines.
    const Vec16 axis = neg16(Vec16{trunc16(2 * off[0]), trunc16(2 * off[1]), trunc16(2 * off[2])});
    int kept = -1;
    W32 keptTime = -1;
    SweepHit keptHit;
    std::int32_t lastCode = 0;
    for (int k = 0; k < poly.edges; ++k) {
        if (!marks.test(k))
            continue;
        const SweepHit hit =
            sweepLineLine(poly.edgeVec(k), axis, sub16(e, poly.vertex(k)), sweep.motion, r.v);
        if (hit.code != kSweepHit && hit.code != kSweepWithinReach)
            return false;
        lastCode = hit.code;
        if (W32(hit.time) > W32(sweep.toi) + 1)
            return false;
        if (kept < 0 || W32(hit.time) > keptTime) {
            kept = k;
            keptTime = hit.time;
            keptHit = hit;
        }
    }
    if (kept < 0)
        return false;
    const Vec16 vk = poly.vertex(kept);
    const Vec16 ek = poly.edgeVec(kept);
    const LinePoint lp = closestOnLines(ek, axis, sub16(add16(e, keptHit.travel), vk));
    if (lp.s >= 0 && lp.s <= kWholeStep) {
        if (lastCode == kSweepWithinReach)
            return false;
        const W32 along = dot(ek, lp.p);
        if (along < 0 || along > squared(ek)) {
            // The axis meets the edge line beyond the edge: its nearer end
            // as a sphere point against the capsule axis, motion reversed.
            const Vec16 corner = along < 0 ? vk : add16(vk, ek);
            const ShapeHit sh =
                sweepSphereSegment(sub16(corner, e), axis, neg16(sweep.motion), r.low16(), sweep.toi);
            if (!sh.hit)
                return false;
            return accept(sweep, sh.time, neg16(sh.travel), neg16(sh.normal), false);
        }
        return accept(sweep, keptHit.time, keptHit.travel, keptHit.normal, false);
    }
    // The contact lies beyond an end of the capsule: that end against the edge.
    const Vec16 end = lp.s > kWholeStep ? add16(e, axis) : e;
    const ShapeHit sh = sweepSphereSegment(sub16(end, vk), ek, sweep.motion, r.low16(), sweep.toi);
    if (!sh.hit)
        return false;
    return accept(sweep, sh.time, sh.travel, sh.normal, false);
}

}  // namespace tn::game::rkm
