#include "mods/image.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <stb/stb_image.h>

#include "data/file_io.h"

namespace tn::mods {

namespace fs = std::filesystem;

namespace {

static_assert(kMaxImageFileSize <= static_cast<std::uint64_t>(INT_MAX), "stb_image takes an int length");
static_assert(static_cast<std::uint64_t>(kMaxImageSide) * kMaxImageSide >= kMaxImagePixels);

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

void fail(std::string* failure, std::string text) {
    if (failure)
        *failure = std::move(text);
}

// The decoder's reason for the last failure on this thread.
std::string decoderReason() {
    const char* reason = stbi_failure_reason();
    return reason && *reason ? std::string(reason) : std::string("cannot read");
}

}  // namespace

Texture decodeImage(std::span<const std::uint8_t> bytes, const std::string& name, std::string* failure) {
    Texture t;
    if (bytes.size() > kMaxImageFileSize) {
        fail(failure, fmt::format("file larger than {} bytes", kMaxImageFileSize));
        return t;
    }
    const int length = static_cast<int>(bytes.size());

    // The header first: the declared size decides whether decoding is safe.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) {
        fail(failure, decoderReason());
        return t;
    }
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) {
        fail(failure, fmt::format("image too large: {}x{} (at most {} pixels a side, {} in all)", w, h,
                                  kMaxImageSide, kMaxImagePixels));
        return t;
    }

    // Four components requested: grey, grey with alpha, RGB and palette images
    // all come back as RGBA8, opaque where the file has no alpha; 16-bit
    // samples are reduced to 8 bits.
    int dw = 0, dh = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(bytes.data(), length, &dw, &dh, &channels, 4));
    if (!pixels) {
        fail(failure, decoderReason());
        return t;
    }
    // The decoder reads the same header again; a file that changed its mind
    // between the two reads is not trusted.
    if (dw != w || dh != h) {
        fail(failure, "cannot read");
        return t;
    }
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    t.name = name;
    t.width = w;
    t.height = h;
    t.rgba.assign(pixels.get(), pixels.get() + size);
    for (std::size_t i = 3; i < size; i += 4)
        if (t.rgba[i] != 255) {
            t.hasTransparent = true;
            break;
        }
    return t;
}

Texture loadImage(const fs::path& file, std::string* failure) {
    // The type and size are checked without opening the file, so a FIFO or a
    // device is never opened (opening a FIFO for reading would block).
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) {
        fail(failure, "can't fopen");
        return {};
    }
    if (!fs::is_regular_file(st)) {
        fail(failure, "not a regular file");
        return {};
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) {
        fail(failure, "cannot read");
        return {};
    }
    if (size > kMaxImageFileSize) {
        fail(failure, fmt::format("file larger than {} bytes", kMaxImageFileSize));
        return {};
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFile(file);  // refuses anything that is not a regular file once open
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        fail(failure, std::string_view(e.what()).starts_with("cannot open") ? "can't fopen" : "cannot read");
        return {};
    }
    return decodeImage(bytes, file.stem().string(), failure);
}

}  // namespace tn::mods
