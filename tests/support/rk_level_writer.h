#pragma once
// Writes second-game levels for tests: the section-1 chunk stream (chunks,
// tags padded to their sizes, commands, the pseudo-chunk), the blocks that
// chunks point at (octree models, actor mesh blocks, packed clips, sprite
// sequences, TIM lists), and the container around them.
//
//   RkLevelWriter level;
//   auto tex = level.add(3, writeTim(tim16Bit(4, 4, words)));
//   level.stream.timList({{tex.offset, 7}});
//   level.stream.chunk(0x20, {rkRef(0x24, level.add(3, octree.write())), rkPosition(0, 0, 0)});
//   level.stream.end();
//   tn::BzeFile file = level.parse();
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/bze.h"
#include "game/rk/script.h"
#include "support/byte_writer.h"
#include "support/bze_writer.h"

namespace tn::test {

// Value size of a tag in a chunk type (-1 not allowed), as the stream format
// defines it; the chunk writer pads values to it.
int rkTestTagSize(std::uint8_t type, std::uint8_t tag);

// One tag: its byte and its value (padded with zeros to the table size when
// the chunk is written; a value longer than the table size is written whole,
// which is how a test breaks the framing).
struct RkTagData {
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> value;
    bool exact = false;  // write the value as given, no padding
};

// A block placed in a section.
struct RkBlockRef {
    std::int32_t section = 3;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Tag values.
RkTagData rkTag(std::uint8_t tag, std::initializer_list<std::uint16_t> words = {});
RkTagData rkTagBytes(std::uint8_t tag, std::vector<std::uint8_t> bytes, bool exact = false);
RkTagData rkRef(std::uint8_t tag, const RkBlockRef& ref);  // {u32 offset, u32 size}
RkTagData rkRef(std::uint8_t tag, std::uint32_t offset, std::uint32_t size);
RkTagData rkPosition(std::int16_t x, std::int16_t y, std::int16_t z);  // 0x10: i16 at 0, 4, 8
RkTagData rkAngles(std::int16_t x, std::int16_t y, std::int16_t z);    // 0x11: at 0, 2, 4
RkTagData rkScale(std::int16_t x, std::int16_t y, std::int16_t z);     // 0x12: at 0, 4, 8
RkTagData rkId(std::uint16_t first, std::uint16_t second = 0);         // 0x27: two u16
RkTagData rkKey(std::uint16_t key);                                    // 0x0f

// Actor flag words (tag 22, 28 bytes): u32 kind, move, collide flags at 0, 4,
// 8, u16 event program at 12, event words u32 at 16, 20 and u16 halves at 24, 26.
struct RkActorFlagsData {
    std::uint32_t kind = 0, move = 0, collide = 0;
    std::uint16_t eventProgram = 0;
    std::array<std::uint32_t, 3> eventWords{};
};
RkTagData rkActorFlags(const RkActorFlagsData& f);

// Actor program tags: 'M' opens a program, every following command tag
// appends one command. Operand fields are written little-endian at the
// positions the interpreter reads them from; unnamed bytes stay zero.
class RkProgramAsm {
  public:
    std::vector<RkTagData> tags;

