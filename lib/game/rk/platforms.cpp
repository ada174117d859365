// Class routines that move their actors by fixed rules: see-saws and the
// pendulum, the push block, the prop riding rigidly on its parent and the
// projectile. Each tells the body registry how its actor moved (without
// forcing a position refresh) unless it stops early.
#include <array>
#include <cstdint>
#include <vector>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/carry_rules.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Modes are compared for equality only. Any mode other than these two takes the see-saw path, with
// its limit taken from params[4].
constexpr int kModeSeeSaw = 0x1;
constexpr int kModePendulum = 0x10;
constexpr std::int32_t kSeeSawLimit = 356;
// The pendulum's phase step per tick, used when health is 0 at the first tick.
constexpr std::int16_t kDefaultPhaseStep = 16;
// The see-saw's tilt rate, used whenever health is 0.
constexpr std::int32_t kDefaultTiltRate = 32;
constexpr std::uint16_t kRestClip = 11;
constexpr std::uint16_t kLaunchTemplate = 22;
// A projectile is finished once routineTicks exceeds this.
constexpr std::uint16_t kProjectileLife = 60;

// What an actor looked like before its routine moved it.
struct Before {
    V3 position;
    std::array<std::int16_t, 3> angles;
    // boxLow x, y, z, then boxHigh x, y, z, in the order markBodyMoved receives them.
    std::array<std::int16_t, 6> box;
};

Before remember(const RkActor& a) {
    return {a.position,
            a.angles,
            {a.boxLow[0], a.boxLow[1], a.boxLow[2], a.boxHigh[0], a.boxHigh[1], a.boxHigh[2]}};
}

void reportMoved(RkWorld& world, RkActor& a, const Before& b) {
    world.markBodyMoved(a, b.position, b.angles[0], b.angles[1], b.angles[2], b.box, false);
}

// p + d per axis, kept as 16-bit values.
V3 offsetPosition(const V3& p, std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    // Sums are formed in 64 bits and then cut to 16 bits, so a coordinate wraps: 32767 + 1 gives
    // -32768.
    return {trunc16(p.x + dx), trunc16(p.y + dy), trunc16(p.z + dz)};
}

// Plays the rest clip once on the first tick; only then may the pose's
// bounds give the box (grown by the margin in x and z) and the radius.
void playRestClip(RkActor& a) {
    // Without a model or the rest clip, nothing changes, including the box.
    if (a.model == nullptr || a.model->findAnimation(kRestClip) < 0)
        return;
    a.model->playAnimation(a.pose, kRestClip, kPoseOnce);
    // The pose box is used only when the actor has no box list and the pose has bounds.
    if (!a.boxes.empty() || !a.pose.boxSet)
        return;
    // params[0] widens x and z on both sides and leaves y alone. A pose box x of -50..50 with
    // margin 10 becomes -60..60.
    const std::int32_t m = a.params[0];
    auto v = [&a](std::size_t i) { return std::int32_t{static_cast<std::int16_t>(a.pose.box[i])}; };
    a.boxLow = {trunc16(v(0) - m), trunc16(v(1)), trunc16(v(2) - m)};
    a.boxHigh = {trunc16(v(3) + m), trunc16(v(4)), trunc16(v(5) + m)};
    a.radius = static_cast<std::int16_t>(a.pose.box[6]);
}

// Multiplies the six box values by the actor's scale (x by scale[0], y by
// scale[1], z by scale[2]).
void scaleBox(RkActor& a) {
    for (std::size_t i = 0; i < 3; ++i) {
        a.boxLow[i] = trunc16(mul12(a.boxLow[i], a.scale[i]));
        a.boxHigh[i] = trunc16(mul12(a.boxHigh[i], a.scale[i]));
    }
}

// (R · v >> 12 + 32) >> 6 per row: a local motion × 64 brought back to
// world units, rounded.
V3 backFrom64(const RkMatrix3& r, const V3& v) {
    // Adding 32 before the shift by 6 rounds to the nearest unit: 96 gives 2, and 95 gives 1.
    const V3 w = transformVector(r, v);
    return {wrapAdd(w.x, 32) >> 6, wrapAdd(w.y, 32) >> 6, wrapAdd(w.z, 32) >> 6};
}

