// Contact tests of a sphere mover against the body proxies gathered for a
// sweep, and the collector that runs them.
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/wrap_int.h"

namespace tn::game::rkm {
namespace {

Vec16 sub16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] - b[0]), trunc16(a[1] - b[1]), trunc16(a[2] - b[2])};
}
Vec16 add16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] + b[0]), trunc16(a[1] + b[1]), trunc16(a[2] + b[2])};
}
W32 squaredLength(Vec16 v) {
    return W32(v[0]) * v[0] + W32(v[1]) * v[1] + W32(v[2]) * v[2];
}
// Each row's three products summed in 32 bits, >> 12.
Vec16 rotate(const MATRIX& m, Vec16 v) {
    Vec16 out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = ((W32(m.m[r][0]) * v[0] + W32(m.m[r][1]) * v[1] + W32(m.m[r][2]) * v[2]) >> 12).low16();
    return out;
}

// The acceptance shared by the three tests: a hit within `toi` sets `toi`;
// only a travel shorter than the best so far replaces the best contact.
void accept(Sweep& sweep, std::int32_t time, Vec16 travel, Vec16 normal, W32 travelSquared) {
    sweep.toi = static_cast<std::int16_t>(time);
    if (travelSquared < sweep.bestDistance) {
        sweep.bestDistance = travelSquared.v;
        sweep.normal = normal;
        sweep.travel = travel;
    }
}

}  // namespace

bool sphereVsSphere(Sweep& sweep, const BodyProxy& proxy) {
    Vec16 rel = sub16(sweep.centre, proxy.centre);
    const W32 reach = W32(sweep.boundRadius) + proxy.radius;
    const W32 length2 = squaredLength(rel);
    if (length2 < reach * reach) {
        const W32 dist = distanceOfSquare(length2.v);
        const W32 divisor = dist < 1 ? W32(1) : dist;
        const W32 f = reach - dist + 1;
        for (std::size_t a = 0; a < 3; ++a)
            sweep.push[a] = W32(wrap32(checkedDiv((W32(rel[a]) * f).v, divisor.v, 0))).low16();
        sweep.pushed = 1;
        rel = add16(rel, sweep.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const SweepHit hit = sweepSpherePoint(rel, sweep.motion, reach.v);
    if (hit.code != kSweepHit || hit.time > sweep.toi)
        return false;
    accept(sweep, hit.time, hit.travel, hit.normal, squaredLength(hit.travel));
    return true;
}

bool sphereVsCapsule(Sweep& sweep, const BodyProxy& proxy) {
    const W32 reach = W32(sweep.boundRadius) + proxy.capsuleRadius;
    Vec16 centre = sweep.centre;
    const Overlap o = sphereSegmentOverlap(sub16(centre, proxy.endA), proxy.axisAB, reach.v);
    if (o.overlap) {
        sweep.push = o.push;
        sweep.pushed = 1;
        centre = add16(centre, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const ShapeHit hit =
        sweepSphereSegment(sub16(centre, proxy.endA), proxy.axisAB, sweep.motion, reach.low16(), sweep.toi);
    if (!hit.hit)
        return false;
    accept(sweep, hit.time, hit.travel, hit.normal, squaredLength(hit.travel));
    return true;
}

bool sphereVsBox(Sweep& sweep, const BodyProxy& proxy) {
    Vec16 local = rotate(proxy.toLocal, sub16(sweep.centre, proxy.centre));
    const Vec16 motion = rotate(proxy.toLocal, sweep.motion);
    const Overlap o = sphereBoxOverlap(local, proxy.boxHalf, sweep.boundRadius);
    if (o.overlap) {
        sweep.push = rotate(proxy.toWorld, o.push);
        sweep.pushed = 1;
        local = add16(local, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const ShapeHit hit =
        sweepSphereBox(local, proxy.boxHalf, motion, sweep.boundRadius, sweep.toi, sweep.boxScratch);
    if (!hit.hit)
        return false;
    // Compared by the squared local travel; toi is written after the
    // comparison.
    const W32 local2 = squaredLength(hit.travel);
    if (local2 < sweep.bestDistance) {
        sweep.bestDistance = local2.v;
        sweep.normal = rotate(proxy.toWorld, hit.normal);
        sweep.travel = rotate(proxy.toWorld, hit.travel);
    }
    sweep.toi = static_cast<std::int16_t>(hit.time);
    return true;
}

bool collectContacts(SphereMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates) {
    constexpr std::int16_t kGroundNormalY = -11000;  // steeper than about 42° from level
    sweep.totalPush = {};
    bool result = false;
    for (int i = 0; i < sweep.candidateCount; ++i) {
        BodyProxy& proxy = *candidates[i];
        Body& owner = *proxy.owner;
        if (proxy.flags & kProxyDisabled)
            continue;
        if ((body.kindFlags & 0x2000000) && !(proxy.flags & kProxyFilterB))
            continue;
        if (proxy.flags & kProxyFilterA)
            continue;
        if ((body.contactFlags2 & 0x1000) && (owner.kindFlags & 0x10000000))
            continue;
        if ((body.collideFlags & 0x400000) && (owner.kindFlags & 0x4000000))
            continue;
        if ((body.kindFlags & 0x4000000) && (owner.collideFlags & 0x400000))
            continue;

        bool contact = false;
        if (proxy.flags & kProxySphere)
            contact = sphereVsSphere(sweep, proxy);
        else if (proxy.flags & kProxyCapsule)
            contact = sphereVsCapsule(sweep, proxy);
        else if (proxy.flags & kProxyBox)
            contact = sphereVsBox(sweep, proxy);
        if (contact) {
            sweep.touchedBody = &owner;
            if (sweep.normal[1] < kGroundNormalY)
                sweep.groundSurface = nullptr;
            result = true;
        }
        if (!sweep.pushed)
            continue;
        sweep.centre = add16(sweep.centre, sweep.push);
        sweep.end = add16(sweep.end, sweep.push);
        sweep.totalPush = add16(sweep.totalPush, sweep.push);
        sweep.push = {};
        sweep.pushedEver = 1;
        sweep.pushed = 0;
        if (!(owner.state & kBodyListed)) {
            owner.state |= kBodyListed;
            if (request.touchedCount <= kMaxTouched - 1)
                request.touched[static_cast<std::size_t>(request.touchedCount++)] = &owner;
        }
        if (contact && sweep.normal[1] < kGroundNormalY) {
            const std::int16_t dy = sweep.motion[1];
            if (owner.kindFlags & 0x8) {
                body.contactFlags |= 0x8;
                request.primary = &owner;
                if (dy > 180) {
                    body.resultFlags |= 0x1;
                    request.moveEvents |= 0x1;
                    owner.contactFlags |= 0x10;
                } else if (dy > 20) {
                    owner.contactFlags |= 0x10;
                }
            } else {
                body.resultFlags |= 0x2;
                owner.resultFlags |= 0x4;
                if (dy > 20)
                    owner.contactFlags |= 0x10;
            }
        }
    }
    return result;
}

bool collectContactsEntry(SphereMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates) {
    return collectContacts(tag, body, sweep, request, candidates);
}

}  // namespace tn::game::rkm
