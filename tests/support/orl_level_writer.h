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
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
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

// ---- Tags of world levels --------------------------------------------------------
//
// Each helper returns one tag with its value at the size the level script's
// table gives its chunk type, for OrlEntity::extra and the chunk writers below.

using OrlTag = std::pair<std::uint8_t, std::vector<std::uint8_t>>;

// Any tag: the bytes, cut or padded with zeros to `size`.
OrlTag orlTag(std::uint8_t tag, std::size_t size, std::span<const std::uint8_t> bytes = {});
OrlTag orlTagI16(std::uint8_t tag, std::size_t size, std::initializer_list<std::int16_t> words);
OrlTag orlTagI32(std::uint8_t tag, std::size_t size, std::initializer_list<std::int32_t> words);

// Entity tags (chunk types 7, 8, 10).
OrlTag orlClass(std::uint8_t actorType);                                    // 0x13
OrlTag orlTagId(std::int16_t tag);                                          // 0x27
OrlTag orlPosition(std::int32_t x, std::int32_t y, std::int32_t z);         // 0x10
OrlTag orlAngles(std::int16_t x, std::int16_t y, std::int16_t z);           // 0x11
OrlTag orlScale(std::int32_t x, std::int32_t y, std::int32_t z);            // 0x12
OrlTag orlFlags(std::uint32_t flags, std::uint32_t options = 0);            // 0x16
OrlTag orlRef(std::uint16_t id);                                            // 0x0f
OrlTag orlBoxLow(std::int16_t minX, std::int16_t maxY, std::int16_t minZ);  // 0x1b
OrlTag orlBoxHigh(std::int16_t maxX, std::int16_t minY, std::int16_t maxZ,
                  std::int16_t radius);                                              // 0x1c
OrlTag orlBoxHighNoRadius(std::int16_t maxX, std::int16_t minY, std::int16_t maxZ);  // 0x42
OrlTag orlParam(std::int16_t v);                                                     // 0x1e
OrlTag orlParam2(std::int16_t v);                                                    // 0x1d
OrlTag orlMargin(std::int16_t v);                                                    // 0x38
OrlTag orlCull(std::uint16_t flags, std::uint16_t distance);                         // 0x3a
OrlTag orlZone(std::uint8_t zone);                                                   // 0x1f
OrlTag orlClassByte(std::uint8_t v);                                                 // 0x15
OrlTag orlDrawParam(std::int16_t v);                                                 // 0x46
OrlTag orlTextureId(std::uint16_t id);                                               // 0x0b

// A template state (0x32): id and up to five step ids; missing ids end the
// list with -16.
OrlTag orlState(std::int16_t id, std::initializer_list<std::int16_t> steps);
// The player's state (0x32 of the player entity) has the same layout.
inline OrlTag orlPlayerState(std::int16_t id, std::initializer_list<std::int16_t> steps) {
    return orlState(id, steps);
}

struct OrlStepSpec {  // 0x30, 32 bytes
    std::uint16_t id = 0, animId = 0, animMode = 0;
    std::int16_t ruleId = 0;
    std::uint32_t flagsA = 0, flagsB = 0;
    std::int16_t speed = 0;
    std::uint16_t value = 0;
    std::int16_t rate = 0, amplitude = 0, playerState = 0;
};
OrlTag orlStep(const OrlStepSpec& s);

struct OrlRuleSpec {  // 0x31, 32 bytes
    std::int16_t id = 0, secondId = 0;
    std::uint32_t flagsMask = 0, flags2Mask = 0;
    std::array<std::uint8_t, 8> script{};
    std::uint32_t ruleFlags = 0, valueA = 0, valueB = 0;
};
OrlTag orlRule(const OrlRuleSpec& r);

struct OrlPlayerStepSpec {  // 0x34, 24 bytes
    std::int16_t id = 0, animation = 0, animMode = 0;
    std::uint16_t bytes6 = 0;  // value bytes 6 and 7, which the step record does not keep
    std::uint32_t moveFlags = 0, modeFlags = 0;
    std::int16_t moves = 0, speed = 0, jumpHeight = 0, jumpRate = 0;
};
OrlTag orlPlayerStep(const OrlPlayerStepSpec& s);

struct OrlPlayerMoveSpec {  // 0x35, 40 bytes
    std::int16_t group = 0;
    std::uint16_t buttonsAll = 0, buttonsAny = 0;
    std::int16_t heldAction = 0, next = 0;
    std::array<std::uint8_t, 8> script{};
    std::uint16_t bytes18 = 0;
    std::int16_t polarity = 0;
    std::uint16_t bytes22 = 0;
    std::uint32_t heldMask = 0, ridingMask = 0, flagMask = 0, statusMask = 0;
};
OrlTag orlPlayerMove(const OrlPlayerMoveSpec& m);