// A kept motion component limited by the requested one: at most `limit`
// when it is positive, at least it when negative, free when 0.
std::int32_t limitBy(std::int32_t v, std::int32_t limit) {
    // Examples: v 10 with limit 4 gives 4; v -10 with limit -4 gives -4; v -10 with limit 4 stays
    // -10, since the limit caps only its own direction.
    if (limit > 0 && v > limit)
        return limit;
    if (limit < 0 && v < limit)
        return limit;
    return v;
}

}  // namespace

// The snapshot is taken before the first-tick setup, so any position or angle change made by that
// setup is reported too.
void RkWorld::updateTiltingPlatform(RkActor& actor, int mode) {
    const Before before = remember(actor);
    const bool pendulum = mode == kModePendulum;
    if (actor.initialised == 0) {
        actor.initialised = 1;
        playRestClip(actor);
        actor.flagsB |= kRkFlagsBStarted;
        if (pendulum) {
            // Amplitude is halved once. The swing centre is the start position moved by that half
            // amplitude along the third column of the actor matrix.
            actor.swingAmplitude = static_cast<std::int16_t>(actor.swingAmplitude >> 1);
            const PartTransform f = actorMatrix(actor);
            for (std::size_t i = 0; i < 3; ++i) {
                const std::int32_t p = i == 0   ? actor.position.x
                                       : i == 1 ? actor.position.y
                                                : actor.position.z;
                actor.swingCentre[i] =
                    trunc16(std::int64_t{p} + ((std::int32_t{f.m[i][2]} * actor.swingAmplitude) >> 12));
            }
            actor.swingPhase = 0;
            // health is the phase step added each tick.
            if (actor.health == 0)
                actor.health = kDefaultPhaseStep;
        } else {
            // routineTicks 20 is already past the carry-over window in tiltSeeSaw. With no riders
            // and its flags clear, a fresh see-saw only decays.
            actor.angles[2] = 0;
            actor.swingPhase = 0;
            actor.routineTicks = 20;
        }
    }

    if (pendulum) {
        const std::int32_t p = actor.swingPhase;
        // The offset uses the phase from before this tick's step.
        const std::int32_t s = (std::int32_t{actor.swingAmplitude} * sinOf(p)) >> 12;
        const std::int32_t next = p + actor.health;
        // The phase is kept to 12 bits, 0..4095.
        actor.swingPhase = static_cast<std::int16_t>(next & 0xfff);
        // The flag is set when this step crosses 1024 from at most 1023, or reaches 3072 from at
        // most 3071. Example: phase 1020 with step 16 gives 1036, whose bit 0x400 is set. Example:
        // 3060 goes to 3076.
        const bool turned = (p <= 1023 && (next & 0xc00)) || (p <= 3071 && (next & 0xfff) >= 3072);
        if (turned)
            actor.flagsA |= 0x20000;
        else
            actor.flagsA &= ~0x20000u;
        const PartTransform f = actorMatrix(actor);
        // Each axis is the centre plus the forward column times s, shifted by 12 and cut to 16
        // bits.
        actor.position = {
            trunc16(std::int64_t{actor.swingCentre[0]} + ((std::int32_t{f.m[0][2]} * s) >> 12)),
            trunc16(std::int64_t{actor.swingCentre[1]} + ((std::int32_t{f.m[1][2]} * s) >> 12)),
            trunc16(std::int64_t{actor.swingCentre[2]} + ((std::int32_t{f.m[2][2]} * s) >> 12))};
    } else {
        tiltSeeSaw(actor, mode);
    }

    if (actor.initialProgram >= 0)
        runProgram(actor, static_cast<std::uint16_t>(actor.initialProgram));
    // Flag bits outside these masks are cleared each tick, after the program has run and before
    // the move is reported.
    actor.flagsC &= 0xfff6b77au;
    actor.flagsA &= 0xefae772fu;
    actor.flagsB &= 0xfb6fba04u;
    reportMoved(*this, actor, before);
}

