// Random programs on random actors, then a tick with random pads, for a few
// hundred ticks: the world's bookkeeping holds after every tick, nothing
// throws, and the same seed gives the same world, in this process and in
// two fresh ones.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "game/rk/world.h"
#include "support/child_runs.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

constexpr int kSoakTicks = 300;
constexpr std::int32_t kSoakSlots = 48;
// Action and condition letters, with N ending a program now and then.
constexpr std::string_view kSoakLetters = "SUVY_NOPQRTWZ[^`]";

ScriptCommand randomCommand(std::mt19937& rng) {
    ScriptCommand c;
    c.letter = static_cast<std::uint8_t>(kSoakLetters[rng() % kSoakLetters.size()]);
    for (auto& b : c.operand)
        b = static_cast<std::uint8_t>(rng());
    // Small values name real things (templates, programs, selectors,
    // variables) far more often than random words do.
    if (rng() % 2 == 0)
        for (std::size_t i = 4; i < c.operand.size(); i += 4) {
            c.operand[i] = static_cast<std::uint8_t>(rng() % 70);
            c.operand[i + 1] = c.operand[i + 2] = c.operand[i + 3] = 0;
        }
    return c;
}

ScriptProgram randomProgram(std::mt19937& rng) {
    ScriptProgram p;
    const std::size_t n = 1 + rng() % 8;
    for (std::size_t i = 0; i < n; ++i)
        p.commands.push_back(randomCommand(rng));
    linkScriptJumps(p);
    return p;
}

RkActor randomTemplate(std::mt19937& rng, std::int16_t kind) {
    RkActor t;
    t.entityId = kind;
    t.kindFlags = rng() & 0x8000;
    for (std::uint16_t id = 1; id <= 4; ++id)
        t.programs[id] = randomProgram(rng);
    for (std::uint16_t s = 0; s < 4; ++s) {
        RkStateRec r;
        r.id = static_cast<std::uint16_t>(100 + s);
        r.motionFlags = rng() & 0x601c;
        r.stateFlags = rng() & 0x4104800;
        r.aimFlags = rng() & 0x110;
        r.speed = static_cast<std::int16_t>(rng());
        r.lift = static_cast<std::int16_t>(rng());
        r.target = static_cast<std::int16_t>(rng() % 70);
        t.states.push_back(r);
        StateTransition tr;
        tr.key = static_cast<std::uint16_t>(1 + s);
        for (auto& n : tr.next)
            n = static_cast<std::uint16_t>(100 + rng() % 5);
        t.transitions.push_back(tr);
    }
    t.eventProgram = static_cast<std::uint16_t>(1 + rng() % 4);
    t.eventWords = {static_cast<std::uint32_t>(rng() & 0x2000), static_cast<std::uint32_t>(rng() & 0x80), 0};
    return t;
}

