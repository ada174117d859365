/*
 * Tests the AIFF parser and the sound-bank loader on files built by the test writer: the chunk
 * walk and its error messages with offsets, 80-bit sample rates, 8- and 16-bit PCM and ADPCM
 * lengths with the truncation flag, loop points from MARK and INST, bank tables whose bad entries
 * become empty sounds, and the per-bank limits on decoded samples and walked chunks. The last
 * tests compare decoding with files and references made by Python's aifc and audioop and by
 * ffmpeg.
 */
#include "data/aiff.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "data/adpcm.h"
#include "data/error.h"
#include "support/aiff_writer.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/pcm_tools.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::AiffLayout;
using test::shellQuote;
using Bytes = std::vector<std::uint8_t>;

// Sample i is i * step modulo 65536, shifted down by 32768, so it starts at -32768 and wraps; with
// step 37, sample 1 is -32731.
std::vector<std::int16_t> ramp(std::size_t n, int step = 37) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>((static_cast<int>(i) * step) % 65536 - 32768);
    return s;
}

// Holds exactly frames * channels big-endian 16-bit ramp samples at 22050 Hz, so COMM and SSND
// agree unless a test changes one of them.
AiffLayout pcmLayout(std::uint16_t channels, std::uint32_t frames) {
    AiffLayout s;
    s.channels = channels;
    s.frames = frames;
    s.bits = 16;
    s.sampleRate = 22050;
    s.sampleData = test::pcm16be(ramp(std::size_t{frames} * channels));
    return s;
}

AiffSound parse(const Bytes& b, int adpcm = 0) {
    return parseAiff(b.data(), b.size(), adpcm);
}

TEST(Aiff, ParsesPcm16WithSsndOffsetAndOddChunk) {
    AiffLayout layout = pcmLayout(2, 50);
    // Six bytes are skipped before the first sample; the samples still equal the ramp only if the
    // parser honours the SSND offset field.
    layout.ssndOffset = 6;
    layout.extraChunks = {{"NAME", Bytes{'a', 'b', 'c'}}};  // odd size: a pad byte follows
    const AiffSound s = parse(test::writeAiff(layout));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(s.sampleRate, 22050u);
    EXPECT_EQ(s.flags, 0);
    // 50 stereo frames give 100 interleaved samples; loopEnd 0 means no loop was found.
    EXPECT_EQ(s.samples, ramp(100));
    EXPECT_EQ(s.loopEnd, 0u);
}

