#pragma once
// What the primitive records of the second game's octree models, rigid props
// and actor meshes have in common: flag bits, the semi-transparency
// modes of the texture page word, the record groups of an actor-model block
// and the texture coordinate formula.
#include <array>
#include <cstdint>

#include "data/byte_reader.h"

namespace tn {

// Flags A (byte 0 of a primitive).
inline constexpr std::uint8_t kRkSemiTransparent = 0x02;
inline constexpr std::uint8_t kRkPerVertexColour = 0x10;
// Flags B (byte 1 of a primitive).
inline constexpr std::uint8_t kRkDoubleSided = 0x10;
inline constexpr std::uint8_t kRkNoTexCoords = 0x40;
inline constexpr std::uint8_t kRkWideIndices = 0x80;  // actor-model records: 16-bit point indices

inline constexpr std::uint16_t kRkTextureIdMask = 0x0fff;

// Actor-model blocks: primitive header and record sizes.
inline constexpr std::uint64_t kRkPrimitiveHeaderSize = 12;
inline constexpr std::uint64_t kRkShortRecord = 36;
inline constexpr std::uint64_t kRkLongRecord = 40;
// Texture coordinate bytes of vertices 0..3 in an actor-model record, and the
// texture page word.
inline constexpr std::array<std::uint64_t, 4> kRkRecordUv = {20, 24, 28, 30};
inline constexpr std::uint64_t kRkRecordPage = 26;
inline constexpr std::uint64_t kRkRecordIndices = 32;

// Corners used when a primitive has no texture coordinates.
inline constexpr std::uint8_t kRkFullCorners[4][2] = {{0, 0}, {255, 0}, {255, 255}, {0, 255}};

struct RkPrimitiveGroup {
    std::uint64_t start = 0;
    std::uint32_t count = 0;
    std::uint64_t recordSize = 0;
    unsigned vertices = 0;  // 3 triangle, 4 quad
};

// The four record groups of the actor-model primitive header at `at`:
//   +0 u16 group 3 count   +2 u16 group 4 count
//   +4 u8  group 1 count   +5 u8  group 2 count
//   +6 u16 group 2 start   +8 u16 group 3 start   +10 u16 group 4 start
// Starts count from the header; group 1 follows it. Groups 1 and 2 hold short
// records, 3 and 4 long ones; groups 1 and 3 are triangles, 2 and 4 quads.
// A header that runs past the block fails with the reader's error; the
// records themselves are checked by the caller.
inline std::array<RkPrimitiveGroup, 4> readRkPrimitiveGroups(const ByteReader& r, std::uint64_t at) {
    const std::uint16_t group3Count = r.u16At(at + 0);
    const std::uint16_t group4Count = r.u16At(at + 2);
    const std::uint16_t group2Start = r.u16At(at + 6);
    const std::uint16_t group3Start = r.u16At(at + 8);
    const std::uint16_t group4Start = r.u16At(at + 10);
    const std::uint8_t group1Count = r.u8At(at + 4);
    const std::uint8_t group2Count = r.u8At(at + 5);
    return {{
        {at + kRkPrimitiveHeaderSize, group1Count, kRkShortRecord, 3},
        {at + group2Start, group2Count, kRkShortRecord, 4},
        {at + group3Start, group3Count, kRkLongRecord, 3},
        {at + group4Start, group4Count, kRkLongRecord, 4},
    }};
}

struct RkBlendAlpha {
    std::uint8_t blend = 0;
    std::uint8_t alpha = 255;
};

// The PlayStation semi-transparency mode in bits 5..6 of a texture page word's
// low byte: half (2, 128), additive (3, 255), subtractive (4, 255), quarter (3, 64).
inline RkBlendAlpha rkSemiTransparency(std::uint8_t pageLow) {
    static constexpr RkBlendAlpha kModes[4] = {{2, 128}, {3, 255}, {4, 255}, {3, 64}};
    return kModes[(pageLow >> 5) & 3];
}

// Texture coordinates in 0..1 from the byte coordinates of a W x H texture,
// half a texel in from the edges; v is flipped.
inline float rkTexCoordU(std::uint8_t u, float w) {
    return (static_cast<float>(u) / 255.0f * (w - 1.0f) + 0.5f) / w;
}
inline float rkTexCoordV(std::uint8_t v, float h) {
    return ((1.0f - static_cast<float>(v) / 255.0f) * (h - 1.0f) + 0.5f) / h;
}

}  // namespace tn
