// Fuzzes the Ogg Vorbis path on bytes: the header walk, the decoder's arena
// and the packet-by-packet decode. Every failure must be the reader's one
// message; a decoded sound must be whole frames within the sample cap.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "data/ogg_vorbis.h"

namespace {

// Far below the library's cap, so that a file of many tiny packets ends fast;
// the cap's own path is exercised all the more.
constexpr std::uint64_t kFuzzMaxSamples = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tn::PcmSound s =
            tn::decodeOggVorbis(std::span<const std::uint8_t>(data, size), "fuzz.ogg", kFuzzMaxSamples);
        if (s.channels == 0 || s.sampleRate == 0 || s.samples.size() % s.channels != 0 ||
            s.samples.size() > kFuzzMaxSamples || s.loopStart != 0 || s.loopEnd != 0)
            __builtin_trap();
    } catch (const std::runtime_error& e) {
        if (std::string_view(e.what()) != "cannot decode Ogg Vorbis fuzz.ogg")
            __builtin_trap();
    }
    return 0;
}
