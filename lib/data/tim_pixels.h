#pragma once
// The pixel loops of the TIM decoder: colour words and palette indices to
// 8-bit RGBA. Each loop has a plain form, which is the reference, and on
// x86-64 a vector form that writes the same bytes, chosen at run time by
// what the processor offers: AVX2 for colour words and 4-bit indices,
// AVX-512 with byte permutes (VBMI) for 8-bit indices. Where the processor
// lacks them the vector form is the plain one. Tests hold the two forms
// against each other.
//
// A colour word c becomes R = (c & 0x1f) << 3, G = ((c >> 5) & 0x1f) << 3,
// B = ((c >> 10) & 0x1f) << 3 and A = 0 for the word 0x0000, 255 for any
// other (bit 15 takes no part). Every loop returns whether some pixel it
// wrote is transparent.
#include <cstddef>
#include <cstdint>

#include "data/cpu_features.h"

namespace tn::timpixels {

// The pixel of colour word c, R | G << 8 | B << 16 | A << 24.
constexpr std::uint32_t convert(std::uint32_t c) {
    return ((c & 0x001fu) << 3) | ((c & 0x03e0u) << 6) | ((c & 0x7c00u) << 9) | (c == 0 ? 0u : 0xff000000u);
}

// `count` little-endian colour words at `in` to `count` pixels at `out`.
bool convertWords(const std::uint8_t* in, std::size_t count, std::uint8_t* out, LoopForm form);

// `count` 8-bit indices into `palette` (256 pixels made by convert).
bool convertIndices8(const std::uint8_t* in, std::size_t count, const std::uint32_t* palette,
                     std::uint8_t* out, LoopForm form);

// `bytes` bytes of 4-bit indices (the low nibble the left pixel) into
// `palette` (16 pixels made by convert): 2 * bytes pixels.
bool convertIndices4(const std::uint8_t* in, std::size_t bytes, const std::uint32_t* palette,
                     std::uint8_t* out, LoopForm form);

}  // namespace tn::timpixels
