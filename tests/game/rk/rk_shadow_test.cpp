// Blob shadows: the ground point, tilt and scale from the probe, the ground
// polygon and the carrier; the 40-candidate cap taken before the depth-zone
// skip; the skip rules; the shade fading by 2 a tick for every actor that is
// not skipped; and surface shade over carried actors, carrier loops
// included. Expected tilts with python3 (atan2 × 4096/2π, nearest, ties to
// even).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_spawn_fixture.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

constexpr std::uint16_t kShadowKind = 5;

struct RkShadows : test::RkSpawnTest {
    ActorModel shadowBody;
    std::shared_ptr<ActorModel> blob = std::make_shared<ActorModel>();

    RkShadows() {
        RkBodyRegistry::instance().reset();
        world.kindTwelveModels[kShadowKind] = blob;
    }
    ~RkShadows() override { RkBodyRegistry::instance().reset(); }

    // A room of half 3000: the floor lies at y = 3000 facing up.
    void shadowRoom(std::uint32_t code = 0) {
        auto room = test::rkBoxRoom(3000, code);
        room.buildOctree(2, 1);
        const std::vector<std::uint8_t> block = room.write();
        world.collision.readTables(block.data(), block.size());
    }

    // A ground polygon record with this normal (the standing case reads
    // only the normal); returns its index.
    std::int32_t shadowGround(std::array<std::int16_t, 3> normal) {
        RkCollisionPolygon p;
        p.normal = normal;
        world.collision.polygons.push_back(p);
        return static_cast<std::int32_t>(world.collision.polygons.size() - 1);
    }

    RkActor& shadowed(V3 at, std::int16_t kind = 40) {
        RkActor& a = spawn(kind, at);
        a.tag69 = kShadowKind;
        a.model = &shadowBody;
        return a;
    }

    // Shadowed and standing on polygon `ground`.
    RkActor& standing(V3 at, std::int32_t ground) {
        RkActor& a = shadowed(at);
        a.flagsA |= 0x2;
        a.groundPolygonIndex = ground;
        return a;
    }

    const ShadowItem* shadowOf(const RkActor& a) const {
        for (const ShadowItem& s : world.shadows)
            if (s.actorId == a.id)
                return &s;
        return nullptr;
    }
};

TEST_F(RkShadows, HeightAboveTheFloorScalesTheShadow) {
    // The probe starts 100 above the feet and travels 2250: a floor more
    // than 2150 below the feet is out of reach. scale = max(2·(y − ground)
    // + 4096, 2048).
    struct Case {
        const char* name;
        std::int32_t above;
        bool shadow;
        std::int32_t scale;
    };
    const Case cases[] = {
        {"on the floor", 0, true, 4096},      {"500 above", 500, true, 3096},
        {"2048 above", 2048, true, 2048},     {"2100 above", 2100, true, 2048},
        {"2151 above: none", 2151, false, 0},
    };
    shadowRoom();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& a = shadowed({120, 3000 - c.above, -80});
        a.angles[1] = 300;
        world.collectShadows();
        const ShadowItem* s = shadowOf(a);
        ASSERT_EQ(s != nullptr, c.shadow);
        a.present = 0;  // out of the next case
        if (s == nullptr)
            continue;
        EXPECT_EQ(s->model, blob.get());
        EXPECT_EQ(test::t3(s->placement.ground), std::make_tuple(120, 3000, -80));
        EXPECT_EQ(s->scale, c.scale);
        // A flat floor (normal (0, −0x4000, 0)): no side tilt, forward
        // 2048 − 2048.
        EXPECT_EQ(s->placement.tilt, 300u << 16);
        EXPECT_EQ(s->placement.forwardTilt, 0);
    }
}

