// The second game's section-1 chunk stream: framing, commands, tag tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/section1.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"

namespace tn {
namespace {

using test::RkChunkWriter;

// Parses the whole buffer; `j` is the section that a 0x4a command selects, so tests that never use
// that command can keep the default.
RkSection1 parse(const std::vector<std::uint8_t>& b, int j = kRkJSection) {
    return parseRkSection1(b.data(), b.size(), j);
}

// Returns the text of the exception the parse throws, so tests compare whole messages, including
// the offsets and the buffer end in parentheses.
std::string section1Error(const std::vector<std::uint8_t>& b) {
    return test::errorOf([&] { parse(b); });
}

TEST(RkSection1, MinimalStreams) {
    // Even an empty stream fails because at least one top-level byte must be read; a lone 0x2e
    // ends the stream with no chunks, and endOffset points at that byte.
    EXPECT_EQ(section1Error({}), "rk section 1: 1 bytes at offset 0x0 past end (0x0)");
    const RkSection1 dot = parse({0x2e});
    EXPECT_TRUE(dot.chunks.empty());
    EXPECT_EQ(dot.endOffset, 0u);

    // ',' then 'D' opens a pseudo-chunk: each 'D' takes one data byte (here 0x99) until '-'. It
    // adds no chunk, and the terminator sits at 4.
    const RkSection1 pseudo = parse({0x2c, 0x44, 0x99, 0x2d, 0x2e});
    EXPECT_TRUE(pseudo.chunks.empty());
    EXPECT_EQ(pseudo.endOffset, 4u);

    // A longer pseudo-chunk: 'D' at every odd position until '-'.
    RkChunkWriter w;
    // Three 'D' pairs: one ',' plus six bytes plus '-' is 8 bytes, so '.' lands at offset 8.
    w.pseudoChunk(3).end();
    EXPECT_EQ(parse(w.w.bytes).endOffset, 8u);

    // ',' followed by another byte is an ordinary chunk.
    const RkSection1 plain = parse({0x2c, 0x28, 0x2d, 0x2e});
    ASSERT_EQ(plain.chunks.size(), 1u);
    EXPECT_EQ(plain.chunks[0].type, 0x28);
    // A chunk's offset is that of its opening ',' byte, not of its type byte.
    EXPECT_EQ(plain.chunks[0].offset, 0u);
}

TEST(RkSection1, CommandsSelectSections) {
    // With a 0x4a command first, the following chunk takes the section passed as `j`, and its
    // offset is 1, where its ',' sits; a chunk before any command is in section 3.
    const RkSection1 j = parse({0x4a, 0x2c, 0x28, 0x2d, 0x2e}, 6);
    ASSERT_EQ(j.chunks.size(), 1u);
    EXPECT_EQ(j.chunks[0].type, 40);
    EXPECT_EQ(j.chunks[0].offset, 1u);
    EXPECT_EQ(j.chunks[0].section, 6u);
    EXPECT_TRUE(j.chunks[0].tags.empty());
    EXPECT_EQ(parse({0x4a, 0x2c, 0x28, 0x2d, 0x2e}, 9).chunks[0].section, 9u);
    EXPECT_EQ(parse({0x2c, 0x28, 0x2d, 0x2e}).chunks[0].section, 3u);

    RkChunkWriter w;
    // Sections stay 3 until the first '+' and then become 4; the jump gives 6, and the next '+'
    // gives 4 again, not 7, so '+' does not count up from a jumped-to section. The level header is
    // itself a chunk: the second 3.
    w.chunk(0x28)
        .levelHeader(5)
        .chunk(0x28)
        .plus()
        .chunk(0x28)
        .chunk(0x28)
        .jump()
        .chunk(0x28)
        .plus()
        .chunk(0x28)
        .end();
    const RkSection1 s = parse(w.w.bytes);
    std::vector<std::uint32_t> sections;
    for (const RkChunk& c : s.chunks)
        sections.push_back(c.section);
    EXPECT_EQ(sections, (std::vector<std::uint32_t>{3, 3, 3, 4, 4, 6, 4}));
}

TEST(RkSection1, PlusNeedsPoolSizes) {
    // '+' (0x2b) is refused until a level header carrying tag 0x3d has been seen. The error
    // reports the offset of the '+' byte, so the 0x12 below is the length of the header chunk
    // written before it.
    EXPECT_EQ(section1Error({0x2b, 0x2e}), "rk section 1: command 0x2b at 0x0 before pool sizes (0x3a/0x3d)");
    RkChunkWriter w;
    w.levelHeader(1, false).plus().end();  // a 0x3a chunk without tag 0x3d does not count
    EXPECT_EQ(section1Error(w.w.bytes), "rk section 1: command 0x2b at 0x12 before pool sizes (0x3a/0x3d)");
}

TEST(RkSection1, TagsPointIntoTheStream) {
    RkChunkWriter w;
    // Tag offsets are the stream positions of the tag bytes. ',' and the type take 0 and 1, so the
    // first tag is at 2 and its empty value starts at 3. The position tag 0x10 is at 3 and its
    // 12-byte value fills 4 to 15, putting the next tag at 16.
    w.chunk(0x20, {test::rkTag(0x62), test::rkPosition(1, 2, 3), test::rkTag(0x62),
                   test::rkTag(0x11, {7, 8, 9}), test::rkTag(0x11, {4, 5, 6})})
        .end();
    const auto& bytes = w.w.bytes;
    const RkSection1 s = parse(bytes);
    ASSERT_EQ(s.chunks.size(), 1u);
    const RkChunk& c = s.chunks[0];
    ASSERT_EQ(c.tags.size(), 5u);
    EXPECT_EQ(c.tags[0].tag, 0x62);
    EXPECT_EQ(c.tags[0].offset, 2u);
    EXPECT_EQ(c.tags[0].length, 0u);
    EXPECT_EQ(c.tags[0].data, bytes.data() + 3);
    EXPECT_EQ(c.tags[1].tag, 0x10);
    EXPECT_EQ(c.tags[1].offset, 3u);
    EXPECT_EQ(c.tags[1].length, 12u);
    EXPECT_EQ(c.tags[1].data[4], 2);
    EXPECT_EQ(c.tags[2].offset, 16u);

    // findTag returns the first matching tag's value. A zero-length value still has a data pointer
    // but is not present(), while a missing tag has a null pointer and length 0.
    const RkTagValue first = c.findTag(0x11);
    ASSERT_NE(first.data, nullptr);
    EXPECT_EQ(first.length, 6u);
    EXPECT_EQ(first.data[0], 7);  // the first of two tags 0x11
    const RkTagValue empty = c.findTag(0x62);
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_FALSE(empty.present());
    // A value's cursor reads the value and nothing beyond it.
    const ByteReader position = c.findTag(0x10).reader();
    EXPECT_EQ(position.i16At(4), 2);
    EXPECT_EQ(test::errorOf([&] { position.u16At(11); }),
              "rk tag value: 2 bytes at offset 0xb past end (0xc)");
    const RkTagValue absent = c.findTag(0x12);
    EXPECT_EQ(absent.data, nullptr);
    EXPECT_EQ(absent.length, 0u);
    // endOffset is the position of the closing '.', which is the stream's last byte here.
    EXPECT_EQ(s.endOffset, bytes.size() - 1);
}

TEST(RkSection1, BytesAfterTheEndAreIgnored) {
    // Parsing stops at the first top-level '.', so the 0xff and ',' after it are never examined.
    const RkSection1 s = parse({0x2e, 0xff, 0x2c});
    EXPECT_EQ(s.endOffset, 0u);
}

TEST(RkSection1, FramingErrors) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The first case shows that the byte after 'D' is taken as data even when it is 0x2d, so the
    // '.' at 3 stands where 'D' or '-' is expected. Bad values are reported at their own offsets.
    // Truncation is reported as a read past the buffer end, as with tag 0x29, whose 8-byte value
    // is cut to 3 bytes.
    const Case cases[] = {
        {{0x2c, 0x44, 0x2d, 0x2e}, "rk section 1: pseudo-chunk byte 0x2e at 0x3"},
        {{0x2c, 0x44, 0x00}, "rk section 1: 1 bytes at offset 0x3 past end (0x3)"},
        {{0x2c, 0x44}, "rk section 1: 1 bytes at offset 0x3 past end (0x2)"},
        {{0x2f}, "rk section 1: top-level byte 0x2f at 0x0"},
        {{0x41, 0x2e}, "rk section 1: top-level byte 0x41 at 0x0"},
        {{0x2c}, "rk section 1: 1 bytes at offset 0x1 past end (0x1)"},
        {{0x2c, 0x01, 0x2d, 0x2e}, "rk section 1: chunk type 0x01 at 0x1"},
        {{0x2c, 0x28, 0x2a, 0x2d, 0x2e}, "rk section 1: tag 0x2a in chunk 0x28 at 0x2"},
        {{0x2c, 0x28}, "rk section 1: 1 bytes at offset 0x2 past end (0x2)"},
        {{0x2c, 0x28, 0x29, 1, 2, 3}, "rk section 1: 8 bytes at offset 0x3 past end (0x6)"},
        {{0x2c, 0x28, 0x2d}, "rk section 1: 1 bytes at offset 0x3 past end (0x3)"},
        {{0x2c, 0x07, 0x62}, "rk section 1: 1 bytes at offset 0x3 past end (0x3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(section1Error(c.bytes), c.message) << ::testing::PrintToString(c.bytes);
    }
}

// Every chunk type and tag byte: the parser's table agrees with the stream
// format written down in the test writer.
TEST(RkSection1, TagTablesMatchTheFormat) {
    // Each chunk type is probed with tag 0 only for the known flag, which must be set for exactly
    // the 14 listed types; after that, every tag size must equal the writer's table.
    for (int type = 0; type < 256; ++type) {
        bool known = false;
        rkTagSize(static_cast<std::uint8_t>(type), 0, &known);
        const bool listed = type == 0 || type == 5 || (type >= 7 && type <= 10) || type == 99 || type == 32 ||
                            type == 34 || type == 40 || type == 53 || type == 58 || type == 70 || type == 72;
        EXPECT_EQ(known, listed) << type;
        for (int tag = 0; tag < 256; ++tag) {
            // ASSERT stops at the first disagreement instead of reporting up to 65536 failures.
            ASSERT_EQ(rkTagSize(static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(tag)),
                      test::rkTestTagSize(static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(tag)))
                << "type " << type << " tag " << tag;
        }
    }
    // A value of each allowed size parses in a real stream.
    RkChunkWriter w;
    // In chunk 0x07, tags 0x2f and 0x16 carry values of 48 and 28 bytes.
    w.chunk(0x07, {test::rkTag(0x2f), test::rkTag(0x62), test::rkTag(0x16), test::rkTag(0x65)}).end();
    const RkSection1 s = parse(w.w.bytes);
    ASSERT_EQ(s.chunks[0].tags.size(), 4u);
    EXPECT_EQ(s.chunks[0].tags[0].length, 48u);
    EXPECT_EQ(s.chunks[0].tags[2].length, 28u);
}

}  // namespace
}  // namespace tn
