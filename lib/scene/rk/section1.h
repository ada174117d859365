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

namespace tn {

// The section a 'J' command selects; every caller passes this.
inline constexpr int kRkJSection = 6;
// The section of a chunk's blocks before any command.
inline constexpr std::uint32_t kRkDefaultSection = 3;
// The section a '+' command selects.
inline constexpr std::uint32_t kRkPlusSection = 4;

struct RkTag {
    std::uint8_t tag = 0;
    std::uint32_t offset = 0;            // offset of the tag byte in the stream
    const std::uint8_t* data = nullptr;  // first value byte, inside the caller's buffer
    std::uint64_t length = 0;            // value size from the type's tag table (may be 0)
};

// A tag value found by RkChunk::findTag: null data and 0 when the chunk lacks it.
struct RkTagValue {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;

    // A present tag with at least one value byte.
    bool present() const { return data != nullptr && length > 0; }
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
