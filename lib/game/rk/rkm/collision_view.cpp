#include "game/rk/rkm/collision_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/collision.h"

namespace tn::game::rkm {
namespace {

std::int16_t i16(const std::uint8_t* p) {
    return loadI16LE(p);
}
std::uint16_t u16(const std::uint8_t* p) {
    return loadU16LE(p);
}

bool isInner(const std::uint8_t* node) {
    return (node[2] & 1) != 0;
}

std::int32_t edgeDot(const std::uint8_t* poly, std::size_t e, std::int32_t x, std::int32_t y,
                     std::int32_t z) {
    const std::uint8_t* edge = poly + 24 + 8 * e;
    return wrapAdd(wrapAdd(wrapMul(i16(edge), x), wrapMul(i16(edge + 2), y)), wrapMul(i16(edge + 4), z));
}

std::int32_t vertexDot(const CollisionView& view, const std::uint8_t* poly, std::size_t e) {
    const std::uint8_t* v = view.vertices + 8 * std::size_t{u16(poly + 24 + 8 * e + 6)};
    return edgeDot(poly, e, i16(v), i16(v + 2), i16(v + 4));
}

bool insideCell(Vec16 p, const LeafCell& c) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (std::abs(std::int32_t{p[a]} - c.centre[a]) > c.half)
            return false;
    }
    return true;
}

}  // namespace

CollisionView makeCollisionView(std::span<const std::uint8_t> copy) {
    RkCollision proof;
    proof.readTables(copy.data(), copy.size());
    CollisionView v;
    v.block = copy.data();
    v.size = copy.size();
    v.surfaces = copy.data() + proof.surfaceTableOffset;
    v.octreeRoot = copy.data() + kRkOctreeRoot;
    v.polygons = copy.data() + proof.polygonTableOffset;
    v.vertices = copy.data() + loadU32LE(copy.data() + 12);
    v.centre = {trunc16(proof.rootCentre.x), trunc16(proof.rootCentre.y), trunc16(proof.rootCentre.z)};
    v.half = proof.rootHalf;
    v.marks.assign(proof.polygonIndexByRef.size(), 0);
    // Nodes lie at most 4·32767 bytes past the root and inside the block.
    v.leafMarks.assign(
        std::min<std::size_t>(copy.size() / 4, (kRkOctreeRoot + 4 * std::size_t{INT16_MAX}) / 4) + 1, 0);
    // The most a gathering holds: the probes' leaves and the walk's, the
    // polygons examined, the cells waiting in a nearest-first walk.
    v.leaves.reserve(kMaxNearLeaves);
    v.nearLeaves.reserve(kMaxNearLeaves);
    v.nearPolygons.reserve(kMaxMarkedPolygons + 1);
    v.nearCells.reserve(kMaxNearCells);
    return v;
}

namespace {

// The inner nodes a descent passed, with the child it took at each: a later
// descent for a point that takes the same children goes on from the deepest
// it shares.
struct DescentPath {
    struct Step {
        const std::uint8_t* node;
        Vec16 centre;
        std::int32_t half;
        unsigned child;
    };
    // The loader bounded the inner nodes on any path.
    std::array<Step, kRkOctreeMaxInner + 1> steps;
    int count = 0;
};

unsigned childOf(Vec16 p, Vec16 c) {
    return (p[0] >= c[0] ? 1u : 0u) | (p[2] >= c[2] ? 2u : 0u) | (p[1] < c[1] ? 4u : 0u);
}

// The centre of child `child` of the cell around c whose children have half
// size o: x up for bit 0, z up for bit 1, y down (toward minus) for bit 2.
Vec16 childCentre(Vec16 c, std::int32_t o, unsigned child) {
    return {trunc16((child & 1) ? c[0] + o : c[0] - o), trunc16((child & 4) ? c[1] - o : c[1] + o),
            trunc16((child & 2) ? c[2] + o : c[2] - o)};
}

// The descent from the inner `node` of cell (c, half) to the leaf or empty
// octant holding p, noting its steps in `path` from step `from` on.
LeafCell descend(const CollisionView& view, const std::uint8_t* node, Vec16 c, std::int32_t half, Vec16 p,
                 DescentPath* path, int from) {
    // The loader proved every path short and inside the block.
    for (int level = from;; ++level) {
        const std::int32_t o = half >> 1;
        const unsigned child = childOf(p, c);
        if (path != nullptr) {
            path->steps[static_cast<std::size_t>(level)] = {node, c, half, child};
            path->count = level + 1;
        }
        c = childCentre(c, o, child);
        half = o;
        const std::int16_t ref = i16(node + 4 + 2 * child);
        if (ref == 0)
            return {nullptr, c, trunc16(half)};
        node = view.octreeRoot + 4 * std::ptrdiff_t{ref};
        if (!isInner(node))
            return {node, c, trunc16(half)};
    }
}

bool insideRoot(const CollisionView& view, Vec16 p) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (std::abs(std::int32_t{p[a]} - view.centre[a]) > view.half)
            return false;
    }
    return true;
}

