// WAV reader (Ogg Vorbis files go to ogg_vorbis.cpp).
//
//   0    "RIFF"  u32 size (ignored)  "WAVE"
//   12   chunks to the end of the file: 4-byte id, u32 size, data, a pad byte after an odd size
//   "fmt "   0 u16 tag   2 u16 channels   4 u32 rate   14 u16 bits      (16 bytes or more)
//            24 u16 sub-format tag, when the tag is 0xFFFE              (26 bytes or more)
//   "data"   the samples, little-endian; the last "data" chunk counts
//   "smpl"   28 u32 loop count   44 u32 first loop start   48 u32 first loop end (inclusive)
//                                                                        (60 bytes or more)
// Every chunk must end inside the file; its fields are read through a child
// cursor over exactly its data.
#include "data/wav.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/byte_reader.h"
#include "data/chunk_tag.h"
#include "data/endian.h"
#include "data/error.h"
#include "data/file_io.h"
#include "data/ogg_vorbis.h"

namespace tn {

namespace {

constexpr std::uint64_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::uint64_t kWaveTagAt = 8;
constexpr std::uint64_t kFmtMinSize = 16;
constexpr std::uint64_t kFmtTag = 0;
constexpr std::uint64_t kFmtChannels = 2;
constexpr std::uint64_t kFmtRate = 4;
constexpr std::uint64_t kFmtBits = 14;
constexpr std::uint64_t kFmtExtensibleMinSize = 26;
constexpr std::uint64_t kFmtSubFormat = 24;
constexpr std::uint64_t kSmplMinSize = 60;
constexpr std::uint64_t kSmplLoopCount = 28;
constexpr std::uint64_t kSmplFirstLoopStart = 44;
constexpr std::uint64_t kSmplFirstLoopEnd = 48;

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// Clamped to -1..1, scaled by 32767, rounded half away from zero. NaN (which
// no comparison clamps, and whose conversion is undefined) becomes silence.
std::int16_t floatSample(float v) {
    if (std::isnan(v))
        return 0;
    const double clamped = v < -1.0f ? -1.0 : (v > 1.0f ? 1.0 : static_cast<double>(v));
    return static_cast<std::int16_t>(std::round(clamped * 32767.0));
}

}  // namespace

PcmSound parseWav(std::span<const std::uint8_t> bytes, std::string_view name) {
    const auto fail = [&](std::string_view message) {
        return FormatError(fmt::format("WAV {}: {}", name, message));
    };
    const ByteReader file(bytes, "WAV");
    if (!file.fits(0, kRiffHeaderSize) || !chunkTagIs(file.bytesAt(0, kChunkTagSize), "RIFF") ||
        !chunkTagIs(file.bytesAt(kWaveTagAt, kChunkTagSize), "WAVE"))
        throw fail("not RIFF/WAVE");
    if (!file.fits(0, kRiffHeaderSize + kChunkHeaderSize))
        throw fail("no fmt chunk");

    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::span<const std::uint8_t> sampleData;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;

    ByteReader walk = file;
    walk.seek(kRiffHeaderSize);
    while (walk.has(kChunkHeaderSize)) {
        const auto id = walk.bytes(kChunkTagSize);
        const std::uint64_t chunkSize = walk.u32();
        if (!walk.has(chunkSize))
            throw fail("chunk past end of file");
        const ByteReader d = walk.sub(chunkSize);
        if (chunkTagIs(id, "fmt ")) {
            if (d.has(kFmtMinSize)) {
                tag = d.u16At(kFmtTag);
                channels = d.u16At(kFmtChannels);
                rate = d.u32At(kFmtRate);
                bits = d.u16At(kFmtBits);
                if (tag == kTagExtensible && d.has(kFmtExtensibleMinSize))
                    tag = d.u16At(kFmtSubFormat);
            }
        } else if (chunkTagIs(id, "data")) {
            sampleData = d.data();
        } else if (chunkTagIs(id, "smpl")) {
            if (d.has(kSmplMinSize) && d.u32At(kSmplLoopCount) != 0) {
                // The chunk stores the last frame of the loop; we keep the end
                // exclusive. An end of 0xFFFFFFFF has no exclusive form in 32
                // bits and is taken as no loop.
                const std::uint64_t end = std::uint64_t{d.u32At(kSmplFirstLoopEnd)} + 1;
                if (end <= UINT32_MAX) {
                    loopStart = d.u32At(kSmplFirstLoopStart);
                    loopEnd = static_cast<std::uint32_t>(end);
                }
            }
        }
        // A pad byte past the end of the file ends the walk.
        if ((chunkSize & 1) != 0) {
            if (!walk.has(1))
                break;
            walk.skip(1);
        }
    }
    if (channels == 0 || rate == 0)
        throw fail("no fmt chunk");

    const bool pcm = tag == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == kTagFloat && bits == 32;
    if (!pcm && !ieee)
        throw fail(fmt::format("unsupported encoding (format {}, {} bits): save as 16-bit PCM", tag, bits));

    PcmSound sound;
    sound.channels = channels;
    sound.sampleRate = rate;
    sound.loopStart = loopStart;
    sound.loopEnd = loopEnd;
    const std::size_t width = bits / 8u;
    std::size_t count = sampleData.size() / width;
    count -= count % channels;
    if (count == 0)
        return sound;
    const auto in = ByteReader(sampleData, "WAV").bytesAt(0, std::uint64_t{count} * width);
    sound.samples.resize(count);
    std::int16_t* out = sound.samples.data();
    if (ieee) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = loadU32LE(in.data() + 4 * i);
            float v;
            std::memcpy(&v, &word, sizeof v);
            out[i] = floatSample(v);
        }
    } else if (bits == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>((in[i] - 128) * 256);
    } else {
        // Keep the two most significant bytes: 24- and 32-bit samples are cut.
        const std::uint8_t* p = in.data() + (width - 2);
        for (std::size_t i = 0; i < count; ++i, p += width)
            out[i] = static_cast<std::int16_t>(loadU16LE(p));
    }
    return sound;
}

PcmSound readWav(const std::filesystem::path& path) {
    if (asciiLower(path.extension().string()) == ".ogg")
        return readOggVorbis(path);
    const std::vector<std::uint8_t> bytes = readFile(path);
    return parseWav(bytes, path.string());
}

}  // namespace tn
