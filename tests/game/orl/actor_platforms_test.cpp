// Moving platforms: the set-up of each motion word, the motions tick by
// tick, the seesaw's lever, the rules, the touch that hurts, and the player
// carried by every type.
#include <gtest/gtest.h>

#include <tuple>

#include "player_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

constexpr std::int32_t kY0 = -500;  // the platforms start 500 above the ground

// The player stands on flat ground at (160, 0, 160) playing a hurtable step;
// actor 0 is one platform of `type` at (160, -500, 160), a walk-on solid with
// the box x, z in -100..100 and y in -50..0.
std::unique_ptr<game::OrlWorld> platformWorld(std::uint8_t type, std::int16_t param, std::int16_t param2,
                                              std::vector<OrlTag> extra = {}) {
    OrlLevelWriter w = playerLevel(
        {orlPlayerState(1, {1}), orlPlayerState(3, {3}), playerStep(1, 0x4000), playerStep(3, 0x4000)});
    std::vector<OrlTag> tags = {
        orlClass(type),    orlTagId(7),     orlPosition(160, kY0, 160), orlParam(param),
        orlParam2(param2), orlClassByte(2), orlBoxLow(-100, 0, -100),   orlBoxHigh(100, -50, 100, 150)};
    bool flagsGiven = false;
    for (OrlTag& t : extra) {
        flagsGiven = flagsGiven || t.first == 0x16;
        tags.push_back(std::move(t));
    }
    if (!flagsGiven)
        tags.push_back(orlFlags(0x8));
    w.entity(orlEntity(0x07, tags));
    return buildWorld(w);
}

// The player standing on actor 0 at the given local offset.
void ride(game::OrlWorld& w, V3 local) {
    w.player.platform = 0;
    w.player.local = local;
    w.player.flags = 0x14;
}

TEST(OrlPlatform, SetUpAndFirstStep) {
    struct Row {
        const char* name;
        std::uint8_t type;
        std::uint32_t motion;
        std::int16_t param, param2, angle;
        // after the first update
        std::int16_t paramAfter, param2After, phase, angleAfter, angleZ;
        V3 pos;
        std::uint32_t flags;  // of 0x602000
    };
    const Row rows[] = {
        {"13 with -200 rocks from phase 1024 by 200",
         13,
         0x8,
         0,
         -200,
         0,
         34,
         200,
         1024 + 34,
         0,
         200,
         {160, kY0, 160},
         0},
        {"13 with 200 starts at phase 3072",
         13,
         0x8,
         0,
         200,
         0,
         34,
         200,
         3072 + 34,
         0,
         -200,
         {160, kY0, 160},
         0},
        {"13 keeps its own speed", 13, 0x8, 10, 200, 0, 10, 200, 3072 + 10, 0, -200, {160, kY0, 160}, 0},
        // r = 50: the centre is 50 below the start, the first phase is 0.
        {"23 oscillates about a centre r below",
         23,
         0x20,
         0,
         100,
         0,
         16,
         50,
         16,
         0,
         0,
         {160, kY0 + 50, 160},
         0},
        {"24 also turns by 68", 24, 0x22, 0, 100, 0, 16, 50, 16, 68, 0, {160, kY0 + 50, 160}, 0},
        // Facing +x: the centre is r along the heading.
        {"22 oscillates about a centre r ahead",
         22,
         0x10,
         0,
         100,
         1024,
         16,
         50,
         16,
         1024,
         0,
         {160 + 50, kY0, 160},
         0},
        {"29 rests at its start", 29, 0x400, 0, 300, 0, 16, 300, 0, 0, 0, {160, kY0, 160}, 0x2000},
        {"19 rests at its low limit", 19, 0x4, 0, 12, 0, 5, 12, 0, 0, 0, {160, kY0, 160}, 0},
        {"25 rests and reports it", 25, 0x40, 0, -30, 0, 5, -30, 0, 0, 0, {160, kY0, 160}, 0x2000},
        {"12 turns by param2", 12, 0x2, 0, 64, 100, 0, 64, 0, 164, 0, {160, kY0, 160}, 0},
        {"18 levels its tilt", 18, 0x1, 0, 0, 0, 0, 0, 0, 0, 0, {160, kY0, 160}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = platformWorld(r.type, r.param, r.param2, {orlAngles(0, r.angle, 120), orlFlags(0x8)});
        w->updatePlatform(0, r.motion);
        const OrlActor& a = w->actors[0];
        EXPECT_EQ(a.state, 0);
        EXPECT_EQ(a.flags2 & 0x80, 0x80u);
        EXPECT_EQ(std::make_tuple(a.param, a.param2, a.phase, a.angle),
                  std::make_tuple(r.paramAfter, r.param2After, r.phase, r.angleAfter));
        if (r.motion == 0x8 || r.motion == 0x1) {
            EXPECT_EQ(a.angleZ, r.angleZ);
        }
        EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.y, a.pos.z), std::make_tuple(r.pos.x, r.pos.y, r.pos.z));
        EXPECT_EQ(a.flags & 0x602000, r.flags);
    }
    // The travel limits of the sinking and elevator platforms.
    auto w = platformWorld(25, 0, -30);
    w->updatePlatform(0, 0x40);
    EXPECT_EQ(std::make_pair(w->actors[0].lowLimit, w->actors[0].highLimit), std::make_pair(kY0 - 30, kY0));
    w = platformWorld(19, 0, 12);
    w->updatePlatform(0, 0x4);
    EXPECT_EQ(std::make_pair(w->actors[0].lowLimit, w->actors[0].highLimit), std::make_pair(kY0, kY0 + 12));
}

