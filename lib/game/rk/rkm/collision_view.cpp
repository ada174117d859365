#include "game/rk/rkm/collision_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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
    return v;
}

LeafCell findLeaf(const CollisionView& view, Vec16 p) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (std::abs(std::int32_t{p[a]} - view.centre[a]) > view.half)
            return {};
    }
    Vec16 c = view.centre;
    std::int32_t half = view.half;
    const std::uint8_t* node = view.octreeRoot;
    if (!isInner(node))
        return {nullptr, c, trunc16(half)};
    // The loader proved every path short and inside the block.
    for (;;) {
        const std::int32_t o = half >> 1;
        unsigned child = 0;
        Vec16 next = c;
        if (p[0] >= c[0]) {
            child |= 1;
            next[0] = trunc16(c[0] + o);
        } else {
            next[0] = trunc16(c[0] - o);
        }
        if (p[2] >= c[2]) {
            child |= 2;
            next[2] = trunc16(c[2] + o);
        } else {
            next[2] = trunc16(c[2] - o);
        }
        if (p[1] < c[1]) {
            child |= 4;
            next[1] = trunc16(c[1] - o);
        } else {
            next[1] = trunc16(c[1] + o);
        }
        c = next;
        half = o;
        const std::int16_t ref = i16(node + 4 + 2 * child);
        if (ref == 0)
            return {nullptr, c, trunc16(half)};
        node = view.octreeRoot + 4 * std::ptrdiff_t{ref};
        if (!isInner(node))
            return {node, c, trunc16(half)};
    }
}

