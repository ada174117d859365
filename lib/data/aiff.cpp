// AIFF sound-bank reader.
//
// Bank (little-endian table):
//   0        u32 count N
//   4        u32 offset[N]                 from the start of the bank
//   offset   "FORM" u32be size "AIFF" ...   one file of size + 8 bytes, cut at the bank's end
// One file (big-endian):
//   0    "FORM"  u32 size  "AIFF"
//   12   chunks up to size + 8: 4-byte id, u32 size, data, a pad byte after an odd size
//   COMM   0 u16 channels   2 u32 frames   6 u16 bits   8 rate: u16 sign/exponent, u64 mantissa
//   SSND   0 u32 offset     4 u32 block size            8 + offset: sample data to the chunk's end
//   MARK   0 u16 count      2 markers: u16 id, u32 frame, u8 length, text, pad to an even count
//   INST  10 u16 sustain loop begin marker id           12 u16 sustain loop end marker id
//
// A file is read in two steps: the chunk walk (readHeader), which proves
// every range it hands on through the cursor, then the decode. A bank reads
// each distinct file once and checks its budgets before the work.
#include "data/aiff.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "data/adpcm.h"
#include "data/byte_reader.h"
#include "data/chunk_tag.h"
#include "data/endian.h"
#include "data/error.h"

