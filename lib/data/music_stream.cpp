/*
 * MusicStream hands out audio in units: .wav and .ogg files are decoded whole by readWav, and any
 * other regular file is streamed raw and decoded as IMA ADPCM as its bytes are read. For a
 * streamed file a unit is one input byte, limited to the byte window set by setRange. For a
 * decoded file a unit is one stereo frame or, in mono, two samples. read appends int16 samples to
 * out and returns the units used; rewind and restart go back to the window's start with fresh
 * ADPCM state.
 */
#include "data/music_stream.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "data/ascii.h"

namespace tn {

MusicStream::MusicStream(const std::filesystem::path& path, int mono) : mono_(mono != 0) {
    const std::string ext = asciiLower(path.extension().string());
    if (ext == ".wav" || ext == ".ogg") {
        decoded_ = readWav(path);
        mono_ = decoded_.channels == 1;
        // Mono length counts sample pairs rounded up, so 5 samples give 3 units.
        length_ = mono_ ? (decoded_.samples.size() + 1) / 2 : decoded_.frames();
        return;
    }
    // Only a regular file is streamed: opening a FIFO would block until some
    // writer came, and a folder opens but has no bytes to give.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error("cannot open " + path.native());
    // Opening at the end lets tellg give the file size; the seek back to 0 then starts reading.
    file_.open(path, std::ios::binary | std::ios::ate);
    if (!file_)
        throw std::runtime_error("cannot open " + path.native());
    const std::streamoff end = file_.tellg();
    if (end < 0)
        throw std::runtime_error("cannot open " + path.native());
    length_ = rangeEnd_ = static_cast<std::uint64_t>(end);
    file_.seekg(0);
}

void MusicStream::restart() {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(rangeStart_));
    adpcm_ = AdpcmState{};
    current_ = rangeStart_;
}

std::uint64_t MusicStream::read(std::uint64_t maxUnits, std::vector<std::int16_t>& out) {
    if (streamed()) {
        const std::uint64_t count = std::min(maxUnits, rangeEnd_ - current_);
        if (count == 0)
            return 0;
        buffer_.resize(static_cast<std::size_t>(count));
        file_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(count));
        // gcount can be short at end of file, so only the bytes really read advance current_ and
        // are decoded.
        const std::uint64_t got = static_cast<std::uint64_t>(std::max<std::streamsize>(file_.gcount(), 0));
        current_ += got;
        decodeImaAdpcm(buffer_.data(), static_cast<std::size_t>(got), mono_, adpcm_, out);
        return got;
    }
    const std::uint64_t frames = decoded_.frames();
    if (position_ >= frames)
        return 0;
    const std::uint64_t left = frames - position_;
    const std::size_t channels = decoded_.channels;
    const std::int16_t* src = decoded_.samples.data() + position_ * channels;
    std::uint64_t taken;
    std::uint64_t units;
    if (mono_) {
        // Two samples per unit; a huge request must not wrap when doubled.
        taken = maxUnits > left / 2 ? left : 2 * maxUnits;
        out.insert(out.end(), src, src + taken);
        units = (taken + 1) / 2;
    } else {
        // Only the first two channels are handed out.
        taken = std::min(maxUnits, left);
        const std::size_t base = out.size();
        out.resize(base + 2 * static_cast<std::size_t>(taken));
        std::int16_t* dst = out.data() + base;
        for (std::uint64_t f = 0; f < taken; ++f, src += channels, dst += 2) {
            dst[0] = src[0];
            dst[1] = src[1];
        }
        units = taken;
    }
    position_ += taken;
    return units;
}

void MusicStream::setRange(std::uint64_t start, std::uint64_t length) {
    if (!streamed())
        return;
    position_ = 0;
    rangeStart_ = std::min(start, length_);
    // Saturate: start + length may not fit in 64 bits.
    rangeEnd_ = length > length_ - rangeStart_ ? length_ : rangeStart_ + length;
    restart();
}

void MusicStream::rewind() {
    position_ = 0;
    if (streamed())
        restart();
}

bool isSpeechPath(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (folder.empty() || folder == path.root_path())
        return false;
    // For music/speech/x/a.wav the grandparent folder is speech, so the result is true.
    return asciiLower(folder.parent_path().filename().string()) == "speech";
}

}  // namespace tn
