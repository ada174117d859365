// Poles, platforms, springs and frame events on hostile values: extreme
// coordinates, boxes and angles, and stored indexes that name nothing. Run
// under the sanitizers, these catch overflow and out-of-range reads; the
// results must stay within their documented ranges and the world's indexes
// must hold.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "game/orl/animation.h"
#include "game/random.h"
#include "support/actor_model_builder.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

// Each test runs this many randomized cases. The seeds are fixed, so a case that fails can be
// found again by the number `c` printed with it.
constexpr int kCases = 300;

// Deterministic value source: every draw advances `seed` in place through `game::randomDraw`, so a
// given starting seed always yields the same sequence of hostile values.
struct Draw {
    std::uint32_t seed;

    std::int32_t any() {
        // Two separate initializers in one declaration run in order, so `hi` always takes the
        // first draw and `lo` the second.
        const std::uint32_t hi = game::randomDraw(seed), lo = game::randomDraw(seed);
        return static_cast<std::int32_t>((hi << 16) ^ lo);
    }
    // Mostly extremes and small values, sometimes anything.
    std::int32_t edgy() {
        static constexpr std::int32_t kEdges[] = {0,       1,       -1,   32767, -32768, 65535,
                                                  INT_MAX, INT_MIN, 4096, -4096, 300,    2047};
        // `pick` is 0..15: twelve of the sixteen outcomes (75%) take a table edge, such as pick 5
        // giving 65535, and the other four take a full 32-bit value.
        const std::uint32_t pick = game::randomDraw(seed) % 16;
        return pick < 12 ? kEdges[pick] : any();
    }
    // Truncates to 16 bits: 32767 stays, 65535 and INT_MAX both become -1, INT_MIN becomes 0.
    std::int16_t i16() { return static_cast<std::int16_t>(edgy()); }
    V3 v3() { return {edgy(), edgy(), edgy()}; }
    // Returns -2..n+1: two negatives, the n valid indexes and two past the end. For n = 3 the draw
    // modulo 7 gives 0..6, minus 2 gives -2..4.
    std::int32_t index(std::size_t n) {
        return static_cast<std::int32_t>(game::randomDraw(seed) % (n + 4)) - 2;
    }
};

// Overwrites an actor's geometry with hostile values. Zone and restNode stay at -1 and the remove
// flag is cleared, so the actor stays in the world while every box, angle, radius and transform
// entry can be extreme.
void scramble(Draw& d, OrlActor& a) {
    a.pos = d.v3();
    a.angle = d.i16();
    a.angleX = d.i16();
    a.angleZ = d.i16();
    a.boxMinX = d.i16();
    a.boxMaxX = d.i16();
    a.boxMinY = d.i16();
    a.boxMinZ = d.i16();
    a.boxMaxZ = d.i16();
    a.margin = d.i16();
    a.radius = static_cast<std::uint16_t>(d.edgy());
    a.radiusSq = static_cast<std::uint32_t>(d.edgy());
    a.segmentLength = d.i16();
    a.swingAngle = d.i16();
    a.kindFlags = static_cast<std::uint32_t>(d.any());
    // Clearing `kOrlRemove` keeps scrambling alone from marking the actor for removal.
    a.flags = static_cast<std::uint32_t>(d.any()) & ~game::kOrlRemove;
    a.zone = -1;
    a.restNode = -1;
    for (std::int16_t& m : a.transform)
        m = d.i16();
    a.transformOrigin = d.v3();
    // Between 0 and 23 nodes, so empty poses are exercised too.
    a.pose.nodes.assign(game::randomDraw(d.seed) % 24, PoseNode{});
    for (PoseNode& n : a.pose.nodes) {
        // Parent indexes can be negative, the node itself, or past the end of the pose.
        n.parent = d.index(a.pose.nodes.size());
        n.angles = {d.edgy(), d.edgy(), d.edgy()};
        n.scale = {d.edgy(), d.edgy(), d.edgy()};
        n.translation = {d.edgy(), d.edgy(), d.edgy()};
    }
}

