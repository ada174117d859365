/*
 * Builds test images of level files: primitive streams and model blocks packed into fixed-size
 * records, tagged chunks for a level script, and data sections that a BzeWriter wraps up.
 * OrlPrimitiveStream appends records and separately counts how many records they stand for.
 * OrlModelBlock writes a 12-byte head and a table of 28-byte object entries, then fills each entry
 * once that object's vertices and primitives are placed. OrlLevelWriter appends data to sections
 * 3, 4 or extra ones and gets back offsets that its script chunks then point at. write() emits the
 * script plus a '/' byte as section 1, followed by the other sections; orlMixedActorLevel builds a
 * seeded random level from these pieces.
 */
#include "support/orl_level_writer.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/heightfield_writer.h"

namespace tn::test {

namespace {

// The drawn record layouts, transcribed independently of the library's table.
struct PrimLayout {
    // The record's type byte; layoutOf matches on it and group stores it at offset 3.
    std::uint8_t type;
    // Record length in bytes; group zero-fills a record of exactly this size before writing
    // fields.
    std::uint8_t size;
    // How many vertex indices group writes (3 or 4 in the table); it bounds the per-vertex loop.
    std::uint8_t vertexCount;
    // Byte offsets of the 16-bit vertex indices; entries at or past vertexCount are never read.
    std::array<std::uint8_t, 4> vertex;
    // group checks only uv[0], so a layout has UV offsets for all its vertices or for none; each
    // UV is two bytes, at uv[k] and uv[k]+1.
    std::array<std::uint8_t, 4> uv;  // 0: none
    // Offset of the 16-bit texture word; when nonzero, the tpage byte is written as well.
    std::uint8_t tex;                // 0: none
    std::uint8_t tpage;
    // Each colour is three bytes. For 0x34, {16,0,0,0} places only vertex 0's RGB at 16..18; for
    // 0x3c, the three vertices get their own colours at 16, 20 and 24.
    std::array<std::uint8_t, 4> colour;  // 0 after the first: one colour for all
};

// Offsets 0..3 are the shared record header (group count at 0, flags at 2, type at 3), which is
// why 0 can serve as "none" for the other fields.
constexpr PrimLayout kLayouts[] = {
    {0x34, 24, 3, {20, 22, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 0, 0, 0}},
    {0x38, 28, 4, {20, 22, 24, 26}, {4, 8, 12, 14}, 6, 10, {16, 0, 0, 0}},
    {0x3c, 32, 3, {28, 30, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 20, 24, 0}},
    {0x40, 40, 4, {32, 34, 36, 38}, {4, 8, 12, 14}, 6, 10, {16, 20, 24, 28}},
    {0x48, 24, 3, {16, 18, 20, 0}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 0}},
    {0x4a, 28, 3, {20, 22, 24, 0}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 0}},
    {0x4c, 28, 4, {20, 22, 24, 26}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 16}},
    {0x4e, 32, 4, {24, 26, 28, 30}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 20}},
};

// Linear search over eight entries; nullptr for an unknown type, which orlPrimSize reports as 0
// and group rejects with an exception.
const PrimLayout* layoutOf(std::uint8_t type) {
    for (const auto& l : kLayouts)
        if (l.type == type)
            return &l;
    return nullptr;
}

// vector::at throws std::out_of_range when an offset runs past the record, instead of writing
// beyond it.
void put(std::vector<std::uint8_t>& v, std::size_t at, std::uint8_t b) {
    v.at(at) = b;
}
// Writes the low 16 bits little-endian and drops the rest: 0x1234 at 20 puts 0x34 at 20 and 0x12
// at 21.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    put(v, at, static_cast<std::uint8_t>(x));
    put(v, at + 1, static_cast<std::uint8_t>(x >> 8));
}

// Pads first, then records the size, so the returned offset is where b starts and not where the
// padding starts.
std::size_t alignedAppend(ByteWriter& w, std::span<const std::uint8_t> b) {
    w.align(4);
    const std::size_t at = w.size();
    w.raw(b);
    return at;
}

}  // namespace

std::size_t orlPrimSize(std::uint8_t type) {
    const PrimLayout* l = layoutOf(type);
    return l ? l->size : 0;
}

// Writes one record per prim, using its layout. Only the first record carries the group's length
// at offset 0; the others keep 0 there. count grows by the number of prims, so an empty vector
// changes nothing.
OrlPrimitiveStream& OrlPrimitiveStream::group(const std::vector<OrlPrim>& prims) {
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const OrlPrim& p = prims[i];
        const PrimLayout* l = layoutOf(p.type);
        if (!l)
            throw std::invalid_argument("OrlPrimitiveStream::group: not a drawn type");
        std::vector<std::uint8_t> r(l->size, 0);
        if (i == 0)
            put16(r, 0, static_cast<std::uint32_t>(prims.size()));
        put(r, 2, p.flags);
        put(r, 3, p.type);
        for (unsigned k = 0; k < l->vertexCount; ++k) {
            put16(r, l->vertex[k], p.vertices[k]);
            if (l->uv[0] != 0) {
                put(r, l->uv[k], p.uv[k][0]);
                put(r, l->uv[k] + 1u, p.uv[k][1]);
            }
            // Vertex 0 always writes its RGB at colour[0]. A later vertex writes only when its own
            // offset is nonzero, so single-colour layouts take p.colours[0] and ignore the rest.
            const std::uint8_t c = l->colour[k] != 0 ? l->colour[k] : l->colour[0];
            if (k == 0 || l->colour[k] != 0)
                for (unsigned j = 0; j < 3; ++j)
                    put(r, c + j, p.colours[k][j]);
        }
        // Only textured layouts have a tex offset; untextured ones leave texture and tpage out.
        if (l->tex != 0) {
            put16(r, l->tex, p.texture);
            put(r, l->tpage, p.tpage);
        }
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    count += static_cast<std::uint32_t>(prims.size());
    return *this;
}

