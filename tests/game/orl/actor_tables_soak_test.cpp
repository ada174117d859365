// Table-driven actors with random tables: states, steps, rules and flags from
// a seeded generator, on a written level ticked a few hundred times. Every
// index the tables give (states, steps, rule targets, spawn keys, partners)
// is hostile; the sanitizer build checks the arithmetic, the world its own
// index invariants after every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "level_script_fixture.h"
#include "support/orl_state_hash.h"

namespace tn::test {
namespace {

// The types of the table-driven actors and of the simple ones beside them
// (class byte 1 would make the entity the player's).
constexpr std::array<std::uint8_t, 11> kTypes = {0, 6, 2, 4, 9, 16, 20, 34, 36, 37, 3};

// Rule flag bits the behaviours read (the rest are drawn now and then too).
constexpr std::array<std::uint32_t, 24> kRuleBits = {
    0x1,     0x2,     0x4,     0x8,     0x10,     0x20,      0x40,      0x80,
    0x100,   0x200,   0x400,   0x800,   0x1000,   0x2000,    0x4000,    0x8000,
    0x10000, 0x20000, 0x40000, 0x80000, 0x400000, 0x1000000, 0x4000000, 0x8000000};

// Draws zero to three bits from kRuleBits, where a repeated draw sets fewer distinct bits, and one
// time in eight also ORs in a whole random word, so bits outside the list appear too.
std::uint32_t ruleFlags(std::mt19937& rng) {
    std::uint32_t f = 0;
    const int n = static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k)
        f |= kRuleBits[rng() % kRuleBits.size()];
    if (rng() % 8 == 0)
        f |= static_cast<std::uint32_t>(rng());
    return f;
}

// rng() % 8 gives 0..7, so the result is -1..6; -1 is an id that no state or step drawn here has.
std::int16_t smallId(std::mt19937& rng) {
    return static_cast<std::int16_t>(static_cast<int>(rng() % 8) - 1);
}

// Each list may come out empty: 0..3 states, 0..3 steps and 0..4 rules, so some actors get no
// tables at all. Rule ids (0..2) and step rule ids (0..2) come from the same range, so steps often
// name a rule that exists.
std::vector<OrlTag> randomTables(std::mt19937& rng) {
    std::vector<OrlTag> tags;
    const int states = static_cast<int>(rng() % 4);
    for (int k = 0; k < states; ++k) {
        // A braced list evaluates its elements left to right, so the three draws happen in a fixed
        // order and a seed always gives the same ids.
        std::initializer_list<std::int16_t> ids = {smallId(rng), smallId(rng), smallId(rng)};
        tags.push_back(orlState(static_cast<std::int16_t>(rng() % 4), ids));
    }
    const int steps = static_cast<int>(rng() % 4);
    for (int k = 0; k < steps; ++k)
        tags.push_back(
            orlStep({.id = static_cast<std::uint16_t>(rng() % 7),
                     .animId = static_cast<std::uint16_t>(rng() % 3),
                     .animMode = static_cast<std::uint16_t>(rng() % 2 == 0 ? 0 : 1u << (rng() % 6)),
                     .ruleId = static_cast<std::int16_t>(rng() % 3),
                     .flagsA = rng() % 3 == 0 ? static_cast<std::uint32_t>(rng()) : 0x20000u,
                     .value = static_cast<std::uint16_t>(rng() % 8)}));
    const int rules = static_cast<int>(rng() % 5);
    for (int k = 0; k < rules; ++k) {
        // One rule in three gets a script with a condition code below 100, an action code below 30
        // and a last operand below 64. The others get the empty item(0).
        const bool script = rng() % 3 == 0;
        tags.push_back(orlRule(
            {.id = static_cast<std::int16_t>(rng() % 3),
             .secondId = smallId(rng),
             .flagsMask = rng() % 4 == 0 ? static_cast<std::uint32_t>(rng()) : 0u,
             .script = script
                           ? item(static_cast<std::uint8_t>(rng() % 100), static_cast<std::uint8_t>(rng()),
                                  static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng() % 30),
                                  static_cast<std::uint16_t>(rng()), static_cast<std::uint16_t>(rng() % 64))
                           : item(0),
             .ruleFlags = ruleFlags(rng),
             .valueA = static_cast<std::uint32_t>(rng() % 2 == 0 ? rng() % 4000 : rng()),
             .valueB = static_cast<std::uint32_t>(rng() % 2 == 0 ? rng() % 9 : rng())}));
    }
    return tags;
}

