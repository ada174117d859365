/*
 * Builds byte images of second-game level data for tests. Tag builders encode field values into
 * RkTagData, and RkChunkWriter appends chunks to the section-1 stream, zero-padding each value to
 * the size the per-type table gives. The block writers (octree, actor mesh, packed clip, sprite
 * sequence, zone model, frame table) each return a standalone byte vector. RkLevelWriter::add
 * places such a vector in a numbered section and returns its offset and size, which rkRef then
 * encodes into a chunk tag, so a block must be added before the chunk that points at it is
 * written. RkProgramAsm gathers command tags that can go into a chunk or be turned into a linked
 * script program.
 */
#include "support/rk_level_writer.h"

#include <stdexcept>
#include <utility>

namespace tn::test {
namespace {

// One row of a chunk type's tag table: the tag byte and the value length in bytes that chunk()
// pads to; a size of 0 adds no padding.
struct SizeEntry {
    int tag;
    int size;
};
// The function-local static tables are built once on first call. Several types share one table: 7,
// 8, 9, 10 and 99 all return `entity`. Any other type returns the empty table, so every tag lookup
// for it fails.
const std::vector<SizeEntry>& sizesOf(std::uint8_t type) {
    static const std::vector<SizeEntry> header = {{1, 8},     {2, 8},     {4, 12},
                                                  {0x43, 12}, {0x4b, 56}, {0x4c, 56}};
    static const std::vector<SizeEntry> t5 = {{6, 3}};
    static const std::vector<SizeEntry> entity = {
        {11, 4}, {12, 4},  {15, 2},  {16, 12}, {17, 6},  {18, 12}, {19, 1}, {21, 1},  {22, 28}, {25, 4},
        {26, 4}, {27, 6},  {28, 8},  {29, 4},  {30, 2},  {31, 1},  {39, 4}, {47, 48}, {49, 12}, {55, 10},
        {56, 2}, {57, 12}, {64, 20}, {65, 6},  {69, 2},  {77, 2},  {78, 4}, {79, 8},  {80, 8},  {81, 8},
        {82, 8}, {83, 6},  {84, 12}, {85, 12}, {86, 16}, {87, 20}, {88, 8}, {89, 4},  {90, 8},  {91, 8},
        {92, 2}, {93, 8},  {94, 12}, {95, 16}, {96, 8},  {97, 14}, {98, 0}, {101, 2}};
    static const std::vector<SizeEntry> world = {{16, 12}, {17, 6}, {18, 12}, {33, 4},
                                                 {36, 8},  {56, 2}, {66, 1},  {98, 0}};
    static const std::vector<SizeEntry> assetEntry = {
        {13, 12}, {36, 8}, {37, 8}, {38, 4}, {39, 4}, {62, 12}, {63, 8},  {77, 2},  {78, 4},
        {79, 8},  {80, 8}, {81, 8}, {82, 8}, {83, 6}, {84, 12}, {85, 12}, {86, 16}, {87, 20},
        {88, 8},  {89, 4}, {90, 8}, {91, 8}, {92, 2}, {93, 8},  {94, 12}, {95, 16}, {96, 8}};
    static const std::vector<SizeEntry> timList = {{41, 8}};
    static const std::vector<SizeEntry> t53 = {{54, 8}};
    static const std::vector<SizeEntry> levelHeader = {{42, 8}, {60, 14}, {61, 36}, {102, 3}};
    static const std::vector<SizeEntry> t70 = {{71, 8}};
    static const std::vector<SizeEntry> t72 = {{73, 56}, {104, 56}};
    static const std::vector<SizeEntry> none;
    switch (type) {
        case 0:
            return header;
        case 5:
            return t5;
        case 7:
        case 8:
        case 9:
        case 10:
        case 99:
            return entity;
        case 32:
            return world;
        case 34:
            return assetEntry;
        case 40:
            return timList;
        case 53:
            return t53;
        case 58:
            return levelHeader;
        case 70:
            return t70;
        case 72:
            return t72;
        // With the empty table, rkTestTagSize gives -1 for every tag, and chunk() then writes
        // values exactly as supplied.
        default:
            return none;
    }
}

// Fills the 20-byte prefix that octree and actor-mesh primitive records share: two flag bytes, the
// texture word at +2, then four RGB colours on a 4-byte stride from +4. The fourth byte of each
// colour is never written and keeps whatever the caller zeroed. Example: colour 2, component 1
// lands at at + 4 + 8 + 1 = at + 13.
void putPrimCommon(ByteWriter& w, std::size_t at, std::uint8_t flagsA, std::uint8_t flagsB,
                   std::uint16_t texture, const std::array<std::array<std::uint8_t, 3>, 4>& colours) {
    w.put8(at, flagsA);
    w.put8(at + 1, flagsB);
    w.put16(at + 2, texture);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t c = 0; c < 3; ++c)
            w.put8(at + 4 + 4 * k + c, colours[k][c]);
    }
}

}  // namespace

