/*
 * Each method appends its bytes to the public vector and returns the writer, so calls chain in the
 * order the bytes should appear. Nothing checks that chunks are closed or that tags are known.
 */
#include "support/level_script_writer.h"

namespace tn::test {

LevelScriptWriter& LevelScriptWriter::leadingChunk(std::uint8_t value) {
    // The byte after 'E' is the chunk's value, so leadingChunk(1) writes '-' 'E' 0x01.
    return raw({'-', 'E', value});
}
LevelScriptWriter& LevelScriptWriter::chunk(std::uint8_t type) {
    return raw({'-', type});
}
LevelScriptWriter& LevelScriptWriter::end() {
    return raw({'.'});
}
LevelScriptWriter& LevelScriptWriter::command(std::uint8_t c) {
    return raw({c});
}
LevelScriptWriter& LevelScriptWriter::terminator() {
    return raw({'/'});
}

LevelScriptWriter& LevelScriptWriter::raw(std::span<const std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}
LevelScriptWriter& LevelScriptWriter::raw(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

LevelScriptWriter& LevelScriptWriter::tag(std::uint8_t t, std::span<const std::uint8_t> value) {
    bytes.push_back(t);
    return raw(value);
}
LevelScriptWriter& LevelScriptWriter::tag(std::uint8_t t, std::initializer_list<std::uint8_t> value) {
    bytes.push_back(t);
    return raw(value);
}
// With n of 0 only the tag byte is written.
LevelScriptWriter& LevelScriptWriter::zeroTag(std::uint8_t t, std::size_t n) {
    bytes.push_back(t);
    bytes.insert(bytes.end(), n, 0);
    return *this;
}
LevelScriptWriter& LevelScriptWriter::tagI32(std::uint8_t t, std::initializer_list<std::int32_t> words) {
    bytes.push_back(t);
    for (std::int32_t w : words) {
        // Bytes go least significant first, so 0x01020304 is written 04 03 02 01 and -1 as four
        // 0xff bytes.
        const auto u = static_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return *this;
}
LevelScriptWriter& LevelScriptWriter::tagI16(std::uint8_t t, std::initializer_list<std::int16_t> words) {
    bytes.push_back(t);
    for (std::int16_t w : words) {
        // The unsigned cast keeps the two's-complement bits, so -2 becomes fe ff.
        const auto u = static_cast<std::uint16_t>(w);
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return *this;
}

}  // namespace tn::test
