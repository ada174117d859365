// Actors made at run time from spawnable templates.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace tn::test {
namespace {

TEST(OrlSpawn, TemplateChoiceAndSlots) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(9), orlParam(1)}));  // placed: actor 0
    w.entity(orlEntity(0x08, {orlTagId(-2), orlParam(2)}));
    w.entity(orlEntity(0x08, {orlTagId(-2), orlParam(3)}));  // same key: the first wins
    w.entity(orlEntity(0x07, {orlTagId(1)}));                // placed: actor 1
    const auto world = buildWorld(w);
    ASSERT_EQ(world->actors.size(), 2u);

    const std::int32_t s = world->spawnFromTemplate(0xfffe, {1, 2, 3}, 0x12345);
    ASSERT_EQ(s, 2);
    const game::OrlActor& a = world->actors[2];
    EXPECT_EQ(std::make_tuple(a.param, a.pos.x, a.pos.y, a.pos.z, a.angle, a.updated, a.templateIndex),
              std::make_tuple(2, 1, 2, 3, 0x2345, 1, 1));
    EXPECT_EQ(world->activeActors, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(world->updateOrder, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(world->spawnedActors, (std::vector<std::uint64_t>{2}));

    // A key that only placed templates carry: recorded once, -1.
    EXPECT_EQ(world->spawnFromTemplate(9, {}, 0), -1);
    EXPECT_EQ(world->spawnFromTemplate(9, {}, 0), -1);
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"spawn template 9 absent (none, as the exe)"}));

    // Free slots are reused lowest first, except the player's platform and pole.
    world->actors[0].free = 1;
    world->actors[1].free = 1;
    world->player.platform = 0;
    EXPECT_EQ(world->spawnFromTemplate(0xfffe, {}, 0), 1);
    world->player.pole = 1;
    world->actors[1].free = 1;
    EXPECT_EQ(world->spawnFromTemplate(0xfffe, {}, 0), 3);  // appended
}

TEST(OrlSpawn, CapacityIsAnExplicitCountAndTheTotalIsCapped) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x08, {orlTagId(4)}));
    const auto world = buildWorld(w);
    // No actors placed: room for 512 before the first tick.
    EXPECT_EQ(world->actorCapacity, 512u);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(world->spawnFromTemplate(4, {}, 0), k);
    EXPECT_EQ(world->spawnFromTemplate(4, {}, 0), -1);

    // A template that spawns itself every tick grows the table by the step's
    // reserve, but never past the cap.
    const game::PadInput pad;
    for (int tick = 0; tick < 40; ++tick) {
        world->tick(pad);
        while (world->spawnFromTemplate(4, {}, 0) >= 0) {
        }
        ASSERT_EQ(world->checkInvariants(), "");
    }
    EXPECT_EQ(world->actors.size(), game::kOrlMaxActors);
    EXPECT_EQ(world->spawnFromTemplate(4, {}, 0), -1);
}

}  // namespace
}  // namespace tn::test
