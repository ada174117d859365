// Box primitives: the other box against the three face axes (static and
// swept), and a capsule against the box (static push and swept test).
#include "game/rk/rkm/box.h"

#include <algorithm>

#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

constexpr std::int32_t kHalveLimit = 200000;
constexpr std::int32_t kDeepest = -20000;  // x penetration counts at most this deep

W32 projectedRadius(const std::array<Vec16, 3>& axes, std::size_t k) {
    return wabs(axes[0][k]) + wabs(axes[1][k]) + wabs(axes[2][k]);
}

W32 absOf(std::int16_t v) {
    return wabs(W32(v));
}

// The other two axes of k, in ascending order.
std::array<std::size_t, 2> others(std::size_t k) {
    return k == 0 ? std::array<std::size_t, 2>{1, 2}
                  : (k == 1 ? std::array<std::size_t, 2>{0, 2} : std::array<std::size_t, 2>{0, 1});
}
std::size_t third(std::size_t a, std::size_t b) {
    return 3 - a - b;
}

Vec16 faceNormal(std::size_t k, bool negative) {
    Vec16 n{};
    n[k] = static_cast<std::int16_t>(negative ? -kUnit : kUnit);
    return n;
}

// The point of segment from..from+dir nearest to x, the parameter clamped.
Vec16 nearestOnSegment(Vec16 from, Vec16 dir, Vec16 x) {
    W32 t = dot(sub16(x, from), dir);
    W32 l = dot(dir, dir);
    if (t < 0)
        return from;
    if (t > l)
        return add16(from, dir);
    halveWhile(t, l, kHalveLimit);
    return add16(from, scaled16(dir, t, l));
}

// The capsule end nearer to the face of axis k: c + h when h and c have
// opposite signs on k, else c − h.
Vec16 nearerEnd(Vec16 c, Vec16 h, std::size_t k) {
    const bool opposite = (h[k] < 0 && c[k] > 0) || (h[k] > 0 && c[k] < 0);
    return opposite ? add16(c, h) : sub16(c, h);
}

}  // namespace

bool boxFaceOverlap(Vec16 a, Vec16 half, const std::array<Vec16, 3>& axes, Vec16& push, std::int32_t& depth) {
    depth = kNoFaceDepth;
    for (std::size_t k = 0; k < 3; ++k) {
        const W32 p = W32(half[k]) + projectedRadius(axes, k) - absOf(a[k]);
        if (p <= 0)
            return false;
        const W32 len = p + 1;
        const bool take = k == 0 ? len <= kNoFaceDepth - 1 : len < W32(depth);
        if (take) {
            depth = len.v;
            push = {};
            push[k] = (a[k] < 0 ? -len : len).low16();
        }
    }
    return true;
}

std::int32_t sweepBoxFaces(Vec16 a, Vec16 half, Vec16 m, const std::array<Vec16, 3>& axes, std::int16_t limit,
                           FaceSweep& record) {
    for (std::size_t k = 0; k < 3; ++k) {
        const W32 rk = projectedRadius(axes, k);
        const W32 ak = a[k], mk = m[k], xk = half[k];
        const W32 o = wabs(ak) - xk - rk;
        if (mk == 0) {
            if (o >= 0)
                return kSweepNoContact;
            continue;
        }
        auto keepExit = [&] {
            const W32 dist = mk < 0 ? -ak - xk - rk : xk + rk - ak;
            const W32 t = checkedDiv(dist << 12, mk, 0);
            if (t < W32(record.exit))
                record.exit = t.low16();
        };
        if (o < 0) {
            keepExit();
            continue;
        }
        if ((ak > 0 && mk > 0) || (ak < 0 && mk < 0))
            return 0;
        const W32 speed = wabs(mk);
        if (speed < o)
            return 0;
        const W32 te = checkedDiv(o << 12, speed, 0);
        if (W32(limit) < te)
            return kSweepBeyond;
        if (te > W32(record.entry)) {
            record.entry = te.low16();
            record.normal = faceNormal(k, mk > 0);
            record.gap = o.low16();
            record.speed = speed.low16();
        }
        keepExit();
    }
    return kSweepHit;
}

