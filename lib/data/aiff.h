#pragma once
// AIFF sound banks of both games' levels.
//
// A bank (little-endian table, big-endian AIFF files):
//   0        u32 count N
//   4        u32 offset[N]  from the start of the bank data
//   offset   "FORM" u32 size "AIFF" chunks...   one complete file per sound
// Chunks read in each file (big-endian, IFF pad byte after odd sizes):
//   COMM  u16 channels, u32 frames, u16 bits, 80-bit extended rate
//   SSND  u32 offset, u32 block size, data from offset bytes after these 8
//   MARK  u16 count, then {u16 id, u32 frame, pstring name (padded to even)}
//   INST  sustain loop begin marker id at 10, end marker id at 12
// The first game stores big-endian PCM (8 or 16 bits); the second stores raw
// IMA ADPCM nibbles behind a COMM that declares 16 bits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tn {

// flags bit 0: the file held less sample data than COMM announced.
inline constexpr std::uint8_t kAiffTruncated = 0x01;

// One decoded sound. An entry with channels 0 and no samples stands for a
// sound that failed to parse. The sound loops exactly when loopEnd != 0; then
// loopStart < loopEnd <= frames().
struct AiffSound {
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;             // sample size declared in COMM (16 for ADPCM)
    std::uint32_t sampleRate = 0;       // Hz, integer part of the COMM rate
    std::uint8_t flags = 0;             // kAiffTruncated
    std::vector<std::int16_t> samples;  // interleaved, first channel first
    std::uint32_t loopStart = 0;        // frames
    std::uint32_t loopEnd = 0;          // frames, exclusive; 0 = no loop

    bool truncated() const { return (flags & kAiffTruncated) != 0; }
    bool loops() const { return loopEnd != 0; }
    std::uint32_t frames() const {
        return channels == 0 ? 0 : static_cast<std::uint32_t>(samples.size() / channels);
    }
};

// A level's bank; the index is the sound's place in the bank's offset table.
using SoundBank = std::shared_ptr<std::vector<AiffSound>>;

// One marker of a MARK chunk (file order is kept).
struct AiffMarker {
    std::uint16_t id = 0;
    std::uint32_t position = 0;  // frames
};

// Splits bank data into its AIFF files (views into data, no copy). Any bad
// table entry makes the whole result empty.
std::vector<std::span<const std::uint8_t>> splitAiffBank(const std::uint8_t* data, std::size_t size);

// Parses one AIFF file; adpcm == 1 means the sample data is IMA ADPCM (second
// game), any other value big-endian PCM. Throws tn::FormatError
// "AIFF: {message} at offset {:#x}".
AiffSound parseAiff(const std::uint8_t* data, std::size_t size, int adpcm);

// Sets the loop of a parsed sound from its markers: with adpcm == 1 the first
// two markers in file order, otherwise the markers named by the INST sustain
// loop ids. Needs at least two markers; the loop is kept only when
// start < end <= frames.
void applyAiffLoop(AiffSound& sound, std::span<const AiffMarker> markers, int adpcm,
                   std::uint16_t sustainBeginId, std::uint16_t sustainEndId);

// A bank decodes to at most this many samples per byte of bank data (all
// sounds together). Sounds that do not share bytes give at most 2 (ADPCM);
// the rest is room for table entries that repeat a sound.
inline constexpr std::uint64_t kAiffBankMaxSamplesPerByte = 16;

// The chunk walks of a bank's files visit at most this many chunk headers and
// markers per byte of bank data (all files together; a file named again by
// the table is not walked again). Each header or marker takes at least 8
// bytes, so files that do not overlap use at most 1/8 of it; only files that
// share bytes without being the same file could need more.
inline constexpr std::uint64_t kAiffBankMaxWalkStepsPerByte = 1;

// What loading a bank did, for callers that watch its cost.
struct AiffBankStats {
    std::uint64_t filesRead = 0;       // distinct files whose chunks were walked
    std::uint64_t walkSteps = 0;       // chunk headers and markers visited
    std::uint64_t samplesDecoded = 0;  // samples decoded (a repeated file is copied, not decoded)
};

// Splits and parses a whole bank. Never throws for bad data: a bad table gives
// an empty bank, a sound that fails to parse (or that would take the bank past
// kAiffBankMaxSamplesPerByte or kAiffBankMaxWalkStepsPerByte) an empty entry in
// its place. The sample budget is checked before a sound is decoded.
SoundBank loadSoundBank(const std::uint8_t* data, std::size_t size, int adpcm,
                        AiffBankStats* stats = nullptr);

}  // namespace tn
