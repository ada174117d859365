#include "mods/png.h"

#include <climits>
#include <system_error>

#include <stb/stb_image_write.h>

#include "data/file_io.h"

namespace tn::mods {

namespace fs = std::filesystem;

namespace {

constexpr int kChannels = 4;

// The encoder sizes its buffers in int: the filtered image is height rows of
// (width * 4 + 1) bytes (a filter byte leads each row).
bool fitsEncoder(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0)
        return false;
    const std::uint64_t row = static_cast<std::uint64_t>(width) * kChannels + 1;
    return row <= static_cast<std::uint64_t>(INT_MAX) / static_cast<std::uint64_t>(height);
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

std::vector<std::uint8_t> encodePng(const Texture& texture) {
    if (!fitsEncoder(texture.width, texture.height))
        return {};
    const std::uint64_t needed =
        static_cast<std::uint64_t>(texture.width) * static_cast<std::uint64_t>(texture.height) * kChannels;
    if (texture.rgba.size() < needed)
        return {};
    std::vector<std::uint8_t> out;
    if (!stbi_write_png_to_func(appendBytes, &out, texture.width, texture.height, kChannels,
                                texture.rgba.data(), texture.width * kChannels))
        return {};
    return out;
}

bool writePng(const fs::path& target, const Texture& texture) {
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);  // a failure shows up as a failed write
    const std::vector<std::uint8_t> png = encodePng(texture);
    if (png.empty())
        return false;
    return writeFileAtomic(target, png).empty();
}

}  // namespace tn::mods