// Plays the soak and returns the state hash of every 50th tick.
std::vector<std::uint64_t> soak(std::uint32_t seed, int ticks = kSoakTicks) {
    std::mt19937 rng(seed);
    RkWorld w{RkWorld::Blank{}};
    w.slotLimit = kSoakSlots;
    w.actorSerial = 10;
    for (std::int16_t kind = 20; kind < 30; ++kind)
        w.actorTemplates[static_cast<std::uint16_t>(kind)] = randomTemplate(rng, kind);
    w.actorTemplates[60] = randomTemplate(rng, 60);
    for (RkActor& p : w.players) {
        p.present = 1;
        for (std::uint16_t id = 1; id <= 4; ++id)
            p.programs[id] = randomProgram(rng);
    }
    for (int i = 0; i < 12; ++i)
        w.spawnActor(static_cast<std::uint16_t>(20 + rng() % 10),
                     V3{static_cast<std::int32_t>(rng() % 2000), 0, static_cast<std::int32_t>(rng() % 2000)},
                     0);

    test::RecordedRun run("RkTickSoak.seed" + std::to_string(seed));
    for (int t = 0; t < ticks; ++t) {
        for (int k = 0; k < 4; ++k) {
            const auto& list = w.activeActors();
            RkActor* a = list[rng() % list.size()];
            if (rng() % 3 == 0) {
                ScriptCommand c = randomCommand(rng);
                w.execCommand(*a, c);
            } else {
                const std::uint32_t r = w.runProgram(*a, static_cast<std::uint16_t>(1 + rng() % 4));
                if (isStateResult(r))
                    w.changeState(*a, r);
            }
            if (rng() % 10 == 0)
                a->flagsA |= kRkFlagsAFinished;
        }
        PadInput p1, p2;
        p1.buttons = static_cast<std::uint16_t>(rng());
        p1.analog = static_cast<std::uint8_t>(rng() & 1);
        p1.stickX = static_cast<std::uint8_t>(rng());
        p1.stickY = static_cast<std::uint8_t>(rng());
        p2.buttons = static_cast<std::uint16_t>(rng());
        test::tickRecorded(w, run, p1, p2);

        // Ids unique, serials in list order, every slot bit owned by one actor.
        std::set<std::int32_t> ids;
        std::set<std::int32_t> slots;
        std::uint32_t prev = 0;
        bool first = true;
        for (const RkActor& a : w.actors) {
            EXPECT_TRUE(ids.insert(a.id).second) << "tick " << t;
            EXPECT_TRUE(first || a.serial > prev) << "tick " << t;
            first = false;
            prev = a.serial;
            if (a.slot >= 0) {
                EXPECT_TRUE(slots.insert(a.slot).second) << "tick " << t;
                const auto slot = static_cast<std::size_t>(a.slot);
                EXPECT_TRUE(slot < w.slotsUsed.size() && w.slotsUsed[slot]) << "tick " << t;
            }
        }
        std::size_t used = 0;
        for (bool u : w.slotsUsed)
            used += u ? 1 : 0;
        EXPECT_EQ(used, slots.size()) << "tick " << t;
        EXPECT_LE(w.actors.size(), static_cast<std::size_t>(kSoakSlots)) << "tick " << t;
        EXPECT_GE(w.fadeLevel, 0);
        EXPECT_LE(w.fadeLevel, 4096);
        if (::testing::Test::HasFailure())
            break;
    }
    return run.hashes();
}

TEST(RkTickSoak, RandomProgramsKeepTheWorldConsistentAndRepeatable) {
    for (std::uint32_t seed : {1u, 2u}) {
        std::vector<std::uint64_t> a, b;
        EXPECT_NO_THROW(a = soak(seed));
        EXPECT_NO_THROW(b = soak(seed));
        EXPECT_EQ(a, b) << "seed " << seed;
        EXPECT_EQ(a.size(), static_cast<std::size_t>(kSoakTicks));
    }
}

constexpr const char* kSoakChildVariable = "TN_RK_SOAK_CHILD";
constexpr const char* kSoakHashTag = "rk soak hash ";

std::uint64_t foldedSoak(std::uint32_t seed) {
    return test::foldHashes(soak(seed));
}

// The same seed ends in the same hashes in two fresh processes as here, after
// this process played another seed first: nothing the tick reads may depend
// on addresses, statics left by an earlier world, or the order of a hash map.
TEST(RkTickSoak, SameSeedHashesAlikeInTwoProcesses) {
    constexpr std::uint32_t kSeed = 3;
    if (test::isChildRun(kSoakChildVariable)) {
        test::printChildHash(kSoakHashTag, foldedSoak(kSeed));
        return;
    }
    std::uint64_t here = 0;
    const test::ChildHashes children = test::hashesOfTwoChildren(
        kSoakChildVariable, "RkTickSoak.SameSeedHashesAlikeInTwoProcesses", kSoakHashTag, [&] {
            (void)soak(4, 50);  // a shorter other world keeps the test within its time
            here = foldedSoak(kSeed);
        });
    ASSERT_EQ(children.exitCode, 0);
    EXPECT_EQ(children.first.size(), 16u);
    EXPECT_EQ(children.first, children.second);
    EXPECT_EQ(children.first, test::hashText(here));
}

}  // namespace
}  // namespace tn::game