// A trigger action (0x33, 32 bytes).
OrlTag orlTriggerAction(std::span<const std::uint8_t> bytes);
struct OrlTriggerActionSpec {
    std::int32_t tag = 0, flagMask = 0;
    std::array<std::uint8_t, 8> script{};  // a level-script item
    std::uint32_t effects = 0;
    std::int32_t value = 0, value2 = 0, value3 = 0;
};
OrlTag orlTriggerAction(const OrlTriggerActionSpec& a);

// A trigger zone (chunk 9): box corner, angle, extents (height negative:
// upwards), zone byte, flags and actions.
struct OrlTriggerSpec {
    std::array<std::int32_t, 3> corner{};
    std::int16_t angle = 0;
    std::int16_t width = 0, height = 0, depth = 0;
    std::optional<std::uint8_t> zone;
    std::uint32_t flags = 0;
    std::vector<OrlTriggerActionSpec> actions;
};

// Descriptor tags (chunk 0x22).
OrlTag orlDescriptorHead(std::int16_t kind, std::uint16_t id);     // 0x27
OrlTag orlColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);  // 0x28
struct OrlPartRecordSpec {                                         // 0x0d, 12 bytes
    std::int16_t id = 0;
    std::uint8_t action = 0, mode = 0;
    std::uint16_t frame = 0;
    std::array<std::uint8_t, 6> script{};
};
OrlTag orlPartRecord(const OrlPartRecordSpec& p);
OrlTag orlBlockTag(std::uint8_t tag, OrlBlockRef block);  // 0x24, 0x25, 0x40, 0x37, 0x48, 0x01, 0x02
// 0x3f: a flipbook's frame count and section-4 offset.
OrlTag orlFlipbookTag(std::uint16_t count, std::uint32_t offset);
// Six {offset, length} pairs, one per language (0x4a, 0x4c, 0x4d).
OrlTag orlLanguagePairs(std::uint8_t tag, const std::array<OrlBlockRef, 6>& blocks);

// A message text block of one language: the table of u16 offsets (one per
// message; the first offset is the table's size) followed by the messages,
// each ended by a 0 byte unless `terminate` is false.
std::vector<std::uint8_t> orlMessageBlock(const std::vector<std::string>& messages, bool terminate = true);

// An entity chunk of the given type whose tags are exactly `tags`, in order.
OrlEntity orlEntity(std::uint8_t type, std::vector<OrlTag> tags);

// The player entity of a world level: tag 0x13 = 1, its start, and the
// smallest behaviour tables a world accepts (state 1 playing step 1).
OrlEntity orlPlayerEntity(std::array<std::int32_t, 3> start = {}, std::int16_t angle = 0);
// The player entity with its own behaviour tables (states, steps, moves and
// any other player tag, in the order given) in place of the smallest ones.
OrlEntity orlPlayerEntity(std::array<std::int32_t, 3> start, std::int16_t angle, std::vector<OrlTag> tables);

class OrlLevelWriter;

// A level for soaks and benchmarks of the actor behaviours: the player on a
// 32 x 32-cell ground zone (with a few barriers, holes and slopes) and
// `actors` placed actors whose types run through 0 and 2..40 in turn (1 is
// the player's), each type with a spawnable twin (tag 1000 + type); every
// template has three states, four steps, three rules and a descriptor with
// frame events, and their fields, flags and positions are drawn from `seed`.
OrlLevelWriter orlMixedActorLevel(std::uint32_t seed, int actors);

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

    // ---- World levels ----
    // Sections beside 1, 3 and 4 (the language sections 5..10), by id.
    std::map<std::int32_t, ByteWriter> extraSections;

    // Appends bytes to any section (aligned to 4) and returns where they are.
    OrlBlockRef addToSection(std::int32_t id, std::span<const std::uint8_t> bytes);
    // Any chunk: its type and tags in the order given.
    OrlLevelWriter& chunk(std::uint8_t type, const std::vector<OrlTag>& tags);
    // Chunk 9: a trigger zone.
    OrlLevelWriter& trigger(const OrlTriggerSpec& t);
    // Chunk 5: one tag 6 {zone, track, ambient} per entry.
    OrlLevelWriter& musicZones(const std::vector<std::array<std::uint8_t, 3>>& zones);
    // Chunk 0x3b: camera start (tag 0x2b) and height limit (tag 0x3c).
    OrlLevelWriter& cameraStart(std::optional<std::array<std::int32_t, 3>> eye,
                                std::optional<std::int16_t> heightLimit = std::nullopt);
    // Chunk 0x47: recorded input words stored in section 3.
    OrlLevelWriter& recordedInput(const std::vector<std::uint16_t>& words);
    // Chunk 0x49: one message text per language, stored in section 3.
    OrlLevelWriter& messageText(const std::array<std::vector<std::uint8_t>, 6>& texts);

    // Section 1: the script and its terminator.
    std::vector<std::uint8_t> sectionOne() const;
    std::vector<std::uint8_t> write() const;
    BzeFile parse() const;
};

}  // namespace tn::test