// A linear search where the first matching row wins. Returns -1 when the tag is absent from the
// type's table.
int rkTestTagSize(std::uint8_t type, std::uint8_t tag) {
    for (const SizeEntry& e : sizesOf(type)) {
        if (e.tag == tag)
            return e.size;
    }
    return -1;
}

// Each word becomes a little-endian u16, in order. With no words the value is empty, and chunk()
// pads it entirely with zeros.
RkTagData rkTag(std::uint8_t tag, std::initializer_list<std::uint16_t> words) {
    ByteWriter w;
    for (const std::uint16_t v : words)
        w.u16(v);
    return {tag, std::move(w.bytes), false};
}
// With `exact` set, chunk() writes these bytes with no padding, even when they are shorter than
// the table size.
RkTagData rkTagBytes(std::uint8_t tag, std::vector<std::uint8_t> bytes, bool exact) {
    return {tag, std::move(bytes), exact};
}
// The value is 8 bytes: u32 offset, then u32 size.
RkTagData rkRef(std::uint8_t tag, std::uint32_t offset, std::uint32_t size) {
    ByteWriter w;
    w.u32(offset).u32(size);
    return {tag, std::move(w.bytes), false};
}
// The RkBlockRef's section is not encoded; only its offset and size are written.
RkTagData rkRef(std::uint8_t tag, const RkBlockRef& ref) {
    return rkRef(tag, ref.offset, ref.size);
}
// Each i16 is widened to i32, so x, y and z start at 0, 4 and 8, and negative values are
// sign-extended into the upper halves.
RkTagData rkPosition(std::int16_t x, std::int16_t y, std::int16_t z) {
    ByteWriter w;
    w.i32(x).i32(y).i32(z);
    return {0x10, std::move(w.bytes), false};
}
RkTagData rkAngles(std::int16_t x, std::int16_t y, std::int16_t z) {
    ByteWriter w;
    w.i16(x).i16(y).i16(z);
    return {0x11, std::move(w.bytes), false};
}
// Gives the same 0/4/8 layout as rkPosition, but the upper half of each slot is always zero rather
// than sign-extended.
RkTagData rkScale(std::int16_t x, std::int16_t y, std::int16_t z) {
    ByteWriter w;
    w.i16(x).u16(0).i16(y).u16(0).i16(z).u16(0);
    return {0x12, std::move(w.bytes), false};
}
RkTagData rkId(std::uint16_t first, std::uint16_t second) {
    return rkTag(0x27, {first, second});
}
RkTagData rkKey(std::uint16_t key) {
    return rkTag(0x0f, {key});
}

// Lays out 4 + 4 + 4 + 2 + 2 + 3×4 = 28 bytes, the size of tag 22 in the entity table. The u16 at
// 14 is left zero.
RkTagData rkActorFlags(const RkActorFlagsData& f) {
    ByteWriter w;
    w.u32(f.kind).u32(f.move).u32(f.collide).u16(f.eventProgram).u16(0);
    for (const std::uint32_t e : f.eventWords)
        w.u32(e);
    return {22, std::move(w.bytes), false};
}

// With count 1 the bytes ',' 'D' 0x11 'D' become ',' 'D' 0x11 '-'. With count 0, the 'D' written
// right after ',' is the byte that turns into '-'.
RkChunkWriter& RkChunkWriter::pseudoChunk(std::size_t count) {
    w.u8(',').u8('D');
    for (std::size_t i = 0; i < count; ++i)
        w.u8(0x11).u8('D');
    w.put8(w.size() - 1, '-');  // the last 'D' position closes it
    return *this;
}

// The output is ',' and the type byte, then each tag byte followed by its value in the given
// order, then a closing '-'. Only non-exact values shorter than the table size are padded. Longer
// values, and tags missing from the type's table (size -1), are written exactly as given.
RkChunkWriter& RkChunkWriter::chunk(std::uint8_t type, const std::vector<RkTagData>& tags) {
    w.u8(',').u8(type);
    for (const RkTagData& t : tags) {
        w.u8(t.tag);
        w.raw(t.value);
        if (!t.exact) {
            const int size = rkTestTagSize(type, t.tag);
            // Example: in type 0x3a, tag 0x3c has table size 14. A 4-byte value from rkTag(0x3c,
            // {0, v}) therefore gets 10 zero bytes appended.
            if (size >= 0 && t.value.size() < static_cast<std::size_t>(size))
                w.zeros(size - t.value.size());
        }
    }
    w.u8('-');
    return *this;
}

