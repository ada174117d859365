// Fuzzes the player of the first world: a written level (its player entity's
// states, steps and moves, solid actors, triggers and ground, all open to
// mutation), split like the other first-game fuzzers:
//   u16 script length, u16 section-3 length, script, section 3, section 4 (the rest)
// is built into a world and ticked with pads read from the input's last
// bytes (4 per tick, from the end backwards: buttons low, buttons high,
// stick x, stick y). The player starts from its first update. After every
// tick the world's indexes, the invulnerability count and the script events
// must hold.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "data/bze.h"
#include "data/error.h"
#include "game/orl/world.h"
#include "orl_container.h"

namespace {

constexpr std::size_t kTicks = 90;
constexpr std::size_t kPadBytes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::BzeFile> container = tn::fuzz::orlContainer(data, size);
    if (!container)
        return 0;
    std::unique_ptr<tn::game::OrlWorld> world;
    try {
        world = std::make_unique<tn::game::OrlWorld>(*container, nullptr, 0);
    } catch (const tn::FormatError&) {
        return 0;
    }
    world->counters[15] = 0;
    const std::size_t ticks = std::min(kTicks, size / kPadBytes);
    for (std::size_t t = 0; t < ticks; ++t) {
        const std::uint8_t* p = data + size - kPadBytes * (t + 1);
        tn::game::PadInput pad;
        pad.buttons = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        pad.stickX = p[2];
        pad.stickY = p[3];
        pad.analog = 1;
        world->tick(pad);
        if (!world->checkInvariants().empty() || world->invulnerable < 0 || world->invulnerable > 30 ||
            world->scriptEvents.size() > 8)
            __builtin_trap();
        // The host leaves menus, exits and death behind so the player keeps moving.
        if (world->menuState() != 0)
            world->menuState() = 0;
        world->exitRequest = -1;
        if ((world->player.flags & 0x1000000) != 0 && (t % 16) == 15)
            world->respawnPlayer();
        world->audio.commands.clear();
    }
    return 0;
}
