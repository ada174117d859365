// Packed TOD clips of the second game.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/packed_tod.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"

namespace tn {
namespace {

using test::RkPackedPacket;
using test::writePackedTod;

// Returns parsePackedTod's error text, or "(no error)" when the bytes parse.
std::string todError(const std::vector<std::uint8_t>& b) {
    return test::errorOf([&] { parsePackedTod(b.data(), b.size()); });
}

// A packet's value count depends on its type and four flag bits. Type 1 ranges from 0 to 6 values
// as the flags change, while types 10, 15 and 0 give none even with every flag set.
TEST(PackedTod, ValueCounts) {
    struct Case {
        std::uint8_t type, flags;
        unsigned n;
    };
    // flags bit 0 is bit 12 of the header word, bit 3 bit 15.
    const Case cases[] = {
        {1, 0xa, 6},  {1, 0x3, 5},  {1, 0x9, 3},  {1, 0x1, 2},  {1, 0x0, 0},  {13, 0xe, 9}, {13, 0x7, 8},
        {11, 0xe, 5}, {11, 0x2, 2}, {11, 0x6, 3}, {11, 0x1, 0}, {9, 0x1, 4},  {9, 0x0, 7},  {9, 0xe, 7},
        {10, 0xf, 0}, {15, 0xf, 0}, {0, 0xf, 0},  {5, 0x3, 0},  {8, 0x1, 0},  {2, 0xf, 1},  {3, 0, 1},
        {12, 0, 1},   {4, 0, 4},    {7, 0xf, 4},  {6, 0, 2},    {14, 0x8, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packedTodValueCount(c.type, c.flags), c.n) << int(c.type) << " " << int(c.flags);
    }
}

TEST(PackedTod, ParsesFramesAndPackets) {
    // The clip has three frames: two packets, none, and one packet of type 10 with flags 0xf,
    // which carries no values.
    const auto bytes = writePackedTod(
        4, {{{1, 1, 0xa, {1, 2, 3, 4, 5, 0xffff}}, {2, 2, 0, {7}}}, {}, {{0xff, 10, 0xf, {}}}});
    const Tod tod = parsePackedTod(bytes.data(), bytes.size());
    EXPECT_TRUE(tod.packed);
    EXPECT_EQ(tod.resolution, 4);
    // frameStarts holds each frame's first packet index plus the packet total. The empty middle
    // frame therefore repeats 2, and frameCount is the size minus one.
    EXPECT_EQ(tod.frameStarts, (std::vector<std::uint32_t>{0, 2, 2, 3}));
    ASSERT_EQ(tod.packets.size(), 3u);
    EXPECT_EQ(tod.packets[0].objectId, 1);
    EXPECT_EQ(tod.packets[0].type, 1);
    EXPECT_EQ(tod.packets[0].flags, 0xa);
    // Values past a packet's count stay zero.
    EXPECT_EQ(tod.packets[0].values[5], 65535);  // zero-extended, never -1
    EXPECT_EQ(tod.packets[0].values[6], 0);
    EXPECT_EQ(tod.packets[1].values[0], 7);
    EXPECT_EQ(tod.packets[2].objectId, 0xff);
    EXPECT_EQ(tod.packets[2].type, 10);
    EXPECT_EQ(tod.frameCount(), 3u);

    // With no frames the clip still has the single start {0}.
    const auto empty = writePackedTod(2, {});
    const Tod none = parsePackedTod(empty.data(), empty.size());
    EXPECT_EQ(none.frameStarts, (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(none.packets.empty());
    EXPECT_TRUE(none.packed);
}

TEST(PackedTod, Errors) {
    auto good = writePackedTod(2, {{{1, 2, 0, {9}}}});
    EXPECT_EQ(todError(good), "(no error)");
    auto longer = good;
    // One trailing byte makes the parsed length differ from the block size.
    longer.push_back(0);
    EXPECT_EQ(todError(longer),
              fmt::format("packed TOD: parsed 0x{:x} of 0x{:x} bytes", good.size(), longer.size()));

    auto cut = good;
    // Removing the last byte cuts the packet's final 2-byte value, so the read at good.size() - 2
    // runs past the shorter end.
    cut.pop_back();  // inside the packet's value
    EXPECT_EQ(todError(cut),
              fmt::format("rk actor: read at 0x{:x} past end 0x{:x}", good.size() - 2, cut.size()));

    // A frame header whose packet count fits but whose end lies beyond the block.
    auto header = writePackedTod(2, {{}});
    // Cut to 12 bytes, the frame header still reads but claims an end at 0x10.
    header.resize(12);
    EXPECT_EQ(todError(header), "packed TOD: parsed 0x10 of 0xc bytes");

    // Flipping a bit in byte 0, 1 or 3, or cutting the block to seven bytes, fails the header
    // check.
    for (const std::size_t at : {0u, 1u, 3u}) {
        auto bad = good;
        bad[at] ^= 1;
        EXPECT_EQ(todError(bad), "packed TOD: bad header");
    }
    EXPECT_EQ(todError(std::vector<std::uint8_t>(good.begin(), good.begin() + 7)), "packed TOD: bad header");

    // A frame count far beyond the bytes fails at the first missing frame.
    auto many = writePackedTod(2, {});
    // Byte 6 raises the frame count, and parsing stops at the first frame header it cannot read.
    many[6] = 0xff;
    EXPECT_EQ(todError(many), "rk actor: read at 0xa past end 0x8");
}

}  // namespace
}  // namespace tn
