/*
 * Exercises parseTod, which reads a clip at a byte offset in a buffer into a Tod: an 8-byte
 * header, then frames whose packets are flattened into `packets`, with `frameStarts` holding each
 * frame's first packet index plus one final end index. The tests cover which values each packet
 * type keeps, length and size checks, and error messages with absolute offsets. They also check
 * the target after a failure: it is cleared when the body fails and left untouched when the id is
 * bad.
 */
#include "scene/tod.h"

#include <gtest/gtest.h>

#include <string>

#include "data/error.h"
#include "support/error_text.h"
#include "support/tod_writer.h"

namespace tn {
namespace {

using test::TodWriter;
using I16x3 = std::array<std::int16_t, 3>;
using I32x3 = std::array<std::int32_t, 3>;

// The message of parsing the clip at `offset`; a failed parse must leave the
// target cleared.
std::string parseError(const std::vector<std::uint8_t>& b, std::size_t offset = 0) {
    Tod t;
    const std::string message = test::errorOf([&] { parseTod(t, b.data(), b.size(), offset); });
    // errorOf yields "(no error)" when nothing is thrown, so only a real failure is checked for a
    // cleared clip.
    if (message != "(no error)") {
        EXPECT_TRUE(t.packets.empty() && t.frameStarts.empty()) << "a failed parse leaves the clip cleared";
    }
    return message;
}

TEST(Tod, EmptyClipReadsOnlyItsHeader) {
    std::vector<std::uint8_t> b = TodWriter(6).bytes();
    // Three junk bytes before the clip and one after it show that the offset is honoured and that
    // the parse stops at the end of the header.
    b.insert(b.begin(), {0xaa, 0xbb, 0xcc});  // the clip at offset 3
    b.push_back(0xff);                        // bytes after it are not read
    Tod t;
    // The parse must reset stale packets and the packed flag, not merge with them.
    t.packets.resize(4);  // earlier content is replaced
    t.packed = true;
    parseTod(t, b.data(), b.size(), 3);
    EXPECT_EQ(t.resolution, 6);
    EXPECT_EQ(t.frameStarts, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(t.packets.empty());
    EXPECT_FALSE(t.packed);
    EXPECT_EQ(t.frameCount(), 0u);
}

TEST(Tod, KeepsPacketValuesByType) {
    TodWriter w(4);
    w.frame()
        .coordinate(1, I16x3{0x100, -1024, 7}, I16x3{4096, 2048, -4096}, I32x3{-70000, 5, 123456})
        .coordinate(2, std::nullopt, std::nullopt, I32x3{1, 2, 3})
        .coordinate(3, std::nullopt, std::nullopt, std::nullopt, 0x1)
        .objectNumber(4, 0xffff)
        .parent(5, 0xffff)
        .control(6, true, 5)
        .box(7, {-1, 2, -3, 4, -5, 6}, 0xfffe)
        .mark(8);
    w.frame()
        .raw(9, 4, 0, {1, 2, 3, 4})
        .raw(9, 7, 0, {})
        .coordinate(9, I16x3{1, 2, 3}, std::nullopt, std::nullopt);
    w.frame();
    const Tod t = w.tod();
    EXPECT_EQ(t.resolution, 4);
    // frameStarts has one entry per frame plus an end. Frame 0 holds packets 0 to 7; frame 1 holds
    // only packet 8, because the type-4 and type-7 packets are dropped; the empty last frame adds
    // 9 again.
    ASSERT_EQ(t.frameStarts, (std::vector<std::uint32_t>{0, 8, 9, 9}));
    ASSERT_EQ(t.packets.size(), 9u);

    const TodPacket& c = t.packets[0];
    EXPECT_EQ(c.objectId, 1);
    EXPECT_EQ(c.type, 1);
    EXPECT_EQ(c.flags, 0xe);
    // Values hold rotation in 0 to 2, scale in 3 to 5 and translation in 6 to 8, each as int32;
    // parts absent from a packet stay zero, as packets 1 and 2 show.
    EXPECT_EQ(c.values, (std::array<std::int32_t, 9>{0x100, -1024, 7, 4096, 2048, -4096, -70000, 5, 123456}));
    EXPECT_EQ(t.packets[1].values, (std::array<std::int32_t, 9>{0, 0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(t.packets[2].flags, 0x1);
    EXPECT_EQ(t.packets[2].values, (std::array<std::int32_t, 9>{}));
    // 16-bit ids are read unsigned, so 0xffff becomes 65535, not -1.
    EXPECT_EQ(t.packets[3].values[0], 65535);
    EXPECT_EQ(t.packets[4].values[0], 0xffff);
    EXPECT_EQ(t.packets[5].type, 8);
    EXPECT_EQ(t.packets[5].flags, 0xb);
    // A box keeps its six signed values, followed by its trailing 16-bit word at index 6.
    EXPECT_EQ(t.packets[6].values, (std::array<std::int32_t, 9>{-1, 2, -3, 4, -5, 6, 0xfffe, 0, 0}));
    EXPECT_EQ(t.packets[7].type, 10);
    EXPECT_EQ(t.packets[7].objectId, 8);
    EXPECT_EQ(t.packets[8].values[1], 2);  // types 4 and 7 left no trace
}

TEST(Tod, ExactCoordinateLengthAndTrailingWords) {
    TodWriter ok;
    // The last argument is the packet length in words, header included. A full type-1 packet is 4
    // + 28 bytes = 8 words, and a type-2 packet may declare 3 words, leaving 4 unread bytes after
    // its id.
    ok.frame().raw(1, 1, 0xe, std::vector<std::uint8_t>(28, 0), 8).raw(2, 2, 0, {5, 0, 0, 0, 9, 9, 9, 9}, 3);
    ok.frame();
    const Tod t = ok.tod();
    ASSERT_EQ(t.packets.size(), 2u);
    EXPECT_EQ(t.packets[1].values[0], 5);
}

// Only the frame size and packet count of a frame header are read: a last
// frame whose unread frame number lies past the buffer still parses.
TEST(Tod, UnreadFrameNumberMayLiePastTheEnd) {
    std::vector<std::uint8_t> b = TodWriter().frame().bytes();
    // Cutting 4 of the 16 bytes keeps only the first half of the 8-byte frame header.
    b.resize(b.size() - 4);
    Tod t;
    parseTod(t, b.data(), b.size(), 0);
    EXPECT_EQ(t.frameStarts, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(t.packets.empty());
}

TEST(Tod, Failures) {
    const auto header = [] { return TodWriter().frame().bytes(); };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t offset;
        std::string message;
    };
    std::vector<Case> cases;
    // The header needs 8 bytes; with 7, the failure is reported against the buffer end.
    cases.push_back(
        {"short header", {0x50, 0, 2, 0, 0, 0, 0}, 0, "TOD at 0x0: 8 bytes at 0x0 past end (0x7)"});
    cases.push_back({"offset past end", header(), 100, "TOD at 0x64: 8 bytes at 0x64 past end (0x10)"});
    {
        auto b = header();
        b[0] = 0x51;
        // The version byte is checked together with the id, so both failures print the same two
        // bytes.
        cases.push_back({"bad id", b, 0, "TOD at 0x0: bad id 51 00"});
        b = header();
        b[1] = 1;
        cases.push_back({"bad version", b, 0, "TOD at 0x0: bad id 50 01"});
    }
    {
        auto b = TodWriter().frameCount(2).frame().bytes();
        // A header claiming 2 frames over one written frame fails when reading the second frame
        // header, exactly at the end, 8 + 8 = 0x10.
        cases.push_back({"frame header past end", b, 0, "TOD at 0x0: 2 bytes at 0x10 past end (0x10)"});
    }
    {
        auto b = TodWriter().frame().objectNumber(1, 1).bytes();
        // The length check uses the packet's declared size: 8 bytes from 0x10 would pass the 0x14
        // end.
        b.resize(b.size() - 4);  // the packet claims 8 bytes, 4 remain
        cases.push_back({"packet past end", b, 0, "TOD at 0x0: 8 bytes at 0x10 past end (0x14)"});
    }
    cases.push_back({"zero length", TodWriter().frame().raw(1, 2, 0, {}, 0).bytes(), 0,
                     "TOD at 0x0: zero-length packet at 0x10"});
    cases.push_back({"short coordinate",
                     TodWriter().frame().raw(1, 1, 0xe, std::vector<std::uint8_t>(28, 0), 7).bytes(), 0,
                     "TOD at 0x0: short type-1 packet at 0x10"});
    cases.push_back({"short rotation", TodWriter().frame().raw(1, 1, 0x2, {}, 2).bytes(), 0,
                     "TOD at 0x0: short type-1 packet at 0x10"});
    cases.push_back({"short object id", TodWriter().frame().raw(1, 2, 0, {}, 1).bytes(), 0,
                     "TOD at 0x0: short type-2 packet at 0x10"});
    cases.push_back({"short parent", TodWriter().frame().raw(1, 3, 0, {}, 1).bytes(), 0,
                     "TOD at 0x0: short type-3 packet at 0x10"});
    cases.push_back({"short box",
                     TodWriter().frame().raw(1, 9, 0, std::vector<std::uint8_t>(12, 0), 4).bytes(), 0,
                     "TOD at 0x0: short type-9 packet at 0x10"});
    // A frame's declared word count must match the words its packets use, and an empty frame is
    // exactly its 2-word header.
    cases.push_back({"frame too long", TodWriter().frame().frame().frameWords(1, 3).bytes(), 0,
                     "TOD at 0x0: frame 1 size mismatch"});
    cases.push_back({"empty frame not 2 words", TodWriter().frame().frameWords(0, 0).bytes(), 0,
                     "TOD at 0x0: frame 0 size mismatch"});
    {
        auto b = TodWriter().frame().mark(1).bytes();
        // With 0x20 bytes in front, the clip header is at 0x20, the frame header at 0x28 and the
        // mark packet at 0x30. Cutting 2 bytes leaves the second half of that packet's header, at
        // 0x32, past the end.
        b.insert(b.begin(), 0x20, 0);
        b.resize(b.size() - 2);
        cases.push_back(
            {"packet header past end at an offset", b, 0x20, "TOD at 0x20: 2 bytes at 0x32 past end (0x32)"});
    }
    {
        // Offsets in the message are absolute and the end is the buffer's.
        auto b = TodWriter().frame().objectNumber(1, 1).bytes();
        b.insert(b.begin(), 0x20, 0);
        b.resize(b.size() - 4);
        cases.push_back(
            {"packet past end at an offset", b, 0x20, "TOD at 0x20: 8 bytes at 0x30 past end (0x34)"});
    }
    for (const Case& c : cases)
        EXPECT_EQ(parseError(c.bytes, c.offset), c.message) << c.name;
}

TEST(Tod, FailureLeavesTargetUntouchedOnlyForBadHeader) {
    Tod t;
    t.resolution = 9;
    const std::vector<std::uint8_t> bad = {0x51, 0, 0, 0, 0, 0, 0, 0};
    // A bad id is rejected before anything is written, so resolution keeps its old 9, unlike the
    // body failures, which clear the clip.
    EXPECT_THROW(parseTod(t, bad.data(), bad.size(), 0), FormatError);
    EXPECT_EQ(t.resolution, 9);
}

}  // namespace
}  // namespace tn
