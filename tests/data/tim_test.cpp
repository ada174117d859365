/*
 * Tests the decoder that turns TIM bytes into RGBA textures and the pixel loops it is built on.
 * Each decode test builds a TimImage, serialises it with writeTim, decodes it, then checks sizes,
 * colours, the hasTransparent flag or the exact error text. The cases cover 4-, 8- and 16-bit
 * modes, CLUT blocks, offsets into larger buffers and fields the decoder ignores. One test checks
 * the decoder against ImageMagick's convert, when that tool is present. The last group calls
 * timpixels directly in plain and vector form, comparing against a written-out colour rule and
 * guarding the bytes after each output buffer.
 */
#include "data/tim.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "data/error.h"
#include "data/tim_pixels.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::timColour;
using test::TimImage;
using test::writeTim;

// Wraps decodeTim so tests can pass a byte vector; the offset defaults to 0 and the name to "t".
Texture decodeTexture(const std::vector<std::uint8_t>& b, std::size_t offset = 0, std::string name = "t") {
    return decodeTim(b.data(), b.size(), offset, std::move(name));
}

// Returns the RGBA bytes of pixel (x, y) at index (y * width + x) * 4. For example, x 11, y 1 in a
// 12-wide texture gives 92. at() throws on an out-of-range pixel instead of reading past the
// buffer.
std::array<std::uint8_t, 4> pixel(const Texture& t, int x, int y) {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) * 4;
    return {t.rgba.at(i), t.rgba.at(i + 1), t.rgba.at(i + 2), t.rgba.at(i + 3)};
}

using Px = std::array<std::uint8_t, 4>;

// Builds n colour words 0x0400 + k. Bit 10 is the low blue bit, so each word is nonzero and
// decodes as opaque. This holds even for n = 300, whose last word is 0x052B.
std::vector<std::uint16_t> rampPalette(std::size_t n) {
    std::vector<std::uint16_t> p(n);
    for (std::size_t k = 0; k < n; ++k)
        p[k] = static_cast<std::uint16_t>(0x0400 + k);  // never 0x0000
    return p;
}