TEST(OrlPlatform, OscillatorsReportTheirTurningPoints) {
    // param 512, param2 100 (r = 50): the phase runs 0, 512, ... 3584. The
    // offset is (50 · sin p) >> 12 with sin 512 = sin 1536 = 2896: 35 and
    // -36 (rounded down). 0x2000 marks the ticks whose step passes 1024 or
    // 3072.
    const std::vector<std::int32_t> offsets = {0, 35, 50, 35, 0, -36, -50, -36, 0};
    const std::vector<bool> turning = {false, true, false, false, false, true, false, false, false};
    for (const std::uint32_t motion : {0x20u, 0x10u}) {
        SCOPED_TRACE(motion);
        auto w = platformWorld(motion == 0x20 ? 23 : 22, 512, 100, {orlAngles(0, 1024, 0), orlFlags(0x8)});
        for (std::size_t t = 0; t < offsets.size(); ++t) {
            w->updatePlatform(0, motion);
            const OrlActor& a = w->actors[0];
            const std::int32_t moved = motion == 0x20 ? a.pos.y - (kY0 + 50) : a.pos.x - (160 + 50);
            EXPECT_EQ(moved, offsets[t]) << t;
            EXPECT_EQ((a.flags & 0x2000) != 0, turning[t]) << t;
        }
    }
}

TEST(OrlPlatform, RockingMarksEachFullSwing) {
    // param 2048 from phase 3072: the tilt alternates -100, 100 and the phase
    // passes 4095 every second tick.
    auto w = platformWorld(13, 2048, 100);
    std::vector<std::tuple<int, int, bool>> seen;
    for (int t = 0; t < 4; ++t) {
        w->updatePlatform(0, 0x8);
        const OrlActor& a = w->actors[0];
        seen.emplace_back(a.angleZ, a.phase, (a.flags & 0x200000) != 0);
    }
    EXPECT_EQ(seen, (std::vector<std::tuple<int, int, bool>>{
                        {-100, 1024, true}, {100, 3072, false}, {-100, 1024, true}, {100, 3072, false}}));
}