// Riders are the active actors whose parentId equals this actor's id.
void RkWorld::tiltSeeSaw(RkActor& actor, int mode) {
    std::vector<RkActor*> riders;
    for (RkActor* a : activeActors())
        if (a->parentId == actor.id && a != &actor)
            riders.push_back(a);
    const std::int32_t limit = mode == kModeSeeSaw ? kSeeSawLimit : actor.params[4];
    // The two arms: n from the pivot to the negative end (usually negative),
    // q to the positive end. Either can be 0 for a box with no width on that
    // side; a torque over a zero arm is none.
    const std::int64_t n = std::int64_t{actor.boxLow[0]} - actor.params[0];
    const std::int64_t q = std::int64_t{actor.params[0]} + actor.boxHigh[0];
    std::int32_t g = actor.angles[2];
    auto decay = [](std::int32_t v) { return v - (v >> 4); };
    bool tilt = true;
    std::int64_t h = 0;
    if (!riders.empty()) {
        // Any rider resets routineTicks, so the carry-over branch below applies while it stays
        // under 10.
        actor.routineTicks = 0;
        // Each rider adds its x offset times its weight, shifted by 12. A rider at x 200 with
        // weight 4096 adds 200.
        for (const RkActor* r : riders)
            h += (std::int64_t{trunc16(r->attachOffset[0])} * r->weight) >> 12;
    } else if (actor.routineTicks < 10 || (actor.flagsA & 0x1800000)) {
        // The stored torque loses a quarter each tick: 100 gives 75, which is stored back as
        // swingPhase.
        h = actor.swingPhase - (actor.swingPhase >> 2);
    } else {
        // decay takes off a sixteenth: 160 gives 150, and -160 gives -150.
        g = decay(g);
        actor.angles[2] = trunc16(g);
        tilt = false;
    }
    if (tilt) {
        actor.swingPhase = trunc16(h);
        // A diving or rising lock replaces the torque with the full negative or positive arm.
        const std::int64_t c = (actor.flagsA & kRkFlagsADiving)   ? n
                               : (actor.flagsA & kRkFlagsARising) ? q
                                                                  : h;
        const std::int64_t r = actor.health != 0 ? actor.health : kDefaultTiltRate;
        // Bit 0 of swingAmplitude blocks tilting toward the negative side, and bit 1 blocks the
        // positive side; the angle only decays there.
        if (c < 0) {
            if (actor.swingAmplitude & 0x1) {
                g = decay(g);
            } else {
                if (g > -limit)
                    g = trunc16(g - checkedDiv(c * r, n, 0));
                if (checkedDiv(r * g, n, 0) == 0)
                    g = decay(g);
            }
        } else {
            if (actor.swingAmplitude & 0x2) {
                g = decay(g);
            } else {
                // q is positive, so a positive torque raises g by c·r/q while g is under the
                // limit.
                if (g < limit)
                    g = trunc16(g + checkedDiv(c * r, q, 0));
                if (checkedDiv(r * g, q, 0) == 0)
                    g = decay(g);
            }
        }
        actor.angles[2] = trunc16(g);
    }

    // The end locks hold the tilt until the limit is reached; then the
    // riders on the rising end are told (flagsC 0x80000).
    auto tellRiders = [&](bool negativeEnd) {
        for (RkActor* r : riders) {
            const std::int32_t x = trunc16(r->attachOffset[0]);
            // Only riders beyond half of the chosen arm are told. With n -200, that means x below
            // -100.
            if (negativeEnd ? x < (n >> 1) : x > (q >> 1)) {
                r->flagsC |= 0x80000;
                if (r->eventWords[2] & 0x80000)
                    runEventScript(*r, 0, 0, 0x80000);
            }
        }
    };
    // At the limit the angle is clamped and the matching lock is cleared. Riders are told only if
    // that lock was held.
    if (g >= limit) {
        actor.angles[2] = trunc16(limit);
        if (actor.flagsA & kRkFlagsARising)
            tellRiders(true);
        actor.flagsA &= ~kRkFlagsARising;
    } else if (g <= -limit) {
        actor.angles[2] = trunc16(-std::int64_t{limit});
        if (actor.flagsA & kRkFlagsADiving)
            tellRiders(false);
        actor.flagsA &= ~kRkFlagsADiving;
    }
}

