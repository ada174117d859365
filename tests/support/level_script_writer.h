#pragma once
// Writes first-game level scripts for tests: chunks of any type with any tags
// (the writer does not consult the parser's tables, so it can write bad ones
// too), one-byte commands, the terminator and raw bytes.
//
//   LevelScriptWriter w;
//   w.leadingChunk(1).chunk(0x07).position(1, 2, 3).player(1).end().command('K').terminator();
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tn::test {

class LevelScriptWriter {
  public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }

    // "-" "E" value, then further tags may follow; close with end().
    LevelScriptWriter& leadingChunk(std::uint8_t value = 0);
    // "-" type; close with end().
    LevelScriptWriter& chunk(std::uint8_t type);
    // Chunk terminator ".".
    LevelScriptWriter& end();
    // "," or "K" (any byte is written as given).
    LevelScriptWriter& command(std::uint8_t c);
    // Script terminator "/".
    LevelScriptWriter& terminator();
    LevelScriptWriter& raw(std::span<const std::uint8_t> b);
    LevelScriptWriter& raw(std::initializer_list<std::uint8_t> b);

    // A tag byte followed by its value bytes.
    LevelScriptWriter& tag(std::uint8_t tag, std::span<const std::uint8_t> value);
    LevelScriptWriter& tag(std::uint8_t tag, std::initializer_list<std::uint8_t> value);
    // A tag whose value is n zero bytes.
    LevelScriptWriter& zeroTag(std::uint8_t tag, std::size_t n);
    // A tag whose value is little-endian 32-bit or 16-bit words.
    LevelScriptWriter& tagI32(std::uint8_t tag, std::initializer_list<std::int32_t> words);
    LevelScriptWriter& tagI16(std::uint8_t tag, std::initializer_list<std::int16_t> words);

    // The placing tags of object chunks.
    LevelScriptWriter& position(std::int32_t x, std::int32_t y, std::int32_t z) {
        return tagI32(0x10, {x, y, z});
    }
    LevelScriptWriter& rotation(std::int16_t x, std::int16_t y, std::int16_t z) {
        return tagI16(0x11, {x, y, z});
    }
    LevelScriptWriter& scale(std::int32_t x, std::int32_t y, std::int32_t z) {
        return tagI32(0x12, {x, y, z});
    }
    LevelScriptWriter& player(std::uint8_t v) { return tag(0x13, {v}); }
    // Tag 0x27: a 16-bit value and two more bytes.
    LevelScriptWriter& tag27(std::int16_t v, std::int16_t rest = 0) { return tagI16(0x27, {v, rest}); }
    // Chunk 0x29's tag 0x2a: an offset into section 3 and a texture id.
    LevelScriptWriter& texture(std::int32_t sectionOffset, std::int32_t id) {
        return tagI32(0x2a, {sectionOffset, id});
    }
    // A whole texture chunk: "-" 0x29, tag 0x2a, ".".
    LevelScriptWriter& textureChunk(std::int32_t sectionOffset, std::int32_t id) {
        return chunk(0x29).texture(sectionOffset, id).end();
    }
};

}  // namespace tn::test