RkChunkWriter& RkChunkWriter::levelHeader(std::int16_t value, bool poolSizes) {
    // The value holds a zero word and then the given value. In chunk 0x3a it is padded to 14
    // bytes, and the empty tag 0x3d, when present, becomes 36 zero bytes.
    std::vector<RkTagData> tags = {rkTag(0x3c, {0, static_cast<std::uint16_t>(value)})};
    if (poolSizes)
        tags.push_back(rkTag(0x3d));
    return chunk(0x3a, tags);
}

// Emits one 8-byte tag 0x29 per entry, in order. An empty list yields a chunk with no tags: ','
// 0x28 '-'.
RkChunkWriter& RkChunkWriter::timList(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    std::vector<RkTagData> tags;
    for (const auto& [offset, word] : entries)
        tags.push_back(rkRef(0x29, offset, word));
    return chunk(0x28, tags);
}

// The id tag comes first, with the role reinterpreted as u16, so -1 is stored as 0xffff. Then come
// clip, sprite and model, in that fixed order, each only when set.
RkChunkWriter& RkChunkWriter::asset(std::int16_t role, std::uint16_t key, const Asset& blocks) {
    std::vector<RkTagData> tags = {rkId(static_cast<std::uint16_t>(role), key)};
    if (blocks.clip)
        tags.push_back(rkRef(0x25, *blocks.clip));
    if (blocks.sprite)
        tags.push_back(rkRef(0x3f, *blocks.sprite));
    if (blocks.model)
        tags.push_back(rkRef(0x24, *blocks.model));
    return chunk(0x22, tags);
}

// A single 8-byte reference tag in a type-0x35 chunk. The reference holds the block's offset
// within its section.
RkChunkWriter& RkChunkWriter::collision(const RkBlockRef& block) {
    return chunk(0x35, {rkRef(0x36, block)});
}

// ---- octree -----------------------------------------------------------------

std::uint32_t RkOctreeWriter::sizeOf(const Node& n) const {
    // A branch (kind 1) takes 32 bytes, with eight u16 child references at +16. A leaf takes 20 +
    // 8 per point + 28 per prim; for example, 3 points and 2 prims give 20 + 24 + 56 = 100. Every
    // other kind takes 20 bytes. All of these sizes are multiples of 4.
    if (n.kind == 1)
        return 32;
    if (n.kind == 0)
        return static_cast<std::uint32_t>(20 + 8 * n.points.size() + 28 * n.prims.size());
    return 20;
}

// A branch starts with every child reference zero. Nodes are only ever appended, so the offset of
// an existing node never changes when more nodes are added later.
std::size_t RkOctreeWriter::branch() {
    nodes_.push_back({1, {}, {}, {}});
    return nodes_.size() - 1;
}
std::size_t RkOctreeWriter::leaf(std::vector<RkOctreePoint> points, std::vector<RkOctreePrim> prims) {
    nodes_.push_back({0, {}, std::move(points), std::move(prims)});
    return nodes_.size() - 1;
}
// Kind 0 or 1 produces an empty leaf or a childless branch. Any other kind gets a 20-byte node
// with only its kind byte set.
std::size_t RkOctreeWriter::rawNode(std::uint8_t kind) {
    nodes_.push_back({kind, {}, {}, {}});
    return nodes_.size() - 1;
}
void RkOctreeWriter::setChild(std::size_t b, unsigned slot, std::size_t child) {
    // The reference counts 4-byte units from offset 24. Example: a root branch sits at 24 and
    // occupies 32 bytes, so a leaf made next sits at 56, giving (56 - 24) / 4 = 8. This only
    // throws when the child lies more than 0xffff units away.
    const std::uint32_t ref = (offsetOf(child) - 24) / 4;
    if (ref > 0xffff)
        throw std::logic_error("octree child beyond the reach of a 16-bit reference");
    setChildRef(b, slot, static_cast<std::uint16_t>(ref));
}
void RkOctreeWriter::setChildRef(std::size_t b, unsigned slot, std::uint16_t ref) {
    // Stores the reference unchecked. `.at()` throws std::out_of_range for a bad node index or a
    // slot of 8 or more.
    nodes_.at(b).children.at(slot) = ref;
}