TEST(Aiff, ErrorsWithOffsets) {
    const Bytes good = test::writeAiff(pcmLayout(1, 10));
    const std::size_t comm = test::findAiffChunk(good, "COMM");
    const std::size_t ssnd = test::findAiffChunk(good, "SSND");
    // COMM directly follows the 12-byte FORM header, so the COMM errors below report offset 0xc.
    ASSERT_EQ(comm, 12u);
    // Copies the good file and lets the lambda patch its bytes in place.
    auto with = [&](auto change) {
        Bytes b = good;
        test::ByteWriter w{b};
        change(w);
        return w.bytes;
    };
    // Rebuilds the file from a changed layout, so chunk sizes stay consistent with the changed
    // value.
    auto layout = [](auto change) {
        AiffLayout s = pcmLayout(1, 10);
        change(s);
        return test::writeAiff(s);
    };
    const Bytes noComm = test::aiffForm({test::aiffChunk("SSND", Bytes(12, 0))});
    // Bytes 12 up to SSND: the file's chunks without SSND.
    const Bytes noSsnd = test::aiffForm({std::vector<std::uint8_t>(good.begin() + 12, good.begin() + ssnd)});
    // 16 bytes is shorter than the 18 a COMM body needs: channels 2, frames 4, bits 2, rate 10.
    const Bytes shortComm = test::aiffForm({test::aiffChunk("COMM", Bytes(16, 0))});
    // A valid COMM, then an SSND body of 6 bytes, short of its 8-byte offset and block-size
    // header.
    const Bytes shortSsnd = test::aiffForm({std::vector<std::uint8_t>(good.begin() + 12, good.begin() + ssnd),
                                            test::aiffChunk("SSND", Bytes(6, 0))});
    struct Case {
        Bytes file;
        int adpcm;
        std::string message;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 11), 0, "AIFF: missing FORM/AIFF header at offset 0x0"},
        {with([](auto& w) { w.bytes[11] = 'C'; }), 0, "AIFF: missing FORM/AIFF header at offset 0x0"},
        {with([](auto& w) { w.bytes[0] = 'R'; }), 0, "AIFF: missing FORM/AIFF header at offset 0x0"},
        {with([&](auto& w) { w.put32be(4, static_cast<std::uint32_t>(good.size() - 7)); }), 0,
         "AIFF: FORM size past end of data at offset 0x4"},
        {with([](auto& w) { w.put32be(4, 0xFFFFFFFF); }), 0,
         "AIFF: FORM size past end of data at offset 0x4"},
        {with([](auto& w) { w.put32be(16, 0xFFFFFFF8); }), 0,
         "AIFF: chunk 'COMM' overruns FORM at offset 0xc"},
        {shortComm, 0, "AIFF: short COMM at offset 0xc"},
        {layout([](auto& s) { s.sampleRate = 4294967296.0; }), 0,
         "AIFF: unsupported sample rate at offset 0x1c"},
        {layout([](auto& s) { s.sampleRate = 0.5; }), 0, "AIFF: unsupported sample rate at offset 0x1c"},
        {with([&](auto& w) { w.put32be(ssnd + 8, 0xFFFFFFFF); }), 0,
         fmt::format("AIFF: SSND offset past chunk at offset {:#x}", ssnd)},
        {with([&](auto& w) { w.put32be(ssnd + 8, 21); }), 0,
         fmt::format("AIFF: SSND offset past chunk at offset {:#x}", ssnd)},
        {shortSsnd, 0, fmt::format("AIFF: short SSND at offset {:#x}", ssnd)},
        {test::aiffForm({}), 0, "AIFF: no COMM chunk at offset 0xc"},
        // FORM sizes below 4 end the form inside its own header: no chunks.
        {with([](auto& w) { w.put32be(4, 0); }), 0, "AIFF: no COMM chunk at offset 0xc"},
        {with([](auto& w) { w.put32be(4, 3); }), 0, "AIFF: no COMM chunk at offset 0xc"},
        {noComm, 0, "AIFF: no COMM chunk at offset 0xc"},
        {noSsnd, 0, "AIFF: no SSND chunk at offset 0xc"},
        {layout([](auto& s) { s.channels = 3; }), 0,
         "AIFF: unsupported format 3 ch / 16 bit / 22050 Hz at offset 0xc"},
        {layout([](auto& s) { s.channels = 0; }), 0,
         "AIFF: unsupported format 0 ch / 16 bit / 22050 Hz at offset 0xc"},
        {layout([](auto& s) { s.bits = 24; }), 0,
         "AIFF: unsupported format 1 ch / 24 bit / 22050 Hz at offset 0xc"},
        {with([](auto& w) {
             // Exponent of 1.0 with a zero mantissa: the rate reads as 0 Hz, and the expected
             // message is the format one, not the sample-rate one used for 0.5.
             w.put32be(28, 0x3FFF0000);
             w.put32be(32, 0);
             w.put16be(36, 0);
         }),
         0, "AIFF: unsupported format 1 ch / 16 bit / 0 Hz at offset 0xc"},
        {layout([](auto& s) { s.bits = 8; }), 1,
         "AIFF: unsupported format 1 ch / 8 bit / 22050 Hz at offset 0xc"},
    };
    // Each case's parse must fail with exactly the listed message, offset included.
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { parse(c.file, c.adpcm); }), c.message);
}

TEST(Aiff, SampleRates) {
    struct Case {
        Bytes extended;
        std::uint32_t rate;
    } cases[] = {
        {test::extended80(44100), 44100},  {test::extended80(44100.5), 44100},
        {test::extended80(-22050), 22050},  // the sign is ignored
        {test::extended80(1), 1},          {test::extended80(4294967295.0), 4294967295u},
    };
    for (const auto& c : cases) {
        Bytes b = test::writeAiff(pcmLayout(1, 4));
        // The 10-byte extended rate sits at offset 28: 12 bytes of FORM header, 8 of chunk header,
        // then channels, frames and bits.
        std::copy(c.extended.begin(), c.extended.end(), b.begin() + 28);
        // Fractions are dropped, 44100.5 giving 44100, and 4294967295 is the largest rate that
        // fits.
        EXPECT_EQ(parse(b).sampleRate, c.rate);
    }
}

