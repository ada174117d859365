// Line, segment and capsule primitives: closest points of two lines, the
// separation of two segments, capsule overlap and the swept line and capsule
// tests. The arithmetic is the original's step by step: 32-bit wrapping
// products, reductions of cross products before they are squared, numerators
// halved above 200000 before they are multiplied, truncating division.
#include "game/rk/rkm/segment.h"

#include <algorithm>
#include <climits>

#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

constexpr std::int32_t kHalveLimit = 200000;

// Reduce c to `limit` with plain shifts: the shift k.
int plainReduction(W32 measure, std::int32_t limit) {
    int k = 0;
    while (measure > limit) {
        measure >>= 2;
        ++k;
    }
    return k;
}

Vec16 unitY() {
    return {0, static_cast<std::int16_t>(kUnit), 0};
}

}  // namespace

std::int32_t pointLineDistSq(Vec16 a, Vec16 d) {
    V c = cross(a, d);
    const int k = plainReduction(sumSquares12(c), 64);
    c = c >> k;
    const W32 divisor = dot(d, d) >> (2 * k);
    return checkedDiv(dot(c, c), divisor, kFarSquared).v;
}

LinePoint closestOnLines(Vec16 u16, Vec16 v16, Vec16 w16) {
    LinePoint out;
    const V v = widen(v16), w = widen(w16);
    V u = widen(u16);
    // A long line A is shortened (rounded) so that its products stay in range.
    if (dot(u, u) > 1000000) {
        W32 t = dot(u, u);
        int k = 0;
        while (t > 1000000) {
            t >>= 2;
            ++k;
        }
        u = widen(narrow(roundedShift(u, k)));
    }
    W32 i = dot(u, u);
    W32 g = dot(u, w);
    const V c = cross(v, u);
    if (!c.isZero()) {
        out.notParallel = true;
        halveWhile(g, i, kHalveLimit);
        if (i == 0)
            i = 1;
        // w' = w − u·G/I: the part of w square to u.
        const Vec16 wPerp = sub16(w16, scaled16(narrow(u), g, i));
        const V c2 = cross(widen(wPerp), u);
        const W32 measure = std::max(sumSquares12(c), wabs(dot(c >> 12, c2 >> 12)));
        const int k = plainReduction(measure, 64);
        const V cr = roundedShift(c, k), c2r = roundedShift(c2, k);
        const W32 a = dot(cr, c2r), b = dot(cr, cr);
        W32 j = a < 0 ? b : -b;
        W32 kk = wabs(a);
        W32 m = j >> 1;
        while (kk > kHalveLimit) {
            kk >>= 1;
            j = m;
            m >>= 1;
        }
        for (std::size_t ax = 0; ax < 3; ++ax)
            out.p[ax] = (w[ax] + checkedDiv(m + v[ax] * kk, j, 0)).low16();
        out.s = checkedDiv(kk << 12, j, kFarSquared).v;
        return out;
    }
    // Parallel lines: the end of line A nearer to w decides.
    V q{};
    if (g < 0) {
        q = {};
    } else if (g <= i) {
        out.p = w16;
        out.s = 0;
        return out;
    } else {
        q = u;
    }
    W32 kk = dot(q - w, v);
    const W32 vv = dot(v, v);
    if (kk < 0) {
        out.p = w16;
        out.s = 0;
        return out;
    }
    if (vv < kk) {
        out.p = add16(w16, v16);
        out.s = kWholeStep;
        return out;
    }
    W32 j = vv;
    W32 m = j >> 1;
    while (kk > kHalveLimit) {
        kk >>= 1;
        j = m;
        m >>= 1;
    }
    for (std::size_t ax = 0; ax < 3; ++ax)
        out.p[ax] = (w[ax] + checkedDiv(m + v[ax] * kk, j, 0)).low16();
    out.s = checkedDiv(kk << 12, j, kFarSquared).v;
    return out;
}