std::uint32_t RkOctreeWriter::offsetOf(std::size_t node) const {
    // Sums the sizes of all earlier nodes, starting from 24. A node index equal to the node count
    // returns the end of the last node, and a larger index throws.
    std::uint32_t at = 24;
    for (std::size_t i = 0; i < node; ++i)
        at += sizeOf(nodes_.at(i));
    return at;
}

// The 24-byte head starts zeroed. Each node is zero-filled to its size and gets its kind byte at
// +2. Leaves store the point count at +16 and the prim count at +18. Points are 8 bytes each, with
// x, y, z at 0, 2, 4 and two zero bytes after. Prims are 28 bytes, with indices at +20..+23, and
// the word at +26 is filled in once the UV table exists.
std::vector<std::uint8_t> RkOctreeWriter::write() const {
    ByteWriter w;
    w.zeros(24);
    std::vector<std::pair<std::size_t, const RkOctreePrim*>> uvUsers;  // prim offset, prim
    for (const Node& n : nodes_) {
        const std::size_t at = w.size();
        w.zeros(sizeOf(n));
        w.put8(at + 2, n.kind);
        if (n.kind == 1) {
            for (std::size_t c = 0; c < 8; ++c)
                w.put16(at + 16 + 2 * c, n.children[c]);
        } else if (n.kind == 0) {
            w.put16(at + 16, static_cast<std::uint32_t>(n.points.size()));
            w.put16(at + 18, static_cast<std::uint32_t>(n.prims.size()));
            for (std::size_t k = 0; k < n.points.size(); ++k) {
                const std::size_t p = at + 20 + 8 * k;
                w.put16(p, static_cast<std::uint16_t>(n.points[k].x));
                w.put16(p + 2, static_cast<std::uint16_t>(n.points[k].y));
                w.put16(p + 4, static_cast<std::uint16_t>(n.points[k].z));
            }
            for (std::size_t q = 0; q < n.prims.size(); ++q) {
                const std::size_t r = at + 20 + 8 * n.points.size() + 28 * q;
                const RkOctreePrim& prim = n.prims[q];
                putPrimCommon(w, r, prim.flagsA, prim.flagsB, prim.texture, prim.colours);
                for (std::size_t k = 0; k < 4; ++k)
                    w.put8(r + 20 + k, prim.index[k]);
                uvUsers.emplace_back(r, &prim);
            }
        }
    }
    // The u32 at 0 and at 4 holds the roots of trees B and C, relative to offset 24. They stay
    // zero when no root has been set.
    if (treeB_)
        w.put32(0, offsetOf(*treeB_) - 24);
    if (treeC_)
        w.put32(4, offsetOf(*treeC_) - 24);

    // The UV table begins right after the last node, and each prim's +26 word is relative to the
    // table's start. A prim with uvOffset stores that value and appends nothing. A prim with
    // flagsB bit 0x40 and no uvOffset keeps zero. Every other prim appends a 12-byte record, so
    // the first two such prims get 0 and 12.
    const std::size_t table = w.size();
    bool any = false;
    for (const auto& [r, prim] : uvUsers) {
        if (prim->uvOffset) {
            w.put16(r + 26, *prim->uvOffset);
            any = true;
            continue;
        }
        if (prim->flagsB & 0x40)
            continue;
        any = true;
        const std::size_t u = w.size();
        w.put16(r + 26, static_cast<std::uint32_t>(u - table));
        w.u8(prim->uv[0][0]).u8(prim->uv[0][1]).u16(0);
        w.u8(prim->uv[1][0]).u8(prim->uv[1][1]).u16(prim->page);
        w.u8(prim->uv[2][0]).u8(prim->uv[2][1]).u8(prim->uv[3][0]).u8(prim->uv[3][1]);
    }
    // The table offset at 8 is written only when some prim set its UV word. forceNoUvTable leaves
    // it at zero but does not suppress the records already appended.
    if (any && !forceNoUvTable)
        w.put32(8, static_cast<std::uint32_t>(table));
    // These are the first two bytes of the first node. The size check skips this when no node was
    // made.
    if (skyMark && w.size() >= 26) {
        w.put8(24, 0xff);
        w.put8(25, 0xff);
    }
    return w.bytes;
}

// ---- actor mesh ---------------------------------------------------------------

std::uint32_t RkActorMeshWriter::primitiveHeaderAt() const {
    // The head is 8 bytes, then 8 bytes per object descriptor and 8 bytes per point. Example:
    // objects of 3 and 5 points give 8 + 16 + 64 = 88.
    std::size_t at = 8 + 8 * objects.size();
    for (const auto& o : objects)
        at += 8 * o.size();
    return static_cast<std::uint32_t>(at);
}