TEST(OrlPlatform, SeesawLever) {
    struct Row {
        const char* name;
        std::int16_t param, param2, boxMinX, boxMaxX, margin, angleZ;
        bool carrying;
        std::int32_t local;
        std::int16_t angleZAfter;
        std::int32_t localAfter;
    };
    // Rate 32. Negative side: tilt -= (L·32)/D, then L -= (tilt·32)/D with
    // D = boxMinX - margin; positive side the same with + and boxMaxX + margin.
    const Row rows[] = {
        // -200 - (-3200 / -100) = -232; -100 - (-7424 / -100) = -174.
        {"tips toward the player", 0, 0, -100, 100, 0, -200, true, -100, -232, -174},
        {"the margin lengthens the lever", 0, 0, -60, 100, 40, -200, true, -100, -232, -174},
        // 0 + 3200 / 100 = 32; 100 + 1024 / 100 = 110.
        {"positive side", 0, 0, -100, 100, 0, 0, true, 100, 32, 110},
        // Rate 64: 0 + 6400 / 100 = 64; 100 + 4096 / 100 = 140.
        {"own rate", 64, 0, -100, 100, 0, 0, true, 100, 64, 140},
        // At the limit the tilt holds but the player still slides: -100 - 11392 / 100.
        {"tilt limit", 0, 0, -100, 100, 0, -356, true, -100, -356, -213},
        // -200 - (-200 >> 4) = -187.
        {"bit 0x1 never tips negative", 0, 1, -100, 100, 0, -200, true, -100, -187, -100},
        {"bit 0x1 still tips positive", 0, 1, -100, 100, 0, 0, true, 100, 32, 110},
        {"bit 0x2 never tips positive", 0, 2, -100, 100, 0, 40, true, 100, 38, 100},
        {"nobody on it relaxes", 0, 0, -100, 100, 0, -200, false, -100, -187, -100},
        {"a zero lever relaxes", 0, 0, 0, 100, 0, -200, true, -100, -187, -100},
        {"a zero lever on the positive side", 0, 0, -100, -7, 7, 40, true, 100, 38, 100},
        // L·32 wraps to -2^31 and D is -1: the quotient 2^31 wraps back to
        // -2^31, whose low 16 bits are 0.
        {"wrapping lever", 0, 0, -1, 100, 0, 0, true, -67108864, 0, -67108864},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = platformWorld(18, r.param, r.param2);
        OrlActor& a = w->actors[0];
        a.state = 0;  // set up already
        a.boxMinX = r.boxMinX;
        a.boxMaxX = r.boxMaxX;
        a.margin = r.margin;
        a.angleZ = r.angleZ;
        if (r.carrying)
            ride(*w, {r.local, -46, 0});
        else
            w->player.local = {r.local, -46, 0};
        w->updatePlatform(0, 0x1);
        EXPECT_EQ(std::make_pair(a.angleZ, w->player.local.x), std::make_pair(r.angleZAfter, r.localAfter));
    }
}