TEST(Aiff, PcmLengthsAnd8Bit) {
    AiffLayout eight;
    eight.bits = 8;
    eight.frames = 4;
    // 8-bit samples are signed and move to the high byte: 0x80 is -128, giving -32768; 0x7F gives
    // 32512; 0xFF, which is -1, gives -256.
    eight.sampleData = {0x80, 0x7F, 0x00, 0xFF};
    EXPECT_EQ(parse(test::writeAiff(eight)).samples, (std::vector<std::int16_t>{-32768, 32512, 0, -256}));

    AiffLayout longer = pcmLayout(2, 10);
    longer.frames = 7;  // data holds 10 frames: cut to 7
    AiffSound s = parse(test::writeAiff(longer));
    // 7 stereo frames give 14 samples; data beyond COMM's frame count is not truncation.
    EXPECT_EQ(s.samples.size(), 14u);
    EXPECT_FALSE(s.truncated());

    AiffLayout shorter = pcmLayout(2, 10);
    shorter.frames = 12;
    // With 4 bytes per stereo frame, the one extra byte cannot make a frame.
    shorter.sampleData.push_back(1);  // and a partial frame, dropped
    s = parse(test::writeAiff(shorter));
    EXPECT_EQ(s.samples, ramp(20));
    // COMM asked for 12 frames but only 10 were there: all 20 samples are kept and the truncation
    // flag is set.
    EXPECT_TRUE(s.truncated());
    EXPECT_EQ(s.flags, kAiffTruncated);
}

TEST(Aiff, PadByteAtTheFormEnd) {
    // 3 bytes of 8-bit sample data: the SSND chunk has an odd size (11) and a
    // pad byte follows. Whether the pad is missing from the file or lies
    // outside the form, the walk ends cleanly after the chunk.
    AiffLayout odd;
    odd.bits = 8;
    odd.frames = 3;
    odd.sampleData = {0x01, 0x80, 0x7f};
    // The writer pads the odd 11-byte chunk with a zero byte, checked next.
    const Bytes padded = test::writeAiff(odd);
    ASSERT_EQ(padded.back(), 0);
    Bytes noPad(padded.begin(), padded.end() - 1);
    test::ByteWriter cut{noPad};
    // Pad byte dropped from the file and the FORM size lowered to match.
    cut.put32be(4, static_cast<std::uint32_t>(noPad.size() - 8));
    test::ByteWriter outside{padded};
    // Pad byte kept in the file but left outside the FORM size: 9 is the 8-byte FORM header plus
    // the pad.
    outside.put32be(4, static_cast<std::uint32_t>(padded.size() - 9));
    for (const Bytes& b : {padded, cut.bytes, outside.bytes}) {
        const AiffSound s = parse(b);
        // The 8-bit bytes 0x01, 0x80 and 0x7f become 256, -32768 and 32512.
        EXPECT_EQ(s.samples, (std::vector<std::int16_t>{256, -32768, 32512}));
        EXPECT_FALSE(s.truncated());
    }
}

TEST(Aiff, SsndPastFormIsCutAndTruncated) {
    Bytes b = test::writeAiff(pcmLayout(1, 10));
    b.erase(b.end() - 6, b.end());  // three samples fewer than the chunk announces
    test::ByteWriter w{b};
    // The FORM size is lowered to the shortened file while the SSND header still claims all 10
    // samples.
    w.put32be(4, static_cast<std::uint32_t>(b.size() - 8));
    const AiffSound s = parse(w.bytes);
    EXPECT_TRUE(s.truncated());
    // The 7 samples present are kept and the sound is marked truncated.
    EXPECT_EQ(s.samples, ramp(7));
}

TEST(Aiff, AdpcmLengthsAndTruncation) {
    AiffLayout a;
    a.channels = 2;
    a.sampleData = {0x77, 0x00, 0x11};
    a.frames = 3;
    AiffSound s = parse(test::writeAiff(a), 1);
    EXPECT_EQ(s.samples.size(), 6u);  // n bytes: n stereo frames
    EXPECT_FALSE(s.truncated());
    AdpcmState st;
    std::vector<std::int16_t> ref;
    decodeImaAdpcm(a.sampleData.data(), 3, false, st, ref);
    // The parsed samples must equal decoding the same bytes straight through the stereo decoder.
    EXPECT_EQ(s.samples, ref);
    a.frames = 4;
    // Four frames expected from three bytes: truncated.
    EXPECT_TRUE(parse(test::writeAiff(a), 1).truncated());
    a.frames = 1;  // COMM's frame count does not limit ADPCM data
    EXPECT_EQ(parse(test::writeAiff(a), 1).samples.size(), 6u);

    a.channels = 1;
    a.frames = 7;  // one missing nibble of an odd count is tolerated
    s = parse(test::writeAiff(a), 1);
    EXPECT_EQ(s.samples.size(), 6u);
    EXPECT_FALSE(s.truncated());
    a.frames = 8;
    // Three mono bytes give 6 samples; 8 frames would need a fourth byte, which counts as
    // truncation.
    EXPECT_TRUE(parse(test::writeAiff(a), 1).truncated());
    // Any flag other than 1 reads the same bytes as PCM.
    a.frames = 1;
    // One mono 16-bit frame reads the first two bytes big-endian: 0x77 and 0x00 give 0x7700.
    EXPECT_EQ(parse(test::writeAiff(a), 2).samples, (std::vector<std::int16_t>{0x7700}));
}

