#pragma once
// The parts of the level polygon gathering that its two files share: the
// game's gathering (collision_view.cpp: the block's records, the filters and
// limits of one gathering, taken in leaf order) and our mends to it
// (gather_mends.cpp: the leaf walk the game's steps take their leaves from,
// and the cover a gathering records). Only those two files include it.
#include <cstdint>
#include <vector>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/gather_mends.h"
#include "game/rk/rkm/records.h"

namespace tn::game::rkm::gather_detail {

inline std::int16_t i16(const std::uint8_t* p) {
    return loadI16LE(p);
}
inline std::uint16_t u16(const std::uint8_t* p) {
    return loadU16LE(p);
}

inline bool isInner(const std::uint8_t* node) {
    return (node[2] & 1) != 0;
}

// The centre of child `child` of the cell around c whose children have half
// size o: x up for bit 0, z up for bit 1, y down (toward minus) for bit 2.
inline Vec16 childCentre(Vec16 c, std::int32_t o, unsigned child) {
    return {trunc16((child & 1) ? c[0] + o : c[0] - o), trunc16((child & 4) ? c[1] - o : c[1] + o),
            trunc16((child & 2) ? c[2] + o : c[2] - o)};
}

// Slots used counting slot 0, or 0 when no slot was filled.
inline int usedSlots(const GatherCover& cover) {
    return (cover.further > 0 || cover.groundIn) ? cover.further + 1 : 0;
}

// The marks of one gathering: polygons marked with `listed` (already in the
// list; 0 for none) are passed by; one examined by an earlier gathering of
// the list is examined again but not counted again, except one examined
// only by the abandoned gathering `redone` (0 for none).
struct Marking {
    std::uint32_t listed = 0;
    std::uint32_t redone = 0;
};

// The game's steps (collision_view.cpp).

// Whether a polygon that reaches the gathering passes its filters (plane,
// bounding sphere, surface flags, edge planes).
bool accepted(const CollisionView& view, const std::uint8_t* poly, Vec16 centre, std::int16_t radius,
              const Body* body);

// Lists an accepted polygon (slot 0 when it is the body's ground polygon)
// with its edge distances. False when a limit is reached: no room for its
// distances (it is then not listed), or the slots or distances now past
// their limits.
bool listPolygon(const CollisionView& view, const std::uint8_t* poly, PolygonList& list);

// Marks a polygon of a leaf as examined by this gathering. Returns 1 when
// it is to be examined, 0 when it is passed by, -1 when the mark limit is
// reached.
int examine(CollisionView& view, GatherCover& cover, std::uint16_t ref, Marking m);

// Starts the leaves of a gathering around (centre, radius) in the view's
// leaf list: the probes' now, and those they missed as the gathering takes
// them (gatherInto) or at once (finishWalk, gather_mends.cpp).
void findLeaves(CollisionView& view, Vec16 centre, std::int16_t radius);

// One gathering around (centre, radius) into `list`, marking with the view's
// epoch and continuing the counts of the list's cover, in the order of the
// view's leaves, walking for more as it needs them. `limited` tells whether
// a limit stopped it; when none did, the walk has ended.
int gatherInto(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list, Marking m,
               bool& limited);

// The mends the game's steps call (gather_mends.cpp).

// Starts the walk for the leaves a cube of half size b around p reaches that
// are not in `out` yet.
void startWalk(CollisionView& view, Vec16 p, std::int16_t b, const std::vector<LeafCell>& out);

// Takes one node off the walk, appending to `out` the leaves among its
// children that the cube reaches and that are not in `out` yet. False when
// the walk has ended (done, or stopped at a limit: `whole` tells).
bool stepWalk(CollisionView& view, std::vector<LeafCell>& out);

// Records a sphere whose gathering was whole in the list's cover.
void addSphere(GatherCover& cover, Vec16 centre, std::int16_t radius);
// Records the sphere as covered only nearer the path than `reach` (what
// the gathering left out lies that far from it, or farther).
void setPartialCover(GatherCover& cover, Vec16 centre, std::int16_t radius, const GatherPath& path,
                     double reach);

}  // namespace tn::game::rkm::gather_detail
