#pragma once
// Base64 with the standard alphabet (capital letters, small letters, digits,
// "+" and "/"), as glTF "data:" URIs carry buffers and images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tn {

// Decodes leniently and never fails: every character outside the alphabet
// ("=", white space, "-", "_", anything else) is skipped, so padding or line
// breaks anywhere in the text do not stop decoding. Bits left over at the end
// (fewer than 8) are dropped.
std::vector<std::uint8_t> base64Decode(std::string_view text);

// Encodes with "=" padding: four characters per started group of three bytes.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// The same into `out`, which must hold base64Length(bytes.size()) characters;
// returns that length. Text encoded in pieces whose sizes (all but the last)
// are multiples of 3 is the text of the whole.
std::size_t base64EncodeTo(std::span<const std::uint8_t> bytes, char* out);
constexpr std::size_t base64Length(std::size_t bytes) {
    return (bytes + 2) / 3 * 4;
}

}  // namespace tn
