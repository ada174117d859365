#pragma once
// Base64 with the standard alphabet (capital letters, small letters, digits,
// "+" and "/"), as glTF "data:" URIs carry buffers and images.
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

}  // namespace tn
