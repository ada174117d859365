/*
 * Assembles integers by shifting each byte into place, so the result follows the data's byte order
 * whatever the host's order or the pointer's alignment. The signed loads reinterpret the unsigned
 * result, and the stores write the lowest byte first.
 */
#pragma once
// Unaligned little- and big-endian loads assembled from bytes (never a cast
// over file bytes), and the little-endian stores that write bytes back.
#include <cstdint>

namespace tn {

inline std::uint16_t loadU16LE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadU32LE(const std::uint8_t* p) {
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more lands in bit
    // 31 without overflowing int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t loadU16BE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t loadU32BE(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
inline std::int16_t loadI16LE(const std::uint8_t* p) {
    // Bytes 0xff 0xff load as 65535 and convert to -1.
    return static_cast<std::int16_t>(loadU16LE(p));
}
inline std::int32_t loadI32LE(const std::uint8_t* p) {
    return static_cast<std::int32_t>(loadU32LE(p));
}

inline void storeU16LE(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeU32LE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace tn
