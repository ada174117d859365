// Long runs of every actor type: random template tables and random pads under
// the sanitizers, with the world's indexes and the live-actor cap checked
// after every tick; the same pads give the same run, in this process and in
// another one (whose addresses, and so any order that leans on them, differ).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include <fmt/format.h>
#include <string>

#include "support/child_runs.h"
#include "support/orl_level_writer.h"
#include "support/orl_state_hash.h"
#include "support/tools.h"

namespace tn::test {
namespace {

game::PadInput randomPad(std::mt19937& rng) {
    game::PadInput p;
    p.buttons = static_cast<std::uint16_t>(rng() & 0xF0FF);
    p.stickX = static_cast<std::uint8_t>(rng());
    p.stickY = static_cast<std::uint8_t>(rng());
    p.analog = static_cast<std::uint8_t>(rng() & 1);
    return p;
}

// What a host does between ticks: it leaves menus and exits, and brings a
// player back that has died or fallen away.
void hostStep(game::OrlWorld& w, int& dyingFor) {
    w.menuState() = 0;
    w.exitRequest = -1;
    dyingFor = (w.player.flags & 0x1000000) != 0 ? dyingFor + 1 : 0;
    if (dyingFor > 60 || w.player.pos.y > 4000 || w.player.pos.y < -4000)
        w.respawnPlayer();
    w.audio.commands.clear();
}

std::size_t liveActors(const game::OrlWorld& w) {
    std::size_t n = 0;
    for (const game::OrlActor& a : w.actors)
        n += a.free == 0;
    return n;
}

TEST(ActorSoak, EveryTypeWithRandomTablesAndPads) {
    std::set<std::int16_t> typesRun;
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const BzeFile level = orlMixedActorLevel(seed, 80).parse();
        game::OrlWorld w(level, nullptr, 0);
        w.respawnPoint = {640, 0, 640};
        std::mt19937 rng(seed * 7919);
        RecordedRun stateRun(test::currentTestRunName() + ".seed" + std::to_string(seed));
        int dyingFor = 0;
        for (int t = 0; t < 1000; ++t) {
            // The types this tick dispatches (an actor may remove itself).
            for (const game::OrlActor& a : w.actors)
                if (a.free == 0)
                    typesRun.insert(a.type);
            test::tickRecorded(w, stateRun, randomPad(rng));
            SCOPED_TRACE(t);
            ASSERT_EQ(w.checkInvariants(), "");
            ASSERT_LE(liveActors(w), game::kOrlMaxActors);
            ASSERT_LE(w.actors.size(), game::kOrlMaxActors);
            hostStep(w, dyingFor);
        }
    }
    // Every type of the level ran.
    for (std::int16_t type = 0; type <= 40; ++type)
        EXPECT_TRUE(type == 1 || typesRun.contains(type)) << type;
}

// One number for a whole run: the state hash after every tick, folded.
std::uint64_t runDigest(std::uint32_t padSeed) {
    const BzeFile level = orlMixedActorLevel(11, 40).parse();
    game::OrlWorld w(level, nullptr, 0);
    w.respawnPoint = {640, 0, 640};
    std::mt19937 rng(padSeed);
    RecordedRun run("ActorDeterminism.pads" + std::to_string(padSeed));
    std::uint64_t digest = 0;
    int dyingFor = 0;
    for (int t = 0; t < 200; ++t) {
        tickRecorded(w, run, randomPad(rng));
        digest = foldHash(digest, run.hashes().back());
        hostStep(w, dyingFor);
    }
    return digest;
}

constexpr const char* kChildVariable = "TN_ORL_DIGEST_CHILD";

TEST(ActorDeterminism, SamePadsSameRunAcrossProcesses) {
    if (std::getenv(kChildVariable) != nullptr) {
        // The child's part: print the digest for the parent.
        std::printf("digest %016llx\n", static_cast<unsigned long long>(runDigest(5)));
        std::fflush(stdout);
        return;
    }
    const std::uint64_t here = runDigest(5);
    EXPECT_NE(runDigest(6), here);  // the digest sees other pads

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        fmt::format("{}=1 {} --gtest_filter=ActorDeterminism.SamePadsSameRunAcrossProcesses", kChildVariable,
                    shellQuote(self));
    const std::string want = fmt::format("digest {:016x}", here);
    const CommandResult r = runCommand(command);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(want), std::string::npos) << "want " << want << " in:\n" << r.out;
}

}  // namespace
}  // namespace tn::test
