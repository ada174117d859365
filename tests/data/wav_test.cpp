/*
 * Tests the WAV reader: parseWav decodes an in-memory RIFF/WAVE image built by test::writeWavFile
 * or patched by hand, and readWav opens a path and picks a decoder by extension. The early tests
 * cover each sample encoding's conversion to 16-bit, the chunk walk, the smpl loop fields and
 * every error message. The later tests build files with ffmpeg, sox, python3, oggenc and oggdec,
 * and compare against those tools' own decodes.
 */
#include "data/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "data/error.h"
#include "data/ogg_vorbis.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/pcm_tools.h"
#include "support/tools.h"
#include "support/wav_file_writer.h"

namespace tn {
namespace {

using test::shellQuote;
using test::WavLayout;
using Bytes = std::vector<std::uint8_t>;

// Every in-memory parse uses the name t.wav, so the expected error texts below all begin "WAV
// t.wav:".
PcmSound parse(const Bytes& b) {
    return parseWav(b, "t.wav");
}

// Only channels and data are set; the rest keeps WavLayout's defaults, which the tests rely on
// being 16-bit PCM at 44100 Hz.
WavLayout s16Layout(std::uint16_t channels, std::vector<std::int16_t> samples) {
    WavLayout s;
    s.channels = channels;
    s.data = test::s16le(samples);
    return s;
}

// Unsigned 8-bit maps v to (v - 128) * 256: 0x00 gives -32768, 0xFF gives 127 * 256 = 32512 and
// 0x01 gives -32512.
TEST(Wav, IntegerEncodings) {
    WavLayout u8;
    u8.channels = 1;
    u8.bits = 8;
    u8.data = {0x00, 0x80, 0xFF, 0x01};
    EXPECT_EQ(parse(test::writeWavFile(u8)).samples, (std::vector<std::int16_t>{-32768, 0, 32512, -32512}));

    WavLayout s24;
    s24.channels = 1;
    s24.bits = 24;
    // 24-bit keeps the top 16 bits with an arithmetic shift of 8: 0x7FFFFF gives 0x7FFF, 255 gives
    // 0, 256 gives 1 and -1 stays -1 because the shift rounds down.
    s24.data = test::s24le(std::vector<std::int32_t>{0x7FFFFF, -0x800000, 255, 256, -1});
    EXPECT_EQ(parse(test::writeWavFile(s24)).samples, (std::vector<std::int16_t>{32767, -32768, 0, 1, -1}));

    WavLayout s32 = s24;
    s32.bits = 32;
    // 32-bit drops the low 16 bits the same way, so 0xFFFF becomes 0 and 0x10000 becomes 1.
    s32.data = test::s32le(
        std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF, 0xFFFF, 0x10000});
    EXPECT_EQ(parse(test::writeWavFile(s32)).samples, (std::vector<std::int16_t>{-32768, 32767, 0, 1}));

    // 1001 samples of 16-bit stereo: 500 frames; a partial sample is dropped too.
    std::vector<std::int16_t> many(1001);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::int16_t>(i * 61);
    WavLayout st = s16Layout(2, many);
    // With the extra byte the data is 2003 bytes; at 4 bytes a frame that makes 500 whole frames,
    // and the last sample plus the byte are left over.
    st.data.push_back(7);
    const PcmSound p = parse(test::writeWavFile(st));
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sampleRate, 44100u);
    EXPECT_EQ(p.samples, std::vector<std::int16_t>(many.begin(), many.end() - 1));
    EXPECT_EQ(p.frames(), 500u);
}

// Tag 3 is IEEE float. Each value is clamped to [-1, 1], scaled by 32767 and rounded half away
// from zero. So -2.0 gives -32767, not -32768; 0.5 gives 16383.5, which rounds to 16384; NaN of
// either sign gives 0; infinity clamps to 32767.
TEST(Wav, FloatRoundingClampAndNan) {
    WavLayout f;
    f.tag = 3;
    f.bits = 32;
    f.channels = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.data = test::f32le(std::vector<float>{1.5f, -2.0f, 0.5f, -0.5f, 0.0f, nan, -nan,
                                            std::numeric_limits<float>::infinity(), 1.0f / 32767.0f});
    EXPECT_EQ(parse(test::writeWavFile(f)).samples,
              (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 0, 0, 0, 32767, 1}));
}

