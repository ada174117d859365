// Fuzzes the WAV parser on bytes.
#include <cstdint>

#include "data/error.h"
#include "data/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only tn::FormatError is caught, so any other exception escapes and counts as a crash.
    try {
        const tn::PcmSound s = tn::parseWav(std::span<const std::uint8_t>(data, size), "fuzz.wav");
        // A parsed sound needs a channel and whole frames; two channels with five samples trap.
        if (s.channels == 0 || s.samples.size() % s.channels != 0)
            __builtin_trap();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
