// Level polygon tests of the moving shape.
//
// Polygon record as read here (little-endian, in the collision view's block,
// which the loader proved whole):
//   0  i16 × 3  plane normal      6  u16 surface index    8  i32 plane distance
//   22 i16      edge count (bit 15 set: read as negative, no edges)
//   24 + 8k     edge k: i16 × 3 outward normal, u16 start vertex
// Vertex: i16 x, y, z (8 bytes). Surface: u32 code at byte 8 (12 bytes).
#include "game/rk/rkm/polygon.h"

#include <algorithm>
#include <bitset>
#include <climits>

#include "data/endian.h"
#include "game/rk/rkm/box.h"
#include "game/rk/rkm/matrix_unit.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

constexpr std::int32_t kHalveLimit = 200000;
constexpr std::int32_t kGapHalveLimit = 500000;
constexpr std::int32_t kOneUnit = 0x3fff;         // ev > this: more than a unit outside
constexpr std::int32_t kFootReach = 0x1ffff;      // about 8 units
constexpr std::int32_t kFootPlaneLift = 0x20000;  // the foot sweeps against a plane 8 units up
constexpr std::size_t kRecordEdges = 24;
constexpr std::size_t kEdgeSize = 8;
constexpr std::size_t kVertexSize = 8;
constexpr std::size_t kSurfaceSize = 12;
constexpr std::size_t kSurfaceCode = 8;

struct Poly {
    const std::uint8_t* rec = nullptr;
    const std::int32_t* distances = nullptr;
    const CollisionView* view = nullptr;
    V n{};
    W32 d = 0;
    std::uint32_t code = 0;
    int edges = 0;

    Poly(const PolygonSlot& slot, const CollisionView& v)
        : rec(slot.polygon), distances(slot.edgeDistances), view(&v) {
        n = {loadI16LE(rec), loadI16LE(rec + 2), loadI16LE(rec + 4)};
        d = loadI32LE(rec + 8);
        code = loadU32LE(v.surfaces + kSurfaceSize * std::size_t{loadU16LE(rec + 6)} + kSurfaceCode);
        edges = std::max<int>(0, loadI16LE(rec + 22));
        if (distances == nullptr)
            edges = 0;
    }
    Vec16 normal16() const { return narrow(n); }
    W32 pv(Vec16 x) const { return dot(n, widen(x)) + d; }
    const std::uint8_t* edge(int k) const {
        return rec + kRecordEdges + kEdgeSize * static_cast<std::size_t>(k);
    }
    V edgeNormal(int k) const {
        const std::uint8_t* e = edge(k);
        return {loadI16LE(e), loadI16LE(e + 2), loadI16LE(e + 4)};
    }
    W32 ev(int k, Vec16 x) const { return dot(edgeNormal(k), widen(x)) + distances[k]; }
    Vec16 vertex(int k) const {
        const std::uint8_t* v = view->vertices + kVertexSize * std::size_t{loadU16LE(edge(k) + 6)};
        return {loadI16LE(v), loadI16LE(v + 2), loadI16LE(v + 4)};
    }
    // E_k: from edge k's vertex to the next edge's (the last to the first's).
    Vec16 edgeVec(int k) const { return sub16(vertex((k + 1) % edges), vertex(k)); }
};

// One mark per edge (an edge count is at most 0x7fff), on the stack.
struct EdgeMarks {
    std::bitset<0x8000> bits;
    void set(int k) { bits.set(static_cast<std::size_t>(k)); }
    bool test(int k) const { return bits.test(static_cast<std::size_t>(k)); }
};

W32 squared(Vec16 v) {
    return dot(v, v);
}

// The acceptance step shared by the swept tests: `toi` takes every accepted
// time; the best contact changes only for a strictly shorter travel.
bool accept(Sweep& sweep, W32 t, Vec16 travel, Vec16 normal, bool checkRemaining) {
    if (W32(sweep.toi) < t)
        return false;
    if (checkRemaining && t >= W32(sweep.remaining))
        return false;
    sweep.toi = t.low16();
    const W32 len2 = squared(travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = normal;
        sweep.travel = travel;
    }
    return true;
}

std::int16_t saturate16(W32 v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v.v, INT16_MIN, INT16_MAX));
}