TEST(Wav, ExtensibleFormat) {
    WavLayout e = s16Layout(4, {1, 2, 3, 4, 5, 6, 7, 8});
    // The same 4-channel data read through the extensible fmt form must give the same samples as
    // the plain form.
    e.extensible = true;
    EXPECT_EQ(parse(test::writeWavFile(e)).samples, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    e.tag = 3;
    e.bits = 32;
    e.data = test::f32le(std::vector<float>{0.5f, -1.0f, 0, 0});
    EXPECT_EQ(parse(test::writeWavFile(e)).samples, (std::vector<std::int16_t>{16384, -32767, 0, 0}));
    // The error reports format 2, the tag carried inside the extensible form, together with the 32
    // bits left over from the float case.
    e.tag = 2;  // ADPCM inside the extensible form
    EXPECT_EQ(test::errorOf([&] { parse(test::writeWavFile(e)); }),
              "WAV t.wav: unsupported encoding (format 2, 32 bits): save as 16-bit PCM");
}

TEST(Wav, ChunksLoopsAndLastData) {
    WavLayout s = s16Layout(1, {1, 2, 3});
    // The smpl chunk stores an inclusive loop end; the reader adds one, so 499 becomes the
    // exclusive end 500.
    s.loop = {100, 499};
    PcmSound p = parse(test::writeWavFile(s));
    EXPECT_EQ(p.loopStart, 100u);
    EXPECT_EQ(p.loopEnd, 500u);

    // A loop count of 0, a short chunk, and an inclusive end that has no
    // exclusive form in 32 bits give no loop.
    Bytes noLoops = test::writeWavFile(s);
    test::ByteWriter w{noLoops};
    // The loop count sits 28 bytes into the smpl body, after the 8-byte chunk header; zeroing it
    // leaves the chunk with no loop.
    w.put32(test::findWavChunk(noLoops, "smpl") + 8 + 28, 0);
    EXPECT_EQ(parse(w.bytes).loopEnd, 0u);
    s.loop = std::nullopt;
    Bytes shortSmpl = test::smplData(std::pair<std::uint32_t, std::uint32_t>{1, 2});
    // 59 bytes is one short of a body holding its one 24-byte loop, so the whole chunk is ignored.
    shortSmpl.resize(59);
    s.extraChunks = {{"smpl", shortSmpl}};
    EXPECT_EQ(parse(test::writeWavFile(s)).loopEnd, 0u);
    s.extraChunks.clear();
    // An inclusive end of 0xFFFFFFFF plus one does not fit in 32 bits, so both start and end come
    // back 0, not just the end.
    s.loop = {5, 0xFFFFFFFF};
    p = parse(test::writeWavFile(s));
    EXPECT_EQ(p.loopStart, 0u);
    EXPECT_EQ(p.loopEnd, 0u);

    // Two data chunks (odd-sized chunk between them): the last one counts.
    s = s16Layout(1, {1, 2, 3});
    // The extra chunks come before the layout's own data chunk. The 3-byte junk chunk is followed
    // by a pad byte, which the walker must skip to reach the last data chunk.
    s.extraChunks = {{"data", test::s16le(std::vector<std::int16_t>{9, 9})}, {"junk", Bytes{1, 2, 3}}};
    EXPECT_EQ(parse(test::writeWavFile(s)).samples, (std::vector<std::int16_t>{1, 2, 3}));

    // No data chunk: no samples, no error (in every width).
    s.extraChunks.clear();
    s.hasData = false;
    // Without a data chunk, each width still takes its channel count from fmt.
    for (std::uint16_t bits : {8, 16, 24, 32}) {
        s.bits = bits;
        p = parse(test::writeWavFile(s));
        EXPECT_TRUE(p.samples.empty());
        EXPECT_EQ(p.channels, 1);
    }

    // A chunk reaching exactly to the end of the file is accepted.
    s = s16Layout(1, {1, 2});
    EXPECT_EQ(parse(test::writeWavFile(s)).samples.size(), 2u);

    // An odd-sized last chunk whose pad byte is missing ends the walk cleanly.
    WavLayout odd;
    odd.channels = 1;
    odd.bits = 8;
    odd.data = {0x00, 0x80, 0xFF};
    Bytes noPad = test::writeWavFile(odd);
    // The 3-byte data chunk is odd, so the writer added a zero pad byte at the end; removing it
    // makes the chunk end exactly at the end of the file.
    ASSERT_EQ(noPad.back(), 0);
    noPad.pop_back();
    EXPECT_EQ(parse(noPad).samples, (std::vector<std::int16_t>{-32768, 0, 32512}));
}

TEST(Wav, Errors) {
    const Bytes good = test::writeWavFile(s16Layout(1, {1, 2}));
    const std::size_t data = test::findWavChunk(good, "data");
    // Copies the good file and overwrites one little-endian field, 4 bytes wide or 2 when width is
    // not 4.
    auto with = [&](std::size_t at, std::uint32_t v, int width = 4) {
        test::ByteWriter w{good};
        width == 4 ? w.put32(at, v) : w.put16(at, v);
        return w.bytes;
    };
    // A fmt chunk of 14 bytes is shorter than the 16 the reader needs, and it is reported like a
    // missing one.
    Bytes shortFmtFile =
        test::riffWave({test::wavChunk("fmt ", Bytes(14, 1)), test::wavChunk("data", Bytes(2, 0))});
    auto layout = [](std::uint16_t tag, std::uint16_t bits) {
        WavLayout s = s16Layout(1, {});
        s.tag = tag;
        s.bits = bits;
        return test::writeWavFile(s);
    };
    struct Case {
        Bytes file;
        // Offset 8 is the form type, 20 onwards the fmt body (channels at 22, rate at 24), 16 the
        // fmt size and data + 4 the data size. A size of 0xFFFFFFFF or 0xFFFFFFF0 must be refused
        // rather than wrapping an offset past the end.
        std::string message;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 11), "WAV t.wav: not RIFF/WAVE"},
        {with(8, 0x45564157 ^ 0x20), "WAV t.wav: not RIFF/WAVE"},
        {Bytes(good.begin(), good.begin() + 19), "WAV t.wav: no fmt chunk"},
        {test::riffWave({test::wavChunk("junk", Bytes{})}), "WAV t.wav: no fmt chunk"},
        {shortFmtFile, "WAV t.wav: no fmt chunk"},
        {with(22, 0, 2), "WAV t.wav: no fmt chunk"},  // channels 0
        {with(24, 0), "WAV t.wav: no fmt chunk"},     // rate 0
        {with(data + 4, 5), "WAV t.wav: chunk past end of file"},
        {with(data + 4, 0xFFFFFFFF), "WAV t.wav: chunk past end of file"},
        {with(16, 0xFFFFFFF0), "WAV t.wav: chunk past end of file"},
        {layout(3, 8), "WAV t.wav: unsupported encoding (format 3, 8 bits): save as 16-bit PCM"},
        {layout(3, 64), "WAV t.wav: unsupported encoding (format 3, 64 bits): save as 16-bit PCM"},
        {layout(2, 4), "WAV t.wav: unsupported encoding (format 2, 4 bits): save as 16-bit PCM"},
        {layout(1, 12), "WAV t.wav: unsupported encoding (format 1, 12 bits): save as 16-bit PCM"},
        {layout(1, 0), "WAV t.wav: unsupported encoding (format 1, 0 bits): save as 16-bit PCM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { parse(c.file); }), c.message);

    // One byte past the end is refused, exactly to the end accepted.
    Bytes exact = good;
    // The good file ends with its even-sized data chunk, so dropping one byte leaves that chunk
    // one byte past the end.
    exact.pop_back();
    EXPECT_EQ(test::errorOf([&] { parse(exact); }), "WAV t.wav: chunk past end of file");

    // Through a path: the path names the file; a missing file is readFile's error.
    test::TempDir dir;
    const auto bad = dir / "bad.wav";
    test::writeBytes(bad, Bytes(good.begin(), good.begin() + 11));
    try {
        // Through readWav the full path takes the place of t.wav in the message.
        readWav(bad);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_EQ(std::string(e.what()), "WAV " + bad.string() + ": not RIFF/WAVE");
    }
    try {
        readWav(dir / "missing.wav");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + (dir / "missing.wav").string());
    }
}

