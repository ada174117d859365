// Fuzzes the second game's packed TOD clip parser, then applies every frame
// of a parsed clip to a pose.
#include <cstdint>

#include "data/error.h"
#include "scene/pose.h"
#include "scene/rk/packed_tod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tn::Tod tod = tn::parsePackedTod(data, size);
        if (tod.frameStarts.size() != tod.frameCount() + 1)
            __builtin_trap();
        tn::Pose pose;
        for (std::size_t f = 0; f < tod.frameCount() && f < 64; ++f)
            pose.applyPackedFrame(tod, f);
    } catch (const tn::FormatError&) {
    }
    return 0;
}
