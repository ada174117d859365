// Platforms, pendulums, push blocks and projectiles built from random level
// values, run under the sanitizers with random pads: the world's indexes and
// actor cap hold after every tick, and the same input gives the same run.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ground_fixture.h"
#include "player_fixture.h"
#include "support/orl_state_hash.h"

namespace tn::test {
namespace {

// Actors of every type these behaviours drive, with random speeds,
// amplitudes, boxes, margins, flags and options, some with a rule, and the
// shots' launch and impact effects.
OrlLevelWriter randomLevel(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto any16 = [&] { return static_cast<std::int16_t>(rng()); };
    const auto small = [&](int n) {
        return static_cast<std::int16_t>(static_cast<int>(rng() % (2 * n + 1)) - n);
    };
    OrlLevelWriter w = playerLevel({orlPlayerState(1, {1}), playerStep(1, 0x2 | 0x4000, 0x4000000, 16, 0)},
                                   {160, 0, 160}, 0, walledGround());
    const std::uint8_t types[] = {5, 8, 12, 13, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 31};
    for (int k = 0; k < 40; ++k) {
        const std::uint8_t type = types[rng() % std::size(types)];
        const bool wild = rng() % 4 == 0;  // any 16-bit value, not just plausible ones
        std::vector<OrlTag> tags = {
            orlClass(type),
            orlTagId(small(10)),
            orlPosition(static_cast<std::int32_t>(rng() % 640), small(300),
                        static_cast<std::int32_t>(rng() % 320)),
            orlAngles(any16(), any16(), any16()),
            orlParam(wild ? any16() : small(64)),
            orlParam2(wild ? any16() : small(400)),
            orlMargin(wild ? any16() : small(40)),
            orlFlags(static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng())),
            orlClassByte(static_cast<std::uint8_t>(rng() % 3)),
            orlBoxLow(wild ? any16() : small(100), wild ? any16() : small(20), wild ? any16() : small(100)),
            orlBoxHigh(wild ? any16() : small(100), wild ? any16() : small(200), wild ? any16() : small(100),
                       static_cast<std::int16_t>(rng() % 300)),
        };
        if (rng() % 3 == 0) {
            OrlRuleSpec r;
            r.flagsMask = rng() % 2 == 0 ? 0 : static_cast<std::uint32_t>(rng());
            r.script = {0, 0, 0, static_cast<std::uint8_t>(rng() % 4), 0, 0, 9, 0};
            r.ruleFlags = static_cast<std::uint32_t>(rng()) & 0x18600u;
            r.valueA = rng() % 8;
            tags.push_back(orlRule(r));
        }
        w.entity(orlEntity(0x07, tags));
    }
    w.entity(orlEntity(0x08, {orlClass(3), orlTagId(20)}));
    w.entity(orlEntity(0x08, {orlClass(3), orlTagId(19)}));
    return w;
}

std::vector<std::uint64_t> run(std::uint32_t seed, int ticks) {
    auto world = buildWorld(randomLevel(seed));
    game::OrlWorld& w = *world;
    std::mt19937 rng(seed ^ 0x5eedu);
    std::vector<std::uint64_t> hashes;
    for (int t = 0; t < ticks; ++t) {
        game::PadInput pad;
        pad.buttons = static_cast<std::uint16_t>(rng() & 0xfff0);
        pad.stickX = static_cast<std::uint8_t>(rng());
        pad.stickY = static_cast<std::uint8_t>(rng());
        pad.analog = static_cast<std::uint8_t>(rng() % 2);
        // Now and then the player stands on a random actor, which drives the
        // carry, the seesaw's lever and the conveyors.
        if (rng() % 16 == 0 && !w.actors.empty()) {
            w.player.platform = static_cast<std::int32_t>(rng() % w.actors.size());
            w.player.local = {static_cast<std::int16_t>(rng()), -40, static_cast<std::int16_t>(rng())};
        }
        w.tick(pad);
        EXPECT_EQ(w.checkInvariants(), "") << "seed " << seed << " tick " << t;
        EXPECT_LE(w.actors.size(), game::kOrlMaxActors);
        hashes.push_back(orlStateHash(w));
    }
    return hashes;
}

TEST(OrlActorMotionSoak, RandomLevelsStaySoundAndRepeat) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const auto a = run(seed, 150);
        expectRecordedHashes("OrlActorMotionSoak.seed" + std::to_string(seed), a);
        const auto b = run(seed, 150);
        EXPECT_EQ(a, b) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tn::test
