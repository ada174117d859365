#include "data/wav.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/endian.h"
#include "data/error.h"
#include "data/file_io.h"
#include "data/ogg_vorbis.h"

namespace tn {

namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint64_t kFmtMinSize = 16;
constexpr std::uint64_t kFmtExtensibleMinSize = 26;
constexpr std::size_t kFmtSubFormat = 24;
constexpr std::uint64_t kSmplMinSize = 60;
constexpr std::size_t kSmplLoopCount = 28;
constexpr std::size_t kSmplFirstLoopStart = 44;
constexpr std::size_t kSmplFirstLoopEnd = 48;

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

bool hasTag(const std::uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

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
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (size < kRiffHeaderSize || !hasTag(data, "RIFF") || !hasTag(data + 8, "WAVE"))
        throw fail("not RIFF/WAVE");
    if (size < kRiffHeaderSize + kChunkHeaderSize)
        throw fail("no fmt chunk");

    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    const std::uint8_t* sampleData = nullptr;
    std::size_t sampleSize = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;

    std::uint64_t pos = kRiffHeaderSize;
    while (pos <= size && size - pos >= kChunkHeaderSize) {
        const std::uint8_t* header = data + pos;
        const std::uint64_t dataStart = pos + kChunkHeaderSize;
        const std::uint64_t chunkSize = loadU32LE(header + 4);
        if (chunkSize > size - dataStart)
            throw fail("chunk past end of file");
        const std::uint8_t* d = data + dataStart;
        if (hasTag(header, "fmt ")) {
            if (chunkSize >= kFmtMinSize) {
                tag = loadU16LE(d);
                channels = loadU16LE(d + 2);
                rate = loadU32LE(d + 4);
                bits = loadU16LE(d + 14);
                if (tag == kTagExtensible && chunkSize >= kFmtExtensibleMinSize)
                    tag = loadU16LE(d + kFmtSubFormat);
            }
        } else if (hasTag(header, "data")) {
            sampleData = d;
            sampleSize = static_cast<std::size_t>(chunkSize);
        } else if (hasTag(header, "smpl")) {
            if (chunkSize >= kSmplMinSize && loadU32LE(d + kSmplLoopCount) != 0) {
                // The chunk stores the last frame of the loop; we keep the end
                // exclusive. An end of 0xFFFFFFFF has no exclusive form in 32
                // bits and is taken as no loop.
                const std::uint64_t end = std::uint64_t{loadU32LE(d + kSmplFirstLoopEnd)} + 1;
                if (end <= UINT32_MAX) {
                    loopStart = loadU32LE(d + kSmplFirstLoopStart);
                    loopEnd = static_cast<std::uint32_t>(end);
                }
            }
        }
        pos = dataStart + chunkSize + (chunkSize & 1);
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
    std::size_t count = sampleData ? sampleSize / width : 0;
    count -= count % channels;
    if (count == 0)
        return sound;
    sound.samples.resize(count);
    std::int16_t* out = sound.samples.data();
    if (ieee) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = loadU32LE(sampleData + 4 * i);
            float v;
            std::memcpy(&v, &word, sizeof v);
            out[i] = floatSample(v);
        }
    } else if (bits == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>((sampleData[i] - 128) * 256);
    } else {
        // Keep the two most significant bytes: 24- and 32-bit samples are cut.
        const std::uint8_t* p = sampleData + (width - 2);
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