// A 16-byte record (zero count and flags, the type at 3, twelve zero bytes) that counts as one
// record.
OrlPrimitiveStream& OrlPrimitiveStream::cell(std::uint8_t type) {
    ByteWriter w;
    w.u16(0).u8(0).u8(type).zeros(12);
    return raw(w.bytes, 1);
}

// A 20-byte type-0x10 record: four zero bytes at 4..7, vertex indices at 8, 10, 12 and 14, then
// valueA at 16 and valueB at 18.
OrlPrimitiveStream& OrlPrimitiveStream::worldQuad(std::array<std::uint16_t, 4> vertices, std::uint16_t valueA,
                                                  std::uint16_t valueB) {
    ByteWriter w;
    w.u16(0).u8(0).u8(0x10).zeros(4);
    for (std::uint16_t v : vertices)
        w.u16(v);
    w.u16(valueA).u16(valueB);
    return raw(w.bytes, 1);
}

// The number of points goes in the header count field and type 0x44 at 3, followed by three floats
// per point. The whole block counts as a single record, however many points it holds.
OrlPrimitiveStream& OrlPrimitiveStream::vertexBlock(const std::vector<std::array<float, 3>>& points) {
    ByteWriter w;
    w.u16(static_cast<std::uint32_t>(points.size())).u8(0).u8(0x44);
    for (const auto& p : points)
        w.f32(p[0]).f32(p[1]).f32(p[2]);
    return raw(w.bytes, 1);
}

// 16-byte type-0x64 records: count (first record only), flags, type, zero word, tpage at 6, byte8
// and byte9, texture at 10, word12, word14. Each entry counts as one record.
OrlPrimitiveStream& OrlPrimitiveStream::sprites(const std::vector<OrlSpriteEntry>& entries) {
    ByteWriter w;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const OrlSpriteEntry& e = entries[i];
        w.u16(i == 0 ? static_cast<std::uint32_t>(entries.size()) : 0).u8(e.flags).u8(0x64);
        w.u16(0).u16(e.tpage).u8(e.byte8).u8(e.byte9).u16(e.texture).u16(e.word12).u16(e.word14);
    }
    return raw(w.bytes, static_cast<std::uint32_t>(entries.size()));
}

// n zeroed records of stride bytes, each with the type at offset 3 and the first holding n at
// offset 0. n = 0 appends nothing; a stride below 4 makes put throw.
OrlPrimitiveStream& OrlPrimitiveStream::skippedGroup(std::uint8_t type, std::uint16_t n, std::size_t stride) {
    std::vector<std::uint8_t> r(stride * n, 0);
    if (n > 0) {
        put16(r, 0, n);
        put(r, 3, type);
    }
    for (std::size_t i = 1; i < n; ++i)
        put(r, stride * i + 3, type);
    return raw(r, n);
}

// size must be at least 4, otherwise writing the type at offset 3 throws.
OrlPrimitiveStream& OrlPrimitiveStream::skippedSingle(std::uint8_t type, std::size_t size) {
    std::vector<std::uint8_t> r(size, 0);
    put(r, 3, type);
    return raw(r, 1);
}

// consumes is added to count independently of the byte length, so a caller decides how many
// records a blob stands for.
OrlPrimitiveStream& OrlPrimitiveStream::raw(std::span<const std::uint8_t> b, std::uint32_t consumes) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    count += consumes;
    return *this;
}