// Plane push of W units along n: (n·W·4 + 0x8000) >> 16 on x and y, (n·W +
// 8192) >> 14 on z (the same value, worked two ways as the original did).
Vec16 planePush(const V& n, W32 w) {
    return {((n.x * w * 4 + 0x8000) >> 16).low16(), ((n.y * w * 4 + 0x8000) >> 16).low16(),
            ((n.z * w + 8192) >> 14).low16()};
}

}  // namespace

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
        const W32 gl = (f.v & kRootSkipBit) ? W32(kSkippedRoot) : W32(rootNearest((f << 8).v) >> 4);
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
    EdgeMarks marks;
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
        const W32 t = div(gap << 12, a, 0);
        if (t > W32(sweep.toi) + 1)
            return false;
        const Vec16 travel = scaled16(sweep.motion, gap, a);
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
    // Beyond an end of the edge: that corner against the sphere. The corner
    // is taken from the sphere's start, not from its position at the edge
    // line's contact: a sweep from the moved position over the whole motion
    // would report a time counted from that position, too early (the shape
    // would stop short of every polygon corner it meets).
    const Vec16 corner = a > l ? sub16(start, add16(vk, e)) : sub16(start, vk);
    const SweepHit pt = sweepSpherePoint(corner, sweep.motion, r.v);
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
    const W32 t = trunc16(div(gap << 12, a, 0).v);
    if (W32(sweep.toi) < t)
        return false;
    const Vec16 travel = {div(W32(sweep.motion[0]) * t, kWholeStep, 0).low16(),
                          div(W32(sweep.motion[1]) * t, kWholeStep, 0).low16(),
                          div(W32(sweep.motion[2]) * t, kWholeStep, 0).low16()};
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
    EdgeMarks marks;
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
        const Vec16 add = {div(c.x * factor, len, 0).low16(), div(c.y * factor, len, 0).low16(),
                           div(c.z * factor, len, 0).low16()};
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
    EdgeMarks marks;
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
        const W32 t = div(gap << 12, a, 0);
        if (t >= W32(sweep.toi) + 1)
            return false;
        const Vec16 travel = scaled16(sweep.motion, gap, a);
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
                const W32 t = div(dist << 12, speed, 0);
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
        ent.entry = div(g << 12, s, 0).v;
        const W32 ex = div((nn + m) << 12, s, 0);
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
            const W32 t = div((lo[a] - e) << 12, za, 0);
            if (t > W32(ent.entry)) {
                ent.entry = t.v;
                Vec16 local{};
                local[a] = static_cast<std::int16_t>(-kUnit);
                ent.normal = toWorld.transformA(local);
                ent.gap = (lo[a] - e).v;
                ent.speed = za.v;
            }
            keepExit(div((hi[a] + e) << 12, za, 0));
            overlapping = false;
        } else if (hi[a] <= -e) {
            if (!(za < 0))
                return false;
            const W32 t = div((hi[a] + e) << 12, za, 0);
            if (t > W32(ent.entry)) {
                ent.entry = t.v;
                Vec16 local{};
                local[a] = static_cast<std::int16_t>(kUnit);
                ent.normal = toWorld.transformA(local);
                ent.gap = (hi[a] + e).v;
                ent.speed = za.v;
            }
            keepExit(div((lo[a] - e) << 12, za, 0));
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
                keepExit(div((hi[a] + e) << 12, za, 0));
            else if (za < 0)
                keepExit(div((lo[a] - e) << 12, za, 0));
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
                    const W32 sq = div(aa * aa, cc, INT32_MAX);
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
                    keepExit(div(dist * 4096, speed, 0));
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
                const W32 t = div(dist << 12, speed, 0);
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
        const Vec16 travel = scaled16(motion, ent.gap, ent.speed);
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
            const W32 depth = rootNearest(pushEdgeSq.v);
            const W32 len = rootNearest(dot(pushEdge, pushEdge).v);
            push = {div(pushEdge.x * depth, len, 0).low16(), div(pushEdge.y * depth, len, 0).low16(),
                    div(pushEdge.z * depth, len, 0).low16()};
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

void limitPush(Sweep& sweep, const PolygonList& list, const CollisionView& view) {
    const Vec16 total = sweep.totalPush;
    const Vec16 p0 = sub16(sweep.centre, total);
    const W32 l = rootNearest(squared(total).v);
    const W32 factor = div((W32(sweep.innerRadius) + l) << 12, l, 0);
    const Vec16 x = {saturate16((W32(total[0]) * factor) >> 12), saturate16((W32(total[1]) * factor) >> 12),
                     saturate16((W32(total[2]) * factor) >> 12)};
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
        if (a < k || a == 0)
            continue;
        halveWhile(k, a, kGapHalveLimit);
        const W32 t = div(k << 12, a, 0);
        if (t > best)
            continue;
        const Vec16 part = scaled16(x, k, a);
        const Vec16 y = add16(start, part);
        bool outside = false;
        for (int j = 0; j < poly.edges && !outside; ++j)
            outside = W32(poly.ev(j, y).v & ~kOneUnit) > 0x1c000;
        if (outside)
            continue;
        best = t;
        partial = part;
    }
    if (best <= kWholeStep) {
        const W32 lp = rootNearest(squared(partial).v);
        if (W32(sweep.innerRadius) >= lp) {
            sweep.centre = p0;
            return;
        }
        // A zero partial push with a negative inner radius keeps P0.
        const W32 f = div((lp - sweep.innerRadius) << 12, lp, 0);
        sweep.centre =
            add16(p0, Vec16{saturate16((W32(partial[0]) * f) >> 12), saturate16((W32(partial[1]) * f) >> 12),
                            saturate16((W32(partial[2]) * f) >> 12)});
        return;
    }
    sweep.centre = add16(p0, total);
}

}  // namespace tn::game::rkm
