/*
 * Reduces a world's state after a tick to one 64-bit value for run comparisons. The player, world
 * scalars, camera, pad latch, each actor slot, HUD and text output, the draw list and the active
 * and update lists are each passed to a StateHasher in a fixed sequence, and `tickRecorded` stores
 * one such value per tick in a RecordedRun. Every integer field is widened to int64 first, so one
 * `add` overload takes them whatever their declared width. Both sides of a comparison must hash
 * with this same function, since the set and sequence of fields make up the result.
 */
#include "support/orl_state_hash.h"

#include <span>
#include <vector>

#include "support/state_hasher.h"

namespace tn::test {
namespace {

using Hasher = StateHasher;

// Feeds the fields common to the player and every live actor: the position as one value, then
// fourteen scalars. Both callers go through it so a body field added here is hashed for both.
void addBody(Hasher& h, const game::OrlBody& b) {
    h.add(b.pos);
    for (const std::int64_t v :
         {std::int64_t{b.angle}, std::int64_t{b.flags}, std::int64_t{b.flags2}, std::int64_t{b.jumpHeight},
          std::int64_t{b.jumpRate}, std::int64_t{b.jumpPhase}, std::int64_t{b.fallSpeed},
          std::int64_t{b.floorY}, std::int64_t{b.floorOffset}, std::int64_t{b.zone}, std::int64_t{b.age},
          std::int64_t{b.param}, std::int64_t{b.drawVariant}, std::int64_t{b.tag}})
        h.add(v);
}

}  // namespace

// Builds one hasher, adds every part in turn and returns its final `h` value.
std::uint64_t orlStateHash(const game::OrlWorld& w) {
    Hasher h;
    const game::OrlPlayer& p = w.player;
    // The player is passed as its body part first; its own fields follow in the next loop.
    addBody(h, p);
    for (const std::int64_t v :
         {std::int64_t{p.started}, std::int64_t{p.lean}, std::int64_t{p.state}, std::int64_t{p.step},
          std::int64_t{p.animation}, std::int64_t{p.moved}, std::int64_t{p.animRate},
          std::int64_t{p.platform}, std::int64_t{p.carrier}, std::int64_t{p.carrierNode},
          std::int64_t{p.contactTag}, std::int64_t{p.held}, std::int64_t{p.pole}, std::int64_t{p.localAngle},
          std::int64_t{p.boxRadius}, std::int64_t{p.boxOverride}, std::int64_t{p.handNode},
          std::int64_t{p.handPending}, std::int64_t{p.handValid}})
        h.add(v);
    h.add(p.local);
    h.add(p.hand);
    // The span spans the whole `box` container, so every element is hashed, not only the ones in
    // use.
    h.addAll(std::span<const std::int16_t>(p.box));

    // `replayPos` needs an explicit cast to fit the int64 list, unlike the other members here,
    // which convert through brace initialisation.
    for (const std::int64_t v : {std::int64_t{w.invulnerable},    std::int64_t{w.turnLeft},
                                 std::int64_t{w.cameraYaw},       std::int64_t{w.rateCarry},
                                 std::int64_t{w.slideBlend},      std::int64_t{w.grabCandidate},
                                 std::int64_t{w.soundBits},       std::int64_t{w.bounceAmplitude},
                                 std::int64_t{w.bounceSpeed},     std::int64_t{w.bouncePhase},
                                 std::int64_t{w.bounceTimer},     std::int64_t{w.rngSeed},
                                 std::int64_t{w.tickCount},       std::int64_t{w.exitRequest},
                                 std::int64_t{w.checkpointValue}, std::int64_t{w.respawnAngle},
                                 std::int64_t{w.cameraFocus},     std::int64_t{w.cameraLock},
                                 std::int64_t{w.cameraHold},      static_cast<std::int64_t>(w.replayPos)})
        h.add(v);
    // Two entries each of `slide` and `slope`, interleaved by index: slide[0], slope[0], slide[1],
    // slope[1].
    for (std::size_t i = 0; i < 2; ++i) {
        h.add(w.slide[i]);
        h.add(w.slope[i]);
    }
    h.add(w.lastGood);
    h.add(w.respawnPoint);
    h.addAll(std::span<const std::uint8_t>(w.counters));
    h.addAll(std::span<const std::uint8_t>(w.levelCounters));
    h.addAll(std::span<const std::uint16_t>(w.scriptEvents));

    const game::OrlCamera& c = w.camera;
    h.add(c.eye);
    h.add(c.target);
    h.add(c.eyeGoal);
    h.add(c.scriptEye);
    h.add(c.scriptTarget);
    h.add(c.scriptDistance);
    for (const std::int64_t v : {std::int64_t{c.yaw}, std::int64_t{c.viewAngle}, std::int64_t{c.flags},
                                 std::int64_t{c.settle}, std::int64_t{c.snapCount}})
        h.add(v);

    const game::PadLatch& l = w.padLatch;
    for (const std::int64_t v : {std::int64_t{l.raw}, std::int64_t{l.held}, std::int64_t{l.stale},
                                 std::int64_t{l.pressed}, std::int64_t{l.stickX}, std::int64_t{l.stickY}})
        h.add(v);

    // The slot count goes in before the slots, so worlds with different numbers of slots give
    // different input even if their leading slots agree.
    h.add(static_cast<std::int64_t>(w.actors.size()));
    for (const game::OrlActor& a : w.actors) {
        // A slot's `free` value is always hashed; only slots where it is 0 get their fields added,
        // so whatever a freed slot still holds does not affect the result.
        h.add(a.free);
        if (a.free != 0)
            continue;
        addBody(h, a);
        for (const std::int64_t v :
             {std::int64_t{a.templateIndex}, std::int64_t{a.type}, std::int64_t{a.kindFlags},
              std::int64_t{a.optionFlags}, std::int64_t{a.angleX}, std::int64_t{a.angleZ},
              std::int64_t{a.state}, std::int64_t{a.stepNo}, std::int64_t{a.step}, std::int64_t{a.animId},
              std::int64_t{a.hitBy}, std::int64_t{a.hitValue}, std::int64_t{a.child}, std::int64_t{a.parent},
              std::int64_t{a.linkNode}, std::int64_t{a.pushX}, std::int64_t{a.pushZ},
              std::int64_t{a.swingAmplitude}})
            h.add(v);
        h.add(a.linkOffset);
        // The box and reach the behaviours set, and the sequence counters of
        // the pose.
        for (const std::int64_t v :
             {std::int64_t{a.boxMinX}, std::int64_t{a.boxMaxY}, std::int64_t{a.boxMinZ},
              std::int64_t{a.boxMaxX}, std::int64_t{a.boxMinY}, std::int64_t{a.boxMaxZ},
              std::int64_t{a.radius}, std::int64_t{a.radiusSq}, std::int64_t{a.margin},
              std::int64_t{a.initialised}, std::int64_t{a.pose.animId}, std::int64_t{a.pose.lastFrame},
              std::int64_t{a.pose.frame}, std::int64_t{a.pose.period}, std::int64_t{a.pose.countdown},
              std::int64_t{a.pose.status}})
            h.add(v);
        // Platforms, pendulums and projectiles.
        for (const std::int64_t v :
             {std::int64_t{a.phase}, std::int64_t{a.lowLimit}, std::int64_t{a.highLimit},
              std::int64_t{a.param2}, std::int64_t{a.cullFlags}, std::int64_t{a.swingIndex},
              std::int64_t{a.segmentLength}, std::int64_t{a.swingDirection}, std::int64_t{a.restNode},
              std::int64_t{a.swingAngle}})
            h.add(v);
        h.add(a.home);
        h.add(a.transformOrigin);
        h.addAll(std::span<const std::int16_t>(a.transform));
        // The enemy's wander, hover, roll and hanging state.
        for (const std::int64_t v :
             {std::int64_t{a.wanderTimer}, std::int64_t{a.wanderDir}, std::int64_t{a.hoverDir},
              std::int64_t{a.pitch}, std::int64_t{a.relAngle}, std::int64_t{a.prevRelAngle},
              std::int64_t{a.attackPointValid}})
            h.add(v);
        h.add(a.attackPoint);
    }
    // These three world fields come after the actor loop, so they sit after the per-actor data in
    // the hashed sequence.
    h.add(std::int64_t{w.slideSound});
    h.add(std::int64_t{w.rateAccumulator});
    h.add(std::int64_t{w.rateLastHeight});
    // What the host draws: HUD slots and their counters, the fade, the laid
    // out text and the draw list.
    for (const game::OrlHudSlot& s : w.hudSlots)
        for (const std::int64_t v :
             {std::int64_t{s.glyph}, std::int64_t{s.visible}, std::int64_t{s.state}, std::int64_t{s.timer},
              std::int64_t{s.x}, std::int64_t{s.y}, std::int64_t{s.depth}, std::int64_t{s.angleX},
              std::int64_t{s.angleY}, std::int64_t{s.angleZ}, std::int64_t{s.scale}})
            h.add(v);
    // `fadeColour()` is a computed value rather than a stored field, so the colour it derives from
    // the fade state at this moment is part of the hash.
    for (const std::int64_t v :
         {std::int64_t{w.shownCounterA}, std::int64_t{w.shownCounterB}, std::int64_t{w.shownCounterC},
          std::int64_t{w.shownHealth}, std::int64_t{w.spinLevel}, std::int64_t{w.spinAngle},
          std::int64_t{w.checkpointOverride}, std::int64_t{w.messageResult}, std::int64_t{w.fadeKind},
          std::int64_t{w.fadeSpeed}, std::int64_t{w.fadeProgress}, std::int64_t{w.fadeLevel},
          std::int64_t{w.fadeColour()}})
        h.add(v);
    h.addAll(std::span<const std::uint16_t>(w.hudTimers));
    h.addAll(std::span<const std::uint8_t>(w.fadeRgb));
    // As with actors, the run count precedes the runs so that lists of different lengths differ.
    h.add(static_cast<std::int64_t>(w.glyphRuns.size()));
    for (const game::OrlGlyphRun& r : w.glyphRuns)
        for (const std::int64_t v : {std::int64_t{r.code}, std::int64_t{r.glyph}, std::int64_t{r.x},
                                     std::int64_t{r.y}, std::int64_t{r.colour}})
            h.add(v);
    // The draw list is built by calling `drawList()` here, so the hash covers what that call
    // returns for the current state, not a stored list.
    const std::vector<game::OrlDrawItem> items = w.drawList();
    h.add(static_cast<std::int64_t>(items.size()));
    for (const game::OrlDrawItem& d : items) {
        h.add(d.pos);
        for (const std::int64_t v :
             {std::int64_t{d.model}, std::int64_t{d.angleX}, std::int64_t{d.angle}, std::int64_t{d.angleZ},
              std::int64_t{d.scale}, std::int64_t{d.variant}, std::int64_t{d.index}})
            h.add(v);
    }
    h.addAll(std::span<const std::uint32_t>(w.activeActors));
    h.addAll(std::span<const std::uint64_t>(w.updateOrder));
    // Only the number of unsupported entries is hashed, not their contents.
    h.add(static_cast<std::int64_t>(w.unsupported.size()));
    h.add(static_cast<std::int64_t>(w.textureFrames.size()));
    // Each texture is hashed with its current frame, pair by pair, in the container's iteration
    // order.
    for (const auto& [texture, frame] : w.textureFrames) {
        h.add(texture);
        h.add(frame);
    }
    return h.h;
}

// Advances the world by one tick with `pad`, then records the hash of the state after that tick;
// the state before the first tick is not recorded by this function.
void tickRecorded(game::OrlWorld& w, RecordedRun& run, const game::PadInput& pad) {
    w.tick(pad);
    run.add(orlStateHash(w));
}

}  // namespace tn::test
