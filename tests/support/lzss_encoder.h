#pragma once
// An LZSS encoder for the containers' compressed sections, for fixtures. It
// really uses back-references (overlapping ones included) with the longest
// match the stream parameters allow.
#include <cstdint>
#include <span>
#include <vector>

namespace tn::test {

struct LzssEncodeOptions {
    unsigned osize = 3;  // 0..6
    unsigned shift = 0;  // 0..3
    // When false every item is a literal.
    bool useReferences = true;
};

std::vector<std::uint8_t> lzssEncode(std::span<const std::uint8_t> data,
                                     const LzssEncodeOptions& options = {});

// The lengths a stream with these parameters can express, indexed by code.
std::vector<unsigned> lzssLengthTable(unsigned osize, unsigned shift);

}  // namespace tn::test
