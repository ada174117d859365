// The effects pass: the level effect's streaks (creation from the
// generator, drift and wrap, projection, tails, fading out and back in), the
// particle pool (recycling the oldest particle of the lowest emitter), the
// particles' motion and draw items by kind, ages that wrap, follow-up
// emitters, particle emission's draws, and a soak over random emitters with
// the pool's invariant. Expected values by hand or with python3 (noted).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "support/game_values.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

using test::t3;

// A world whose camera sits at the origin looking along +z: the forward
// axis is (0, 0, 1), right (1, 0, 0), up (0, 1, 0), and the streak box is
// centred at (0, 0, 1200).
struct RkEffects : test::RkSpawnTest {
    RkEffects() {
        world.camEye = {0, 0, 0};
        world.camLookA = {0, 0, 1000};
    }

    // An active level effect whose streaks are made and lie at `offsets`,
    // none of them new, with no drift.
    void fxStreaks(const std::vector<std::array<std::int16_t, 3>>& offsets) {
        RkLevelEffect& le = world.levelEffect;
        le.flags = 0x3;
        le.full = le.current = le.goal = static_cast<std::uint16_t>(offsets.size());
        le.offsetA = le.offsetB = le.offsetC = 0;
        le.lastLook = world.camLookA;
        le.streaks.clear();
        for (const auto& o : offsets) {
            RkStreak s;
            s.offset = o;
            le.streaks.push_back(s);
        }
    }

    std::size_t fxLive() const {
        std::size_t n = 0;
        for (const Emitter& e : world.emitters)
            n += e.particles.size();
        return n;
    }
};

Particle fxParticle(std::array<std::int16_t, 3> at, std::array<std::int16_t, 3> velocity = {},
                    std::int8_t age = 0, std::int16_t size = 0) {
    Particle p;
    p.position = at;
    p.velocity = velocity;
    p.age = age;
    p.size = size;
    return p;
}

