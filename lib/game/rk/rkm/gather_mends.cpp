// Our mends to the level polygon gathering (see gather_mends.h): the leaf
// walk, the cover, the nearest walk and the widening.
#include "game/rk/rkm/gather_mends.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/rkm/gather_steps.h"

namespace tn::game::rkm {
namespace gather_detail {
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

// A fresh epoch for the leaf marks (all cleared when the counter wraps).
std::uint32_t nextLeafEpoch(CollisionView& view) {
    if (++view.leafEpoch == 0) {
        std::fill(view.leafMarks.begin(), view.leafMarks.end(), 0);
        view.leafEpoch = 1;
    }
    return view.leafEpoch;
}

// The node of child `child` of the inner `node` of the cell around `centre`
// whose children have half size o, when it is linked and the cube of the
// view's walk reaches it (its centre then in `c`); null otherwise.
const std::uint8_t* reachedChild(const CollisionView& view, const std::uint8_t* node, Vec16 centre,
                                 std::int32_t o, int child, Vec16& c) {
    const std::int16_t ref = i16(node + 4 + 2 * child);
    if (ref == 0)
        return nullptr;
    c = childCentre(centre, o, static_cast<unsigned>(child));
    if (!walkReaches(view.walk, c, o))
        return nullptr;
    return view.octreeRoot + 4 * std::ptrdiff_t{ref};
}

}  // namespace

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
    walk.epoch = nextLeafEpoch(view);
    for (const LeafCell& c : out) {
        if (c.leaf != nullptr)
            leafMark(view, c.leaf) = walk.epoch;
    }
    walk.stack[walk.depth++] = {view.octreeRoot, view.centre, view.half};
}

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
        Vec16 c;
        const std::uint8_t* node = reachedChild(view, f.node, f.centre, o, child, c);
        if (node == nullptr)
            continue;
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

void addSphere(GatherCover& cover, Vec16 centre, std::int16_t radius) {
    // When the record is full the latest sphere takes the last place.
    const int at = std::min(cover.spheres, GatherCover::kSpheres - 1);
    cover.centres[static_cast<std::size_t>(at)] = centre;
    cover.radii[static_cast<std::size_t>(at)] = radius;
    cover.spheres = at + 1;
}

void setPartialCover(GatherCover& cover, Vec16 centre, std::int16_t radius, const GatherPath& path,
                     double reach) {
    cover.partial = true;
    cover.partialCentre = centre;
    cover.partialRadius = radius;
    cover.partialPath = {path.from, path.to};
    cover.partialReach = static_cast<std::int32_t>(std::min(reach, double{INT16_MAX}));
}

namespace {

// Walks to the end; false when the walk met its limits.
bool finishWalk(CollisionView& view, std::vector<LeafCell>& out) {
    while (stepWalk(view, out)) {
    }
    return view.walk.whole;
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

// The game has no walk: it takes the leaves of its fifteen probe points.
// Our leaf walk (stepWalk) adds the leaves they miss, depth first by child
// number, up to its caps; on a large octree, or one whose inner nodes are
// shared by many parents, what the caps leave out is what comes last in
// child order, and that can be the leaf holding the wall on a shape's path.
// For the path of a widened gathering whose leaf-order walk met a cap, the
// walk is taken again nearest the path first (gatherNearest), so that what
// the caps leave out lies farther from the path than what they keep.
//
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
    const std::uint32_t epoch = nextLeafEpoch(view);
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
            Vec16 c;
            const std::uint8_t* node = reachedChild(view, f.node, f.centre, o, child, c);
            if (node == nullptr)
                continue;
            const double distance = cellDistance(c, o);
            if (heap.size() >= kMaxNearCells) {
                left = std::min(left, distance);
                continue;
            }
            heap.push_back({distance, found++, node, c, o});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    // What the waiting cells hold lies at least as far as the nearest of them.
    for (const CollisionView::NearCell& c : heap)
        left = std::min(left, c.distance);
    return left;
}

// The game examines the leaves in its probes' order and lists the polygons
// that pass its filters in the order it meets them, until a limit (497
// polygons examined, 197 slots, 680 edge distances) stops it; what a limit
// leaves out is what came last in that order, and that can be the wall a
// shape's path meets: the shape passes through it. The first gathering of a
// sweep keeps that order; a widened one (gatherMore, for a path) that meets
// a limit, or whose walk meets its cap, comes here.
//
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
    setPartialCover(cover, centre, radius, path, reach);
    return usedSlots(cover);
}

// The game gathers once per sweep, around the start with a radius that
// reaches the motion's end, filling the list from its first slot in leaf
// order until a limit (497 polygons examined, 197 slots, 680 edge distances)
// stops it; a list stopped there has no room left. What the limits left
// out can be the wall the shape's path meets (a long motion over a floor of
// many polygons fills the list with floor first), or the solver's pushes can
// carry the shape out of what the list covers while there is no room to
// append the walls around its new path: either way the shape passes walls
// no slot holds.
//
// Here the list's gatherings start again around (centre, radius), a sphere
// that holds the whole path and the shape on it: in leaf order, or nearest
// the path first when that meets a limit or the walk's cap. Only a list at
// one of its limits comes here, for a widening whose path leaves what the
// list covers (gatherMore): the sweep's first gathering cut by a limit is
// one, when what the limits left out lies within the shape's reach of its
// path (coverWhereCut then records no cover for it). The old slots are not
// kept: they were gathered around another sphere or cut in another order,
// and every polygon the shape can meet on this path is examined afresh; one
// of the old list that the path cannot reach is not needed for it.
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