// Records start after a 12-byte primitive header. Groups 0 and 1 use 36-byte records, groups 2 and
// 3 use 40-byte records. Example: with 2 records in group 0 and 1 in group 1, recordAt(2, 0) =
// header + 12 + 72 + 36 = header + 120.
std::uint32_t RkActorMeshWriter::recordAt(int group, std::size_t index) const {
    std::uint32_t at = primitiveHeaderAt() + 12;
    for (int g = 0; g < group; ++g)
        at += static_cast<std::uint32_t>(groups[g].size() * (g < 2 ? 36 : 40));
    return at + static_cast<std::uint32_t>(index * (group < 2 ? 36 : 40));
}

std::vector<std::uint8_t> RkActorMeshWriter::write() const {
    ByteWriter w;
    // The head is the u16 header word, the u16 object count and the u32 offset of the primitive
    // header.
    w.u16(headerWord).u16(static_cast<std::uint32_t>(objects.size())).u32(primitiveHeaderAt());
    std::size_t points = 8 + 8 * objects.size();
    for (const auto& o : objects) {
        // The stored point offset is relative to the end of the 8-byte head. With two objects, the
        // first object's points begin at 24 and the descriptor stores 16.
        w.u32(static_cast<std::uint32_t>(points - 8)).u32(static_cast<std::uint32_t>(o.size()));
        points += 8 * o.size();
    }
    for (const auto& o : objects) {
        for (const RkActorPoint& p : o)
            w.i16(p.x).i16(p.y).i16(p.z).u16(p.slotWord);
    }
    const std::uint32_t header = primitiveHeaderAt();
    // The primitive header holds the group 2 and 3 counts as u16, then the group 0 and 1 counts as
    // bytes, then the starts of groups 1, 2 and 3 relative to the header. Group 0 always starts at
    // +12.
    w.u16(static_cast<std::uint32_t>(groups[2].size())).u16(static_cast<std::uint32_t>(groups[3].size()));
    w.u8(static_cast<std::uint32_t>(groups[0].size())).u8(static_cast<std::uint32_t>(groups[1].size()));
    w.u16(recordAt(1, 0) - header).u16(recordAt(2, 0) - header).u16(recordAt(3, 0) - header);
    // Each record is zeroed, then filled in: the common prefix, UV pairs at 20/21, 24/25, 28/29
    // and 30/31, and the page word at 26. Bytes 22 and 23 stay zero. Indices are bytes at 32..35
    // in 36-byte records and u16 at 32..38 in 40-byte records.
    for (int g = 0; g < 4; ++g) {
        const std::size_t size = g < 2 ? 36 : 40;
        for (const RkActorPrim& prim : groups[g]) {
            const std::size_t r = w.size();
            w.zeros(size);
            putPrimCommon(w, r, prim.flagsA, prim.flagsB, prim.texture, prim.colours);
            w.put8(r + 20, prim.uv[0][0]);
            w.put8(r + 21, prim.uv[0][1]);
            w.put8(r + 24, prim.uv[1][0]);
            w.put8(r + 25, prim.uv[1][1]);
            w.put16(r + 26, prim.page);
            w.put8(r + 28, prim.uv[2][0]);
            w.put8(r + 29, prim.uv[2][1]);
            w.put8(r + 30, prim.uv[3][0]);
            w.put8(r + 31, prim.uv[3][1]);
            for (std::size_t k = 0; k < 4; ++k) {
                if (size == 40) {
                    w.put16(r + 32 + 2 * k, prim.index[k]);
                } else {
                    w.put8(r + 32 + k, prim.index[k]);
                }
            }
        }
    }
    return w.bytes;
}

// ---- packed clips and sprite sequences -------------------------------------------

std::vector<std::uint8_t> writePackedTod(std::uint8_t resolution,
                                         const std::vector<std::vector<RkPackedPacket>>& frames) {
    ByteWriter w;
    // The head is byte 0x50, a zero byte, the resolution, another zero byte, then the u32 frame
    // count.
    w.u8(0x50).u8(0).u8(resolution).u8(0).u32(static_cast<std::uint32_t>(frames.size()));
    std::uint32_t number = 0;
    for (const auto& frame : frames) {
        const std::size_t start = w.size();
        // Each frame begins with a length word patched in below, its packet count, and a frame
        // number counting up from 0.
        w.u16(0).u16(static_cast<std::uint32_t>(frame.size())).u32(number++);
        for (const RkPackedPacket& p : frame) {
            // The object goes in the low byte, the type from bit 8 and the flags from bit 12. Type
            // is not masked, so a type above 15 reaches the flag bits.
            w.u16(p.object | (p.type << 8) | (p.flags << 12));
            for (const std::uint16_t v : p.values)
                w.u16(v);
        }
        // The length counts 4-byte units from the frame's start, rounded down. Example: the 8-byte
        // frame head plus one packet with one value is 12 bytes, giving 3.
        w.put16(start, static_cast<std::uint32_t>((w.size() - start) / 4));
    }
    return w.bytes;
}

