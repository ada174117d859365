#pragma once
// Writes first-game levels for tests: section-4 model blocks (objects, vertex
// records, primitive streams of every record type, sprite entries), TIM lists in
// section 3, TOD clips and flipbook lists in section 4, and the level script that
// names them (textures, assets with roles, world chunks, entities with their
// tags), packed into a container by BzeWriter.
//
//   OrlLevelWriter w;
//   OrlModelBlock cube = ...;
//   w.texture(5, writeTim(tim16Bit(...)));
//   w.asset(100, 7, kOrlAssetModel, w.addBlock(cube.write()));
//   w.entity({.type = 0x08, .position = {{0, 0, 0}}, .assets = {100, 101}});
//   BzeFile level = w.parse();
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "data/bze.h"
#include "support/byte_writer.h"
#include "support/bze_writer.h"
#include "support/level_script_writer.h"

namespace tn::test {

// ---- Model blocks ------------------------------------------------------------

// One drawn primitive record of type 0x34, 0x38, 0x3c, 0x40, 0x48, 0x4a, 0x4c or
// 0x4e. Fields a type does not have are not written; types with one colour
// use colours[0].
struct OrlPrim {
    std::uint8_t type = 0x38;
    std::uint8_t flags = 0;  // bit 1 double-sided, bit 3 semi-transparent
    std::array<std::uint16_t, 4> vertices{};
    std::array<std::array<std::uint8_t, 2>, 4> uv{};
    std::uint16_t texture = 0;
    std::uint8_t tpage = 0;  // bits 5-6: semi-transparency mode
    std::array<std::array<std::uint8_t, 3>, 4> colours{};
};

// The record size of a drawn type (0 for another type).
std::size_t orlPrimSize(std::uint8_t type);

// One sprite entry of a 0x64 group.
struct OrlSpriteEntry {
    std::uint8_t flags = 0;
    std::uint16_t tpage = 0;
    std::uint8_t byte8 = 0;
    std::uint8_t byte9 = 0;
    std::uint16_t texture = 0;
    std::uint16_t word12 = 0;
    std::uint16_t word14 = 0;
};

// A primitive stream and the primitive count it stores in its object entry.
struct OrlPrimitiveStream {
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;

    // A group of drawn records of one type (the group count goes into the first record).
    OrlPrimitiveStream& group(const std::vector<OrlPrim>& prims);
    // A cell marker (type 0x00 or 0x04).
    OrlPrimitiveStream& cell(std::uint8_t type = 0x00);
    // A world quad record (0x10): four vertex indices and two words.
    OrlPrimitiveStream& worldQuad(std::array<std::uint16_t, 4> vertices, std::uint16_t valueA,
                                  std::uint16_t valueB);
    // A vertex block (0x44).
    OrlPrimitiveStream& vertexBlock(const std::vector<std::array<float, 3>>& points);
    // A 0x64 group of sprite entries.
    OrlPrimitiveStream& sprites(const std::vector<OrlSpriteEntry>& entries);
    // A group of `count` zeroed records of a skipped group type.
    OrlPrimitiveStream& skippedGroup(std::uint8_t type, std::uint16_t count, std::size_t stride);
    // A zeroed single record (0x08/0x0c: 56 bytes).
    OrlPrimitiveStream& skippedSingle(std::uint8_t type, std::size_t size);
    // Any bytes, counted as `consumes` primitives.
    OrlPrimitiveStream& raw(std::span<const std::uint8_t> b, std::uint32_t consumes);
};

struct OrlVertex {
    float x = 0, y = 0, z = 0;
    std::uint16_t slot = 0;  // point slot (bits 0-14)
    bool shared = false;     // bit 15
};

struct OrlObject {
    std::vector<OrlVertex> vertices;
    OrlPrimitiveStream primitives;
    // Overrides of the object entry (offsets count from byte 12 of the block).
    std::optional<std::uint32_t> vertexOffset, vertexCount, primitiveOffset, primitiveCount;
};

// Where the writer put things (block offsets).
struct OrlModelLayout {
    std::vector<std::size_t> entryAt;       // object entries
    std::vector<std::size_t> verticesAt;    // first vertex record of each object
    std::vector<std::size_t> primitivesAt;  // first primitive record of each object
};

struct OrlModelBlock {
    std::uint32_t magic = 0x41;
    std::optional<std::uint32_t> objectCount;  // default: objects.size()
    std::vector<OrlObject> objects;