    RkProgramAsm& open(std::uint16_t id);   // 0x4d
    RkProgramAsm& end(std::int32_t value);  // 'N': +0 i32 result
    // ']': +0 u16 flags, +2 u16 program id, +4 u32 selector word.
    RkProgramAsm& call(std::uint16_t flags, std::uint16_t program, std::uint32_t selector);
    // A condition letter with its flag word and the u32 at +4 (O, P, Q, Z, [ masks).
    RkProgramAsm& cond(char letter, std::uint16_t flags, std::uint32_t at4 = 0);
    // 'R': +0 flags, +2 test, +4 u16 N, +6 u16 M.
    RkProgramAsm& testR(std::uint16_t flags, std::uint8_t test, std::uint16_t n, std::uint16_t m);
    // 'S': +0 u16 op, +2 u16 a, +4 u16 b.
    RkProgramAsm& actionS(std::uint16_t op, std::uint16_t a, std::uint16_t b);
    // 'V': +0 i32 option word, +4 K0, +8 K1, +12 K2 (low 16 bits: template key).
    RkProgramAsm& actionV(std::uint32_t options, std::int32_t k0, std::int32_t k1, std::int32_t k2);
    // '^': +0 flags, +2 u16 frame, +4 u32 options, +8 i32 (low 16 bits: template key).
    RkProgramAsm& frameSpawn(std::uint16_t flags, std::uint16_t frame, std::uint32_t options,
                             std::int32_t key);
    // 'T': +0 flags, +2 test, +4 u32 X, +8 i32 selector.
    RkProgramAsm& testT(std::uint16_t flags, std::uint8_t test, std::uint32_t x, std::uint32_t selector);
    // 'W': +0 flags, +4 u32 F, +8 i32 A, +12 i32 C, +16 u32 S.
    RkProgramAsm& testW(std::uint16_t flags, std::uint32_t f, std::int32_t a, std::int32_t c,
                        std::uint32_t s);
    // 'X': +0 flags with the pad options in 0x100..0x8000, +4 u32 Y.
    RkProgramAsm& testX(std::uint16_t flagsAndOptions, std::uint32_t y);
    // Backquote: +0 flags, +2 byte sound, +4 byte frame, +6 byte repeat.
    RkProgramAsm& frameSound(std::uint16_t flags, std::uint8_t sound, std::uint8_t frame,
                             std::uint8_t repeat);
    // 'U': +0 u32 op, +4 u32 value, +8 u32 selector.
    RkProgramAsm& actionU(std::uint32_t op, std::uint32_t value, std::uint32_t selector);
    // 'Y': +0 i32 code.
    RkProgramAsm& actionY(std::int32_t code);
    // '_': +0 u32 flags, +4 i32 x, +8 i32 K (low half: y), +12 i32 z or selector.
    RkProgramAsm& camera(std::uint32_t flags, std::int32_t x, std::int32_t k, std::int32_t z);
    // Any letter with a raw operand (padded to the letter's size by the chunk writer).
    RkProgramAsm& command(char letter, std::vector<std::uint8_t> operand);

    // The commands as the world holds a program (the 'M' tags left out),
    // with its jumps linked: for tests that hand a program to an actor.
    game::ScriptProgram program() const;
};

// A state record (tag 0x2f, 48 bytes) and a transition (tag 0x31, 12 bytes).
struct RkStateRecData {
    std::uint16_t id = 0, animation = 0;
    std::uint32_t animationFlags = 0, param8 = 0, param12 = 0;  // 32-bit slots in the file
    std::uint32_t motionFlags = 0, stateFlags = 0, aimFlags = 0;
    std::array<std::int16_t, 9> words{};  // +28 .. +44
};
RkTagData rkStateRecord(const RkStateRecData& r);
RkTagData rkTransition(std::uint16_t key, std::array<std::uint16_t, 5> next);

// Section 1: a byte stream of chunks and commands.
class RkChunkWriter {
  public:
    ByteWriter w;

    // ',' 'D' then `count` pairs of (filler, 'D') ... closed by '-'.
    RkChunkWriter& pseudoChunk(std::size_t count = 1);
    RkChunkWriter& chunk(std::uint8_t type, const std::vector<RkTagData>& tags = {});
    RkChunkWriter& plus() { return raw('+'); }
    RkChunkWriter& jump() { return raw('J'); }
    RkChunkWriter& end() { return raw('.'); }
    RkChunkWriter& raw(std::uint8_t byte) {
        w.u8(byte);
        return *this;
    }
    std::size_t size() const { return w.size(); }