std::vector<std::uint8_t> writeSpriteSequence(const std::vector<RkSpriteRecord>& records) {
    ByteWriter w;
    w.u32(0).u32(8);  // records table at 8
    // At offset 8: a zero word, the record count and 8 zero bytes, so records start at 20.
    w.u16(0).u16(static_cast<std::uint32_t>(records.size())).zeros(8);
    for (const RkSpriteRecord& r : records) {
        // Each record is 16 bytes, with flags at +2, type at +3, page at +6 and texture at +10.
        w.u16(0).u8(r.flags).u8(r.type).u16(0).u16(r.page).u16(0).u16(r.texture).u32(0);
    }
    return w.bytes;
}

// ---- level ----------------------------------------------------------------------

RkBlockRef RkLevelWriter::add(std::int32_t section, const std::vector<std::uint8_t>& bytes) {
    // operator[] creates the section on its first use. Aligning first keeps every returned offset
    // a multiple of 4. The returned size is the block's own length, without any padding.
    ByteWriter& w = sections_[section];
    w.align(4);
    const RkBlockRef ref{section, static_cast<std::uint32_t>(w.size()),
                         static_cast<std::uint32_t>(bytes.size())};
    w.raw(bytes);
    return ref;
}

RkBlockRef RkLevelWriter::addCollision(const std::vector<std::uint8_t>& block) {
    // The chunk is appended at the stream's current position, after whatever has been written to
    // the stream so far.
    const RkBlockRef ref = add(3, block);
    stream.collision(ref);
    return ref;
}

// Section 1, taken from the stream, is handed over first when enabled. The other sections follow
// in ascending id order, as the std::map iterates.
std::vector<std::uint8_t> RkLevelWriter::write() const {
    BzeWriter bze;
    bze.form = form;
    if (withSection1)
        bze.add(1, stream.w.bytes);
    for (const auto& [id, w] : sections_)
        bze.add(id, w.bytes);
    return bze.write();
}

// Builds the file bytes and reads them back, so tests inspect what the parser makes of them.
BzeFile RkLevelWriter::parse() const {
    return parseBze(write());
}

namespace {
// The command letter serves as the tag byte. The operand is not exact, so chunk() pads it to the
// letter's table size.
RkTagData commandTag(char letter, const ByteWriter& w) {
    return rkTagBytes(static_cast<std::uint8_t>(letter), w.bytes);
}
}  // namespace

