// The line a released actor is probed along: its start clamped to the
// carrier's box height, the stretch by the keep-off distance, 16-bit
// wrapping and clamping, and the shortening of the probe's travel.
#include <gtest/gtest.h>

#include "game/rk/actor.h"
#include "game/rk/release_path.h"
#include "game/rk/world.h"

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

TEST(RkReleasePath, WithoutTheProbeTheActorStaysAndTheRequestIsNoted) {
    RkWorld w(RkWorld::Blank{});
    w.players[1].position = {500, 0, 0};
    EXPECT_FALSE(w.clearReleasePath(w.players[0], w.players[1]));
    EXPECT_EQ(w.players[1].position.x, 500);
    EXPECT_EQ(w.unsupported.count("release path"), 1u);
}

}  // namespace
}  // namespace tn::game
