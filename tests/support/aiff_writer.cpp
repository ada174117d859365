/*
 * Writes AIFF test data. Each chunk is a 4-byte id, a big-endian 32-bit size and its data padded
 * to an even length, and aiffForm wraps the chunks in a FORM whose size is patched once they are
 * all in. writeAiff assembles COMM, optional MARK and INST chunks, extra chunks and SSND from a
 * layout, and findAiffChunk walks such a file back. The bank helpers put a count and an offset
 * table before the files, overlappingAiffForms builds forms whose JUNK chunks span the later
 * forms, and pcm16be and encodeImaAdpcm produce sample data.
 */
#include "support/aiff_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/byte_writer.h"

namespace tn::test {

std::vector<std::uint8_t> aiffChunk(std::string_view id, std::span<const std::uint8_t> data) {
    ByteWriter w;
    // The id is always 4 bytes: a short one is padded with spaces.
    for (std::size_t i = 0; i < 4; ++i)
        w.u8(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
    // The size field holds the unpadded length, and odd data gets one zero pad byte, so 3 data
    // bytes give a 12-byte chunk.
    w.u32be(static_cast<std::uint32_t>(data.size())).raw(data);
    if (data.size() & 1)
        w.u8(0);
    return w.bytes;
}

std::vector<std::uint8_t> aiffForm(const std::vector<std::vector<std::uint8_t>>& chunks,
                                   std::string_view formType) {
    ByteWriter w;
    // The size is written as 0 and then patched at offset 4 to the length after the id and size
    // field: the total minus 8.
    w.text("FORM").u32be(0).text(formType);
    for (const auto& c : chunks)
        w.raw(c);
    w.put32be(4, static_cast<std::uint32_t>(w.size() - 8));
    return w.bytes;
}

std::vector<std::uint8_t> extended80Raw(std::uint16_t signExponent, std::uint64_t mantissa) {
    ByteWriter w;
    w.u16be(signExponent)
        .u32be(static_cast<std::uint32_t>(mantissa >> 32))
        .u32be(static_cast<std::uint32_t>(mantissa));
    return w.bytes;
}

std::vector<std::uint8_t> extended80(double value) {
    if (value == 0)
        return extended80Raw(0, 0);
    const std::uint16_t sign = value < 0 ? 0x8000 : 0;
    int exp = 0;
    const double frac = std::frexp(std::fabs(value), &exp);  // value = frac * 2^exp, frac in [0.5, 1)
    // frexp gives frac in [0.5, 1), so scaling by 2^64 sets the top mantissa bit as the explicit
    // integer bit, and the exponent becomes exp - 1 with bias 16383. For 44100, frac is about
    // 0.673 and exp is 16, giving an exponent field of 16398 (0x400e).
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 64));
    return extended80Raw(static_cast<std::uint16_t>(sign | (16383 + exp - 1)), mantissa);
}

std::vector<std::uint8_t> instData(std::uint16_t sustainBegin, std::uint16_t sustainEnd) {
    ByteWriter w;
    w.u8(60).u8(0).u8(0).u8(127).u8(0).u8(127).u16be(0);  // base note, detune, notes, velocities, gain
    // The sustain loop's begin and end refer to marker ids, as in the AIFF INST layout.
    w.u16be(1).u16be(sustainBegin).u16be(sustainEnd);     // sustain loop: forward
    w.u16be(0).u16be(0).u16be(0);                         // release loop: none
    return w.bytes;
}

std::vector<std::uint8_t> writeAiff(const AiffLayout& layout) {
    std::vector<std::vector<std::uint8_t>> chunks;
    ByteWriter comm;
    // Chunks come in this order: COMM, then MARK and INST when requested, then the extra chunks,
    // with SSND always last.
    comm.u16be(layout.channels).u32be(layout.frames).u16be(layout.bits).raw(extended80(layout.sampleRate));
    chunks.push_back(aiffChunk("COMM", comm.bytes));
    if (!layout.markers.empty()) {
        ByteWriter mark;
        mark.u16be(static_cast<std::uint32_t>(layout.markers.size()));
        for (const auto& m : layout.markers) {
            // Each name is a Pascal string, a count byte followed by the text, padded to an even
            // total length; an even-length name such as "ab" (1 + 2 bytes) therefore gets a pad
            // byte.
            mark.u16be(m.id).u32be(m.position).u8(static_cast<std::uint32_t>(m.name.size())).text(m.name);
            if ((m.name.size() & 1) == 0)
                mark.u8(0);
        }
        chunks.push_back(aiffChunk("MARK", mark.bytes));
    }
    if (layout.sustainLoop)
        chunks.push_back(aiffChunk("INST", instData(layout.sustainLoop->first, layout.sustainLoop->second)));
    for (const auto& [id, data] : layout.extraChunks)
        chunks.push_back(aiffChunk(id, data));
    ByteWriter ssnd;
    // The SSND data starts with its offset and a block size of 0, then ssndOffset zero bytes, so
    // the samples begin 8 + ssndOffset bytes into the chunk's data.
    ssnd.u32be(layout.ssndOffset).u32be(0).zeros(layout.ssndOffset).raw(layout.sampleData);
    chunks.push_back(aiffChunk("SSND", ssnd.bytes));
    return aiffForm(chunks);
}

std::size_t findAiffChunk(std::span<const std::uint8_t> file, std::string_view id) {
    // The walk starts after the 12-byte FORM header and skips each chunk by its big-endian size
    // plus a pad byte when the size is odd. It returns the offset of the chunk header, or the
    // largest size_t when no complete header with that id is found. The id must supply 4 bytes for
    // the comparison.
    std::size_t pos = 12;
    while (pos + 8 <= file.size()) {
        if (std::memcmp(file.data() + pos, id.data(), 4) == 0)
            return pos;
        const std::size_t size = (std::size_t{file[pos + 4]} << 24) | (std::size_t{file[pos + 5]} << 16) |
                                 (std::size_t{file[pos + 6]} << 8) | file[pos + 7];
        pos += 8 + size + (size & 1);
    }
    return std::numeric_limits<std::size_t>::max();
}