// The 12-byte head is magic, a zero word and the object count. Entry offsets are measured from the
// end of the head (kTable), which is where the table starts. For one object with two vertices: the
// table covers 12..39, vertices 40..71, primitives start at 72, and the entry holds vertex offset
// 28 and primitive offset 60.
std::vector<std::uint8_t> OrlModelBlock::write(OrlModelLayout* layout) const {
    constexpr std::size_t kTable = 12;
    ByteWriter w;
    w.u32(magic).u32(0).u32(objectCount.value_or(static_cast<std::uint32_t>(objects.size())));
    // Zero-filled entries are reserved up front; their offsets and counts are patched by put32
    // once the data positions are known. Entry bytes 8..15 and 24..27 stay zero.
    w.zeros(28 * objects.size());
    OrlModelLayout local;
    OrlModelLayout& lay = layout ? *layout : local;
    // Reset first, so a caller's layout reused across writes does not collect stale offsets.
    lay = {};
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const OrlObject& o = objects[k];
        const std::size_t entry = kTable + 28 * k;
        lay.entryAt.push_back(entry);
        const std::size_t verticesAt = w.size();
        for (const OrlVertex& v : o.vertices)
            w.f32(v.x).f32(v.y).f32(v.z).u16((v.slot & 0x7fffu) | (v.shared ? 0x8000u : 0u)).u16(0);
        const std::size_t primitivesAt = w.size();
        w.raw(o.primitives.bytes);
        lay.verticesAt.push_back(verticesAt);
        lay.primitivesAt.push_back(primitivesAt);
        // Each optional override replaces the derived value, letting tests claim wrong offsets or
        // counts while the data itself stays correct.
        w.put32(entry + 0, o.vertexOffset.value_or(static_cast<std::uint32_t>(verticesAt - kTable)));
        w.put32(entry + 4, o.vertexCount.value_or(static_cast<std::uint32_t>(o.vertices.size())));
        w.put32(entry + 16, o.primitiveOffset.value_or(static_cast<std::uint32_t>(primitivesAt - kTable)));
        w.put32(entry + 20, o.primitiveCount.value_or(o.primitives.count));
    }
    return w.bytes;
}

// Renumbers slots 0..n-1, overriding the caller's slots; all entry overrides stay empty, so the
// offsets and counts are derived.
OrlModelBlock orlSingleObject(std::vector<OrlVertex> vertices, OrlPrimitiveStream primitives) {
    OrlModelBlock m;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i].slot = static_cast<std::uint16_t>(i);
    m.objects.push_back({std::move(vertices), std::move(primitives), {}, {}, {}, {}});
    return m;
}

// A single object with no vertices whose primitive stream is just the sprite records.
OrlModelBlock orlSpriteModel(const std::vector<OrlSpriteEntry>& entries) {
    OrlModelBlock m;
    OrlObject o;
    o.primitives.sprites(entries);
    m.objects.push_back(std::move(o));
    return m;
}

// ---- Tags of world levels ----------------------------------------------------------