// Every draw comes from one generator seeded with `seed`, so a seed always writes the same level:
// 14 placed actors with tags 0..7 (six tags used twice), then 9 templates keyed 0..8. Every actor
// refers to one of the two flipbooks.
OrlLevelWriter randomLevel(std::uint32_t seed) {
    std::mt19937 rng(seed);
    OrlLevelWriter w = worldLevel({160, 0, 160});
    w.flipbook(900, 1, {{1, 2}, {2, 0}, {3, 1}});
    w.flipbook(901, 2, {{4, 1}});
    const auto actor = [&](std::uint8_t chunk, std::int16_t tag) {
        // The first flags word keeps only bits 0x20, 0x80, 0x200 and 0x200000; valueB drawn below
        // 9 can hit these tags and keys.
        std::vector<OrlTag> tags = {
            orlClass(kTypes[rng() % kTypes.size()]),
            orlTagId(tag),
            orlPosition(static_cast<std::int32_t>(rng() % 320), -static_cast<std::int32_t>(rng() % 100),
                        static_cast<std::int32_t>(rng() % 320)),
            orlAngles(0, static_cast<std::int16_t>(rng() % 4096), 0),
            orlFlags(static_cast<std::uint32_t>(rng()) & 0x2002a0, static_cast<std::uint32_t>(rng())),
            orlClassByte(static_cast<std::uint8_t>(rng() % 3)),
            orlZone(0),
            orlBoxLow(-50, 0, -50),
            orlBoxHigh(50, -80, 50, 80),
            orlTextureId(5),
            orlRef(rng() % 2 == 0 ? 900 : 901)};
        // The tables are drawn after the fixed tags, so each actor's draws follow one after
        // another in order.
        const auto tables = randomTables(rng);
        tags.insert(tags.end(), tables.begin(), tables.end());
        w.entity(orlEntity(chunk, tags));
    };
    for (std::int16_t k = 0; k < 14; ++k)
        actor(0x07, static_cast<std::int16_t>(k % 8));
    for (std::int16_t key = 0; key < 9; ++key)
        actor(0x08, key);
    return w;
}

// Shared by every run of the test, the repeated ones included.
struct Seen {
    std::size_t mostActors = 0;
    std::set<std::string> unsupported;
};

// The template sprite fields and the pads come from the same generator, so level and seed fix the
// whole run.
std::vector<std::uint64_t> run(const BzeFile& level, std::uint32_t seed, int ticks, Seen& seen) {
    game::OrlWorld w(level, nullptr, 0);
    std::mt19937 rng(seed);
    // Sprite sizes and part counts come from sprite models; give the
    // templates some directly.
    for (game::OrlTemplate& t : w.templates) {
        t.spritePartCount = static_cast<std::uint16_t>(rng() % 4);
        t.spriteWidth = static_cast<std::uint16_t>(rng());
        t.spriteHeight = static_cast<std::uint16_t>(rng());
    }
    std::vector<std::uint64_t> hashes;
    for (int t = 0; t < ticks; ++t) {
        game::PadInput pad;
        pad.buttons = static_cast<std::uint16_t>(rng() & 0xF0FF);
        // A menu left open by the last tick gets pause set on this tick's pad.
        if (w.menuState() != 0)
            pad.pause = 1;
        w.tick(pad);
        SCOPED_TRACE(t);
        EXPECT_EQ(w.checkInvariants(), "");
        EXPECT_LE(w.actors.size(), game::kOrlMaxActors);
        // Unlike the host step in the actor soak, a dying player is brought back at once; y grows
        // downward, so y above 2000 is a fall.
        if ((w.player.flags & 0x1000000) != 0 || w.player.pos.y > 2000)
            w.respawnPlayer();
        w.exitRequest = -1;
        // The hash is taken after the respawn and exit reset, so the recorded hashes include these
        // host changes.
        hashes.push_back(orlStateHash(w));
        seen.mostActors = std::max(seen.mostActors, w.activeActors.size());
    }
    seen.unsupported.insert(w.unsupported.begin(), w.unsupported.end());
    return hashes;
}

TEST(OrlActorTablesSoak, RandomTablesKeepTheWorldSound) {
    Seen seen;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const BzeFile level = randomLevel(seed).parse();
        const auto a = run(level, seed, 300, seen);
        expectRecordedHashes("OrlActorTablesSoak.seed" + std::to_string(seed), a);
        if (seed <= 2) {
            // The repeat uses the same Seen, so its counts and codes are gathered as well.
            EXPECT_EQ(a, run(level, seed, 300, seen)) << "same tables, same pads: same run";
        }
    }
    // The runs went somewhere: actors were spawned and unsupported codes met.
    EXPECT_GT(seen.mostActors, 14u);
    // Type 37 is one of kTypes.
    EXPECT_TRUE(seen.unsupported.contains("actor type 37"));
}

}  // namespace
}  // namespace tn::test