TEST(OrlPlatform, SinkAndRise) {
    // Limits kY0 .. kY0 + 12; 5 units a tick whatever the speed; the arrival
    // tick reports the direction reached.
    struct Row {
        const char* name;
        std::uint8_t type;
        std::uint32_t motion;
        std::vector<bool> on;
        std::vector<std::int32_t> y;
        std::vector<std::uint32_t> flags;  // of 0x600000
    };
    const Row rows[] = {
        {"19 sinks under the player and rises when left",
         19,
         0x4,
         {true, true, true, true, false, false, false, false},
         {5, 10, 12, 12, 7, 2, 0, 0},
         {0, 0, 0x400000, 0, 0, 0, 0x200000, 0}},
        {"26 sinks while nobody is on it and rises under the player",
         26,
         0x80,
         {false, false, false, false, true, true, true},
         {5, 10, 12, 12, 7, 2, 0},
         {0, 0, 0x400000, 0, 0, 0, 0x200000}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = platformWorld(r.type, 99, 12);
        for (std::size_t t = 0; t < r.y.size(); ++t) {
            w->player.platform = r.on[t] ? 0 : -1;
            w->updatePlatform(0, r.motion);
            EXPECT_EQ(w->actors[0].pos.y, kY0 + r.y[t]) << t;
            EXPECT_EQ(w->actors[0].flags & 0x600000, r.flags[t]) << t;
        }
    }
}

TEST(OrlPlatform, ElevatorAndSliderTiming) {
    struct Row {
        const char* name;
        std::uint8_t type;
        std::uint32_t motion;
        std::int16_t param, param2;
        std::uint32_t direction;      // set after the first update
        std::vector<std::int32_t> v;  // y - kY0 (elevator) or the phase (slider), per tick
        std::vector<std::uint32_t> flags;
    };
    const Row rows[] = {
        // Limits kY0 .. kY0 + 25. Down: the bit goes and 0x2000 comes the tick
        // after arriving.
        {"elevator down",
         25,
         0x40,
         10,
         25,
         0x400000,
         {10, 20, 25, 25, 25},
         {0x400000, 0x400000, 0x400000, 0x2000, 0x2000}},
        // Limits kY0 - 25 .. kY0. Up: 0x2000 on the arrival tick, the bit a tick longer.
        {"elevator up",
         25,
         0x40,
         10,
         -25,
         0x200000,
         {-10, -20, -25, -25, -25},
         {0x200000, 0x200000, 0x202000, 0x2000, 0x2000}},
        {"slider out",
         29,
         0x400,
         10,
         25,
         0x200000,
         {10, 20, 30, 25, 25},
         {0x200000, 0x200000, 0x200000, 0x2000, 0x2000}},
        {"slider back", 29, 0x400, 10, 25, 0x400000, {0, 0}, {0x400000, 0x2000}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = platformWorld(r.type, r.param, r.param2, {orlAngles(0, 1024, 0), orlFlags(0x8)});
        w->updatePlatform(0, r.motion);  // set up, at rest
        OrlActor& a = w->actors[0];
        if (r.name == std::string("slider back"))
            a.phase = 10;
        a.flags |= r.direction;
        for (std::size_t t = 0; t < r.v.size(); ++t) {
            w->updatePlatform(0, r.motion);
            if (r.motion == 0x40) {
                EXPECT_EQ(a.pos.y - kY0, r.v[t]) << t;
            } else {
                EXPECT_EQ(a.phase, r.v[t]) << t;
                // Facing +x: the slider stands `phase` along x from its home.
                EXPECT_EQ(a.pos.x, 160 + r.v[t]) << t;
            }
            EXPECT_EQ(a.flags & 0x602000, r.flags[t]) << t;
        }
    }
}

TEST(OrlPlatform, ConveyorsMoveTheRider) {
    struct Row {
        std::uint8_t type;
        std::uint32_t motion, flags;
        bool on;
        std::int32_t localZ;
    };
    const Row rows[] = {
        {27, 0x100, 0, true, 30},        {27, 0x100, 0, false, 0},        {28, 0x200, 0, true, 0},
        {28, 0x200, 0x200000, true, 30}, {28, 0x200, 0x200000, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        auto w = platformWorld(r.type, 0, 30);
        w->actors[0].state = 0;
        w->actors[0].flags = r.flags;
        w->player.local = {0, -46, 0};
        if (r.on)
            ride(*w, {0, -46, 0});
        w->updatePlatform(0, r.motion);
        EXPECT_EQ(w->player.local.z, r.localZ);
        if (r.on) {  // carried to the platform's point of the new offset
            EXPECT_EQ(std::make_tuple(w->player.pos.x, w->player.pos.y, w->player.pos.z),
                      std::make_tuple(160, kY0 - 46, 160 + r.localZ));
        }
    }
}

// A rule whose action adds 1 to a level counter (action 3).
OrlRuleSpec counterRule(std::uint32_t ruleFlags, std::uint32_t flagsMask = 0, std::uint8_t counter = 9) {
    OrlRuleSpec r;
    r.flagsMask = flagsMask;
    r.script = {0, 0, 0, 3, 0, 0, counter, 0};
    r.ruleFlags = ruleFlags;
    r.valueA = 44;
    return r;
}

TEST(OrlPlatform, RulesAndTheTouchThatHurts) {
    struct Row {
        const char* name;
        std::vector<OrlRuleSpec> rules;
        std::uint32_t kind;
        std::uint32_t playerFlags;
        bool removed, hurt, perTickKept, sound;
        std::uint8_t counter9, counter10;
    };
    const Row rows[] = {
        {"a touch hurts", {}, 0x20000000, 0, false, true, false, false, 0, 0},
        {"a removing rule ends the tick first",
         {counterRule(0x10000)},
         0x20000000,
         0,
         true,
         false,
         true,
         false,
         1,
         0},
        {"the first holding rule ends the walk",
         {counterRule(0), counterRule(0, 0, 10)},
         0x20000000,
         0,
         false,
         true,
         false,
         false,
         1,
         0},
        {"0x8000 goes on",
         {counterRule(0x8000), counterRule(0, 0, 10)},
         0,
         0,
         false,
         false,
         false,
         false,
         1,
         1},
        {"a mask without a common bit skips",
         {counterRule(0, 0x4), counterRule(0, 0, 10)},
         0,
         0,
         false,
         false,
         false,
         false,
         0,
         1},
        {"a rule starts its sound", {counterRule(0x200)}, 0, 0, false, false, false, true, 1, 0},
        {"standing on it protects", {}, 0x20000000, 0x10, false, false, false, false, 0, 0},
        {"a hurt player is spared", {}, 0x20000000, 0x2000000, false, false, false, false, 0, 0},
        {"... unless the platform always hurts", {}, 0x60000000, 0x20, false, true, false, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<OrlTag> extra = {orlFlags(r.kind | 0x8)};
        for (const OrlRuleSpec& rule : r.rules)
            extra.push_back(orlRule(rule));
        auto w = platformWorld(12, 0, 0, extra);
        w->audio.defs.push_back(game::SoundDef{.id = 44});
        w->counters[1] = 6;
        // The player stands inside the platform's box (reach test, not a ride).
        w->player.pos = {160, kY0 - 10, 160};
        w->player.flags = r.playerFlags;
        OrlActor& a = w->actors[0];
        a.flags = 0x1000 | 0x80;  // per-tick bits
        w->updatePlatform(0, 0x2);
        EXPECT_EQ((a.flags & 0x100) != 0, r.removed);
        EXPECT_EQ(w->counters[1], r.hurt ? 5 : 6);
        EXPECT_EQ((a.flags & 0x1080) == 0x1080, r.perTickKept);
        EXPECT_EQ(w->audio.isPlaying(44, 2), r.sound);
        EXPECT_EQ(std::make_pair(w->levelCounters[9], w->levelCounters[10]),
                  std::make_pair(r.counter9, r.counter10));
        if ((r.kind & 0x20000000) != 0 && !r.removed) {
            EXPECT_EQ(a.flags & 0x40, (r.playerFlags & 0x10) != 0 ? 0u : 0x40u);
        }
    }
}

TEST(OrlPlatform, CarriesThePlayerOnEveryType) {
    // Eight world ticks with the player standing on the middle of the
    // platform's top (local (0, -46, 0)); the platform moves first, the
    // player's position follows it.
    struct Row {
        std::uint8_t type;
        std::int16_t param, param2, angle;
        std::uint32_t flags;  // direction bits given before the first tick
        V3 platform;          // after eight ticks
        V3 player;
    };
    const Row rows[] = {
        {12, 0, 64, 0, 0, {160, kY0, 160}, {160, kY0 - 46, 160}},
        // Tilt (100 · sin(3072 + 7 · 34)) >> 12 = -94 in the last tick: the
        // rider's offset turns to (-7, -46).
        {13, 0, 100, 0, 0, {160, kY0, 160}, {153, kY0 - 46, 160}},
        {18, 0, 0, 0, 0, {160, kY0, 160}, {160, kY0 - 46, 160}},
        {19, 0, 12, 0, 0, {160, kY0 + 12, 160}, {160, kY0 + 12 - 46, 160}},
        // Along +z about home z 210: the last phase 3584 gives -36.
        {22, 512, 100, 0, 0, {160, kY0, 174}, {160, kY0 - 46, 174}},
        {23, 512, 100, 0, 0, {160, kY0 + 50 - 36, 160}, {160, kY0 + 50 - 36 - 46, 160}},
        {24, 512, 100, 0, 0, {160, kY0 + 50 - 36, 160}, {160, kY0 + 50 - 36 - 46, 160}},
        {25, 10, 25, 0, 0x400000, {160, kY0 + 25, 160}, {160, kY0 + 25 - 46, 160}},
        {26, 0, -12, 0, 0, {160, kY0 - 12, 160}, {160, kY0 - 12 - 46, 160}},
        {27, 0, 3, 0, 0, {160, kY0, 160}, {160, kY0 - 46, 184}},
        {28, 0, 3, 0, 0x200000, {160, kY0, 160}, {160, kY0 - 46, 184}},
        {29, 10, 25, 0, 0x200000, {160, kY0, 185}, {160, kY0 - 46, 185}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.type));
        auto w = platformWorld(r.type, r.param, r.param2, {orlAngles(0, r.angle, 0), orlFlags(0x8)});
        w->actors[0].flags = r.flags;
        ride(*w, {0, -46, 0});
        for (int t = 0; t < 8; ++t)
            w->tick({});
        const OrlActor& a = w->actors[0];
        EXPECT_EQ(w->player.platform, 0);
        EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.y, a.pos.z),
                  std::make_tuple(r.platform.x, r.platform.y, r.platform.z));
        EXPECT_EQ(std::make_tuple(w->player.pos.x, w->player.pos.y, w->player.pos.z),
                  std::make_tuple(r.player.x, r.player.y, r.player.z));
    }
    // The rotating platform turns its rider: 8 · 64 = 512.
    auto w = platformWorld(12, 0, 64);
    ride(*w, {0, -46, 0});
    for (int t = 0; t < 8; ++t)
        w->tick({});
    EXPECT_EQ(w->player.angle, 512);
}

}  // namespace
}  // namespace tn::test