OrlTag orlTag(std::uint8_t tag, std::size_t size, std::span<const std::uint8_t> bytes) {
    // Copies at most size bytes and zero-pads the rest, so every tag has exactly its declared
    // size: orlTagId writes one word into a 4-byte value, leaving two trailing zeros.
    std::vector<std::uint8_t> v(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
    v.resize(size, 0);
    return {tag, std::move(v)};
}

OrlTag orlTagI16(std::uint8_t tag, std::size_t size, std::initializer_list<std::int16_t> words) {
    ByteWriter w;
    for (std::int16_t v : words)
        w.i16(v);
    return orlTag(tag, size, w.bytes);
}

OrlTag orlTagI32(std::uint8_t tag, std::size_t size, std::initializer_list<std::int32_t> words) {
    ByteWriter w;
    for (std::int32_t v : words)
        w.i32(v);
    return orlTag(tag, size, w.bytes);
}

OrlTag orlClass(std::uint8_t actorType) {
    const std::uint8_t b[] = {actorType};
    return orlTag(0x13, 1, b);
}
// Tag 0x27 holds this one word; orlDescriptorHead uses the same tag with a second word.
OrlTag orlTagId(std::int16_t tag) {
    return orlTagI16(0x27, 4, {tag});
}
OrlTag orlPosition(std::int32_t x, std::int32_t y, std::int32_t z) {
    return orlTagI32(0x10, 12, {x, y, z});
}
OrlTag orlAngles(std::int16_t x, std::int16_t y, std::int16_t z) {
    return orlTagI16(0x11, 6, {x, y, z});
}
OrlTag orlScale(std::int32_t x, std::int32_t y, std::int32_t z) {
    return orlTagI32(0x12, 12, {x, y, z});
}
OrlTag orlFlags(std::uint32_t flags, std::uint32_t options) {
    ByteWriter w;
    w.u32(flags).u32(options);
    return orlTag(0x16, 8, w.bytes);
}
OrlTag orlRef(std::uint16_t id) {
    // The cast keeps the 16-bit pattern, so ids above 32767 survive the signed helper.
    return orlTagI16(0x0f, 2, {static_cast<std::int16_t>(id)});
}
OrlTag orlBoxLow(std::int16_t minX, std::int16_t maxY, std::int16_t minZ) {
    return orlTagI16(0x1b, 6, {minX, maxY, minZ});
}
OrlTag orlBoxHigh(std::int16_t maxX, std::int16_t minY, std::int16_t maxZ, std::int16_t radius) {
    return orlTagI16(0x1c, 8, {maxX, minY, maxZ, radius});
}
OrlTag orlBoxHighNoRadius(std::int16_t maxX, std::int16_t minY, std::int16_t maxZ) {
    return orlTagI16(0x42, 6, {maxX, minY, maxZ});
}
OrlTag orlParam(std::int16_t v) {
    return orlTagI16(0x1e, 2, {v});
}
OrlTag orlParam2(std::int16_t v) {
    // A 4-byte tag that carries only one word; its upper two bytes are zero.
    return orlTagI16(0x1d, 4, {v});
}
OrlTag orlMargin(std::int16_t v) {
    return orlTagI16(0x38, 2, {v});
}
OrlTag orlCull(std::uint16_t flags, std::uint16_t distance) {
    return orlTagI16(0x3a, 4, {static_cast<std::int16_t>(flags), static_cast<std::int16_t>(distance)});
}
OrlTag orlZone(std::uint8_t zone) {
    const std::uint8_t b[] = {zone};
    return orlTag(0x1f, 1, b);
}
OrlTag orlClassByte(std::uint8_t v) {
    const std::uint8_t b[] = {v};
    return orlTag(0x15, 1, b);
}
OrlTag orlDrawParam(std::int16_t v) {
    return orlTagI16(0x46, 2, {v});
}
OrlTag orlTextureId(std::uint16_t id) {
    return orlTagI16(0x0b, 4, {static_cast<std::int16_t>(id)});
}

// Always exactly five steps after the id (12 bytes). Extra steps are dropped, and missing ones are
// filled with -16: orlState(1, {2, 3}) gives 1, 2, 3, -16, -16, -16. n keeps counting past five,
// so the fill loop runs only for short lists.
OrlTag orlState(std::int16_t id, std::initializer_list<std::int16_t> steps) {
    ByteWriter w;
    w.i16(id);
    std::size_t n = 0;
    for (std::int16_t s : steps) {
        if (n++ < 5)
            w.i16(s);
    }
    for (; n < 5; ++n)
        w.i16(-16);
    return orlTag(0x32, 12, w.bytes);
}

// The fields add up to exactly 32 bytes, zero words included, so orlTag neither pads nor cuts.
OrlTag orlStep(const OrlStepSpec& s) {
    ByteWriter w;
    w.u16(s.id).u16(s.animId).u16(s.animMode).u16(0).i16(s.ruleId).u16(0).u32(s.flagsA).u32(s.flagsB);
    w.i16(s.speed).u16(s.value).i16(s.rate).i16(s.amplitude).i16(s.playerState).u16(0);
    return orlTag(0x30, 32, w.bytes);
}

// 12 bytes of fixed fields precede the script, and three more words follow it; whatever lies
// beyond 32 bytes is cut off by orlTag.
OrlTag orlRule(const OrlRuleSpec& r) {
    ByteWriter w;
    w.i16(r.id).i16(r.secondId).u32(r.flagsMask).u32(r.flags2Mask).raw(r.script);
    w.u32(r.ruleFlags).u32(r.valueA).u32(r.valueB);
    return orlTag(0x31, 32, w.bytes);
}

// 16 bytes of header fields plus four words make exactly 24 bytes.
OrlTag orlPlayerStep(const OrlPlayerStepSpec& s) {
    ByteWriter w;
    w.i16(s.id).i16(s.animation).i16(s.animMode).u16(s.bytes6).u32(s.moveFlags).u32(s.modeFlags);
    w.i16(s.moves).i16(s.speed).i16(s.jumpHeight).i16(s.jumpRate);
    return orlTag(0x34, 24, w.bytes);
}

// 10 bytes come before the script and 22 after it; the total is cut or padded to 40.
OrlTag orlPlayerMove(const OrlPlayerMoveSpec& m) {
    ByteWriter w;
    w.i16(m.group).u16(m.buttonsAll).u16(m.buttonsAny).i16(m.heldAction).i16(m.next).raw(m.script);
    w.u16(m.bytes18).i16(m.polarity).u16(m.bytes22);
    w.u32(m.heldMask).u32(m.ridingMask).u32(m.flagMask).u32(m.statusMask);
    return orlTag(0x35, 40, w.bytes);
}

OrlTag orlTriggerAction(std::span<const std::uint8_t> bytes) {
    return orlTag(0x33, 32, bytes);
}
// 8 bytes before the script and 16 after it; the overload below pads or truncates the result to
// 32.
OrlTag orlTriggerAction(const OrlTriggerActionSpec& a) {
    ByteWriter w;
    w.i32(a.tag).i32(a.flagMask).raw(a.script).u32(a.effects).i32(a.value).i32(a.value2).i32(a.value3);
    return orlTriggerAction(w.bytes);
}

OrlTag orlDescriptorHead(std::int16_t kind, std::uint16_t id) {
    return orlTagI16(0x27, 4, {kind, static_cast<std::int16_t>(id)});
}

OrlTag orlColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t v[] = {r, g, b};
    return orlTag(0x28, 3, v);
}

// 6 bytes of fields, then the script, fitted to 12 bytes.
OrlTag orlPartRecord(const OrlPartRecordSpec& p) {
    ByteWriter w;
    w.i16(p.id).u8(p.action).u8(p.mode).u16(p.frame).raw(p.script);
    return orlTag(0x0d, 12, w.bytes);
}

OrlTag orlBlockTag(std::uint8_t tag, OrlBlockRef block) {
    ByteWriter w;
    w.u32(block.offset).u32(block.length);
    return orlTag(tag, 8, w.bytes);
}

