#pragma once
// Helpers for sound tests that cross-check against outside tools (python3's
// audioop/aifc/wave, ffmpeg, sox): run a tool and fail loudly, read raw
// 16-bit little-endian output.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tn::test {

// Runs the command line; throws std::runtime_error with the command when it
// exits non-zero. Returns its standard output.
std::string runOrThrow(const std::string& commandLine);

// Writes the script to dir/name and runs it with python3 and the (already
// quoted) arguments; throws when it fails. Deprecation warnings of audioop and
// aifc are silenced.
std::string runPython(const std::filesystem::path& dir, std::string_view name, std::string_view script,
                      const std::string& quotedArgs = "");

std::vector<std::int16_t> readS16le(const std::filesystem::path& path);
std::vector<float> readF32le(const std::filesystem::path& path);
void writeS16le(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);

// ffmpeg's decode of a file as interleaved signed 16-bit samples.
std::vector<std::int16_t> ffmpegS16(const std::filesystem::path& input,
                                    const std::filesystem::path& scratchDir);

// Writes a sine of `frames` frames (1 or 2 channels) through Python's IMA
// ADPCM encoder at `path` as the games lay such data out (an .xa stream, or a
// second-game AIFF's sample data: nibbles in the games' order, stereo frames
// one byte each) and returns Python's own decode of it, interleaved.
std::vector<std::int16_t> writeImaAdpcmSine(const std::filesystem::path& path, int channels, int frames,
                                            const std::filesystem::path& scratchDir);

}  // namespace tn::test
