#include "game/rk/collision.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "data/byte_reader.h"
#include "data/error.h"
#include "game/fixed.h"
#include "scene/rk/section1.h"

namespace tn::game {
namespace {

std::string pastEnd(const ByteReader& r, std::uint64_t offset, std::uint64_t n) {
    return fmt::format("rk collision: {} bytes at 0x{:x} past end 0x{:x}", n, offset, r.size());
}

ByteReader blockReader(std::span<const std::uint8_t> bytes) {
    return ByteReader(bytes, "rk collision", &pastEnd);
}

// Every 32-bit value of the block is read as two 16-bit halves, low first, so
// a value that does not fit fails on the half that does not.
std::uint32_t readBlockU32(const ByteReader& r, std::uint64_t pos) {
    const std::uint32_t low = r.u16At(pos);
    const std::uint32_t high = r.u16At(pos + 2);
    return low | (high << 16);
}

}  // namespace

std::uint16_t readBlockU16(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
    return blockReader(bytes).u16At(pos);
}

RkCollision RkCollision::load(const BzeFile& level) {
    const int s1 = level.findSection(1);
    if (s1 < 0)
        throw FormatError("rk collision: no section 1");
    const std::vector<std::uint8_t> stream = level.sectionData(static_cast<std::size_t>(s1));
    const RkSection1 chunks = parseRkSection1(stream.data(), stream.size(), kRkJSection);
    for (const RkChunk& chunk : chunks.chunks) {
        if (chunk.type != kRkChunkCollision)
            continue;
        const RkTagValue tag = chunk.findTag(kRkTagCollision);
        if (!tag.present())
            continue;
        const int index = level.findSection(static_cast<int>(chunk.section));
        if (index < 0)
            throw FormatError(fmt::format("rk collision: section {} absent", chunk.section));
        const std::vector<std::uint8_t> section = level.sectionData(static_cast<std::size_t>(index));
        const std::span<const std::uint8_t> value(tag.data, static_cast<std::size_t>(tag.length));
        const std::uint32_t offsetLow = readBlockU16(value, 0);
        const std::uint32_t offsetHigh = readBlockU16(value, 2);
        const std::uint32_t sizeLow = readBlockU16(value, 4);
        const std::uint32_t sizeHigh = readBlockU16(value, 6);
        const std::uint64_t offset = offsetLow | (offsetHigh << 16);
        const std::uint64_t size = sizeLow | (sizeHigh << 16);
        if (offset > section.size() || size > section.size() - offset)
            throw FormatError("rk collision: block outside its section");
        RkCollision c;
        c.readTables(section.data() + offset, size);
        return c;
    }
    throw FormatError("rk collision: no chunk 0x35");
}

void RkCollision::readTables(const std::uint8_t* data, std::uint64_t size) {
    // Copied before the record is cleared: the bytes may be its own block.
    std::vector<std::uint8_t> bytes(data, data + size);
    *this = RkCollision{};
    try {
        block = std::move(bytes);
        const ByteReader b = blockReader(block);

        // Header, in the order the original reads it; a short block fails on
        // the first half that does not fit (0x4 for an empty block, 0x1c for
        // 20 bytes, 0x1e for 31).
        surfaceTableOffset = readBlockU32(b, 4);
        const std::uint32_t surfaceCount = readBlockU32(b, 8);
        const std::uint32_t vertexTableOffset = readBlockU32(b, 12);
        polygonTableOffset = readBlockU32(b, 16);
        const std::uint32_t rootSize = readBlockU32(b, 28);
        const std::int16_t x0 = b.i16At(20);
        const std::int16_t y0 = b.i16At(22);
        const std::int16_t z0 = b.i16At(24);
        rootHalf = static_cast<std::int32_t>(rootSize >> 1);
        // rootHalf reaches 2^31 − 1: the centre wraps as the original's did.
        rootCentre = {wrapAdd(x0, rootHalf), wrapSub(y0, rootHalf), wrapAdd(z0, rootHalf)};

        if (!(polygonTableOffset <= vertexTableOffset && vertexTableOffset <= surfaceTableOffset))
            throw FormatError("rk collision: table order");

        // Surfaces: each record is read before it is kept, so the count can
        // ask for no more than the block holds.
        const std::uint64_t surfaceRoom =
            surfaceTableOffset <= size ? (size - surfaceTableOffset) / kRkSurfaceSize : 0;
        surfaces.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(surfaceCount, surfaceRoom)));
        for (std::uint64_t i = 0; i < surfaceCount; ++i) {
            const std::uint64_t at = surfaceTableOffset + kRkSurfaceSize * i;
            RkCollisionSurface s;
            for (std::size_t k = 0; k < 4; ++k)
                s.words[k] = b.u16At(at + 2 * k);
            s.code = readBlockU32(b, at + 8);
            surfaces.push_back(s);
        }