// The same 12-byte count/offset layout that flipbookAt writes into its own 0x3f tag.
OrlTag orlFlipbookTag(std::uint16_t count, std::uint32_t offset) {
    ByteWriter w;
    w.u16(count).u16(0).u32(offset).u32(0);
    return orlTag(0x3f, 12, w.bytes);
}

// Six offset/length pairs, eight bytes each, filling 48 bytes.
OrlTag orlLanguagePairs(std::uint8_t tag, const std::array<OrlBlockRef, 6>& blocks) {
    ByteWriter w;
    for (const OrlBlockRef& b : blocks)
        w.u32(b.offset).u32(b.length);
    return orlTag(tag, 48, w.bytes);
}

// Only type and the extra tags are set; the entity's other optional fields stay at their defaults
// and are not emitted by OrlLevelWriter::entity.
OrlEntity orlEntity(std::uint8_t type, std::vector<OrlTag> tags) {
    OrlEntity e;
    e.type = type;
    e.extra = std::move(tags);
    return e;
}

// A ready player entity: class 1, the start position, a yaw-only rotation, and state and step
// tables with id 1.
OrlEntity orlPlayerEntity(std::array<std::int32_t, 3> start, std::int16_t angle) {
    OrlPlayerStepSpec step;
    step.id = 1;
    return orlEntity(0x07, {orlClass(1), orlPosition(start[0], start[1], start[2]), orlAngles(0, angle, 0),
                            orlPlayerState(1, {1}), orlPlayerStep(step)});
}

// Like the overload above, but with no state or step tags of its own; the caller supplies the
// tables.
OrlEntity orlPlayerEntity(std::array<std::int32_t, 3> start, std::int16_t angle, std::vector<OrlTag> tables) {
    std::vector<OrlTag> tags = {orlClass(1), orlPosition(start[0], start[1], start[2]),
                                orlAngles(0, angle, 0)};
    tags.insert(tags.end(), std::make_move_iterator(tables.begin()), std::make_move_iterator(tables.end()));
    return orlEntity(0x07, std::move(tags));
}

// Returns the 4-aligned offset in section 3 where the image starts.
std::uint32_t OrlLevelWriter::addTim(std::span<const std::uint8_t> tim) {
    return static_cast<std::uint32_t>(alignedAppend(section3, tim));
}

// The offset is aligned; the length is the block's own size, without padding.
OrlBlockRef OrlLevelWriter::addBlock(std::span<const std::uint8_t> block) {
    return {static_cast<std::uint32_t>(alignedAppend(section4, block)),
            static_cast<std::uint32_t>(block.size())};
}

OrlLevelWriter& OrlLevelWriter::texture(std::int32_t id, std::span<const std::uint8_t> tim) {
    return textureAt(id, static_cast<std::int32_t>(addTim(tim)));
}

OrlLevelWriter& OrlLevelWriter::textureAt(std::int32_t id, std::int32_t sectionOffset) {
    script.textureChunk(sectionOffset, id);
    return *this;
}

OrlLevelWriter& OrlLevelWriter::asset(std::uint16_t key, std::uint16_t role, std::uint8_t tag,
                                      OrlBlockRef block) {
    return asset(key, role, {{tag, block}});
}

// Chunk 0x22 opens with tag 0x27 holding role then key, followed by one tag per block with offset
// and length as 32-bit words; the casts keep the bit pattern of values above INT32_MAX.
OrlLevelWriter& OrlLevelWriter::asset(std::uint16_t key, std::uint16_t role,
                                      const std::vector<std::pair<std::uint8_t, OrlBlockRef>>& blocks) {
    script.chunk(0x22).tagI16(0x27, {static_cast<std::int16_t>(role), static_cast<std::int16_t>(key)});
    for (const auto& [tag, block] : blocks)
        script.tagI32(tag,
                      {static_cast<std::int32_t>(block.offset), static_cast<std::int32_t>(block.length)});
    script.end();
    return *this;
}

// Stores two bytes per pair in section 4: {{0,5},{1,5}} writes 00 05 01 05 at an aligned offset,
// and the chunk then records count 2 and that offset.
OrlLevelWriter& OrlLevelWriter::flipbook(std::uint16_t key, std::uint16_t role,
                                         const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs) {
    std::vector<std::uint8_t> list;
    for (const auto& [frame, duration] : pairs)
        list.insert(list.end(), {frame, duration});
    section4.align(4);
    const auto at = static_cast<std::uint32_t>(section4.size());
    section4.raw(list);
    return flipbookAt(key, role, static_cast<std::uint16_t>(pairs.size()), at);
}

OrlLevelWriter& OrlLevelWriter::flipbookAt(std::uint16_t key, std::uint16_t role, std::uint16_t count,
                                           std::uint32_t offset) {
    ByteWriter v;
    v.u16(count).u16(0).u32(offset).u32(0);
    script.chunk(0x22)
        .tagI16(0x27, {static_cast<std::int16_t>(role), static_cast<std::int16_t>(key)})
        .tag(0x3f, v.bytes)
        .end();
    return *this;
}