// findLeaf, noting the descent in `path` when one is given (count 0 when
// there was none).
LeafCell findLeafNoting(const CollisionView& view, Vec16 p, DescentPath* path) {
    if (path != nullptr)
        path->count = 0;
    if (!insideRoot(view, p))
        return {};
    if (!isInner(view.octreeRoot))
        return {nullptr, view.centre, trunc16(view.half)};
    return descend(view, view.octreeRoot, view.centre, view.half, p, path, 0);
}

// findLeaf for a point inside the root, going on from the deepest step of
// `path` whose child it shares (the steps above it lead there too).
LeafCell findLeafFrom(const CollisionView& view, Vec16 p, const DescentPath& path) {
    int level = 0;
    while (level + 1 < path.count && childOf(p, path.steps[static_cast<std::size_t>(level)].centre) ==
                                         path.steps[static_cast<std::size_t>(level)].child)
        ++level;
    const DescentPath::Step& s = path.steps[static_cast<std::size_t>(level)];
    return descend(view, s.node, s.centre, s.half, p, nullptr, level);
}

}  // namespace

LeafCell findLeaf(const CollisionView& view, Vec16 p) {
    return findLeafNoting(view, p, nullptr);
}

int gatherLeaves(const CollisionView& view, Vec16 p, std::int16_t b,
                 std::array<LeafCell, kMaxGatheredLeaves>& out) {
    int count = 0;
    DescentPath path;
    const LeafCell own = findLeafNoting(view, p, &path);
    if (own.leaf != nullptr)
        out[static_cast<std::size_t>(count++)] = own;
    auto probe = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        const Vec16 q{trunc16(x), trunc16(y), trunc16(z)};
        for (int i = 0; i < count; ++i) {
            if (insideCell(q, out[static_cast<std::size_t>(i)]))
                return;
        }
        const LeafCell cell =
            path.count > 0 && insideRoot(view, q) ? findLeafFrom(view, q, path) : findLeaf(view, q);
        if (cell.leaf != nullptr)
            out[static_cast<std::size_t>(count++)] = cell;
    };
    const std::int32_t x = p[0], y = p[1], z = p[2];
    probe(x + b, y, z);
    probe(x - b, y, z);
    probe(x, y + b, z);
    probe(x, y - b, z);
    probe(x, y, z + b);
    probe(x, y, z - b);
    for (int k = 0; k < 8; ++k)
        probe((k & 1) ? x - b : x + b, (k & 2) ? y - b : y + b, (k & 4) ? z - b : z + b);
    return count;
}

namespace {

// The cube around walk.point with half size walk.reach reaches the cell
// with this centre and half size. The root's half size comes from the block
// (up to 2^31 - 1), so the sum is taken in 64 bits.
bool walkReaches(const LeafWalk& walk, Vec16 c, std::int32_t half) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (std::abs(std::int32_t{walk.point[a]} - c[a]) > std::int64_t{half} + walk.reach)
            return false;
    }
    return true;
}

std::uint32_t& leafMark(CollisionView& view, const std::uint8_t* leaf) {
    return view.leafMarks[static_cast<std::size_t>(leaf - view.block) / 4];
}

