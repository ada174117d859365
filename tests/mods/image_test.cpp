// Image files: every PNG form and JPEG that ImageMagick writes decodes to the
// pixels ImageMagick itself reads back; other formats, hostile sizes and
// files that are not regular files are refused with their own texts; what is
// loaded writes back as a PNG that ImageMagick finds identical and pngfix valid.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "mods/image.h"
#include "mods/png.h"
#include "support/image_tools.h"
#include "support/png_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using test::shellQuote;

constexpr std::uint32_t kW = 5, kH = 3;

// Source pixels: `grey` makes red = green = blue; `alpha` gives every pixel
// its own alpha, otherwise all are opaque.
std::vector<std::uint8_t> sourcePixels(bool grey, bool alpha) {
    std::vector<std::uint8_t> p;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const auto v = static_cast<std::uint8_t>(x * 50 + y * 7);
            p.push_back(v);
            p.push_back(grey ? v : static_cast<std::uint8_t>(y * 80 + 3));
            p.push_back(grey ? v : static_cast<std::uint8_t>(200 - x * 20));
            p.push_back(alpha ? static_cast<std::uint8_t>(40 + x * 30 + y * 20) : 255);
        }
    return p;
}

fs::path writeSource(const fs::path& dir, const std::string& name, std::vector<std::uint8_t> pixels) {
    const fs::path file = dir / name;
    test::writeBytes(file, test::pngFile(kW, kH, pixels));
    return file;
}

bool anyAlphaBelow255(const std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return true;
    return false;
}

struct PngCase {
    const char* label;
    bool grey;
    bool alpha;
    const char* options;  // convert options between the source and the output
    const char* prefix;   // output format prefix ("PNG8:", ...), or ""
    int colourType;
    int bitDepth;
    int interlace;
};

const PngCase kPngCases[] = {
    {"rgb", false, false, "-type TrueColor", "PNG24:", 2, 8, 0},
    {"rgba", false, true, "", "PNG32:", 6, 8, 0},
    {"grey", true, false, "-type Grayscale", "", 0, 8, 0},
    {"grey-alpha", true, true, "-type GrayscaleAlpha", "", 4, 8, 0},
    {"palette", false, false, "", "PNG8:", 3, 8, 0},
    {"rgba16", false, true, "-depth 16", "PNG64:", 6, 16, 0},
    {"rgb16", false, false, "-depth 16", "PNG48:", 2, 16, 0},
    {"interlaced", false, true, "-interlace PNG", "PNG32:", 6, 8, 1},
};

TEST(LoadImage, PngFormsDecodeAsImageMagickReadsThemAndWriteBackUnchanged) {
    test::TempDir dir;
    for (const PngCase& c : kPngCases) {
        SCOPED_TRACE(c.label);
        const fs::path src =
            writeSource(dir.path(), std::string("src-") + c.label + ".png", sourcePixels(c.grey, c.alpha));
        const fs::path file = dir / (std::string(c.label) + ".png");
        test::magickConvert(shellQuote(src.string()) + " " + c.options + " " +
                            shellQuote(c.prefix + file.string()));
        // The fixture really is the form the case names.
        const test::PngHeaderFields h = test::pngHeaderFields(file);
        EXPECT_EQ(h.colourType, c.colourType);
        EXPECT_EQ(h.bitDepth, c.bitDepth);
        EXPECT_EQ(h.interlace, c.interlace);

        std::string failure = "unchanged";
        const Texture t = loadImage(file, &failure);
        const std::vector<std::uint8_t> want = test::magickRgba(file);
        ASSERT_EQ(t.rgba.size(), want.size()) << failure;
        EXPECT_EQ(t.rgba, want);
        EXPECT_EQ(t.width, static_cast<std::int32_t>(kW));
        EXPECT_EQ(t.height, static_cast<std::int32_t>(kH));
        EXPECT_EQ(t.name, c.label);  // the file's stem
        EXPECT_EQ(t.hasTransparent, anyAlphaBelow255(want));
        EXPECT_EQ(t.hasTransparent, c.alpha);
        EXPECT_EQ(failure, "unchanged");  // untouched on success

        const fs::path back = dir / (std::string("back-") + c.label + ".png");
        ASSERT_TRUE(writePng(back, t));
        EXPECT_EQ(test::magickDifferentPixels(back, file), 0);
        EXPECT_TRUE(test::pngfixAccepts(back));
        const test::PngHeaderFields b = test::pngHeaderFields(back);
        EXPECT_EQ(b.colourType, 6);  // always 8-bit RGBA
        EXPECT_EQ(b.bitDepth, 8);
    }
}