// Unlike the tilting platform, the snapshot here is taken after the first-tick setup.
void RkWorld::updatePushBlock(RkActor& actor) {
    if (actor.initialised == 0) {
        actor.initialised = 1;
        actor.flagsB |= kRkFlagsBStarted;
        if (!actor.boxes.empty()) {
            actor.boxSnap = 1;
            stepActorBox(actor);
        }
        scaleBox(actor);
        if (actor.turnStep & 0x40)
            actor.flagsA |= kRkFlagsANoGravity;
    }
    const Before before = remember(actor);
    std::int32_t d = actor.turnStep;
    // turnStep bit 0x80 freezes the horizontal push. Otherwise the block moves only on ticks with
    // flagsB bit 0x10.
    if (d & 0x80) {
        actor.push[0] = 0;
        actor.push[2] = 0;
    } else if (actor.flagsB & 0x10) {
        if (actor.initialProgram >= 0) {
            runProgram(actor, static_cast<std::uint16_t>(actor.initialProgram));
            // The program may rewrite turnStep, so the direction bits are read again.
            d = actor.turnStep;
        }
        const RkMatrix3 r = anglesRotation(actor.angles);
        // The push is scaled by 64 and turned into the block's local frame before the direction
        // masks are applied.
        const V3 pushed{trunc16(std::int32_t{actor.push[0]} * 64), trunc16(std::int32_t{actor.push[1]} * 64),
                        trunc16(std::int32_t{actor.push[2]} * 64)};
        const V3 v = transposeVector(r, pushed);
        std::int32_t j = v.x, u = v.z;
        // Local z is kept only in directions turnStep allows: positive needs 0x24 and negative
        // needs 0x28. For example, d 0x04 keeps u 50 but zeroes u -50. Local x works the same way
        // with 0x12 and 0x11.
        if (!(((d & 0x24) || u <= 0) && ((d & 0x28) || u >= 0)))
            u = 0;
        if (!(((d & 0x12) || j <= 0) && ((d & 0x11) || j >= 0)))
            j = 0;
        const V3 asked = backFrom64(r, V3{j, v.y, u});
        actor.push = {trunc16(asked.x), trunc16(asked.y), trunc16(asked.z)};
        // move replaces this with the sweep's contact word, which then limits the result.
        actor.contactWord = 15;

        std::vector<RkActor*> touched;
        const RkMoveResult m = move(actor, {0, 0, 0}, touched, nullptr, V3{});
        const V3 got =
            transposeVector(r, V3{wrapMul(m.moved.x, 64), wrapMul(m.moved.y, 64), wrapMul(m.moved.z, 64)});
        std::int32_t mx = got.x, my = got.y, mz = got.z;
        std::int32_t allowed = d;
        // Bit 0x20 allows both z directions of the contact word, and bit 0x10 both x directions.
        if (d & 0x20)
            allowed |= 0xc;
        if (d & 0x10)
            allowed |= 0x3;
        const std::int32_t k = actor.contactWord & allowed;
        if ((mz > 0 && !(k & 0x4)) || (mz < 0 && !(k & 0x8)))
            mz = 0;
        if ((mx > 0 && !(k & 0x2)) || (mx < 0 && !(k & 0x1)))
            mx = 0;
        // The moved distance never exceeds the requested local push: a request of 30 with 45 moved
        // gives 30.
        mx = limitBy(mx, j);
        mz = limitBy(mz, u);
        const V3 step = backFrom64(r, V3{mx, my, mz});
        actor.position = offsetPosition(actor.position, step.x, step.y, step.z);

        // Each touched actor gets bit 64 in the block's flagsA, or 128 for the player character,
        // plus bit 0x40 in its own flagsA. The block's event program runs at most once, after all
        // of them.
        std::uint32_t seen = 0;
        for (RkActor* t : touched) {
            if (t == nullptr || t == &actor)
                continue;
            actor.lastContactId = t->id;
            t->lastContactId = actor.id;
            const std::uint32_t bit = isPlayerCharacter(*t) ? 128 : 64;
            actor.flagsA |= bit;
            seen |= bit;
            t->flagsA |= 0x40;
            if (t->eventWords[0] & 0x40)
                runEventScript(*t, 0, 0, 0);
        }
        if ((seen & actor.eventWords[0]) && actor.eventProgram != 0)
            runProgram(actor, actor.eventProgram);
    }

    actor.flagsA &= ~0x20080u;
    if (actor.kindFlags & kRkKindTriggerBoxes)
        runTriggerBoxes(actor);
    actor.flagsA &= 0x73ae7f2fu;
    actor.flagsB &= 0xff6fbb04u;
    actor.flagsC &= 0xffffb77au;
    // A rigidly carried block ends at its carrier's attach position, whatever the push did.
    if (const RkActor* p = carrierOf(actor); p != nullptr && actor.attachLoose == 0)
        actor.position = attachedPosition(actor, *p, nullptr);
    reportMoved(*this, actor, before);
    // A pending box step runs only after the move has been reported.
    if (actor.boxPending)
        stepActorBox(actor);
}

