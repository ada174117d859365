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

// Room per pixel of width and height, and in all, that the decoders' largest
// buffers take beyond 8 bytes a pixel (row filter bytes, MCU padding, tables).
constexpr std::uint64_t kAllocationMargin = 64;
constexpr std::uint64_t kAllocationSlack = 1u << 20;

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

// JPEG, as far as this check walks it: the start-of-image marker FF D8, then
// markers FF xx (any number of FF fill bytes before xx). Markers with a
// segment carry a 16-bit big-endian length that counts itself; inside and
// after a scan, FF 00 is a stuffed data byte and FF D0..D7 restart markers
// carry nothing. A DHT segment (FF C4) holds tables back to back while its
// remaining length is above 0: a class/slot byte, 16 code counts, then one
// value per code.
constexpr std::uint8_t kJpegMarker = 0xFF;
constexpr std::uint8_t kJpegStart = 0xD8;
constexpr std::uint8_t kJpegEnd = 0xD9;
constexpr std::uint8_t kJpegHuffman = 0xC4;
constexpr std::uint8_t kJpegTem = 0x01;
constexpr std::uint8_t kJpegRestartFirst = 0xD0;
constexpr std::uint8_t kJpegRestartLast = 0xD7;
constexpr unsigned kHuffmanCountBytes = 16;
// A table has room for 256 codes; the decoder fills its arrays with as many
// as the counts declare without checking them.
constexpr unsigned kMaxHuffmanCodes = 256;

// Whether the Huffman tables of one DHT segment (length as stored) fit. The
// decoder reads past the segment and past the file as it goes (zeros beyond
// the end), so the check reads the same way.
bool huffmanSegmentFits(std::span<const std::uint8_t> b, std::size_t start, std::size_t length) {
    const auto at = [&](std::size_t i) -> unsigned { return i < b.size() ? b[i] : 0u; };
    std::int64_t left = static_cast<std::int64_t>(length) - 2;
    std::size_t p = start;
    while (left > 0) {
        const unsigned slot = at(p++);
        if ((slot >> 4) > 1 || (slot & 15) > 3)
            return true;  // refused by the decoder before any table is built
        unsigned codes = 0;
        for (unsigned i = 0; i < kHuffmanCountBytes; ++i)
            codes += at(p++);
        if (codes > kMaxHuffmanCodes)
            return false;
        p += codes;
        left -= kHuffmanCountBytes + 1 + codes;
    }
    return true;
}

// Whether every Huffman table that the JPEG decoder could build from these
// bytes declares at most 256 codes. The decoder writes one entry per declared
// code into fixed arrays, so a table declaring more would overrun them: such
// a file is refused before decoding. Every marker the decoder could reach is
// visited; bytes that are not a JPEG pass unchecked.
bool jpegHuffmanTablesFit(std::span<const std::uint8_t> b) {
    // The decoder takes a file for a JPEG when it starts with FF, any fill
    // bytes FF, then D8.
    std::size_t pos = 0;
    if (b.empty() || b[0] != kJpegMarker)
        return true;
    while (pos < b.size() && b[pos] == kJpegMarker)
        ++pos;
    if (pos >= b.size() || b[pos] != kJpegStart)
        return true;
    ++pos;
    while (pos < b.size()) {
        if (b[pos] != kJpegMarker) {
            ++pos;  // scan data or junk between segments
            continue;
        }
        std::size_t p = pos + 1;
        while (p < b.size() && b[p] == kJpegMarker)
            ++p;
        if (p >= b.size())
            break;
        const std::uint8_t code = b[p];
        pos = p + 1;
        if (code == 0 || code == kJpegTem || code == kJpegStart ||
            (code >= kJpegRestartFirst && code <= kJpegRestartLast))
            continue;  // no segment follows
        if (code == kJpegEnd || b.size() - pos < 2)
            break;
        const std::size_t length = std::size_t{b[pos]} << 8 | b[pos + 1];
        if (code == kJpegHuffman && !huffmanSegmentFits(b, pos + 2, length))
            return false;
        if (length < 2)
            break;  // the decoder stops here
        pos += length;
    }
    return true;
}

}  // namespace

Texture decodeImage(std::span<const std::uint8_t> bytes, const std::string& name, std::string* failure) {
    Texture t;
    if (bytes.size() > kMaxImageFileSize) {
        fail(failure, fmt::format("file larger than {} bytes", kMaxImageFileSize));
        return t;
    }
    const int length = static_cast<int>(bytes.size());

    if (!jpegHuffmanTablesFit(bytes)) {
        fail(failure, "bad DHT header");
        return t;
    }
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
    const std::uint64_t decoded = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
    if (decoded > static_cast<std::uint64_t>(bytes.size()) * kMaxImageExpansion) {
        fail(failure, fmt::format("image too large for its file: {}x{} from {} bytes", w, h, bytes.size()));
        return t;
    }

    // No decoder buffer needs more than the 16-bit RGBA samples of a PNG (plus
    // one filter byte a row) or a JPEG's coefficients and planes over blocks
    // padded to whole MCUs.
    const ImageAllocationLimit limit(static_cast<std::size_t>(
        decoded * 2 + kAllocationMargin * static_cast<std::uint64_t>(w + h) + kAllocationSlack));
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