TEST(LoadImage, TransparencyFlagFollowsTheAlphaBytes) {
    test::TempDir dir;
    std::vector<std::uint8_t> pixels = sourcePixels(false, false);
    const Texture opaque = loadImage(writeSource(dir.path(), "opaque.png", pixels), nullptr);
    ASSERT_FALSE(opaque.rgba.empty());
    EXPECT_FALSE(opaque.hasTransparent);
    pixels[4 * 7 + 3] = 254;  // one pixel just below opaque
    const Texture one = loadImage(writeSource(dir.path(), "one.png", pixels), nullptr);
    ASSERT_FALSE(one.rgba.empty());
    EXPECT_TRUE(one.hasTransparent);
    EXPECT_EQ(one.rgba, pixels);
}

TEST(LoadImage, JpegDecodesWhateverTheFileIsNamed) {
    test::TempDir dir;
    const fs::path src = writeSource(dir.path(), "src.png", sourcePixels(false, false));
    const fs::path file = dir / "photo.png";
    // No chroma subsampling, so decoders differ only by IDCT rounding.
    test::magickConvert(shellQuote(src.string()) + " -quality 95 -sampling-factor 1x1 " +
                        shellQuote("jpg:" + file.string()));
    ASSERT_EQ(test::readBytes(file).at(0), 0xff);  // a JPEG stream, not a PNG

    const Texture t = loadImage(file, nullptr);
    const std::vector<std::uint8_t> want = test::magickRgba(file);
    ASSERT_EQ(t.rgba.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(t.rgba[i], want[i], 3) << "byte " << i;
    EXPECT_EQ(t.name, "photo");
    EXPECT_FALSE(t.hasTransparent);
}

TEST(LoadImage, OtherFormatsAreRefusedByTheDecoder) {
    test::TempDir dir;
    const fs::path src = writeSource(dir.path(), "src.png", sourcePixels(false, true));
    for (const char* format : {"gif", "bmp", "tga"}) {
        SCOPED_TRACE(format);
        const fs::path file = dir / (std::string("image.") + format);
        test::magickConvert(shellQuote(src.string()) + " " +
                            shellQuote(format + std::string(":") + file.string()));
        std::string failure;
        const Texture t = loadImage(file, &failure);
        EXPECT_TRUE(t.rgba.empty());
        EXPECT_EQ(failure, "unknown image type");
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.name, "");
    }
}