// Emits only the fields that are set, always in this order: group as tag 0x21 with a zero second
// word, and model as an offset/length pair.
OrlLevelWriter& OrlLevelWriter::world(const OrlWorldChunk& c) {
    script.chunk(0x20);
    if (c.position)
        script.position((*c.position)[0], (*c.position)[1], (*c.position)[2]);
    if (c.rotation)
        script.rotation((*c.rotation)[0], (*c.rotation)[1], (*c.rotation)[2]);
    if (c.scale)
        script.scale((*c.scale)[0], (*c.scale)[1], (*c.scale)[2]);
    if (c.group)
        script.tagI16(0x21, {static_cast<std::int16_t>(*c.group), 0});
    if (c.option)
        script.tag(0x43, {*c.option});
    if (c.model)
        script.tagI32(
            0x24, {static_cast<std::int32_t>(c.model->offset), static_cast<std::int32_t>(c.model->length)});
    script.end();
    return *this;
}

// Tags come out in a fixed order, with extra last. pair builds a zero-padded tag from two words,
// so size must be at least 4 (every call here passes 12, 32 or 24).
OrlLevelWriter& OrlLevelWriter::entity(const OrlEntity& e) {
    const auto pair = [](std::int16_t a, std::int16_t b, std::size_t size) {
        ByteWriter v;
        v.i16(a).i16(b);
        v.zeros(size - 4);
        return v.bytes;
    };
    script.chunk(e.type);
    if (e.classByte)
        script.tag(0x13, {*e.classByte});
    if (e.tag27)
        script.tag27(*e.tag27);
    if (e.position)
        script.position((*e.position)[0], (*e.position)[1], (*e.position)[2]);
    if (e.rotation)
        script.rotation((*e.rotation)[0], (*e.rotation)[1], (*e.rotation)[2]);
    if (e.scale)
        script.scale((*e.scale)[0], (*e.scale)[1], (*e.scale)[2]);
    if (e.flagsByte2)
        script.tag(0x16, {0, 0, *e.flagsByte2, 0, 0, 0, 0, 0});
    for (std::uint16_t k : e.assets)
        script.tagI16(0x0f, {static_cast<std::int16_t>(k)});
    for (std::uint16_t l : e.links)
        script.tagI16(0x0b, {static_cast<std::int16_t>(l), 0});
    // timing becomes 8 bytes: the first value as a word, a zero word, the second value as a byte,
    // and three zero bytes.
    if (e.timing) {
        ByteWriter v;
        v.u16(e.timing->first).u16(0).u8(e.timing->second).zeros(3);
        script.tag(0x1c, v.bytes);
    }
    for (const auto& [a, b] : e.stateKeys)
        script.tag(0x32, pair(a, b, 12));
    for (const auto& [a, b] : e.stateValues)
        script.tag(0x30, pair(a, b, 32));
    for (const auto& [a, b] : e.stateValuesB)
        script.tag(0x34, pair(a, b, 24));
    if (e.templateId)
        script.tagI16(0x46, {*e.templateId});
    for (const auto& [tag, value] : e.extra)
        script.tag(tag, value);
    script.end();
    return *this;
}

// Stores the block in section 4 and points a chunk 0x36 at it.
OrlLevelWriter& OrlLevelWriter::ground(std::span<const std::uint8_t> block) {
    return groundAt(addBlock(block));
}

OrlLevelWriter& OrlLevelWriter::groundAt(OrlBlockRef block) {
    script.chunk(0x36)
        .tagI32(0x37, {static_cast<std::int32_t>(block.offset), static_cast<std::int32_t>(block.length)})
        .end();
    return *this;
}

// Chunk 0x3b holding tag 0x3d with v and two zero words; cameraStart writes the same chunk type.
OrlLevelWriter& OrlLevelWriter::levelValue(std::int16_t v) {
    script.chunk(0x3b).tagI16(0x3d, {v, 0, 0}).end();
    return *this;
}

// Ids 3 and 4 go to the named sections; operator[] creates any other id's writer on first use. The
// data is 4-aligned, and the reference gives its start and unpadded length.
OrlBlockRef OrlLevelWriter::addToSection(std::int32_t id, std::span<const std::uint8_t> bytes) {
    ByteWriter& w = id == 3 ? section3 : id == 4 ? section4 : extraSections[id];
    w.align(4);
    const auto at = static_cast<std::uint32_t>(w.size());
    w.raw(bytes);
    return {at, static_cast<std::uint32_t>(bytes.size())};
}

OrlLevelWriter& OrlLevelWriter::chunk(std::uint8_t type, const std::vector<OrlTag>& tags) {
    script.chunk(type);
    for (const auto& [tag, value] : tags)
        script.tag(tag, value);
    script.end();
    return *this;
}