        // Reservations capped by what the block can hold, so that growth
        // does not copy the tables over and over for large levels.
        vertices.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            (surfaceTableOffset - vertexTableOffset) / kRkVertexSize, size / kRkVertexSize)));
        polygons.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            (vertexTableOffset - polygonTableOffset) / (kRkPolygonHeadSize + kRkEdgeSize),
            size / kRkPolygonHeadSize)));
        edges.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            (vertexTableOffset - polygonTableOffset) / kRkEdgeSize, size / kRkEdgeSize)));
        for (std::uint64_t at = vertexTableOffset; at + kRkVertexSize <= surfaceTableOffset;
             at += kRkVertexSize) {
            const std::int16_t x = b.i16At(at);
            const std::int16_t y = b.i16At(at + 2);
            const std::int16_t z = b.i16At(at + 4);
            vertices.push_back({x, y, z});
        }

        // Polygons. Positions are 64-bit here (the original's are 32-bit and
        // could only wrap in a block of nearly 4 GiB, where they would loop).
        struct RefIndex {
            std::uint32_t ref;
            std::int32_t index;
        };
        std::vector<RefIndex> refs;
        refs.reserve(polygons.capacity());
        for (std::uint64_t p = polygonTableOffset; p < vertexTableOffset;) {
            RkCollisionPolygon poly;
            for (std::size_t k = 0; k < 3; ++k)
                poly.normal[k] = b.i16At(p + 2 * k);
            poly.surface = b.u16At(p + 6);
            poly.distance = static_cast<std::int32_t>(readBlockU32(b, p + 8));
            for (std::size_t k = 0; k < 4; ++k)
                poly.bound[k] = b.i16At(p + 12 + 2 * k);
            poly.edgeCount = static_cast<std::uint16_t>(b.u16At(p + 22) & 0x7fff);
            if (poly.surface >= surfaceCount)
                throw FormatError(fmt::format("rk collision: polygon at 0x{:x} surface {} >= {}", p,
                                              poly.surface, surfaceCount));
            poly.firstEdge = static_cast<std::int32_t>(edges.size());
            for (std::uint64_t e = 0; e < poly.edgeCount; ++e) {
                const std::uint64_t at = p + kRkPolygonHeadSize + kRkEdgeSize * e;
                RkCollisionEdge edge;
                for (std::size_t k = 0; k < 3; ++k)
                    edge.normal[k] = b.i16At(at + 2 * k);
                edge.vertex = b.u16At(at + 6);
                if (edge.vertex >= vertices.size())
                    throw FormatError(fmt::format("rk collision: edge vertex {} out of range", edge.vertex));
                edges.push_back(edge);
            }
            poly.offset = static_cast<std::uint32_t>(p);
            refs.push_back({static_cast<std::uint32_t>((p - polygonTableOffset) / 4),
                            static_cast<std::int32_t>(polygons.size())});
            polygons.push_back(poly);
            p += kRkEdgeSize * (static_cast<std::uint64_t>(poly.edgeCount) + 3);
        }
        // Sized only now: a finished polygon loop proves vertexTableOffset
        // lies inside the block, so the table is at most a quarter of it.
        polygonIndexByRef.assign((vertexTableOffset - polygonTableOffset) / 4 + 1, -1);
        for (const RefIndex& r : refs)
            polygonIndexByRef[r.ref] = r.index;

        validateOctree();
        castMark_.assign(polygons.size(), 0);
    } catch (...) {
        *this = RkCollision{};
        throw;
    }
}