    std::vector<std::uint8_t> write(OrlModelLayout* layout = nullptr) const;
};

// A one-object model whose vertices are slot-numbered 0.. and whose stream is given.
OrlModelBlock orlSingleObject(std::vector<OrlVertex> vertices, OrlPrimitiveStream primitives);
// A sprite model: one object whose stream is one 0x64 group.
OrlModelBlock orlSpriteModel(const std::vector<OrlSpriteEntry>& entries);

// ---- Level ---------------------------------------------------------------------

inline constexpr std::uint8_t kOrlAssetModel = 0x24;
inline constexpr std::uint8_t kOrlAssetClip = 0x25;
inline constexpr std::uint8_t kOrlAssetSprite = 0x40;

struct OrlBlockRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct OrlWorldChunk {
    std::optional<OrlBlockRef> model;  // tag 0x24
    std::optional<std::array<std::int32_t, 3>> position;
    std::optional<std::array<std::int16_t, 3>> rotation;
    std::optional<std::array<std::int32_t, 3>> scale;
    std::optional<std::uint16_t> group;  // tag 0x21
    std::optional<std::uint8_t> option;  // tag 0x43
};

// An entity chunk (type 0x07, 0x08 or 0x0a). Tags are written in this order:
// 0x13, 0x27, 0x10, 0x11, 0x12, 0x16, 0x0f (each key), 0x0b (each link), 0x1c,
// 0x32, 0x30, 0x34, 0x46, then `extra` as given.
struct OrlEntity {
    std::uint8_t type = 0x08;
    std::optional<std::uint8_t> classByte;  // tag 0x13 (1 player, 20 timed links)
    std::optional<std::int16_t> tag27;
    std::optional<std::array<std::int32_t, 3>> position;
    std::optional<std::array<std::int16_t, 3>> rotation;
    std::optional<std::array<std::int32_t, 3>> scale;
    std::optional<std::uint8_t> flagsByte2;  // tag 0x16, its byte +2 (bit 5: no actor model)
    std::vector<std::uint16_t> assets;       // tag 0x0f keys
    std::vector<std::uint16_t> links;        // tag 0x0b ids
    std::optional<std::pair<std::uint16_t, std::uint8_t>> timing;     // tag 0x1c: start frame, period byte
    std::vector<std::pair<std::int16_t, std::int16_t>> stateKeys;     // tag 0x32
    std::vector<std::pair<std::int16_t, std::int16_t>> stateValues;   // tag 0x30
    std::vector<std::pair<std::int16_t, std::int16_t>> stateValuesB;  // tag 0x34
    std::optional<std::int16_t> templateId;                           // tag 0x46
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> extra;
};

class OrlLevelWriter {
  public:
    LevelScriptWriter script;  // chunks so far; write() adds the terminator
    ByteWriter section3;       // TIMs
    ByteWriter section4;       // model, sprite and TOD blocks, flipbook lists
    bool withSection3 = true;
    bool withSection4 = true;
    LzssEncodeOptions lzss{};

    // Appends bytes to a section (aligned to 4) and returns where they start.
    std::uint32_t addTim(std::span<const std::uint8_t> tim);
    OrlBlockRef addBlock(std::span<const std::uint8_t> block);

    // Chunk 0x29 listing one TIM (stored in section 3 here).
    OrlLevelWriter& texture(std::int32_t id, std::span<const std::uint8_t> tim);
    // Chunk 0x29 with a tag 0x2a naming any offset.
    OrlLevelWriter& textureAt(std::int32_t id, std::int32_t sectionOffset);
    // Chunk 0x22: tag 0x27 (role, key) and one tag per block.
    OrlLevelWriter& asset(std::uint16_t key, std::uint16_t role, std::uint8_t tag, OrlBlockRef block);
    OrlLevelWriter& asset(std::uint16_t key, std::uint16_t role,
                          const std::vector<std::pair<std::uint8_t, OrlBlockRef>>& blocks);
    // Chunk 0x22 with a flipbook list of {frame, duration} pairs (stored in section 4 here).
    OrlLevelWriter& flipbook(std::uint16_t key, std::uint16_t role,
                             const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs);
    // Chunk 0x22 with a tag 0x3f naming any count and offset.
    OrlLevelWriter& flipbookAt(std::uint16_t key, std::uint16_t role, std::uint16_t count,
                               std::uint32_t offset);
    OrlLevelWriter& world(const OrlWorldChunk& chunk);
    OrlLevelWriter& entity(const OrlEntity& e);
    // Chunk 0x3b with tag 0x3d.
    OrlLevelWriter& levelValue(std::int16_t v);
    // Chunk 0x36: its tag 0x37 names a ground block (a heightfield, see
    // heightfield_writer.h) stored in section 4 here, or any offset and length.
    OrlLevelWriter& ground(std::span<const std::uint8_t> block);
    OrlLevelWriter& groundAt(OrlBlockRef block);

    // Section 1: the script and its terminator.
    std::vector<std::uint8_t> sectionOne() const;
    std::vector<std::uint8_t> write() const;
    BzeFile parse() const;
};

}  // namespace tn::test