TEST(Wav, ExtensionsSelectTheDecoder) {
    test::TempDir dir;
    const Bytes wav = test::writeWavFile(s16Layout(1, {4, 5}));
    // Only a final .ogg extension, in any case, selects the Ogg decoder. No extension, .wave,
    // upper-case .WAV and a.ogg.wav are all parsed as WAV.
    for (const char* name : {"a.wave", "noext", "a.WAV", "a.ogg.wav"}) {
        test::writeBytes(dir / name, wav);
        EXPECT_EQ(readWav(dir / name).samples, (std::vector<std::int16_t>{4, 5})) << name;
    }
    // A WAV file named .OGG goes to the Ogg decoder, which refuses it.
    for (const char* name : {"a.OGG", "b.ogg", "c.Ogg"}) {
        test::writeBytes(dir / name, wav);
        try {
            readWav(dir / name);
            FAIL() << name;
        } catch (const FormatError&) {
            FAIL() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot decode Ogg Vorbis " + (dir / name).string());
        }
    }
}

// Files made by outside tools read back equal to ffmpeg's 16-bit decode.
TEST(Wav, OutsideToolFilesEqualFfmpeg) {
    test::requireTool("ffmpeg");
    test::requireTool("sox");
    test::requireTool("python3");
    test::TempDir dir;
    struct Made {
        std::string name;
        std::string command;
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // Two 32 kHz mono sources, a sine and pink noise, merged into one stereo stream.
    const std::string src =
        "-f lavfi -i 'sine=frequency=330:sample_rate=32000:duration=0.4' "
        "-f lavfi -i 'anoisesrc=color=pink:sample_rate=32000:duration=0.4:amplitude=0.6' "
        "-filter_complex '[0][1]amerge=inputs=2' ";
    // One sine spread over six 5.1 channels with different gains, two of them negative, so channel
    // order and sign both show up in the comparison.
    const std::string six =
        "-f lavfi -i 'sine=frequency=220:sample_rate=48000:duration=0.3' "
        "-filter_complex 'pan=5.1|FL=c0|FR=0.5*c0|FC=-0.7*c0|LFE=0.1*c0|BL=0.9*c0|BR=-1*c0' ";
    const auto p = [&](const char* n) { return shellQuote((dir / n).string()); };
    const Made made[] = {
        {"s16.wav", "ffmpeg -nostdin -v error -y " + src + "-c:a pcm_s16le " + p("s16.wav"), 2, 32000},
        {"s24.wav", "ffmpeg -nostdin -v error -y " + src + "-c:a pcm_s24le " + p("s24.wav"), 2, 32000},
        {"s32.wav", "ffmpeg -nostdin -v error -y " + src + "-c:a pcm_s32le " + p("s32.wav"), 2, 32000},
        {"u8.wav", "ffmpeg -nostdin -v error -y " + src + "-c:a pcm_u8 " + p("u8.wav"), 2, 32000},
        {"six.wav", "ffmpeg -nostdin -v error -y " + six + "-c:a pcm_s16le " + p("six.wav"), 6, 48000},
        {"six24.wav", "ffmpeg -nostdin -v error -y " + six + "-c:a pcm_s24le " + p("six24.wav"), 6, 48000},
        {"sox16.wav", "sox -n -r 22050 -c 2 -b 16 " + p("sox16.wav") + " synth 0.5 sine 440 pinknoise", 2,
         22050},
        {"sox8.wav", "sox -n -r 11025 -c 1 -b 8 " + p("sox8.wav") + " synth 0.5 sine 440", 1, 11025},
        {"sox24.wav",
         "sox -n -r 44100 -c 3 -b 24 " + p("sox24.wav") + " synth 0.2 sine 440 square 300 noise gain -8", 3,
         44100},
        {"py.wav",
         "python3 -c " +
             shellQuote("import wave, math, struct, sys\n"
                        "w = wave.open(sys.argv[1], 'wb')\n"
                        "w.setnchannels(2); w.setsampwidth(2); w.setframerate(16000)\n"
                        "w.writeframes(b''.join(struct.pack('<hh', int(30000*math.sin(i/9)), "
                        "int(-20000*math.cos(i/4))) for i in range(3001)))\n"
                        "w.close()\n") +
             " " + p("py.wav"),
         2, 16000},
    };
    // Each file is made, read with readWav, and compared sample for sample with ffmpeg's 16-bit
    // decode of the same file; the trace names the failing file.
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        test::runOrThrow(m.command);
        const PcmSound s = readWav(dir / m.name);
        EXPECT_EQ(s.channels, m.channels);
        EXPECT_EQ(s.sampleRate, m.rate);
        EXPECT_EQ(s.samples, test::ffmpegS16(dir / m.name, dir.path()));
    }
}

