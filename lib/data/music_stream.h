#pragma once
// One reading interface for the games' music and speech and for the files
// that mods put in their place.
//
// ".xa" files (and any extension other than ".wav"/".ogg") are headerless IMA
// ADPCM, stereo for music and mono for speech, decoded from a zero state at
// the start of the file; they are streamed from disk. ".wav" and ".ogg" files
// are decoded whole when the stream opens and handed out from memory.
//
// The unit of read() is two output samples: one byte of a streamed file (two
// mono samples or one stereo frame), one stereo frame of a decoded file, or
// two samples of a decoded mono file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "data/adpcm.h"
#include "data/wav.h"

namespace tn {

class MusicStream {
  public:
    // Opens the stream; mono (non-zero = mono) applies to streamed files only.
    // Throws what readWav throws for ".wav" and ".ogg", and std::runtime_error
    // "cannot open {path}" when another file is not a regular file or cannot
    // be opened.
    MusicStream(const std::filesystem::path& path, int mono);
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;

    // Appends up to maxUnits units of samples; returns the units consumed, 0 at
    // the end of the data.
    std::uint64_t read(std::uint64_t maxUnits, std::vector<std::int16_t>& out);

    // Limits a streamed file to the bytes [start, start + length) (cut to the
    // file) and restarts decoding there. No effect on a decoded file.
    void setRange(std::uint64_t start, std::uint64_t length);

    // Back to the start of the range (or of the data) with a fresh decoder state.
    void rewind();

    bool streamed() const { return decoded_.sampleRate == 0; }
    bool mono() const { return mono_; }
    // Streamed: the file size in bytes; decoded: the length in units.
    std::uint64_t length() const { return length_; }
    std::uint64_t rangeStart() const { return rangeStart_; }
    std::uint64_t rangeEnd() const { return rangeEnd_; }
    // The decoded file (sampleRate 0 for a streamed one).
    const PcmSound& decoded() const { return decoded_; }

  private:
    void restart();

    PcmSound decoded_;
    std::uint64_t position_ = 0;
    std::ifstream file_;
    bool mono_ = false;
    std::uint64_t length_ = 0;
    std::uint64_t rangeStart_ = 0;
    std::uint64_t rangeEnd_ = 0;
    std::uint64_t current_ = 0;
    AdpcmState adpcm_;
    std::vector<std::uint8_t> buffer_;
};

// True when the folder two levels above the file (the parent of the file's
// folder) is named "speech", compared case-insensitively: speech lies in
// track/speech/<language>/.
bool isSpeechPath(const std::filesystem::path& path);

}  // namespace tn