    // Common chunks.
    RkChunkWriter& levelHeader(std::int16_t value, bool poolSizes = true);  // 0x3a: 0x3c (+ 0x3d)
    RkChunkWriter& timList(
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& offsetAndWord);  // 0x28
    struct Asset {
        std::optional<RkBlockRef> model;   // 0x24
        std::optional<RkBlockRef> clip;    // 0x25
        std::optional<RkBlockRef> sprite;  // 0x3f
    };
    RkChunkWriter& assetModel(std::int16_t role, std::uint16_t key, const RkBlockRef& block) {
        Asset a;
        a.model = block;
        return asset(role, key, a);
    }
    RkChunkWriter& assetClip(std::int16_t role, std::uint16_t key, const RkBlockRef& block) {
        Asset a;
        a.clip = block;
        return asset(role, key, a);
    }
    RkChunkWriter& assetSprite(std::int16_t role, std::uint16_t key, const RkBlockRef& block) {
        Asset a;
        a.sprite = block;
        return asset(role, key, a);
    }
    RkChunkWriter& asset(std::int16_t role, std::uint16_t key, const Asset& blocks);  // 0x22
    // 0x35 with tag 0x36 {u16 offset low, high, u16 size low, high}: the level
    // collision block, in the section the stream has selected at this point.
    RkChunkWriter& collision(const RkBlockRef& block);
};

// Octree model block. Nodes are laid out in creation order from offset 24,
// so the first node made is the root of tree A.
struct RkOctreePrim {
    std::uint8_t flagsA = 0x24;  // valid triangle
    std::uint8_t flagsB = 0;
    std::uint16_t texture = 0;
    std::array<std::array<std::uint8_t, 3>, 4> colours{};
    std::array<std::uint8_t, 4> index{};
    std::array<std::array<std::uint8_t, 2>, 4> uv{};
    std::uint16_t page = 0;                 // texture page word (bits 5..6: semi-transparency mode)
    std::optional<std::uint16_t> uvOffset;  // default: a UV record of its own
};
struct RkOctreePoint {
    std::int16_t x = 0, y = 0, z = 0;
};
class RkOctreeWriter {
  public:
    // Returns the node's index.
    std::size_t branch();
    std::size_t leaf(std::vector<RkOctreePoint> points, std::vector<RkOctreePrim> prims);
    // A raw node of 20 bytes with the given kind byte.
    std::size_t rawNode(std::uint8_t kind);
    void setChild(std::size_t branchNode, unsigned slot, std::size_t child);
    void setChildRef(std::size_t branchNode, unsigned slot, std::uint16_t ref);
    void treeB(std::size_t node) { treeB_ = node; }
    void treeC(std::size_t node) { treeC_ = node; }
    bool forceNoUvTable = false;
    // Bytes 24 and 25 set to 0xff: with a branch root this is the sky dome mark.
    bool skyMark = false;
    // Node offset in the block.
    std::uint32_t offsetOf(std::size_t node) const;
    std::vector<std::uint8_t> write() const;

  private:
    struct Node {
        std::uint8_t kind = 0;
        std::array<std::uint16_t, 8> children{};
        std::vector<RkOctreePoint> points;
        std::vector<RkOctreePrim> prims;
    };
    std::uint32_t sizeOf(const Node& n) const;
    std::vector<Node> nodes_;
    std::optional<std::size_t> treeB_, treeC_;
};

// Actor mesh block (also the rigid-prop block): objects with their points,
// then four groups of primitive records.
struct RkActorPoint {
    std::int16_t x = 0, y = 0, z = 0;
    std::uint16_t slotWord = 0;
};
struct RkActorPrim {
    std::uint8_t flagsA = 0;
    std::uint8_t flagsB = 0;
    std::uint16_t texture = 0;
    std::array<std::array<std::uint8_t, 3>, 4> colours{};
    std::array<std::array<std::uint8_t, 2>, 4> uv{};
    std::uint16_t page = 0;
    std::array<std::uint16_t, 4> index{};
};
struct RkActorMeshWriter {
    std::vector<std::vector<RkActorPoint>> objects;
    // Groups 1 (36-byte triangles), 2 (36-byte quads), 3 (40-byte triangles), 4 (40-byte quads).
    std::array<std::vector<RkActorPrim>, 4> groups;
    std::uint16_t headerWord = 0;
    std::vector<std::uint8_t> write() const;
    // Where write() puts things.
    std::uint32_t primitiveHeaderAt() const;
    std::uint32_t recordAt(int group, std::size_t index) const;
};

// Packed clip: frames of packets {header word, values}.
struct RkPackedPacket {
    std::uint8_t object = 0;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint16_t> values;
};
std::vector<std::uint8_t> writePackedTod(std::uint8_t resolution,
                                         const std::vector<std::vector<RkPackedPacket>>& frames);

// Sprite sequence block: records {flags, type, page word, texture word}.
struct RkSpriteRecord {
    std::uint8_t flags = 0;
    std::uint8_t type = 0x64;
    std::uint16_t page = 0;
    std::uint16_t texture = 0;
};
std::vector<std::uint8_t> writeSpriteSequence(const std::vector<RkSpriteRecord>& records);

// A whole level: section 1 is `stream`; blocks go into other sections.
class RkLevelWriter {
  public:
    BzeForm form = BzeForm::RkPlain;
    RkChunkWriter stream;
    bool withSection1 = true;

