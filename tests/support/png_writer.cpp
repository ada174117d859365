/*
 * Encodes RGBA pixels as a PNG without compression. pngFile prefixes each row with filter byte 0
 * and wraps the rows in a zlib stream of stored deflate blocks ending in an Adler-32. It then
 * emits the signature, IHDR, one IDAT and IEND, each chunk closed by a CRC-32 over its type and
 * data. pngHeaderOnly shares the signature and IHDR path but writes an empty IDAT.
 */
#include "support/png_writer.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace tn::test {

namespace {

constexpr std::size_t kStoredBlockMax = 65535;

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    // The 256-entry table is built on the first call and kept. Inverting crc on entry and on exit
    // lets a previous result be passed in to continue a checksum.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const std::uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : bytes) {
        // Both sums stay modulo 65521; an empty input gives 1.
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC starts after the length field, so it covers the type and the data only.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, crc32(std::span(out).subspan(start)));
}

void signatureAndHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height) {
    // Assignment replaces whatever `out` held, so this must run before any chunk is appended.
    out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    putBe32(header, width);
    putBe32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace
    chunk(out, "IHDR", header);
}

}  // namespace

std::vector<std::uint8_t> pngFile(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
        throw std::invalid_argument("pngFile: pixel count does not match the size");
    // Scanlines, each led by filter type 0 (none).
    std::vector<std::uint8_t> raw;
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto line = rgba.subspan(y * row, row);
        raw.insert(raw.end(), line.begin(), line.end());
    }
    // zlib stream: header (deflate, 32 KiB window, no dictionary), stored blocks, Adler-32.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // Each block holds up to 65535 bytes. For 100 x 200 pixels the raw data is 200 x 401 = 80200
    // bytes, split into 65535 and 14665, and only the second block gets final flag 1. Each length
    // is followed by its one's complement, low byte first.
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t n = std::min(kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    putBe32(z, adler32(raw));

    std::vector<std::uint8_t> out;
    signatureAndHeader(out, width, height);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    signatureAndHeader(out, width, height);
    chunk(out, "IDAT", {});
    chunk(out, "IEND", {});
    return out;
}

}  // namespace tn::test