std::vector<std::uint8_t> aiffBank(const std::vector<std::vector<std::uint8_t>>& files) {
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(files.size()));
    // File data starts after the 4-byte count and one 4-byte offset per file, so files of 10 and
    // 20 bytes get offsets 12 and 22.
    std::size_t offset = 4 + 4 * files.size();
    for (const auto& f : files) {
        w.u32(static_cast<std::uint32_t>(offset));
        offset += f.size();
    }
    for (const auto& f : files)
        w.raw(f);
    return w.bytes;
}

std::vector<std::uint8_t> aiffBankRaw(std::span<const std::uint32_t> offsets,
                                      std::span<const std::uint8_t> body) {
    // The offsets are written exactly as given, with no check against the body.
    ByteWriter w;
    w.u32(static_cast<std::uint32_t>(offsets.size()));
    for (std::uint32_t o : offsets)
        w.u32(o);
    w.raw(body);
    return w.bytes;
}

std::vector<std::uint8_t> aiffBankNaming(const std::vector<std::vector<std::uint8_t>>& files,
                                         std::span<const std::size_t> entries) {
    std::vector<std::uint32_t> starts;
    // The table is sized by entries, not by files, so entries may repeat or reorder files. For
    // example, sizes 10 and 20 with entries {1, 1, 0} give a 16-byte table and offsets 26, 26, 16.
    // starts.at throws on an entry past the last file.
    std::size_t offset = 4 + 4 * entries.size();
    ByteWriter body;
    for (const auto& f : files) {
        starts.push_back(static_cast<std::uint32_t>(offset));
        offset += f.size();
        body.raw(f);
    }
    std::vector<std::uint32_t> offsets;
    for (std::size_t e : entries)
        offsets.push_back(starts.at(e));
    return aiffBankRaw(offsets, body.bytes);
}

std::vector<std::uint8_t> overlappingAiffForms(std::size_t forms, std::span<const std::uint8_t> tail) {
    // File i starts at 20 * i; its JUNK chunk holds the first 20 bytes (form
    // header and JUNK header) of every later file, so its walk goes from its
    // JUNK chunk straight to tail.
    constexpr std::size_t kPrefix = 20;
    const std::size_t total = kPrefix * forms + tail.size();
    ByteWriter w;
    for (std::size_t i = 0; i < forms; ++i) {
        // For forms = 3 and a 10-byte tail, the total is 70. Form 0 has size 62 and JUNK 40, form
        // 1 at 20 has 42 and 20, and form 2 at 40 has 22 and 0, so every form runs to the end of
        // the buffer.
        w.text("FORM").u32be(static_cast<std::uint32_t>(total - kPrefix * i - 8)).text("AIFF");
        w.text("JUNK").u32be(static_cast<std::uint32_t>(kPrefix * (forms - 1 - i)));
    }
    w.raw(tail);
    return w.bytes;
}

std::vector<std::uint8_t> pcm16be(std::span<const std::int16_t> samples) {
    ByteWriter w;
    for (std::int16_t s : samples)
        w.u16be(static_cast<std::uint16_t>(s));
    return w.bytes;
}

namespace {

// Holds the standard IMA ADPCM step sizes, indexed 0 to 88; kIndexAdjust moves the index according
// to the low three bits of each code.
constexpr std::array<int, 89> kSteps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<int, 8> kIndexAdjust = {-1, -1, -1, -1, 2, 4, 6, 8};

struct Encoder {
    int predictor = 0;
    int index = 0;
    // Encodes one sample as a 4-bit code: bit 8 is the sign, and bits 4, 2 and 1 compare the
    // difference against step, step/2 and step/4 in turn. vpdiff starts at step/8 and rebuilds the
    // difference as a decoder would, so predictor tracks the decoder's output. From predictor 0
    // and index 0 (step 7), sample 10 gives code 6, predictor 10 and index 6.
    unsigned encode(int sample) {
        const int step = kSteps[static_cast<std::size_t>(index)];
        int diff = sample - predictor;
        unsigned nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int vpdiff = step >> 3;
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
            vpdiff += step;
        }
        if (diff >= step >> 1) {
            nibble |= 2;
            diff -= step >> 1;
            vpdiff += step >> 1;
        }
        if (diff >= step >> 2) {
            nibble |= 1;
            vpdiff += step >> 2;
        }
        predictor += (nibble & 8) ? -vpdiff : vpdiff;
        // Clamping keeps predictor within the int16 range and index inside kSteps.
        predictor = predictor < -32768 ? -32768 : (predictor > 32767 ? 32767 : predictor);
        index += kIndexAdjust[nibble & 7];
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        return nibble;
    }
};

}  // namespace

std::vector<std::uint8_t> encodeImaAdpcm(std::span<const std::int16_t> samples, bool mono) {
    std::vector<std::uint8_t> out;
    Encoder enc[2];
    // Each output byte holds two samples, the first in the low nibble, and an odd count pads the
    // last high nibble with an encoded 0. Mono runs both nibbles through one encoder in order,
    // while stereo gives alternate samples to two separate encoders.
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const int a = samples[i];
        const int b = i + 1 < samples.size() ? samples[i + 1] : 0;
        const unsigned lo = enc[0].encode(a);
        const unsigned hi = enc[mono ? 0 : 1].encode(b);
        out.push_back(static_cast<std::uint8_t>(lo | (hi << 4)));
    }
    return out;
}

}  // namespace tn::test