void RkWorld::updateAttachedProp(RkActor& actor) {
    if (actor.initialised == 0) {
        actor.initialised = 1;
        if (!actor.boxes.empty()) {
            actor.boxSnap = 1;
            stepActorBox(actor);
        }
        actor.flagsB |= kRkFlagsBStarted;
        changeState(actor, kStateCodeStart);
    }
    const Before before = remember(actor);
    const RkStateRec* sp = currentState(actor);
    // Without a state record the routine stops without reporting the move.
    if (sp == nullptr)
        return;
    const RkStateRec s = *sp;
    const bool same = s.animation == static_cast<std::uint16_t>(actor.playingAnimation);
    std::uint32_t a = 0;
    if (actor.kindFlags & kRkKindSprite) {
        a = same ? playSpriteAnimation(actor, 0, 0)
                 : playSpriteAnimation(actor, s.animation, s.animationFlags);
        if (!same)
            actor.playingAnimation = static_cast<std::int16_t>(s.animation);
    } else if (actor.model != nullptr) {
        const auto playing = static_cast<std::uint16_t>(actor.playingAnimation);
        if (same) {
            a = actor.model->playAnimation(actor.pose, playing, 0);
        } else if (actor.model->findAnimation(s.animation) < 0) {
            actor.model->playAnimation(actor.pose, playing, 0);
        } else {
            actor.model->playAnimation(actor.pose, s.animation, s.animationFlags);
            actor.playingAnimation = static_cast<std::int16_t>(s.animation);
        }
    }
    // A finish counts only when no switch happened this tick.
    if (same && a == kPlayFinished) {
        actor.playingAnimation = 0;
        if (s.motionFlags & kRkMotionFinishAtEnd) {
            actor.flagsA |= kRkFlagsAFinished;
            // Finishing at the end returns before the parent follow-up and the move report.
            return;
        }
        changeState(actor, kStateCodeNextStep);
    }

    // An actor with no parent, or whose carrier is not found, is finished.
    if (actor.parentId >= 0) {
        if (RkActor* p = carrierOf(actor); p != nullptr) {
            if (actor.attachLoose == 0) {
                std::int16_t yaw = 0;
                actor.position = attachedPosition(actor, *p, &yaw);
                // A rigid attachment keeps only the yaw from attachedPosition; pitch and roll
                // become 0.
                actor.angles = {0, yaw, 0};
            }
            if (actor.moveFlags & 0x10000000) {
                // If the parent is itself rigidly carried, its attachYaw is used; otherwise its
                // own yaw is used. The result is stored negated.
                const bool rigid = carrierOf(*p) != nullptr && p->attachLoose == 0;
                actor.attachYaw = trunc16(-std::int32_t{rigid ? p->attachYaw : p->angles[1]});
            }
        } else {
            actor.flagsA |= kRkFlagsAFinished;
        }
    } else {
        actor.flagsA |= kRkFlagsAFinished;
    }

    if (actor.boxPending)
        stepActorBox(actor);
    // With kindFlags 0x900000, push becomes this tick's displacement, each axis cut to 16 bits.
    if (actor.kindFlags & 0x900000)
        actor.push = {trunc16(std::int64_t{actor.position.x} - before.position.x),
                      trunc16(std::int64_t{actor.position.y} - before.position.y),
                      trunc16(std::int64_t{actor.position.z} - before.position.z)};
    reportMoved(*this, actor, before);
}

