// Fuzzes the first world's message text: a small level (see
// orl_world_input.h), then
//   u8 ticks (at most 8), u8 menu state, u8 id count (at most 8), the ids
//   (u16 each), the text block (the rest: offset table and messages)
// The text block replaces the level's own; each id is shown through
// showMessage, then the world ticks and every message actor lays its text out
// again each tick. Every glyph run must name a glyph of the font (1..130) and
// the world's indexes must hold.
#include <cstdint>

#include "game/orl/world.h"
#include "orl_world_input.h"

namespace {

constexpr std::size_t kMaxTicks = 8;
constexpr std::size_t kMaxIds = 8;
constexpr std::int16_t kMessageType = 32;
constexpr std::int16_t kMessageTag = 68;

void checkRuns(const tn::game::OrlWorld& w) {
    for (const tn::game::OrlGlyphRun& r : w.glyphRuns)
        if (r.glyph < 1 || r.glyph > 130)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::fuzz::OrlWorldInput> in = tn::fuzz::orlWorldInput(data, size);
    if (!in || in->rest.size() < 3)
        return 0;
    tn::game::OrlWorld& w = *in->world;
    std::span<const std::uint8_t> rest = in->rest;
    const std::size_t ticks = rest[0] % (kMaxTicks + 1);
    const std::uint8_t menu = rest[1] % 4;
    std::size_t ids = rest[2] % (kMaxIds + 1);
    rest = rest.subspan(3);
    ids = std::min(ids, rest.size() / 2);
    std::span<const std::uint8_t> idBytes = rest.first(2 * ids);
    rest = rest.subspan(2 * ids);

    tn::fuzz::addSpawnTemplate(w, kMessageType, kMessageTag);
    w.messageText.assign(rest.begin(), rest.end());
    w.menuState() = menu;
    for (std::size_t k = 0; k < ids; ++k) {
        w.showMessage(static_cast<std::uint16_t>(idBytes[2 * k] | (idBytes[2 * k + 1] << 8)), nullptr);
        checkRuns(w);
    }
    for (std::size_t t = 0; t < ticks; ++t) {
        w.tick({});
        checkRuns(w);
        // Message actors lay their text out again every tick.
        for (std::size_t i = 0; i < w.actors.size(); ++i)
            w.updateMessage(i);
        checkRuns(w);
        if (!w.checkInvariants().empty() || w.actors.size() > tn::game::kOrlMaxActors)
            __builtin_trap();
        w.menuState() = menu;
        w.exitRequest = -1;
        w.audio.commands.clear();
    }
    return 0;
}