// Starts the walk for the leaves a cube of half size b around p reaches that
// are not in `out` yet.
void startWalk(CollisionView& view, Vec16 p, std::int16_t b, const std::vector<LeafCell>& out) {
    LeafWalk& walk = view.walk;
    walk.point = p;
    walk.reach = std::abs(std::int32_t{b});
    walk.depth = 0;
    walk.walked = 0;
    walk.whole = true;
    if (!isInner(view.octreeRoot) || !walkReaches(walk, view.centre, view.half))
        return;  // a leaf root or a cube outside the root: the probes found all there is
    // A leaf is known when it is in `out` already, whatever its cell (a
    // node may be the child of more than one parent): its mark holds this
    // walk's epoch.
    if (++view.leafEpoch == 0) {
        std::fill(view.leafMarks.begin(), view.leafMarks.end(), 0);
        view.leafEpoch = 1;
    }
    walk.epoch = view.leafEpoch;
    for (const LeafCell& c : out) {
        if (c.leaf != nullptr)
            leafMark(view, c.leaf) = walk.epoch;
    }
    walk.stack[walk.depth++] = {view.octreeRoot, view.centre, view.half};
}

// Takes one node off the walk, appending to `out` the leaves among its
// children that the cube reaches and that are not in `out` yet. False when
// the walk has ended (done, or stopped at a limit: `whole` tells).
bool stepWalk(CollisionView& view, std::vector<LeafCell>& out) {
    LeafWalk& walk = view.walk;
    if (walk.depth == 0)
        return false;
    const LeafWalk::Frame f = walk.stack[--walk.depth];
    if (++walk.walked > kMaxWalkedNodes) {
        walk.depth = 0;
        walk.whole = false;
        return false;
    }
    const std::int32_t o = f.half >> 1;
    // Pushed in reverse so that child 0 is walked first.
    for (int child = 7; child >= 0; --child) {
        const std::int16_t ref = i16(f.node + 4 + 2 * child);
        if (ref == 0)
            continue;
        const Vec16 c = childCentre(f.centre, o, static_cast<unsigned>(child));
        if (!walkReaches(walk, c, o))
            continue;
        const std::uint8_t* node = view.octreeRoot + 4 * std::ptrdiff_t{ref};
        if (isInner(node)) {
            walk.stack[walk.depth++] = {node, c, o};
        } else if (std::uint32_t& mark = leafMark(view, node); mark != walk.epoch) {
            if (out.size() >= kMaxWalkedLeaves) {
                walk.depth = 0;
                walk.whole = false;
                return false;
            }
            mark = walk.epoch;
            out.push_back({node, c, trunc16(o)});
        }
    }
    return true;
}

// Walks to the end; false when the walk met its limits.
bool finishWalk(CollisionView& view, std::vector<LeafCell>& out) {
    while (stepWalk(view, out)) {
    }
    return view.walk.whole;
}

}  // namespace

bool gatherMissedLeaves(CollisionView& view, Vec16 p, std::int16_t b, std::vector<LeafCell>& out) {
    startWalk(view, p, b, out);
    return finishWalk(view, out);
}

