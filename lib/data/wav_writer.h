#pragma once
// Writing 16-bit PCM WAV files, with a "smpl" chunk that carries a forward
// loop when the sound loops (so the reader gives the loop back).
//
//   0    "RIFF" u32 (file length - 8) "WAVE"
//   12   "fmt " 16: u16 1, u16 channels, u32 rate, u32 rate*channels*2,
//                   u16 channels*2, u16 16
//   36   "smpl" 60: manufacturer 0, product 0, u32 1e9/rate, unity note 60,
//                   pitch fraction 0, SMPTE 0 0, 1 loop, sampler data 0,
//                   loop {cue id 0, type 0, start, end - 1 (inclusive), 0, 0}
//                   -- only when loopStart < loopEnd
//   36 / 104  "data" u32 count*2, the samples
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tn {

// The bytes of the file (see above); empty when no valid file can be made:
// channels outside 1..65535, a rate of 0, a byte rate past 32 bits, or a file
// whose RIFF size does not fit in 32 bits (data of 4 GiB or more).
std::vector<std::uint8_t> buildWav(int channels, std::uint32_t sampleRate, const std::int16_t* samples,
                                   std::size_t count, std::uint32_t loopStart, std::uint32_t loopEnd);

// Writes the file through a temporary file beside the target and a rename,
// creating missing parent folders. count is in samples (not frames) and need
// not be a multiple of channels; loopEnd is exclusive, in frames. Returns false
// (never throws for I/O) when the file cannot be built or written.
bool writeWav(const std::filesystem::path& path, int channels, std::uint32_t sampleRate,
              const std::int16_t* samples, std::size_t count, std::uint32_t loopStart, std::uint32_t loopEnd);

}  // namespace tn
