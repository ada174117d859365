// Which solid actor blocks a move (two passes, the choice between blockers,
// the actors a mover never collides with) and which one holds a point.
#include <gtest/gtest.h>

#include <tuple>

#include "world_fixture.h"

namespace tn::test {
namespace {

using game::V3;

constexpr std::array<std::int16_t, 6> kMoverBox = {-20, 0, -20, 20, -100, 20};

// The player at (-200, 0, 0) facing +z asks to move 100 toward +x.
std::tuple<std::int32_t, int, int, int> blockPlayer(game::OrlWorld& world, std::uint32_t mask) {
    world.player.pos = {-200, 0, 0};
    world.player.angle = 0;
    V3 offset{100, 0, 0};
    const std::int32_t r =
        world.blockingActor(world.player, game::kOrlPlayerLink, 0, 0, kMoverBox, mask, offset);
    return {r, offset.x, offset.y, offset.z};
}

TEST(OrlBlockingActor, ChoosesAndAveragesBlockers) {
    // One solid: the mover's +x corners stop at its -x face (x = -100), and y
    // is the height answer: the solid's top -100 less the mover's 0.
    {
        auto world = solidsWorld(1, 0x20000);
        EXPECT_EQ(blockPlayer(*world, 0x20000), std::make_tuple(0, 80, -100, 0));
        EXPECT_EQ(blockPlayer(*world, 0x10), std::make_tuple(-1, 100, 0, 0));  // the mask shares no bit
    }
    // A firm solid (0x20000) at the origin scanned first, then a closer one at
    // x = -20 without 0x20000: the closer one's push (to 60: its -x face lies
    // at -120) is averaged with the first (80) and the firm blocker stays
    // chosen.
    {
        auto world = solidsWorld(2, 0x10);
        world->actors[0].kindFlags = 0x20010;
        world->actors[1].pos = {-20, 0, 0};
        world->updateOrder = {0, 1};
        EXPECT_EQ(blockPlayer(*world, 0x10), std::make_tuple(0, 70, -100, 0));
    }
    // Neither firm: the closer one replaces the first.
    {
        auto world = solidsWorld(2, 0x10);
        world->actors[1].pos = {-20, 0, 0};
        EXPECT_EQ(blockPlayer(*world, 0x10), std::make_tuple(1, 70, -100, 0));
    }
    // Non-firm first, firm second but farther: after the first push (to 60)
    // the firm one is out of reach in both passes, so the first choice stays.
    {
        auto world = solidsWorld(2, 0x10);
        world->actors[0].pos = {-20, 0, 0};
        world->actors[1].kindFlags = 0x20010;
        world->actors[1].pos = {60, 0, 0};
        EXPECT_EQ(blockPlayer(*world, 0x10), std::make_tuple(0, 60, -100, 0));
    }
}

TEST(OrlBlockingActor, ActorsTheMoverRidesOrCarriesAreSkipped) {
    struct Row {
        const char* name;
        void (*setup)(game::OrlWorld&);
        std::int32_t expected;
    };
    const Row rows[] = {
        {"plain", [](game::OrlWorld&) {}, 0},
        {"platform", [](game::OrlWorld& w) { w.player.platform = 0; }, -1},
        {"pole", [](game::OrlWorld& w) { w.player.pole = 0; }, -1},
        {"carrier before platform",
         [](game::OrlWorld& w) {
             w.player.carrier = 5;
             w.player.platform = 0;
         },
         0},
        {"holds the player", [](game::OrlWorld& w) { w.actors[0].child = game::kOrlPlayerLink; }, -1},
        {"hangs on the player by a chain",
         [](game::OrlWorld& w) {
             w.actors[0].parent = 1;
             w.actors[1].parent = game::kOrlPlayerLink;
             w.actors[1].pos = {5000, 0, 0};
         },
         -1},
        {"looping chain ends",
         [](game::OrlWorld& w) {
             w.actors[0].parent = 1;
             w.actors[1].parent = 0;
             w.actors[1].pos = {5000, 0, 0};
         },
         0},
        {"removed", [](game::OrlWorld& w) { w.actors[0].flags |= game::kOrlRemove; }, -1},
        {"index past the table",
         [](game::OrlWorld& w) {
             w.updateOrder = {77, 0};
         },
         0},
    };
    for (const Row& r : rows) {
        auto world = solidsWorld(2, 0x20000);
        world->actors[1].pos = {5000, 0, 0};  // out of the way unless a row moves it
        r.setup(*world);
        EXPECT_EQ(std::get<0>(blockPlayer(*world, 0x20000)), r.expected) << r.name;
    }
    // An actor mover skips itself, its parent, its child and what hangs on it.
    auto world = solidsWorld(4, 0x20000);
    game::OrlActor& mover = world->actors[3];
    mover.pos = {-200, 0, 0};
    mover.parent = 0;
    mover.child = 1;
    world->actors[2].parent = 3;
    V3 offset{100, 0, 0};
    EXPECT_EQ(world->blockingActor(mover, 3, 0, 0, kMoverBox, 0x20000, offset), -1);
    world->actors[2].parent = game::kOrlNoLink;
    EXPECT_EQ(world->blockingActor(mover, 3, 0, 0, kMoverBox, 0x20000, offset), 2);
}

TEST(OrlActorContaining, MaskExclusionKeyAndOrder) {
    auto world = solidsWorld(3, 0x2800);
    world->actors[1].kindFlags = 0x2002000;
    struct Row {
        std::uint32_t mask, excluded;
        std::int32_t key;
        std::vector<std::uint64_t> order;
        std::int32_t expected;
    };
    const Row rows[] = {
        {0x2802, 0x2000000, -2, {0, 1, 2}, 0},
        {0x2802, 0x2000000, 0, {0, 1, 2}, 2},  // never the key; 1 is excluded
        {0x2802, 0, 0, {0, 1, 2}, 1},
        {0x2802, 0x2000000, -2, {2, 1, 0}, 2},
        {0x0002, 0, -2, {0, 1, 2}, -1},
    };
    for (const Row& r : rows) {
        world->updateOrder = r.order;
        EXPECT_EQ(world->actorContaining({0, -50, 0}, r.mask, r.excluded, r.key), r.expected)
            << r.mask << " " << r.excluded << " " << r.key;
    }
    EXPECT_EQ(world->actorContaining({0, -101, 0}, 0x2802, 0, -2), -1);  // above every box
}

}  // namespace
}  // namespace tn::test
