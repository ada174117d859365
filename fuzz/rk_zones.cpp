// Fuzzes the second world's zones, portals and point records: a level from
// the input (zone models with their portal lists, point records, actors)
// is constructed and ticked 50 times with pads and a viewer from the input.
// Input: u16 n (little-endian), n bytes of tick values, then the level as
// the scene and world fuzzers cut it (u16 n1, u16 n3, section 1, section 3,
// the rest section 4). Tick values are read as 16-bit words per tick:
// buttons of both pads, the stick, a flag word (0x1 analog, 0x2 the viewer
// override with six words of eye and look point, 0x4 view factors from two
// more words, 0x8 the second pad's option); past their end every word is 0.
// Construction may only fail with tn::FormatError; after every tick the
// zone list holds distinct zones with rectangles on the screen, and no
// tick may throw.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "fuzz_values.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_container.h"

namespace {

constexpr int kZoneFuzzTicks = 50;

void checkZoneList(const tn::game::RkWorld& w) {
    std::set<std::int16_t> seen;
    for (std::size_t k = 0; k < w.visibleZones.size(); ++k) {
        const tn::game::VisibleZone& e = w.visibleZones[k];
        if (e.zone == -1)
            continue;
        if (!seen.insert(e.zone).second)
            std::abort();
        if (k == 0)
            continue;
        if (e.left < -320 || e.left > e.right || e.right > 319 || e.top < -239 || e.top > e.bottom ||
            e.bottom > 240)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < 2)
        return 0;
    const std::size_t n = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    tn::fuzz::FuzzValues values{data + 2, n};
    const std::uint8_t* level = data + 2 + n;
    const std::size_t levelSize = size - 2 - n;
    if (levelSize < 4)
        return 0;
    RkBodyRegistry::instance().reset();
    const tn::Scene scene;
    std::unique_ptr<RkWorld> w;
    try {
        w = std::make_unique<RkWorld>(tn::parseBze(tn::fuzz::rkLevelContainer(level, levelSize)), &scene,
                                      nullptr, 0);
    } catch (const tn::FormatError&) {
        return 0;
    }
    for (int t = 0; t < kZoneFuzzTicks; ++t) {
        PadInput a, b;
        a.buttons = static_cast<std::uint16_t>(values.i16());
        b.buttons = static_cast<std::uint16_t>(values.i16());
        const auto stick = static_cast<std::uint16_t>(values.i16());
        a.stickX = static_cast<std::uint8_t>(stick);
        a.stickY = static_cast<std::uint8_t>(stick >> 8);
        const auto flags = static_cast<std::uint16_t>(values.i16());
        a.analog = flags & 1;
        w->viewOverride = (flags & 2) ? 1 : 0;
        if (flags & 2) {
            w->viewEye = {values.i16(), values.i16(), values.i16()};
            w->viewTarget = {values.i16(), values.i16(), values.i16()};
        }
        if (flags & 4)
            w->viewFactors = {values.i16() / 1000.0, values.i16() / 1000.0};
        if (flags & 8)
            w->save[kRkSaveOptions] ^= 0x10;
        w->tick(a, b);
        checkZoneList(*w);
        const std::int32_t z = w->findZone(w->camPivot);
        if (z < -1 || z >= static_cast<std::int32_t>(w->zones.size()))
            std::abort();
    }
    return 0;
}