Separation segmentSeparation(Vec16 u, Vec16 v, Vec16 w) {
    Separation out;
    W32 h = dot(u, u);
    W32 g = dot(v, v);
    const LinePoint lp = closestOnLines(u, v, w);
    W32 f = dot(lp.p, u);
    const Vec16 zero{};
    const Vec16 wEnd = add16(w, v);

    // Segment B's point for a parameter k against its squared length, seen
    // from segment A's point q: an end when k falls outside, else the foot.
    auto fromPointToB = [&](Vec16 q, W32 k, W32 gg) {
        if (k < 0 || k > gg) {
            out.e = sub16(k <= 0 ? w : wEnd, q);
            out.distSq = dot(out.e, out.e).v;
            return;
        }
        halveWhile(k, gg, kHalveLimit);
        out.e = sub16(add16(w, scaled16(v, k, gg)), q);
        out.distSq = pointLineDistSq(sub16(q, w), v);
    };

    if (!lp.notParallel) {
        if (f < 0 || f > h) {
            out.e = sub16(lp.p, f <= 0 ? zero : u);
            out.distSq = dot(out.e, out.e).v;
        } else {
            halveWhile(f, h, kHalveLimit);
            out.e = sub16(lp.p, scaled16(u, f, h));
            out.distSq = pointLineDistSq(w, u);
        }
        return out;
    }
    if (lp.s < 0 || lp.s > kWholeStep) {
        const Vec16 b = lp.s < 0 ? w : wEnd;
        W32 hh = dot(b, u);
        if (hh < 0 || hh > h) {
            const Vec16 q = hh <= 0 ? zero : u;
            fromPointToB(q, dot(v, sub16(q, w)), g);
        } else {
            halveWhile(hh, h, kHalveLimit);
            out.e = sub16(b, scaled16(u, hh, h));
            out.distSq = pointLineDistSq(b, u);
        }
        return out;
    }
    if (f < 0) {
        fromPointToB(zero, dot(v, neg16(w)), g);
        return out;
    }
    if (f > h) {
        fromPointToB(u, dot(v, sub16(u, w)), g);
        return out;
    }
    // Both closest points inside their segments: the distance along the
    // common normal, |c·w|² / |c|² with c reduced and then halved together.
    halveWhile(f, h, kHalveLimit);
    out.e = sub16(lp.p, scaled16(u, f, h));
    V c = cross(u, v);
    c = c >> plainReduction(sumSquares12(c), 64);
    W32 i = wabs(dot(c, widen(w)));
    W32 jq = dot(c, c);
    while (i > 30000) {
        i >>= 1;
        jq >>= 2;
    }
    out.distSq = checkedDiv(i * i, jq, kFarSquared).v;
    return out;
}

CapsulePush capsuleOverlap(Vec16 u, Vec16 v, Vec16 w, std::int32_t radiusSum) {
    CapsulePush out;
    const Separation sep = segmentSeparation(u, v, w);
    if (sep.distSq <= 0) {
        // The axes meet: no direction to push along, so a fixed nudge.
        out.direction = {0, 0, 1};
        out.push = {0, 0, 3};
        out.overlap = true;
        return out;
    }
    out.direction = sep.e;
    const W32 r = radiusSum;
    if (r * r < W32(sep.distSq))
        return out;
    const W32 n = rootHalfEven(sep.distSq);
    const W32 m = r - n + 2;
    out.push = scaled16(sep.e, m, n);
    out.overlap = true;
    return out;
}

LineDistance lineLineDistance(Vec16 u, Vec16 v, Vec16 w) {
    LineDistance out;
    const V c = cross(u, v);
    out.cross = wide32(c);
    const V wv = widen(w);
    if (!c.isZero()) {
        const W32 measure = std::max(sumSquares12(c), wabs(dot(c >> 12, wv) >> 12));
        const int k = plainReduction(measure, 64);
        const V cr = c >> k;
        out.normal = wide32(cr);
        out.shift = k;
        out.normalLength = rootHalfEven(dot(cr, cr).v);
        out.distance = wabs(checkedDiv(dot(c, wv) >> k, out.normalLength, kFarSquared)).v;
        return out;
    }
    out.normalLength = 0;
    V c2 = cross(u, w);
    const int k = plainReduction(sumSquares12(c2), 64);
    c2 = c2 >> k;
    const W32 m = checkedDiv(dot(c2, c2), dot(u, u) >> (2 * k), kFarSquared);
    out.distance = m < 0 ? INT32_MIN : rootHalfEven(m.v);
    return out;
}