    // Appends a block to a section (4-byte aligned) and returns where it lies.
    RkBlockRef add(std::int32_t section, const std::vector<std::uint8_t>& bytes);
    // Adds a collision block (see RkCollisionWriter) to section 3 and its
    // chunk 0x35 to the stream.
    RkBlockRef addCollision(const std::vector<std::uint8_t>& block);
    // Adds message text (see rk_message_writer.h) to section 3 and a message
    // chunk (72) whose tag 73 names it for all seven languages.
    RkBlockRef addMessageText(const std::vector<std::uint8_t>& text);
    ByteWriter& section(std::int32_t id) { return sections_[id]; }
    std::vector<std::uint8_t> write() const;
    BzeFile parse() const;

  private:
    std::map<std::int32_t, ByteWriter> sections_;
};

// ---- world tables -------------------------------------------------------------
// Tag values and blocks the world reads from a level: level header limits,
// zones with portals, resource tables and frame pairs, per-language
// references of sound and message chunks.

// A per-language array (tags 75, 76 of type 0; 73, 104 of type 72): one
// {u32 offset, u32 size} reference per language, in language order.
RkTagData rkLanguageRefs(std::uint8_t tag, const std::vector<RkBlockRef>& perLanguage);

// Level header (type 58) tag 60: u16 at 0, 10, 12.
RkTagData rkHeaderWords(std::uint16_t wordA, std::uint16_t wordB, std::uint16_t edgeMask);
// Level header tag 61: u16 slot count at 6, active limit at 12, proxy pool at
// 28, claim units at 30, mark limit at 32.
struct RkHeaderLimits {
    std::uint16_t slots = 0, activeLimit = 0, proxyPool = 0, claims = 0, markLimit = 0;
};
RkTagData rkHeaderLimits(const RkHeaderLimits& limits);

// Zone model: the box at 28..39 and a portal list {u32 count, 36-byte
// records} right after the 40-byte head, its offset at 12.
struct RkZonePortalData {
    std::int8_t target = 0;
    std::array<std::array<std::int16_t, 3>, 5> points{};
};
struct RkZoneModel {
    std::array<std::int16_t, 3> corner{};
    std::array<std::uint16_t, 3> size{};
    std::vector<RkZonePortalData> portals;      // none: offset 0
    std::optional<std::uint32_t> portalOffset;  // overrides the offset at 12
    std::optional<std::uint32_t> portalCount;   // overrides the stored count
    std::size_t extraBytes = 0;                 // zero bytes after everything
    std::vector<std::uint8_t> write() const;
};
// Zone chunk (type 32): tag 33 zone number, tag 36 model reference.
std::vector<RkTagData> rkZoneTags(std::uint16_t zone, const RkBlockRef& model);

// Resource frame table (tag-63 asset): u32 base at 4, u16 count at base + 2,
// 16-byte records from base + 18 with u16 flags, value, width, height at
// 0, 4, 6, 8. `count` overrides the stored count; `base` is at least 8.
struct RkFrameRecord {
    std::uint16_t flags = 0, value = 0, width = 0, height = 0;
};
std::vector<std::uint8_t> writeFrameTable(const std::vector<RkFrameRecord>& records,
                                          std::optional<std::uint16_t> count = std::nullopt,
                                          std::uint32_t base = 8);
// Tag 62: u16 count, then the reference to the {frame, ticks} byte pairs.
RkTagData rkFramePairs(std::uint16_t count, const RkBlockRef& pairs);

// ---- point records (trigger boxes) ---------------------------------------------
// A type-9 chunk's tags: position (tag 16), angles (17), the box's width,
// height (negative: the top lies at y + height) and depth (tag 28, three
// i16), and tag 22's first two words: u32 flags (0x1: box not rotated) and
// u32 bits (0x1000: depth zone). The box's programs follow as the tags of an
// RkProgramAsm (ids below 10000; the world keeps them in reverse order).
struct RkPointBoxData {
    std::array<std::int16_t, 3> position{};
    std::array<std::int16_t, 3> angles{};
    std::int16_t width = 0, height = 0, depth = 0;
    std::uint32_t flags = 0, bits = 0;
};
std::vector<RkTagData> rkPointBoxTags(const RkPointBoxData& box, const std::vector<RkTagData>& programs = {});

// The command of the assembler's last tag, as a world holds it.
inline game::ScriptCommand lastCommand(const RkProgramAsm& a) {
    const auto& t = a.tags.back();
    return game::makeCommand(t.tag, t.value);
}

}  // namespace tn::test
