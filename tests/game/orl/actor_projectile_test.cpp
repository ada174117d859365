// Projectiles: aiming, the direction they keep, the player and actor hits,
// walls, the lifetime, and the launch and impact effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "ground_fixture.h"
#include "player_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

struct ShotSpec {
    V3 pos{};
    std::array<std::int16_t, 3> angles{};
    std::uint32_t options = 0;
    std::int16_t speed = 100;
    std::int16_t playerState = 0;
    std::uint32_t kind = 0;  // 0x8: updated before the player in a tick
};

// The player at (160, 0, 160) playing a hurtable step (state 1), with
// state 3 to enter when hurt; its box reaches from 200 above its feet to 10
// below, 70 across and 40 deep. Actor 0 is the shot (tag 77); `targets`
// follow as actors 1..; spawn templates 20 and 19 are the effects.
std::unique_ptr<game::OrlWorld> shotWorld(const ShotSpec& s, const std::vector<OrlEntity>& targets = {}) {
    OrlLevelWriter w = playerLevel(
        {orlPlayerState(1, {1}), orlPlayerState(3, {3}), playerStep(1, 0x4000), playerStep(3, 0x4000)},
        {160, 0, 160}, 0, walledGround());
    w.entity(orlEntity(0x07, {orlClass(31), orlTagId(77), orlPosition(s.pos.x, s.pos.y, s.pos.z),
                              orlAngles(s.angles[0], s.angles[1], s.angles[2]), orlFlags(s.kind, s.options),
                              orlMargin(s.speed), orlParam2(s.playerState)}));
    for (const OrlEntity& t : targets)
        w.entity(t);
    for (const std::int16_t effect : {20, 19})
        w.entity(orlEntity(0x08, {orlClass(3), orlTagId(effect)}));
    auto world = buildWorld(w);
    world->updatePlayer();  // the player's first update (its set-up) is behind it
    world->defaultPlayerTop = -200;
    world->player.box = {-70, 10, -40, 70, -200, 40};
    world->player.boxRadius = 80;
    world->counters[1] = 6;
    return world;
}

// Live actors spawned from effect template `tag`, with their positions.
std::vector<V3> effects(const game::OrlWorld& w, std::int16_t tag) {
    std::vector<V3> out;
    for (const OrlActor& a : w.actors)
        if (a.free == 0 && a.tag == tag)
            out.push_back(a.pos);
    return out;
}

TEST(OrlProjectile, DirectionFromAimAnglesOrMatrix) {
    // Far from the player (dx = dz = -1000, h = 1414) and 300 above its feet:
    // dy = 300 - 100 = 200 to its middle; pitch = round(atan2(200, 1414) ·
    // 2048/π) = 92. Steps of 100 along the third column of Rz·Ry·Rx, worked
    // out apart: angles (100, 200, 300) give (33, -1, 94); (-92, 200, 0)
    // gives (29, 14, 94). The stored matrix here turns +z into +x.
    struct Row {
        const char* name;
        std::uint32_t options;
        std::array<std::int16_t, 3> anglesAfter;
        V3 step;
    };
    const Row rows[] = {
        {"aims at the player's middle", 0, {-92, 200, 0}, {29, 14, 94}},
        {"0x20000 keeps the template's angles", 0x20000, {100, 200, 300}, {33, -1, 94}},
        {"0x20 flies along the stored matrix", 0x20, {100, 200, 300}, {100, 0, 0}},
        {"0x20020 as well", 0x20020, {100, 200, 300}, {100, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = shotWorld({.pos = {1160, -300, 1160}, .angles = {100, 200, 300}, .options = r.options});
        w->actors[0].matrix = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
        w->tick({});
        const OrlActor& a = w->actors[0];
        EXPECT_EQ(std::make_tuple(a.angleX, a.angle, a.angleZ),
                  std::make_tuple(r.anglesAfter[0], r.anglesAfter[1], r.anglesAfter[2]));
        EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.y, a.pos.z),
                  std::make_tuple(1160 + r.step.x, -300 + r.step.y, 1160 + r.step.z));
        EXPECT_EQ(a.cullFlags & 0x40, 0x40);
        // The launch effect stands where the shot started.
        const auto launched = effects(*w, 20);
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(std::make_tuple(launched[0].x, launched[0].y, launched[0].z),
                  std::make_tuple(1160, -300, 1160));
    }
}