namespace {

// Slots used counting slot 0, or 0 when no slot was filled.
int usedSlots(const GatherCover& cover) {
    return (cover.further > 0 || cover.groundIn) ? cover.further + 1 : 0;
}

void addSphere(GatherCover& cover, Vec16 centre, std::int16_t radius) {
    // When the record is full the latest sphere takes the last place.
    const int at = std::min(cover.spheres, GatherCover::kSpheres - 1);
    cover.centres[static_cast<std::size_t>(at)] = centre;
    cover.radii[static_cast<std::size_t>(at)] = radius;
    cover.spheres = at + 1;
}

// Whether a polygon that reaches the gathering passes its filters (plane,
// bounding sphere, surface flags, edge planes).
bool accepted(const CollisionView& view, const std::uint8_t* poly, Vec16 centre, std::int16_t radius,
              const Body* body) {
    const std::int32_t reach = wrapShl(radius, 14);
    const std::int32_t cx = centre[0], cy = centre[1], cz = centre[2];
    const std::int32_t nx = i16(poly), ny = i16(poly + 2), nz = i16(poly + 4);
    const std::int32_t t =
        wrapAdd(wrapAdd(wrapAdd(wrapMul(nx, cx), wrapMul(ny, cy)), wrapMul(nz, cz)), loadI32LE(poly + 8));
    const std::int32_t absT = t < 0 ? wrapNeg(t) : t;
    if (absT > reach)
        return false;
    const std::int32_t r2 = wrapAdd(radius, i16(poly + 18));
    const std::int32_t dx = trunc16(cx - i16(poly + 12)), dy = trunc16(cy - i16(poly + 14)),
                       dz = trunc16(cz - i16(poly + 16));
    if (wrapMul(r2, r2) < wrapAdd(wrapAdd(dx * dx, dy * dy), dz * dz))
        return false;

    const std::uint32_t flags =
        loadU32LE(view.surfaces + kRkSurfaceSize * std::size_t{u16(poly + 6)} + kRkSurfaceCodeAt);
    if (flags & 0x100)
        return false;
    if (flags & 0xf006) {
        if (body == nullptr) {
            if (flags & 0x2)
                return false;
        } else if (flags & 0xf000) {
            if (((body->collideFlags >> 28) & (flags >> 12) & 0xf) == 0)
                return false;
        } else if (flags & 0x4) {
            return false;
        }
    }

    const auto edges = static_cast<std::size_t>(i16(poly + 22));
    for (std::size_t e = 0; e < edges; ++e) {
        if (wrapSub(edgeDot(poly, e, cx, cy, cz), wrapMul(radius, kUnit)) > vertexDot(view, poly, e))
            return false;
    }
    return true;
}

// Lists an accepted polygon (slot 0 when it is the body's ground polygon)
// with its edge distances. False when a limit is reached: no room for its
// distances (it is then not listed), or the slots or distances now past
// their limits.
bool listPolygon(const CollisionView& view, const std::uint8_t* poly, PolygonList& list) {
    GatherCover& cover = list.cover;
    const std::uint8_t* ground = cover.body != nullptr ? cover.body->groundPolygon : nullptr;
    const auto edges = static_cast<std::size_t>(i16(poly + 22));
    // The store holds 700 distances and a polygon may claim 0x7fff
    // edges: the room is tested before storing, where the original
    // tested its 680 limit only afterwards.
    if (edges > list.edgeDistances.size() - cover.stored)
        return false;
    const std::int32_t* distances = list.edgeDistances.data() + cover.stored;
    for (std::size_t e = 0; e < edges; ++e)
        list.edgeDistances[cover.stored++] = wrapNeg(vertexDot(view, poly, e));
    if (ground != nullptr && poly == ground) {
        list.slots[0] = {poly, distances};
        cover.groundIn = true;
    } else {
        list.slots[static_cast<std::size_t>(++cover.further)] = {poly, distances};
    }
    return cover.further + (cover.groundIn ? 1 : 0) <= kMaxFurtherSlots && cover.stored <= kEdgeDistanceLimit;
}

// The marks of one gathering: polygons marked with `listed` (already in the
// list; 0 for none) are passed by; one examined by an earlier gathering of
// the list is examined again but not counted again, except one examined
// only by the abandoned gathering `redone` (0 for none).
struct Marking {
    std::uint32_t listed = 0;
    std::uint32_t redone = 0;
};

// Marks a polygon of a leaf as examined by this gathering. Returns 1 when
// it is to be examined, 0 when it is passed by, -1 when the mark limit is
// reached.
int examine(CollisionView& view, GatherCover& cover, std::uint16_t ref, Marking m) {
    const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
    // A polygon stored with bit 15 of its edge word reads as already
    // marked, as in the original, whose marks lived in that bit.
    // The marks first: a polygon met again in another leaf is passed by
    // without reading its record.
    const std::uint32_t mark = view.marks[ref];
    if (mark == view.epoch || (m.listed != 0 && mark == m.listed) || i16(poly + 22) < 0)
        return 0;
    const bool seenBefore = cover.firstEpoch != 0 && mark >= cover.firstEpoch && mark != m.redone;
    view.marks[ref] = view.epoch;
    if (!seenBefore && ++cover.marked > kMaxMarkedPolygons)
        return -1;
    return 1;
}

// Starts the leaves of a gathering around (centre, radius) in the view's
// leaf list: the probes' now, and those they missed as the gathering takes
// them (gatherInto) or at once (finishWalk).
void findLeaves(CollisionView& view, Vec16 centre, std::int16_t radius) {
    std::array<LeafCell, kMaxGatheredLeaves> probed;
    const int probedCount = gatherLeaves(view, centre, radius, probed);
    view.leaves.assign(probed.begin(), probed.begin() + probedCount);
    startWalk(view, centre, radius, view.leaves);
}

// One gathering around (centre, radius) into `list`, marking with the view's
// epoch and continuing the counts of the list's cover, in the order of the
// view's leaves, walking for more as it needs them. `limited` tells whether
// a limit stopped it; when none did, the walk has ended.
int gatherInto(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list, Marking m,
               bool& limited) {
    GatherCover& cover = list.cover;
    limited = false;
    for (std::size_t i = 0;; ++i) {
        while (i >= view.leaves.size() && stepWalk(view, view.leaves)) {
        }
        if (i >= view.leaves.size())
            break;
        const std::uint8_t* leaf = view.leaves[i].leaf;
        const std::int16_t n = i16(leaf + 4);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint16_t ref = u16(leaf + 6 + 2 * k);
            const int e = examine(view, cover, ref, m);
            if (e == 0)
                continue;
            const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
            if (e < 0 ||
                (accepted(view, poly, centre, radius, cover.body) && !listPolygon(view, poly, list))) {
                cover.full = true;
                limited = true;
                return usedSlots(cover);
            }
        }
    }
    return usedSlots(cover);
}

