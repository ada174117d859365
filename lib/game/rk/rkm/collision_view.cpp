#include "game/rk/rkm/collision_view.h"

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

int gatherPolygons(CollisionView& view, Vec16 centre, std::int16_t radius, const Body* body,
                   PolygonList& list) {
    const std::uint8_t* ground = body != nullptr ? body->groundPolygon : nullptr;
    list.slots[0] = {};
    std::array<LeafCell, kMaxGatheredLeaves> leaves;
    const int leafCount = gatherLeaves(view, centre, radius, leaves);

    if (++view.epoch == 0) {
        std::fill(view.marks.begin(), view.marks.end(), 0);
        view.epoch = 1;
    }
    int marked = 0;
    int further = 0;
    bool groundIn = false;
    std::size_t stored = 0;
    const std::int32_t reach = wrapShl(radius, 14);
    const std::int32_t cx = centre[0], cy = centre[1], cz = centre[2];
    // Slots used counting slot 0, or 0 when no slot was filled.
    auto used = [&] { return (further > 0 || groundIn) ? further + 1 : 0; };

    for (int l = 0; l < leafCount; ++l) {
        const std::uint8_t* leaf = leaves[static_cast<std::size_t>(l)].leaf;
        const std::int16_t n = i16(leaf + 4);
        for (std::int32_t k = 0; k < n; ++k) {
            const std::uint16_t ref = u16(leaf + 6 + 2 * k);
            const std::uint8_t* poly = view.polygons + 4 * std::size_t{ref};
            // A polygon stored with bit 15 of its edge word reads as already
            // marked, as in the original, whose marks lived in that bit.
            const std::int16_t edgeWord = i16(poly + 22);
            if (edgeWord < 0 || view.marks[ref] == view.epoch)
                continue;
            view.marks[ref] = view.epoch;
            if (++marked > kMaxMarkedPolygons)
                return used();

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

            const std::uint32_t flags = loadU32LE(view.surfaces + 12 * std::size_t{u16(poly + 6)} + 8);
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
            if (edges > list.edgeDistances.size() - stored)
                return used();
            const std::int32_t* distances = list.edgeDistances.data() + stored;
            for (std::size_t e = 0; e < edges; ++e)
                list.edgeDistances[stored++] = wrapNeg(vertexDot(e));
            if (ground != nullptr && poly == ground) {
                list.slots[0] = {poly, distances};
                groundIn = true;
            } else {
                list.slots[static_cast<std::size_t>(++further)] = {poly, distances};
            }
            if (further + (groundIn ? 1 : 0) > kMaxFurtherSlots || stored > kEdgeDistanceLimit)
                return used();
        }
    }
    return used();
}

}  // namespace tn::game::rkm