TEST_F(RkEffects, StreaksDriftWrapAndProject) {
    // One streak, drifted by d; the camera stays, so d = (offsetA, B, C).
    // Screen point = (400·x / depth, 250·y / depth), nearest with halves
    // away from zero; depth = 1200 + z.
    struct Case {
        const char* name;
        std::array<std::int16_t, 3> offset;
        std::array<std::int16_t, 3> drift;
        std::array<std::int16_t, 2> before;  // screen point of the last tick
        std::array<std::int16_t, 3> after;
        std::array<std::int16_t, 2> screen;
        std::array<std::int16_t, 2> tail;
    };
    const Case cases[] = {
        // 749 + 2 = 751 wraps to −749; the wrap makes it new: no tail.
        // 400·(−749)/1200 = −249.67.
        {"x wraps at 750", {749, 0, 0}, {2, 0, 0}, {249, 0}, {-749, 0, 0}, {-250, 0}, {0, 0}},
        {"x wraps below −750", {-749, 0, 0}, {-2, 0, 0}, {-250, 0}, {749, 0, 0}, {250, 0}, {0, 0}},
        // 510 + 5 = 515 wraps to −509: 250·(−509)/1200 = −106.04.
        {"y wraps at 512", {0, 510, 0}, {0, 5, 0}, {0, 106}, {0, -509, 0}, {0, -106}, {0, 0}},
        // 702: 400·702/1200 = 234; the tail stays within 7 of the head:
        // previous 200 is pulled to 227.
        {"tail limited to 7", {700, 0, 0}, {2, 0, 0}, {200, 0}, {702, 0, 0}, {234, 0}, {-7, 0}},
        {"short tail kept", {700, 0, 0}, {2, 0, 0}, {231, 2}, {702, 0, 0}, {234, 0}, {-3, 2}},
        // Depth 800: 400·1/800 = 0.5 → 1, 250·8/800 = 2.5 → 3, away from zero.
        {"halves away from zero", {1, 8, -400}, {0, 0, 0}, {1, 3}, {1, 8, -400}, {1, 3}, {0, 0}},
        {"negative halves", {-1, -8, -400}, {0, 0, 0}, {-1, -3}, {-1, -8, -400}, {-1, -3}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fxStreaks({c.offset});
        RkLevelEffect& le = world.levelEffect;
        le.offsetA = c.drift[0];
        le.offsetB = c.drift[1];
        le.offsetC = c.drift[2];
        le.streaks[0].current = c.before;
        world.updateEffects();
        EXPECT_EQ(le.streaks[0].offset, c.after);
        EXPECT_EQ(le.streaks[0].current, c.screen);
        ASSERT_EQ(world.effectItems.size(), 1u);
        const EffectItem& item = world.effectItems[0];
        EXPECT_EQ(item.kind, 2);
        const V3 w{c.after[0], c.after[1], 1200 + c.after[2]};
        EXPECT_EQ(t3(item.points[0]), t3(w));
        EXPECT_EQ(t3(item.points[1]), t3(w));
        EXPECT_EQ(item.tail, c.tail);
        EXPECT_EQ(item.firstColour, (std::array<std::uint8_t, 3>{0xef, 0xef, 0xff}));
        EXPECT_EQ(item.secondColour, (std::array<std::uint8_t, 3>{0x80, 0x80, 0x80}));
    }
}

TEST_F(RkEffects, StreaksNearTheEyeAreNotDrawn) {
    // Depth = 1200 + z: 499 is not drawn, 500 is.
    fxStreaks({{0, 0, -701}, {5, 0, -700}});
    world.updateEffects();
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(world.effectItems[0].points[0].x, 5);
}

TEST_F(RkEffects, StreaksTakeTheCameraMoveOffTheirDrift) {
    // The look-at point moved by (100, 0, −30): d = (2, 5, 2) − that.
    fxStreaks({{0, 0, 0}});
    RkLevelEffect& le = world.levelEffect;
    le.offsetA = 2;
    le.offsetB = 5;
    le.offsetC = 2;
    world.camLookA = {100, 0, 970};
    world.camEye = {100, 0, -30};
    world.updateEffects();
    EXPECT_EQ(le.streaks[0].offset, (std::array<std::int16_t, 3>{-98, 5, 32}));
    EXPECT_EQ(t3(le.lastLook), t3(world.camLookA));
    // The box travels with the eye: centre (100, 0, 1170).
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(t3(world.effectItems[0].points[0]), std::make_tuple(2, 5, 1202));
}

TEST_F(RkEffects, StreaksAreMadeFromTheGenerator) {
    // python3: three steps per streak from state 1; x = 750 − (r1 & 0x7fff)
    // mod 1500, y = 512 − (r2 & 0x3ff), z = 750 − (r3 & 0x7fff) mod 1500.
    RkLevelEffect& le = world.levelEffect;
    le.flags = 0x2;
    le.full = le.current = le.goal = 3;
    le.offsetA = le.offsetB = le.offsetC = 0;
    world.randomState = 1;
    world.updateEffects();
    EXPECT_EQ(le.flags, 0xbu);
    EXPECT_EQ(world.randomState, 1766988168u);
    ASSERT_EQ(le.streaks.size(), 3u);
    EXPECT_EQ(le.streaks[0].offset, (std::array<std::int16_t, 3>{709, 477, 416}));
    EXPECT_EQ(le.streaks[1].offset, (std::array<std::int16_t, 3>{-250, -225, 26}));
    EXPECT_EQ(le.streaks[2].offset, (std::array<std::int16_t, 3>{-228, -174, -712}));
    for (const RkStreak& s : le.streaks) {
        EXPECT_EQ(s.isNew, 0);
        EXPECT_EQ(s.previous, s.current);
    }
    EXPECT_EQ(le.streaks[0].current, (std::array<std::int16_t, 2>{175, 74}));
    EXPECT_EQ(le.streaks[1].current, (std::array<std::int16_t, 2>{-82, -46}));
    // The third lies at depth 488: not drawn.
    ASSERT_EQ(world.effectItems.size(), 2u);
    for (const EffectItem& item : world.effectItems)
        EXPECT_EQ(item.tail, (std::array<std::int16_t, 2>{0, 0}));
}

TEST_F(RkEffects, EffectFadesOutAndComesBackWithItsStreaks) {
    fxStreaks({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    RkLevelEffect& le = world.levelEffect;
    world.setupLevelEffect(0x8, 0);  // switch off at 0, goal 0
    EXPECT_EQ(le.flags, 0x7u);
    const std::size_t drawn[] = {2, 1};
    for (std::size_t n : drawn) {
        world.updateEffects();
        EXPECT_EQ(world.effectItems.size(), n);
    }
    world.updateEffects();  // current reaches 0
    EXPECT_EQ(le.current, 0);
    EXPECT_EQ(le.flags, 0x1u);
    EXPECT_TRUE(world.effectItems.empty());
    world.updateEffects();  // off: nothing moves
    EXPECT_EQ(le.current, 0);

    // Back on, fading in: the kept streaks are used, no draw is taken.
    const std::uint32_t seed = world.randomState;
    world.setupLevelEffect(0x4, 0);
    EXPECT_EQ(le.flags, 0x3u);
    world.updateEffects();
    EXPECT_EQ(world.randomState, seed);
    EXPECT_EQ(le.current, 1);
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(world.effectItems[0].points[0].x, 0);
    world.updateEffects();
    EXPECT_EQ(world.effectItems.size(), 2u);
}

TEST_F(RkEffects, OneShotMakesEveryStreakNew) {
    fxStreaks({{700, 0, 0}});
    RkLevelEffect& le = world.levelEffect;
    le.flags |= 0x10;
    le.streaks[0].current = {100, 0};  // far from 233: a tail would show
    world.updateEffects();
    EXPECT_EQ(le.flags, 0x3u);
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(world.effectItems[0].tail, (std::array<std::int16_t, 2>{0, 0}));
}

TEST_F(RkEffects, ViewWithoutADirection) {
    // Eye and look-at point coincide: the view looks along +z. Looking
    // straight down leaves no right or up axis: screen points are 0, and no
    // value is NaN.
    struct Case {
        const char* name;
        V3 look;
        std::array<std::int16_t, 2> screen;
        std::tuple<int, int, int> point;
    };
    const Case cases[] = {
        {"coinciding points", {0, 0, 0}, {233, 0}, {700, 0, 1200}},
        {"straight down", {0, 500, 0}, {0, 0}, {700, 1200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fxStreaks({{700, 0, 0}});
        world.camLookA = c.look;
        world.levelEffect.lastLook = c.look;
        world.updateEffects();
        EXPECT_EQ(world.levelEffect.streaks[0].current, c.screen);
        ASSERT_EQ(world.effectItems.size(), 1u);
        EXPECT_EQ(t3(world.effectItems[0].points[0]), c.point);
    }
}

TEST_F(RkEffects, WrappedStreakPointsClampOnScreen) {
    // An eye at the edge of the coordinate range: the streak's world point
    // wraps to the far side, 2^32 − 700 to the left of the eye at depth
    // 1200, and its screen x (−1.4e9) is clamped to −32768 before it is
    // converted.
    constexpr std::int32_t edge = 2147483647 - 100;
    world.camEye = {edge, 0, 0};
    world.camLookA = {edge, 0, 1000};
    fxStreaks({{700, 0, 0}});
    world.updateEffects();
    EXPECT_EQ(world.levelEffect.streaks[0].current, (std::array<std::int16_t, 2>{-32768, 0}));
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(world.effectItems[0].points[0].x, -2147483648 + 599);
}

TEST_F(RkEffects, AllocParticleTakesThePoolThenRecycles) {
    world.particlePool = 2;
    Particle* p = world.allocParticle(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(world.particlePool, 1u);
    ASSERT_EQ(world.emitters[4].particles.size(), 1u);
    EXPECT_EQ(p, &world.emitters[4].particles.back());
    EXPECT_EQ(world.allocParticle(20), nullptr);
    EXPECT_EQ(world.particlePool, 1u);

    // All 120 in use: emitter 3 holds 100 (tags 0..99), emitter 7 holds 20.
    world.particlePool = 0;
    for (Emitter& e : world.emitters)
        e.particles.clear();
    for (int i = 0; i < 100; ++i) {
        world.emitters[3].particles.push_back(fxParticle({1, 2, 3}));
        world.emitters[3].particles.back().tag = static_cast<std::uint8_t>(i);
    }
    world.emitters[7].particles.assign(20, fxParticle({4, 5, 6}));
    Particle* q = world.allocParticle(9);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(world.particlePool, 0u);
    ASSERT_EQ(world.emitters[3].particles.size(), 99u);
    EXPECT_EQ(world.emitters[3].particles.front().tag, 1);
    EXPECT_EQ(world.emitters[7].particles.size(), 20u);
    ASSERT_EQ(world.emitters[9].particles.size(), 1u);
    EXPECT_EQ(q->position, (std::array<std::int16_t, 3>{0, 0, 0}));
    EXPECT_EQ(q->age, 0);
    // The recycling emitter may be the one that receives.
    EXPECT_NE(world.allocParticle(3), nullptr);
    ASSERT_EQ(world.emitters[3].particles.size(), 99u);
    EXPECT_EQ(world.emitters[3].particles.front().tag, 2);

    // Pool empty and no particle anywhere: null, nothing changes.
    for (Emitter& e : world.emitters)
        e.particles.clear();
    EXPECT_EQ(world.allocParticle(0), nullptr);
    EXPECT_EQ(fxLive(), 0u);
    EXPECT_EQ(world.particlePool, 0u);
}

TEST_F(RkEffects, QuadsKeepTheirHeight) {
    // Pull (5, 7, 9), damping 100: vx = 64 + 5 − (64·100 >> 12) = 68,
    // vz = 32 + 9 − 0 = 41; x += 64 >> 5, z += 32 >> 5; y and vy stay.
    struct Case {
        const char* name;
        std::int16_t spin;
        std::array<std::tuple<int, int, int>, 4> corners;
    };
    // Centre (2, 300, 1001), size 100: spin 0 gives a = 0, b = 100; spin
    // 1024 gives a = −100, b = 0.
    const Case cases[] = {
        {"spin 0", 0, {{{2, 300, 1101}, {102, 300, 1001}, {-98, 300, 1001}, {2, 300, 901}}}},
        {"spin a quarter", 1024, {{{-98, 300, 1001}, {2, 300, 1101}, {2, 300, 901}, {102, 300, 1001}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emitter& e = world.emitters[6];
        e.emitMode = 0x4000;
        e.pull = {5, 7, 9};
        e.extraB = 100;
        e.resource = 0x12345;
        e.channels[0].start = c.spin;
        e.particles = {fxParticle({0, 300, 1000}, {64, -320, 32}, 0, 100)};
        e.particles[0].tag = 3;
        world.updateEffects();
        const Particle& p = e.particles.at(0);
        EXPECT_EQ(p.position, (std::array<std::int16_t, 3>{2, 300, 1001}));
        EXPECT_EQ(p.velocity, (std::array<std::int16_t, 3>{68, -320, 41}));
        ASSERT_EQ(world.effectItems.size(), 1u);
        const EffectItem& item = world.effectItems[0];
        EXPECT_EQ(item.kind, 1);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(t3(item.points[k + 2]), c.corners[k]) << k;
        EXPECT_EQ(t3(item.points[0]), std::make_tuple(0, 0, 0));
        EXPECT_EQ(item.resource, 0x2345);
        EXPECT_EQ(item.frame, 3);
    }
    // Many ticks of pull and speed later the height is still 300.
    for (int i = 0; i < 30; ++i)
        world.updateEffects();
    EXPECT_EQ(world.emitters[6].particles.at(0).position[1], 300);
    EXPECT_EQ(world.emitters[6].particles.at(0).velocity[1], -320);
}

TEST_F(RkEffects, SpritesAndLinesDrawOnlyInFront) {
    // A point sprite from z = −501 moving 40 a tick (velocity 1280 >> 5, no
    // damping): its draw point lies at −501 + 40·(k − 1) on pass k, which
    // is 139 on pass 17 (not drawn, no growth) and 179 on pass 18.
    Emitter& e = world.emitters[2];
    e.emitMode = 0x0010;  // frame 0 in the items
    e.extraB = 0;
    e.resource = 7;
    e.totalFrames = 100;
    e.channels[1].middleFrame = 100;
    e.channels[1].firstStep = 3;
    e.channels[0].start = 50;
    e.channels[0].middleFrame = 100;
    e.channels[0].firstStep = 2;
    e.particles = {fxParticle({0, 0, -501}, {0, 0, 1280}, 0, 100)};
    e.particles[0].tag = 9;
    for (int k = 1; k <= 17; ++k) {
        world.updateEffects();
        EXPECT_TRUE(world.effectItems.empty()) << k;
    }
    EXPECT_EQ(e.particles[0].size, 100);
    EXPECT_EQ(e.particles[0].position[2], 179);
    world.updateEffects();
    ASSERT_EQ(world.effectItems.size(), 1u);
    const EffectItem& item = world.effectItems[0];
    EXPECT_EQ(item.kind, 0);
    EXPECT_EQ(t3(item.points[0]), std::make_tuple(0, 0, 179));
    EXPECT_EQ(item.size, 103);
    EXPECT_EQ(item.spin, 50 + 18 * 2);  // start + age·first step
    EXPECT_EQ(item.resource, 7);
    EXPECT_EQ(item.frame, 0);

    // A line particle: from its point before the move to the one after,
    // colour B then colour A. The far end must reach depth 140.
    Emitter& l = world.emitters[5];
    l.emitMode = 0x0040;
    l.extraB = 0;
    l.colourA = {1, 2, 3};
    l.colourB = {4, 5, 6};
    struct LineCase {
        std::int16_t z, vz;
        bool drawn;
    };
    const LineCase lines[] = {{200, 320, true}, {200, -1920, true}, {200, -1952, false}, {139, 320, false}};
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.vz);
        e.particles.clear();
        l.particles = {fxParticle({10, 20, c.z}, {0, 0, c.vz})};
        world.updateEffects();
        ASSERT_EQ(world.effectItems.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        const EffectItem& li = world.effectItems[0];
        EXPECT_EQ(li.kind, 2);
        EXPECT_EQ(t3(li.points[0]), std::make_tuple(10, 20, c.z));
        EXPECT_EQ(t3(li.points[1]), std::make_tuple(10, 20, c.z + (c.vz >> 5)));
        EXPECT_EQ(li.firstColour, (std::array<std::uint8_t, 3>{4, 5, 6}));
        EXPECT_EQ(li.secondColour, (std::array<std::uint8_t, 3>{1, 2, 3}));
    }
}

TEST_F(RkEffects, AgesEndWrapAndDelay) {
    Emitter& e = world.emitters[0];
    e.emitMode = 0;
    e.resource = 1;
    e.extraB = 0;
    // Lifetime 40: the pass that brings the age to 40 removes it.
    e.totalFrames = 40;
    world.particlePool = 119;
    e.particles = {fxParticle({0, 0, 500}, {}, 38)};
    world.updateEffects();
    EXPECT_EQ(e.particles.size(), 1u);
    world.updateEffects();
    EXPECT_TRUE(e.particles.empty());
    EXPECT_EQ(world.particlePool, 120u);

    // Lifetime 200 is never reached: 127 passes in view (ages 1..127),
    // 128 hidden (−128..−1), then in view again at age 0.
    e.totalFrames = 200;
    e.particles = {fxParticle({0, 0, 500})};
    world.particlePool = 119;
    for (int k = 1; k <= 127; ++k)
        world.updateEffects();
    EXPECT_EQ(e.particles.at(0).age, 127);
    EXPECT_EQ(world.effectItems.size(), 1u);
    for (int k = 1; k <= 128; ++k) {
        world.updateEffects();
        ASSERT_TRUE(world.effectItems.empty()) << k;
    }
    EXPECT_EQ(e.particles.at(0).age, -1);
    world.updateEffects();
    EXPECT_EQ(e.particles.at(0).age, 0);
    EXPECT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(world.particlePool, 119u);
}

TEST_F(RkEffects, DelayedParticlesStartAtTheAnchor) {
    // Anchored (0x0100) to the first player, at (10, 20, 1000), yaw 0: the
    // part frame is its position. A particle of phase −2 neither moves nor
    // shows for one pass, then starts at the anchor + turned origin.
    world.players[0].position = {10, 20, 1000};
    Emitter& e = world.emitters[1];
    e.emitMode = 0x0100;
    e.sourceActor = 0;
    e.sourcePart = -1;
    e.turnedOrigin = {0, -5, 0};
    e.resource = 4;
    e.extraB = 0;
    e.particles = {fxParticle({1, 2, 3}, {320, 0, 0}, -2)};
    world.updateEffects();
    EXPECT_TRUE(world.effectItems.empty());
    EXPECT_EQ(e.particles[0].position, (std::array<std::int16_t, 3>{1, 2, 3}));
    EXPECT_EQ(e.particles[0].age, -1);
    world.players[0].position = {30, 20, 1000};  // the anchor moves meanwhile
    world.updateEffects();
    ASSERT_EQ(world.effectItems.size(), 1u);
    EXPECT_EQ(t3(world.effectItems[0].points[0]), std::make_tuple(30, 15, 1000));
    EXPECT_EQ(e.particles[0].position, (std::array<std::int16_t, 3>{40, 15, 1000}));
}

TEST_F(RkEffects, ParticlesPassToTheFollowUpEmitter) {
    // Emitter 2 hands particles at height 100 or below (y ≥ 100) to emitter
    // 4 from age 3 on; emitter 4 runs later in the same pass, so the new
    // particle is one pass old at the end.
    Emitter& from = world.emitters[2];
    from.flagC = 4;
    from.passHeight = 100;
    from.extraB = 0;
    Emitter& to = world.emitters[4];
    to.particleMark = 6;
    to.channels[1].start = 33;
    to.channels[2].start = 44;
    to.extraB = 0;
    world.particlePool = 118;
    from.particles = {fxParticle({7, 150, 900}, {64, 64, 64}, 2), fxParticle({7, 50, 900}, {}, 2)};
    world.updateEffects();
    ASSERT_EQ(from.particles.size(), 1u);
    EXPECT_EQ(from.particles[0].position[1], 50);
    ASSERT_EQ(to.particles.size(), 1u);
    const Particle& p = to.particles[0];
    EXPECT_EQ(p.position, (std::array<std::int16_t, 3>{7, 150, 900}));
    EXPECT_EQ(p.velocity, (std::array<std::int16_t, 3>{0, 0, 0}));
    EXPECT_EQ(p.tag, 6);
    EXPECT_EQ(p.age, 1);
    EXPECT_EQ(p.size, 33);
    EXPECT_EQ(p.secondValue, 44);
    EXPECT_EQ(world.particlePool, 118u);

    // Handing to itself: a particle that was the last of the list ends the
    // pass, the new one waits; one that was not is met again this pass.
    Emitter& self = world.emitters[8];
    self.flagC = 8;
    self.passHeight = 100;
    self.particles = {fxParticle({0, 50, 900}, {}, 5), fxParticle({0, 150, 900}, {}, 5)};
    world.updateEffects();
    ASSERT_EQ(self.particles.size(), 2u);
    EXPECT_EQ(self.particles[1].age, 0);
    self.particles = {fxParticle({0, 150, 900}, {}, 5), fxParticle({0, 50, 900}, {}, 5)};
    world.updateEffects();
    ASSERT_EQ(self.particles.size(), 2u);
    EXPECT_EQ(self.particles[0].age, 6);
    EXPECT_EQ(self.particles[1].age, 1);

    // A follow-up index of 20 or more: the particle just goes.
    Emitter& lost = world.emitters[9];
    lost.flagC = 30;
    lost.passHeight = 100;
    lost.particles = {fxParticle({0, 150, 900}, {}, 5)};
    const std::uint64_t pool = world.particlePool;
    world.updateEffects();
    EXPECT_TRUE(lost.particles.empty());
    EXPECT_EQ(world.particlePool, pool + 1);
}

TEST_F(RkEffects, EmissionDrawsInOrder) {
    // python3 with the truncated tables, from state 12345: per particle the
    // elevation o and heading w (spread 500), the size jitter (40) and the
    // phase (10); velocity = (cos o·sin(w − 250), −sin o, cos o·cos(w − 250))
    // >> 12, times 600 >> 12.
    RkActor& a = spawn(30, {0, 0, 0});
    Emitter& e = world.emitters[3];
    e.emitMode = 0x0080;
    e.burstCount = 2;
    e.sizeJitter = 40;
    e.origin = {10, 20, 30};
    world.randomState = 12345;
    world.particlePool = 120;
    world.emitParticles(a, 0, 3);
    EXPECT_EQ(world.randomState, 354763681u);
    EXPECT_EQ(world.particlePool, 118u);
    EXPECT_EQ(e.emittingActor, a.id);
    ASSERT_EQ(e.particles.size(), 2u);
    const std::array<std::array<std::int16_t, 3>, 2> velocity{{{78, -160, 572}, {97, 35, 590}}};
    const std::array<std::int16_t, 2> size{91, 108};
    const std::array<std::int8_t, 2> age{-4, -3};
    for (std::size_t k = 0; k < 2; ++k) {
        const Particle& p = e.particles[k];
        EXPECT_EQ(p.position, (std::array<std::int16_t, 3>{10, 20, 30}));
        EXPECT_EQ(p.velocity, velocity[k]);
        EXPECT_EQ(p.size, size[k]);
        EXPECT_EQ(p.secondValue, 2096);
        EXPECT_EQ(p.age, age[k]);
    }
    EXPECT_EQ(world.unsupported.count("allocParticle"), 0u);

    // Evenly spaced phases (0x800), no jitter: 10·4096/4 = 10240 apart,
    // ages −(P >> 12) = 0, −2, −5, −7; two draws a particle.
    e.particles.clear();
    e.emitMode = 0x0800;
    e.burstCount = 4;
    world.particlePool = 120;
    world.randomState = 12345;
    world.emitParticles(a, 0, 3);
    ASSERT_EQ(e.particles.size(), 4u);
    const std::array<std::int8_t, 4> even{0, -2, -5, -7};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(e.particles[k].age, even[k]);
    std::uint32_t s = 12345;
    for (int k = 0; k < 8; ++k)
        s = s * 214013u + 2531011u;
    EXPECT_EQ(world.randomState, s);

    // No particle to be had: nothing is made and nothing is drawn.
    for (Emitter& x : world.emitters)
        x.particles.clear();
    world.particlePool = 0;
    world.randomState = 5;
    world.emitParticles(a, 0, 3);
    EXPECT_EQ(fxLive(), 0u);
    EXPECT_EQ(world.randomState, 5u);

    // Flat quads start at the actor's height less its zone depth.
    world.particlePool = 120;
    e.emitMode = 0x4000;
    e.burstCount = 1;
    a.position = {0, 700, 0};
    a.zoneDepth = 50;
    world.emitParticles(a, 0, 3);
    ASSERT_EQ(e.particles.size(), 1u);
    EXPECT_EQ(e.particles[0].position, (std::array<std::int16_t, 3>{10, 650, 30}));
}

TEST_F(RkEffects, EmissionFromTheAnchorFrame) {
    // emitMode 0x1: the origin is vector B turned by the fixed rotation
    // (y and z negated), (10, −20, −30), kept as the turned origin, plus the
    // anchor's translation (the first player at (100, 200, 300), or none
    // with 0x1000). The spray turns with the same rotation: from state 12345
    // the first direction (537, −1086, 3911) becomes (537, 1086, −3911),
    // times 600 >> 12 (arithmetic shift).
    struct Case {
        const char* name;
        std::uint16_t mode;
        std::array<std::int16_t, 3> origin;
    };
    const Case cases[] = {
        {"anchored", 0x0001, {110, 180, 270}},
        {"anchor ignored", 0x1001, {10, -20, -30}},
    };
    RkActor& a = spawn(31);
    world.players[0].position = {100, 200, 300};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emitter& e = world.emitters[2];
        e.particles.clear();
        e.emitMode = c.mode;
        e.burstCount = 1;
        e.origin = {10, 20, 30};
        e.sourceActor = 0;
        e.sourcePart = -1;
        world.particlePool = 120;
        world.randomState = 12345;
        world.emitParticles(a, 0, 2);
        EXPECT_EQ(e.turnedOrigin, (std::array<std::int16_t, 3>{10, -20, -30}));
        ASSERT_EQ(e.particles.size(), 1u);
        EXPECT_EQ(e.particles[0].position, c.origin);
        EXPECT_EQ(e.particles[0].velocity, (std::array<std::int16_t, 3>{78, 159, -573}));
    }
}

TEST_F(RkEffects, SoakKeepsThePoolWholeAndTheShadowsFew) {
    // Random emitter settings, bursts from many actors and ticks of the
    // whole world: never more than 120 particles, pool + live = 120, and
    // never more than 40 shadows among 60 shadowed actors standing on a
    // ground polygon.
    std::mt19937 rng(20261214);
    static const ActorModel fxBody;
    world.kindTwelveModels[5] = std::make_shared<ActorModel>();
    RkCollisionPolygon ground;
    ground.normal = {0, -0x4000, 0};
    world.collision.polygons.push_back(ground);
    std::vector<RkActor*> actors;
    for (int i = 0; i < 60; ++i) {
        RkActor& a =
            spawn(static_cast<std::int16_t>(40 + i % 5),
                  {static_cast<std::int32_t>(rng() % 4000) - 2000, static_cast<std::int32_t>(rng() % 600),
                   static_cast<std::int32_t>(rng() % 4000) - 2000});
        a.velocity = {static_cast<std::int32_t>(rng() % 2001) - 1000, 0,
                      static_cast<std::int32_t>(rng() % 2001) - 1000};
        a.tag69 = 5;
        a.model = &fxBody;
        a.flagsA = 0x2;
        a.groundPolygonIndex = 0;
        actors.push_back(&a);
    }
    world.levelEffect.flags = 0x2;
    world.levelEffect.full = world.levelEffect.current = world.levelEffect.goal = 200;
    const PadInput idle{};
    bool capped = false;
    test::RecordedRun stateRun(test::currentTestRunName());
    for (int round = 0; round < 300; ++round) {
        RkActor& a = *actors[rng() % actors.size()];
        for (int k = 0; k < 3; ++k)
            world.setupEmitter(a, static_cast<std::uint16_t>(rng() & 0xfff),
                               static_cast<std::uint16_t>(rng()));
        world.emitters[rng() % kRkEmitterCount].emitMode = static_cast<std::uint16_t>(rng());
        world.emitters[rng() % kRkEmitterCount].flagC = static_cast<std::uint8_t>(rng() % 24);
        world.emitParticles(a, 0, static_cast<std::uint16_t>(rng() % 22));
        if (rng() % 16 == 0)
            world.clearEmitters(static_cast<std::int16_t>(static_cast<int>(rng() % 21) - 1));
        if (rng() % 32 == 0)
            world.setupLevelEffect(static_cast<std::uint16_t>(1u << (rng() % 10)),
                                   static_cast<std::uint16_t>(rng() % 300));
        if (rng() % 8 == 0)
            actors[rng() % actors.size()]->flagsB ^= 0x40;  // in and out of depth zones
        world.camLookA = {static_cast<std::int32_t>(rng() % 1000), 0,
                          static_cast<std::int32_t>(rng() % 1000)};
        test::tickRecorded(world, stateRun, idle, idle);
        const std::size_t live = fxLive();
        ASSERT_LE(live, kRkParticlePool) << round;
        ASSERT_EQ(world.particlePool + live, kRkParticlePool) << round;
        ASSERT_LE(world.shadows.size(), kRkShadowLimit) << round;
        capped = capped || world.shadows.size() == kRkShadowLimit;
    }
    EXPECT_TRUE(capped);
    EXPECT_EQ(world.unsupported.count("allocParticle"), 0u);
}

}  // namespace
}  // namespace tn::game