// A lower bound of the distance between the segment from a to b and the
// point p, less `less` (at least 0).
double pathDistance(const GatherPath& path, double px, double py, double pz, double less) {
    const double ax = path.from[0], ay = path.from[1], az = path.from[2];
    const double dx = path.to[0] - ax, dy = path.to[1] - ay, dz = path.to[2] - az;
    const double dd = dx * dx + dy * dy + dz * dz;
    double t = dd > 0 ? ((px - ax) * dx + (py - ay) * dy + (pz - az) * dz) / dd : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py, ez = az + t * dz - pz;
    return std::max(0.0, std::sqrt(ex * ex + ey * ey + ez * ez) - less);
}

// A lower bound of the distance between the path and a polygon: the larger
// of its plane's distance from the path (0 when the path crosses it) and its
// bounding sphere's.
double polygonPathDistance(const std::uint8_t* poly, const GatherPath& path) {
    auto planeValue = [&](Vec16 p) {
        return static_cast<double>(std::int64_t{i16(poly)} * p[0] + std::int64_t{i16(poly + 2)} * p[1] +
                                   std::int64_t{i16(poly + 4)} * p[2] + loadI32LE(poly + 8)) /
               kUnit;
    };
    const double a = planeValue(path.from), b = planeValue(path.to);
    const double plane = (a > 0) == (b > 0) && a != 0 && b != 0 ? std::min(std::abs(a), std::abs(b)) : 0.0;
    const double sphere = pathDistance(path, i16(poly + 12), i16(poly + 14), i16(poly + 16), i16(poly + 18));
    return std::max(plane, sphere);
}

