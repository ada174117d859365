// Same input, same run: fifty bodies of the three shapes pushed about a room
// with an obstacle (steps drawn from the world's generator, a probe and a
// camera sweep each tick) end in the same state hash in two processes, and
// in this process after another world was moved, probed and swept first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/rk_collision_writer.h"
#include "support/rk_state_hash.h"
#include "support/tools.h"

namespace tn::game {
namespace {

constexpr const char* kChildVariable = "TN_RK_DETERMINISM_CHILD";
constexpr const char* kHashLine = "rk run hash ";

std::int16_t s16(int v) {
    return static_cast<std::int16_t>(v);
}

std::vector<std::uint8_t> roomWithObstacle() {
    auto room = tn::test::rkBoxRoom(700);
    room.addSolidBox({-100, 500, -100}, {100, 700, 100}, 0);
    room.buildOctree(4, 3);
    return room.write();
}

// One run: `bodies` actors, sphere, capsule and box in turn, falling and
// stepping for `ticks` ticks. The state hash is folded in every 100 ticks
// and at the end.
std::uint64_t run(int bodies, int ticks) {
    const std::vector<std::uint8_t> block = roomWithObstacle();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    w.proxyPoolSize = 24;
    RkStateRec walk;
    walk.stateFlags = 0x20000;  // the requested step is followed
    walk.param30 = 4096;
    for (int i = 0; i < bodies; ++i) {
        RkActor& a = w.actors.emplace_back();
        a.id = 10 + i;
        a.serial = static_cast<std::uint32_t>(10 + i);
        a.marked = 1;
        a.present = 1;
        const int h = 20 + (i % 4) * 5;
        switch (i % 3) {
            case 0:  // sphere
                a.kindFlags = 0x10 | 0x100;
                a.boxLow = {s16(-h), s16(h), s16(-h)};
                a.boxHigh = {s16(h - 1), s16(-(h - 1)), s16(h - 1)};
                break;
            case 1:  // upright capsule
                a.kindFlags = 0x1 | 0x100;
                a.boxLow = {s16(-h), s16(3 * h), s16(-h)};
                a.boxHigh = {s16(h - 1), s16(-(3 * h - 1)), s16(h - 1)};
                break;
            default:  // box
                a.kindFlags = 0x40000 | 0x100;
                a.boxLow = {s16(-h), s16(h), s16(-h)};
                a.boxHigh = {s16(h - 1), s16(-(h - 1)), s16(h - 1)};
                break;
        }
        a.radius = s16(3 * h + 2);
        a.position = {-550 + 110 * (i % 11), -400 + 160 * (i / 11), ((i * 37) % 900) - 450};
        a.velocity = {(i % 7 - 3) * 64, 0, (i % 5 - 2) * 64};
    }
    w.activeCacheOwner = nullptr;

    std::uint64_t folded = 0;
    std::vector<RkActor*> touched;
    const RkBodyFilter solid{0x100, 0, 0, 0, 0, 0};
    for (int t = 0; t < ticks; ++t) {
        touched.clear();
        for (RkActor& a : w.actors) {
            const std::array<int, 3> step = {static_cast<int>(randomDraw(w.randomState) % 9) - 4, 0,
                                             static_cast<int>(randomDraw(w.randomState) % 9) - 4};
            const RkMoveResult r = w.move(a, step, touched, &walk, {});
            a.position = {a.position.x + r.moved.x, a.position.y + r.moved.y, a.position.z + r.moved.z};
        }
        RkActor& first = w.actors.front();
        V3 look{static_cast<std::int32_t>(randomDraw(w.randomState) % 1200) - 600, 200,
                static_cast<std::int32_t>(randomDraw(w.randomState) % 1200) - 600};
        const RkProbeResult seen = w.sweepProbe(first, first.position, look, 8, 1, solid, true, {});
        w.lookYaw = s16(seen.actor != nullptr ? seen.actor->id : -1);
        V3 camera{300, -100, 300};
        w.cameraSweep(w.players[0], {0, -300, 0}, camera, 40, false);
        w.camEye = camera;
        ++w.tickCount;
        if ((t + 1) % 100 == 0 || t + 1 == ticks)
            folded = folded * 0x100000001b3ull ^ test::rkStateHash(w);
    }
    return folded;
}

constexpr int kBodies = 50;
// The sanitizer build runs a tenth of the ticks: its moves cost about ten
// times as much, and CI runs it on two cores.
#ifdef __SANITIZE_ADDRESS__
constexpr int kTicks = 100;
#else
constexpr int kTicks = 1000;
#endif

TEST(RkDeterminism, SameRunInTwoProcessesAndAfterAnotherWorld) {
    if (std::getenv(kChildVariable) != nullptr) {
        std::printf("%s%016llx\n", kHashLine, static_cast<unsigned long long>(run(kBodies, kTicks)));
        std::fflush(stdout);
        return;
    }
    namespace fs = std::filesystem;
    const test::TempDir dir;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string child = std::string(kChildVariable) + "=1 " + test::shellQuote(self) +
                              " --gtest_filter=RkDeterminism.SameRunInTwoProcessesAndAfterAnotherWorld";
    // Both children run side by side, each in a fresh process, while this
    // process moves another world with other bodies first, then the same run.
    auto children = std::async(std::launch::async, [&] {
        return test::runCommand(child + " > " + test::shellQuote((dir / "a").string()) + " & " + child +
                                " > " + test::shellQuote((dir / "b").string()) + "; wait");
    });
    RkBodyRegistry::instance().reset();
    EXPECT_NE(run(7, 30), 0u);
    const std::uint64_t here = run(kBodies, kTicks);
    ASSERT_EQ(children.get().exitCode, 0);

    auto hashOf = [](const std::string& text) {
        const std::size_t at = text.find(kHashLine);
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? std::string() : text.substr(at + std::string(kHashLine).size(), 16);
    };
    char hereText[17];
    std::snprintf(hereText, sizeof hereText, "%016llx", static_cast<unsigned long long>(here));
    const std::string a = hashOf(test::readText(dir / "a"));
    const std::string b = hashOf(test::readText(dir / "b"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, hereText);
}

// A run that differs in one body differs in its hash (the hash sees it).
TEST(RkDeterminism, ADifferentRunHashesDifferently) {
    RkBodyRegistry::instance().reset();
    EXPECT_NE(run(8, 40), run(9, 40));
}

}  // namespace
}  // namespace tn::game
