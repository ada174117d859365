// The line a released actor is probed along: its start clamped to the
// carrier's box height, the stretch by the keep-off distance, 16-bit
// wrapping and clamping, the shortening of the probe's travel, and the
// probe in a room keeping released actors out of walls and bodies.
#include <gtest/gtest.h>

#include <vector>

#include "game/rk/actor.h"
#include "game/rk/body_registry.h"
#include "game/rk/release_path.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

TEST(RkReleasePath, LineFromTheCarrierTowardTheReleasedActor) {
    struct Case {
        const char* name;
        V3 carrier, released;
        std::int16_t radius;
        V3 start, delta;
        std::int32_t keepOff;
    };
    // The carrier's box spans y −40 (top) .. 20 (bottom). The delta is
    // stretched by (w + L) / L as the 4096-scaled factor ((w + L)·4096) / L:
    // L = 500, w = 40: factor 4423, 300 → 323 and 400 → 431.
    const Case cases[] = {
        {"level", {0, 0, 0}, {300, 0, 400}, 20, {0, 0, 0}, {323, 0, 431}, 40},
        // Below the box: the start drops to its bottom; radius 100 keeps off 50.
        {"below", {0, 0, 0}, {0, 100, 0}, 100, {0, 20, 0}, {0, 130, 0}, 50},
        // Above it: the start rises to its top; the keep-off is at most 80;
        // −60·9557 >> 12 rounds toward minus infinity to −140.
        {"above", {0, 0, 0}, {0, -100, 0}, 200, {0, -40, 0}, {0, -140, 0}, 80},
        // Same place: the length counts as 1 and the zero delta stays zero.
        {"same place", {5, 6, 7}, {5, 6, 7}, 20, {5, 6, 7}, {0, 0, 0}, 40},
        // 32767 stretched to 32806 is clamped.
        {"clamped", {-16384, 0, 0}, {16383, 0, 0}, 20, {-16384, 0, 0}, {32767, 0, 0}, 40},
        // A difference of 40000 wraps to −25536 in 16 bits.
        {"wrapped", {-20000, 0, 0}, {20000, 0, 0}, 20, {-20000, 0, 0}, {-25574, 0, 0}, 40},
        // A negative radius is below 80.
        {"negative radius", {0, 0, 0}, {0, 0, 10}, -7, {0, 0, 0}, {0, 0, 50}, 40},
    };
    for (const Case& c : cases) {
        RkActor carrier, released;
        carrier.position = c.carrier;
        carrier.boxLow = {-30, 20, -30};
        carrier.boxHigh = {29, -40, 29};
        released.position = c.released;
        released.radius = c.radius;
        const RkReleaseLine line = releaseLine(carrier, released);
        EXPECT_EQ(line.start.x, c.start.x) << c.name;
        EXPECT_EQ(line.start.y, c.start.y) << c.name;
        EXPECT_EQ(line.start.z, c.start.z) << c.name;
        EXPECT_EQ(line.delta.x, c.delta.x) << c.name;
        EXPECT_EQ(line.delta.y, c.delta.y) << c.name;
        EXPECT_EQ(line.delta.z, c.delta.z) << c.name;
        EXPECT_EQ(line.keepOff, c.keepOff) << c.name;
    }
}

TEST(RkReleasePath, TravelIsShortenedByTheKeepOffDistance) {
    struct Case {
        V3 travelled;
        std::int32_t keepOff;
        V3 want;
    };
    // |(300, 0, 400)| = 500: factor (460·4096) / 500 = 3768; the shifts round
    // toward minus infinity, so the negative travel comes out one longer.
    const Case cases[] = {
        {{300, 0, 400}, 40, {275, 0, 367}}, {{-300, 0, -400}, 40, {-276, 0, -368}},
        {{40, 0, 0}, 40, {0, 0, 0}},        {{30, 0, 0}, 40, {0, 0, 0}},
        {{0, 0, 0}, 40, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const V3 t = shortenedTravel(c.travelled, c.keepOff);
        EXPECT_EQ(t.x, c.want.x) << c.travelled.x;
        EXPECT_EQ(t.y, c.want.y) << c.travelled.x;
        EXPECT_EQ(t.z, c.want.z) << c.travelled.x;
    }
}

using test::roomBlock;

// A listed sphere the probe takes (kind bit 0x100).
void makeProbedSphere(RkActor& a, int r, V3 at) {
    test::makeSphere(a, r, at);
    a.kindFlags |= 0x100;
    a.present = 1;
}

TEST(RkReleasePath, ReleasedActorsAreKeptOutOfWallsAndBodies) {
    struct Case {
        const char* name;
        V3 released;
        bool blocker;
        bool hit;
        std::int32_t xLow, xHigh;  // where the released actor ends along x
    };
    // The carrier stands at the room's centre; the walls are at ±400. Both
    // actors have bodies of kind 0x100 that the probe must pass through.
    const Case cases[] = {
        // L = 390, w = 40: the line runs 429 along x and crosses the wall at
        // x = 400; that travel is shortened by 40: (360·4096) / 400 = 3686,
        // 400·3686 >> 12 = 359.
        {"beyond the wall", {390, 0, 0}, false, true, 359, 359},
        // L = 100: the line ends at 139, in the open; the actor stays.
        {"in the open", {100, 0, 0}, false, false, 100, 100},
        // A body of radius 30 at (250, 0, 10): the probe of radius 5 meets it
        // where √(35² − 10²) ≈ 33.5 short of x = 250, at about 216.5, less
        // 40: about 176.5 (the fixed-point root and shifts may take a unit
        // or two off).
        {"behind a body", {390, 0, 0}, true, true, 174, 177},
    };
    const std::vector<std::uint8_t> block = roomBlock();
    for (const Case& c : cases) {
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.collision.readTables(block.data(), block.size());
        RkActor& carrier = w.players[0];
        makeProbedSphere(carrier, 30, {0, 0, 0});
        RkActor& released = w.players[1];
        makeProbedSphere(released, 19, c.released);
        if (c.blocker) {
            RkActor& b = w.actors.emplace_back();
            b.id = 10;
            b.serial = 10;
            makeProbedSphere(b, 30, {250, 0, 10});
            w.activeCacheOwner = nullptr;
        }
        EXPECT_EQ(w.clearReleasePath(carrier, released), c.hit) << c.name;
        EXPECT_GE(released.position.x, c.xLow) << c.name;
        EXPECT_LE(released.position.x, c.xHigh) << c.name;
        EXPECT_EQ(released.position.y, 0) << c.name;
        EXPECT_EQ(released.position.z, 0) << c.name;
        // The bodies' probe bit is back.
        EXPECT_EQ(w.bodyFor(carrier).kindFlags & 0x100u, 0x100u) << c.name;
        EXPECT_TRUE(w.unsupported.empty()) << c.name;
    }
    RkBodyRegistry::instance().reset();
}

}  // namespace
}  // namespace tn::game
