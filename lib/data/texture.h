#pragma once
// One decoded texture: 8-bit RGBA pixels row by row.
#include <cstdint>
#include <string>
#include <vector>

namespace tn {

struct Texture {
    std::string name;  // key "{level}/tex/{id}" for level textures
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes: R, G, B, A
    bool hasTransparent = false;     // some pixel is not fully opaque
};

}  // namespace tn