TEST_F(RkShadows, StandingTiltsToTheGroundPolygon) {
    struct Case {
        std::array<std::int16_t, 3> normal;
        std::uint16_t side;  // −h as 16 bits
        std::uint16_t forward;
    };
    // python3: e = round(atan2(x, y)·K), g = round(hypot(x, y)),
    // h = round(atan2(z, g)·K), K = 4096/2π.
    const Case cases[] = {
        {{4096, -15000, 3000}, 65412, 174},
        {{0, -16384, 0}, 0, 0},
        {{-2000, -16000, -5000}, 196, 4015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normal[0]);
        RkActor& a = standing({7, -40, 9}, shadowGround(c.normal));
        a.angles[1] = 0x123;
        world.collectShadows();
        const ShadowItem* s = shadowOf(a);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(test::t3(s->placement.ground), std::make_tuple(7, -40, 9));
        EXPECT_EQ(s->placement.tilt, 0x123u << 16 | c.side);
        EXPECT_EQ(s->placement.forwardTilt, c.forward);
        EXPECT_EQ(s->scale, 4096);
        a.present = 0;
    }
}

TEST_F(RkShadows, RidersTakeTheCarriersAngles) {
    struct Case {
        const char* name;
        std::uint32_t riderFlagsB;
        std::uint32_t carrierMove;
        std::uint32_t riderCollide;
        bool shadow;
        std::uint32_t tilt;
        std::uint16_t forward;
    };
    // Riding: tilt = carrier yaw << 16 | pitch, forward = its bank.
    // Otherwise the rider stands on a flat polygon: its own yaw (50).
    const Case cases[] = {
        {"rides", 0, 0x200000, 0, true, 200u << 16 | 100u, 300},
        {"rider flag 0x200", 0x200, 0x200000, 0, true, 50u << 16, 0},
        {"carrier without 0x200000", 0, 0, 0, true, 50u << 16, 0},
        {"rider collide 0x2000000: no ground", 0, 0x200000, 0x2000000, false, 0, 0},
    };
    const std::int32_t flat = shadowGround({0, -0x4000, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& carrier = spawn(41);
        carrier.moveFlags = c.carrierMove;
        carrier.angles = {100, 200, 300};
        RkActor& rider = standing({1, 2, 3}, flat);
        rider.parentId = carrier.id;
        rider.flagsB = c.riderFlagsB;
        rider.collideFlags = c.riderCollide;
        rider.angles[1] = 50;
        world.collectShadows();
        const ShadowItem* s = shadowOf(rider);
        ASSERT_EQ(s != nullptr, c.shadow);
        rider.present = carrier.present = 0;
        if (s == nullptr)
            continue;
        EXPECT_EQ(test::t3(s->placement.ground), std::make_tuple(1, 2, 3));
        EXPECT_EQ(s->placement.tilt, c.tilt);
        EXPECT_EQ(s->placement.forwardTilt, c.forward);
        EXPECT_EQ(s->scale, 4096);
    }
}

TEST_F(RkShadows, FortyCandidatesBeforeTheDepthZoneSkip) {
    // 41 shadowed actors: the 41st is never a candidate. With the first in
    // a depth zone it still takes a candidate's place: 39 shadows. The
    // shade fades for all 41 either way.
    for (bool firstInZone : {false, true}) {
        SCOPED_TRACE(firstInZone);
        for (RkActor& a : world.actors)
            a.present = 0;
        const std::int32_t flat = shadowGround({0, -0x4000, 0});
        std::vector<RkActor*> list;
        for (int i = 0; i < 41; ++i) {
            RkActor& a = standing({i * 10, 0, 0}, flat);
            a.flagsC = 0x1000;
            a.shadeTarget = 16;
            list.push_back(&a);
        }
        if (firstInZone)
            list[0]->flagsB |= 0x40;
        world.collectShadows();
        EXPECT_EQ(world.shadows.size(), firstInZone ? 39u : 40u);
        EXPECT_EQ(shadowOf(*list[40]), nullptr);
        EXPECT_NE(shadowOf(*list[39]), nullptr);
        EXPECT_EQ(shadowOf(*list[0]) != nullptr, !firstInZone);
        for (const RkActor* a : list)
            EXPECT_EQ(a->shade, 2);
    }
}

TEST_F(RkShadows, SkippedActorsCastNothingAndKeepTheirShade) {
    struct Case {
        const char* name;
        void (*change)(RkActor&);
        bool shadow;
        std::uint8_t shade;  // from 10 with the shade off
    };
    const Case cases[] = {
        {"plain", [](RkActor&) {}, true, 8},
        {"not present", [](RkActor& a) { a.present = 0; }, false, 10},
        {"flagsB 0x4", [](RkActor& a) { a.flagsB |= 0x4; }, false, 10},
        {"finished", [](RkActor& a) { a.flagsA |= kRkFlagsAFinished; }, false, 10},
        {"state without shadow",
         [](RkActor& a) {
             a.states.resize(2);
             a.states[1].aimFlags = 0x20000;
             a.stateIndex = 1;
         },
         false, 10},
        {"animation 246", [](RkActor& a) { a.playingAnimation = 246; }, false, 10},
        {"animation 79", [](RkActor& a) { a.playingAnimation = 79; }, false, 10},
        {"collideFlags 0x200000", [](RkActor& a) { a.collideFlags |= 0x200000; }, false, 10},
        {"class 7", [](RkActor& a) { a.actorClass = 7; }, false, 10},
        {"moveFlags 0x2000000", [](RkActor& a) { a.moveFlags |= 0x2000000; }, false, 10},
        // Not skipped, but no shadow: the shade still fades.
        {"depth zone", [](RkActor& a) { a.flagsB |= 0x40; }, false, 8},
        {"no shadow kind", [](RkActor& a) { a.tag69 = 0; }, false, 8},
        {"no model", [](RkActor& a) { a.model = nullptr; }, false, 8},
        {"kind without a model", [](RkActor& a) { a.tag69 = 77; }, false, 8},
        // A stale ground polygon index: not standing; the blank level has
        // nothing to probe.
        {"ground index past the table", [](RkActor& a) { a.groundPolygonIndex = 99; }, false, 8},
    };
    const std::int32_t flat = shadowGround({0, -0x4000, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& a = standing({0, 0, 0}, flat);
        a.shade = 10;
        c.change(a);
        world.collectShadows();
        EXPECT_EQ(shadowOf(a) != nullptr, c.shadow);
        EXPECT_EQ(a.shade, c.shade);
        a.present = 0;
        a.flagsB |= 0x4;
    }
}

TEST_F(RkShadows, ShadeRisesAndFallsByTwo) {
    struct Case {
        const char* name;
        bool on;
        std::uint8_t target;
        std::uint8_t start;
        std::array<std::uint8_t, 3> after;
    };
    const Case cases[] = {
        {"falls to 0", false, 16, 5, {3, 1, 0}},
        {"falls from full", false, 16, 16, {14, 12, 10}},
        {"rises to the target", true, 16, 13, {15, 16, 16}},
        {"capped at a lower target", true, 0, 6, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& a = spawn(42);  // no shadow kind: placement never runs
        a.flagsC = c.on ? 0x1000 : 0;
        a.shadeTarget = c.target;
        a.shade = c.start;
        for (std::uint8_t expected : c.after) {
            world.collectShadows();
            EXPECT_EQ(a.shade, expected);
        }
        a.present = 0;
    }
}

TEST_F(RkShadows, GroundSurfacesSwitchTheShade) {
    // Standing on surface 0 with collideFlags 0x200: code 0x80 switches the
    // shade on (target 16) after this pass's fade; without 0x200 the shade
    // bit is cleared.
    const std::int32_t flat = shadowGround({0, -0x4000, 0});
    world.collision.surfaces.resize(1);
    world.collision.surfaces[0].code = 0x80;
    RkActor& a = standing({0, 0, 0}, flat);
    a.collideFlags = 0x200;
    a.groundSurfaceIndex = 0;
    const std::array<std::uint8_t, 2> rising{0, 2};
    for (std::uint8_t expected : rising) {
        world.collectShadows();
        EXPECT_EQ(a.shade, expected);
        EXPECT_EQ(a.flagsC & 0x1000u, 0x1000u);
        EXPECT_EQ(a.shadeTarget, 16);
    }
    world.collision.surfaces[0].code = 0;
    world.collectShadows();
    EXPECT_EQ(a.shade, 4);  // faded while still on, then switched off
    EXPECT_EQ(a.flagsC & 0x1000u, 0u);
    EXPECT_EQ(a.shadeTarget, 0);
    world.collectShadows();
    EXPECT_EQ(a.shade, 2);

    a.flagsC |= 0x1000;
    a.collideFlags = 0;
    world.collectShadows();
    EXPECT_EQ(a.flagsC & 0x1000u, 0u);

    // A surface index past the table: nothing changes.
    a.collideFlags = 0x200;
    a.groundSurfaceIndex = 1;
    a.flagsC = 0x1000;
    a.shadeTarget = 9;
    world.collectShadows();
    EXPECT_EQ(a.flagsC, 0x1000u);
    EXPECT_EQ(a.shadeTarget, 9);
}

TEST_F(RkShadows, ProbedFloorSwitchesTheShade) {
    // Not standing: the probe meets the floor of a room whose surface code
    // has 0x80, and the segment names its polygon.
    shadowRoom(0x80);
    RkActor& a = shadowed({0, 2500, 0});
    a.collideFlags = 0x200;
    world.collectShadows();
    ASSERT_NE(shadowOf(a), nullptr);
    EXPECT_EQ(a.flagsC & 0x1000u, 0x1000u);
    EXPECT_EQ(a.shadeTarget, 16);
    a.collideFlags = 0;
    world.collectShadows();
    EXPECT_EQ(a.flagsC & 0x1000u, 0u);
}

TEST_F(RkShadows, SurfaceShadeWalksCarriedActorsOnceEach) {
    // A carries B and D, B carries C, and C carries A: a loop. Each actor's
    // event program notes the visit: V(10 + k) = V(100), then V(100) += 1.
    // The walk is A, then B's subtree (B, C), then D; A is not met again.
    std::array<RkActor*, 4> acts{};
    for (std::size_t k = 0; k < 4; ++k) {
        RkActor& a = spawn(43);
        a.eventWords[2] = 0x1000;
        a.eventProgram = 3;
        a.programs[3] = test::RkProgramAsm()
                            .actionS(12, 100, static_cast<std::uint16_t>(10 + k))
                            .actionS(21, 1, 100)
                            .end(0x10000000)
                            .program();
        acts[k] = &a;
    }
    RkActor &a = *acts[0], &b = *acts[1], &c = *acts[2], &d = *acts[3];
    b.parentId = a.id;
    d.parentId = a.id;
    c.parentId = b.id;
    a.parentId = c.id;
    world.varBank.set(100, 1);
    world.markSurfaceShade(a, 0x80);
    EXPECT_EQ(world.varBank.get(10), 1);  // A
    EXPECT_EQ(world.varBank.get(11), 2);  // B
    EXPECT_EQ(world.varBank.get(12), 3);  // C
    EXPECT_EQ(world.varBank.get(13), 4);  // D
    EXPECT_EQ(world.varBank.get(100), 5);
    for (const RkActor* x : acts) {
        EXPECT_EQ(x->flagsC & 0x1000u, 0x1000u);
        EXPECT_EQ(x->shadeTarget, 16);
    }
    world.markSurfaceShade(c, 0x7f);
    EXPECT_EQ(world.varBank.get(100), 5);  // switching off runs nothing
    for (const RkActor* x : acts) {
        EXPECT_EQ(x->flagsC & 0x1000u, 0u);
        EXPECT_EQ(x->shadeTarget, 0);
    }
}

}  // namespace
}  // namespace tn::game
