// Fuzzes the second game's world construction on top of the scene build and
// actor load of the same level. The input is cut into sections and wrapped in
// a valid container, so the fuzzer reaches the chunk stream, the collision
// block and the level tables instead of the container's checks:
//   u16 n1, u16 n3, n1 bytes of section 1, n3 bytes of section 3, the rest
//   section 4; section 6 repeats section 3.
// Every fault must be a tn::FormatError; a level without section 1 cannot
// occur here, so nothing else may leave the constructor.
#include <cstdint>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "game/rk/world.h"
#include "rk_container.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    try {
        const tn::BzeFile file = tn::parseBze(tn::fuzz::rkLevelContainer(data, size));
        tn::Scene scene;
        try {
            scene = tn::buildRkScene(file, "F", 1.0);
            tn::loadRkActors(scene, file);
        } catch (const tn::FormatError&) {
            scene = tn::Scene{};  // the world still gets its turn, with no scene models
        }
        const tn::game::RkWorld world(file, &scene, nullptr, 0);
        (void)world.activeCache.size();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
