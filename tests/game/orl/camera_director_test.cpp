// The camera director: rules that place the camera's scripted eye and target.
#include <gtest/gtest.h>

#include <tuple>

#include "world_fixture.h"

namespace tn::test {
namespace {

using game::V3;

std::tuple<int, int, int> t3(V3 v) {
    return {v.x, v.y, v.z};
}

// A camera director (actor 0, at (50, -20, 70)) with the given rules, and an
// actor tagged 7 at (1000, 0, 0) (actor 1).
std::unique_ptr<game::OrlWorld> directorWorld(const std::vector<OrlRuleSpec>& rules, std::int16_t angle = 0) {
    OrlLevelWriter w = worldLevel();
    std::vector<OrlTag> tags = {orlClass(36), orlTagId(1), orlPosition(50, -20, 70)};
    for (const OrlRuleSpec& r : rules)
        tags.push_back(orlRule(r));
    w.entity(orlEntity(0x07, tags));
    w.entity(orlEntity(0x07, {orlClass(3), orlTagId(7), orlPosition(1000, 0, 0), orlAngles(0, angle, 0)}));
    auto world = buildWorld(w);
    world->camera.flags = 0;
    return world;
}

TEST(OrlCameraDirector, FollowingThePlayerEasesByAQuarter) {
    // Goal: the player's position + (A sin b, -B, A cos b) with b = angle +
    // 2048; with the player's angle 0 that is 400 behind it on z.
    auto world = directorWorld({{.ruleFlags = 0x1 | 0x80000, .valueA = 400, .valueB = 100}});
    world->player.pos = {1000, 0, 1000};
    world->player.angle = 0;
    world->camera.scriptEye = {600, -100, 600};  // goal (1000, -100, 600): 400 short on x
    world->camera.scriptTarget = {600, 0, 1000};
    const std::vector<int> shortOnX = {300, 225, 169};
    for (const int left : shortOnX) {
        world->updateCameraDirector(0);
        EXPECT_EQ(t3(world->camera.scriptEye), std::make_tuple(1000 - left, -100, 600));
        EXPECT_EQ(t3(world->camera.scriptTarget), std::make_tuple(1000 - left, 0, 1000));
        EXPECT_EQ(world->camera.flags, 0x400u);
    }
}

TEST(OrlCameraDirector, PullTowardTheEye) {
    // Rows: the rule point's x (the eye at the origin) and scriptEye's x after
    // the pull: far points stop about 500 short, near ones move an eighth.
    for (const auto& [from, to] :
         std::vector<std::pair<std::uint32_t, int>>{{2000, 500}, {800, 700}, {7, 7}}) {
        auto world = directorWorld({{.ruleFlags = 0x1 | 0x40000, .valueA = from}});
        world->camera.eye = {0, 0, 0};
        world->updateCameraDirector(0);
        EXPECT_EQ(t3(world->camera.scriptEye), std::make_tuple(to, 0, 0)) << from;
    }
}

TEST(OrlCameraDirector, EyeSources) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::int16_t angle;  // of actor 7
        std::tuple<int, int, int> eye;
    };
    // The player stands at (1300, 0, 500).
    const std::vector<Row> rows = {
        {"the rule point", 0x1, 0, {-5, 9, 65535}},
        {"the camera's eye", 0x1 | 0x100000, 0, {11, 12, 13}},
        {"itself", 0x1 | 0x80, 0, {50, -20, 70}},
        {"a tagged actor", 0x1 | 0x40, 0, {1000, 0, 0}},
        {"a tagged actor, but the target asks for it", 0x1 | 0x2 | 0x40 | 0x80, 0, {50, -20, 70}},
        {"its x axis level with the player", 0x1 | 0x40 | 0x20000, 0, {1300, 0, 0}},
        {"its turned x axis level with the player", 0x1 | 0x40 | 0x20000, 1024, {1000, 0, 500}},
    };
    for (const Row& row : rows) {
        auto world = directorWorld({{.secondId = -1,
                                     .ruleFlags = row.flags,
                                     .valueA = static_cast<std::uint32_t>(-5),
                                     .valueB = 7 + 2}},
                                   row.angle);
        world->templates[0].rules[0].valueB = (row.flags & 0x40) != 0 ? 7 : 9;
        world->player.pos = {1300, 0, 500};
        world->camera.eye = {11, 12, 13};
        world->updateCameraDirector(0);
        EXPECT_EQ(t3(world->camera.scriptEye), row.eye) << row.name;
    }
}

TEST(OrlCameraDirector, GateTargetDistanceAndEnd) {
    auto world = directorWorld({
        // 0x4000 sets camera flag 0x8 even though the gate then fails (the
        // player is nearer than 5000).
        {.ruleFlags = 0x4000 | 0x10 | 0x20, .valueA = 5000},
        // A tagged gate whose tag names no actor.
        {.ruleFlags = 0x8000 | 0x40, .valueA = 5000, .valueB = 8},
        // The target on the director, a distance, and on.
        {.ruleFlags = 0x2 | 0x80 | 0x400 | 0x1000, .valueA = 321},
        // Near enough to actor 7 (953 from the director): the eye on actor 7,
        // then the director removes itself.
        {.secondId = 3, .ruleFlags = 0x8000 | 0x40 | 0x1 | 0x200, .valueA = 960, .valueB = 7},
        {.ruleFlags = 0x1 | 0x8, .valueA = 1},
    });
    world->updateCameraDirector(0);
    EXPECT_EQ(world->camera.flags, 0x8u | 0x800 | 0x1000 | 0x400);
    EXPECT_EQ(t3(world->camera.scriptTarget), std::make_tuple(50, -20, 70));
    EXPECT_EQ(world->camera.scriptDistance, 321);
    EXPECT_EQ(t3(world->camera.scriptEye), std::make_tuple(1000, 0, 0));
    EXPECT_EQ(world->actors[0].flags & 0x100, 0x100u);
}

TEST(OrlCameraDirector, HoldAndRelease) {
    auto world = directorWorld({{.ruleFlags = 0x10000}});
    world->camera.eye = {1, 2, 3};
    world->camera.target = {4, 5, 6};
    world->updateCameraDirector(0);
    EXPECT_EQ(world->camera.flags, 0x4000u);
    EXPECT_EQ(std::make_tuple(t3(world->camera.eyeGoal), t3(world->camera.eyeSave),
                              t3(world->camera.targetSave), t3(world->camera.goalSave)),
              std::make_tuple(std::make_tuple(1, 2, 3), std::make_tuple(1, 2, 3), std::make_tuple(4, 5, 6),
                              std::make_tuple(1, 2, 3)));

    // Rows: rule flags, camera flags before, after.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> rows = {
        {0x4, 0x5c00, 0x1800},
        {0x8, 0x5c00, 0x1400},
        {0x800, 0x5c00, 0x4c00},
        {0x4 | 0x8 | 0x800, 0xffff, 0xa3ff},
    };
    for (const auto& [flags, before, after] : rows) {
        auto w2 = directorWorld({{.ruleFlags = flags}});
        w2->camera.flags = before;
        w2->updateCameraDirector(0);
        EXPECT_EQ(w2->camera.flags, after) << flags;
    }
}

}  // namespace
}  // namespace tn::test
