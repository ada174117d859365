#pragma once
// Contacts of a capsule or box mover against the body proxies gathered for a
// sweep: the pair tests and the collectors that run them.
//
// Each pair test first pushes the mover out of a candidate it overlaps
// (`push`, `pushed`), then, unless `bestDistance` is 0, sweeps it along
// `motion` within `toi`; a hit always writes `toi`, and replaces the best
// contact (`bestDistance`, `normal`, `travel`) only with a strictly shorter
// squared travel. True when the swept test found a contact.
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/sphere.h"

namespace tn::game::rkm {

// Capsule mover: ends centre + points[0] and centre + points[1], radius
// halfExtent.x.
bool capsuleVsSphere(Sweep& sweep, const BodyProxy& proxy);
bool capsuleVsCapsule(Sweep& sweep, const BodyProxy& proxy);
bool capsuleVsBox(Sweep& sweep, const BodyProxy& proxy);

// Box mover: halfExtent, rotation (box to world), inverse, boxAxes.
bool boxVsSphere(Sweep& sweep, const BodyProxy& proxy);
bool boxVsCapsule(Sweep& sweep, const BodyProxy& proxy);
bool boxVsBox(Sweep& sweep, const BodyProxy& proxy);

// The collectors: filters, pair test by the proxy's shape, pushes applied to
// `centre`, `end` and `totalPush`, at most 15 owners listed in the request,
// ground and landing flags. True when a pair test reported a contact.
bool collectContacts(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates);
bool collectContactsEntry(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates);
bool collectContacts(BoxMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates);
bool collectContactsEntry(BoxMover, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates);

}  // namespace tn::game::rkm