TEST(LoadImage, RefusesHostileFilesBeforeDecoding) {
    test::TempDir dir;
    const fs::path fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir / "folder.png");
    // A sparse file one byte over the cap: its size alone refuses it.
    const fs::path big = dir / "big.png";
    test::writeBytes(big, test::pngFile(kW, kH, sourcePixels(false, false)));
    fs::resize_file(big, kMaxImageFileSize + 1);
    const fs::path truncated = dir / "truncated.png";
    {
        const auto whole = test::pngFile(kW, kH, sourcePixels(false, false));
        test::writeBytes(truncated, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 60));
    }

    struct Case {
        const char* label;
        fs::path file;
        std::vector<std::uint8_t> bytes;  // written to `file` when not empty
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"missing", dir / "missing.png", {}, "can't fopen"},
        {"fifo", fifo, {}, "not a regular file"},
        {"folder", dir / "folder.png", {}, "not a regular file"},
        {"over the file cap", big, {}, "file larger than 67108864 bytes"},
        {"one past the side", dir / "wide.png", test::pngHeaderOnly(16385, 1),
         "image too large: 16385x1 (at most 16384 pixels a side, 67108864 in all)"},
        {"one row past the pixel cap", dir / "tall.png", test::pngHeaderOnly(16384, 4097),
         "image too large: 16384x4097 (at most 16384 pixels a side, 67108864 in all)"},
        {"tall line", dir / "line.png", test::pngHeaderOnly(1, 1u << 24),
         "image too large: 1x16777216 (at most 16384 pixels a side, 67108864 in all)"},
        // Past the decoder's own limit its header is not even recognised.
        {"past the decoder's limit", dir / "huge.png", test::pngHeaderOnly(1, 0x7fffffff),
         "unknown image type"},
        // At the pixel cap the next check, against the file's size, refuses it.
        {"at the pixel cap", dir / "cap.png", test::pngHeaderOnly(16384, 4096),
         "image too large for its file: 16384x4096 from 57 bytes"},
        {"more than its file can hold", dir / "promise.png", test::pngHeaderOnly(8192, 8192),
         "image too large for its file: 8192x8192 from 57 bytes"},
        // Sizes that pass every check reach the decoder, which finds no data.
        {"no image data", dir / "nodata.png", test::pngHeaderOnly(64, 64), "no IDAT"},
        {"zero width", dir / "zero.png", test::pngHeaderOnly(0, 4), "unknown image type"},
        {"truncated", truncated, {}, "outofdata"},
        {"empty", dir / "empty.png", {}, "unknown image type"},
        {"text", dir / "text.png", {'h', 'e', 'l', 'l', 'o'}, "unknown image type"},
    };
    test::writeBytes(dir / "empty.png", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.bytes.empty())
            test::writeBytes(c.file, c.bytes);
        std::string failure;
        const Texture t = loadImage(c.file, &failure);
        EXPECT_TRUE(t.rgba.empty());
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(t.height, 0);
        EXPECT_EQ(failure, c.failure);
        EXPECT_TRUE(loadImage(c.file, nullptr).rgba.empty());  // no failure text wanted
    }
}

TEST(LoadImage, TheMostCompressedPngsPassTheExpansionBound) {
    // A 1-bit black square: deflate at its best on the smallest pixels.
    constexpr std::size_t kSide = 2048;
    test::TempDir dir;
    const fs::path file = dir / "black.png";
    test::magickConvert("-size 2048x2048 xc:black -type bilevel -depth 1 " + shellQuote(file.string()));
    const test::PngHeaderFields h = test::pngHeaderFields(file);
    ASSERT_EQ(h.colourType, 0);
    ASSERT_EQ(h.bitDepth, 1);
    // Over 20000 bytes of RGBA per byte of file: close to what PNG allows.
    ASSERT_GT(kSide * kSide * 4 / fs::file_size(file), 20000u);
    std::string failure;
    const Texture t = loadImage(file, &failure);
    ASSERT_EQ(t.rgba.size(), kSide * kSide * 4) << failure;
    std::vector<std::uint8_t> want(t.rgba.size(), 0);
    for (std::size_t i = 3; i < want.size(); i += 4)
        want[i] = 255;
    EXPECT_TRUE(t.rgba == want);
    EXPECT_FALSE(t.hasTransparent);
}

// The offset of the first occurrence of `pattern` in `bytes`.
std::size_t find(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> pattern) {
    const auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (it == bytes.end())
        throw std::runtime_error("pattern not found");
    return static_cast<std::size_t>(it - bytes.begin());
}