// 0x7fff is 31 in every 5-bit channel, so 248 each. 0x8000 has only the top bit set and is opaque
// black. Only 0x0000 gets alpha 0. timColour(1, 2, 31) gives (8, 16, 248).
TEST(Tim, ColourConversion) {
    auto tex = decodeTexture(writeTim(test::tim16Bit(4, 1, {0x7fff, 0x8000, 0x0000, timColour(1, 2, 31)})), 0,
                             "lvl/tex/3");
    EXPECT_EQ(tex.name, "lvl/tex/3");
    EXPECT_EQ(tex.width, 4);
    EXPECT_EQ(tex.height, 1);
    ASSERT_EQ(tex.rgba.size(), 16u);
    EXPECT_EQ(pixel(tex, 0, 0), (Px{248, 248, 248, 255}));
    EXPECT_EQ(pixel(tex, 1, 0), (Px{0, 0, 0, 255}));
    EXPECT_EQ(pixel(tex, 2, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(tex, 3, 0), (Px{8, 16, 248, 255}));
    EXPECT_TRUE(tex.hasTransparent);

    // Without a 0x0000 word the flag stays off; 0x8000 is black but opaque.
    tex = decodeTexture(writeTim(test::tim16Bit(2, 1, {0x8000, 0x0001})));
    EXPECT_FALSE(tex.hasTransparent);
}

TEST(Tim, FourBitNibbleOrderAndWidth) {
    // Stored width 3 is 12 pixels; the byte 0x21 is index 1 then index 2.
    auto pal = rampPalette(16);
    pal[0] = 0;  // index 0 is the transparent colour
    // tim4Bit takes one index per pixel (24 for 12 by 2), so the packed t.pixels hold 6 bytes per
    // row.
    TimImage t = test::tim4Bit(12, 2, std::vector<std::uint8_t>(24, 0), pal);
    t.pixels[0] = 0x21;
    t.pixels[11] = 0xf3;  // last byte: pixels 10 and 11 of row 1
    auto tex = decodeTexture(writeTim(t));
    EXPECT_EQ(tex.width, 12);
    EXPECT_EQ(tex.height, 2);
    // The colour rule for opaque words: each 5-bit channel shifted left by 3, with red in the low
    // bits.
    auto rgb = [](std::uint16_t c) {
        return Px{static_cast<std::uint8_t>((c & 31) << 3), static_cast<std::uint8_t>(((c >> 5) & 31) << 3),
                  static_cast<std::uint8_t>(((c >> 10) & 31) << 3), 255};
    };
    EXPECT_EQ(pixel(tex, 0, 0), rgb(pal[1]));
    EXPECT_EQ(pixel(tex, 1, 0), rgb(pal[2]));
    // Byte 1 stayed 0, so pixel 2 takes index 0, whose colour word is 0x0000.
    EXPECT_EQ(pixel(tex, 2, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(tex, 10, 1), rgb(pal[3]));
    EXPECT_EQ(pixel(tex, 11, 1), rgb(pal[15]));
    EXPECT_TRUE(tex.hasTransparent);
}

TEST(Tim, EightBitWidthAndWidePalette) {
    // Stored width 3 is 6 pixels; a palette row longer than 256 is allowed,
    // and a second row is never read.
    auto pal = rampPalette(300);
    TimImage t = test::tim8Bit(6, 1, {0, 1, 255, 254, 7, 0}, pal);
    t.clutHeight = 2;
    t.palette.resize(600, 0);  // the second row: all transparent, unused
    auto tex = decodeTexture(writeTim(t));
    EXPECT_EQ(tex.width, 6);
    // Index 255 is word 0x04FF. Red is 31 << 3, green is (0x4FF >> 5) & 31 = 7, and blue is 0x4FF
    // >> 10 = 1.
    EXPECT_EQ(pixel(tex, 2, 0),
              (Px{static_cast<std::uint8_t>((0x0400 + 255) & 31) << 3, 7 << 3, 1 << 3, 255}));
    // The second CLUT row is all 0x0000. A false flag shows that row was never used.
    EXPECT_FALSE(tex.hasTransparent);
}

TEST(Tim, FourBitReachesOnlyTheFirstSixteenColours) {
    auto pal = rampPalette(20);
    pal[16] = 0;  // out of reach of a 4-bit index
    // Index 15 is the highest a nibble can hold, so entry 16 (the transparent word) is never
    // reached.
    auto tex = decodeTexture(writeTim(test::tim4Bit(4, 1, {15, 15, 15, 15}, pal)));
    EXPECT_FALSE(tex.hasTransparent);
    // Red of word 0x040F is 15 << 3 = 120.
    EXPECT_EQ(pixel(tex, 0, 0)[0], ((0x0400 + 15) & 31) << 3);
}

TEST(Tim, TransparencyFollowsThePixelsUsed) {
    // Entry 5 is made transparent in both palettes. Each case places index 5 at a different pixel,
    // or leaves it out.
    auto pal16 = rampPalette(16);
    pal16[5] = 0;
    auto pal256 = rampPalette(256);
    pal256[5] = 0;
    struct Case {
        const char* name;
        TimImage image;
        bool transparent;
    } cases[] = {
        {"4-bit, unused", test::tim4Bit(4, 1, {1, 2, 3, 4}, pal16), false},
        {"4-bit, right pixel", test::tim4Bit(4, 1, {1, 5, 3, 4}, pal16), true},
        {"4-bit, left pixel of the last byte", test::tim4Bit(4, 1, {1, 2, 5, 4}, pal16), true},
        {"4-bit, right pixel of the last byte", test::tim4Bit(4, 1, {1, 2, 3, 5}, pal16), true},
        {"4-bit, last pixel of three rows", test::tim4Bit(4, 3, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 5}, pal16),
         true},
        {"8-bit, unused", test::tim8Bit(2, 1, {4, 6}, pal256), false},
        {"8-bit, used", test::tim8Bit(2, 1, {4, 5}, pal256), true},
    };
    // The flag must agree with the decoded alpha bytes: it is set exactly when some pixel has
    // alpha 0.
    for (const auto& c : cases) {
        const auto tex = decodeTexture(writeTim(c.image));
        EXPECT_EQ(tex.hasTransparent, c.transparent) << c.name;
        bool anyZeroAlpha = false;
        for (std::size_t i = 3; i < tex.rgba.size(); i += 4)
            anyZeroAlpha |= tex.rgba[i] == 0;
        EXPECT_EQ(anyZeroAlpha, c.transparent) << c.name;
    }
}

// A 16-bit image takes its colours straight from the pixel words. The all-zero CLUT does not make
// anything transparent. 0x001f is full red and 0x03e0 is full green.
TEST(Tim, SixteenBitSkipsItsClut) {
    TimImage t = test::tim16Bit(2, 1, {0x001f, 0x03e0});
    t.clut = true;
    t.clutWidth = 4;
    t.palette = {0, 0, 0, 0};
    auto tex = decodeTexture(writeTim(t));
    EXPECT_EQ(pixel(tex, 0, 0), (Px{248, 0, 0, 255}));
    EXPECT_EQ(pixel(tex, 1, 0), (Px{0, 248, 0, 255}));
    EXPECT_FALSE(tex.hasTransparent);
    // ... but the block is still checked.
    t.clutHeight = 0;
    // With zero rows, the 20-byte CLUT block is rejected even though 16-bit mode never reads it.
    // That block is a 12-byte header plus four 2-byte words.
    EXPECT_EQ(test::errorOf([&] { decodeTexture(writeTim(t)); }),
              "tim: CLUT block size 20 too small at offset 0x8");
}

// Changing the image length, positions, CLUT position and high flag bits must leave the decoded
// size and pixels unchanged.
TEST(Tim, IgnoredFieldsDoNotChangeTheResult) {
    TimImage t = test::tim8Bit(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, rampPalette(256));
    const auto base = decodeTexture(writeTim(t));
    t.imageLength = 0xdeadbeef;
    t.x = 0x1234;
    t.y = 0xffff;
    t.clutX = 7;
    t.clutY = 9;
    t.extraFlags = 0xfffffff0;  // flag bits above bit 3
    const auto changed = decodeTexture(writeTim(t));
    EXPECT_EQ(changed.rgba, base.rgba);
    EXPECT_EQ(changed.width, base.width);
    EXPECT_EQ(changed.height, base.height);
}

// The TIM sits at offset 5, with 3 trailing bytes. Its CLUT block is 10 bytes longer than the
// palette needs, so the image block is found from the stored CLUT length. The result must match
// the plain file.
TEST(Tim, AtAnOffsetWithLongerClutBlock) {
    TimImage t = test::tim4Bit(4, 1, {1, 2, 3, 4}, rampPalette(16));
    t.clutPadding = 10;  // the image block follows the stored length
    test::ByteWriter w;
    w.zeros(5).raw(writeTim(t)).zeros(3);
    const auto tex = decodeTexture(w.bytes, 5);
    const auto plain = decodeTexture(writeTim(test::tim4Bit(4, 1, {1, 2, 3, 4}, rampPalette(16))));
    EXPECT_EQ(tex.width, 4);
    EXPECT_EQ(tex.rgba, plain.rgba);
    // Pixel 3 has index 4, word 0x0404, so red is 4 << 3 = 32.
    EXPECT_EQ(pixel(tex, 3, 0)[0], ((0x0400 + 4) & 31) << 3);
}

TEST(Tim, Failures) {
    auto tim16 = [] { return test::tim16Bit(2, 2, {1, 2, 3, 4}); };
    auto tim4 = [] { return test::tim4Bit(4, 1, {0, 1, 2, 3}, rampPalette(16)); };
    auto tim8 = [] { return test::tim8Bit(2, 1, {0, 1}, rampPalette(256)); };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
        std::size_t offset = 0;
    };
    // Applies one change to a copy of the image, then serialises it.
    auto with = [](TimImage t, auto&& change) {
        change(t);
        return writeTim(t);
    };
    // Truncates a serialised file to n bytes.
    auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
        b.resize(n);
        return b;
    };
    // In tim4 the CLUT block sits at 0x8 and is 12 + 32 = 44 bytes, so the image block starts at
    // 0x34. Its 12-byte header ends at 0x40, and its two pixel bytes end at 0x42. The CLUT width
    // and height fields sit at 0x10 and 0x12; the image height field sits at 0x12 in a file
    // without a CLUT.
    const auto good = writeTim(tim16());  // 8 + 12 + 8 = 28 bytes
    const Case cases[] = {
        {"empty buffer", {}, "tim: 4 bytes at offset 0x0 past end (0x0)"},
        {"offset beyond the buffer", good, "tim: 4 bytes at offset 0x1d past end (0x1c)", 29},
        {"offset at the end", good, "tim: 4 bytes at offset 0x1c past end (0x1c)", 28},
        {"offset near SIZE_MAX", good, "tim: 4 bytes at offset 0xfffffffffffffffe past end (0x1c)",
         SIZE_MAX - 1},
        {"wrong id", with(tim16(), [](TimImage& t) { t.id = 0x11; }), "tim: no TIM id at offset 0x0"},
        {"no flags", cut(good, 6), "tim: 4 bytes at offset 0x4 past end (0x6)"},
        {"mode 3", with(tim16(), [](TimImage& t) { t.mode = 3; }),
         "tim: unsupported pixel mode 3 at offset 0x0"},
        {"mode 7", with(tim16(), [](TimImage& t) { t.mode = 7; }),
         "tim: unsupported pixel mode 7 at offset 0x0"},
        {"4-bit without CLUT", with(tim4(), [](TimImage& t) { t.clut = false; }),
         "tim: mode 0 needs 16 CLUT colours, has 0 (offset 0x0)"},
        {"8-bit without CLUT", with(tim8(), [](TimImage& t) { t.clut = false; }),
         "tim: mode 1 needs 256 CLUT colours, has 0 (offset 0x0)"},
        {"4-bit with 15 colours", writeTim(test::tim4Bit(4, 1, {0, 1, 2, 3}, rampPalette(15))),
         "tim: mode 0 needs 16 CLUT colours, has 15 (offset 0x0)"},
        {"8-bit with 255 colours", writeTim(test::tim8Bit(2, 1, {0, 1}, rampPalette(255))),
         "tim: mode 1 needs 256 CLUT colours, has 255 (offset 0x0)"},
        {"CLUT shorter than one row", with(tim4(), [](TimImage& t) { t.clutLength = 43; }),
         "tim: CLUT block size 43 too small at offset 0x8"},
        {"CLUT without rows", with(tim4(), [](TimImage& t) { t.clutHeight = 0; }),
         "tim: CLUT block size 44 too small at offset 0x8"},
        {"CLUT length past the end", with(tim4(), [](TimImage& t) { t.clutLength = 0xffffffff; }),
         "tim: 4294967295 bytes at offset 0x8 past end (0x42)"},
        {"CLUT header cut", cut(writeTim(tim4()), 17), "tim: 2 bytes at offset 0x10 past end (0x11)"},
        {"CLUT rows cut", cut(writeTim(tim4()), 19), "tim: 2 bytes at offset 0x12 past end (0x13)"},
        {"CLUT length cut", cut(writeTim(tim4()), 10), "tim: 4 bytes at offset 0x8 past end (0xa)"},
        {"zero width", with(tim16(), [](TimImage& t) { t.storedWidth = 0; }),
         "tim: empty image at offset 0x8"},
        {"zero height", with(tim4(), [](TimImage& t) { t.height = 0; }), "tim: empty image at offset 0x34"},
        {"image header cut", cut(good, 18), "tim: 2 bytes at offset 0x12 past end (0x12)"},
        {"pixels cut", cut(good, 27), "tim: 8 bytes at offset 0x14 past end (0x1b)"},
        {"pixels beyond 32 bits",
         with(tim16(),
              [](TimImage& t) {
                  // 0xffff words of 2 bytes times 0xffff rows is 8589672450 bytes. The size is
                  // reported in full, beyond 32 bits.
                  t.storedWidth = 0xffff;
                  t.height = 0xffff;
              }),
         "tim: 8589672450 bytes at offset 0x14 past end (0x1c)"},
        {"4-bit pixels cut", cut(writeTim(tim4()), 65), "tim: 2 bytes at offset 0x40 past end (0x41)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { decodeTexture(c.bytes, c.offset); }), c.message) << c.name;
}

// After the throw, the caller's string still holds its value, so decodeTim has not taken the moved
// name by the time the id check fails.
TEST(Tim, NameIsKeptOnFailure) {
    std::string name = "lvl/tex/9";
    const std::vector<std::uint8_t> bad{0x11, 0, 0, 0};
    EXPECT_THROW(decodeTim(bad.data(), bad.size(), 0, std::move(name)), FormatError);
    EXPECT_EQ(name, "lvl/tex/9");
}

// ImageMagick reads TIM too: its channels are (x << 3) | (x >> 2), so ours
// match after >> 3. It treats the word 0x0000 as opaque and reads exactly 16
// or 256 colours, so the palettes here are one row of exactly that many.
TEST(Tim, MatchesImageMagick) {
    // The ImageMagick command-line tool must be present for this comparison.
    test::requireTool("convert");
    test::TempDir dir;
    // A fixed seed gives the same images on every run.
    std::mt19937 rng(1234);
    auto words = [&](std::size_t n) {
        std::vector<std::uint16_t> v(n);
        for (auto& c : v)
            c = static_cast<std::uint16_t>(rng());
        // Word 0 is placed in entry 0, or as the first pixel in 16-bit mode.
        v[0] = 0;  // the transparent word
        return v;
    };
    auto indices = [&](std::size_t n, unsigned count) {
        std::vector<std::uint8_t> v(n);
        for (auto& k : v)
            k = static_cast<std::uint8_t>(rng() % count);
        return v;
    };
    const int w = 24, h = 7;
    const std::pair<const char*, TimImage> images[] = {
        {"4bit", test::tim4Bit(w, h, indices(w * h, 16), words(16))},
        {"8bit", test::tim8Bit(w, h, indices(w * h, 256), words(256))},
        {"16bit", test::tim16Bit(w - 1, h, words(static_cast<std::size_t>((w - 1) * h)))},
    };
    for (const auto& [label, image] : images) {
        SCOPED_TRACE(label);
        const auto bytes = writeTim(image);
        const auto path = dir / (std::string(label) + ".tim");
        test::writeBytes(path, bytes);
        const auto tex = decodeTexture(bytes);
        const auto r =
            test::runCommand("/usr/bin/convert TIM:" + test::shellQuote(path.string()) + " -depth 8 RGBA:-");
        ASSERT_EQ(r.exitCode, 0);
        ASSERT_EQ(r.out.size(), tex.rgba.size());
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < tex.rgba.size(); ++i) {
            if (i % 4 == 3)
                continue;  // alpha: the word 0x0000 is opaque there
            const auto theirs = static_cast<std::uint8_t>(r.out[i]);
            // ImageMagick turns 31 into (31 << 3) | (31 >> 2) = 255, while ours is 248; both give
            // 31 after >> 3. A pixel also counts as wrong if our low three bits are not zero.
            if ((theirs >> 3) != (tex.rgba[i] >> 3) || (tex.rgba[i] & 7) != 0)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// The pixel loops, each in its plain and its vector form (the vector form is
// the plain one where the processor lacks the instructions). Expected pixels
// follow the colour rule written out here: channels x << 3, alpha 0 for the
// word 0x0000 only.
constexpr LoopForm kForms[] = {LoopForm::plain, LoopForm::vector};

// Example: 0x801f gives (248, 0, 0, 255). Bit 15 is dropped, and only the whole word 0 gets alpha
// 0.
Px ruleFor(std::uint16_t c) {
    return Px{static_cast<std::uint8_t>((c & 0x1f) << 3), static_cast<std::uint8_t>(((c >> 5) & 0x1f) << 3),
              static_cast<std::uint8_t>(((c >> 10) & 0x1f) << 3),
              static_cast<std::uint8_t>(c == 0 ? 0 : 255)};
}

// Writes each word low byte first.
std::vector<std::uint8_t> wordBytes(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> b;
    for (auto c : words) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// Output with 64 guard bytes after the pixels, which no loop may touch.
struct Pixels {
    std::vector<std::uint8_t> bytes;
    std::size_t count;
    // 4 bytes per pixel plus 64 guard bytes, all filled with 0xa5.
    explicit Pixels(std::size_t n) : bytes(4 * n + 64, 0xa5), count(n) {}
    std::uint8_t* data() { return bytes.data(); }
    Px at(std::size_t i) const {
        return {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    }
    // Checks only the guard bytes past 4 * count.
    bool guardIntact() const {
        for (std::size_t i = 4 * count; i < bytes.size(); ++i)
            if (bytes[i] != 0xa5)
                return false;
        return true;
    }
};

TEST(TimPixels, EveryColourWordInBothForms) {
    std::vector<std::uint16_t> words(65536);
    for (std::size_t c = 0; c < words.size(); ++c)
        words[c] = static_cast<std::uint16_t>(c);
    const auto in = wordBytes(words);
    for (LoopForm form : kForms) {
        Pixels out(words.size());
        // Word 0 is among the input, so the loop must report a transparent pixel.
        EXPECT_TRUE(timpixels::convertWords(in.data(), words.size(), out.data(), form));
        std::size_t wrong = 0;
        for (std::size_t c = 0; c < words.size(); ++c)
            wrong += out.at(c) != ruleFor(words[c]);
        EXPECT_EQ(wrong, 0u) << "form " << int(form);
        EXPECT_TRUE(out.guardIntact());
        // The semi-transparency bit and black, by hand.
        EXPECT_EQ(out.at(0x0000), (Px{0, 0, 0, 0}));
        EXPECT_EQ(out.at(0x8000), (Px{0, 0, 0, 255}));
        EXPECT_EQ(out.at(0x7fff), (Px{248, 248, 248, 255}));
        // Bit 15 does not change the colour: 0xffff decodes like 0x7fff.
        EXPECT_EQ(out.at(0xffff), (Px{248, 248, 248, 255}));
        EXPECT_EQ(out.at(0x801f), (Px{248, 0, 0, 255}));
    }
}

TEST(TimPixels, EveryPaletteIndexInBothForms) {
    std::mt19937 rng(99);
    std::array<std::uint16_t, 256> words;
    for (auto& c : words)
        c = static_cast<std::uint16_t>(rng());
    words[3] = 0x0000;
    words[200] = 0x8000;
    words[255] = 0x7fff;
    std::array<std::uint32_t, 256> palette;
    for (unsigned k = 0; k < 256; ++k)
        palette[k] = timpixels::convert(words[k]);
    // 8-bit: every index in order, then in reverse.
    std::vector<std::uint8_t> indices(512);
    // k 256 gives 511 - 256 = 255 and k 511 gives 0, so the second half runs from 255 down to 0.
    for (unsigned k = 0; k < 512; ++k)
        indices[k] = static_cast<std::uint8_t>(k < 256 ? k : 511 - k);
    // 4-bit: every byte value, low nibble the left pixel.
    std::vector<std::uint8_t> nibbles(256);
    for (unsigned b = 0; b < 256; ++b)
        nibbles[b] = static_cast<std::uint8_t>(b);
    for (LoopForm form : kForms) {
        SCOPED_TRACE(int(form));
        Pixels out8(indices.size());
        EXPECT_TRUE(
            timpixels::convertIndices8(indices.data(), indices.size(), palette.data(), out8.data(), form));
        for (std::size_t i = 0; i < indices.size(); ++i)
            ASSERT_EQ(out8.at(i), ruleFor(words[indices[i]])) << "pixel " << i;
        EXPECT_TRUE(out8.guardIntact());
        // Each byte holds two pixels, so 256 bytes produce 512 outputs.
        Pixels out4(2 * nibbles.size());
        EXPECT_TRUE(
            timpixels::convertIndices4(nibbles.data(), nibbles.size(), palette.data(), out4.data(), form));
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_EQ(out4.at(2 * b), ruleFor(words[b & 0x0f])) << "byte " << b;
            ASSERT_EQ(out4.at(2 * b + 1), ruleFor(words[b >> 4])) << "byte " << b;
        }
        EXPECT_TRUE(out4.guardIntact());
    }
}

// Random pixels of every count from 0 to 300 (whole vector steps and every
// tail), the colour words from an odd address: both forms write the same
// bytes and the same transparency, which a single transparent pixel at any
// place turns on.
TEST(TimPixels, VectorFormMatchesPlainAtEveryCount) {
    std::mt19937 rng(5);
    constexpr unsigned kClear = 7;  // the one transparent palette entry
    std::array<std::uint32_t, 256> palette;
    for (auto& v : palette)
        v = timpixels::convert(static_cast<std::uint16_t>(rng() | 1));
    palette[kClear] = timpixels::convert(0);
    // Draws from n - 1 values and moves values at or above kClear up by one. For n 16, the result
    // covers 0 to 15 without 7.
    auto opaqueIndex = [&](unsigned n) {
        const auto v = static_cast<unsigned>(rng() % (n - 1));
        return static_cast<std::uint8_t>(v >= kClear ? v + 1 : v);
    };
    for (std::size_t count = 0; count <= 300; ++count) {
        // clearAt == count means no transparent pixel. Otherwise the transparent pixel goes at the
        // start, the middle or the end.
        for (std::size_t clearAt : {count, std::size_t{0}, count / 2, count - 1}) {
            if (clearAt > count)  // count - 1 of an empty run
                continue;
            const bool clear = clearAt < count;
            SCOPED_TRACE(testing::Message() << "count " << count << " transparent at " << clearAt);
            std::vector<std::uint16_t> words(count);
            std::vector<std::uint8_t> idx8(count), idx4(count);
            for (std::size_t i = 0; i < count; ++i) {
                // Setting bit 10 keeps each random word nonzero.
                words[i] = static_cast<std::uint16_t>(rng() | 0x0400);
                idx8[i] = opaqueIndex(256);
                idx4[i] = static_cast<std::uint8_t>(opaqueIndex(16) | (opaqueIndex(16) << 4));
            }
            if (clear) {
                words[clearAt] = 0;
                idx8[clearAt] = kClear;
                // For an odd clearAt, kClear goes in the high nibble (the right pixel); for an
                // even one, in the low nibble. The other nibble is 1, which is opaque.
                idx4[clearAt] = static_cast<std::uint8_t>(clearAt % 2 ? (kClear << 4) | 1 : 0x10 | kClear);
            }
            // Words from an odd address.
            auto w = wordBytes(words);
            // With one byte in front, w.data() + 1 is an odd address.
            w.insert(w.begin(), 0xee);
            // Runs one loop in both forms, with the result expected to be whether a transparent
            // pixel was placed. The whole buffers, guard bytes included, must match.
            auto both = [&](std::size_t pixels, auto&& run) {
                Pixels plain(pixels), vector(pixels);
                EXPECT_EQ(run(plain.data(), LoopForm::plain), clear);
                EXPECT_EQ(run(vector.data(), LoopForm::vector), clear);
                EXPECT_EQ(plain.bytes, vector.bytes);
                EXPECT_TRUE(plain.guardIntact());
                EXPECT_TRUE(vector.guardIntact());
            };
            both(count, [&](std::uint8_t* out, LoopForm p) {
                return timpixels::convertWords(w.data() + 1, count, out, p);
            });
            both(count, [&](std::uint8_t* out, LoopForm p) {
                return timpixels::convertIndices8(idx8.data(), count, palette.data(), out, p);
            });
            // count nibble bytes produce 2 * count pixels.
            both(2 * count, [&](std::uint8_t* out, LoopForm p) {
                return timpixels::convertIndices4(idx4.data(), count, palette.data(), out, p);
            });
        }
    }
}

}  // namespace
}  // namespace tn
