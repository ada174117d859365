// Contact tests of a capsule mover against sphere, capsule and box proxies,
// and the capsule collector.
#include "game/rk/rkm/body_contacts.h"
#include "game/rk/rkm/box.h"
#include "game/rk/rkm/contact_collector.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;

bool capsuleVsSphere(Sweep& sweep, const BodyProxy& proxy) {
    // The sphere is tested against the capsule's segment from its +axis end.
    const Vec16 axis = sub16(sweep.points[1], sweep.points[0]);
    const W32 reach = W32(sweep.halfExtent[0]) + proxy.radius;
    Vec16 centre = sweep.centre;
    const Overlap o =
        sphereSegmentOverlap(sub16(proxy.centre, add16(centre, sweep.points[0])), axis, reach.v);
    if (o.overlap) {
        // The push moved the sphere; the capsule moves the other way.
        sweep.push = neg16(o.push);
        sweep.pushed = 1;
        // The sweep test then starts from the pushed-out position.
        centre = sub16(centre, o.push);
    }
    // A best distance already at zero leaves nothing shorter to find, so only the push is
    // recorded.
    if (sweep.bestDistance == 0)
        return false;
    const ShapeHit hit = sweepSphereSegment(sub16(proxy.centre, add16(centre, sweep.points[0])), axis,
                                            neg16(sweep.motion), reach.low16(), sweep.toi);
    if (!hit.hit)
        return false;
    // toi is taken from every hit. Normal and travel are replaced only when the squared travel is
    // shorter than the best so far.
    sweep.toi = trunc16(hit.time);
    const W32 len2 = dot(hit.travel, hit.travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = neg16(hit.normal);
        sweep.travel = neg16(hit.travel);
    }
    return true;
}

bool capsuleVsCapsule(Sweep& sweep, const BodyProxy& proxy) {
    // points[1] is the mover's half axis, so doubling it gives the whole segment. That segment is
    // compared from the mover's start against the proxy's segment from endA along axisAB.
    const Vec16 own = {trunc16(2 * sweep.points[1][0]), trunc16(2 * sweep.points[1][1]),
                       trunc16(2 * sweep.points[1][2])};
    const W32 reach = W32(sweep.halfExtent[0]) + proxy.capsuleRadius;
    Vec16 centre = sweep.centre;
    const CapsulePush o =
        capsuleOverlap(proxy.axisAB, own, sub16(add16(centre, sweep.points[0]), proxy.endA), reach.v);
    if (o.overlap) {
        // Here the offset is mover minus proxy, so the push applies to the mover unnegated.
        sweep.push = o.push;
        sweep.pushed = 1;
        centre = add16(centre, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const ShapeHit hit =
        sweepCapsuleCapsule(proxy.axisAB, own, sub16(add16(centre, sweep.points[0]), proxy.endA),
                            sweep.motion, reach.low16(), sweep.toi);
    if (!hit.hit)
        return false;
    sweep.toi = trunc16(hit.time);
    const W32 len2 = dot(hit.travel, hit.travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = hit.normal;
        sweep.travel = hit.travel;
    }
    return true;
}

bool capsuleVsBox(Sweep& sweep, const BodyProxy& proxy) {
    // In the box's frame.
    Vec16 local = transform(proxy.toLocal, sub16(sweep.centre, proxy.centre));
    const Vec16 halfAxis = transform(proxy.toLocal, sweep.points[1]);
    const Overlap o = capsuleBoxOverlap(proxy.boxHalf, halfAxis, local, sweep.halfExtent[0]);
    if (o.overlap) {
        sweep.push = transform(proxy.toWorld, o.push);
        sweep.pushed = 1;
        // The local position is pushed out before the sweep test.
        local = add16(local, o.push);
    }
    if (sweep.bestDistance == 0)
        return false;
    const ShapeHit hit =
        sweepCapsuleBox(proxy.boxHalf, halfAxis, local, transform(proxy.toLocal, sweep.motion),
                        sweep.halfExtent[0], sweep.toi);
    if (!hit.hit)
        return false;
    // Compared by the squared local travel; toi is written after the
    // comparison.
    const W32 len2 = dot(hit.travel, hit.travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = transform(proxy.toWorld, hit.normal);
        sweep.travel = transform(proxy.toWorld, hit.travel);
    }
    sweep.toi = trunc16(hit.time);
    return true;
}

// Capsule movers share the common collector, which picks the test by proxy shape among these
// three.
bool collectContacts(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates) {
    return detail::collect(body, sweep, request, candidates, capsuleVsSphere, capsuleVsCapsule, capsuleVsBox);
}

bool collectContactsEntry(CapsuleMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates) {
    return collectContacts(tag, body, sweep, request, candidates);
}

}  // namespace tn::game::rkm
