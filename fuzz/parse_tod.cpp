// Fuzzes the TOD clip reader at a small offset chosen by the first byte, then
// applies every frame of a clip that reads to a fresh pose.
#include <cstdint>

#include "data/error.h"
#include "scene/pose.h"
#include "scene/tod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t offset = data[0] % 8;
    try {
        tn::Tod tod;
        tn::parseTod(tod, data, size, offset);
        tn::Pose pose;
        for (std::size_t f = 0; f < tod.frameCount(); ++f)
            pose.applyFrame(tod, f);
        std::vector<tn::NodeTransform> out;
        pose.nodeMatrices(tn::NodeTransform{}, out);
    } catch (const tn::FormatError&) {
    }
    return 0;
}
