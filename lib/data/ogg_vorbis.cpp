// The one translation unit that compiles the Ogg Vorbis decoder: Debian ships
// it as a header with the implementation inside. Every other file that needs
// its declarations defines STB_VORBIS_HEADER_ONLY first.
#include "data/ogg_vorbis.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <stb/stb_vorbis.h>

// The decoder leaves one-letter macros behind.
#undef L
#undef C
#undef R

namespace tn {

namespace {

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

// Output of one Vorbis packet per channel is at most half the long block
// size, 4096 samples at the largest block size the format allows.
constexpr int kMaxFrameSamplesPerChannel = 8192;

}  // namespace

PcmSound readOggVorbis(const std::filesystem::path& path, std::uint64_t maxSamples) {
    const auto failure = [&] { return std::runtime_error("cannot decode Ogg Vorbis " + path.native()); };
    int error = 0;
    std::unique_ptr<stb_vorbis, VorbisCloser> v(stb_vorbis_open_filename(path.c_str(), &error, nullptr));
    if (!v)
        throw failure();
    const stb_vorbis_info info = stb_vorbis_get_info(v.get());
    if (info.channels <= 0 || info.sample_rate == 0)
        throw failure();

    // Decode packet by packet (as the whole-file helper of the decoder does)
    // so that the total can be checked before it is stored.
    PcmSound sound;
    sound.channels = static_cast<std::uint16_t>(info.channels);
    sound.sampleRate = info.sample_rate;
    std::vector<short> frame(static_cast<std::size_t>(info.channels) * kMaxFrameSamplesPerChannel);
    for (;;) {
        const int n = stb_vorbis_get_frame_short_interleaved(v.get(), info.channels, frame.data(),
                                                             static_cast<int>(frame.size()));
        if (n <= 0)
            break;
        const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(info.channels);
        if (count > maxSamples - std::min<std::uint64_t>(maxSamples, sound.samples.size()))
            throw failure();
        sound.samples.insert(sound.samples.end(), frame.begin(),
                             frame.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return sound;
}

}  // namespace tn
