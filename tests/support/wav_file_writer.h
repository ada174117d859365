#pragma once
// Fixture writer for WAV files: any format tag, the extensible form, a "smpl"
// loop and extra chunks, so that tests can build a valid file and then break
// one field of it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tn::test {

struct WavLayout {
    std::uint16_t tag = 1;  // 1 PCM, 3 IEEE float
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bits = 16;
    bool extensible = false;  // fmt tag 0xFFFE, 40-byte fmt, sub-format = tag
    std::vector<std::uint8_t> data;
    bool hasData = true;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;  // smpl first loop: start, end (inclusive)
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extraChunks;  // placed before "data"
};

std::vector<std::uint8_t> writeWavFile(const WavLayout& layout);

// A chunk: id, little-endian size, data, pad byte after an odd size.
std::vector<std::uint8_t> wavChunk(std::string_view id, std::span<const std::uint8_t> data);
// "RIFF", size, "WAVE", then the chunks as given.
std::vector<std::uint8_t> riffWave(const std::vector<std::vector<std::uint8_t>>& chunks);
// The 60 bytes of a "smpl" chunk with one forward loop (end inclusive), or none.
std::vector<std::uint8_t> smplData(std::optional<std::pair<std::uint32_t, std::uint32_t>> loop);
// Offset of the first chunk with this id (its header), or SIZE_MAX.
std::size_t findWavChunk(std::span<const std::uint8_t> file, std::string_view id);

std::vector<std::uint8_t> s16le(std::span<const std::int16_t> samples);
std::vector<std::uint8_t> s24le(std::span<const std::int32_t> samples);
std::vector<std::uint8_t> s32le(std::span<const std::int32_t> samples);
std::vector<std::uint8_t> f32le(std::span<const float> samples);

}  // namespace tn::test