// Three class-2 actors tagged 1..3, so every drawn index in -2..4 covers live, freed and
// out-of-range slots.
TEST(OrlMovementHostile, ExtremeValuesStayInRange) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < 3; ++k)
        w.entity(orlEntity(0x07, {orlTagId(static_cast<std::int16_t>(k + 1)), orlClassByte(2)}));
    auto world = buildWorld(w);
    Draw d{12345};
    for (int c = 0; c < kCases; ++c) {
        for (OrlActor& a : world->actors)
            scramble(d, a);
        // On every seventh case one actor, cycling through slots 0, 1 and 2, is a freed slot that
        // the player links may still name.
        world->actors[static_cast<std::size_t>(c % 3)].free = (c % 7) == 0 ? 1 : 0;
        game::OrlPlayer& p = world->player;
        p.pos = d.v3();
        p.local = d.v3();
        p.localAngle = d.i16();
        p.flags = static_cast<std::uint32_t>(d.any());
        p.pole = d.index(world->actors.size());
        p.platform = d.index(world->actors.size());
        p.carrier = d.index(world->actors.size());
        p.carrierNode = d.i16();
        p.held = d.index(world->actors.size());
        p.zone = -1;
        world->bounceTimer = d.edgy();
        world->bouncePhase = d.edgy();
        // The shift keeps the speed smaller: INT_MAX >> 4 is 134217727.
        world->bounceSpeed = d.edgy() >> 4;
        world->bounceAmplitude = d.edgy();

        std::int32_t height = 0;
        const std::int32_t pole = world->findPole(height);
        // A found pole must be a live actor, never a freed or out-of-range slot.
        EXPECT_TRUE(pole == -1 || world->liveActor(pole)) << c;
        const std::int32_t climb = world->climbPole(d.edgy());
        EXPECT_TRUE(climb >= 0 && climb <= 2) << c;
        // The results of `polePoint`, `attachedHeading` and `nodeChainMatrix` are not checked
        // here. Only the sanitizers judge these calls.
        world->polePoint();
        const std::int16_t heading = world->attachedHeading(d.edgy());
        (void)heading;
        std::array<std::int16_t, 6> box{};
        for (std::int16_t& b : box)
            b = d.i16();
        world->onPlatform(world->actors[0], p, {d.i16(), d.i16(), d.i16()}, box);
        V3 move = d.v3();
        // The touched index may name nothing, and `move` starts with extreme components.
        world->springBounce(d.index(world->actors.size()), move);
        const OrlActor& a = world->actors[1];
        const game::OrlMatrix16 m = game::nodeChainMatrix(a.pose, d.index(a.pose.nodes.size()),
                                                          {static_cast<std::uint16_t>(d.any()), 0, 0},
                                                          {d.edgy(), d.edgy(), d.edgy()});
        (void)m;
        // A rope's current segment is a segment of it (1 also for a rope
        // too short to have one).
        for (const OrlActor& r : world->actors) {
            // For 5 nodes the last segment is 4. For 0 or 1 nodes, `max` makes it 1.
            const auto last = std::max<std::int32_t>(1, static_cast<std::int32_t>(r.pose.nodes.size()) - 1);
            EXPECT_TRUE(r.restNode == -1 || (r.restNode >= 1 && r.restNode <= last)) << c;
        }
    }
}

// The third actor carries tag 50, which the records below target about half the time. The other
// ids rarely name anything.
TEST(OrlMovementHostile, FrameEventsWithStaleLinks) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(1), orlClassByte(2)}));
    w.entity(orlEntity(0x07, {orlTagId(2)}));
    w.entity(orlEntity(0x08, {orlTagId(50)}));
    auto world = buildWorld(w);
    // A three-node chain model for the animation to run events on.
    const ActorModel model = makeChainModel({.nodes = 3, .markObject = 3});
    Draw d{777};
    for (int c = 0; c < kCases; ++c) {
        world->step();  // reserves room for the spawns and frees removed actors
        auto list = std::make_shared<game::OrlPartList>();
        for (int k = 0; k < 3; ++k) {
            game::OrlPartRecord e;
            e.id = static_cast<std::int16_t>(game::randomDraw(d.seed) % 2 == 0 ? 50 : d.any());
            e.action = static_cast<std::uint8_t>(game::randomDraw(d.seed));
            e.mode =
                static_cast<std::uint8_t>(game::randomDraw(d.seed) | 0x48);  // every frame, no hand needed
            list->records.push_back(e);
        }
        list->colours.push_back({1, static_cast<std::uint8_t>(game::randomDraw(d.seed) % 9), 2, 0});
        const std::vector<game::OrlTemplatePart> parts = {{1, list}};
        game::OrlPlayer& p = world->player;
        const std::size_t n = world->actors.size();
        p.held = d.index(n);
        p.carrier = d.index(n);
        p.pole = d.index(n);
        p.platform = d.index(n);
        // Only the low 24 bits of the player flags are randomized.
        p.flags = static_cast<std::uint32_t>(d.any()) & 0xFFFFFF;
        for (OrlActor& a : world->actors) {
            a.child = d.index(n);
            a.attackNode = d.i16();
            a.attackPointValid = static_cast<std::uint8_t>(game::randomDraw(d.seed) & 1);
        }
        // `owner` is -1, 0 or 1. At -1 the animation runs on the player's own pose, otherwise on
        // that actor's.
        const auto owner = static_cast<std::int32_t>(game::randomDraw(d.seed) % 3) - 1;
        Pose& pose = owner < 0 ? p.pose : world->actors[static_cast<std::size_t>(owner)].pose;
        // Mode 1 is requested only when the pose has no clip yet.
        const auto mode = static_cast<std::uint16_t>(pose.clip == nullptr ? 1 : 0);
        // Snapshots let the checks below test only the links that the frame events changed.
        const std::int32_t heldBefore = p.held, carrierBefore = p.carrier;
        const std::uint32_t status = world->animateModel(model, pose, 1, mode, parts, owner);
        EXPECT_TRUE(status == kPlayRunning || status == kPlayFinished) << c;
        // Links the events wrote name live actors (or nothing).
        if (p.held != heldBefore) {
            EXPECT_TRUE(p.held == -1 || world->liveActor(p.held)) << c;
        }
        if (p.carrier != carrierBefore) {
            EXPECT_TRUE(p.carrier == -1 || world->liveActor(p.carrier)) << c;
        }
        // However many spawns the events request, the actor list stays within the world's maximum.
        EXPECT_LE(world->actors.size(), game::kOrlMaxActors) << c;
        // Put the player's own links back to something valid for the next step.
        for (std::int32_t* link : {&p.held, &p.carrier, &p.pole, &p.platform})
            if (!world->liveActor(*link))
                *link = -1;
        // Child links left pointing at freed or removed actors are cleared so the next case starts
        // from valid links.
        for (OrlActor& a : world->actors)
            if (a.child >= 0 && !world->liveActor(a.child))
                a.child = -1;
    }
}

}  // namespace
}  // namespace tn::test
