// Particles of the emitters that touch movers: the point-against-particle
// test on its own (reach inclusive, list order, the highest emitter wins,
// far points never count through a wrapped sum) and through a move, where
// the sweep's callback hands the result to the body and the actor.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

// Emitter mode bit that makes an emitter's particles count against movers; the case with mode
// 0x0040 shows that another bit alone does not.
constexpr std::uint16_t kTouchesMovers = 0x0400;
// Bit the contact sets both in the actor's flagsC and in raisedFlags[2].
constexpr std::uint32_t kTouched = 0x4000;

// Coordinates and size are narrowed to 16 bits, so callers keep them within the int16 range, as
// every case here does.
Particle particleAt(int x, int y, int z, int size) {
    Particle p;
    p.position = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
    p.size = static_cast<std::int16_t>(size);
    return p;
}

TEST(RkParticleContact, PointAgainstTheParticles) {
    struct Emit {
        int index;
        std::uint16_t mode;
        std::vector<Particle> particles;
    };
    struct Case {
        const char* name;
        V3 point;
        std::int32_t margin;
        std::vector<Emit> emitters;
        bool touched;
        int emitter;  // touchedEmitter afterwards (it starts at 7)
    };
    // Reach is inclusive: a particle 30 away with size 10 and margin 20 touches (30 = 10 + 20),
    // while one at 31 does not.
    const Case cases[] = {
        {"exactly at size + margin",
         {0, 0, 0},
         20,
         {{4, kTouchesMovers, {particleAt(30, 0, 0, 10)}}},
         true,
         4},
        {"one unit beyond", {0, 0, 0}, 20, {{4, kTouchesMovers, {particleAt(31, 0, 0, 10)}}}, false, 7},
        // |(−3, −4, 0)| = 5 = 2 + 3.
        {"in three axes", {1, 2, 3}, 3, {{0, kTouchesMovers, {particleAt(4, 6, 3, 2)}}}, true, 0},
        {"in three axes, short", {1, 2, 3}, 2, {{0, kTouchesMovers, {particleAt(4, 6, 3, 2)}}}, false, 7},
        {"emitter not touching movers", {0, 0, 0}, 20, {{4, 0x0040, {particleAt(0, 0, 0, 10)}}}, false, 7},
        {"a later particle of the list",
         {0, 0, 0},
         0,
         {{9, kTouchesMovers, {particleAt(500, 0, 0, 10), particleAt(5, 0, 0, 10)}}},
         true,
         9},
        {"two emitters: the higher index stays",
         {0, 0, 0},
         0,
         {{2, kTouchesMovers, {particleAt(0, 0, 0, 10)}}, {11, kTouchesMovers, {particleAt(1, 0, 0, 10)}}},
         true,
         11},
        {"only the lower emitter reaches",
         {0, 0, 0},
         0,
         {{2, kTouchesMovers, {particleAt(0, 0, 0, 10)}}, {11, kTouchesMovers, {particleAt(100, 0, 0, 10)}}},
         true,
         2},
        // Differences of 2^31 − 1 on each axis: the three squares overflow a
        // signed 64-bit sum, which must not wrap into a near point.
        {"far point, no wrapped sum",
         {INT32_MIN, INT32_MIN, INT32_MIN},
         0,
         {{0, kTouchesMovers, {particleAt(-1, -1, -1, 10)}}},
         false,
         7},
    };
    // Each case builds a fresh world, so emitters set by an earlier case never leak into a later
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w(RkWorld::Blank{});
        for (const Emit& e : c.emitters) {
            w.emitters[static_cast<std::size_t>(e.index)].emitMode = e.mode;
            w.emitters[static_cast<std::size_t>(e.index)].particles = e.particles;
        }
        RkActor& a = w.players[0];
        // touchedEmitter starts at 7 so that a case without contact shows it unchanged, and flagsC
        // starts at 0x1 to check that the contact ORs kTouched in without clearing other bits.
        a.touchedEmitter = 7;
        a.flagsC = 0x1;
        w.testParticleContact(a, c.point, c.margin);
        // On contact flagsC becomes 0x1 | 0x4000; without contact it stays 0x1.
        EXPECT_EQ(a.flagsC, c.touched ? 0x1 | kTouched : 0x1);
        EXPECT_EQ(a.raisedFlags[2], c.touched ? kTouched : 0u);
        EXPECT_EQ(a.touchedEmitter, c.emitter);
    }
}

TEST(RkParticleContact, AMoveHandsTheContactToTheActor) {
    struct Case {
        const char* name;
        // Collide flags of the body: 0x4000 asks the move to run the particle test, and 0 skips it
        // even with a particle on the body.
        std::uint32_t collide;
        int particleX;
        bool touched;
    };
    const Case cases[] = {
        {"particle on the body", 0x4000, 0, true},
        {"particle far away", 0x4000, 2000, false},
        {"body not asking for the test", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry instance is shared across tests, so it is reset both before the world is
        // built and after the checks.
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.emitters[5].emitMode = kTouchesMovers;
        w.emitters[5].particles = {particleAt(c.particleX, 0, 0, 4)};
        RkActor& a = w.players[0];
        a.kindFlags = 0x10;
        a.boxLow = {-20, 20, -20};
        a.boxHigh = {19, -19, 19};
        a.radius = 21;
        // The move still runs its sweep, and the sweep's callback passes any particle contact on
        // to the actor.
        a.flagsB = 0x200;  // no gravity
        a.collideFlags = c.collide;
        a.touchedEmitter = 7;
        std::vector<RkActor*> touched;
        // A zero move still tests the body where it stands: a particle at x = 0 with size 4 lies
        // inside radius 21, while one at x = 2000 lies far outside.
        w.move(a, {0, 0, 0}, touched, nullptr, {});
        EXPECT_EQ((a.flagsC & kTouched) != 0, c.touched);
        EXPECT_EQ(a.raisedFlags[2], c.touched ? kTouched : 0u);
        EXPECT_EQ(a.touchedEmitter, c.touched ? 5 : 7);
        EXPECT_TRUE(w.unsupported.empty());
        RkBodyRegistry::instance().reset();
    }
}

}  // namespace
}  // namespace tn::game