void RkWorld::updateProjectile(RkActor& actor) {
    const Before before = remember(actor);
    const bool aimView = (actor.moveFlags & 0x20000) && cameraYawLatch != 0;
    // Aiming needs moveFlags 0x20000, a set camera yaw latch and save bit 0x4 of
    // kRkSavePlayerDown.
    const bool aiming = aimView && (save[kRkSavePlayerDown] & 0x4);
    if (actor.initialised == 0) {
        actor.cullFlags |= kRkCullKeepWhenCulled;
        actor.flagsB |= kRkFlagsBStarted;
        actor.initialised = 1;
        actor.routineTicks = 0;
        if (aiming) {
            actor.angles = {trunc16(cameraPitch), trunc16(cameraYaw), 0};
            // An aimed shot starts at the camera pivot with the camera's pitch and yaw.
            actor.position = camPivot;
        } else if (actor.params[2] != 0) {
            const auto selector = static_cast<std::uint32_t>(static_cast<std::uint16_t>(actor.params[2]));
            if (const RkActor* t = selectActor(actor, selector); t != nullptr) {
                actor.angles[2] = 0;
                const std::int64_t dx = trunc16(std::int64_t{t->position.x} - actor.position.x);
                const std::int64_t dz = trunc16(std::int64_t{t->position.z} - actor.position.z);
                // The horizontal distance to the target: dx 300 and dz 400 give 500. up aims at
                // half the target box's top above the target's position.
                const std::int32_t across = rootHalfEven(dx * dx + dz * dz);
                const std::int32_t up =
                    wrap32((std::int64_t{t->boxHigh[1]} >> 1) - actor.position.y + t->position.y);
                actor.angles[0] = trunc16(-std::int64_t{angleFromDelta(up, across)});
            }
        } else {
            // Without aiming or a selector, the stored pitch is flipped.
            actor.angles[0] = trunc16(-std::int32_t{actor.angles[0]});
        }
        if (RkActor* launch = spawnActor(kLaunchTemplate, actor.position, actor.angles[1]);
            launch != nullptr) {
            launch->angles[0] = actor.angles[0];
            launch->angles[2] = actor.angles[2];
        }
        // The start velocity is the forward column times params[0], shifted by 12.
        const PartTransform f = actorMatrix(actor);
        for (std::size_t i = 0; i < 3; ++i)
            actor.velocity[i] = trunc16((std::int32_t{f.m[i][2]} * actor.params[0]) >> 12);
    }

    auto impact = [this, &actor](const V3& at) {
        // A params[3] of 0 spawns no impact effect.
        if (actor.params[3] == 0)
            return;
        if (RkActor* e = spawnActor(static_cast<std::uint16_t>(actor.params[3]), at, actor.angles[1]);
            e != nullptr) {
            e->angles[0] = actor.angles[0];
            e->angles[2] = actor.angles[2];
        }
    };
    if (actor.routineTicks > kProjectileLife) {
        actor.flagsA |= kRkFlagsAFinished;
    } else {
        V3 step{trunc16(actor.velocity[0]), trunc16(actor.velocity[1]), trunc16(actor.velocity[2])};
        RkBodyFilter filter;
        filter.includeKind = kRkKindCollides;
        RkActor* const player = &activePlayerActor();
        // When aiming, the active player is passed to the probe as an actor to ignore.
        const std::span<RkActor* const> ignore =
            aiming ? std::span<RkActor* const>(&player, 1) : std::span<RkActor* const>();
        const RkProbeResult hit = sweepProbe(actor, actor.position, step, kRkProbeRadius,
                                             probePermission(actor), filter, false, ignore);
        const V3 at = offsetPosition(actor.position, step.x, step.y, step.z);
        // Only actors with kindFlags 0x180 are hit. The impact effect spawns at the end of the
        // full step, not at the contact point.
        if (hit.actor != nullptr && (hit.actor->kindFlags & 0x180)) {
            RkActor& h = *hit.actor;
            actor.lastContactId = h.id;
            h.lastContactId = actor.id;
            const RkStateRec* hs = currentState(h);
            // A target state with flag 0x8 takes health as damage and turnStep as hurt code. Any
            // other target only gets flagsA 0x40.
            if (hs != nullptr && (hs->stateFlags & 0x8)) {
                h.pendingDamage = actor.health;
                h.hurtCode = actor.turnStep;
                h.flagsA |= 0x4000800;
            } else {
                h.flagsA |= 0x40;
            }
            impact(at);
            actor.flagsA |= kRkFlagsAFinished;
            if (const std::uint32_t e = h.flagsA & h.eventWords[0] & 0x4000040; e != 0)
                runEventScript(h, e, 0, 0);
        } else {
            actor.position = at;
            if (actor.kindFlags & kRkKindTriggerBoxes)
                runTriggerBoxes(actor);
            // A hit on anything else stops the shot at its new position.
            if (hit.hit) {
                impact(actor.position);
                actor.flagsA |= kRkFlagsAFinished;
            } else {
                // weight is added to the y velocity each tick the shot flies free.
                actor.velocity[1] = trunc16(std::int64_t{actor.velocity[1]} + actor.weight);
            }
        }
    }
    reportMoved(*this, actor, before);
}

}  // namespace tn::game
