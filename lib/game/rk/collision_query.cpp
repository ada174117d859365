// Octree queries over the collision block: the leaf cell of a point, the next
// leaf along a segment, and the first polygon a segment crosses.
//
// Octants: bit 1 when p.x >= c.x, bit 2 when p.z >= c.z, bit 4 when p.y < c.y
// (y grows downward); the child centre moves by half the half size toward p.
#include <fmt/format.h>

#include <cstdlib>

#include "data/endian.h"
#include "data/error.h"
#include "game/fixed.h"
#include "game/rk/collision.h"

namespace tn::game {
namespace {

using i128 = __int128;

// Leaves one cast may visit: more than any path through a level's octree
// crosses (a cell of the smallest half size 1 across a 65536-unit world),
// a bound for cycles of cells that stepping could run around.
constexpr int kMaxCastLeaves = 1 << 17;

// The low 32 bits of a wide value.
std::int32_t low32(i128 v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned __int128>(v)));
}

[[noreturn]] void pastEnd(std::uint64_t n, std::uint64_t pos, std::size_t size) {
    throw FormatError(fmt::format("rk collision: {} bytes at 0x{:x} past end 0x{:x}", n, pos, size));
}

std::int16_t i16At(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return loadI16LE(b.data() + at);
}

std::int64_t axis(const V3& v, int a) {
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

}  // namespace

RkOctreeCell RkCollision::leafAt(V3 p) const {
    if (std::abs(std::int64_t{p.x} - rootCentre.x) > rootHalf ||
        std::abs(std::int64_t{p.y} - rootCentre.y) > rootHalf ||
        std::abs(std::int64_t{p.z} - rootCentre.z) > rootHalf)
        return {-1, {0, 0, 0}, 0};
    // The loader proved every node on every path; these checks only keep a
    // record that was filled by hand from reading outside its block.
    std::int64_t node = kRkOctreeRoot;
    V3 c = rootCentre;
    std::int32_t h = rootHalf;
    for (int budget = kRkOctreeMaxInner + 1;;) {
        if (node < 0 || static_cast<std::uint64_t>(node) > block.size() ||
            block.size() - static_cast<std::uint64_t>(node) < kRkOctreeNodeSize)
            pastEnd(kRkOctreeNodeSize, static_cast<std::uint32_t>(node), block.size());
        const auto at = static_cast<std::uint64_t>(node);
        if ((block[at + 2] & 1) == 0)
            return {static_cast<std::int32_t>(node), c, h};
        if (--budget == 0)
            throw FormatError("rk collision: octree too deep");
        h >>= 1;
        unsigned octant = 0;
        V3 child = c;
        if (p.x >= c.x) {
            octant |= 1;
            child.x = wrapAdd(c.x, h);
        } else {
            child.x = wrapSub(c.x, h);
        }
        if (p.z >= c.z) {
            octant |= 2;
            child.z = wrapAdd(c.z, h);
        } else {
            child.z = wrapSub(c.z, h);
        }
        if (p.y < c.y) {
            octant |= 4;
            child.y = wrapSub(c.y, h);
        } else {
            child.y = wrapAdd(c.y, h);
        }
        c = child;
        const std::int16_t link = i16At(block, at + 4 + 2 * octant);
        if (link == 0)
            return {-1, c, h};
        node = std::int64_t{link} * 4 + kRkOctreeRoot;
    }
}

