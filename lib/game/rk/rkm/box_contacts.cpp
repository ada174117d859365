// Contact tests of an oriented box mover against sphere, capsule and box
// proxies, and the box collector. The sphere and capsule tests run in the
// moving box's frame with the other shape moving against it; the box pair
// test uses separating axes: both boxes' face axes and the nine cross
// products of their edges.
#include <algorithm>
#include <array>

#include "game/rk/rkm/body_contacts.h"
#include "game/rk/rkm/box.h"
#include "game/rk/rkm/contact_collector.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

constexpr std::int32_t kStaticEdgeLimit = 20000;
constexpr std::int32_t kSweptEdgeLimit = 32000;

// The other shape's result in the box frame, turned to world and reversed
// (the test moved the other shape; the box moves the other way).
Vec16 backToWorld(const Sweep& sweep, Vec16 local) {
    return neg16(transform(sweep.rotation, local));
}

// Swept sphere or capsule result in the box frame: toi first, then the best
// contact for a shorter squared travel.
bool acceptLocal(Sweep& sweep, const ShapeHit& hit) {
    if (!hit.hit)
        return false;
    sweep.toi = trunc16(hit.time);
    const W32 len2 = dot(hit.travel, hit.travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = backToWorld(sweep, hit.normal);
        sweep.travel = backToWorld(sweep, hit.travel);
    }
    return true;
}

// Scaled axes of a box: column j of its box-to-world matrix × half extent j,
// each product >> 12.
std::array<Vec16, 3> scaledAxes(const MATRIX& toWorld, Vec16 half) {
    std::array<Vec16, 3> out{};
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t r = 0; r < 3; ++r)
            out[j][r] = ((W32(toWorld.m[r][j]) * half[j]) >> 12).low16();
    return out;
}

W32 projected(const V& c, const std::array<Vec16, 3>& axes) {
    return wabs(dot(c, widen(axes[0]))) + wabs(dot(c, widen(axes[1]))) + wabs(dot(c, widen(axes[2])));
}

// c reduced one bit at a time while the sum of the squares of its components
// >> 8 (each kept to 16 bits) exceeds the limit, the sum quartered per bit.
V reduceEdge(V c, std::int32_t limit) {
    W32 sum = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        const W32 s = W32((c[a] >> 8).low16());
        sum += s * s;
    }
    while (sum > limit) {
        c = c >> 1;
        sum >>= 2;
    }
    return c;
}

}  // namespace