// ffmpeg scales float to 16 bits its own way: the expected values follow our
// rule (clamp, times 32767, round half away from zero) on ffmpeg's raw floats.
TEST(Wav, FloatFromFfmpeg) {
    test::requireTool("ffmpeg");
    test::TempDir dir;
    const auto wav = dir / "f.wav";
    const auto raw = dir / "f.raw";
    // The amplitude 1.7 drives the first channel past full scale, so the clamp is exercised.
    test::runOrThrow(
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "'aevalsrc=exprs=1.7*sin(2*PI*500*t)|0.9*sin(2*PI*37*t)+0.09*random(0):s=24000:d=0.3' "
        "-c:a pcm_f32le " +
        shellQuote(wav.string()));
    // A second ffmpeg run dumps the same floats raw, and the expected samples are computed from
    // them below without using the WAV reader.
    test::runOrThrow("ffmpeg -nostdin -v error -y -i " + shellQuote(wav.string()) +
                     " -f f32le -c:a pcm_f32le " + shellQuote(raw.string()));
    const auto floats = test::readF32le(raw);
    std::vector<std::int16_t> expected;
    for (float f : floats) {
        const double c = std::max(-1.0, std::min(1.0, static_cast<double>(f)));
        // std::round rounds halves away from zero, matching the reader's rule.
        expected.push_back(static_cast<std::int16_t>(std::round(c * 32767.0)));
    }
    const PcmSound s = readWav(wav);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 24000u);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(s.samples, expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 32767), 0);  // the clamp was reached
}