TEST(Aiff, Loops) {
    // The markers are stored end first, so lookup must go by id; the INST pair names begin 1 and
    // end 2.
    const std::vector<test::AiffMarkerLayout> firstGame = {{2, 900, "end"}, {1, 100, "begin"}};
    struct Case {
        const char* what;
        int adpcm;
        std::uint32_t frames;
        std::vector<test::AiffMarkerLayout> markers;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> inst;
        std::uint32_t start, end;
    } cases[] = {
        {"INST ids", 0, 1000, firstGame, std::pair<std::uint16_t, std::uint16_t>{1, 2}, 100, 900},
        {"INST end past frames", 0, 800, firstGame, std::pair<std::uint16_t, std::uint16_t>{1, 2}, 0, 0},
        {"INST end at frames", 0, 900, firstGame, std::pair<std::uint16_t, std::uint16_t>{1, 2}, 100, 900},
        {"no begin marker: start 0", 0, 1000, firstGame, std::pair<std::uint16_t, std::uint16_t>{7, 2}, 0,
         900},
        {"no end marker", 0, 1000, firstGame, std::pair<std::uint16_t, std::uint16_t>{1, 7}, 0, 0},
        {"one marker", 0, 1000, {{1, 100, "x"}}, std::pair<std::uint16_t, std::uint16_t>{1, 1}, 0, 0},
        {"adpcm file order", 1, 1000, {{5, 200, ""}, {9, 500, "b"}}, std::nullopt, 200, 500},
        {"adpcm descending", 1, 1000, {{5, 500, ""}, {9, 200, "b"}}, std::nullopt, 0, 0},
        {"adpcm ignores INST",
         1,
         1000,
         {{5, 200, ""}, {9, 500, ""}},
         std::pair<std::uint16_t, std::uint16_t>{9, 5},
         200,
         500},
        {"equal", 1, 1000, {{5, 300, ""}, {9, 300, ""}}, std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AiffLayout layout;
        layout.frames = c.frames;
        // ADPCM data of frames / 2 bytes: a mono byte holds two samples, so the data covers every
        // frame.
        if (c.adpcm == 1)
            layout.sampleData = Bytes(c.frames / 2, 0x10);
        else
            layout.sampleData = test::pcm16be(ramp(c.frames));
        layout.markers = c.markers;
        // The case's (begin, end) marker ids; the ADPCM cases show INST is ignored there and the
        // first two markers in file order make the loop only when the start lies below the end.
        layout.sustainLoop = c.inst;
        const AiffSound s = parse(test::writeAiff(layout), c.adpcm);
        // For PCM the loop is INST's begin and end markers: a missing begin counts as frame 0,
        // while a missing end, an end past the frame count or an end not after the start leaves no
        // loop.
        EXPECT_EQ(s.loopStart, c.start);
        EXPECT_EQ(s.loopEnd, c.end);
    }
}

TEST(Aiff, MarkersAcrossChunksAndCutMarkChunks) {
    // Two MARK chunks: markers are collected in file order.
    test::ByteWriter m1, m2;
    // MARK bodies: a count, then per marker an id, a 32-bit position and a length-prefixed name
    // padded to even length; "a" needs no pad, the empty name one pad byte.
    m1.u16be(1).u16be(1).u32be(10).u8(1).text("a");
    m2.u16be(1).u16be(2).u32be(40).u8(0).u8(0);
    AiffLayout layout = pcmLayout(1, 50);
    layout.extraChunks = {{"MARK", m1.bytes}, {"MARK", m2.bytes}};
    // Begin id 1 comes from the first MARK and end id 2 from the second, so both chunks must be
    // read.
    layout.sustainLoop = {1, 2};
    AiffSound s = parse(test::writeAiff(layout));
    EXPECT_EQ(s.loopStart, 10u);
    EXPECT_EQ(s.loopEnd, 40u);

    // A count larger than the markers present, and a name that runs past the
    // chunk: the walk stops at the marker that does not fit.
    test::ByteWriter cut;
    // The count says 60000 but two markers follow; the second's name claims 200 bytes with only 2
    // present.
    cut.u16be(60000).u16be(1).u32be(10).u8(0).u8(0).u16be(2).u32be(40).u8(200).text("xy");
    layout.extraChunks = {{"MARK", cut.bytes}};
    s = parse(test::writeAiff(layout));
    EXPECT_EQ(s.loopEnd, 0u);  // marker 2 was not taken
    // A bad MARK chunk costs only the loop; the samples still load.
    EXPECT_EQ(s.samples, ramp(50));

    // The last COMM counts.
    layout = pcmLayout(1, 50);
    test::ByteWriter comm;
    // An extra COMM: mono, 20 frames, 16 bits, 8000 Hz.
    comm.u16be(1).u32be(20).u16be(16).raw(test::extended80(8000));
    layout.extraChunks = {{"COMM", comm.bytes}};
    s = parse(test::writeAiff(layout));
    EXPECT_EQ(s.sampleRate, 8000u);
    // The frame count comes from that COMM too: 20 of the 50 frames written.
    EXPECT_EQ(s.samples.size(), 20u);
}

TEST(AiffBank, SplitAndLoad) {
    const Bytes a = test::writeAiff(pcmLayout(1, 10));
    const Bytes b = test::writeAiff(pcmLayout(2, 5));
    Bytes broken = a;
    // Byte 21 is the low byte of COMM's channel count: 12 bytes of FORM header, 8 of chunk header,
    // then the 16-bit count.
    broken[21] = 3;  // COMM channels 3
    const Bytes bank = test::aiffBank({a, broken, b});
    const auto spans = splitAiffBank(bank.data(), bank.size());
    ASSERT_EQ(spans.size(), 3u);
    // The bank starts with a 32-bit count and one 32-bit offset per file: 4 + 3 * 4 = 16 bytes
    // before the first file.
    EXPECT_EQ(spans[0].data(), bank.data() + 16);
    EXPECT_EQ(spans[0].size(), a.size());
    const SoundBank loaded = loadSoundBank(bank.data(), bank.size(), 0);
    ASSERT_EQ(loaded->size(), 3u);
    EXPECT_EQ((*loaded)[0].samples, ramp(10));
    // A file that fails to parse becomes an empty sound (0 channels, no samples, rate 0) and does
    // not stop the bank.
    EXPECT_EQ((*loaded)[1].channels, 0);
    EXPECT_TRUE((*loaded)[1].samples.empty());
    EXPECT_EQ((*loaded)[1].sampleRate, 0u);
    EXPECT_EQ((*loaded)[2].channels, 2);

    // FORM size past the bank's end: the span is cut, the file then fails.
    Bytes last = test::aiffBank({a, b});
    test::ByteWriter w{last};
    // b's FORM size field: past the count, two offsets (8 bytes), all of a, and b's own 4-byte
    // FORM tag.
    w.put32be(4 + 8 + a.size() + 4, 0xFFFFFFF0);
    const auto cut = splitAiffBank(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(cut.size(), 2u);
    // The span ends at the bank's end, so it is exactly b's bytes, too short for the size its
    // header claims.
    EXPECT_EQ(cut[1].size(), b.size());
    EXPECT_EQ(test::errorOf([&] { parseAiff(cut[1].data(), cut[1].size(), 0); }),
              "AIFF: FORM size past end of data at offset 0x4");
    // The loader still gives two entries, the second one empty.
    EXPECT_EQ(loadSoundBank(w.bytes.data(), w.bytes.size(), 0)->size(), 2u);
}

TEST(AiffBank, BadTablesGiveEmptyBanks) {
    const Bytes a = test::writeAiff(pcmLayout(1, 10));
    const Bytes good = test::aiffBank({a, a, a});
    auto with = [&](std::size_t at, std::uint32_t v) {
        test::ByteWriter w{good};
        w.put32(at, v);
        return w.bytes;
    };
    Bytes notAiff = good;
    // Offset of the third file's "AIFF" tag: 16 bytes of table, two files, then 8 bytes of FORM
    // tag and size.
    notAiff[4 * 4 + 2 * a.size() + 8] = 'X';  // third file's "AIFF"
    const Bytes cases[] = {
        Bytes{1, 0, 0},
        Bytes{0, 0, 0, 0},
        Bytes(good.begin(), good.begin() + 12),  // count 3, table of 2
        with(0, 0xFFFFFFFF),                     // count near 2^32
        with(0, 0x40000001),                     // 4 * count wraps in 32 bits
        with(12, 0xFFFFFFFF),                    // offset past the end
        with(12, static_cast<std::uint32_t>(good.size() - 11)),
        notAiff,
    };
    for (const auto& c : cases) {
        // Any bad table, or any entry that is not an AIFF form, empties the whole split, not just
        // one entry.
        EXPECT_TRUE(splitAiffBank(c.data(), c.size()).empty());
        const SoundBank bank = loadSoundBank(c.data(), c.size(), 1);
        // The loader still returns a bank, only an empty one, in every case and for null input.
        ASSERT_TRUE(bank);
        EXPECT_TRUE(bank->empty());
    }
    EXPECT_EQ(loadSoundBank(nullptr, 0, 0)->size(), 0u);
}

TEST(AiffBank, RepeatedEntriesCannotMultiplyTheOutput) {
    // 1000 table entries naming one 20000-byte ADPCM file: honest data cannot
    // decode to more than 2 samples per byte, the budget allows 16.
    AiffLayout layout;
    layout.frames = 40000;
    // 20000 mono ADPCM bytes hold exactly the 40000 frames COMM announces.
    layout.sampleData = Bytes(20000, 0x17);
    const Bytes file = test::writeAiff(layout);
    test::ByteWriter w;
    w.u32(1000);
    for (int i = 0; i < 1000; ++i)
        w.u32(4 + 4 * 1000);
    w.raw(file);
    const SoundBank bank = loadSoundBank(w.bytes.data(), w.bytes.size(), 1);
    ASSERT_EQ(bank->size(), 1000u);
    // 16 samples per byte of the whole bank; with roughly 24000 bank bytes only a handful of the
    // 1000 copies can load.
    const std::size_t budget = 16 * w.bytes.size();
    std::size_t decoded = 0;
    for (const AiffSound& s : *bank)
        decoded += s.samples.size();
    EXPECT_LE(decoded, budget);
    EXPECT_GT(decoded + 40000, budget);  // everything that fits was decoded
    EXPECT_EQ((*bank)[0].samples.size(), 40000u);
    // The last entry lies past the budget and loads as an empty sound.
    EXPECT_EQ((*bank)[999].channels, 0);

    // Three references to one sound fit easily.
    const Bytes small = test::writeAiff(pcmLayout(1, 100));
    test::ByteWriter three;
    // Count 3 and three offsets of 16, the first byte after the 16-byte table.
    three.u32(3).u32(16).u32(16).u32(16).raw(small);
    const SoundBank b3 = loadSoundBank(three.bytes.data(), three.bytes.size(), 0);
    ASSERT_EQ(b3->size(), 3u);
    for (const AiffSound& s : *b3)
        EXPECT_EQ(s.samples, ramp(100));
}

TEST(AiffBank, ManyEntriesNamingOneLargeSoundStayWithinTheBudget) {
    // 100,000 table entries name one sound of 100,000 frames, and a last
    // entry names a small sound. Decoding the large sound for every entry
    // and checking the budget afterwards would convert 10^10 samples; the
    // budget allows 16 samples per bank byte in all.
    constexpr std::size_t kEntries = 100000;
    constexpr std::uint32_t kFrames = 100000;
    const Bytes large = test::writeAiff(pcmLayout(1, kFrames));
    const Bytes small = test::writeAiff(pcmLayout(1, 10));
    std::vector<std::size_t> entries(kEntries, 0);
    entries.push_back(1);
    // entries holds file indices: 100000 naming the large sound, then one naming the small one.
    const Bytes bank = test::aiffBankNaming({large, small}, entries);

    const std::size_t budget = 16 * bank.size();
    // Whole copies of the large sound the budget allows; the asserts keep the case meaningful:
    // more than one, fewer than all, and room left for the small sound.
    const std::size_t fitting = budget / kFrames;  // copies of the large sound
    const std::size_t left = budget - fitting * kFrames;
    ASSERT_GT(fitting, 1u);
    ASSERT_LT(fitting, kEntries);
    ASSERT_GE(left, 10u);  // room for the small sound after them

    AiffBankStats stats;
    const SoundBank loaded = loadSoundBank(bank.data(), bank.size(), 0, &stats);
    ASSERT_EQ(loaded->size(), kEntries + 1);
    const std::vector<std::int16_t> expected = ramp(kFrames);
    for (std::size_t i = 0; i < fitting; ++i) {
        ASSERT_EQ((*loaded)[i].samples, expected) << i;
        ASSERT_EQ((*loaded)[i].sampleRate, 22050u) << i;
    }
    // Entries past the budget are empty even though the file parses, so later copies are refused
    // rather than cut short.
    for (std::size_t i = fitting; i < kEntries; ++i) {
        ASSERT_EQ((*loaded)[i].channels, 0) << i;
        ASSERT_TRUE((*loaded)[i].samples.empty()) << i;
    }
    // The small sound after them still loads: a refused entry does not end the bank, and its 10
    // samples fit the remaining budget.
    EXPECT_EQ(loaded->back().samples, ramp(10));
    // Each distinct file was walked once and nothing past the budget was decoded.
    EXPECT_EQ(stats.filesRead, 2u);
    EXPECT_LE(stats.samplesDecoded, budget);
    // At least one copy of each sound was decoded, and no more than the budget in all.
    EXPECT_GE(stats.samplesDecoded, std::uint64_t{kFrames} + 10);
}

TEST(AiffBank, FilesSharingBytesCannotMultiplyTheWalk) {
    // 200 different files start 20 bytes apart and all end with the same 2000
    // small chunks, COMM and SSND: each walk visits 2003 chunks. The walks of
    // a bank together may visit one chunk per bank byte, so the first
    // size / 2003 files load and every later one is an empty entry.
    constexpr std::size_t kForms = 200;
    constexpr std::size_t kChunks = 2000;
    test::ByteWriter tail;
    for (std::size_t i = 0; i < kChunks; ++i)
        tail.raw(test::aiffChunk("JUNK", {}));
    const Bytes sound = test::writeAiff(pcmLayout(1, 4));
    // Drops the 12-byte FORM header, leaving the sound's COMM and SSND chunks for the shared tail.
    tail.raw(std::span(sound).subspan(12));  // its COMM and SSND chunks
    const Bytes body = test::overlappingAiffForms(kForms, tail.bytes);
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < kForms; ++i)
        offsets.push_back(static_cast<std::uint32_t>(4 + 4 * kForms + 20 * i));
    const Bytes bank = test::aiffBankRaw(offsets, body);

    // Each walk takes 2003 steps (2000 JUNK chunks, COMM, SSND), so the bank's size in steps
    // covers this many whole files.
    const std::size_t walked = bank.size() / (kChunks + 3);
    ASSERT_GT(walked, 1u);
    ASSERT_LT(walked, kForms);
    AiffBankStats stats;
    const SoundBank loaded = loadSoundBank(bank.data(), bank.size(), 0, &stats);
    ASSERT_EQ(loaded->size(), kForms);
    for (std::size_t i = 0; i < kForms; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*loaded)[i].samples, i < walked ? ramp(4) : std::vector<std::int16_t>{});
    }
    EXPECT_LE(stats.walkSteps, bank.size());
    // Each file on its own parses in full.
    const AiffSound last = parseAiff(bank.data() + offsets.back(), bank.size() - offsets.back(), 0);
    EXPECT_EQ(last.samples, ramp(4));
}

