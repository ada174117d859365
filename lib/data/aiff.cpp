#include "data/aiff.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include <fmt/format.h>

#include "data/adpcm.h"
#include "data/endian.h"
#include "data/error.h"

namespace tn {

namespace {

constexpr std::size_t kBankCountSize = 4;
constexpr std::size_t kBankEntrySize = 4;
constexpr std::size_t kFormHeaderSize = 12;  // "FORM", size, "AIFF"
constexpr std::size_t kChunkHeaderSize = 8;  // id, size
constexpr std::uint64_t kCommMinSize = 18;
constexpr std::uint64_t kSsndHeaderSize = 8;  // offset, block size
constexpr std::uint64_t kInstMinSize = 14;
constexpr std::size_t kInstSustainBegin = 10;
constexpr std::size_t kInstSustainEnd = 12;
constexpr std::size_t kMarkerFixedSize = 7;  // id, position, name length byte
constexpr int kExtendedBias = 16383;

[[noreturn]] void fail(std::string_view message, std::uint64_t offset) {
    throw FormatError(fmt::format("AIFF: {} at offset {:#x}", message, offset));
}

bool hasTag(const std::uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

std::uint64_t loadU64BE(const std::uint8_t* p) {
    return (static_cast<std::uint64_t>(loadU32BE(p)) << 32) | loadU32BE(p + 4);
}

// The integer part of an 80-bit IEEE extended number (sign ignored), or
// throws for an exponent outside 0..31 (rates below 1 Hz or past 32 bits).
std::uint32_t extendedRate(const std::uint8_t* p, std::uint64_t offset) {
    const int exponent = static_cast<int>(loadU16BE(p) & 0x7fff) - kExtendedBias;
    if (exponent < 0 || exponent > 31)
        fail("unsupported sample rate", offset);
    return static_cast<std::uint32_t>(loadU64BE(p + 2) >> (63 - exponent));
}

// Markers of one MARK chunk, appended in file order. The loop stops at the
// first marker that does not fit in the chunk, whatever the count says.
void readMarkers(const std::uint8_t* d, std::uint64_t size, std::vector<AiffMarker>& markers) {
    const unsigned count = loadU16BE(d);
    std::uint64_t pos = 2;
    for (unsigned k = 0; k < count; ++k) {
        if (size - pos < kMarkerFixedSize)
            break;
        const AiffMarker m{loadU16BE(d + pos), loadU32BE(d + pos + 2)};
        const std::uint64_t nameLength = d[pos + 6];
        if (size - pos - kMarkerFixedSize < nameLength)
            break;
        markers.push_back(m);
        // The length byte plus the text is padded to an even count.
        pos += kMarkerFixedSize + nameLength + ((nameLength + 1) & 1);
        if (pos > size)
            break;
    }
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAiffBank(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> spans;
    if (size < kBankCountSize)
        return spans;
    const std::uint64_t count = loadU32LE(data);
    if (count == 0 || (size - kBankCountSize) / kBankEntrySize < count)
        return spans;
    spans.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = loadU32LE(data + kBankCountSize + kBankEntrySize * i);
        const std::size_t offset = static_cast<std::size_t>(std::min<std::uint64_t>(entry, size));
        const std::size_t left = size - offset;
        if (left < kFormHeaderSize || !hasTag(data + offset, "FORM") || !hasTag(data + offset + 8, "AIFF"))
            return {};
        const std::uint64_t fileSize = std::uint64_t{loadU32BE(data + offset + 4)} + 8;
        spans.emplace_back(data + offset, static_cast<std::size_t>(std::min<std::uint64_t>(left, fileSize)));
    }
    return spans;
}

void applyAiffLoop(AiffSound& sound, std::span<const AiffMarker> markers, int adpcm,
                   std::uint16_t sustainBeginId, std::uint16_t sustainEndId) {
    if (markers.size() < 2)
        return;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    if (adpcm == 1) {
        // The second game's files carry no INST: the first two markers are the loop.
        start = markers[0].position;
        end = markers[1].position;
    } else {
        auto begin = std::find_if(markers.begin(), markers.end(),
                                  [&](const AiffMarker& m) { return m.id == sustainBeginId; });
        if (begin != markers.end())
            start = begin->position;
        auto last = std::find_if(markers.begin(), markers.end(),
                                 [&](const AiffMarker& m) { return m.id == sustainEndId; });
        if (last == markers.end())
            return;
        end = last->position;
    }
    if (start < end && sound.channels != 0 && end <= sound.frames()) {
        sound.loopStart = start;
        sound.loopEnd = end;
    }
}

AiffSound parseAiff(const std::uint8_t* data, std::size_t size, int adpcm) {
    if (size < kFormHeaderSize || !hasTag(data, "FORM") || !hasTag(data + 8, "AIFF"))
        fail("missing FORM/AIFF header", 0);
    const std::uint64_t formEnd = std::uint64_t{loadU32BE(data + 4)} + 8;
    if (size < formEnd)
        fail("FORM size past end of data", 4);

    bool haveComm = false;
    bool haveSsnd = false;
    bool truncated = false;
    std::uint16_t channels = 0;
    std::uint32_t commFrames = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t* sampleData = nullptr;
    std::uint64_t sampleSize = 0;
    std::uint16_t sustainBegin = 0;
    std::uint16_t sustainEnd = 0;
    std::vector<AiffMarker> markers;

    std::uint64_t pos = kFormHeaderSize;
    while (pos <= formEnd && formEnd - pos >= kChunkHeaderSize) {
        const std::uint8_t* header = data + pos;
        const std::uint64_t dataStart = pos + kChunkHeaderSize;
        std::uint64_t chunkSize = loadU32BE(header + 4);
        const bool isSsnd = hasTag(header, "SSND");
        if (chunkSize > formEnd - dataStart) {
            // Some files announce more sample data than they hold: keep what is there.
            if (!isSsnd)
                fail(fmt::format("chunk '{}' overruns FORM",
                                 std::string_view(reinterpret_cast<const char*>(header), 4)),
                     pos);
            chunkSize = formEnd - dataStart;
            truncated = true;
        }
        const std::uint8_t* d = data + dataStart;
        if (hasTag(header, "COMM")) {
            if (chunkSize < kCommMinSize)
                fail("short COMM", pos);
            channels = loadU16BE(d);
            commFrames = loadU32BE(d + 2);
            bits = loadU16BE(d + 6);
            rate = extendedRate(d + 8, pos + 16);
            haveComm = true;
        } else if (isSsnd) {
            if (chunkSize < kSsndHeaderSize)
                fail("short SSND", pos);
            const std::uint64_t offset = loadU32BE(d);
            if (chunkSize - kSsndHeaderSize < offset)
                fail("SSND offset past chunk", pos);
            sampleData = d + kSsndHeaderSize + offset;
            sampleSize = chunkSize - kSsndHeaderSize - offset;
            haveSsnd = true;
        } else if (hasTag(header, "MARK")) {
            if (chunkSize > 1)
                readMarkers(d, chunkSize, markers);
        } else if (hasTag(header, "INST")) {
            if (chunkSize >= kInstMinSize) {
                sustainBegin = loadU16BE(d + kInstSustainBegin);
                sustainEnd = loadU16BE(d + kInstSustainEnd);
            }
        }
        pos = dataStart + chunkSize + (chunkSize & 1);
    }

    if (!haveComm)
        fail("no COMM chunk", kFormHeaderSize);
    if (!haveSsnd)
        fail("no SSND chunk", kFormHeaderSize);
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 ||
        (adpcm == 1 && bits != 16))
        fail(fmt::format("unsupported format {} ch / {} bit / {} Hz", channels, bits, rate), kFormHeaderSize);

    AiffSound sound;
    sound.channels = channels;
    sound.bits = bits;
    sound.sampleRate = rate;
    const std::size_t dataLength = static_cast<std::size_t>(sampleSize);
    if (adpcm == 1) {
        AdpcmState state;
        decodeImaAdpcm(sampleData, dataLength, channels != 2, state, sound.samples);
        // Mono tolerates one missing nibble at the end of an odd frame count.
        if (channels == 2 ? sampleSize < commFrames : 2 * sampleSize + 1 < commFrames)
            truncated = true;
    } else {
        const std::size_t bytesPerFrame = std::size_t{bits} / 8 * channels;
        const std::uint64_t dataFrames = sampleSize / bytesPerFrame;
        if (dataFrames < commFrames)
            truncated = true;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(dataFrames, commFrames)) * channels;
        sound.samples.resize(count);
        if (bits == 16) {
            for (std::size_t i = 0; i < count; ++i)
                sound.samples[i] = static_cast<std::int16_t>(loadU16BE(sampleData + 2 * i));
        } else {
            for (std::size_t i = 0; i < count; ++i)
                sound.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(sampleData[i] << 8));
        }
    }
    if (truncated)
        sound.flags |= kAiffTruncated;
    applyAiffLoop(sound, markers, adpcm, sustainBegin, sustainEnd);
    return sound;
}

SoundBank loadSoundBank(const std::uint8_t* data, std::size_t size, int adpcm) {
    auto bank = std::make_shared<std::vector<AiffSound>>();
    const auto spans = splitAiffBank(data, size);
    bank->reserve(spans.size());
    // Table entries may point at the same file any number of times, so a
    // small bank could otherwise decode to gigabytes. Files that do not
    // overlap give at most 2 samples per byte (ADPCM); past the budget a
    // sound becomes an empty entry like one that failed to parse.
    const std::uint64_t budget = kAiffBankMaxSamplesPerByte * std::uint64_t{size};
    std::uint64_t used = 0;
    for (const auto& span : spans) {
        try {
            AiffSound sound = parseAiff(span.data(), span.size(), adpcm);
            if (sound.samples.size() > budget - used) {
                bank->emplace_back();
                continue;
            }
            used += sound.samples.size();
            bank->push_back(std::move(sound));
        } catch (const std::exception&) {
            // Keep every later sound at its index.
            bank->emplace_back();
        }
    }
    return bank;
}

}  // namespace tn
