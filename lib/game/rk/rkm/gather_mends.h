#pragma once
// Our mends to the level polygon gathering of collision_view.h, and where
// each departs from the game's rule:
// - the leaf walk (gatherMissedLeaves): the game gathers from the leaves of
//   its fifteen probe points alone, and a leaf smaller than the query cube can
//   lie between them; the walk adds every leaf the cube reaches, after the
//   probes' (gatherPolygons takes them as it needs them);
// - the cover (gatherCovers): what a list's gatherings looked at whole, so
//   that a sweep knows when its shape would leave it;
// - the widening (widenGathering, gatherMore): the game gathers once per
//   sweep, and a push or a partner's share can carry the shape beyond that
//   sphere; the list is then gathered again around the shape's path, nearest
//   the path first where a limit of the gathering or a cap of the walk would
//   otherwise leave out what the path meets (the nearest walk, in the
//   source). It is also the one mechanism that gathers a cut first
//   gathering again: the game keeps what fits in the list's limits, in leaf
//   order, and a long motion over a floor of many polygons fills the list
//   before the wall ahead; a list a limit stopped covers nothing, so the
//   solver's first pass finds its path uncovered and gathers the sphere
//   around it afresh, nearest the path first;
// - the cut first gathering's cover (coverWhereCut): where what the limits
//   left out lies beyond the shape's reach of its path, the sweep's first
//   gathering records that it covers the path, so that the widening leaves
//   the game's list as it is.
// Where the walk finds no leaf the probes missed, the limits leave out
// nothing within the shape's reach of its path (a list they filled exactly
// included) and no widening runs, the list is the game's, slot for slot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// The octree walk that finds the leaves the probe points missed stops after
// this many nodes or leaves; the gathering is then `capped`: what it found
// is listed, but its sphere does not count as covered.
inline constexpr int kMaxWalkedNodes = 8192;
inline constexpr std::size_t kMaxWalkedLeaves = 1024;
// The nearest-first walk of a capped gathering takes as many leaves as the
// probes and the walk together, and keeps at most this many cells waiting.
inline constexpr std::size_t kMaxNearLeaves = kMaxWalkedLeaves + kMaxGatheredLeaves;
inline constexpr std::size_t kMaxNearCells = 8192;
// What a gathering must hold around a foot probe's point: the probe tests
// polygons within about 8 units above and below it, with room to spare.
inline constexpr std::int32_t kFootGatherReach = 16;

// Appends to `out` the leaves whose cells the cube of half size b around
// the point reaches but that are not in it yet (a leaf smaller than the
// cube can lie between the probe points of gatherLeaves), in the order of a
// depth-first walk by child number. False when the walk met its node or
// leaf limit before it was done.
bool gatherMissedLeaves(CollisionView& view, Vec16 point, std::int16_t b, std::vector<LeafCell>& out);

// Whether the shape of radius r swept from centre `from` to centre `to`
// stays inside what the list's gatherings covered: one of the spheres
// gathered whole, or the part of the last partial gathering's sphere nearer
// its path than anything that gathering left out (its reach).
bool gatherCovers(const GatherCover& cover, Vec16 from, Vec16 to, std::int32_t r);

// The path of the shape's centre that a gathering is for.
struct GatherPath {
    Vec16 from{};
    Vec16 to{};
};

// Gathers around another sphere into a list that gatherPolygons filled and
// appends the polygons not yet listed, keeping the slots already used and
// their order and the limits of one gathering (marks, slots and edge
// distances counted over both). When, taken in the leaves' order, it would
// stop at a limit or its walk at the cap, and a path is given, it is taken
// again nearest the path first: the leaves in order of their distance from
// the path (walked nearest first when the walk was capped), and of the
// polygons accepted those nearest the path listed first; it then covers the
// region nearer the path than the first leaf or polygon it left out.
// A list already at a limit has no room to append to: for a path it starts
// again around the new sphere (see gatherAfresh in gather_mends.cpp). Returns the
// slots used as gatherPolygons does.
int gatherMore(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
               const GatherPath* path = nullptr);

// The sweep's first gathering, straight after gatherPolygons around
// (centre, radius) for the path the shape's centre takes, when a limit
// stopped it (the cover is `full`; otherwise this changes nothing). It
// lists nothing: it finds what the limits left out (a polygon that passes
// the gathering's filters and was not listed, or a leaf the walk's cap left
// unread) and, when all of it lies at least `reach` (the shape's reach
// around its centre) from the path, records that the game's list covers the
// path: the whole sphere when nothing was left out, else the part of it
// nearer the path than what was. Otherwise the cover stays empty and the
// solver's first pass gathers again (widenGathering). A list the limits
// filled exactly, or cut far from the path, thus keeps the game's slots in
// the game's order.
void coverWhereCut(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
                   const GatherPath& path, std::int32_t reach);

// Keeps the shape of radius r swept from `from` to `to` inside what the
// list's gatherings covered: when it would leave every sphere gathered,
// gathers again around `centre` with the radius that reaches both ends plus
// r and `margin` (at most 0x7fff) and returns the slots now used
// (gatherMore); returns -1 when the shape stays inside.
//
// The game gathers once per sweep, around the start and the motion it began
// with; a push out of a neighbour or a partner's share can then carry the
// shape beyond that sphere, past walls that were never gathered. The solver
// passes call this before their polygon tests (and for the rest of a motion
// that the passes left, see the solver), so it runs only where a shape would
// leave what was gathered; elsewhere the list is the game's.
int widenGathering(CollisionView& view, PolygonList& list, Vec16 centre, Vec16 from, Vec16 to, std::int32_t r,
                   std::int32_t margin);

}  // namespace tn::game::rkm