Overlap capsuleBoxOverlap(Vec16 half, Vec16 h, Vec16 c, std::int32_t radius) {
    Overlap out;
    const W32 r = radius;
    // A centre inside the box first goes to the nearest face.
    if (absOf(c[0]) < half[0] && absOf(c[1]) < half[1] && absOf(c[2]) < half[2]) {
        const W32 dx = std::max(absOf(c[0]) - half[0], W32(kDeepest));
        const W32 dy = absOf(c[1]) - half[1];
        const W32 dz = absOf(c[2]) - half[2];
        const std::size_t face = dz > std::max(dx, dy) ? 2 : (dy > dx ? 1 : 0);
        const W32 onFace = c[face] < 0 ? -W32(half[face]) : W32(half[face]);
        out.push[face] = (onFace - c[face]).low16();
        c[face] = onFace.low16();
        out.overlap = true;
    }
    // Slab check, and the deciding axis (x clamped, x before y before z).
    std::array<W32, 3> s{};
    for (std::size_t k = 0; k < 3; ++k) {
        s[k] = absOf(c[k]) - half[k] - r - absOf(h[k]);
        if (s[k] >= 0)
            return out;
    }
    s[0] = std::max(s[0], W32(kDeepest));
    std::size_t i = 0;
    if (s[1] > s[i])
        i = 1;
    if (s[2] > s[i])
        i = 2;
    const bool opposite = (h[i] < 0 && c[i] > 0) || (h[i] > 0 && c[i] < 0);
    const Vec16 e = opposite ? add16(c, h) : sub16(c, h);
    const Vec16 h2 = {trunc16(2 * h[0]), trunc16(2 * h[1]), trunc16(2 * h[2])};
    const Vec16 axisVec = opposite ? neg16(h2) : h2;
    const W32 side = c[i] < 0 ? -1 : 1;
    const auto [j1, j2] = others(i);
    if (absOf(e[j1]) <= half[j1] && absOf(e[j2]) <= half[j2]) {
        // E lies over the deciding face: push straight out of it.
        const W32 add = side * (W32(half[i]) + r) - e[i];
        out.push[i] = (W32(out.push[i]) + add).low16();
        out.overlap = true;
        return out;
    }
    // The slab of the other axes that the axis enters last picks the edge.
    W32 later = -1;
    std::size_t slab = j1;
    for (std::size_t j : {j1, j2}) {
        if (absOf(e[j]) <= half[j])
            continue;
        const W32 toward = e[j] > 0 ? -W32(axisVec[j]) : W32(axisVec[j]);
        const W32 param = toward > 0 ? checkedDiv((absOf(e[j]) - half[j]) << 12, toward, 0) : W32(0);
        if (param > later) {
            later = param;
            slab = j;
        }
    }
    const std::size_t t = third(i, slab);
    Vec16 edgeStart{};
    edgeStart[i] = (side * half[i]).low16();
    edgeStart[slab] = static_cast<std::int16_t>(e[slab] < 0 ? -half[slab] : half[slab]);
    edgeStart[t] = trunc16(-half[t]);
    Vec16 edgeVec{};
    edgeVec[t] = trunc16(2 * half[t]);
    // Nearest point of the axis to the edge line, clamped to the axis; the
    // nearest edge point to it; the nearest axis point to that.
    const LinePoint lp = closestOnLines(edgeVec, axisVec, sub16(e, edgeStart));
    Vec16 onAxis = lp.s < 0 ? e : (lp.s > kWholeStep ? add16(e, axisVec) : add16(lp.p, edgeStart));
    const Vec16 onBox = nearestOnSegment(edgeStart, edgeVec, onAxis);
    onAxis = nearestOnSegment(e, axisVec, onBox);
    const Vec16 sep = sub16(onAxis, onBox);
    const W32 d = dot(sep, sep);
    const W32 atLater = W32(e[i]) + ((W32(axisVec[i]) * later) >> 12);
    const bool inside = wabs(atLater) < half[i];
    if (d >= r * r && !inside)
        return out;
    const W32 v = (d.v & kRootSkipBit) ? W32(kSkippedRoot) : W32(rootHalfEven((d << 8).v) >> 4);
    // A zero distance (the axis through the edge) has no direction: no push.
    const W32 num = inside ? r + v + 2 : r + 2 - v;
    const W32 den = inside ? -v : v;
    for (std::size_t k = 0; k < 3; ++k)
        out.push[k] = (W32(out.push[k]) + checkedDiv(W32(sep[k]) * num, den, 0)).low16();
    out.overlap = true;
    return out;
}

