#pragma once
// Sensing after the contact solver: the player characters' ledge and wall
// catches, the box sensors that report which sides of a body have a box body
// next to them, and dropping a body's attachment.
#include <array>
#include <cstdint>

#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// Six wall-catch probes (x, y, z, 0) ahead of the body: two side probes that
// must both hit, then four that report into bits 0-3 of `contactWord2`.
inline constexpr int kWallProbeCount = 6;
using WallProbeTable = std::array<std::array<std::int16_t, 4>, kWallProbeCount>;
extern const WallProbeTable kWallProbes;

// Ledge catch: finds an open floor edge (or the top edge of a ledge box body)
// within reach of the body and places and turns the body to hang from it.
void hangFromLedge(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list,
                   BodyProxy* const* candidates, const CollisionView& view);
// Wall catch: both side probes on one climbable wall turn the body to face
// it and hang there; otherwise the body falls.
void grabWall(Body& body, Sweep& sweep, const PolygonList& list, const CollisionView& view,
              const WallProbeTable& probes);
// Clears the `contactWord` bit of each side that has a sensed box body next
// to it.
void senseBoxes(Body& body, const Sweep& sweep, BodyProxy* const* candidates);
// Drops the body's attachment to its parent.
void detach(Body& body);

}  // namespace tn::game::rkm
