#pragma once
// The moving shape of a sweep against one convex level polygon: sphere, foot
// probe, capsule and oriented box, each as a plane rejection, a static push
// out of the polygon and a swept test that keeps the nearest contact; and the
// limit that keeps the pushes of other bodies from carrying the shape through
// the level.
//
// A polygon is one slot of the polygon list: its record in the collision
// view's block (plane normal n, 1.0 = 0x4000, pointing to the front; plane
// distance d; edges with outward plane normals e_k and start vertices V_k)
// and its edge distances. For a point X the plane value pv(X) = n·X + d is
// the signed distance × 0x4000 and the edge value ev_k(X) = e_k·X +
// edgeDistance[k] the distance outside edge k × 0x4000. An edge-count word
// with bit 15 set counts as no edges.
#include <cstdint>

#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// Surface code bits read here.
inline constexpr std::uint32_t kSurfaceOneSided = 0x200;  // ignored unless moved toward
inline constexpr std::uint32_t kSurfaceNoBodies = 0x30;   // left out of the dispatch and the limit

// Codes of the static tests.
inline constexpr std::int32_t kPolygonClear = 0;  // the capsule is clear of the plane
inline constexpr std::int32_t kPolygonNoPush = 2;
inline constexpr std::int32_t kPolygonPushed = 4;

// The entry kept by the box test: the latest entry time over the separating
// axes, its normal, and the gap and speed that give its travel.
struct PolygonEntry {
    std::int32_t entry = 0;
    std::int32_t exit = 0;
    Vec16 normal{};
    std::int32_t gap = 0;
    std::int32_t speed = 0;
};

bool sphereVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view);
bool footVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view);
bool capsuleVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view);
bool boxVsPolygon(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view, PolygonEntry& entry);

struct PolygonPush {
    std::int32_t code = kPolygonNoPush;
    Vec16 push{};
};
PolygonPush spherePolygonOverlap(Vec16 centre, std::int32_t radius, const PolygonSlot& slot,
                                 const CollisionView& view);
// Adds its push to the sweep's `push`.
std::int32_t capsulePolygonOverlap(Sweep& sweep, const PolygonSlot& slot, const CollisionView& view);

// Moves `centre` back along `totalPush` as far as the listed polygons allow:
// the game's rule, and a polygon whose plane the centre's own path crosses
// within its edges blocks too (the source says when and why).
void limitPush(Sweep& sweep, const PolygonList& list, const CollisionView& view);
// The push limitPush tests from `centre` − `totalPush`: `totalPush`
// lengthened by `innerRadius`.
Vec16 extendedPush(const Sweep& sweep);

}  // namespace tn::game::rkm
