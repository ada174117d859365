// Fuzzes the trigger boxes, the partner summon and the hidden sequences on a
// level built from the input: the boxes, their programs and the collision
// the summon casts against all come from fuzzed sections. Input: 24 control
// bytes, then the level as fuzz/rk_container.h cuts it:
//   0..5   i16 x, y, z of the first actor placed by hand (each further one
//          37 units on along every axis)
//   6      bit 0: actors match wide; bit 1: moveFlags 0x2; bit 2: two pads;
//          bit 3: the second player controlled; bits 4..7: summon force
//   7..10  i16 x, z of the camera eye (it looks at the active player)
//   11     a raw pad word for the button sequences (the byte shifted left 4)
//   12..23 scan codes held down for the key sequence
// Only the construction may throw (tn::FormatError); afterwards nothing may,
// and the matchers' positions stay within their sequences.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_container.h"

namespace {

constexpr std::size_t kControl = 24;
constexpr std::size_t kMaxActors = 64;

std::int16_t i16At(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < kControl + 4)
        return 0;
    const std::uint8_t* c = data;
    std::unique_ptr<RkWorld> world;
    const tn::Scene scene;
    try {
        const tn::BzeFile file = tn::parseBze(tn::fuzz::rkLevelContainer(data + kControl, size - kControl));
        world = std::make_unique<RkWorld>(file, &scene, nullptr, 0);
    } catch (const tn::FormatError&) {
        return 0;
    }
    RkWorld& w = *world;
    RkBodyRegistry::instance().reset();
    w.resetScriptBudget();

    // Every actor steps into the boxes; box programs may spawn, so the list
    // is fetched anew for every index.
    const std::int16_t x0 = i16At(c), y0 = i16At(c + 2), z0 = i16At(c + 4);
    for (std::size_t i = 0; i < std::min(kMaxActors, w.activeActors().size()); ++i) {
        RkActor& a = *w.activeActors()[i];
        const auto step = static_cast<std::int32_t>(37 * i);
        a.position = V3{x0 + step, y0 + step, z0 + step};
        if (c[6] & 0x1)
            a.kindFlags |= 0x4000000;
        if (c[6] & 0x2)
            a.moveFlags |= 0x2;
        const std::uint32_t r = w.runTriggerBoxes(a);
        (void)r;
    }
    const auto outlines = w.triggerBoxOutlines();
    if (outlines.size() > w.points.size())
        std::abort();

    // Player control and the summon.
    w.setSecondPad((c[6] & 0x4) != 0);
    w.activePlayer = (c[6] & 0x8) ? 1 : 0;
    const RkActor& active = w.players[static_cast<std::size_t>(w.activePlayer)];
    w.camLookA = active.position;
    w.camEye = V3{i16At(c + 7), active.position.y - 300, i16At(c + 9)};
    w.summonTicks = 45;
    w.pads[0].held = 0x000c;
    w.pads[1].held = 0x000c;
    w.updatePlayerControl();
    w.summonPartner(static_cast<std::uint8_t>(c[6] >> 4));
    if (w.summonResult != -1 && w.summonResult != 1)
        std::abort();

    // The hidden sequences.
    std::array<char, 256> keys{};
    for (std::size_t k = 12; k < kControl; ++k)
        keys[c[k]] = 1;
    w.matchKeySequence(keys);
    if (w.keySequencePos < 0 || w.keySequencePos > 12)
        std::abort();
    w.hiddenMode = 1;
    for (std::uint16_t b :
         {std::uint16_t{0x0100}, std::uint16_t{0}, static_cast<std::uint16_t>(c[11] << 4)}) {
        w.pads[0].raw = b;
        w.matchButtonSequences();
    }
    for (std::uint8_t q : w.buttonSequencePos)
        if (q > 7)
            std::abort();
    return 0;
}