// Python's aifc writes the PCM files (and their markers); INST is appended by
// hand; ffmpeg decodes each file for the reference samples.
constexpr std::string_view kAifcWrite = R"(
import aifc, math, struct, sys
out, width, channels, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
a = aifc.open(out, 'wb')
a.aiff()
a.setnchannels(channels)
a.setsampwidth(width)
a.setframerate(11025 * width * channels)
data = bytearray()
for i in range(frames):
    for c in range(channels):
        v = math.sin(i * (0.05 + 0.03 * c)) * (0.9 - 0.3 * c)
        data += struct.pack('>b', int(v * 127)) if width == 1 else struct.pack('>h', int(v * 32767))
a.setmark(1, frames // 4, b'start')
a.setmark(2, frames * 3 // 4, b'end')
a.writeframes(bytes(data))
a.close()
b = bytearray(open(out, 'rb').read())
inst = struct.pack('>bbbbbbh', 60, 0, 0, 127, 0, 127, 0) + struct.pack('>hhh', 1, 1, 2) + struct.pack('>hhh', 0, 0, 0)
b += b'INST' + struct.pack('>I', len(inst)) + inst
b[4:8] = struct.pack('>I', len(b) - 8)
open(out, 'wb').write(b)
)";

TEST(AiffBank, PcmFromAifcEqualsFfmpeg) {
    test::requireTool("python3");
    test::TempDir dir;
    std::vector<Bytes> files;
    std::vector<std::vector<std::int16_t>> expected;
    const struct {
        int width, channels, frames;
    } sounds[] = {{1, 1, 1001}, {2, 1, 700}, {1, 2, 333}, {2, 2, 2048}};
    // One file per width and channel count, at 11025 * width * channels Hz, with markers at a
    // quarter and three quarters of the frames named by the INST loop.
    for (const auto& s : sounds) {
        const auto path = dir / fmt::format("w{}c{}.aiff", s.width, s.channels);
        test::runPython(dir.path(), "write.py", kAifcWrite,
                        fmt::format("{} {} {} {}", shellQuote(path.string()), s.width, s.channels, s.frames));
        files.push_back(test::readBytes(path));
        // ffmpeg's decode of the same file gives the reference samples.
        expected.push_back(test::ffmpegS16(path, dir.path()));
    }
    const Bytes bank = test::aiffBank(files);
    const SoundBank loaded = loadSoundBank(bank.data(), bank.size(), 0);
    ASSERT_EQ(loaded->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const AiffSound& s = (*loaded)[i];
        EXPECT_EQ(s.channels, sounds[i].channels);
        EXPECT_EQ(s.bits, 8 * sounds[i].width);
        EXPECT_EQ(s.sampleRate, static_cast<std::uint32_t>(11025 * sounds[i].width * sounds[i].channels));
        EXPECT_FALSE(s.truncated());
        // aifc counts the pad byte of an odd 8-bit SSND in the chunk size and
        // ffmpeg decodes it as one more sample; COMM's frame count ends ours.
        ASSERT_EQ(s.samples.size(), std::size_t(sounds[i].frames * sounds[i].channels));
        ASSERT_GE(expected[i].size(), s.samples.size());
        // The reference is cut to our sample count, dropping ffmpeg's extra pad-byte sample.
        expected[i].resize(s.samples.size());
        EXPECT_EQ(s.samples, expected[i]);
        // The script's INST names markers 1 and 2, placed at frames / 4 and frames * 3 / 4.
        EXPECT_EQ(s.loopStart, static_cast<std::uint32_t>(sounds[i].frames / 4));
        EXPECT_EQ(s.loopEnd, static_cast<std::uint32_t>(sounds[i].frames * 3 / 4));
    }
}

// audioop encodes a sine as ADPCM (high nibble first); swapping the nibbles
// gives the games' order; audioop's decode of its own stream is the reference.
constexpr std::string_view kAudioopAdpcm = R"(
import audioop, math, struct, sys
out, ref, channels, frames = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
chans = []
for c in range(channels):
    pcm = b''.join(struct.pack('<h', int(math.sin(i * (0.02 + 0.05 * c)) * 20000 * (i % 300) / 300)) for i in range(frames))
    code, _ = audioop.lin2adpcm(pcm, 2, None)
    dec, _ = audioop.adpcm2lin(code, 2, None)
    nib = [n for b in code for n in (b >> 4, b & 15)]
    chans.append((nib, dec))
if channels == 1:
    nib = chans[0][0]
    data = bytes(nib[i] | (nib[i + 1] << 4) for i in range(0, len(nib), 2))
    decoded = chans[0][1]
else:
    data = bytes(chans[0][0][i] | (chans[1][0][i] << 4) for i in range(frames))
    decoded = b''.join(chans[0][1][2*i:2*i+2] + chans[1][1][2*i:2*i+2] for i in range(frames))
open(out, 'wb').write(data)
open(ref, 'wb').write(decoded)
)";