bool boxVsSphere(Sweep& sweep, const BodyProxy& proxy) {
    Vec16 local = transform(sweep.inverse, sub16(proxy.centre, sweep.centre));
    const Vec16 motion = transform(sweep.inverse, sweep.motion);
    const Overlap o = sphereBoxOverlap(local, sweep.halfExtent, proxy.radius);
    if (o.overlap) {
        sweep.push = backToWorld(sweep, o.push);
        sweep.pushed = 1;
        local = add16(local, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    return acceptLocal(sweep, sweepSphereBox(local, sweep.halfExtent, neg16(motion), trunc16(proxy.radius),
                                             sweep.toi, sweep.boxScratch));
}

bool boxVsCapsule(Sweep& sweep, const BodyProxy& proxy) {
    Vec16 local = transform(sweep.inverse, sub16(proxy.centre, sweep.centre));
    const Vec16 motion = transform(sweep.inverse, sweep.motion);
    const Vec16 halfAxis = transform(sweep.inverse, Vec16{static_cast<std::int16_t>(proxy.axisAB[0] >> 1),
                                                          static_cast<std::int16_t>(proxy.axisAB[1] >> 1),
                                                          static_cast<std::int16_t>(proxy.axisAB[2] >> 1)});
    const Overlap o = capsuleBoxOverlap(sweep.halfExtent, halfAxis, local, proxy.capsuleRadius);
    if (o.overlap) {
        sweep.push = backToWorld(sweep, o.push);
        sweep.pushed = 1;
        local = add16(local, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    return acceptLocal(sweep, sweepCapsuleBox(sweep.halfExtent, halfAxis, local, neg16(motion),
                                              proxy.capsuleRadius, sweep.toi));
}

bool boxVsBox(Sweep& sweep, const BodyProxy& proxy) {
    const Vec16 p = sweep.centre;
    const std::array<Vec16, 3> a = sweep.boxAxes;
    const std::array<Vec16, 3> b = scaledAxes(proxy.toWorld, proxy.boxHalf);
    std::array<Vec16, 3> am{}, bc{};
    for (std::size_t j = 0; j < 3; ++j) {
        am[j] = transformPerTerm(proxy.toLocal, a[j]);
        bc[j] = transformPerTerm(sweep.inverse, b[j]);
    }

    // Static part: the shallowest of the face and edge axes.
    Vec16 start = p;
    [&] {
        Vec16 facePush{};
        std::int32_t depth = kNoFaceDepth;
        Vec16 push1{};
        std::int32_t depth1 = 0;
        if (!boxFaceOverlap(transform(proxy.toLocal, sub16(p, proxy.centre)), proxy.boxHalf, am, push1,
                            depth1))
            return;
        if (depth1 < kNoFaceDepth) {
            facePush = transform(proxy.toWorld, push1);
            depth = depth1;
        }
        Vec16 push2{};
        std::int32_t depth2 = 0;
        if (!boxFaceOverlap(transform(sweep.inverse, sub16(proxy.centre, p)), sweep.halfExtent, bc, push2,
                            depth2))
            return;
        if (depth2 < depth) {
            depth = depth2;
            facePush = backToWorld(sweep, push2);
        }
        const V rel = widen(sub16(p, proxy.centre));
        bool haveEdge = false;
        W32 bestSq = 0;
        V bestAxis{};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                V c = reduceEdge(cross(a[i], b[j]), kStaticEdgeLimit);
                W32 y = dot(c, c);
                if (y <= 24)
                    continue;
                W32 d = dot(c, rel);
                if (d < 0) {
                    d = -d;
                    c = -c;
                }
                const W32 ra = projected(c, a), rb = projected(c, b);
                if (ra < d - rb)
                    return;  // separated along c: no push
                W32 o = ra - (d - rb);
                if (o > 32000) {
                    while (o >= 64002) {
                        o >>= 1;
                        y >>= 2;
                    }
                    o >>= 1;
                    y >>= 2;
                    if (y < 4)
                        continue;
                }
                const W32 sq = checkedDiv(o * o, y, INT32_MAX);
                if (!haveEdge || sq < bestSq) {
                    haveEdge = true;
                    bestSq = sq;
                    bestAxis = c;
                }
            }
        }
        Vec16 chosen = facePush;
        if (haveEdge) {
            const W32 e = W32(rootHalfEven(bestSq.v)) + 3;
            const W32 l = rootHalfEven(dot(bestAxis, bestAxis).v);
            if (e < W32(depth))
                chosen = {checkedDiv(bestAxis.x * e, l, 0).low16(), checkedDiv(bestAxis.y * e, l, 0).low16(),
                          checkedDiv(bestAxis.z * e, l, 0).low16()};
        }
        sweep.push = add16(sweep.push, chosen);
        sweep.pushed = 1;
        start = add16(p, chosen);
    }();

    if (sweep.bestDistance == 0)
        return false;

    // Swept part: face axes of the candidate, then of the moving box.
    FaceSweep rec1;
    if (sweepBoxFaces(transform(proxy.toLocal, sub16(start, proxy.centre)), proxy.boxHalf,
                      transform(proxy.toLocal, sweep.motion), am, sweep.toi, rec1) != kSweepHit)
        return false;
    W32 entry = rec1.entry;
    Vec16 normal = rec1.entry == kEntryStart ? Vec16{} : transform(proxy.toWorld, rec1.normal);
    W32 gap = rec1.gap, speed = rec1.speed;
    if (W32(rec1.exit) < entry)
        return false;
    FaceSweep rec2;
    if (sweepBoxFaces(transform(sweep.inverse, sub16(proxy.centre, start)), sweep.halfExtent,
                      transform(sweep.inverse, neg16(sweep.motion)), bc, sweep.toi, rec2) != kSweepHit)
        return false;
    if (entry < W32(rec2.entry)) {
        entry = rec2.entry;
        normal = backToWorld(sweep, rec2.normal);
        gap = rec2.gap;
        speed = rec2.speed;
    }
    W32 exit = std::min(W32(rec1.exit), W32(rec2.exit));
    if (exit < entry)
        return false;

    // Edge axes.
    const V rel = widen(sub16(start, proxy.centre));
    const V motion = widen(sweep.motion);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            V c = reduceEdge(cross(a[i], b[j]), kSweptEdgeLimit);
            const W32 cc = dot(c, c);
            if (cc < 25)
                continue;
            W32 v = dot(c, motion);
            W32 d = dot(c, rel);
            const W32 r = projected(c, a) + projected(c, b);
            if (v > 0) {
                c = -c;
                v = -v;
                d = -d;
            }
            const W32 s = wabs(v);
            if (v == 0) {
                if (wabs(d) - r < 0)
                    continue;
                return false;
            }
            W32 g = wabs(d) - r;
            bool exitOnly = false;
            if (g < 0) {
                W32 overlap = r - wabs(d), y = cc;
                if (overlap > 31999) {
                    while (overlap >= 64002) {
                        overlap >>= 1;
                        y >>= 2;
                    }
                }
                // The halving leaves overlaps up to 64001, whose square does
                // not fit in 32 bits: wrapped, a deep overlap read as a
                // shallow one and ended the test, letting boxes pass
                // through each other. The square is taken in 64 bits.
                if (std::int64_t{overlap.v} * overlap.v > y.v)
                    exitOnly = true;
                else
                    g = 0;
            }
            // A deep overlap along this axis only limits the exit; otherwise
            // the box must approach along it within the motion.
            if (!exitOnly && (d < 0 || s < g))
                return false;
            if (!exitOnly) {
                W32 se = s, ge = g;
                while (se > kSweptEdgeLimit) {
                    se >>= 1;
                    ge >>= 1;
                }
                const W32 te = checkedDiv(ge * 4096, se, 0);
                if (te > entry) {
                    if (te > W32(sweep.toi))
                        return false;
                    entry = te;
                    normal = narrow(c);
                    gap = ge;
                    speed = se;
                }
            }
            W32 q = d + r, sx = s;
            if (sx >= q) {
                while (q > kSweptEdgeLimit) {
                    q >>= 1;
                    sx >>= 1;
                }
                exit = std::min(exit, checkedDiv(q * 4096, sx, 0));
            }
        }
    }
    if (exit < entry || entry < 0 || W32(sweep.toi) < entry)
        return false;
    sweep.toi = entry.low16();
    const Vec16 travel = scaled16(sweep.motion, gap, speed);
    const W32 len2 = dot(travel, travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = normal;
        sweep.travel = travel;
    }
    return true;
}

bool collectContacts(BoxMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates) {
    return detail::collect(body, sweep, request, candidates, boxVsSphere, boxVsCapsule, boxVsBox);
}

bool collectContactsEntry(BoxMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates) {
    return collectContacts(tag, body, sweep, request, candidates);
}

}  // namespace tn::game::rkm