// The leaves a cube of half size b around p reaches, nearest the path first:
// a walk of the octree that always goes on from the waiting cell nearest the
// path (a lower bound: the distance from the path to the cell's centre, less
// its half diagonal), so that the leaves come out in order of that distance.
// The walk stops at the leaf and node caps of the leaf-order walk, and drops
// the cells it finds no room for among the waiting ones. Returns the nearest
// distance of anything it left out, whichever way: a cell dropped from the
// full waiting list, the cell or leaf at which a cap stopped it, or a cell
// still waiting (the largest double when it took everything). A cell dropped
// early can lie nearer than the one a cap stops at, so every one counts.
// view.leaves and view.nearLeaves receive the leaves and their distances in
// order.
double walkNearest(CollisionView& view, Vec16 p, std::int16_t b, const GatherPath& path) {
    view.leaves.clear();
    view.nearLeaves.clear();
    double left = std::numeric_limits<double>::max();
    LeafWalk& walk = view.walk;
    walk.point = p;
    walk.reach = std::abs(std::int32_t{b});
    if (!isInner(view.octreeRoot) || !walkReaches(walk, view.centre, view.half))
        return left;
    if (++view.leafEpoch == 0) {
        std::fill(view.leafMarks.begin(), view.leafMarks.end(), 0);
        view.leafEpoch = 1;
    }
    const std::uint32_t epoch = view.leafEpoch;
    std::vector<CollisionView::NearCell>& heap = view.nearCells;
    heap.clear();
    // Nearest on top; among equals, the one found first.
    const auto later = [](const CollisionView::NearCell& x, const CollisionView::NearCell& y) {
        return x.distance != y.distance ? x.distance > y.distance : x.found > y.found;
    };
    std::uint32_t found = 0;
    auto cellDistance = [&](Vec16 c, std::int32_t half) {
        return pathDistance(path, c[0], c[1], c[2], half * std::sqrt(3.0));
    };
    heap.push_back({cellDistance(view.centre, view.half), found++, view.octreeRoot, view.centre, view.half});
    int expanded = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const CollisionView::NearCell f = heap.back();
        heap.pop_back();
        if (!isInner(f.node)) {
            std::uint32_t& mark = leafMark(view, f.node);
            if (mark == epoch)
                continue;  // met before, through another parent and no farther
            if (view.leaves.size() >= kMaxNearLeaves) {
                left = std::min(left, f.distance);
                break;
            }
            mark = epoch;
            view.nearLeaves.emplace_back(f.distance, view.leaves.size());
            view.leaves.push_back({f.node, f.centre, trunc16(f.half)});
            continue;
        }
        if (++expanded > kMaxWalkedNodes) {
            left = std::min(left, f.distance);
            break;
        }
        const std::int32_t o = f.half >> 1;
        for (int child = 0; child < 8; ++child) {
            const std::int16_t ref = i16(f.node + 4 + 2 * child);
            if (ref == 0)
                continue;
            const Vec16 c = childCentre(f.centre, o, static_cast<unsigned>(child));
            if (!walkReaches(walk, c, o))
                continue;
            const double distance = cellDistance(c, o);
            if (heap.size() >= kMaxNearCells) {
                left = std::min(left, distance);
                continue;
            }
            heap.push_back({distance, found++, view.octreeRoot + 4 * std::ptrdiff_t{ref}, c, o});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    // What the waiting cells hold lies at least as far as the nearest of them.
    for (const CollisionView::NearCell& c : heap)
        left = std::min(left, c.distance);
    return left;
}

// The gathering again when taken in leaf order it would stop at a limit, or
// its walk at the cap: the leaves nearest the path are examined first (within
// the mark limit) and of the polygons accepted the nearest to the path are
// listed first (within the slot and distance limits), so that what the
// limits leave out lies farther from the path than what they keep. When the
// leaf-order walk was capped, the leaves are walked nearest first, and those
// the cap leaves out lie farther from the path than the ones taken.
int gatherNearest(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list, Marking m,
                  const GatherPath& path) {
    GatherCover& cover = list.cover;
    // Every polygon nearer the path than `reach` is listed: the leaves not
    // examined and the polygons not listed lie at least that far from it.
    double reach = std::numeric_limits<double>::max();
    std::vector<std::pair<double, std::size_t>>& order = view.nearLeaves;
    const bool capped = !finishWalk(view, view.leaves);
    if (!capped) {
        order.clear();
        for (std::size_t i = 0; i < view.leaves.size(); ++i) {
            const LeafCell& c = view.leaves[i];
            order.emplace_back(
                pathDistance(path, c.centre[0], c.centre[1], c.centre[2], c.half * std::sqrt(3.0)), i);
        }
        // By distance, ties in the leaves' order (the pairs differ in that).
        std::sort(order.begin(), order.end());
    } else {
        reach = walkNearest(view, centre, radius, path);
    }

    std::vector<CollisionView::NearPolygon>& found = view.nearPolygons;
    found.clear();
    bool marksFull = false;
    for (const auto& [distance, i] : order) {
        const std::uint8_t* leaf = view.leaves[i].leaf;
        const std::int16_t n = i16(leaf + 4);
        for (std::int32_t k = 0; k < n && !marksFull; ++k) {
            const std::uint16_t ref = u16(leaf + 6 + 2 * k);
            const int e = examine(view, cover, ref, m);
            if (e < 0) {
                reach = std::min(reach, distance);
                marksFull = true;
            }
            const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
            if (e > 0 && accepted(view, poly, centre, radius, cover.body))
                found.push_back(
                    {polygonPathDistance(poly, path), static_cast<std::uint32_t>(found.size()), poly});
        }
        if (marksFull)
            break;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.found < b.found;
    });
    bool limited = marksFull;
    for (const CollisionView::NearPolygon& f : found) {
        if (!listPolygon(view, f.polygon, list)) {
            reach = std::min(reach, f.distance);
            limited = true;
            break;
        }
    }
    // A limit met leaves no room to append to; a capped walk alone does.
    cover.full = cover.full || limited;
    cover.capped = cover.capped || capped;
    cover.partial = true;
    cover.partialCentre = centre;
    cover.partialRadius = radius;
    cover.partialPath = {path.from, path.to};
    cover.partialReach = static_cast<std::int32_t>(std::min(reach, double{INT16_MAX}));
    return usedSlots(cover);
}

