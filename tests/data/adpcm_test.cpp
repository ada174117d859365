/*
 * Checks the IMA ADPCM decoder against hand-worked values, empty input, clamping of predictor and
 * step index, nibble order in both layouts and the carry-over of state between calls, and against
 * Python's audioop and ffmpeg's ima4 decoding of the same streams.
 */
#include "data/adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/aiff_writer.h"
#include "support/pcm_tools.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::shellQuote;

// Decodes into a fresh vector with the caller's state, so a test can check both the samples and
// where the state ended.
std::vector<std::int16_t> decode(const std::vector<std::uint8_t>& in, bool mono, AdpcmState& st) {
    std::vector<std::int16_t> out;
    decodeImaAdpcm(in.data(), in.size(), mono, st, out);
    return out;
}

// Fixed seed: the same n and seed always give the same bytes, so failures reproduce.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Each sample is rounded, not clamped, so amp must stay within the int16 range.
std::vector<std::int16_t> sine(std::size_t n, double freq, double rate, double amp, double phase = 0) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(amp * std::sin(phase + 2 * M_PI * freq * double(i) / rate)));
    return s;
}

TEST(Adpcm, WorkedValues) {
    AdpcmState st;
    EXPECT_EQ(decode({0x00}, true, st), (std::vector<std::int16_t>{0, 0}));
    EXPECT_EQ(st.index0, 0);

    st = {};
    // Low nibble first: the 11 comes from the low 7; the high 7, at index 8's step of 16, adds 2 +
    // 16 + 8 + 4 = 30 and moves the index on to 16.
    EXPECT_EQ(decode({0x77}, true, st), (std::vector<std::int16_t>{11, 41}));
    EXPECT_EQ(st.index0, 16);
    EXPECT_EQ(st.predictor0, 41);
    EXPECT_EQ(st.predictor1, 0);  // mono leaves the second channel alone
    EXPECT_EQ(st.index1, 0);

    // The low nibble alone: step 7 adds 11 and moves the index to 8.
    st = {};
    EXPECT_EQ(st.decodeNibble(0x7), 11);
    EXPECT_EQ(st.index0, 8);
    EXPECT_EQ(st.decodeNibble(0xF7), 41);                     // only the low 4 bits count
    EXPECT_EQ(st.decodeNibble(0xF), 41 - (4 + 34 + 17 + 8));  // step 34 at index 16
}

TEST(Adpcm, EmptyInputLeavesStateAndOutput) {
    AdpcmState st{123, 40, -7, 3};
    std::vector<std::int16_t> out{5, 6};
    // A null pointer with zero length is accepted; the output is appended to, not cleared, and no
    // state changes.
    decodeImaAdpcm(nullptr, 0, false, st, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{5, 6}));
    EXPECT_EQ(st.predictor0, 123);
    EXPECT_EQ(st.index0, 40);
    EXPECT_EQ(st.predictor1, -7);
    EXPECT_EQ(st.index1, 3);
}

TEST(Adpcm, SaturatesAndKeepsIndexInRange) {
    AdpcmState st;
    // 400 bytes of 0x77 give 800 steps of +7: the predictor climbs to the clamp at 32767 and the
    // index to its top, 88.
    auto up = decode(std::vector<std::uint8_t>(400, 0x77), true, st);
    EXPECT_EQ(up.back(), 32767);
    EXPECT_EQ(st.index0, 88);
    EXPECT_EQ(*std::max_element(up.begin(), up.end()), 32767);
    st = {};
    // 0xFF sets the sign bit in both nibbles, so the predictor falls to the clamp at -32768.
    auto down = decode(std::vector<std::uint8_t>(400, 0xFF), true, st);
    EXPECT_EQ(down.back(), -32768);
    EXPECT_EQ(*std::min_element(down.begin(), down.end()), -32768);

    // Random input in both layouts: indices stay in 0..88 after every byte.
    for (bool mono : {true, false}) {
        st = {};
        for (std::uint8_t b : randomBytes(20000, mono ? 1 : 2)) {
            std::vector<std::int16_t> out;
            // One byte per call, so the index range is checked after every byte and not only at
            // the end.
            decodeImaAdpcm(&b, 1, mono, st, out);
            ASSERT_LE(st.index0, 88);
            ASSERT_LE(st.index1, 88);
        }
    }
}