TEST(LoadImage, DecoderBuffersAreBoundedByTheImage) {
    test::TempDir dir;
    // A 2x2 PNG whose IDAT chunk claims 1 GiB: the decoder would allocate
    // that much before noticing the file ends.
    std::vector<std::uint8_t> png = test::pngFile(2, 2, std::vector<std::uint8_t>(16, 9));
    const std::size_t idat = find(png, {'I', 'D', 'A', 'T'});
    png[idat - 4] = 0x40;
    std::string failure;
    EXPECT_TRUE(decodeImage(png, "x", &failure).rgba.empty());
    EXPECT_EQ(failure, "outofmem");

    // A 1x1 PNG whose image data inflates to 64 MiB of zeros.
    test::requireTool("python3");
    const fs::path bomb = dir / "bomb.png";
    const std::string script =
        "import struct, sys, zlib\n"
        "def chunk(kind, data):\n"
        "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
        "ihdr = struct.pack('>IIBBBBB', 1, 1, 8, 6, 0, 0, 0)\n"
        "data = zlib.compress(bytes(64 << 20), 9)\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', data) + "
        "chunk(b'IEND', b''))\n";
    ASSERT_EQ(
        test::runCommand("python3 -c " + shellQuote(script) + " > " + shellQuote(bomb.string())).exitCode, 0);
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    EXPECT_TRUE(loadImage(bomb, &failure).rgba.empty());
    EXPECT_EQ(failure, "outofmem");
}

TEST(LoadImage, JpegHuffmanTablesMustFitTheirArrays) {
    test::TempDir dir;
    const fs::path src = writeSource(dir.path(), "src.png", sourcePixels(false, false));
    const fs::path jpg = dir / "a.jpg";
    test::magickConvert(shellQuote(src.string()) + " " + shellQuote(jpg.string()));
    const std::vector<std::uint8_t> good = test::readBytes(jpg);
    ASSERT_FALSE(loadImage(jpg, nullptr).rgba.empty());
    // FF C4, a 16-bit length, the class/slot byte, then 16 code counts.
    const std::size_t counts = find(good, {0xff, 0xc4}) + 5;

    struct Case {
        const char* label;
        std::vector<std::uint8_t> counts;  // the 16 counts of the first table
        std::string prefix;                // fill bytes before the file
        std::string failure;
    };
    std::vector<std::uint8_t> exactly256(16, 0);
    exactly256[7] = 255;
    exactly256[8] = 1;
    std::vector<std::uint8_t> over256 = exactly256;
    over256[9] = 1;
    const Case cases[] = {
        {"4080 codes", std::vector<std::uint8_t>(16, 255), "", "bad DHT header"},
        {"257 codes", over256, "", "bad DHT header"},
        {"after fill bytes", over256, "\xff\xff", "bad DHT header"},
        // At the limit the table passes this check; the decoder then finds
        // the codes inconsistent and, having tried PNG last, reports that.
        {"256 codes", exactly256, "", "bad png sig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::uint8_t> bad(c.prefix.begin(), c.prefix.end());
        bad.insert(bad.end(), good.begin(), good.end());
        std::copy(c.counts.begin(), c.counts.end(),
                  bad.begin() + static_cast<std::ptrdiff_t>(c.prefix.size() + counts));
        std::string failure;
        EXPECT_TRUE(decodeImage(bad, "x", &failure).rgba.empty());
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(LoadImage, DecodesFromMemoryUnderTheGivenName) {
    const std::vector<std::uint8_t> pixels = sourcePixels(false, true);
    std::string failure;
    const Texture t = decodeImage(test::pngFile(kW, kH, pixels), "mod:abc", &failure);
    EXPECT_EQ(t.name, "mod:abc");
    EXPECT_EQ(t.rgba, pixels);
    EXPECT_TRUE(t.hasTransparent);
    EXPECT_TRUE(decodeImage({}, "x", &failure).rgba.empty());
    EXPECT_EQ(failure, "unknown image type");
}

}  // namespace
}  // namespace tn::mods