// The corner, yaw, size (as orlBoxHigh with radius 0) and flags always come out; the zone and one
// 32-byte action tag per action follow when given.
OrlLevelWriter& OrlLevelWriter::trigger(const OrlTriggerSpec& t) {
    std::vector<OrlTag> tags = {orlPosition(t.corner[0], t.corner[1], t.corner[2]), orlAngles(0, t.angle, 0),
                                orlBoxHigh(t.width, t.height, t.depth, 0), orlFlags(t.flags)};
    if (t.zone)
        tags.push_back(orlZone(*t.zone));
    for (const OrlTriggerActionSpec& a : t.actions)
        tags.push_back(orlTriggerAction(a));
    return chunk(0x09, tags);
}

// One 3-byte tag 0x06 per zone inside chunk 0x05; an empty list yields an empty chunk.
OrlLevelWriter& OrlLevelWriter::musicZones(const std::vector<std::array<std::uint8_t, 3>>& zones) {
    std::vector<OrlTag> tags;
    for (const auto& z : zones)
        tags.push_back(orlTag(0x06, 3, z));
    return chunk(0x05, tags);
}

OrlLevelWriter& OrlLevelWriter::cameraStart(std::optional<std::array<std::int32_t, 3>> eye,
                                            std::optional<std::int16_t> heightLimit) {
    std::vector<OrlTag> tags;
    if (eye)
        tags.push_back(orlTagI32(0x2b, 12, {(*eye)[0], (*eye)[1], (*eye)[2]}));
    if (heightLimit)
        tags.push_back(orlTagI16(0x3c, 4, {*heightLimit}));
    return chunk(0x3b, tags);
}

// Stores the words in section 3 and points chunk 0x47 at them through an offset/length tag 0x48.
OrlLevelWriter& OrlLevelWriter::recordedInput(const std::vector<std::uint16_t>& words) {
    ByteWriter w;
    for (std::uint16_t v : words)
        w.u16(v);
    return chunk(0x47, {orlBlockTag(0x48, addToSection(3, w.bytes))});
}

// A table of 16-bit offsets from the block start, followed by the strings. For {"hi", "yo"} with
// terminate, the table takes 4 bytes, the offsets are 4 and 7, and "hi\0yo\0" follows.
std::vector<std::uint8_t> orlMessageBlock(const std::vector<std::string>& messages, bool terminate) {
    ByteWriter w;
    std::size_t at = 2 * messages.size();
    for (const std::string& m : messages) {
        w.u16(static_cast<std::uint16_t>(at));
        at += m.size() + (terminate ? 1 : 0);
    }
    for (const std::string& m : messages) {
        w.bytes.insert(w.bytes.end(), m.begin(), m.end());
        if (terminate)
            w.bytes.push_back(0);
    }
    return w.bytes;
}

// Each of the six texts goes into section 3, and chunk 0x49 holds their six offset/length pairs.
OrlLevelWriter& OrlLevelWriter::messageText(const std::array<std::vector<std::uint8_t>, 6>& texts) {
    std::array<OrlBlockRef, 6> refs{};
    for (std::size_t k = 0; k < texts.size(); ++k)
        refs[k] = addToSection(3, texts[k]);
    return chunk(0x49, {orlLanguagePairs(0x4a, refs)});
}

// The script gets one trailing '/' byte as its terminator.
std::vector<std::uint8_t> OrlLevelWriter::sectionOne() const {
    std::vector<std::uint8_t> s = script.bytes;
    s.push_back('/');
    return s;
}

// Section 1 is always written, 3 and 4 only when enabled, and the extra sections in extraSections'
// iteration order.
std::vector<std::uint8_t> OrlLevelWriter::write() const {
    BzeWriter w;
    w.form = BzeForm::OrlCompressed;
    w.lzss = lzss;
    w.add(1, sectionOne());
    if (withSection3)
        w.add(3, section3.bytes);
    if (withSection4)
        w.add(4, section4.bytes);
    for (const auto& [id, bytes] : extraSections)
        w.add(id, bytes.bytes);
    return w.write();
}

// Writes, then reads the result back, so tests see the level the way the parser does.
BzeFile OrlLevelWriter::parse() const {
    return parseBze(write());
}

}  // namespace tn::test