bool RkCollision::nextLeaf(V3 s, V3 d, const RkOctreeCell& from, RkOctreeCell& next) const {
    int axes[3];
    int axisCount = 0;
    if (d.x != 0) {
        axes[axisCount++] = 0;
        if (d.z != 0)
            axes[axisCount++] = 2;
        if (d.y != 0)
            axes[axisCount++] = 1;
    } else if (d.z != 0) {
        axes[axisCount++] = 2;
        if (d.y != 0)
            axes[axisCount++] = 1;
    } else if (d.y != 0) {
        axes[axisCount++] = 1;
    } else {
        return false;
    }

    RkOctreeCell cell = from;
    for (int round = 0; round < 4096; ++round) {
        std::int64_t t = 0x7fffffff;
        int crossing = -1;
        for (int k = 0; k < axisCount; ++k) {
            const int a = axes[k];
            const std::int64_t da = axis(d, a);
            const std::int64_t b =
                da > 0 ? axis(cell.centre, a) + cell.half : axis(cell.centre, a) - cell.half;
            const std::int64_t ta = (b - axis(s, a)) * 4096 / da;
            if (k == 0) {
                if (ta <= 0x7ffffffe) {
                    t = ta;
                    crossing = a;
                }
            } else if (ta < t) {
                t = ta;
                crossing = a;
            }
        }
        if (crossing < 0 || t > 4096)
            return false;
        // The probe lies 20 units past the crossed boundary (81920 = 20 × 4096).
        const std::int64_t tProbe = t + 81920 / std::abs(axis(d, crossing));
        // Products in 128 bits: a start far outside the 16-bit world can make
        // them exceed 64; the sum is cut to 32 bits as the original's was.
        const V3 probe{low32(s.x + ((i128{d.x} * tProbe) >> 12)), low32(s.y + ((i128{d.y} * tProbe) >> 12)),
                       low32(s.z + ((i128{d.z} * tProbe) >> 12))};
        cell = leafAt(probe);
        if (cell.node >= 0) {
            next = cell;
            return true;
        }
        if (cell.half == 0)
            return false;
    }
    return false;
}

std::span<const std::uint8_t> RkCollision::leafList(std::int32_t node) const {
    if (node < 0 || static_cast<std::uint64_t>(node) + 4 > block.size() ||
        block.size() - static_cast<std::uint64_t>(node) - 4 < 2)
        pastEnd(2, static_cast<std::uint32_t>(node) + 4u, block.size());
    const auto at = static_cast<std::uint64_t>(node);
    const std::int16_t count = i16At(block, at + 4);
    const std::uint64_t bytes = count < 0 ? 0 : 2 * static_cast<std::uint64_t>(count);
    if (block.size() - at - 6 < bytes)
        pastEnd(bytes, at + 6, block.size());
    return std::span<const std::uint8_t>(block.data() + at + 6, static_cast<std::size_t>(bytes));
}

