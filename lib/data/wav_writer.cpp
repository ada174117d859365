/*
 * Builds a 16-bit PCM WAV image in memory and writes it to disk. buildWav checks its arguments,
 * sizes one vector to the exact file length and fills it front to back through an Out cursor;
 * writeWav builds the image and hands it to writeFileAtomic, turning every failure into false.
 */
#include "data/wav_writer.h"

#include <bit>
#include <cstring>
#include <exception>

#include "data/endian.h"
#include "data/file_io.h"

namespace tn {

namespace {

constexpr std::size_t kWavHeaderSize = 44;  // RIFF header, fmt chunk, data header
// The 8-byte chunk header plus kSmplDataSize, so a looping file has a 112-byte header.
constexpr std::size_t kSmplChunkSize = 68;
constexpr std::uint32_t kSmplDataSize = 60;
constexpr std::uint32_t kFmtDataSize = 16;
constexpr std::uint32_t kUnityNote = 60;
constexpr std::uint32_t kNanosecondsPerSecond = 1000000000;

// A write cursor with no bounds check: each call advances p, so the buffer must already hold every
// byte written.
struct Out {
    std::uint8_t* p;
    void tag(const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    }
    void u16(std::uint32_t v) {
        storeU16LE(p, static_cast<std::uint16_t>(v));
        p += 2;
    }
    void u32(std::uint32_t v) {
        storeU32LE(p, v);
        p += 4;
    }
};

}  // namespace

std::vector<std::uint8_t> buildWav(int channels, std::uint32_t sampleRate, const std::int16_t* samples,
                                   std::size_t count, std::uint32_t loopStart, std::uint32_t loopEnd) {
    if (channels < 1 || channels > 0xffff || sampleRate == 0)
        return {};
    // Computed in 64 bits so it cannot wrap before the check: 65535 channels at 48000 Hz give
    // 6290880000, which is refused.
    const std::uint64_t byteRate = std::uint64_t{sampleRate} * static_cast<std::uint64_t>(channels) * 2;
    if (byteRate > UINT32_MAX)
        return {};
    const bool loop = loopStart < loopEnd;
    // The RIFF size counts all bytes after its own 8, so without a loop at most (4294967295 - 36)
    // / 2 = 2147483629 samples fit.
    const std::uint64_t headerSize = kWavHeaderSize + (loop ? kSmplChunkSize : 0);
    // Both the RIFF size and the data size are 32-bit fields.
    if (count > (UINT32_MAX - (headerSize - 8)) / 2)
        return {};
    const std::uint64_t dataSize = std::uint64_t{count} * 2;

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(headerSize + dataSize));
    Out o{bytes.data()};
    o.tag("RIFF");
    o.u32(static_cast<std::uint32_t>(bytes.size() - 8));
    o.tag("WAVE");
    o.tag("fmt ");
    o.u32(kFmtDataSize);
    o.u16(1);
    o.u16(static_cast<std::uint32_t>(channels));
    o.u32(sampleRate);
    o.u32(static_cast<std::uint32_t>(byteRate));
    o.u16(static_cast<std::uint32_t>(channels) * 2);
    o.u16(16);
    if (loop) {
        o.tag("smpl");
        o.u32(kSmplDataSize);
        o.u32(0);                                   // manufacturer
        o.u32(0);                                   // product
        // sampleRate is at least 1 here; 44100 Hz gives 22675, truncated.
        o.u32(kNanosecondsPerSecond / sampleRate);  // sample period
        o.u32(kUnityNote);
        o.u32(0);  // pitch fraction
        o.u32(0);  // SMPTE format
        o.u32(0);  // SMPTE offset
        o.u32(1);  // loops
        o.u32(0);  // sampler data
        o.u32(0);  // cue point id
        o.u32(0);  // forward loop
        o.u32(loopStart);
        // loopStart < loopEnd makes loopEnd at least 1, so this cannot wrap; parseWav adds the 1
        // back.
        o.u32(loopEnd - 1);  // last frame of the loop, inclusive
        o.u32(0);            // fraction
        o.u32(0);            // play count: endless
    }
    o.tag("data");
    o.u32(static_cast<std::uint32_t>(dataSize));
    if constexpr (std::endian::native == std::endian::little) {
        // On little-endian hosts the samples are already in file byte order; skipping a zero count
        // lets samples be null then.
        if (count != 0)
            std::memcpy(o.p, samples, 2 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            o.u16(static_cast<std::uint16_t>(samples[i]));
    }
    return bytes;
}

bool writeWav(const std::filesystem::path& path, int channels, std::uint32_t sampleRate,
              const std::int16_t* samples, std::size_t count, std::uint32_t loopStart,
              std::uint32_t loopEnd) {
    try {
        const std::vector<std::uint8_t> bytes =
            buildWav(channels, sampleRate, samples, count, loopStart, loopEnd);
        if (bytes.empty())
            return false;
        // An empty result from writeFileAtomic counts as success.
        return writeFileAtomic(path, bytes).empty();
    } catch (const std::exception&) {
        // Out of memory or a folder error: reported as a file not written.
        return false;
    }
}

}  // namespace tn
