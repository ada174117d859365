#pragma once
// LZSS streams of the level containers' compressed sections.
//
// Stream layout:
//   byte 0      bits 0-2 osize (0..6), bits 3-4 shift (0..3), bits 5-7 zero
//   bytes 1-3   index of the last item, 24-bit big-endian
//   from 4      items; a flag byte stands before item 0 and every eighth item
//               after it (bit i%8, least significant first: 1 literal, 0 reference)
// A literal is one byte. A reference is a big-endian word w: the top
// osize + 9 bits are the distance back into the output, the low 7 - osize bits
// a length code (see lengthTable in lzss.cpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/cpu_features.h"

namespace tn {

struct LzssStats {
    std::uint8_t headerByte = 0;
    std::uint32_t lastItem = 0;
    std::uint32_t itemsDecoded = 0;
    std::uint64_t inputUsed = 0;
    bool lastItemFault = false;
};

// The decoder never produces more than this many bytes for one stream: a few
// megabytes of references could otherwise ask for gigabytes. Real sections are
// a few megabytes at most.
inline constexpr std::size_t kLzssMaxOutput = std::size_t{256} << 20;

// Decodes one stream. Throws tn::FormatError ("lzss: ...") on a faulty stream;
// a fault of the last item is tolerated and reported through stats only.
std::vector<std::uint8_t> lzssDecode(const std::uint8_t* input, std::size_t inputSize,
                                     LzssStats* stats = nullptr, std::size_t maxOutput = kLzssMaxOutput);

// lzssDecode with the given form of its inner loop (data/cpu_features.h);
// the vector form decodes a group of eight items at once on processors with
// AVX2, for streams whose references are at most 32 bytes long.
std::vector<std::uint8_t> lzssDecodeOn(LoopForm form, const std::uint8_t* input, std::size_t inputSize,
                                       LzssStats* stats = nullptr, std::size_t maxOutput = kLzssMaxOutput);

}  // namespace tn