TEST(OrlProjectile, PlayerHits) {
    struct Row {
        const char* name;
        std::int16_t playerState;
        std::int32_t invulnerable;
        std::uint32_t playerFlags;
        std::uint8_t health;
        std::int16_t stateAfter;
    };
    const Row rows[] = {
        {"hurts and sets the state", 3, 0, 0, 5, 3},
        {"hurts without a state", 0, 0, 0, 5, 1},
        {"an invulnerable player is not hurt", 3, 30, 0, 6, 1},
        {"a hurt player is not hit again", 3, 0, 0x2000000, 6, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The first step (20 along +z, no aim) already ends inside the player's box.
        // The shot moves before the player in the tick, which sees the
        // player's flags as the row sets them.
        auto w = shotWorld({.pos = {160, -100, 140},
                            .options = 0x20000,
                            .speed = 20,
                            .playerState = r.playerState,
                            .kind = 0x8});
        w->invulnerable = r.invulnerable;
        w->player.flags |= r.playerFlags;
        w->tick({});
        const OrlActor& a = w->actors[0];
        EXPECT_EQ(a.free, 1);
        EXPECT_EQ(w->counters[1], r.health);
        EXPECT_EQ(w->player.state, r.stateAfter);
        // Both effects in the same tick; the impact where the shot was, not
        // where its step would have taken it.
        EXPECT_EQ(effects(*w, 20).size(), 1u);
        const auto impact = effects(*w, 19);
        ASSERT_EQ(impact.size(), 1u);
        EXPECT_EQ(std::make_tuple(impact[0].x, impact[0].y, impact[0].z), std::make_tuple(160, -100, 140));
    }
}

TEST(OrlProjectile, LivesSixtyOneSteps) {
    // Outside the ground's zone, 10 a tick along +z, nothing in the way.
    auto w = shotWorld({.pos = {2000, -300, 2000}, .options = 0x20000, .speed = 10});
    for (int t = 0; t < 61; ++t)
        w->tick({});
    EXPECT_EQ(w->actors[0].free, 0);
    EXPECT_EQ(w->actors[0].pos.z, 2000 + 610);
    w->tick({});
    EXPECT_EQ(w->actors[0].free, 1);
    EXPECT_EQ(effects(*w, 19).size(), 0u);  // no impact effect
    EXPECT_EQ(effects(*w, 20).size(), 1u);
}

TEST(OrlProjectile, WallEndsTheFlightWhereTheSweepStopped) {
    // 30 a tick along +x from 400 toward the barrier at 480: 430, then the
    // sweep stops at the entry of the cell before the barrier, 440.
    auto w = shotWorld({.pos = {400, -50, 160}, .angles = {0, 1024, 0}, .options = 0x20000, .speed = 30});
    w->tick({});
    EXPECT_EQ(w->actors[0].pos.x, 430);
    EXPECT_EQ(w->actors[0].free, 0);
    w->tick({});
    EXPECT_EQ(w->actors[0].free, 1);
    const auto impact = effects(*w, 19);
    ASSERT_EQ(impact.size(), 1u);
    EXPECT_EQ(std::make_tuple(impact[0].x, impact[0].y, impact[0].z), std::make_tuple(440, -50, 160));
}

// A target actor at `x` (box 40 across, from 100 above to its base).
OrlEntity target(std::int32_t x, std::uint32_t kind, std::uint8_t type = 3, std::int16_t tag = 0) {
    return orlEntity(0x07, {orlClass(type), orlTagId(tag), orlPosition(x, 0, 1000), orlFlags(kind),
                            orlBoxLow(-20, 0, -20), orlBoxHigh(20, -100, 20, 40), orlState(1, {1}),
                            orlStep({.id = 1, .flagsB = type == 14 ? 0x8u : 0u})});
}

TEST(OrlProjectile, ActorHits) {
    // The shot at (980, -50, 1000) flies 20 along +x: its candidate point
    // (1000, -50, 1000) lies in any target at x = 1000.
    struct Row {
        const char* name;
        std::vector<OrlEntity> targets;
        std::vector<std::uint8_t> updated;
        std::int32_t hit;  // the actor hit, -1 none
        std::uint32_t flagsOfHit;
        std::uint16_t hitValue;
    };
    const Row rows[] = {
        {"a shootable actor", {target(1000, 0x80)}, {1}, 1, 0x40000000, 0},
        {"kind 0x100 is shootable too", {target(1000, 0x100)}, {1}, 1, 0x40000000, 0},
        {"other kinds are not", {target(1000, 0x20)}, {1}, -1, 0, 0},
        {"not handed to this tick's update", {target(1000, 0x80)}, {0}, -1, 0, 0},
        {"the lower index first",
         {target(2000, 0x80), target(1000, 0x80), target(1000, 0x80)},
         {1, 1, 1},
         2,
         0x40000000,
         0},
        {"an enemy whose step reacts to shots", {target(1000, 0x80, 14)}, {1}, 1, 0x2000000, 1},
        {"an enemy without a step", {target(1000, 0x80, 14)}, {1}, 1, 0x40000000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = shotWorld({.pos = {980, -50, 1000}, .angles = {0, 1024, 0}, .options = 0x20000, .speed = 20},
                           r.targets);
        OrlActor& shot = w->actors[0];
        shot.initialised = 1;  // set up already: no launch effect
        for (std::size_t k = 0; k < r.updated.size(); ++k) {
            w->actors[k + 1].updated = r.updated[k];
            w->actors[k + 1].step = r.name == std::string("an enemy without a step") ? -1 : 0;
        }
        w->updateProjectile(0);
        for (std::size_t k = 1; k <= r.targets.size(); ++k) {
            const OrlActor& t = w->actors[k];
            const bool isHit = static_cast<std::int32_t>(k) == r.hit;
            EXPECT_EQ(t.flags, isHit ? r.flagsOfHit : 0u) << k;
            EXPECT_EQ(t.hitBy, isHit ? 77 : 0) << k;
            EXPECT_EQ(t.hitValue, isHit ? r.hitValue : 0) << k;
        }
        EXPECT_EQ((shot.flags & 0x100) != 0, r.hit >= 0);
        EXPECT_EQ(shot.param, r.hit >= 0 ? 1 : 0);
        // A shot that hits stays where it was; one that misses moves on.
        EXPECT_EQ(shot.pos.x, r.hit >= 0 ? 980 : 1000);
    }
}

}  // namespace
}  // namespace tn::test
