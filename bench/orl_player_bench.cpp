// The first world's player: ticks per second of a walking, jumping player
// on a 32 x 32-cell ground among 100 static solid actors (walk-on blocks,
// pushable blocks and crates in a grid), with seeded random pads. The tick
// runs the whole world step; the actors themselves do nothing, so the figure
// is the player's update with its solid-actor searches.
#include <benchmark/benchmark.h>

#include <random>

#include "data/bze.h"
#include "game/orl/world.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"

namespace {

using namespace tn::test;

constexpr int kSolids = 100;
constexpr int kPads = 1024;

tn::BzeFile playerLevel() {
    std::vector<OrlTag> tables = {
        orlPlayerState(1, {1}),
        orlPlayerState(2, {2}),
        orlPlayerStep(
            {.id = 1, .moveFlags = 0x2 | 0x20 | 0x4000, .modeFlags = 0x4000000, .moves = 10, .speed = 24}),
        orlPlayerStep({.id = 2,
                       .moveFlags = 0x2 | 0x10 | 0x4000,
                       .moves = 20,
                       .speed = 16,
                       .jumpHeight = 80,
                       .jumpRate = 128}),
        orlPlayerMove({.group = 10, .buttonsAll = 0x40, .next = 2}),
        orlPlayerMove({.group = 20, .buttonsAll = 0xFFF1, .next = 1, .flagMask = 0x2}),
    };
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}, 0, std::move(tables)));
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(
        0, std::vector<std::vector<std::int8_t>>(32, std::vector<std::int8_t>(32, 0))));
    w.ground(h.write());
    constexpr std::uint32_t kinds[] = {0x8, 0x4000, 0x2};
    for (int k = 0; k < kSolids; ++k)
        w.entity(orlEntity(
            0x07, {orlTagId(static_cast<std::int16_t>(k + 1)),
                   orlPosition(60 + (k % 10) * 120, 0, 60 + (k / 10) * 120), orlFlags(kinds[k % 3]),
                   orlClassByte(2), orlBoxLow(-30, 0, -30), orlBoxHigh(30, -60, 30, 45), orlMargin(5)}));
    return w.parse();
}

void BM_PlayerTick(benchmark::State& state) {
    const tn::BzeFile level = playerLevel();
    tn::game::OrlWorld world(level, nullptr, 0);
    world.respawnPoint = {640, 0, 640};
    std::mt19937 rng(1);
    std::vector<tn::game::PadInput> pads(kPads);
    for (auto& p : pads) {
        p.buttons = static_cast<std::uint16_t>(rng() & 0x00FF);
        p.stickX = static_cast<std::uint8_t>(rng());
        p.stickY = static_cast<std::uint8_t>(rng());
        p.analog = 1;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        world.tick(pads[i++ % kPads]);
        if (world.player.pos.y > 2000)
            world.respawnPlayer();
        world.audio.commands.clear();
    }
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["actors"] = static_cast<double>(world.actors.size());
}
BENCHMARK(BM_PlayerTick);

}  // namespace
