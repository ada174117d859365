/*
 * Collects fixture bytes in a public vector. The appenders chain by returning the writer, and the
 * put functions overwrite bytes already written, so a caller can append a placeholder and later
 * patch a size or checksum at its offset once the rest is known.
 */
#pragma once
// Little helper for building binary fixtures: appends or patches integers in
// either byte order. Every fixture writer builds on it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tn::test {

inline std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

class ByteWriter {
  public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }

    // Keeps only the low 8 bits of v; the wider appenders call it repeatedly with v shifted right.
    ByteWriter& u8(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    ByteWriter& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    // Little-endian: u32(0x11223344) appends 44 33 22 11, while u32be appends 11 22 33 44.
    ByteWriter& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    ByteWriter& i16(std::int32_t v) { return u16(static_cast<std::uint32_t>(v)); }
    ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    ByteWriter& u16be(std::uint32_t v) { return u8(v >> 8).u8(v); }
    ByteWriter& u32be(std::uint32_t v) { return u16be(v >> 16).u16be(v); }
    ByteWriter& f32(float f);
    ByteWriter& raw(std::span<const std::uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    ByteWriter& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // Pads with zeros up to a multiple of `unit`.
    ByteWriter& align(std::size_t unit) {
        while (bytes.size() % unit != 0)
            bytes.push_back(0);
        return *this;
    }

    // Uses at(), so patching past the end throws std::out_of_range rather than growing the buffer.
    void put8(std::size_t at, std::uint32_t v) { bytes.at(at) = static_cast<std::uint8_t>(v); }
    void put16(std::size_t at, std::uint32_t v) {
        put8(at, v);
        put8(at + 1, v >> 8);
    }
    void put32(std::size_t at, std::uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    }
    void put16be(std::size_t at, std::uint32_t v) {
        put8(at, v >> 8);
        put8(at + 1, v);
    }
    void put32be(std::size_t at, std::uint32_t v) {
        put16be(at, v >> 16);
        put16be(at + 2, v);
    }
};

}  // namespace tn::test
