/*
 * Tests MusicStream, which either streams a file and decodes it chunk by chunk (.xa in any letter
 * case, regular files only) or decodes the whole file to PCM at open (.wav and .ogg). Each test
 * writes its input into a temp dir and drains the stream with read(units, out), which appends
 * samples and returns the units consumed. The result is compared with a one-shot reference decode.
 * For streamed files a unit is one input byte and the constructor flag picks mono. For decoded
 * files a unit is two samples, and both the flag and setRange are ignored.
 */
#include "data/music_stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <fmt/format.h>

#include <sys/stat.h>

#include "data/adpcm.h"
#include "support/error_text.h"
#include "support/ogg_writer.h"
#include "support/pcm_tools.h"
#include "support/tools.h"
#include "support/wav_file_writer.h"

namespace tn {
namespace {

using test::shellQuote;
using Bytes = std::vector<std::uint8_t>;

// The same seed always gives the same bytes, because each mt19937 output is cut to its low byte.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Decodes the whole buffer at once with a fresh AdpcmState, so a stream read in pieces matches it
// only if decoder state carries across reads.
std::vector<std::int16_t> adpcm(const Bytes& b, bool mono) {
    AdpcmState st;
    std::vector<std::int16_t> out;
    decodeImaAdpcm(b.data(), b.size(), mono, st, out);
    return out;
}

// Reads with a fixed unit count until 0; returns the results and the samples.
std::pair<std::vector<std::uint64_t>, std::vector<std::int16_t>> drain(MusicStream& m, std::uint64_t units) {
    std::vector<std::uint64_t> counts;
    std::vector<std::int16_t> out;
    // The guard caps the loop at 100000 reads, so a stream that never returns 0 fails the test
    // instead of hanging.
    for (int guard = 0; guard < 100000; ++guard) {
        const std::size_t before = out.size();
        const std::uint64_t n = m.read(units, out);
        counts.push_back(n);
        // A zero return marks the end and must append nothing; the 0 is kept in counts so tests
        // can check that the last read was empty.
        if (n == 0) {
            EXPECT_EQ(out.size(), before);
            break;
        }
    }
    return {counts, out};
}

using Counts = std::vector<std::uint64_t>;

TEST(MusicStream, StreamedXa) {
    test::TempDir dir;
    const Bytes bytes = randomBytes(10, 1);
    test::writeBytes(dir / "a.xa", bytes);
    for (bool mono : {false, true}) {
        MusicStream m(dir / "a.xa", mono ? 1 : 0);
        EXPECT_TRUE(m.streamed());
        EXPECT_EQ(m.mono(), mono);
        // For a streamed file length counts input bytes, and each byte decodes to two samples in
        // either layout, so 4 units give 8 samples.
        EXPECT_EQ(m.length(), 10u);
        std::vector<std::int16_t> first;
        EXPECT_EQ(m.read(4, first), 4u);
        EXPECT_EQ(first.size(), 8u);
        auto [counts, rest] = drain(m, 4);
        // 10 bytes minus the 4 already read leaves 6, read as 4, then 2, then 0.
        EXPECT_EQ(counts, (Counts{4, 2, 0}));
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(first, adpcm(bytes, mono));
        EXPECT_EQ(m.read(4, first), 0u);  // stays at the end

        // Rewind starts over with a fresh decoder state.
        m.rewind();
        EXPECT_EQ(drain(m, 1000).second, adpcm(bytes, mono));
    }
    // An upper-case extension is streamed too, and the flag decides the layout.
    test::writeBytes(dir / "B.XA", bytes);
    MusicStream upper(dir / "B.XA", 1);
    EXPECT_TRUE(upper.streamed());
    EXPECT_EQ(drain(upper, 3).second, adpcm(bytes, true));
}

TEST(MusicStream, Ranges) {
    test::TempDir dir;
    const Bytes bytes = randomBytes(120, 2);
    test::writeBytes(dir / "r.xa", bytes);
    MusicStream m(dir / "r.xa", 0);
    std::vector<std::int16_t> skip;
    // Reading 30 bytes first shows that setRange drops the current position and decoder state: the
    // output below equals a fresh decode from byte 100.
    m.read(30, skip);
    m.setRange(100, 50);
    EXPECT_EQ(m.rangeStart(), 100u);
    // The end is clamped to the file length, so 100 + 50 = 150 becomes 120, leaving 20 bytes read
    // as 16 then 4.
    EXPECT_EQ(m.rangeEnd(), 120u);
    auto [counts, out] = drain(m, 16);
    EXPECT_EQ(counts, (Counts{16, 4, 0}));
    EXPECT_EQ(out, adpcm(Bytes(bytes.begin() + 100, bytes.end()), false));
    m.rewind();
    // rewind returns to the range start, not to byte 0.
    EXPECT_EQ(drain(m, 100).second, out);

    m.setRange(200, 10);
    // A start past the end is clamped to 120 as well, which gives an empty range.
    EXPECT_EQ(m.rangeStart(), 120u);
    EXPECT_EQ(m.rangeEnd(), 120u);
    EXPECT_EQ(drain(m, 8).first, (Counts{0}));

    // Sizes near 2^64 saturate instead of wrapping past the checks.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    m.setRange(5, huge);
    EXPECT_EQ(m.rangeStart(), 5u);
    EXPECT_EQ(m.rangeEnd(), 120u);
    // A unit count of 2^64-1 reads all 115 remaining bytes in one call.
    EXPECT_EQ(drain(m, huge).second, adpcm(Bytes(bytes.begin() + 5, bytes.end()), false));
    m.setRange(huge, huge);
    EXPECT_EQ(m.rangeStart(), 120u);
    EXPECT_EQ(m.rangeEnd(), 120u);
    // A zero size gives an empty range, so the first read returns 0.
    m.setRange(10, 0);
    EXPECT_EQ(drain(m, 8).first, (Counts{0}));
}

TEST(MusicStream, DecodedWav) {
    test::TempDir dir;
    test::WavLayout stereo;
    stereo.channels = 2;
    stereo.data = test::s16le(std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    test::writeBytes(dir / "s.wav", test::writeWavFile(stereo));
    MusicStream s(dir / "s.wav", 1);  // the flag does not count for a decoded file
    EXPECT_FALSE(s.streamed());
    EXPECT_FALSE(s.mono());
    // For a decoded file length counts frames: 10 stereo samples are 5 frames, read as 2, 2, then
    // 1.
    EXPECT_EQ(s.length(), 5u);
    auto [counts, out] = drain(s, 2);
    EXPECT_EQ(counts, (Counts{2, 2, 1, 0}));
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    s.setRange(2, 2);  // no effect
    // The drain above left the stream at its end, and setRange did not move it.
    EXPECT_EQ(drain(s, 2).first, (Counts{0}));
    s.rewind();
    EXPECT_EQ(drain(s, std::numeric_limits<std::uint64_t>::max()).second.size(), 10u);

    test::WavLayout mono = stereo;
    mono.channels = 1;
    mono.data = test::s16le(std::vector<std::int16_t>{1, 2, 3, 4, 5});
    test::writeBytes(dir / "m.WAV", test::writeWavFile(mono));
    MusicStream m(dir / "m.WAV", 0);
    EXPECT_TRUE(m.mono());
    // Mono decoded data comes out two samples per unit, and an odd tail counts as a unit: 5
    // samples give 3 units, the last holding one sample.
    EXPECT_EQ(m.length(), 3u);
    std::vector<std::int16_t> got;
    EXPECT_EQ(m.read(1, got), 1u);
    EXPECT_EQ(m.read(1, got), 1u);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(m.read(1, got), 1u);
    EXPECT_EQ(got, (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.read(1, got), 0u);
    m.rewind();
    EXPECT_EQ(drain(m, std::numeric_limits<std::uint64_t>::max()).first, (Counts{3, 0}));

    test::WavLayout quad = stereo;
    quad.channels = 4;
    test::writeBytes(dir / "q.wav", test::writeWavFile(quad));
    MusicStream q(dir / "q.wav", 0);
    EXPECT_EQ(q.length(), 2u);
    // With 4 channels only the first two of each frame are kept, and the partial frame 9, 10 is
    // dropped: 10 samples give 2 frames, {1,2} and {5,6}.
    EXPECT_EQ(drain(q, 8).second, (std::vector<std::int16_t>{1, 2, 5, 6}));
}

TEST(MusicStream, OpenFailures) {
    test::TempDir dir;
    try {
        MusicStream m(dir / "missing.xa", 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message holds the path exactly as it was given.
        EXPECT_EQ(std::string(e.what()), "cannot open " + (dir / "missing.xa").string());
    }
    // .OGG is decoded whole whatever the flag says, so a bad one fails at open.
    test::writeBytes(dir / "x.OGG", randomBytes(64, 3));
    EXPECT_THROW(MusicStream(dir / "x.OGG", 1), std::runtime_error);
    test::writeBytes(dir / "bad.wav", randomBytes(64, 3));
    // A .wav file is decoded whole too, so random bytes fail at open.
    EXPECT_THROW(MusicStream(dir / "bad.wav", 1), std::runtime_error);
}

// A FIFO would block the open until some writer came; a folder opens but
// has no bytes. Neither is streamed.
TEST(MusicStream, OnlyRegularFilesAreStreamed) {
    test::TempDir dir;
    const auto fifo = dir / "pipe.xa";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.xa");
    // Both paths end in .xa, which would select streaming, yet each fails with the same message as
    // a missing file.
    for (const auto& path : {fifo, dir / "folder.xa"})
        EXPECT_EQ(test::errorOf<std::runtime_error>([&] { MusicStream m(path, 0); }),
                  "cannot open " + path.string());
}

// Ogg files are decoded whole; the unit follows the channel count, and what
// is handed out matches oggdec's decode.
TEST(MusicStream, DecodedOgg) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::requireTool("oggdec");
    test::TempDir dir;
    for (unsigned channels : {1u, 2u}) {
        SCOPED_TRACE(channels);
        const auto ogg = test::oggencNoise(dir.path(), 22050, channels, 2, 0.4);
        const std::vector<std::int16_t> ref = test::oggdecS16(ogg, dir.path());
        MusicStream m(ogg, channels == 1 ? 0 : 1);  // the flag does not count
        EXPECT_FALSE(m.streamed());
        EXPECT_EQ(m.mono(), channels == 1);
        // The same unit rule as WAV: stereo length counts frames, and mono length counts sample
        // pairs rounded up.
        EXPECT_EQ(m.length(), channels == 1 ? (ref.size() + 1) / 2 : ref.size() / 2);
        auto [counts, out] = drain(m, 1000);
        ASSERT_EQ(out.size(), ref.size());
        int worst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - ref[i]));
        // Each sample may differ from oggdec's by at most 2, but the sample count must match
        // exactly.
        EXPECT_LE(worst, 2);
    }

    // A comment header that claims 726316203 comments fails the open with the
    // Ogg reader's message.
    const Bytes base = test::readBytes(test::oggencNoise(dir.path(), 8000, 1, 0, 0.2));
    const auto broken = dir / "broken.ogg";
    test::writeBytes(
        broken, test::withVorbisHeaders(
                    base, test::vorbisComment({.vendor = std::string(51, 'v'), .claimedCount = 726316203u}),
                    std::nullopt));
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { MusicStream m(broken, 0); }),
              "cannot decode Ogg Vorbis " + broken.string());
}

