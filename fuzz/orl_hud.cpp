// Fuzzes the first world's HUD and fade: a small level (see
// orl_world_input.h), then
//   u8 play mode, u8 glyph mask, 32 bytes of counters c[0..31], then 4 bytes
//   per step (at most 64): op, a, b, c
// The HUD's glyph templates are added as the mask selects (a glyph the level
// lacks is never shown). Steps: op & 7 = 0 a tick; 1 updateHud; 2
// openStatusMenu; 3 setHudIcons(a, b + 256 c as a signed tick count, op &
// 8); 4 c[a] = b; 5 level counter l[a] = b; 6 the script's fade action
// 69 + c % 3 with X = a and Y = b, then a fade step; 7 showHudNumber(a,
// b + 256 c, op & 8). After every step
// each visible slot shows a glyph of a template, the fade level stays in
// 0..4096, and the world's indexes hold.
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "game/orl/world.h"
#include "orl_world_input.h"

namespace {

constexpr std::size_t kMaxSteps = 64;
constexpr std::size_t kCounterBytes = 32;

// Every glyph the HUD shows; the mask's bit k % 8 keeps glyph k.
constexpr std::array<std::int16_t, 28> kHudGlyphs = {472, 473, 474, 475, 476, 477, 478, 479, 480, 481,
                                                     483, 485, 486, 487, 488, 489, 490, 491, 492, 493,
                                                     494, 495, 496, 923, 924, 925, 961, 962};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::fuzz::OrlWorldInput> in = tn::fuzz::orlWorldInput(data, size);
    if (!in || in->rest.size() < 2 + kCounterBytes)
        return 0;
    tn::game::OrlWorld& w = *in->world;
    std::span<const std::uint8_t> rest = in->rest;
    w.playMode = static_cast<std::int8_t>(rest[0]);
    std::set<std::int16_t> shown;
    for (std::size_t k = 0; k < kHudGlyphs.size(); ++k)
        if ((rest[1] >> (k % 8) & 1) != 0) {
            tn::fuzz::addSpawnTemplate(w, 0, kHudGlyphs[k]);
            shown.insert(kHudGlyphs[k]);
        }
    for (const tn::game::OrlTemplate& t : w.templates)
        if (t.chunkType == 8)
            shown.insert(t.tag);
    std::copy_n(rest.begin() + 2, kCounterBytes, w.counters.begin());
    rest = rest.subspan(2 + kCounterBytes);

    const std::size_t steps = std::min(kMaxSteps, rest.size() / 4);
    for (std::size_t s = 0; s < steps; ++s) {
        const std::uint8_t op = rest[4 * s], a = rest[4 * s + 1], b = rest[4 * s + 2], c = rest[4 * s + 3];
        const auto wide = static_cast<std::uint16_t>(b | (c << 8));
        switch (op & 7) {
            case 0:
                w.tick({});
                w.exitRequest = -1;
                w.audio.commands.clear();
                break;
            case 1:
                w.updateHud();
                break;
            case 2:
                w.openStatusMenu();
                break;
            case 3:
                w.setHudIcons(a, static_cast<std::int16_t>(wide), (op & 8) != 0);
                break;
            case 4:
                w.counters[a] = b;
                break;
            case 5:
                w.levelCounters[a] = b;
                break;
            case 6:
                // The script's fade actions: 69 colour, 70 fade, 71 flash.
                w.runAction({0, 0, 0, static_cast<std::uint8_t>(69 + c % 3), a, 0, b, 0}, nullptr);
                w.updateFade();
                break;
            case 7:
                w.showHudNumber(a, wide, (op & 8) != 0);
                break;
        }
        for (const tn::game::OrlHudSlot& slot : w.hudSlots)
            if (slot.visible != 0 && !shown.contains(slot.glyph))
                __builtin_trap();
        if (w.fadeLevel < 0 || w.fadeLevel > 4096 || !w.checkInvariants().empty())
            __builtin_trap();
        static_cast<void>(w.fadeColour());
    }
    return 0;
}
