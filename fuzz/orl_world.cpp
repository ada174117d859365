// Fuzzes the first world: construction from a level, then a few ticks with
// pads drawn from the input. The input is split into the sections of an
// uncompressed container (as for the scene builder), so that the fuzzer works
// on the level script, section 3 and the blocks of section 4:
//   u16 script length, u16 section-3 length, script, section 3, section 4 (the rest)
// The level's scene is built too when it can be, so that model indexes from
// the scene meet the world. After every tick the world's indexes must hold.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "game/orl/world.h"
#include "game/random.h"
#include "orl_container.h"
#include "scene/orl/scene_builder.h"

namespace {

constexpr int kTicks = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::BzeFile> container = tn::fuzz::orlContainer(data, size);
    if (!container)
        return 0;
    tn::BzeFile& bze = *container;
    // The first language section shares section 3's bytes.
    bze.sections.push_back({6, bze.sections[1].actualSize, bze.sections[1].fileSize, bze.sections[1].offset});

    std::optional<tn::Scene> scene;
    try {
        scene = tn::buildOrlScene(bze, "FUZZ");
    } catch (const tn::FormatError&) {
        scene.reset();
    }
    std::unique_ptr<tn::game::OrlWorld> world;
    try {
        world = std::make_unique<tn::game::OrlWorld>(bze, scene ? &*scene : nullptr, data[0] % 8);
    } catch (const tn::FormatError&) {
        return 0;
    }
    if (!world->checkInvariants().empty())
        __builtin_trap();

    std::uint32_t seed = 1;
    for (std::size_t k = 0; k < std::min<std::size_t>(size, 16); ++k)
        seed = seed * 31 + data[size - 1 - k];
    world->player.started = 1;
    world->counters[15] = data[1] & 1;  // replay the level's recorded input
    for (int t = 0; t < kTicks; ++t) {
        tn::game::PadInput pad;
        pad.buttons = static_cast<std::uint16_t>(tn::game::randomDraw(seed));
        pad.stickX = static_cast<std::uint8_t>(tn::game::randomDraw(seed));
        pad.stickY = static_cast<std::uint8_t>(tn::game::randomDraw(seed));
        pad.analog = tn::game::randomDraw(seed) & 1;
        pad.pause = (tn::game::randomDraw(seed) & 7) == 0;
        pad.status = (tn::game::randomDraw(seed) & 7) == 0;
        pad.extra = static_cast<std::int16_t>(tn::game::randomDraw(seed));
        // Script-like disturbances: a focus, a lock, a removal, a link, a spawn.
        const std::size_t n = world->actors.size();
        if (n != 0) {
            const auto pick = static_cast<std::int32_t>(tn::game::randomDraw(seed) % (n + 2)) - 1;
            world->cameraFocus = pick;
            world->cameraLock = static_cast<std::int32_t>(tn::game::randomDraw(seed) % (n + 2)) - 1;
            const std::size_t i = tn::game::randomDraw(seed) % n;
            if ((tn::game::randomDraw(seed) & 3) == 0)
                world->actors[i].flags |= tn::game::kOrlRemove;
            if (world->actors[i].free == 0 && (tn::game::randomDraw(seed) & 3) == 0)
                world->attachActor(i, pick < 0 ? tn::game::kOrlPlayerLink : pick, true);
        }
        if (!world->templates.empty())
            world->spawnFromTemplate(static_cast<std::uint16_t>(world->templates.back().tag),
                                     world->player.pos, 0);
        world->tick(pad);
        if (!world->checkInvariants().empty())
            __builtin_trap();
        world->audio.commands.clear();
    }
    return 0;
}
