// Same input, same run: fifty bodies of the three shapes pushed about a room
// with an obstacle (steps drawn from the world's generator, a probe and a
// camera sweep each tick) end in the same state hash in two processes, and
// in this process after another world was moved, probed and swept first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/child_runs.h"
#include "support/rk_collision_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

constexpr const char* kPushedChildVariable = "TN_RK_DETERMINISM_CHILD";
constexpr const char* kPushedHashTag = "rk run hash ";

std::int16_t narrowTo16(int v) {
    return static_cast<std::int16_t>(v);
}

std::vector<std::uint8_t> roomWithObstacle() {
    auto room = tn::test::rkBoxRoom(700);
    room.addSolidBox({-100, 500, -100}, {100, 700, 100}, 0);
    room.buildOctree(4, 3);
    return room.write();
}

// One run: `bodies` actors, sphere, capsule and box in turn, falling and
// stepping for `ticks` ticks: the state hash after every tick, compared with
// the run's record.
std::vector<std::uint64_t> runPushedBodies(int bodies, int ticks) {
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
                a.boxLow = {narrowTo16(-h), narrowTo16(h), narrowTo16(-h)};
                a.boxHigh = {narrowTo16(h - 1), narrowTo16(-(h - 1)), narrowTo16(h - 1)};
                break;
            case 1:  // upright capsule
                a.kindFlags = 0x1 | 0x100;
                a.boxLow = {narrowTo16(-h), narrowTo16(3 * h), narrowTo16(-h)};
                a.boxHigh = {narrowTo16(h - 1), narrowTo16(-(3 * h - 1)), narrowTo16(h - 1)};
                break;
            default:  // box
                a.kindFlags = 0x40000 | 0x100;
                a.boxLow = {narrowTo16(-h), narrowTo16(h), narrowTo16(-h)};
                a.boxHigh = {narrowTo16(h - 1), narrowTo16(-(h - 1)), narrowTo16(h - 1)};
                break;
        }
        a.radius = narrowTo16(3 * h + 2);
        a.position = {-550 + 110 * (i % 11), -400 + 160 * (i / 11), ((i * 37) % 900) - 450};
        a.velocity = {(i % 7 - 3) * 64, 0, (i % 5 - 2) * 64};
    }
    w.activeCacheOwner = nullptr;

    test::RecordedRun run("RkDeterminism.bodies" + std::to_string(bodies));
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
        w.lookYaw = narrowTo16(seen.actor != nullptr ? seen.actor->id : -1);
        V3 camera{300, -100, 300};
        w.cameraSweep(w.players[0], {0, -300, 0}, camera, 40, false);
        w.camEye = camera;
        ++w.tickCount;
        run.add(test::rkStateHash(w));
    }
    return run.hashes();
}

constexpr int kPushedBodies = 50;
// The sanitizer build runs a tenth of the ticks: its moves cost about ten
// times as much, and CI runs it on two cores.
#ifdef __SANITIZE_ADDRESS__
constexpr int kPushedTicks = 100;
#else
constexpr int kPushedTicks = 1000;
#endif

TEST(RkDeterminism, SameRunInTwoProcessesAndAfterAnotherWorld) {
    if (test::isChildRun(kPushedChildVariable)) {
        test::printChildHash(kPushedHashTag, test::foldHashes(runPushedBodies(kPushedBodies, kPushedTicks)));
        return;
    }
    // This process moves another world with other bodies first, then the
    // same run, while the two children run it fresh.
    std::vector<std::uint64_t> here;
    const test::ChildHashes children = test::hashesOfTwoChildren(
        kPushedChildVariable, "RkDeterminism.SameRunInTwoProcessesAndAfterAnotherWorld", kPushedHashTag, [&] {
            RkBodyRegistry::instance().reset();
            EXPECT_EQ(runPushedBodies(7, 30).size(), 30u);
            here = runPushedBodies(kPushedBodies, kPushedTicks);
        });
    ASSERT_EQ(children.exitCode, 0);
    EXPECT_EQ(children.first.size(), 16u);
    EXPECT_EQ(children.first, children.second);
    EXPECT_EQ(children.first, test::hashText(test::foldHashes(here)));
}

// A run that differs in one body differs in its hash (the hash sees it).
TEST(RkDeterminism, ADifferentRunHashesDifferently) {
    RkBodyRegistry::instance().reset();
    EXPECT_NE(runPushedBodies(8, 40), runPushedBodies(9, 40));
}

}  // namespace
}  // namespace tn::game
