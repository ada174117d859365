#pragma once
// Fixture writer for AIFF files and the games' AIFF sound banks, and a small
// IMA ADPCM encoder for the second game's sample data.
//
// writeAiff lays a file out as FORM/AIFF, COMM, MARK (when markers are given),
// INST (when a sustain loop is given), the extra chunks, then SSND; tests break
// one field of it afterwards (findAiffChunk gives a chunk's offset).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tn::test {

struct AiffMarkerLayout {
    std::uint16_t id = 0;
    std::uint32_t position = 0;
    std::string name;
};

struct AiffLayout {
    std::uint16_t channels = 1;
    std::uint32_t frames = 0;  // COMM frame count
    std::uint16_t bits = 16;
    double sampleRate = 22050;
    std::vector<std::uint8_t> sampleData;  // SSND data as stored (big-endian PCM or ADPCM)
    std::uint32_t ssndOffset = 0;          // bytes of padding before the sample data
    std::vector<AiffMarkerLayout> markers;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> sustainLoop;  // INST begin, end marker ids
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extraChunks;
};

std::vector<std::uint8_t> writeAiff(const AiffLayout& layout);

// A chunk: id, big-endian size, data, pad byte after an odd size.
std::vector<std::uint8_t> aiffChunk(std::string_view id, std::span<const std::uint8_t> data);
// "FORM", size, "AIFF" (or formType), then the chunks as given.
std::vector<std::uint8_t> aiffForm(const std::vector<std::vector<std::uint8_t>>& chunks,
                                   std::string_view formType = "AIFF");
// The 10 bytes of an 80-bit IEEE extended number.
std::vector<std::uint8_t> extended80(double value);
std::vector<std::uint8_t> extended80Raw(std::uint16_t signExponent, std::uint64_t mantissa);
// INST chunk data (20 bytes) with the sustain loop's begin and end marker ids.
std::vector<std::uint8_t> instData(std::uint16_t sustainBegin, std::uint16_t sustainEnd);
// Offset of the first chunk with this id (its header), or SIZE_MAX.
std::size_t findAiffChunk(std::span<const std::uint8_t> file, std::string_view id);

// A sound bank: u32 count, u32 offsets, then the files back to back.
std::vector<std::uint8_t> aiffBank(const std::vector<std::vector<std::uint8_t>>& files);
// A sound bank whose table names the files by index, in any order and any
// number of times; each file is stored once, in the order given.
std::vector<std::uint8_t> aiffBankNaming(const std::vector<std::vector<std::uint8_t>>& files,
                                         std::span<const std::size_t> entries);
// A sound bank with the table as given (offsets from the start of the bank,
// whose table takes 4 + 4 * count bytes) followed by body.
std::vector<std::uint8_t> aiffBankRaw(std::span<const std::uint32_t> offsets,
                                      std::span<const std::uint8_t> body);
// Bytes for a bank body in which `forms` files start 20 bytes apart and all
// end at the body's end: each is "FORM" size "AIFF" and a JUNK chunk that
// covers the later starts, then the chunks of tail (complete chunks, for
// example many small ones, COMM and SSND). The files differ but share tail.
std::vector<std::uint8_t> overlappingAiffForms(std::size_t forms, std::span<const std::uint8_t> tail);

std::vector<std::uint8_t> pcm16be(std::span<const std::int16_t> samples);

// Raw IMA ADPCM in the games' nibble order (low nibble first; stereo: low
// nibble first channel) from a zeroed state; samples are interleaved and
// their count is padded to an even number.
std::vector<std::uint8_t> encodeImaAdpcm(std::span<const std::int16_t> samples, bool mono);

}  // namespace tn::test