// Each builder's operand length matches its letter's size in the entity and asset tables. For
// example, 'W' is 2 + 2 + 4 + 4 + 4 + 4 = 20, the same as tag 87, so chunk() adds no padding to
// these in those chunk types.
RkProgramAsm& RkProgramAsm::open(std::uint16_t id) {
    tags.push_back(rkTag(0x4d, {id}));
    return *this;
}
RkProgramAsm& RkProgramAsm::end(std::int32_t value) {
    ByteWriter w;
    w.i32(value);
    tags.push_back(commandTag('N', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::call(std::uint16_t flags, std::uint16_t program, std::uint32_t selector) {
    ByteWriter w;
    w.u16(flags).u16(program).u32(selector);
    tags.push_back(commandTag(']', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::cond(char letter, std::uint16_t flags, std::uint32_t at4) {
    ByteWriter w;
    w.u16(flags).u16(0).u32(at4);
    tags.push_back(commandTag(letter, w));
    return *this;
}
RkProgramAsm& RkProgramAsm::testR(std::uint16_t flags, std::uint8_t test, std::uint16_t n, std::uint16_t m) {
    ByteWriter w;
    w.u16(flags).u8(test).u8(0).u16(n).u16(m);
    tags.push_back(commandTag('R', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::actionS(std::uint16_t op, std::uint16_t a, std::uint16_t b) {
    ByteWriter w;
    w.u16(op).u16(a).u16(b);
    tags.push_back(commandTag('S', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::actionV(std::uint32_t options, std::int32_t k0, std::int32_t k1,
                                    std::int32_t k2) {
    ByteWriter w;
    w.u32(options).i32(k0).i32(k1).i32(k2);
    tags.push_back(commandTag('V', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::frameSpawn(std::uint16_t flags, std::uint16_t frame, std::uint32_t options,
                                       std::int32_t key) {
    ByteWriter w;
    w.u16(flags).u16(frame).u32(options).i32(key);
    tags.push_back(commandTag('^', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::testT(std::uint16_t flags, std::uint8_t test, std::uint32_t x,
                                  std::uint32_t selector) {
    ByteWriter w;
    w.u16(flags).u8(test).u8(0).u32(x).u32(selector);
    tags.push_back(commandTag('T', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::testW(std::uint16_t flags, std::uint32_t f, std::int32_t a, std::int32_t c,
                                  std::uint32_t s) {
    ByteWriter w;
    w.u16(flags).u16(0).u32(f).i32(a).i32(c).u32(s);
    tags.push_back(commandTag('W', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::testX(std::uint16_t flagsAndOptions, std::uint32_t y) {
    ByteWriter w;
    w.u16(flagsAndOptions).u16(0).u32(y);
    tags.push_back(commandTag('X', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::frameSound(std::uint16_t flags, std::uint8_t sound, std::uint8_t frame,
                                       std::uint8_t repeat) {
    ByteWriter w;
    w.u16(flags).u8(sound).u8(0).u8(frame).u8(0).u8(repeat).u8(0);
    tags.push_back(commandTag('`', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::actionU(std::uint32_t op, std::uint32_t value, std::uint32_t selector) {
    ByteWriter w;
    w.u32(op).u32(value).u32(selector);
    tags.push_back(commandTag('U', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::actionY(std::int32_t code) {
    ByteWriter w;
    w.i32(code);
    tags.push_back(commandTag('Y', w));
    return *this;
}
RkProgramAsm& RkProgramAsm::camera(std::uint32_t flags, std::int32_t x, std::int32_t k, std::int32_t z) {
    ByteWriter w;
    w.u32(flags).i32(x).i32(k).i32(z);
    tags.push_back(commandTag('_', w));
    return *this;
}
// The operand is stored as given. It is padded only if it is later written through chunk();
// program() uses it unpadded.
RkProgramAsm& RkProgramAsm::command(char letter, std::vector<std::uint8_t> operand) {
    tags.push_back(rkTagBytes(static_cast<std::uint8_t>(letter), std::move(operand)));
    return *this;
}

// Commands are built in tag order from the raw, unpadded values. Every tag equal to
// game::kTagProgram is skipped, and the jumps are linked once all commands are in place.
game::ScriptProgram RkProgramAsm::program() const {
    game::ScriptProgram p;
    for (const RkTagData& t : tags)
        if (t.tag != game::kTagProgram)
            p.commands.push_back(game::makeCommand(t.tag, t.value));
    game::linkScriptJumps(p);
    return p;
}

RkTagData rkStateRecord(const RkStateRecData& r) {
    ByteWriter w;
    // The fixed fields take 2 + 2 + 4 × 6 = 28 bytes. The nine words add 18 and the trailing zeros
    // 2, for 48 bytes, the size of tag 0x2f.
    w.u16(r.id).u16(r.animation).u32(r.animationFlags).u32(r.param8).u32(r.param12);
    w.u32(r.motionFlags).u32(r.stateFlags).u32(r.aimFlags);
    for (std::int16_t v : r.words)
        w.i16(v);
    w.zeros(2);
    return rkTagBytes(0x2f, w.bytes);
}

// The key plus five next words make 12 bytes, the size of tag 0x31.
RkTagData rkTransition(std::uint16_t key, std::array<std::uint16_t, 5> next) {
    ByteWriter w;
    w.u16(key);
    for (std::uint16_t v : next)
        w.u16(v);
    return rkTagBytes(0x31, w.bytes);
}

// ---- world tables -------------------------------------------------------------

RkTagData rkLanguageRefs(std::uint8_t tag, const std::vector<RkBlockRef>& perLanguage) {
    // Writes 8 bytes per language, with the section not stored. Seven languages fill the 56 bytes
    // the tables give tags 75, 76, 73 and 104; a shorter list is zero-padded by chunk().
    ByteWriter w;
    for (const RkBlockRef& r : perLanguage)
        w.u32(r.offset).u32(r.size);
    return {tag, std::move(w.bytes), false};
}

// Starts from 14 zero bytes, the size of tag 60. Only the words at 0, 10 and 12 are set.
RkTagData rkHeaderWords(std::uint16_t wordA, std::uint16_t wordB, std::uint16_t edgeMask) {
    ByteWriter w;
    w.zeros(14);
    w.put16(0, wordA);
    w.put16(10, wordB);
    w.put16(12, edgeMask);
    return {60, std::move(w.bytes), false};
}

// Starts from 36 zero bytes, the size of tag 61. The unnamed words stay zero.
RkTagData rkHeaderLimits(const RkHeaderLimits& l) {
    ByteWriter w;
    w.zeros(36);
    w.put16(6, l.slots);
    w.put16(12, l.activeLimit);
    w.put16(28, l.proxyPool);
    w.put16(30, l.claims);
    w.put16(32, l.markLimit);
    return {61, std::move(w.bytes), false};
}

// The 40-byte head is zeroed. The corner goes at 28, 30, 32 and the size at 34, 36, 38.
std::vector<std::uint8_t> RkZoneModel::write() const {
    constexpr std::uint32_t kHead = 40;
    ByteWriter w;
    w.zeros(kHead);
    for (std::size_t i = 0; i < 3; ++i) {
        w.put16(28 + 2 * i, static_cast<std::uint16_t>(corner[i]));
        w.put16(34 + 2 * i, size[i]);
    }
    if (!portals.empty()) {
        // The count override only takes effect when portals exist. With no portals, nothing is
        // written after the head except the extra bytes.
        w.u32(portalCount.value_or(static_cast<std::uint32_t>(portals.size())));
        for (const RkZonePortalData& p : portals) {
            // Each portal record is 36 bytes: 3 zero bytes, the target byte, five points of three
            // i16, then 2 zero bytes.
            w.zeros(3).u8(static_cast<std::uint8_t>(p.target));
            for (const auto& point : p.points)
                w.i16(point[0]).i16(point[1]).i16(point[2]);
            w.zeros(2);
        }
    }
    // By default the portal offset is 40, just past the head, or 0 when there are no portals.
    w.put32(12, portalOffset.value_or(portals.empty() ? 0 : kHead));
    w.zeros(extraBytes);
    return w.bytes;
}

std::vector<RkTagData> rkZoneTags(std::uint16_t zone, const RkBlockRef& model) {
    // Tag 33 gives the zone number. Tag 36 is the 8-byte reference to the model block.
    return {rkTag(33, {zone}), rkRef(36, model)};
}

std::vector<std::uint8_t> writeFrameTable(const std::vector<RkFrameRecord>& records,
                                          std::optional<std::uint16_t> count, std::uint32_t base) {
    ByteWriter w;
    // Base 8 is the smallest allowed, since the u32 at 4 must fit before it.
    if (base < 8)
        throw std::invalid_argument("writeFrameTable: base below 8");
    // Example: with base 8, the count lands at 10 and the first record at 26.
    w.zeros(std::size_t{base} + 18);
    w.put32(4, base);
    w.put16(base + 2, count.value_or(static_cast<std::uint16_t>(records.size())));
    for (const RkFrameRecord& r : records) {
        // Each record is 16 bytes: flags at 0, zero at 2, value at 4, width at 6, height at 8,
        // then 6 zero bytes.
        w.u16(r.flags).u16(0).u16(r.value).u16(r.width).u16(r.height).zeros(6);
    }
    return w.bytes;
}

RkTagData rkFramePairs(std::uint16_t count, const RkBlockRef& pairs) {
    ByteWriter w;
    // The count word, a zero word, then the reference: 12 bytes, the size of tag 62.
    w.u16(count).u16(0).u32(pairs.offset).u32(pairs.size);
    return {62, std::move(w.bytes), false};
}

std::vector<RkTagData> rkPointBoxTags(const RkPointBoxData& box, const std::vector<RkTagData>& programs) {
    ByteWriter flags;
    flags.u32(box.flags).u32(box.bits);
    // The box dimensions are stored as u16 bit patterns, so a negative height keeps its
    // two's-complement form. The 6-byte tag 28 and the 8-byte tag 22 are zero-padded to 8 and 28
    // in an entity-type chunk.
    std::vector<RkTagData> tags = {
        rkPosition(box.position[0], box.position[1], box.position[2]),
        rkAngles(box.angles[0], box.angles[1], box.angles[2]),
        rkTag(28, {static_cast<std::uint16_t>(box.width), static_cast<std::uint16_t>(box.height),
                   static_cast<std::uint16_t>(box.depth)}),
        {22, std::move(flags.bytes), false},
    };
    // Program tags follow the box's own tags, in the order given.
    tags.insert(tags.end(), programs.begin(), programs.end());
    return tags;
}

}  // namespace tn::test
