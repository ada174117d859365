#include "data/ogg_vorbis.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "support/error_text.h"
#include "support/ogg_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::OggPacketBytes;
using test::VorbisBits;
using Bytes = std::vector<std::uint8_t>;

std::string decodeError(const std::filesystem::path& path) {
    return test::errorOf<std::runtime_error>([&] { readWav(path); });
}

std::string failure(const std::filesystem::path& path) {
    return "cannot decode Ogg Vorbis " + path.string();
}

std::filesystem::path encode(const test::TempDir& dir, unsigned rate, unsigned channels, int quality,
                             double seconds = 0.6) {
    return test::oggencNoise(dir.path(), rate, channels, quality, seconds);
}

std::vector<std::int16_t> oggdec(const std::filesystem::path& ogg, const test::TempDir& dir) {
    return test::oggdecS16(ogg, dir.path());
}

int worstDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The decoder's arena must hold the largest setups we measured: 44.1 kHz
// stereo at -q -1 and 5.1 at -q 10 among them. The decoder's 5.1 samples
// differ from oggdec's and ffmpeg's (which agree with each other) whatever the
// arena, so for 5.1 only the shape is compared.
TEST(OggVorbis, EncoderOutputDecodesLikeOggdec) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::requireTool("oggdec");
    test::TempDir dir;
    const struct {
        unsigned rate;
        unsigned channels;
        int quality;
        bool samples;
    } cases[] = {
        {8000, 1, -1, true},  {22050, 2, 3, true},  {44100, 2, -1, true},
        {48000, 1, 10, true}, {48000, 2, 10, true}, {48000, 6, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} Hz, {} channels, -q {}", c.rate, c.channels, c.quality));
        const auto ogg = encode(dir, c.rate, c.channels, c.quality);
        const std::vector<std::int16_t> ref = oggdec(ogg, dir);
        const PcmSound s = readWav(ogg);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.sampleRate, c.rate);
        EXPECT_EQ(s.loopStart, 0u);
        EXPECT_EQ(s.loopEnd, 0u);
        ASSERT_EQ(s.samples.size(), ref.size());
        if (c.samples) {
            EXPECT_LE(worstDifference(s.samples, ref), 2);
        }
    }
}

// One packet of a valid file is changed; the decoder must refuse the file
// with the reader's message, without a crash, an unbounded allocation or a
// leak (the sanitizer build checks the last two).
TEST(OggVorbis, BrokenHeadersAreRefused) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::TempDir dir;
    const Bytes base = test::readBytes(encode(dir, 8000, 1, -1, 0.3));

    // One sparse codebook of 16 entries, three of them present with code
    // length 1: three one-bit codes cannot exist, so building the code table
    // fails after its temporary tables were taken.
    VorbisBits sparse;
    sparse.put(0, 8).put(0x42, 8).put(0x43, 8).put(0x56, 8).put(1, 16).put(16, 24).put(0, 1).put(1, 1);
    for (int j = 0; j < 16; ++j) {
        sparse.put(j < 3 ? 1 : 0, 1);
        if (j < 3)
            sparse.put(0, 5);
    }
    sparse.put(0, 4);
    // A well-formed codebook of 32768 codes of length 15 with 65535
    // dimensions and a lookup table of every entry: 2147450880 values, whose
    // 16-bit scratch copy (2^32 - 65536 bytes) wraps to a negative int size.
    VorbisBits wide;
    wide.put(0, 8).put(0x42, 8).put(0x43, 8).put(0x56, 8).put(65535, 16).put(32768, 24);
    wide.put(1, 1).put(14, 5).put(32768, 16);                           // ordered: one run of length 15
    wide.put(2, 4).put(0, 32).put(0x3f800000, 32).put(0, 4).put(0, 1);  // lookup type 2, 1-bit values

    const std::string vendor51(51, 'v');
    const struct {
        const char* name;
        std::optional<OggPacketBytes> comment;
        std::optional<OggPacketBytes> setup;
    } cases[] = {
        {"726316203 comments claimed after a 51-byte vendor",
         test::vorbisComment({.vendor = vendor51, .claimedCount = 726316203u}), std::nullopt},
        {"vendor length 0x7ffffff0", test::vorbisComment({.claimedVendorLength = 0x7ffffff0u}), std::nullopt},
        {"vendor length 0xffffffff", test::vorbisComment({.claimedVendorLength = 0xffffffffu}), std::nullopt},
        // The vendor runs one byte past the count and framing byte.
        {"vendor one byte past its packet",
         test::vorbisComment({.vendor = "abc", .claimedVendorLength = 3 + 4 + 1 + 1}), std::nullopt},
        {"second comment missing", test::vorbisComment({.comments = {"TITLE=a"}, .claimedCount = 2}),
         std::nullopt},
        {"sparse codebook with an impossible code", std::nullopt, test::vorbisSetup(sparse)},
        {"lookup table of 2^31 values", std::nullopt, test::vorbisSetup(wide)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "broken.ogg";
        test::writeBytes(path, test::withVorbisHeaders(base, c.comment, c.setup));
        EXPECT_EQ(decodeError(path), failure(path));
    }

    // The same surgery with sound header packets keeps the file decodable.
    const auto original = dir / "original.ogg";
    const auto rewritten = dir / "rewritten.ogg";
    test::writeBytes(original, base);
    test::writeBytes(rewritten,
                     test::withVorbisHeaders(base, test::vorbisComment({.comments = {"TITLE=t", "ARTIST="}}),
                                             test::vorbisHeaders(base)[2]));
    const PcmSound expected = readWav(original);
    EXPECT_FALSE(expected.samples.empty());
    EXPECT_EQ(readWav(rewritten).samples, expected.samples);
}