int gatherLeaves(const CollisionView& view, Vec16 p, std::int16_t b,
                 std::array<LeafCell, kMaxGatheredLeaves>& out) {
    int count = 0;
    const LeafCell own = findLeaf(view, p);
    if (own.leaf != nullptr)
        out[static_cast<std::size_t>(count++)] = own;
    auto probe = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        const Vec16 q{trunc16(x), trunc16(y), trunc16(z)};
        for (int i = 0; i < count; ++i) {
            if (insideCell(q, out[static_cast<std::size_t>(i)]))
                return;
        }
        const LeafCell cell = findLeaf(view, q);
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

bool gatherMissedLeaves(const CollisionView& view, Vec16 p, std::int16_t b, std::vector<LeafCell>& out) {
    // The cube's reach on each axis, in 32 bits; a cell is reached when its
    // centre lies within its own half size plus b of the point.
    const std::int32_t reach = std::abs(std::int32_t{b});
    auto reaches = [&](Vec16 c, std::int32_t half) {
        for (std::size_t a = 0; a < 3; ++a) {
            if (std::abs(std::int32_t{p[a]} - c[a]) > half + reach)
                return false;
        }
        return true;
    };
    if (!isInner(view.octreeRoot) || !reaches(view.centre, view.half))
        return true;  // a leaf root or a cube outside the root: the probes found all there is
    auto known = [&](const std::uint8_t* leaf) {
        return std::any_of(out.begin(), out.end(), [&](const LeafCell& c) { return c.leaf == leaf; });
    };
    // Depth-first by child number, iteratively: the loader bounded the depth.
    struct Frame {
        const std::uint8_t* node;
        Vec16 centre;
        std::int32_t half;
    };
    // Each inner node on the way down leaves at most seven siblings behind.
    std::array<Frame, 8 * (kRkOctreeMaxInner + 1)> stack;
    std::size_t depth = 0;
    stack[depth++] = {view.octreeRoot, view.centre, view.half};
    int walked = 0;
    while (depth > 0) {
        const Frame f = stack[--depth];
        if (++walked > kMaxWalkedNodes)
            return false;
        const std::int32_t o = f.half >> 1;
        // Pushed in reverse so that child 0 is walked first.
        for (int child = 7; child >= 0; --child) {
            const std::int16_t ref = i16(f.node + 4 + 2 * child);
            if (ref == 0)
                continue;
            const Vec16 c{trunc16((child & 1) ? f.centre[0] + o : f.centre[0] - o),
                          trunc16((child & 4) ? f.centre[1] - o : f.centre[1] + o),
                          trunc16((child & 2) ? f.centre[2] + o : f.centre[2] - o)};
            if (!reaches(c, o))
                continue;
            const std::uint8_t* node = view.octreeRoot + 4 * std::ptrdiff_t{ref};
            if (isInner(node)) {
                stack[depth++] = {node, c, o};
            } else if (!known(node)) {
                if (out.size() >= kMaxWalkedLeaves)
                    return false;
                out.push_back({node, c, trunc16(o)});
            }
        }
    }
    return true;
}

namespace {

// Slots used counting slot 0, or 0 when no slot was filled.
int usedSlots(const GatherCover& cover) {
    return (cover.further > 0 || cover.groundIn) ? cover.further + 1 : 0;
}

// One gathering around (centre, radius) into `list`, marking with the view's
// epoch and continuing the counts of the list's cover. Polygons marked with
// `listed` (already in the list; 0 for none) are passed by; one examined by
// an earlier gathering of the list is examined again but not counted again.
int gatherInto(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list,
               std::uint32_t listed) {
    GatherCover& cover = list.cover;
    const Body* body = cover.body;
    const std::uint8_t* ground = body != nullptr ? body->groundPolygon : nullptr;
    auto stop = [&] {
        cover.full = true;
        return usedSlots(cover);
    };

    std::array<LeafCell, kMaxGatheredLeaves> probed;
    const int probedCount = gatherLeaves(view, centre, radius, probed);
    view.leaves.assign(probed.begin(), probed.begin() + probedCount);
    if (!gatherMissedLeaves(view, centre, radius, view.leaves))
        cover.full = true;  // the leaves found so far are still gathered

    const std::int32_t reach = wrapShl(radius, 14);
    const std::int32_t cx = centre[0], cy = centre[1], cz = centre[2];
    for (const LeafCell& cell : view.leaves) {
        const std::uint8_t* leaf = cell.leaf;
        const std::int16_t n = i16(leaf + 4);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint16_t ref = u16(leaf + 6 + 2 * k);
            const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
            // A polygon stored with bit 15 of its edge word reads as already
            // marked, as in the original, whose marks lived in that bit.
            const std::int16_t edgeWord = i16(poly + 22);
            const std::uint32_t mark = view.marks[ref];
            if (edgeWord < 0 || mark == view.epoch || (listed != 0 && mark == listed))
                continue;
            const bool seenBefore = cover.firstEpoch != 0 && mark >= cover.firstEpoch;
            view.marks[ref] = view.epoch;
            if (!seenBefore && ++cover.marked > kMaxMarkedPolygons)
                return stop();

            const std::int32_t nx = i16(poly), ny = i16(poly + 2), nz = i16(poly + 4);
            const std::int32_t t = wrapAdd(
                wrapAdd(wrapAdd(wrapMul(nx, cx), wrapMul(ny, cy)), wrapMul(nz, cz)), loadI32LE(poly + 8));
            const std::int32_t absT = t < 0 ? wrapNeg(t) : t;
            if (absT > reach)
                continue;
            const std::int32_t r2 = wrapAdd(radius, i16(poly + 18));
            const std::int32_t dx = trunc16(cx - i16(poly + 12)), dy = trunc16(cy - i16(poly + 14)),
                               dz = trunc16(cz - i16(poly + 16));
            if (wrapMul(r2, r2) < wrapAdd(wrapAdd(dx * dx, dy * dy), dz * dz))
                continue;

            const std::uint32_t flags =
                loadU32LE(view.surfaces + kRkSurfaceSize * std::size_t{u16(poly + 6)} + kRkSurfaceCodeAt);
            if (flags & 0x100)
                continue;
            if (flags & 0xf006) {
                if (body == nullptr) {
                    if (flags & 0x2)
                        continue;
                } else if (flags & 0xf000) {
                    if (((body->collideFlags >> 28) & (flags >> 12) & 0xf) == 0)
                        continue;
                } else if (flags & 0x4) {
                    continue;
                }
            }

            const auto edges = static_cast<std::size_t>(edgeWord);
            auto edgeDot = [&](std::size_t e, std::int32_t x, std::int32_t y, std::int32_t z) {
                const std::uint8_t* edge = poly + 24 + 8 * e;
                return wrapAdd(wrapAdd(wrapMul(i16(edge), x), wrapMul(i16(edge + 2), y)),
                               wrapMul(i16(edge + 4), z));
            };
            auto vertexDot = [&](std::size_t e) {
                const std::uint8_t* v = view.vertices + 8 * std::size_t{u16(poly + 24 + 8 * e + 6)};
                return edgeDot(e, i16(v), i16(v + 2), i16(v + 4));
            };
            bool outside = false;
            for (std::size_t e = 0; e < edges && !outside; ++e)
                outside = wrapSub(edgeDot(e, cx, cy, cz), wrapMul(radius, kUnit)) > vertexDot(e);
            if (outside)
                continue;
            // The store holds 700 distances and a polygon may claim 0x7fff
            // edges: the room is tested before storing, where the original
            // tested its 680 limit only afterwards.
            if (edges > list.edgeDistances.size() - cover.stored)
                return stop();
            const std::int32_t* distances = list.edgeDistances.data() + cover.stored;
            for (std::size_t e = 0; e < edges; ++e)
                list.edgeDistances[cover.stored++] = wrapNeg(vertexDot(e));
            if (ground != nullptr && poly == ground) {
                list.slots[0] = {poly, distances};
                cover.groundIn = true;
            } else {
                list.slots[static_cast<std::size_t>(++cover.further)] = {poly, distances};
            }
            if (cover.further + (cover.groundIn ? 1 : 0) > kMaxFurtherSlots ||
                cover.stored > kEdgeDistanceLimit)
                return stop();
        }
    }
    return usedSlots(cover);
}

void addSphere(GatherCover& cover, Vec16 centre, std::int16_t radius) {
    // When the record is full the latest sphere takes the last place.
    const int at = std::min(cover.spheres, GatherCover::kSpheres - 1);
    cover.centres[static_cast<std::size_t>(at)] = centre;
    cover.radii[static_cast<std::size_t>(at)] = radius;
    cover.spheres = at + 1;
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
    addSphere(list.cover, centre, radius);
    return gatherInto(view, centre, radius, list, 0);
}

bool gatherCovers(const GatherCover& cover, Vec16 from, Vec16 to, std::int32_t r) {
    for (int i = 0; i < cover.spheres; ++i) {
        const Vec16 c = cover.centres[static_cast<std::size_t>(i)];
        const std::int64_t q = cover.radii[static_cast<std::size_t>(i)];
        if (ceilDistance(c, from) + r <= q && ceilDistance(c, to) + r <= q)
            return true;
    }
    return false;
}

int gatherMore(CollisionView& view, Vec16 centre, std::int16_t radius, PolygonList& list) {
    GatherCover& cover = list.cover;
    if (cover.full || cover.spheres == 0)
        return usedSlots(cover);
    // The two epochs below must not wrap the counter: start the marks again
    // first (every polygon then counts as examined for the first time).
    if (view.epoch > UINT32_MAX - 2) {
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
    addSphere(cover, centre, radius);
    return gatherInto(view, centre, radius, list, listed);
}

int widenGathering(CollisionView& view, PolygonList& list, Vec16 centre, Vec16 from, Vec16 to, std::int32_t r,
                   std::int32_t margin) {
    if (gatherCovers(list.cover, from, to, r))
        return -1;
    const std::int64_t need = std::max(ceilDistance(centre, from), ceilDistance(centre, to)) + r + margin;
    return gatherMore(view, centre, static_cast<std::int16_t>(std::clamp<std::int64_t>(need, 0, INT16_MAX)),
                      list);
}

}  // namespace tn::game::rkm
