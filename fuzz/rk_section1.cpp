// Fuzzes the second game's section-1 chunk stream parser and tag lookup.
#include <cstdint>

#include "data/error.h"
#include "scene/rk/section1.h"

// Each chunk is probed for all six tags, whether present or not, so the lookup also runs on chunks
// that lack them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tn::RkSection1 s = tn::parseRkSection1(data, size, tn::kRkJSection);
        std::uint64_t sum = 0;
        for (const tn::RkChunk& c : s.chunks) {
            for (const std::uint8_t tag : {0x0f, 0x10, 0x24, 0x27, 0x3d, 0x62}) {
                const tn::RkTagValue v = c.findTag(tag);
                // Every byte the returned length claims is read, so a length reaching past the
                // chunk's data shows up under a sanitizer.
                for (std::uint64_t i = 0; i < v.length; ++i)
                    sum += v.data[i];
            }
        }
        if (sum == 1)
            return 0;
    } catch (const tn::FormatError&) {
    }
    return 0;
}
