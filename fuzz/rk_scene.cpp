// Fuzzes a whole second-game scene build and actor load. The input is cut
// into sections and wrapped in a valid container (three-word preamble,
// section table, header checksum), so the fuzzer reaches the chunk stream and
// the blocks instead of the container's checks:
//   u16 n1, u16 n3, n1 bytes of section 1, n3 bytes of section 3, the rest
//   section 4; section 6 repeats section 3.
#include <cstdint>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "rk_container.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    try {
        const tn::BzeFile file = tn::parseBze(tn::fuzz::rkLevelContainer(data, size));
        tn::Scene scene = tn::buildRkScene(file, "F", 1.0);
        tn::loadRkActors(scene, file);
    } catch (const tn::FormatError&) {
    }
    return 0;
}
