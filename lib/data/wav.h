#pragma once
// Reading WAV files (and, by extension, Ogg Vorbis files) whole into 16-bit
// interleaved samples.
//
// WAV layout as read here (little-endian):
//   0   "RIFF"  u32 size (ignored)  "WAVE"
//   12  chunks: 4-byte id, u32 size, data, a pad byte after an odd size
//   "fmt "  (>= 16 bytes) u16 tag @0, u16 channels @2, u32 rate @4, u16 bits @14;
//           tag 0xFFFE (extensible, >= 26 bytes): the sub-format's first u16 @24
//   "data"  the samples; the last one counts
//   "smpl"  (>= 60 bytes, loop count @28 not 0) first loop: start @44, end @48 (inclusive)
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace tn {

// A whole decoded WAV or Ogg Vorbis file.
struct PcmSound {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<std::int16_t> samples;  // interleaved; a multiple of channels
    std::uint32_t loopStart = 0;        // frames; 0 when there is no loop
    std::uint32_t loopEnd = 0;          // frames, exclusive; 0 when there is no loop

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Reads a ".ogg" file (extension compared case-insensitively) through the Ogg
// Vorbis decoder and every other file as WAV. Throws tn::FormatError
// "WAV {path}: {message}" for a bad WAV file, std::runtime_error "cannot decode
// Ogg Vorbis {path}" for an Ogg file that cannot be decoded, and the
// std::runtime_error of readFile when a WAV file cannot be read.
PcmSound readWav(const std::filesystem::path& path);

// Parses the bytes of a WAV file; name stands for the path in messages.
PcmSound parseWav(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace tn