namespace tn::test {

// Everything random comes from one seeded mt19937, so a seed reproduces its level. It builds a
// player, a random heightfield, four descriptors, one spawnable template per actor type (0 and
// 2..40), and then actors entities cycling through those types.
OrlLevelWriter orlMixedActorLevel(std::uint32_t seed, int actors) {
    constexpr int kTypes = 41;
    constexpr int kCells = 32;
    std::mt19937 rng(seed);
    const auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    const auto i16 = [&](std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int16_t>(pick(lo, hi));
    };
    // The generator's raw 32-bit output.
    const auto u32 = [&] { return static_cast<std::uint32_t>(rng()); };
    // Flag words: mostly a few bits, sometimes any.
    const auto flags = [&] { return pick(0, 3) == 0 ? u32() : u32() & u32() & u32(); };

    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}));
    // A 32x32 grid of zeros with 24 random cells set to one of five heights; a later pick may
    // overwrite an earlier cell.
    std::vector<std::vector<std::int8_t>> cells(kCells, std::vector<std::int8_t>(kCells, 0));
    for (int k = 0; k < 24; ++k) {
        const auto r = static_cast<std::size_t>(pick(0, kCells - 1));
        const auto c = static_cast<std::size_t>(pick(0, kCells - 1));
        const std::int8_t kinds[] = {127, 126, 40, -30, -90};
        cells[r][c] = kinds[pick(0, 4)];
    }
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    w.ground(h.write());

    // Descriptors with frame events, named by the templates.
    constexpr int kDescriptors = 4;
    // Descriptors get keys 200..203, each with three random part records; entities point at one of
    // them through orlRef(200 + pick).
    for (int d = 0; d < kDescriptors; ++d) {
        std::vector<OrlTag> tags = {orlDescriptorHead(i16(0, 6), static_cast<std::uint16_t>(200 + d)),
                                    orlColour(1, 2, 3)};
        for (int e = 0; e < 3; ++e) {
            OrlPartRecordSpec p;
            p.id = i16(0, 3);
            p.action = static_cast<std::uint8_t>(pick(0, 12));
            p.mode = static_cast<std::uint8_t>(pick(0, 255));
            p.frame = static_cast<std::uint16_t>(pick(0, 8));
            for (std::uint8_t& b : p.script)
                b = static_cast<std::uint8_t>(pick(0, 255));
            tags.push_back(orlPartRecord(p));
        }
        w.chunk(0x22, tags);
    }

    // Positions fall within 0..1279 on x and z (32 cells of 40), and y is negative in one case of
    // four. Templates get id 1000 + type; actors get a random id in 1..60.
    const auto tables = [&](std::int32_t type, bool spawnable) {
        std::vector<OrlTag> tags = {
            orlClass(static_cast<std::uint8_t>(type)),
            orlTagId(static_cast<std::int16_t>(spawnable ? 1000 + type : pick(1, 60))),
            orlPosition(pick(0, kCells * 40 - 1), pick(0, 3) == 0 ? -pick(0, 400) : 0,
                        pick(0, kCells * 40 - 1)),
            orlAngles(i16(-64, 64), i16(0, 4095), i16(-64, 64)),
            orlFlags(flags(), flags()),
            orlClassByte(static_cast<std::uint8_t>(pick(0, 3))),
            orlParam(i16(-200, 2000)),
            orlParam2(i16(-10, 300)),
            orlBoxLow(i16(-120, -10), i16(0, 20), i16(-120, -10)),
            orlBoxHigh(i16(10, 120), i16(-200, -10), i16(10, 120), static_cast<std::int16_t>(pick(20, 200))),
            orlMargin(i16(0, 40)),
            orlCull(static_cast<std::uint16_t>(pick(0, 3) == 0 ? u32() & 0xffff : 0),
                    static_cast<std::uint16_t>(pick(0, 5000))),
            orlRef(static_cast<std::uint16_t>(200 + pick(0, kDescriptors - 1))),
        };
        for (std::int16_t id = 1; id <= 3; ++id)
            tags.push_back(orlState(id, {i16(1, 5), i16(1, 5), i16(-16, 5)}));
        for (std::uint16_t id = 1; id <= 4; ++id) {
            OrlStepSpec s;
            s.id = id;
            s.animId = static_cast<std::uint16_t>(pick(0, 3));
            s.animMode = static_cast<std::uint16_t>(pick(0, 0xff));
            s.ruleId = i16(0, 3);
            s.flagsA = flags();
            s.flagsB = flags();
            s.speed = i16(-64, 64);
            // One time in four, the value is 1000 + a type, matching a template id; otherwise it
            // is 0..60.
            s.value = static_cast<std::uint16_t>(pick(0, 3) == 0 ? 1000 + pick(0, kTypes - 1) : pick(0, 60));
            s.rate = i16(-300, 300);
            s.amplitude = i16(-600, 600);
            s.playerState = i16(0, 8);
            tags.push_back(orlStep(s));
        }
        for (std::int16_t id = 1; id <= 3; ++id) {
            OrlRuleSpec r;
            r.id = id;
            r.secondId = i16(0, 3);
            r.flagsMask = flags();
            r.flags2Mask = flags();
            for (std::uint8_t& b : r.script)
                b = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(0, 255) : pick(0, 8));
            r.ruleFlags = flags();
            // As with step values, a quarter of the rules name a template id 1000 + type.
            r.valueA = static_cast<std::uint32_t>(pick(0, 3) == 0 ? 1000 + pick(0, kTypes - 1) : pick(0, 5));
            r.valueB = static_cast<std::uint32_t>(pick(0, 5));
            tags.push_back(orlRule(r));
        }
        return tags;
    };
    // Type 1 marks the player's entity: no actor has it.
    const auto typeOf = [](int k) { return k % (kTypes - 1) == 1 ? kTypes - 1 : k % (kTypes - 1); };
    // 40 template chunks of type 0x08; actors as 0x07 entities follow, and actors <= 0 adds none.
    for (int k = 0; k < kTypes - 1; ++k)
        w.entity(orlEntity(0x08, tables(typeOf(k), true)));
    for (int k = 0; k < actors; ++k)
        w.entity(orlEntity(0x07, tables(typeOf(k), false)));
    return w;
}

}  // namespace tn::test
