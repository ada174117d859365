/*
 * Tests writeWav and buildWav, which write 16-bit PCM WAV data with an optional smpl loop chunk
 * placed between fmt and data. The first test checks byte offsets and fields of the written file,
 * the second the arguments that are refused, and the third creation of parent folders and in-place
 * replacement. The last two read the files back through readWav and through Python's wave module,
 * ffprobe and soxi. The helpers read little-endian fields and 4-byte tags at absolute offsets.
 */
#include "data/wav_writer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "data/endian.h"
#include "data/wav.h"
#include "support/pcm_tools.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::shellQuote;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return loadU32LE(b.data() + at);
}
std::uint16_t u16At(const Bytes& b, std::size_t at) {
    return loadU16LE(b.data() + at);
}
std::string tagAt(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

TEST(WavWriter, LayoutWithoutAndWithLoop) {
    test::TempDir dir;
    const std::int16_t frame[] = {-2, 0x1234};
    ASSERT_TRUE(writeWav(dir / "a.wav", 2, 22050, frame, 2, 0, 0));
    Bytes b = test::readBytes(dir / "a.wav");
    // 48 bytes: the 12-byte RIFF header, the 24-byte fmt chunk, the 8-byte data header and 4 bytes
    // of samples; the RIFF size is the file length minus 8, here 40.
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(tagAt(b, 0), "RIFF");
    EXPECT_EQ(u32At(b, 4), 40u);
    EXPECT_EQ(tagAt(b, 8), "WAVE");
    EXPECT_EQ(tagAt(b, 12), "fmt ");
    EXPECT_EQ(u32At(b, 16), 16u);
    EXPECT_EQ(u16At(b, 20), 1);
    EXPECT_EQ(u16At(b, 22), 2);
    EXPECT_EQ(u32At(b, 24), 22050u);
    // Byte rate is channels * 2 * rate, here 4 * 22050, and block align is channels * 2 = 4.
    EXPECT_EQ(u32At(b, 28), 4 * 22050u);
    EXPECT_EQ(u16At(b, 32), 4);
    EXPECT_EQ(u16At(b, 34), 16);
    EXPECT_EQ(tagAt(b, 36), "data");
    EXPECT_EQ(u32At(b, 40), 4u);
    // Samples are stored little-endian: -2 becomes FE FF and 0x1234 becomes 34 12.
    EXPECT_EQ(Bytes(b.begin() + 44, b.end()), (Bytes{0xFE, 0xFF, 0x34, 0x12}));

    ASSERT_TRUE(writeWav(dir / "b.wav", 2, 22050, frame, 2, 0, 1));
    b = test::readBytes(dir / "b.wav");
    // The loop adds a 68-byte smpl chunk (8 header plus a 60-byte body with one loop), so 48 + 68
    // = 116.
    ASSERT_EQ(b.size(), 116u);
    EXPECT_EQ(u32At(b, 4), 108u);
    EXPECT_EQ(tagAt(b, 36), "smpl");
    // The list starts with the chunk size 60 and then follows the body: sample period in
    // nanoseconds, unity note 60, loop count 1 at index 8, and loop start and end at indices 12
    // and 13. The exclusive end 1 is stored inclusive as 0.
    const std::uint32_t smpl[] = {60, 0, 0, 1000000000u / 22050, 60, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < std::size(smpl); ++i)
        EXPECT_EQ(u32At(b, 40 + 4 * i), smpl[i]) << i;
    EXPECT_EQ(u32At(b, 52), 45351u);  // 1e9 / 22050 = 45351.47, cut
    EXPECT_EQ(tagAt(b, 104), "data");
    EXPECT_EQ(u32At(b, 108), 4u);

    // Loop fields; start >= end writes no smpl chunk.
    ASSERT_TRUE(writeWav(dir / "c.wav", 1, 44100, frame, 2, 7, 1000));
    b = test::readBytes(dir / "c.wav");
    // Offsets 88 and 92 are the loop's start and inclusive end; the exclusive end 1000 is stored
    // as 999, and the period is 1e9 / 44100 = 22675.7, cut to 22675.
    EXPECT_EQ(u32At(b, 88), 7u);
    EXPECT_EQ(u32At(b, 92), 999u);
    EXPECT_EQ(u32At(b, 52), 22675u);
    // The last pair also shows that an end of 0 with a huge start gives no loop.
    for (auto [start, end] : {std::pair{5u, 5u}, std::pair{6u, 5u}, std::pair{0xFFFFFFFFu, 0u}}) {
        ASSERT_TRUE(writeWav(dir / "d.wav", 1, 44100, frame, 2, start, end));
        EXPECT_EQ(test::readBytes(dir / "d.wav").size(), 48u);
    }

    // No samples: a valid 44-byte file; an odd count for stereo is written as given.
    ASSERT_TRUE(writeWav(dir / "e.wav", 2, 8000, nullptr, 0, 0, 0));
    b = test::readBytes(dir / "e.wav");
    EXPECT_EQ(b.size(), 44u);
    EXPECT_EQ(u32At(b, 40), 0u);
    ASSERT_TRUE(writeWav(dir / "f.wav", 2, 8000, frame, 1, 0, 0));
    // One sample in stereo gives 2 data bytes, so the file is 44 + 2 = 46 bytes.
    EXPECT_EQ(test::readBytes(dir / "f.wav").size(), 46u);
}

TEST(WavWriter, RefusesWhatCannotBeAValidFile) {
    test::TempDir dir;
    const std::int16_t s[] = {1, 2};
    EXPECT_FALSE(writeWav(dir / "a.wav", 0, 44100, s, 2, 0, 0));
    EXPECT_FALSE(writeWav(dir / "a.wav", -1, 44100, s, 2, 0, 0));
    // 65536 does not fit the 16-bit channel field.
    EXPECT_FALSE(writeWav(dir / "a.wav", 65536, 44100, s, 2, 0, 0));
    EXPECT_FALSE(writeWav(dir / "a.wav", 1, 0, s, 2, 0, 1));           // the sample period would divide by 0
    // Byte rate 2 * 2 * 0xFFFFFFFF needs more than 32 bits.
    EXPECT_FALSE(writeWav(dir / "a.wav", 2, 0xFFFFFFFF, s, 2, 0, 0));  // byte rate past 32 bits
    // 4 GiB of data (and the largest count that still overflows the RIFF
    // size) are refused before anything is allocated or read.
    EXPECT_FALSE(writeWav(dir / "a.wav", 1, 44100, s, std::size_t{1} << 31, 0, 0));
    // (0xFFFFFFFF - 36) / 2 + 1 = 2147483630 samples make 4294967260 data bytes, and 36 + that is
    // 2^32, one past the RIFF size field.
    EXPECT_FALSE(writeWav(dir / "a.wav", 1, 44100, s, (0xFFFFFFFFu - 36) / 2 + 1, 0, 0));
    // With a loop the header grows to 100 bytes (36 plus the 68-byte smpl chunk), so the
    // overflowing count moves down by 32 samples.
    EXPECT_FALSE(writeWav(dir / "a.wav", 1, 44100, s, (0xFFFFFFFFu - 100) / 2 + 1, 0, 1));
    EXPECT_TRUE(buildWav(1, 44100, s, 2, 0, 0).size() == 48u);
    // None of the refused calls has created the file.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
}

TEST(WavWriter, FoldersAndAtomicReplace) {
    test::TempDir dir;
    const std::int16_t s[] = {1, 2, 3, 4};
    // Missing parent folders x and y are created.
    ASSERT_TRUE(writeWav(dir / "x/y/z.wav", 1, 8000, s, 4, 0, 0));
    EXPECT_EQ(readWav(dir / "x/y/z.wav").samples, (std::vector<std::int16_t>{1, 2, 3, 4}));

    // Replacing a file leaves no temporary file beside it.
    ASSERT_TRUE(writeWav(dir / "x/y/z.wav", 1, 8000, s, 2, 0, 0));
    EXPECT_EQ(readWav(dir / "x/y/z.wav").samples, (std::vector<std::int16_t>{1, 2}));
    // After the replacement only z.wav is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "x/y"), {}), 1);

    // A parent that is a regular file: false, nothing thrown.
    test::writeText(dir / "plain", "x");
    EXPECT_FALSE(writeWav(dir / "plain/a.wav", 1, 8000, s, 4, 0, 0));
    EXPECT_FALSE(writeWav(dir / "plain/sub/a.wav", 1, 8000, s, 4, 0, 0));
    // The target is a folder: the rename fails and the folder stays.
    std::filesystem::create_directories(dir / "folder.wav/inner");
    // The rename cannot replace a folder, so the call returns false and the folder and its
    // contents are left as they were.
    EXPECT_FALSE(writeWav(dir / "folder.wav", 1, 8000, s, 4, 0, 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.wav/inner"));
}

TEST(WavWriter, RoundTripKeepsTheLoop) {
    test::TempDir dir;
    std::vector<std::int16_t> s(3000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(i * 977);
    // Loop 100..1500 is stored as inclusive 1499 and must come back from readWav as the exclusive
    // 1500.
    ASSERT_TRUE(writeWav(dir / "l.wav", 2, 32000, s.data(), s.size(), 100, 1500));
    const PcmSound p = readWav(dir / "l.wav");
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 32000u);
    EXPECT_EQ(p.samples, s);
    EXPECT_EQ(p.loopStart, 100u);
    EXPECT_EQ(p.loopEnd, 1500u);
}

// Python's wave, ffprobe and soxi read our files with the right channels,
// rate and length; Python reads the smpl loop fields.
TEST(WavWriter, OutsideToolsReadOurFiles) {
    test::requireTool("python3");
    test::requireTool("ffprobe");
    test::requireTool("soxi");
    test::TempDir dir;
    struct Case {
        int channels;
        std::uint32_t rate;
        std::size_t frames;
        std::uint32_t loopStart, loopEnd;
    } cases[] = {
        {1, 22050, 4410, 0, 0}, {2, 44100, 10000, 250, 9000}, {1, 11025, 0, 0, 0}, {2, 8000, 1, 0, 1}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        std::vector<std::int16_t> s(c.frames * static_cast<std::size_t>(c.channels));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>(i * 31337);
        const auto path = dir / fmt::format("o{}.wav", k++);
        ASSERT_TRUE(writeWav(path, c.channels, c.rate, s.data(), s.size(), c.loopStart, c.loopEnd));
        const std::string q = shellQuote(path.string());

        // The script checks that the data chunk is at the end of the file. It finds the smpl chunk
        // and prints the loop count, start and end from 28 bytes into its body, or "none" when
        // there is no smpl chunk.
        const std::string py = test::runOrThrow(
            "python3 -c " +
            shellQuote("import wave, struct, sys\n"
                       "w = wave.open(sys.argv[1]); f = w.readframes(w.getnframes())\n"
                       "assert f == open(sys.argv[1], 'rb').read()[-len(f):] if f else True\n"
                       "b = open(sys.argv[1], 'rb').read(); i = b.find(b'smpl')\n"
                       "loop = struct.unpack('<9I', b[i + 8 + 28:i + 8 + 64]) if i >= 0 else None\n"
                       "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(),\n"
                       "      '%d %d %d' % (loop[0], loop[4], loop[5]) if loop else 'none')\n") +
            " " + q);
        const std::string loop =
            c.loopStart < c.loopEnd ? fmt::format("1 {} {}", c.loopStart, c.loopEnd - 1) : "none";
        EXPECT_EQ(py, fmt::format("{} {} 2 {} {}\n", c.channels, c.rate, c.frames, loop));

        const std::string probe = test::runOrThrow(
            "ffprobe -v error -select_streams a:0 -count_packets -show_entries "
            "stream=codec_name,channels,sample_rate,bits_per_sample,duration_ts -of csv=p=0 " +
            q);
        // ffprobe has no duration for an empty data chunk.
        const std::string frames = c.frames == 0 ? "N/A" : std::to_string(c.frames);
        EXPECT_EQ(probe, fmt::format("pcm_s16le,{},{},16,{}\n", c.rate, c.channels, frames));

        // soxi is asked separately for channels, rate, sample count per channel and bit depth.
        EXPECT_EQ(test::runOrThrow("soxi -c " + q), fmt::format("{}\n", c.channels));
        EXPECT_EQ(test::runOrThrow("soxi -r " + q), fmt::format("{}\n", c.rate));
        EXPECT_EQ(test::runOrThrow("soxi -s " + q), fmt::format("{}\n", c.frames));
        EXPECT_EQ(test::runOrThrow("soxi -b " + q), "16\n");
    }
}

}  // namespace
}  // namespace tn