namespace tn {

namespace {

constexpr std::uint64_t kBankCountSize = 4;
constexpr std::uint64_t kBankEntrySize = 4;
constexpr std::uint64_t kFormHeaderSize = 12;  // "FORM", size, "AIFF"
constexpr std::uint64_t kFormSizeAt = 4;
constexpr std::uint64_t kFormTypeAt = 8;
constexpr std::uint64_t kCommMinSize = 18;
constexpr std::uint64_t kSsndHeaderSize = 8;  // offset, block size
constexpr std::uint64_t kMarkMinSize = 2;     // the count
constexpr std::uint64_t kInstMinSize = 14;
constexpr std::uint64_t kInstSustainBegin = 10;
constexpr std::uint64_t kInstSustainEnd = 12;
constexpr std::uint64_t kMarkerFixedSize = 7;  // id, position, name length byte
constexpr int kExtendedBias = 16383;

[[noreturn]] void fail(std::string_view message, std::uint64_t offset) {
    throw FormatError(fmt::format("AIFF: {} at offset {:#x}", message, offset));
}

bool hasTag(const ByteReader& r, std::uint64_t at, const char* tag) {
    return chunkTagIs(r.bytesAt(at, kChunkTagSize), tag);
}

// Chunk headers and markers that the walks of one bank may still visit.
// Files of a bank that share bytes without being the same file would each
// walk the shared chunks again; the cap keeps a bank's walks linear in its
// size. nullptr (a single file) walks without a cap.
struct WalkBudget {
    std::uint64_t left = 0;
    std::uint64_t used = 0;
};

void step(WalkBudget* budget) {
    if (budget == nullptr)
        return;
    if (budget->left == 0)
        throw FormatError("AIFF: bank walk budget spent");
    --budget->left;
    ++budget->used;
}

// The integer part of an 80-bit IEEE extended number (sign ignored), or
// throws for an exponent outside 0..31 (rates below 1 Hz or past 32 bits).
std::uint32_t extendedRate(ByteReader& d) {
    const std::uint64_t at = d.base() + d.offset();
    const int exponent = static_cast<int>(d.u16be() & 0x7fff) - kExtendedBias;
    if (exponent < 0 || exponent > 31)
        fail("unsupported sample rate", at);
    const std::uint64_t high = d.u32be();
    const std::uint64_t low = d.u32be();
    return static_cast<std::uint32_t>(((high << 32) | low) >> (63 - exponent));
}

// Markers of one MARK chunk, appended in file order. The walk stops at the
// first marker that does not fit in the chunk, whatever the count says.
void readMarkers(ByteReader d, std::vector<AiffMarker>& markers, WalkBudget* budget) {
    const unsigned count = d.u16be();
    for (unsigned k = 0; k < count && d.has(kMarkerFixedSize); ++k) {
        step(budget);
        AiffMarker m;
        m.id = d.u16be();
        m.position = d.u32be();
        const std::uint64_t nameLength = d.u8();
        if (!d.has(nameLength))
            break;
        markers.push_back(m);
        d.skip(nameLength);
        // The length byte plus the text is padded to an even count.
        if ((nameLength & 1) == 0) {
            if (!d.has(1))
                break;
            d.skip(1);
        }
    }
}

// What the chunk walk of one file found; the sample data is not decoded yet.
struct AiffHeader {
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    std::uint32_t commFrames = 0;
    std::span<const std::uint8_t> sampleData;
    bool truncated = false;
    std::uint16_t sustainBegin = 0;
    std::uint16_t sustainEnd = 0;
    std::vector<AiffMarker> markers;
};

AiffHeader readHeader(const std::uint8_t* data, std::size_t size, int adpcm, WalkBudget* budget) {
    const ByteReader file(data, size, "AIFF");
    if (!file.fits(0, kFormHeaderSize) || !hasTag(file, 0, "FORM") || !hasTag(file, kFormTypeAt, "AIFF"))
        fail("missing FORM/AIFF header", 0);
    const std::uint64_t formEnd = std::uint64_t{file.u32beAt(kFormSizeAt)} + 8;
    if (!file.fits(0, formEnd))
        fail("FORM size past end of data", kFormSizeAt);

    AiffHeader h;
    bool haveComm = false;
    bool haveSsnd = false;
    // The chunks lie between the form header and the form's end (a FORM
    // size below 4 leaves no room for any).
    ByteReader walk = file.subAt(0, formEnd);
    walk.seek(std::min<std::uint64_t>(kFormHeaderSize, walk.size()));
    while (walk.has(kChunkHeaderSize)) {
        step(budget);
        const std::uint64_t pos = walk.offset();
        const auto id = walk.bytes(kChunkTagSize);
        std::uint64_t chunkSize = walk.u32be();
        const bool isSsnd = chunkTagIs(id, "SSND");
        if (!walk.has(chunkSize)) {
            // Some files announce more sample data than they hold: keep what is there.
            if (!isSsnd)
                fail(fmt::format("chunk '{}' overruns FORM",
                                 std::string_view(reinterpret_cast<const char*>(id.data()), kChunkTagSize)),
                     pos);
            chunkSize = walk.remaining();
            h.truncated = true;
        }
        ByteReader d = walk.sub(chunkSize);
        if (chunkTagIs(id, "COMM")) {
            if (!d.has(kCommMinSize))
                fail("short COMM", pos);
            h.channels = d.u16be();
            h.commFrames = d.u32be();
            h.bits = d.u16be();
            h.rate = extendedRate(d);
            haveComm = true;
        } else if (isSsnd) {
            if (!d.has(kSsndHeaderSize))
                fail("short SSND", pos);
            const std::uint64_t offset = d.u32be();
            d.skip(4);  // block size
            if (!d.has(offset))
                fail("SSND offset past chunk", pos);
            d.skip(offset);
            h.sampleData = d.bytes(d.remaining());
            haveSsnd = true;
        } else if (chunkTagIs(id, "MARK")) {
            if (d.has(kMarkMinSize))
                readMarkers(d, h.markers, budget);
        } else if (chunkTagIs(id, "INST")) {
            if (d.has(kInstMinSize)) {
                h.sustainBegin = d.u16beAt(kInstSustainBegin);
                h.sustainEnd = d.u16beAt(kInstSustainEnd);
            }
        }
        // A pad byte past the form's end ends the walk.
        if ((chunkSize & 1) != 0) {
            if (!walk.has(1))
                break;
            walk.skip(1);
        }
    }

    if (!haveComm)
        fail("no COMM chunk", kFormHeaderSize);
    if (!haveSsnd)
        fail("no SSND chunk", kFormHeaderSize);
    if ((h.channels != 1 && h.channels != 2) || (h.bits != 8 && h.bits != 16) || h.rate == 0 ||
        (adpcm == 1 && h.bits != 16))
        fail(fmt::format("unsupported format {} ch / {} bit / {} Hz", h.channels, h.bits, h.rate),
             kFormHeaderSize);
    return h;
}

// PCM frames that are both in the data and announced by COMM (a partial
// frame at the end is dropped).
std::uint64_t pcmFrames(const AiffHeader& h) {
    const std::uint64_t bytesPerFrame = std::uint64_t{h.bits} / 8 * h.channels;
    return std::min<std::uint64_t>(h.sampleData.size() / bytesPerFrame, h.commFrames);
}

// The number of samples decode() gives, known before decoding.
std::uint64_t decodedSamples(const AiffHeader& h, int adpcm) {
    if (adpcm == 1)
        return 2 * std::uint64_t{h.sampleData.size()};  // every byte gives two samples
    return pcmFrames(h) * h.channels;
}

AiffSound decode(const AiffHeader& h, int adpcm) {
    AiffSound sound;
    sound.channels = h.channels;
    sound.bits = h.bits;
    sound.sampleRate = h.rate;
    bool truncated = h.truncated;
    const std::uint64_t dataLength = h.sampleData.size();
    if (adpcm == 1) {
        AdpcmState state;
        decodeImaAdpcm(h.sampleData.data(), h.sampleData.size(), h.channels != 2, state, sound.samples);
        // Mono tolerates one missing nibble at the end of an odd frame count.
        if (h.channels == 2 ? dataLength < h.commFrames : 2 * dataLength + 1 < h.commFrames)
            truncated = true;
    } else {
        const std::uint64_t bytesPerFrame = std::uint64_t{h.bits} / 8 * h.channels;
        if (dataLength / bytesPerFrame < h.commFrames)
            truncated = true;
        const auto count = static_cast<std::size_t>(pcmFrames(h) * h.channels);
        const auto in = ByteReader(h.sampleData, "AIFF").bytesAt(0, std::uint64_t{count} * (h.bits / 8));
        sound.samples.resize(count);
        if (h.bits == 16) {
            for (std::size_t i = 0; i < count; ++i)
                sound.samples[i] = static_cast<std::int16_t>(loadU16BE(in.data() + 2 * i));
        } else {
            for (std::size_t i = 0; i < count; ++i)
                sound.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[i] << 8));
        }
    }
    if (truncated)
        sound.flags |= kAiffTruncated;
    applyAiffLoop(sound, h.markers, adpcm, h.sustainBegin, h.sustainEnd);
    return sound;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> splitAiffBank(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> spans;
    const ByteReader bank(data, size, "AIFF bank");
    if (!bank.fits(0, kBankCountSize))
        return spans;
    const std::uint64_t count = bank.u32At(0);
    if (count == 0 || !bank.fits(kBankCountSize, kBankEntrySize * count))
        return spans;
    ByteReader table = bank.subAt(kBankCountSize, kBankEntrySize * count);
    spans.reserve(static_cast<std::size_t>(count));
    while (!table.atEnd()) {
        const std::uint64_t offset = std::min<std::uint64_t>(table.u32(), bank.size());
        if (!bank.fits(offset, kFormHeaderSize) || !hasTag(bank, offset, "FORM") ||
            !hasTag(bank, offset + kFormTypeAt, "AIFF"))
            return {};
        const std::uint64_t fileSize = std::uint64_t{bank.u32beAt(offset + kFormSizeAt)} + 8;
        ByteReader file = bank;
        file.seek(offset);
        spans.push_back(file.bytes(std::min<std::uint64_t>(file.remaining(), fileSize)));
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
    return decode(readHeader(data, size, adpcm, nullptr), adpcm);
}

SoundBank loadSoundBank(const std::uint8_t* data, std::size_t size, int adpcm, AiffBankStats* stats) {
    auto bank = std::make_shared<std::vector<AiffSound>>();
    const auto spans = splitAiffBank(data, size);
    bank->reserve(spans.size());
    // Table entries may name the same file any number of times, so a small
    // bank could otherwise decode to gigabytes. Files that do not overlap
    // give at most 2 samples per byte (ADPCM); past the budget a sound
    // becomes an empty entry like one that failed to parse. The size of a
    // sound follows from its header, so the budget is checked before its
    // samples are decoded, and a file named again is copied, not read again.
    const std::uint64_t budget = kAiffBankMaxSamplesPerByte * std::uint64_t{size};
    std::uint64_t used = 0;
    WalkBudget walk{kAiffBankMaxWalkStepsPerByte * std::uint64_t{size}};
    constexpr std::size_t kNotDecoded = std::numeric_limits<std::size_t>::max();
    struct Seen {
        std::uint64_t samples = 0;
        std::size_t index = kNotDecoded;  // the entry that holds it
    };
    // A span is fixed by where it starts, so its first byte names the file.
    std::unordered_map<const std::uint8_t*, Seen> seen;
    AiffBankStats counted;
    for (const auto& span : spans) {
        const auto [it, first] = seen.try_emplace(span.data());
        Seen& s = it->second;
        if (!first) {
            // used only grows: a file that failed or did not fit before does not now.
            if (s.index == kNotDecoded || s.samples > budget - used) {
                bank->emplace_back();
                continue;
            }
            AiffSound copy = (*bank)[s.index];
            used += s.samples;
            bank->push_back(std::move(copy));
            continue;
        }
        try {
            ++counted.filesRead;
            const AiffHeader h = readHeader(span.data(), span.size(), adpcm, &walk);
            s.samples = decodedSamples(h, adpcm);
            if (s.samples > budget - used) {
                bank->emplace_back();
                continue;
            }
            AiffSound sound = decode(h, adpcm);
            counted.samplesDecoded += sound.samples.size();
            used += s.samples;
            s.index = bank->size();
            bank->push_back(std::move(sound));
        } catch (const std::exception&) {
            // Keep every later sound at its index.
            bank->emplace_back();
        }
    }
    counted.walkSteps = walk.used;
    if (stats != nullptr)
        *stats = counted;
    return bank;
}

}  // namespace tn
