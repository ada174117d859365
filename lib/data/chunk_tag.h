#pragma once
// Chunks of the IFF family (AIFF's FORM, WAV's RIFF): a four-character id, a
// 32-bit size, then the body.
#include <cstdint>
#include <cstring>
#include <span>

namespace tn {

inline constexpr std::uint64_t kChunkTagSize = 4;
inline constexpr std::uint64_t kChunkHeaderSize = 8;  // id, size

// True when the four bytes of `id` (at least kChunkTagSize of them) spell
// `tag`; no terminator is compared.
inline bool chunkTagIs(std::span<const std::uint8_t> id, const char* tag) {
    return std::memcmp(id.data(), tag, kChunkTagSize) == 0;
}

}  // namespace tn
