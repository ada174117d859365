// The player's response to springs: launch, wobble, and the end of a bounce.
#include <gtest/gtest.h>

#include <tuple>

#include "world_fixture.h"

namespace tn::test {
namespace {

using game::V3;

// A spring (or another solid) at the origin whose top is `top` above it
// (box minY) and whose reach is `radius`; a second plain actor to hold.
std::unique_ptr<game::OrlWorld> springWorld(std::uint32_t kind, std::int16_t top, std::int16_t radius) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(1), orlFlags(kind), orlClassByte(2), orlBoxLow(-100, 0, -100),
                              orlBoxHigh(100, top, 100, radius)}));
    w.entity(orlEntity(0x07, {orlTagId(2)}));
    auto world = buildWorld(w);
    world->rngSeed = 1;
    return world;
}

TEST(OrlSpringBounce, EndsWhereThereIsNoSpring) {
    struct Row {
        const char* name;
        std::uint32_t kind;
        std::int32_t touched;
        V3 player;
        std::uint32_t flags, flagsAfter;
    };
    // A running bounce (0x400) ends in a fall: 0x4 and 0x400 go, 0x200 comes.
    const Row rows[] = {
        {"nothing touched", 0x100000, -1, {0, -90, 0}, 0x404, 0x200},
        {"an index past the actors", 0x100000, 9, {0, -90, 0}, 0x404, 0x200},
        {"not a spring", 0x8, 0, {0, -90, 0}, 0x404, 0x200},
        {"rising in a jump", 0x100000, 0, {0, -90, 0}, 0x401, 0x201},
        {"beyond a round spring's radius", 0x900000, 0, {201, -90, 0}, 0x404, 0x200},
        {"no bounce to end", 0x8, 0, {0, -90, 0}, 0x2, 0x2},
    };
    for (const Row& r : rows) {
        auto world = springWorld(r.kind, -100, 200);
        world->player.pos = r.player;
        world->player.flags = r.flags;
        V3 d{0, 7, 0};
        world->springBounce(r.touched, d);
        EXPECT_EQ(std::make_tuple(world->player.flags, d.y), std::make_tuple(r.flagsAfter, 7)) << r.name;
    }
    // A freed slot is nothing to bounce on either.
    auto world = springWorld(0x100000, -100, 200);
    world->actors[0].free = 1;
    world->player.flags = 0x404;
    V3 d{};
    world->springBounce(0, d);
    EXPECT_EQ(world->player.flags, 0x200u);
}

TEST(OrlSpringBounce, HardLandingLaunches) {
    auto world = springWorld(0x100000, -100, 200);
    game::OrlPlayer& p = world->player;
    p.pos = {0, -200, 0};  // h = -200: speed 200 >> 4 = 12
    p.flags = 0x214;       // falling onto it from a platform
    p.platform = 1;
    p.lean = 5;
    p.held = 1;
    V3 d{0, 5, 0};
    world->springBounce(0, d);
    // The first draw of seed 1 is 2745024 (>> 16 = 41): amplitude 41 & 7 + 7.
    EXPECT_EQ(std::make_tuple(p.flags, p.platform, p.lean, p.held, d.y),
              std::make_tuple(0x406u, -1, 0, -1, 17));
    EXPECT_EQ(std::make_tuple(world->bounceSpeed, world->bounceTimer, world->bouncePhase,
                              world->bounceAmplitude, world->rngSeed),
              std::make_tuple(12, 1088, 1024, 8, 2745024u));
    EXPECT_TRUE(world->actors[0].flags & 0x8000);
    EXPECT_EQ(world->actors[1].flags & 0x1000, 0x1000u);  // the held actor was let go
    // Then the launch speed follows the sine until the timer reaches 2048:
    // (12 · sin 1088) >> 12 = 11.
    d = {};
    world->springBounce(0, d);
    EXPECT_EQ(std::make_tuple(d.y, world->bounceTimer), std::make_tuple(11, 1152));
    world->bounceTimer = 2048;
    d = {};
    world->springBounce(0, d);
    EXPECT_EQ(std::make_tuple(d.y, world->bounceTimer, world->bounceSpeed), std::make_tuple(0, 0, 0));
}

TEST(OrlSpringBounce, WobbleProducts) {
    struct Row {
        const char* name;
        std::uint32_t kind;
        std::int16_t top;
        V3 player;
        std::int32_t dy;
    };
    // First contact without a launch (0x800000, or h of -79 or more), timer
    // and phase 1024, amplitude 8: o = h·4096/top (+ r·4096/radius on a round
    // spring), f = 4096·((o·k >> 12) − k), t = (f >> 12) + 8; d.y += t when
    // top + 10 < h + t. Values from python3 with 32-bit wrapping.
    const Row rows[] = {
        {"soft landing on the top: no push", 0x800000, -100, {0, -70, 0}, 0},
        {"far above a small top: pushed", 0x800000, -100, {0, -1000, 0}, 1088},
        {"round spring, off its centre", 0x900000, -100, {30, -90, 0}, 11},
        // h·4096·k leaves 32 bits: -32768·4096 / 1 = -134217728, ·120 wraps.
        {"wrapping products", 0x800000, 1, {0, -32768, 0}, 262032},
        {"wrapping products, no push", 0x800000, -1, {0, -32768, 0}, 0},
        {"wrapping the other way", 0x800000, -1, {0, 32767, 0}, 262152},
    };
    for (const Row& r : rows) {
        auto world = springWorld(r.kind, r.top, 200);
        world->player.pos = r.player;
        world->player.flags = 0x2;
        V3 d{};
        world->springBounce(0, d);
        EXPECT_EQ(d.y, r.dy) << r.name;
        EXPECT_EQ(
            std::make_tuple(world->bounceSpeed, world->bounceTimer, world->bouncePhase, world->player.flags),
            std::make_tuple(0, 1024, 1124, 0x406u))
            << r.name;
    }
}

TEST(OrlSpringBounce, WobblePhaseWrapsAndRedrawsTheAmplitude) {
    auto world = springWorld(0x800000, -100, 200);
    game::OrlPlayer& p = world->player;
    p.pos = {0, -70, 0};
    p.flags = 0x404;
    world->bounceSpeed = 0;
    world->bounceTimer = 1024;
    world->bouncePhase = 4000;
    world->bounceAmplitude = 8;
    V3 d{};
    world->springBounce(0, d);
    // t = -37 + (sin 4000 · 8) >> 12 = -37 - 2: not below top + 10 - h = -20.
    EXPECT_EQ(d.y, 0);
    // 4100 passes 4096: 4, and the amplitude is drawn again (41 & 7) + 9.
    EXPECT_EQ(std::make_tuple(world->bouncePhase, world->bounceAmplitude, world->rngSeed),
              std::make_tuple(4, 10, 2745024u));
}

}  // namespace
}  // namespace tn::test