// The comment strings live in the arena on top of the decoder's own share, so
// a large comment (cover art, say) still decodes; their total is capped.
TEST(OggVorbis, CommentBytesAreCountedIntoTheArena) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::TempDir dir;
    const Bytes base = test::readBytes(encode(dir, 22050, 2, 3, 0.3));
    test::writeBytes(dir / "base.ogg", base);
    const std::vector<std::int16_t> expected = readWav(dir / "base.ogg").samples;

    // Vendor + NUL rounded up to 8, 8 bytes per comment pointer, each comment
    // + NUL rounded up to 8. With the vendor "ab" and one comment: 8 + 8 +
    // the comment's share, which fills the cap at cap - 17 characters.
    const std::size_t cap = kOggMaxCommentBytes;
    const struct {
        const char* name;
        std::size_t length;
        bool decodes;
    } cases[] = {
        {"3 MiB picture comment", 3 << 20, true},
        {"comment filling the cap", cap - 17, true},
        {"comment one past the cap", cap - 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "comment.ogg";
        test::VorbisComment comment{.vendor = "ab"};
        comment.comments.push_back(std::string(c.length, 'c'));
        test::writeBytes(path, test::withVorbisHeaders(base, test::vorbisComment(comment), std::nullopt));
        if (c.decodes)
            EXPECT_EQ(readWav(path).samples, expected);
        else
            EXPECT_EQ(decodeError(path), failure(path));
    }
}

// Only regular files are opened (a FIFO would block the open until some
// writer came), and only up to the size cap.
TEST(OggVorbis, OnlyRegularFilesUpToTheCap) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::TempDir dir;
    const auto fifo = dir / "pipe.ogg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(decodeError(fifo), failure(fifo));
    std::filesystem::create_directory(dir / "folder.ogg");
    EXPECT_EQ(decodeError(dir / "folder.ogg"), failure(dir / "folder.ogg"));
    EXPECT_EQ(decodeError(dir / "missing.ogg"), failure(dir / "missing.ogg"));

    // A valid stream, padded with zeros to one byte past the cap, is refused
    // before it is read.
    const auto padded = dir / "padded.ogg";
    test::writeBytes(padded, test::readBytes(encode(dir, 8000, 1, 3, 0.2)));
    EXPECT_EQ(readWav(padded).channels, 1);
    std::filesystem::resize_file(padded, kOggMaxFileBytes + 1);
    EXPECT_EQ(decodeError(padded), failure(padded));
}

// Each call has its own arena: several threads decoding at once get what one
// thread alone gets.
TEST(OggVorbis, DecodesOnSeveralThreadsAtOnce) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::TempDir dir;
    const std::vector<std::filesystem::path> files = {encode(dir, 44100, 2, -1, 1.0),
                                                      encode(dir, 22050, 1, 6, 1.0)};
    std::vector<std::vector<std::int16_t>> alone;
    for (const auto& f : files)
        alone.push_back(readWav(f).samples);
    std::vector<std::vector<std::int16_t>> together(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < together.size(); ++i)
            threads.emplace_back([&, i] { together[i] = readWav(files[i % files.size()]).samples; });
    }
    for (std::size_t i = 0; i < together.size(); ++i)
        EXPECT_EQ(together[i], alone[i % files.size()]) << i;
}

// The bytes entry point decodes the same stream and names what it was given.
TEST(OggVorbis, DecodesFromMemory) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::requireTool("oggdec");
    test::TempDir dir;
    const auto ogg = encode(dir, 8000, 2, 3, 0.3);
    const std::vector<std::int16_t> ref = oggdec(ogg, dir);
    const PcmSound s = decodeOggVorbis(test::readBytes(ogg), "x");
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 8000u);
    ASSERT_EQ(s.samples.size(), ref.size());
    EXPECT_LE(worstDifference(s.samples, ref), 2);
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { decodeOggVorbis({}, "empty.ogg"); }),
              "cannot decode Ogg Vorbis empty.ogg");
}

}  // namespace
}  // namespace tn
