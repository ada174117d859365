// Fuzzes the TIM decoder; the first input byte picks the image's offset (0-15)
// in the rest.
#include <cstdint>
#include <string>

#include "data/error.h"
#include "data/tim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    try {
        tn::Texture t = tn::decodeTim(data + 1, size - 1, data[0] & 0x0fu, std::string("fuzz"));
        const auto pixels = static_cast<std::uint64_t>(t.width) * static_cast<std::uint64_t>(t.height);
        // Never more than two pixels per input byte.
        if (t.rgba.size() != pixels * 4 || pixels > 2 * std::uint64_t{size})
            __builtin_trap();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