RkSegmentHit RkCollision::castSegment(V3 s, V3 d, std::int32_t margin, std::int32_t permission,
                                      RkSurfaceFilter filter) const {
    RkSegmentHit result;
    RkOctreeCell cell = leafAt(s);
    if (cell.node == -1) {
        RkOctreeCell next;
        if (nextLeaf(s, d, cell, next))
            cell = next;
    }
    if (cell.node == -1)
        return result;
    const std::int64_t ex = std::int64_t{s.x} + d.x;
    const std::int64_t ey = std::int64_t{s.y} + d.y;
    const std::int64_t ez = std::int64_t{s.z} + d.z;

    // A fresh epoch marks every polygon unvisited without touching them.
    if (castMark_.size() != polygons.size())
        castMark_.assign(polygons.size(), 0);
    if (++castEpoch_ == 0) {
        std::fill(castMark_.begin(), castMark_.end(), 0);
        castEpoch_ = 1;
    }
    i128 best = 0;
    int leaves = 0;
    for (;;) {
        const std::span<const std::uint8_t> refs = leafList(cell.node);
        for (std::size_t k = 0; k + 1 < refs.size(); k += 2) {
            const std::uint32_t ref = loadU16LE(refs.data() + k);
            if (ref >= polygonIndexByRef.size() || polygonIndexByRef[ref] < 0)
                throw FormatError("rk collision: leaf references no polygon");
            const auto i = static_cast<std::size_t>(polygonIndexByRef[ref]);
            if (castMark_[i] == castEpoch_)
                continue;
            castMark_[i] = castEpoch_;
            const RkCollisionPolygon& poly = polygons[i];
            const std::uint32_t code = surfaces[poly.surface].code;
            if (filter.useMask ? !rkSurfaceMatches(code, filter.mask) : !rkSurfaceAllowed(code, permission))
                continue;
            const std::int64_t nx = poly.normal[0], ny = poly.normal[1], nz = poly.normal[2];
            const std::int64_t dS = nx * s.x + ny * s.y + nz * s.z + poly.distance;
            const std::int64_t dE = nx * ex + ny * ey + nz * ez + poly.distance;
            if (dS < 0)
                continue;
            const std::int64_t sS = dS >> 14;
            const std::int64_t sE = dE >> 14;
            if (sE > 0 || sS <= sE)
                continue;
            // |h| <= |D| since 0 <= sS / (sS − sE) <= 1; the products need
            // 128 bits for points far outside the 16-bit world.
            const i128 den = i128{sS} - sE;
            const i128 hx = i128{d.x} * sS / den;
            const i128 hy = i128{d.y} * sS / den;
            const i128 hz = i128{d.z} * sS / den;
            const i128 d2 = hx * hx + hy * hy + hz * hz;
            if (result.hit && d2 > best)
                continue;
            const std::int64_t px = s.x + static_cast<std::int64_t>(hx);
            const std::int64_t py = s.y + static_cast<std::int64_t>(hy);
            const std::int64_t pz = s.z + static_cast<std::int64_t>(hz);
            bool inside = true;
            for (std::int32_t e = 0; e < poly.edgeCount; ++e) {
                const RkCollisionEdge& edge = edges[static_cast<std::size_t>(poly.firstEdge + e)];
                const V3& v = vertices[edge.vertex];
                const std::int64_t mx = edge.normal[0], my = edge.normal[1], mz = edge.normal[2];
                if ((mx * px + my * py + mz * pz) - (mx * v.x + my * v.y + mz * v.z) >
                    std::int64_t{margin} * 0x4000) {
                    inside = false;
                    break;
                }
            }
            if (!inside)
                continue;
            result.point = {wrap32(px), wrap32(py), wrap32(pz)};
            result.polygon = static_cast<std::int32_t>(i);
            result.normal = poly.normal;
            result.hit = true;
            best = d2;
        }
        if (result.hit)
            return result;
        // The original steps until no leaf is found. A probe can land back in
        // the cell it left (a delta beyond 81920 on the crossing axis, or
        // truncation eating the 20-unit step), and nextLeaf depends only on
        // the cell: the same answer again would repeat forever. Such a cast
        // ends there, as does one that has visited kMaxCastLeaves leaves.
        RkOctreeCell next;
        if (++leaves >= kMaxCastLeaves || !nextLeaf(s, d, cell, next))
            return result;
        if (next.node == cell.node && next.half == cell.half && next.centre.x == cell.centre.x &&
            next.centre.y == cell.centre.y && next.centre.z == cell.centre.z)
            return result;
        cell = next;
    }
}

bool rkSurfaceMatches(std::uint32_t code, std::uint32_t mask) {
    if (code & 0x100)
        return false;
    if (code & 0xf000)
        return ((code >> 12) & (mask >> 28) & 0xf) != 0;
    return (code & 0x4) == 0;
}

bool rkSurfaceAllowed(std::uint32_t code, std::int32_t permission) {
    const auto q = static_cast<std::uint32_t>(permission);
    if ((code & 0xf136) == 0)
        return true;
    if ((code & 0x100) && !(q & 0x400))
        return false;
    if ((code & 0x10) && !(q & 0x2))
        return false;
    if ((code & 0x20) && !(q & 0x4))
        return false;
    if ((code & 0x4) && !(q & 0x8))
        return false;
    if ((code & 0x2) && !(q & 0x100))
        return false;
    if ((code & 0xf000) == 0)
        return true;
    return ((code >> 12) & (q >> 4) & 0xf) != 0;
}

}  // namespace tn::game
