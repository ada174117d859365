/*
 * Exercises ByteReader's cursor reads, which advance, and its ...At reads, which count from the
 * reader's start and leave the cursor alone. Failures use either the default "label: n bytes at
 * offset past end (size)" text or a caller's formatter, which children made by sub and subAt
 * inherit along with their absolute base.
 */
#include "data/byte_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "support/error_text.h"

namespace tn {
namespace {

using test::errorOf;

const std::vector<std::uint8_t> kBlock = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReader, ReadsLittleAndBigEndianAndAdvances) {
    ByteReader r(kBlock, "blk");
    // Little-endian 01 02 gives 0x0201; the big-endian read then takes 03..06, leaving the cursor
    // at 6 of 8.
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32be(), 0x03040506u);
    EXPECT_EQ(r.offset(), 6u);
    EXPECT_EQ(r.remaining(), 2u);
    // Offset 4 counts from the start, not the cursor: bytes 05..08 read little-endian.
    EXPECT_EQ(r.u32At(4), 0x08070605u);
    EXPECT_EQ(r.i8At(0), 1);
    EXPECT_EQ(r.offset(), 6u);  // the ...At forms leave the cursor alone
}

TEST(ByteReader, BoundaryReadsUseTheDefaultMessage) {
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t offset;
        std::uint64_t n;
        const char* message;
    };
    // A zero-byte read exactly at the end passes but one at 9 fails; the huge cases, whose offset
    // plus n wraps in 64 bits, must still be reported.
    const Case cases[] = {
        {0, 8, "(no error)"},
        {8, 0, "(no error)"},
        {7, 2, "blk: 2 bytes at offset 0x7 past end (0x8)"},
        {9, 0, "blk: 0 bytes at offset 0x9 past end (0x8)"},
        {1, kHuge, "blk: 18446744073709551615 bytes at offset 0x1 past end (0x8)"},
        {kHuge, 1, "blk: 1 bytes at offset 0xffffffffffffffff past end (0x8)"},
        {0xffffffff, 4, "blk: 4 bytes at offset 0xffffffff past end (0x8)"},
    };
    const ByteReader r(kBlock, "blk");
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { r.bytesAt(c.offset, c.n); }), c.message) << c.offset << "+" << c.n;
        EXPECT_EQ(r.fits(c.offset, c.n), std::string(c.message) == "(no error)");
    }
}

std::string absoluteForm(const ByteReader& r, std::uint64_t offset, std::uint64_t n) {
    return fmt::format("{} at 0x{:x}: need {} of 0x{:x}", r.label(), r.base() + offset, n, r.size());
}

TEST(ByteReader, ChildrenKeepTheMessageFormAndKnowTheirBase) {
    ByteReader r(kBlock, "own", absoluteForm);
    r.skip(2);
    // sub(4) takes bytes 2..5 as a child with base 2 and moves the parent's cursor to 6.
    ByteReader child = r.sub(4);
    EXPECT_EQ(child.base(), 2u);
    EXPECT_EQ(child.u16(), 0x0403);
    // Child offset 2 plus base 2 gives absolute 0x4, against the child's size of 4.
    EXPECT_EQ(errorOf([&] { child.u32(); }), "own at 0x4: need 4 of 0x4");
    const ByteReader nested = child.subAt(1, 3);
    EXPECT_EQ(nested.base(), 3u);
    EXPECT_EQ(errorOf([&] { nested.u32At(0); }), "own at 0x3: need 4 of 0x3");
    EXPECT_EQ(r.offset(), 6u);
    // Only 2 bytes remain after offset 6; the message gives the parent's own size 0x8.
    EXPECT_EQ(errorOf([&] { r.sub(3); }), "own at 0x6: need 3 of 0x8");
}

}  // namespace
}  // namespace tn