// Starts the list's gatherings again around (centre, radius) for a path:
// in leaf order, or nearest the path first when that meets a limit or the
// walk's cap.
//
// Only a list at one of its limits (marks, slots, edge distances) comes here.
// It cannot be extended: whatever a gathering for the path would append is
// left out, and the path could pass walls no slot holds. Keeping the old
// slots and dropping the new polygons would test the shape against what lies
// around another path. The sphere gathered here holds the whole of the
// path and the shape on it, so every polygon the shape can meet on the way
// is examined afresh (nearest the path first when the limits still bite); a
// polygon of the old list that the path cannot reach is not needed for it.
int gatherAfresh(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
                 const GatherPath& path) {
    if (view.epoch > UINT32_MAX - 3) {
        std::fill(view.marks.begin(), view.marks.end(), 0);
        view.epoch = 0;
    }
    const GatherCover fresh = [&] {
        GatherCover c;
        c.body = list.cover.body;
        c.firstEpoch = ++view.epoch;
        return c;
    }();
    list.cover = fresh;
    list.slots[0] = {};
    findLeaves(view, centre, radius);
    bool limited = false;
    const int used = gatherInto(view, centre, radius, list, {}, limited);
    if (!limited && view.walk.whole) {
        addSphere(list.cover, centre, radius);
        return used;
    }
    list.cover = fresh;
    list.slots[0] = {};
    const std::uint32_t redone = view.epoch++;
    return gatherNearest(view, centre, radius, list, {0, redone}, path);
}

// The smallest integer at least the length of (b - a).
std::int64_t ceilDistance(Vec16 a, Vec16 b) {
    std::int64_t d2 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int64_t d = std::int64_t{b[i]} - a[i];
        d2 += d * d;
    }
    auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(d2)));
    while (r * r < d2)
        ++r;
    while (r > 0 && (r - 1) * (r - 1) >= d2)
        --r;
    return r;
}

}  // namespace

int gatherPolygons(CollisionView& view, Vec16 centre, std::int16_t radius, const Body* body,
                   PolygonList& list) {
    list.slots[0] = {};
    if (++view.epoch == 0) {
        std::fill(view.marks.begin(), view.marks.end(), 0);
        view.epoch = 1;
    }
    list.cover = GatherCover{};
    list.cover.body = body;
    list.cover.firstEpoch = view.epoch;
    findLeaves(view, centre, radius);
    bool limited = false;
    const int used = gatherInto(view, centre, radius, list, {}, limited);
    // A walk stopped at its cap leaves its sphere unrecorded (the leaves it
    // found are still gathered), so that a path inside it gathers again.
    if (view.walk.whole)
        addSphere(list.cover, centre, radius);
    else
        list.cover.capped = true;
    return used;
}

