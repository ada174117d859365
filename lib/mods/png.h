#pragma once
// Writing a texture as an 8-bit RGBA PNG file.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "data/texture.h"

namespace tn::mods {

// The PNG bytes of a texture (8-bit RGBA, alpha written as it is; the name and
// the transparency flag are not used). Empty when the texture cannot be
// encoded: width or height 0 or negative, a size whose rows or whole image do
// not fit the encoder's int arithmetic, or fewer than width * height * 4
// pixel bytes (bytes beyond that are not written).
std::vector<std::uint8_t> encodePng(const Texture& texture);

// Creates the target's parent folders (a failure there only shows as a failed
// write), then writes the PNG through a temporary file renamed over the
// target, so an existing file is either replaced whole or left as it was.
// Returns true when the file was written; never throws for file-system problems.
bool writePng(const std::filesystem::path& target, const Texture& texture);

}  // namespace tn::mods