// Walks every node reachable from the root once. Heights (inner nodes on the
// longest path down from a node, itself included) are memoised per node, so
// shared subtrees cost nothing twice; a node met again while its own subtree
// is being walked is a loop, which no depth bound could pass.
void RkCollision::validateOctree() const {
    const std::span<const std::uint8_t> b(block);
    const ByteReader r = blockReader(b);
    constexpr std::uint8_t kUnseen = 0xff;
    constexpr std::uint8_t kOpen = 0xfe;
    // Nodes lie at 32 + 4k (k signed), so a node's offset / 4 names it.
    std::vector<std::uint8_t> height(block.size() / 4 + 1, kUnseen);

    struct Frame {
        std::uint32_t node;
        unsigned nextSlot;
        int depth;  // inner nodes from the root down to this one, itself included
        std::uint8_t height;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::int64_t node, int depth) -> bool {
        if (node < 0)
            throw FormatError(fmt::format("rk collision: {} bytes at 0x{:x} past end 0x{:x}",
                                          kRkOctreeNodeSize, static_cast<std::uint32_t>(node), block.size()));
        r.need(static_cast<std::uint64_t>(node), kRkOctreeNodeSize);
        const auto at = static_cast<std::uint32_t>(node);
        const std::uint8_t h = height[at / 4];
        if (h == kOpen)
            throw FormatError("rk collision: octree too deep");
        if (h != kUnseen) {
            if (depth - 1 + h > kRkOctreeMaxInner)
                throw FormatError("rk collision: octree too deep");
            return false;
        }
        if ((r.u8At(at + 2) & 1) == 0) {
            const std::int16_t count = r.i16At(at + 4);
            const std::uint64_t n = count < 0 ? 0 : static_cast<std::uint64_t>(count);
            r.need(at + 6, 2 * n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint16_t ref = r.u16At(at + 6 + 2 * i);
                if (ref >= polygonIndexByRef.size() || polygonIndexByRef[ref] < 0)
                    throw FormatError("rk collision: leaf references no polygon");
            }
            height[at / 4] = 0;
            return false;
        }
        if (depth > kRkOctreeMaxInner)
            throw FormatError("rk collision: octree too deep");
        height[at / 4] = kOpen;
        stack.push_back({at, 0, depth, 1});
        return true;
    };

    enter(kRkOctreeRoot, 1);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.nextSlot == 8) {
            height[f.node / 4] = f.height;
            const std::uint8_t h = f.height;
            stack.pop_back();
            if (!stack.empty())
                stack.back().height =
                    std::max<std::uint8_t>(stack.back().height, static_cast<std::uint8_t>(h + 1));
            continue;
        }
        const std::int16_t link = r.i16At(f.node + 4 + 2 * f.nextSlot);
        ++f.nextSlot;
        if (link == 0)
            continue;
        const std::int64_t child = static_cast<std::int64_t>(link) * 4 + kRkOctreeRoot;
        const int depth = f.depth + 1;
        const std::uint32_t parent = f.node;
        if (!enter(child, depth)) {
            // A leaf or a finished subtree: fold its height into the parent.
            const std::uint8_t h = height[static_cast<std::uint32_t>(child) / 4];
            Frame& top = stack.back();
            if (top.node == parent)
                top.height = std::max<std::uint8_t>(top.height, static_cast<std::uint8_t>(h + 1));
        }
    }
}

}  // namespace tn::game