bool gatherCovers(const GatherCover& cover, Vec16 from, Vec16 to, std::int32_t r) {
    for (int i = 0; i < cover.spheres; ++i) {
        const Vec16 c = cover.centres[static_cast<std::size_t>(i)];
        const std::int64_t q = cover.radii[static_cast<std::size_t>(i)];
        if (ceilDistance(c, from) + r <= q && ceilDistance(c, to) + r <= q)
            return true;
    }
    if (!cover.partial)
        return false;
    // Within the partial gathering's sphere and near enough its path (the
    // region near a segment is convex: both ends inside keep the whole
    // swept shape inside).
    const std::int64_t q = cover.partialRadius;
    if (ceilDistance(cover.partialCentre, from) + r > q || ceilDistance(cover.partialCentre, to) + r > q)
        return false;
    const GatherPath path{cover.partialPath[0], cover.partialPath[1]};
    const double reach = static_cast<double>(cover.partialReach) - r;
    return pathDistance(path, from[0], from[1], from[2], 0) <= reach &&
           pathDistance(path, to[0], to[1], to[2], 0) <= reach;
}

int gatherMore(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
               const GatherPath* path) {
    GatherCover& cover = list.cover;
    if (cover.firstEpoch == 0)
        return usedSlots(cover);  // nothing was gathered into this list
    if (cover.full) {
        // A list at its limits takes nothing more; for a path it leaves,
        // the gathering starts again around it.
        if (path == nullptr)
            return usedSlots(cover);
        return gatherAfresh(view, centre, radius, list, *path);
    }
    // The three epochs below must not wrap the counter: start the marks again
    // first (every polygon then counts as examined for the first time).
    if (view.epoch > UINT32_MAX - 3) {
        std::fill(view.marks.begin(), view.marks.end(), 0);
        view.epoch = 0;
        cover.firstEpoch = 1;
    }
    // The listed polygons carry an epoch of their own and are passed by; the
    // gathering marks with the next.
    const std::uint32_t listed = ++view.epoch;
    for (int s = 0; s <= cover.further && s < kPolygonSlots; ++s) {
        const std::uint8_t* poly = list.slots[static_cast<std::size_t>(s)].polygon;
        if (poly != nullptr)
            view.marks[static_cast<std::size_t>(poly - view.polygons) / 4] = listed;
    }
    ++view.epoch;
    const GatherCover before = cover;
    const PolygonSlot groundBefore = list.slots[0];
    findLeaves(view, centre, radius);
    bool limited = false;
    const int used = gatherInto(view, centre, radius, list, {listed, 0}, limited);
    if (!limited && view.walk.whole) {
        addSphere(cover, centre, radius);
        return used;
    }
    if (path == nullptr) {
        // What was found stays listed; a limit leaves the list full, a cap
        // leaves the sphere unrecorded.
        if (limited)
            addSphere(cover, centre, radius);
        else
            cover.capped = true;
        return used;
    }
    // Taken in leaf order the gathering met a limit or its walk the cap
    // before it was done: gathered again, nearest the path first. What the
    // first try listed is dropped and what it examined is examined again;
    // the slots listed before it keep their places.
    cover = before;
    list.slots[0] = groundBefore;
    const std::uint32_t redone = view.epoch++;
    return gatherNearest(view, centre, radius, list, {listed, redone}, *path);
}

int widenGathering(CollisionView& view, PolygonList& list, Vec16 centre, Vec16 from, Vec16 to, std::int32_t r,
                   std::int32_t margin) {
    if (gatherCovers(list.cover, from, to, r))
        return -1;
    const std::int64_t need = std::max(ceilDistance(centre, from), ceilDistance(centre, to)) + r + margin;
    const GatherPath path{from, to};
    return gatherMore(view, centre, static_cast<std::int16_t>(std::clamp<std::int64_t>(need, 0, INT16_MAX)),
                      list, &path);
}

}  // namespace tn::game::rkm
