#include "game/rk/rkm/collision_view.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/collision.h"
#include "game/rk/rkm/gather_mends.h"
#include "game/rk/rkm/gather_steps.h"

namespace tn::game::rkm {
namespace gather_detail {
namespace {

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

void findLeaves(CollisionView& view, Vec16 centre, std::int16_t radius) {
    std::array<LeafCell, kMaxGatheredLeaves> probed;
    const int probedCount = gatherLeaves(view, centre, radius, probed);
    view.leaves.assign(probed.begin(), probed.begin() + probedCount);
    startWalk(view, centre, radius, view.leaves);
}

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

}  // namespace gather_detail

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

LeafCell findLeaf(const CollisionView& view, Vec16 p) {
    return gather_detail::findLeafNoting(view, p, nullptr);
}

int gatherLeaves(const CollisionView& view, Vec16 p, std::int16_t b,
                 std::array<LeafCell, kMaxGatheredLeaves>& out) {
    using gather_detail::DescentPath;
    using gather_detail::findLeafFrom;
    using gather_detail::findLeafNoting;
    using gather_detail::insideCell;
    using gather_detail::insideRoot;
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

int gatherPolygons(CollisionView& view, Vec16 centre, std::int16_t radius, const Body* body,
                   PolygonList& list) {
    using gather_detail::addSphere;
    using gather_detail::findLeaves;
    using gather_detail::gatherInto;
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
    // found are still gathered), so that a path inside it gathers again; so
    // does a limit, which leaves out whatever came after it (the list is
    // `full`; coverWhereCut finds what that was for a sweep's path).
    if (limited)
        return used;
    if (view.walk.whole)
        addSphere(list.cover, centre, radius);
    else
        list.cover.capped = true;
    return used;
}

}  // namespace tn::game::rkm