TEST(Wav, OggVorbisMatchesOggdec) {
    test::requireTool("sox");
    test::requireTool("oggenc");
    test::requireTool("oggdec");
    test::TempDir dir;
    const auto src = dir / "src.wav";
    // The upper-case .OGG name also checks that the extension match ignores case.
    const auto ogg = dir / "music.OGG";
    const auto back = dir / "back.wav";
    test::runOrThrow("sox -n -r 44100 -c 2 -b 16 " + shellQuote(src.string()) +
                     " synth 1.3 sine 440 sine 660 gain -3");
    test::runOrThrow("oggenc -Q -q 4 -o " + shellQuote(ogg.string()) + " " + shellQuote(src.string()));
    test::runOrThrow("oggdec -Q -o " + shellQuote(back.string()) + " " + shellQuote(ogg.string()));
    const PcmSound ours = readWav(ogg);
    const PcmSound ref = readWav(back);
    EXPECT_EQ(ours.channels, 2);
    EXPECT_EQ(ours.sampleRate, 44100u);
    EXPECT_EQ(ours.loopEnd, 0u);
    // Frame counts must match exactly, while sample values may differ from oggdec's by at most 2.
    ASSERT_EQ(ours.frames(), ref.frames());
    int worst = 0;
    for (std::size_t i = 0; i < ours.samples.size(); ++i)
        worst = std::max(worst, std::abs(ours.samples[i] - ref.samples[i]));
    EXPECT_LE(worst, 2);

    // Past the decoded-length ceiling the file is refused whole.
    try {
        // The second argument caps the decoded sample count: one below the real total refuses the
        // file, and exactly the total returns the same samples.
        readOggVorbis(ogg, ours.samples.size() - 1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot decode Ogg Vorbis " + ogg.string());
    }
    EXPECT_EQ(readOggVorbis(ogg, ours.samples.size()).samples, ours.samples);

    try {
        // A missing .ogg file gives the Ogg decode message, not readFile's "cannot open".
        readWav(dir / "missing.ogg");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot decode Ogg Vorbis " + (dir / "missing.ogg").string());
    }
}

}  // namespace
}  // namespace tn