TEST(AiffBank, AdpcmEqualsAudioop) {
    test::requireTool("python3");
    test::TempDir dir;
    std::vector<Bytes> files;
    std::vector<std::vector<std::int16_t>> expected;
    for (int channels : {1, 2}) {
        const auto data = dir / fmt::format("c{}.adpcm", channels);
        const auto ref = dir / fmt::format("c{}.ref", channels);
        // The script writes the ADPCM bytes and audioop's decoded reference for 4000 frames of a
        // rising sine per channel.
        test::runPython(
            dir.path(), "enc.py", kAudioopAdpcm,
            fmt::format("{} {} {} 4000", shellQuote(data.string()), shellQuote(ref.string()), channels));
        AiffLayout layout;
        layout.channels = static_cast<std::uint16_t>(channels);
        layout.frames = 4000;
        layout.sampleRate = 22050;
        layout.sampleData = test::readBytes(data);
        // Two markers and no INST: as ADPCM, the loop comes from the markers in file order, 1000
        // to 3000.
        layout.markers = {{1, 1000, "loop"}, {2, 3000, ""}};
        files.push_back(test::writeAiff(layout));
        expected.push_back(test::readS16le(ref));
    }
    const Bytes bank = test::aiffBank(files);
    // Flag 1 decodes every file's sample data as ADPCM.
    const SoundBank loaded = loadSoundBank(bank.data(), bank.size(), 1);
    ASSERT_EQ(loaded->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const AiffSound& s = (*loaded)[i];
        EXPECT_EQ(s.bits, 16);
        EXPECT_EQ(s.samples, expected[i]);
        EXPECT_EQ(s.loopStart, 1000u);
        EXPECT_EQ(s.loopEnd, 3000u);
        EXPECT_FALSE(s.truncated());
    }
}

}  // namespace
}  // namespace tn
