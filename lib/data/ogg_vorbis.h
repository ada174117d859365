#pragma once
// Ogg Vorbis files of mods, decoded whole.
#include <cstdint>
#include <filesystem>

#include "data/wav.h"

namespace tn {

// Ogg files come from mods, and a small file of silence can expand to
// gigabytes of samples: decoding stops and fails past this many samples
// (frames x channels), 512 MiB of 16-bit output, about 46 minutes of
// 48 kHz stereo.
inline constexpr std::uint64_t kOggMaxSamples = std::uint64_t{1} << 28;

// Decodes a whole file into interleaved 16-bit samples (no loop). Throws
// std::runtime_error "cannot decode Ogg Vorbis {path}" when the file cannot be
// opened or decoded, has no channels, or decodes to more than maxSamples.
PcmSound readOggVorbis(const std::filesystem::path& path, std::uint64_t maxSamples = kOggMaxSamples);

}  // namespace tn