TEST(Adpcm, StereoInterleavesAndMonoMatchesNibbleDecoder) {
    const auto in = randomBytes(1000, 3);
    AdpcmState st;
    const auto stereo = decode(in, false, st);
    // Stereo gives one frame per byte: the low nibble is the left sample, the high nibble the
    // right, each decoded with its own channel state.
    ASSERT_EQ(stereo.size(), 2 * in.size());
    AdpcmState left, right;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], left.decodeNibble(in[i] & 15));
        ASSERT_EQ(stereo[2 * i + 1], right.decodeNibble(in[i] >> 4));
    }
    // The right channel's state lives in predictor1/index1 and must equal that of a mono decoder
    // fed only the high nibbles.
    EXPECT_EQ(st.predictor1, right.predictor0);
    EXPECT_EQ(st.index1, right.index0);

    // Mono: low nibble first; decoding in two calls equals one call (the state
    // carries over) and appends to what is already there.
    AdpcmState one, two, ref;
    const auto whole = decode(in, true, one);
    std::vector<std::int16_t> parts{-1};
    // Split at 333 bytes so the second call starts from the state the first one left behind.
    decodeImaAdpcm(in.data(), 333, true, two, parts);
    decodeImaAdpcm(in.data() + 333, in.size() - 333, true, two, parts);
    ASSERT_EQ(parts.size(), whole.size() + 1);
    EXPECT_EQ(parts[0], -1);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), parts.begin() + 1));
    for (std::size_t i = 0; i < in.size(); ++i) {
        // ref decodes the low nibble and then the high nibble of each byte, with one state shared
        // by both.
        ASSERT_EQ(whole[2 * i], ref.decodeNibble(in[i]));
        ASSERT_EQ(whole[2 * i + 1], ref.decodeNibble(in[i] >> 4));
    }
}

// Python's audioop decoder reads the high nibble first: each byte's nibbles
// are swapped for mono; stereo is split into two mono nibble streams.
constexpr std::string_view kAudioopDecode = R"(
import audioop, sys
data = open(sys.argv[1], 'rb').read()
mono = sys.argv[2] == '1'
def pack(nibbles):
    return bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
if mono:
    pcm, _ = audioop.adpcm2lin(pack([n for b in data for n in (b & 15, b >> 4)]), 2, None)
else:
    left, _ = audioop.adpcm2lin(pack([b & 15 for b in data]), 2, None)
    right, _ = audioop.adpcm2lin(pack([b >> 4 for b in data]), 2, None)
    pcm = b''.join(left[2*i:2*i+2] + right[2*i:2*i+2] for i in range(len(data)))
open(sys.argv[3], 'wb').write(pcm)
)";

TEST(Adpcm, EqualsAudioopAndFfmpegIma4) {
    test::requireTool("python3");
    test::requireTool("ffmpeg");
    test::TempDir dir;
    // Random nibbles (saturating, all step sizes) and a quiet-to-loud sine
    // encoded by our test encoder; lengths are whole ima4 packets.
    std::vector<std::int16_t> wave = sine(2 * 64 * 40, 440, 22050, 12000);
    // Scaled by i / size so the amplitude rises linearly from 0 towards 12000 over the 5120
    // samples.
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<std::int16_t>(wave[i] * double(i) / double(wave.size()));
    const std::vector<std::vector<std::uint8_t>> streams = {
        randomBytes(64 * 40, 7), test::encodeImaAdpcm(wave, true), test::encodeImaAdpcm(wave, false)};
    int k = 0;
    for (const auto& stream : streams) {
        for (bool mono : {true, false}) {
            SCOPED_TRACE(testing::Message() << "stream " << k << (mono ? " mono" : " stereo"));
            const auto in = dir / ("s" + std::to_string(k) + ".bin");
            const auto ref = dir / ("s" + std::to_string(k) + ".ref");
            // The layout letter keeps the mono and stereo AIFF-C files apart; in and ref are
            // rewritten for each layout.
            const auto aifc = dir / ("s" + std::to_string(k) + (mono ? "m" : "s") + ".aifc");
            test::writeBytes(in, stream);
            AdpcmState st;
            const auto ours = decode(stream, mono, st);

            // The audioop script gets the input path, 1 or 0 for mono, and the output path, and
            // writes little-endian 16-bit samples.
            test::runPython(dir.path(), "decode.py", kAudioopDecode,
                            shellQuote(in.string()) + (mono ? " 1 " : " 0 ") + shellQuote(ref.string()));
            EXPECT_EQ(ours, test::readS16le(ref));

            // Wraps the same stream in an AIFF-C file with 1 or 2 channels at 22050 Hz for ffmpeg
            // to decode.
            test::runOrThrow(
                "python3 " + shellQuote((test::sourceDir() / "tests/support/ima4_aifc.py").string()) + " " +
                shellQuote(in.string()) + (mono ? " 1" : " 2") + " 22050 " + shellQuote(aifc.string()));
            EXPECT_EQ(ours, test::ffmpegS16(aifc, dir.path()));
        }
        ++k;
    }
}

}  // namespace
}  // namespace tn