// Marks every polygon the list holds with an epoch of their own, which it
// returns, so that a walk over the leaves that marks with the next epoch
// passes them by. The two epochs after it (the walk's, and one to spare)
// must not wrap the counter: the marks start again first (every polygon
// then counts as examined for the first time).
std::uint32_t markListed(CollisionView& view, PolygonList& list) {
    GatherCover& cover = list.cover;
    if (view.epoch > UINT32_MAX - 3) {
        std::fill(view.marks.begin(), view.marks.end(), 0);
        view.epoch = 0;
        cover.firstEpoch = 1;
    }
    const std::uint32_t listed = ++view.epoch;
    for (int s = 0; s <= cover.further && s < kPolygonSlots; ++s) {
        const std::uint8_t* poly = list.slots[static_cast<std::size_t>(s)].polygon;
        if (poly != nullptr)
            view.marks[static_cast<std::size_t>(poly - view.polygons) / 4] = listed;
    }
    return listed;
}

// What a gathering that a limit stopped left out, measured from the path:
// the rest of the game's order past where the limit met it (the rest of its
// leaves, and the walk's leaves after them), each polygon not listed that
// passes the gathering's filters, the one a limit was met at included (the
// 498th examined, or one whose edge distances found no room). Nothing is
// listed or counted. Returns the least distance of any of them from the
// path, the largest double when there is none, and -1 when the walk for the
// leaves met its cap (the leaves it did not reach are not known).
// Runs straight after that gathering, whose walk it goes on with.
double leftOutDistance(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
                       const GatherPath& path) {
    // The listed polygons carry an epoch of their own, and the scan marks
    // what it has seen with the next: everything else the gathering marked
    // (examined and rejected, or never tested) is looked at again.
    const GatherCover& cover = list.cover;
    const std::uint32_t listed = markListed(view, list);
    const std::uint32_t scan = ++view.epoch;
    double nearest = std::numeric_limits<double>::max();
    for (std::size_t i = 0;; ++i) {
        while (i >= view.leaves.size() && stepWalk(view, view.leaves)) {
        }
        if (i >= view.leaves.size())
            break;
        const std::uint8_t* leaf = view.leaves[i].leaf;
        const std::int16_t n = i16(leaf + 4);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint16_t ref = u16(leaf + 6 + 2 * k);
            const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
            std::uint32_t& mark = view.marks[ref];
            if (mark == listed || mark == scan || i16(poly + 22) < 0)
                continue;
            mark = scan;
            if (accepted(view, poly, centre, radius, cover.body))
                nearest = std::min(nearest, polygonPathDistance(poly, path));
        }
    }
    return view.walk.whole ? nearest : -1.0;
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
}  // namespace gather_detail

bool gatherMissedLeaves(CollisionView& view, Vec16 p, std::int16_t b, std::vector<LeafCell>& out) {
    using gather_detail::finishWalk;
    using gather_detail::startWalk;
    startWalk(view, p, b, out);
    return finishWalk(view, out);
}

bool gatherCovers(const GatherCover& cover, Vec16 from, Vec16 to, std::int32_t r) {
    using gather_detail::ceilDistance;
    using gather_detail::pathDistance;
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
    using gather_detail::addSphere;
    using gather_detail::findLeaves;
    using gather_detail::gatherAfresh;
    using gather_detail::gatherInto;
    using gather_detail::gatherNearest;
    using gather_detail::usedSlots;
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
    // The listed polygons carry an epoch of their own and are passed by; the
    // gathering marks with the next.
    const std::uint32_t listed = gather_detail::markListed(view, list);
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

void coverWhereCut(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
                   const GatherPath& path, std::int32_t reach) {
    using gather_detail::leftOutDistance;
    GatherCover& cover = list.cover;
    if (cover.firstEpoch == 0 || !cover.full)
        return;  // nothing gathered, or nothing cut
    const double left = leftOutDistance(view, centre, radius, list, path);
    if (left < reach)
        return;  // within the shape's reach of the path, or not known (-1): the widening gathers again
    // The game's list stands. It covers the whole sphere when nothing was
    // left out, else the part of it nearer the path than what was.
    if (left == std::numeric_limits<double>::max())
        gather_detail::addSphere(cover, centre, radius);
    else
        gather_detail::setPartialCover(cover, centre, radius, path, left);
}

int widenGathering(CollisionView& view, PolygonList& list, Vec16 centre, Vec16 from, Vec16 to, std::int32_t r,
                   std::int32_t margin) {
    using gather_detail::ceilDistance;
    if (gatherCovers(list.cover, from, to, r))
        return -1;
    const std::int64_t need = std::max(ceilDistance(centre, from), ceilDistance(centre, to)) + r + margin;
    const GatherPath path{from, to};
    return gatherMore(view, centre, static_cast<std::int16_t>(std::clamp<std::int64_t>(need, 0, INT16_MAX)),
                      list, &path);
}

}  // namespace tn::game::rkm
