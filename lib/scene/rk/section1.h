#pragma once
// The second game's section 1: a byte stream of chunks, each a type byte and a
// list of tagged values whose sizes come from the type's tag table, with
// one-byte commands between the chunks that switch the section in which the
// chunks' data blocks lie.
//
//   [',' 'D' x 'D' x ... '-']   optional pseudo-chunk at offset 0 ('D' at odd positions)
//   then, repeated until '.':
//     ',' type {tag value[size(type, tag)]}* '-'   a chunk
//     '+'                                          blocks of later chunks lie in section 4
//                                                  (only after a 0x3a chunk showed tag 0x3d)
//     'J'                                          blocks of later chunks lie in section jSection
//     '.'                                          end of the stream
//
// The record points into the caller's bytes: the caller keeps them alive and
// unmoved for as long as it reads the tags.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/byte_reader.h"

namespace tn {

// The section a 'J' command selects; every caller passes this.
inline constexpr int kRkJSection = 6;
// The section of a chunk's blocks before any command.
inline constexpr std::uint32_t kRkDefaultSection = 3;
// The section a '+' command selects.
inline constexpr std::uint32_t kRkPlusSection = 4;

// Chunk types that the scene builder and the actor loader read. Types 0, 5,
// 9, 70 and 72 may occur in a stream but nothing here gives them a meaning.
inline constexpr std::uint8_t kRkChunkEntity = 0x07;       // placed entity
inline constexpr std::uint8_t kRkChunkTemplate = 0x08;     // entity template
inline constexpr std::uint8_t kRkChunkEntity10 = 0x0a;     // placed entity
inline constexpr std::uint8_t kRkChunkEntity99 = 0x63;     // placed entity
inline constexpr std::uint8_t kRkChunkWorld = 0x20;        // world model
inline constexpr std::uint8_t kRkChunkAsset = 0x22;        // asset entry
inline constexpr std::uint8_t kRkChunkTimList = 0x28;      // TIM textures
inline constexpr std::uint8_t kRkChunkCollision = 0x35;    // level collision
inline constexpr std::uint8_t kRkChunkLevelHeader = 0x3a;  // pool sizes and header value

// Chunks of placed entities (actors, props, sky domes, player starts).
constexpr bool rkIsPlacedEntity(std::uint8_t type) {
    return type == kRkChunkEntity || type == kRkChunkEntity10 || type == kRkChunkEntity99;
}
// Chunks whose tags may make texture links: placed entities and templates.
constexpr bool rkIsLinkSource(std::uint8_t type) {
    return rkIsPlacedEntity(type) || type == kRkChunkTemplate;
}

// Tag bytes, with the value layout their readers use (little-endian). Block
// references are {u32 offset, u32 size} inside the chunk's section.
inline constexpr std::uint8_t kRkTagLinkId = 0x0b;          // u16 texture link id
inline constexpr std::uint8_t kRkTagAssetKey = 0x0f;        // u16 asset key
inline constexpr std::uint8_t kRkTagPosition = 0x10;        // i16 x, y, z at 0, 4, 8
inline constexpr std::uint8_t kRkTagAngles = 0x11;          // u16 x, y (yaw), z angles
inline constexpr std::uint8_t kRkTagScale = 0x12;           // i16 x, y, z at 0, 4, 8
inline constexpr std::uint8_t kRkTagLinkKind = 0x13;        // u8 texture link kind
inline constexpr std::uint8_t kRkTagDrawFlags = 0x16;       // byte 7 bit 0x02: far sky dome
inline constexpr std::uint8_t kRkTagModel = 0x24;           // model block reference
inline constexpr std::uint8_t kRkTagClip = 0x25;            // packed clip block reference
inline constexpr std::uint8_t kRkTagAssetId = 0x27;         // i16 role or type, u16 key or template type
inline constexpr std::uint8_t kRkTagTim = 0x29;             // u32 TIM offset, u32 word (bits 0..11 id)
inline constexpr std::uint8_t kRkTagClipBySelector = 0x2f;  // u16 selector, u16 clip id
inline constexpr std::uint8_t kRkTagSelectorBySlot = 0x31;  // u16 slot number, u16 selector
inline constexpr std::uint8_t kRkTagCollision = 0x36;       // collision block reference
inline constexpr std::uint8_t kRkTagSky = 0x39;             // byte 0 bit 0x20: dropped; i16 height at 2
inline constexpr std::uint8_t kRkTagHeaderValue = 0x3c;     // i16 at 2
inline constexpr std::uint8_t kRkTagPoolSizes = 0x3d;       // enables the '+' command
inline constexpr std::uint8_t kRkTagSprite = 0x3f;          // sprite sequence block reference
inline constexpr std::uint8_t kRkTagLinkTiming = 0x41;      // u16 start frame, byte 4 period - 1

struct RkTag {
    std::uint8_t tag = 0;
    std::uint32_t offset = 0;            // offset of the tag byte in the stream
    const std::uint8_t* data = nullptr;  // first value byte, inside the caller's buffer
    std::uint64_t length = 0;            // value size from the type's tag table (may be 0)

    // A cursor over the value (see RkTagValue::reader).
    ByteReader reader() const { return ByteReader(data, static_cast<std::size_t>(length), "rk tag value"); }
};

// A tag value found by RkChunk::findTag: null data and 0 when the chunk lacks it.
struct RkTagValue {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;

    // A present tag with at least one value byte.
    bool present() const { return data != nullptr && length > 0; }
    // A cursor over the value. The tag table fixes each value's size and the
    // readers of a tag read inside it; a read beyond fails instead of leaving
    // the value.
    ByteReader reader() const { return ByteReader(data, static_cast<std::size_t>(length), "rk tag value"); }
};

struct RkChunk {
    std::uint8_t type = 0;
    std::uint32_t offset = 0;   // offset of the chunk's ',' byte
    std::uint32_t section = 0;  // container section of the blocks its tags point to
    std::vector<RkTag> tags;    // in stream order; a tag byte may repeat

    // The first tag with this byte; a present tag of size 0 gives a non-null
    // pointer and length 0.
    RkTagValue findTag(std::uint8_t tag) const;
};

struct RkSection1 {
    std::vector<RkChunk> chunks;
    std::uint32_t endOffset = 0;  // offset of the terminating '.'
};

// Parses the chunk stream. Throws tn::FormatError "rk section 1: ..." on any
// framing fault.
RkSection1 parseRkSection1(const std::uint8_t* data, std::uint64_t length, int jSection);

// The value size of a tag in a chunk type: -1 when the tag is not allowed or
// the type has no table (`known` tells the two apart).
int rkTagSize(std::uint8_t type, std::uint8_t tag, bool* known = nullptr);

}  // namespace tn