SweepHit sweepLineLine(Vec16 u, Vec16 v, Vec16 w, Vec16 m, std::int32_t radius) {
    SweepHit out;
    out.normal = unitY();
    const W32 r = radius;
    V c = cross(v, u);
    if (!c.isZero()) {
        W32 s = sumSquares12(c);
        int k = 0;
        while (s > 8) {
            s >>= 2;
            ++k;
        }
        c = roundedShift(c, k);
        const W32 e = rootHalfEven(dot(c, c).v);
        const W32 g = dot(c, widen(w));
        if (checkedDiv(wabs(g), e, kFarSquared) < r) {
            out.travel = {};
            out.time = 0;
            out.code = kSweepWithinReach;
            return out;
        }
        const W32 kk = dot(c, widen(m));
        const bool front = g >= 0;
        W32 d = wabs(g) - r * e;
        W32 a = front ? -kk : kk;
        const Vec16 cn = narrow(c);
        if (a > 0) {
            if (a < d) {
                out.code = kSweepBeyond;
                return out;
            }
            halveWhile(d, a, kHalveLimit);
            if (a == 0) {
                out.code = kSweepNoContact;
                return out;
            }
            out.time = checkedDiv(d << 12, a, 0).v;
            // Motion × d in 64 bits (d up to 200,000): in 32 it wraps for a
            // motion past 10,737 units a pass.
            out.travel = scaledWide16(m, d, a);
            out.normal = front ? cn : neg16(cn);
            out.code = kSweepHit;
            return out;
        }
        if (d > 0) {
            out.code = kSweepApart;
            return out;
        }
        if (a == 0) {
            out.code = kSweepNoContact;
            return out;
        }
        // Touching and parting at once.
        out.time = 0;
        out.travel = {};
        out.normal = front ? neg16(cn) : cn;
        out.code = kSweepHit;
        return out;
    }
    // Parallel lines: a sphere around w against line A.
    const SweepHit sl = sweepSphereLine(u, w, m, trunc16(radius));
    if (sl.code != kSweepHit) {
        out.code = sl.code;
        if (sl.code == kSweepWithinReach) {
            out.time = 0;
            out.travel = {};
        }
        return out;
    }
    out.travel = sl.travel;
    out.time = sl.time;
    const Vec16 p = add16(w, sl.travel);
    W32 e = dot(u, p), f = dot(u, u);
    while (wabs(e) > kHalveLimit) {
        e >>= 1;
        f >>= 1;
    }
    if (f == 0)
        f = 1;
    out.normal = normalOver(sub16(p, scaled16(u, e, f)), r);
    out.code = kSweepHit;
    return out;
}

ShapeHit sweepCapsuleCapsule(Vec16 u, Vec16 v, Vec16 w, Vec16 m, std::int16_t radiusSum, std::int16_t limit) {
    ShapeHit out;
    const W32 r = radiusSum;
    const W32 uu = dot(u, u);
    const SweepHit line = sweepLineLine(u, v, w, m, radiusSum);
    Vec16 wl = w;
    if (line.code == kSweepHit) {
        if (limit < line.time)
            return out;
        wl = add16(w, line.travel);
    } else if (line.code != kSweepWithinReach) {
        return out;
    }
    const LinePoint lp = closestOnLines(u, v, wl);
    W32 a = 0;
    if (static_cast<std::uint32_t>(lp.s) <= static_cast<std::uint32_t>(kWholeStep)) {
        a = dot(u, lp.p);
        if (a >= 0 && a <= uu) {
            out = {true, line.travel, line.normal, line.time};
            return out;
        }
    } else {
        // The contact lies beyond an end of capsule 2: that end as a sphere.
        const Vec16 b = lp.s < 0 ? w : add16(w, v);
        const SweepHit sl = sweepSphereLine(u, b, m, radiusSum);
        Vec16 b2 = b;
        std::int32_t time = 0;
        Vec16 travel{};
        if (sl.code == kSweepHit) {
            b2 = add16(b, sl.travel);
            time = sl.time;
            travel = sl.travel;
        } else if (sl.code != kSweepWithinReach) {
            return out;
        }
        a = dot(u, b2);
        if (a >= 0 && a <= uu) {
            if (limit < time)
                return out;
            W32 aa = a, hh = uu;
            halveWhile(aa, hh, kHalveLimit);
            out = {true, travel, normalOver(sub16(b2, scaled16(u, aa, hh)), r), time};
            return out;
        }
    }
    // An end cap of capsule 1 against the axis of capsule 2, the motion reversed.
    const Vec16 p = a > uu ? sub16(u, w) : neg16(w);
    const SweepHit sl = sweepSphereLine(v, p, neg16(m), radiusSum);
    Vec16 p2 = p;
    std::int32_t time = 0;
    Vec16 travel{};
    if (sl.code == kSweepHit) {
        p2 = add16(p, sl.travel);
        time = sl.time;
        travel = sl.travel;
    } else if (sl.code != kSweepWithinReach) {
        return out;
    }
    W32 o = dot(v, p2), n = dot(v, v);
    if (o >= 0 && o <= n) {
        if (limit < time)
            return out;
        halveWhile(o, n, kHalveLimit);
        out = {true, neg16(travel), normalOver(sub16(scaled16(v, o, n), p2), r), time};
        return out;
    }
    // The two ends meet.
    const Vec16 q = o > n ? sub16(v, p) : neg16(p);
    const SweepHit sp = sweepSpherePoint(q, m, radiusSum);
    if (sp.code == kSweepHit && sp.time <= limit)
        out = {true, sp.travel, sp.normal, sp.time};
    return out;
}

}  // namespace tn::game::rkm
