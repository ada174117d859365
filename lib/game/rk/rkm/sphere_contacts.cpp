// Contact tests of a sphere mover against the body proxies gathered for a
// sweep, and the collector that runs them.
#include "game/rk/rkm/contact_collector.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/rk/rkm/wrap_int.h"

namespace tn::game::rkm {
namespace {

using vec::add16;
using vec::sub16;
// Squared length as a 32-bit dot product, so it wraps for components past about 26,000.
W32 squaredLength(Vec16 v) {
    return vec::dot(v, v);
}
// The matrix unit's plain transform (rows summed in 32 bits, >> 12).
Vec16 rotate(const MATRIX& m, Vec16 v) {
    return vec::transform(m, v);
}

// The acceptance shared by the three tests: a hit within `toi` sets `toi`;
// only a travel shorter than the best so far replaces the best contact.
void accept(Sweep& sweep, std::int32_t time, Vec16 travel, Vec16 normal, W32 travelSquared) {
    // A hit is only accepted with a time no later than toi, so toi only shrinks and each later
    // candidate must beat the earliest contact found so far.
    sweep.toi = static_cast<std::int16_t>(time);
    if (travelSquared < sweep.bestDistance) {
        sweep.bestDistance = travelSquared.v;
        sweep.normal = normal;
        sweep.travel = travel;
    }
}

}  // namespace

bool sphereVsSphere(Sweep& sweep, const BodyProxy& proxy) {
    // rel is the mover's centre relative to the proxy's centre.
    Vec16 rel = sub16(sweep.centre, proxy.centre);
    const W32 reach = W32(sweep.boundRadius) + proxy.radius;
    const W32 length2 = squaredLength(rel);
    // On overlap the push moves the centre to one unit beyond reach: rel (30,0,0), reach 50, dist
    // 30 gives f 21, push 21, rel 51.
    if (length2 < reach * reach) {
        const W32 dist = distanceOfSquare(length2.v);
        // At coincident centres dist is 0; the divisor is clamped to 1 and the zero rel gives a
        // zero push.
        const W32 divisor = dist < 1 ? W32(1) : dist;
        const W32 f = reach - dist + 1;
        for (std::size_t a = 0; a < 3; ++a)
            sweep.push[a] = W32(wrap32(checkedDiv((W32(rel[a]) * f).v, divisor.v, 0))).low16();
        sweep.pushed = 1;
        rel = add16(rel, sweep.push);
    }
    // A best of 0 means a contact with no travel; no squared travel can be smaller, so the swept
    // test is skipped, but the push above still applies.
    if (sweep.bestDistance == 0)
        return false;
    const SweepHit hit = sweepSpherePoint(rel, sweep.motion, reach.v);
    // Codes other than a hit (within reach, apart, beyond, no contact) report nothing.
    if (hit.code != kSweepHit || hit.time > sweep.toi)
        return false;
    accept(sweep, hit.time, hit.travel, hit.normal, squaredLength(hit.travel));
    return true;
}

bool sphereVsCapsule(Sweep& sweep, const BodyProxy& proxy) {
    const W32 reach = W32(sweep.boundRadius) + proxy.capsuleRadius;
    Vec16 centre = sweep.centre;
    // The capsule is the segment from endA along axisAB, widened by reach.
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
    // Centre and motion are taken into the box frame; the push is rotated back to world, while
    // local keeps the local push.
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
        // Normal and travel are stored in world space.
        sweep.normal = rotate(proxy.toWorld, hit.normal);
        sweep.travel = rotate(proxy.toWorld, hit.travel);
    }
    sweep.toi = static_cast<std::int16_t>(hit.time);
    return true;
}

bool collectContacts(SphereMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates) {
    // The three pair tests are handed to the shared collector, which runs one per candidate.
    return detail::collect(body, sweep, request, candidates, sphereVsSphere, sphereVsCapsule, sphereVsBox);
}

bool collectContactsEntry(SphereMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates) {
    return collectContacts(tag, body, sweep, request, candidates);
}

}  // namespace tn::game::rkm