ShapeHit sweepCapsuleBox(Vec16 half, Vec16 h, Vec16 c, Vec16 m, std::int32_t radius, std::int16_t limit) {
    ShapeHit out;
    const W32 r = radius;
    if (absOf(c[0]) < half[0] && absOf(c[1]) < half[1] && absOf(c[2]) < half[2])
        return out;

    // Marked edges, one per direction: the signs of the corner on the two
    // other axes (the first marking keeps its sides).
    struct Edge {
        bool marked = false;
        std::array<bool, 3> negative{};
    };
    std::array<Edge, 3> edges{};
    auto mark = [&](std::size_t k, Vec16 point) {
        for (std::size_t j : others(k)) {
            if (absOf(point[j]) <= half[j])
                continue;
            Edge& edge = edges[third(k, j)];
            if (edge.marked)
                continue;
            edge.marked = true;
            edge.negative = {};
            edge.negative[k] = point[k] < 0;
            edge.negative[j] = point[j] < 0;
        }
    };

    bool crossedOutside = false;
    std::int32_t crossTime = 0;
    Vec16 crossTravel{};
    for (std::size_t k = 0; k < 3; ++k) {
        if (absOf(c[k]) < half[k])
            continue;
        const Vec16 e = nearerEnd(c, h, k);
        const W32 g = absOf(e[k]) - r - half[k];
        const auto [j1, j2] = others(k);
        if (g < 0) {
            if (absOf(e[j1]) > half[j1] || absOf(e[j2]) > half[j2]) {
                mark(k, e);
            } else if (crossedOutside) {
                out = {true, crossTravel, faceNormal(k, e[k] < 0), crossTime};
                return out;
            }
            continue;
        }
        const W32 mk = m[k];
        if ((mk > 0 && e[k] > 0) || (mk < 0 && e[k] < 0))
            return out;
        const W32 speed = wabs(mk);
        if (mk == 0 || speed < g)
            return out;
        const W32 time = checkedDiv(g << 12, speed, 0);
        if (time > W32(limit))
            return out;
        const Vec16 travel = scaled16(m, g, speed);
        const Vec16 moved = add16(e, travel);
        if (absOf(moved[j1]) <= half[j1] && absOf(moved[j2]) <= half[j2]) {
            out = {true, travel, faceNormal(k, moved[k] < 0), time.v};
            return out;
        }
        crossedOutside = true;
        crossTime = time.v;
        crossTravel = travel;
        mark(k, moved);
    }

    // Edge phase: the capsule axis against each marked edge line.
    const Vec16 h2 = {trunc16(2 * h[0]), trunc16(2 * h[1]), trunc16(2 * h[2])};
    const Vec16 lowEnd = sub16(c, h);
    bool have = false;
    std::int32_t bestTime = -1;
    Vec16 bestTravel{}, bestNormal{}, bestStart{}, bestVec{};
    for (std::size_t t = 0; t < 3; ++t) {
        if (!edges[t].marked)
            continue;
        Vec16 start{}, vec{};
        for (std::size_t a = 0; a < 3; ++a)
            start[a] = a == t ? trunc16(-half[a]) : trunc16(edges[t].negative[a] ? -half[a] : half[a]);
        vec[t] = trunc16(2 * half[t]);
        const SweepHit hit = sweepLineLine(vec, h2, sub16(lowEnd, start), m, radius);
        if (hit.code == kSweepNoContact || hit.code == kSweepApart || hit.code == kSweepBeyond)
            return out;
        if (hit.code == kSweepWithinReach) {
            if (!have) {
                have = true;
                bestTime = 0;
                bestTravel = {};
                bestNormal = hit.normal;
                bestStart = start;
                bestVec = vec;
            }
            continue;
        }
        if (hit.code != kSweepHit || hit.time < 0)
            continue;
        if (hit.time > limit)
            return out;
        if (hit.time > bestTime) {
            have = true;
            bestTime = hit.time;
            bestTravel = hit.travel;
            bestNormal = hit.normal;
            bestStart = start;
            bestVec = vec;
        }
    }
    if (!have)
        return out;
    // The nearest points must lie on the edge and on the axis; otherwise an
    // end of one meets the other, which the capsule pair test resolves.
    const Vec16 w = sub16(lowEnd, bestStart);
    const LinePoint lp = closestOnLines(bestVec, h2, w);
    const W32 along = dot(bestVec, lp.p);
    if (static_cast<std::uint32_t>(lp.s) > static_cast<std::uint32_t>(kWholeStep) || along < 0 ||
        along > dot(bestVec, bestVec)) {
        return sweepCapsuleCapsule(bestVec, h2, w, m, r.low16(), limit);
    }
    out = {true, bestTravel, bestNormal, bestTime};
    return out;
}

}  // namespace tn::game::rkm