TEST(MusicStream, IsSpeechPath) {
    // In the true cases, speech is a whole path component in any letter case, with a folder before
    // it and another between it and the file name. Speech at the top, speech directly holding the
    // file, and a longer word such as speeches all fail to match.
    const struct {
        const char* path;
        bool speech;
    } cases[] = {
        {"track/SPEECH/english/a.xa", true},
        {"/data/Datas/track/speech/fr/b.xa", true},
        {"speech/a.xa", false},
        {"track/speech/a.xa", false},
        {"a.xa", false},
        {"/speech/a.xa", false},
        {"music/english/a.xa", false},
        {"x/speeches/en/a.xa", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSpeechPath(c.path), c.speech) << c.path;
}

TEST(MusicStream, SineFromAudioop) {
    test::requireTool("python3");
    test::TempDir dir;
    std::filesystem::create_directories(dir / "track/speech/english");
    const struct {
        const char* name;
        int channels;
    } files[] = {{"track/music.xa", 2}, {"track/speech/english/line.xa", 1}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const auto path = dir / f.name;
        // writeImaAdpcmSine needs python3; it writes the file and returns the reference samples
        // for it.
        const std::vector<std::int16_t> ref = test::writeImaAdpcmSine(path, f.channels, 20000, dir.path());
        // The speech file has one channel, so it is read as mono only if isSpeechPath returns true
        // for its path; the music file stays stereo.
        MusicStream m(path, isSpeechPath(path) ? 1 : 0);
        EXPECT_EQ(m.mono(), f.channels == 1);
        auto [counts, out] = drain(m, 4096);  // chunk boundaries carry the decoder state
        EXPECT_EQ(out, ref);
    }
}

}  // namespace
}  // namespace tn
