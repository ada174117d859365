#pragma once
// The sweep driver: one body through one tick. Turns the stored velocity and
// the requested step into this tick's motion (gravity, per-axis response),
// builds the shape in world space, gathers level polygons and bodies, runs
// the contact solver and the sensing routines, lists the bodies touched,
// calls the context's callback and writes velocity and contact flags back.
// The body's `position` is read, never moved: the displacement achieved is
// the request's `moved`.
#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// `limits` may be null (no limits: speed 4096, all limit flags 0). The
// sweep's members from `toi` to the second box axis's y are put back as they
// were on entry, also when the callback throws.
void sweep(Body& body, SweepRequest& request, const SweepLimits* limits, Sweep& record,
           const SweepContext& context);

}  // namespace tn::game::rkm
