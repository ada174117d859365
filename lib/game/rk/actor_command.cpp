// The action letter V and the routines only it uses: placing an actor,
// broadcasting a program, the region box test and particle emission.
//
// Operand (16 bytes, little-endian): +0 u32 option bits B, +4 i32 K0,
// +8 i32 K1, +12 i32 K2. B bit 31 selects the second form. K2 bit
// 0x20000000 ("all") makes the first form's link step act on every actor of
// the selected actor's kind.
#include <algorithm>

#include "game/fixed.h"
#include "game/random.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Runs the script command V on one actor. Bit 31 of the option word picks one of two forms, and
// each form applies its option bits in a fixed order. The first form can spawn copies at the actor
// and then pick a linked actor u, which is the last copy or a selected actor. It hands u to
// linkStep and then runs a shared tail: detaching, sound, result codes, a program broadcast, the
// player-down save byte, the checkpoint and the release of children. The second form edits models,
// hits, cull and event bits, positions, idle keys, variable bytes and particles. Both forms share
// randomState, save, checkpoint, heldActorId and varBank with the rest of the world.
constexpr std::uint32_t kLinkBits = 0x2f64182;
// The save byte that the 0x1000 step counts down; when it is already 0 the step sets gameOverCode
// to 5 instead.
constexpr std::size_t kSaveLives = 160;

// The decoded operand. low0 keeps only K0's low 16 bits and feeds the sound id, transitionCount,
// cull flags and checkpoint x. all() tests K2's selector bit.
struct VOperand {
    std::uint32_t b = 0;
    std::int32_t k0 = 0, k1 = 0, k2 = 0;
    std::uint16_t low0() const { return static_cast<std::uint16_t>(k0); }
    bool all() const { return (static_cast<std::uint32_t>(k2) & kRkSelectorEntity) != 0; }
};

// Reads the four little-endian words at 0, 4, 8 and 12, and takes the last three as signed.
VOperand operandOf(const ScriptCommand& c) {
    VOperand v;
    v.b = c.u32At(0);
    v.k0 = static_cast<std::int32_t>(c.u32At(4));
    v.k1 = static_cast<std::int32_t>(c.u32At(8));
    v.k2 = static_cast<std::int32_t>(c.u32At(12));
    return v;
}

bool finished(const RkActor& a) {
    return (a.flagsA & kRkFlagsAFinished) != 0;
}

// A variable index a script supplies: only 0..1023 name a byte.
bool variableIndex(std::int32_t k) {
    // The unsigned cast sends negatives above 1023, so -1 fails, 1023 passes and 1024 fails.
    return static_cast<std::uint32_t>(k) <= 1023u;
}

// The other active actors of an actor's kind, in list order, as a copy: the
// state changes run on them can spawn.
std::vector<RkActor*> sameKind(RkWorld& w, const RkActor& u) {
    std::vector<RkActor*> out;
    for (RkActor* a : w.activeActors())
        if (a->entityId == u.entityId)
            out.push_back(a);
    return out;
}

}  // namespace

// The second form always yields 0 here; only the first form can return a state result.
std::uint32_t RkWorld::actorCommand(RkActor& actor, const ScriptCommand& command) {
    if (command.u32At(0) & 0x80000000u) {
        actorCommandSecond(actor, command);
        return 0;
    }
    return actorCommandFirst(actor, command);
}

std::uint32_t RkWorld::actorCommandFirst(RkActor& actor, const ScriptCommand& command) {
    const VOperand v = operandOf(command);
    const std::uint32_t b = v.b;
    std::uint32_t result = 0;
    RkActor* u = nullptr;
    // Bits 0x10 and 0x800 both spawn; 0x800 also gives each copy a random heading, unless 0x40000
    // is set.
    if (b & 0x810) {
        // Spawns at the position when 0x40000000 is set or the actor has no attach part (index
        // below 0), else at its reference point.
        const V3 place =
            (b & 0x40000000) || actor.attachPartIndex < 0 ? actor.position : actor.referencePoint;
        // K1 gives the copy count, but at least one copy is made: K1 of 0 or -5 spawns one, and K1
        // of 3 spawns three.
        const std::int64_t copies = std::max<std::int64_t>(v.k1, 1);
        RkActor* last = nullptr;
        for (std::int64_t i = 0; i < copies; ++i) {
            // Every later spawn fails once one did (no template, no slot,
            // the tick's budget spent), so the first failure ends the loop.
            RkActor* c = spawnActor(static_cast<std::uint16_t>(v.k2), place, actor.angles[1]);
            // Clearing last makes a failed spawn fall back to selectActor for the link target,
            // instead of using a copy from earlier in the batch.
            if (c == nullptr) {
                last = nullptr;
                break;
            }
            c->zone = actor.zone;
            if (b & 0x8000000) {
                c->angles[0] = actor.angles[0];
                c->angles[2] = actor.angles[2];
            }
            if (b & 0x10000)
                c->health = actor.health;
            // Masks the draw to 0..4095 and folds it into -2047..2048. For example, d = 3000
            // becomes -1096 and d = 2048 stays 2048.
            if ((b & 0x40800) == 0x800) {
                const std::uint32_t d = randomDraw(randomState) & 0xfff;
                c->angles[1] = static_cast<std::int16_t>(d <= 2048 ? static_cast<std::int32_t>(d)
                                                                   : static_cast<std::int32_t>(d) - 4096);
            }
            last = c;
        }
        // With spawn bits, K2 serves both as the template id and as the fallback selector.
        if (b & kLinkBits)
            u = last != nullptr ? last : selectActor(actor, static_cast<std::uint32_t>(v.k2));
    } else if (b & kLinkBits) {
        u = selectActor(actor, static_cast<std::uint32_t>(v.k2));
    }
    if (u != nullptr) {
        linkStep(actor, *u, command, result);
        // After the link step, an unfinished actor snaps to the top, y plus height, of each
        // 0x100000 region it is inside. The loop goes on after a match, so the last matching
        // region decides. A tightly attached actor (parent and attachLoose 0) gets the height in
        // attachOffset instead.
        if ((b & 0x800000) && !finished(actor)) {
            for (const PointRecord& region : points) {
                if (!(region.bits & 0x100000) || !insidePointBox(actor, region))
                    continue;
                const std::int16_t h = trunc16(static_cast<std::int64_t>(region.position.y) + region.height);
                if (actor.parentId >= 0 && actor.attachLoose == 0)
                    actor.attachOffset[1] = h;
                else
                    actor.position.y = h;
            }
        }
    }

    // The common tail.
    if ((b & 0x1) && actor.parentId >= 0) {
        // The heading is copied while parentId still names the parent; 0x1000000 keeps the actor's
        // own heading.
        if (!(b & 0x1000000)) {
            if (const RkActor* parent = findActor(actor.parentId))
                actor.angles[1] = parent->angles[1];
        }
        detachActor(actor);
    }
    // Bit 0x20 plays sound low0 in mode 1 and 0x40 alone in mode 2, keyed by actor id plus 1 with
    // wrap.
    if (b & 0x60)
        audio.triggerSound(wrapAdd(actor.id, 1), static_cast<std::int16_t>(v.low0()), (b & 0x20) ? 1u : 2u,
                           randomState);
    // These codes replace linkStep's side result. 0x4000000 wins over 0x80000, and 0x10000000
    // below overrides both.
    if (b & 0x4000000)
        result = 0x2000000;
    else if (b & 0x80000)
        result = 0x20000000;
    if (b & 0x10000000) {
        result = 0x1000000;
        actor.transitionCount = v.low0();
    }
    // K0 is the program id and K1 the radius.
    if (b & 0x8)
        broadcastProgram(actor, v.k0, v.k1);
    // Sets gameOverCode unless K0 is 2000, then moves the player-down byte on. The traced values
    // are: 0x10 becomes 0x01 and 0x20 becomes 0x02. Any byte with a bit of 0x11 and a bit of 0x22
    // set, such as 0x12, costs a life and drops the 0x33 bits.
    if (b & 0x1000) {
        if (v.k0 != 2000)
            gameOverCode = v.k0;
        const std::uint8_t d = save[kRkSavePlayerDown];
        if (d & 0x11) {
            if (d & 0x22) {
                if (save[kSaveLives] != 0)
                    --save[kSaveLives];
                else
                    gameOverCode = 5;
                save[kRkSavePlayerDown] = d & 0xcc;
            } else if (d & 0x10) {
                save[kRkSavePlayerDown] = static_cast<std::uint8_t>((d & 0xee) | 0x1);
            }
        } else if (d & 0x20) {
            save[kRkSavePlayerDown] = static_cast<std::uint8_t>((d & 0xdd) | 0x2);
        }
        pauseBlocked = 1;
    }
    // Stores the position cut to 16 bits, with the heading as the fourth entry.
    if (b & 0x2000)
        checkpoint = {trunc16(actor.position.x), trunc16(actor.position.y), trunc16(actor.position.z),
                      actor.angles[1]};
    // Releases the children whose kindFlags meet K0 or whose moveFlags meet K1.
    if (b & 0x200) {
        // A copy: the children's event programs may spawn or finish actors.
        const std::vector<RkActor*> list = activeActors();
        for (RkActor* c : list) {
            if (c == &actor || c->parentId != actor.id)
                continue;
            if (!((c->kindFlags & static_cast<std::uint32_t>(v.k0)) ||
                  (c->moveFlags & static_cast<std::uint32_t>(v.k1))))
                continue;
            // The world position is taken before detachActor, while c is still attached.
            const V3 p = attachedPosition(*c, actor, nullptr);
            // 0x18421 clears OnGround, Falling, GroundNotRising, Held and Thrown, then Thrown
            // (0x10000) is set again.
            c->flagsA = (c->flagsA & ~0x18421u) | 0x10000u;
            detachActor(*c);
            c->position = p;
            c->angles[2] = 0;
            c->zone = actor.zone;
            if (b & 0x20000000)
                clearReleasePath(actor, *c);
            c->angles[0] = 0;
            if (!(b & 0x1000000))
                c->angles[1] = actor.angles[1];
            // Only children with the primary collide bit run event 0x10000.
            if (c->collideFlags & kRkCollidePrimary)
                runEventScript(*c, 0x10000, 0, 0);
        }
    }
    // Finishing discards every result chosen above, but the tail steps before it have already run.
    if (b & 0x400) {
        actor.flagsA |= kRkFlagsAFinished;
        return 0;
    }
    return result;
}

// Applies the link bits to u in order; only the 0x2 step writes result. In all mode, the state
// change, the finish and the 0x2000000 step reach every actor of u's kind, and the single-target
// steps are skipped.
void RkWorld::linkStep(RkActor& actor, RkActor& u, const ScriptCommand& command, std::uint32_t& result) {
    const VOperand v = operandOf(command);
    const std::uint32_t b = v.b;
    const bool all = v.all();
    // Attaches by part, passing 0x800000 as the flag.
    if (b & 0x40000)
        attachAtPart(actor, u, (b & 0x800000) != 0);
    if (b & 0x200000)
        heldActorId = u.id;
    // u takes over the actor's own link.
    if (b & 0x8000)
        u.linkedActorId = actor.linkedActorId;
    // K0 is the state for u, or for every actor of u's kind.
    if (b & 0x4000) {
        if (all) {
            for (RkActor* a : sameKind(*this, u))
                changeState(*a, static_cast<std::uint32_t>(v.k0));
        } else {
            changeState(u, static_cast<std::uint32_t>(v.k0));
        }
    }
    if (!all) {
        if (b & 0x100000) {
            // An attached actor sends u to its reference point, others to their position.
            const V3 at = actor.parentId >= 0 ? actor.referencePoint : actor.position;
            placeActor(u, at.x, at.y, at.z);
            if (!(b & 0x1000000))
                u.angles[1] = actor.angles[1];
        }
        if (b & 0x20000)
            u.flagsA |= kRkFlagsAFinished;
        if (b & 0x100)
            actor.linkedActorId = u.id;
    } else {
        if (b & 0x20000)
            for (RkActor* a : sameKind(*this, u))
                a->flagsA |= kRkFlagsAFinished;
        if (b & 0x100)
            actor.linkedActorId = -1;
    }
    // q comes from selector K1. In all mode, q loses its link and the steps after this are
    // skipped; otherwise q links to u.
    if (b & 0x2000000) {
        if (RkActor* q = selectActor(actor, static_cast<std::uint32_t>(v.k1))) {
            if (all) {
                q->linkedActorId = -1;
                return;
            }
            q->linkedActorId = u.id;
        }
    }
    if (all)
        return;
    if (b & 0x2) {
        // Which side of the actor's box u stands on, along its facing.
        const std::int32_t dz = trunc16(static_cast<std::int64_t>(u.position.z) - actor.position.z);
        const std::int32_t dx = trunc16(static_cast<std::int64_t>(u.position.x) - actor.position.x);
        // f is the offset along the heading, with 4096 as 1.0. When the cosine is 4096 and the
        // sine 0, f equals dz. With box z from -100 to 100, dz = 150 yields K1, dz = -150 yields
        // K0 and dz = 0 yields 0.
        const std::int32_t f = (cosOf(actor.angles[1]) * dz + sinOf(actor.angles[1]) * dx) >> 12;
        result = f < actor.boxLow[2]    ? static_cast<std::uint32_t>(v.k0)
                 : f > actor.boxHigh[2] ? static_cast<std::uint32_t>(v.k1)
                                        : 0u;
    }
    // Attaches u to the actor.
    if (b & 0x80)
        attachActor(u, actor);
    // u's turnStep comes from K0's low 16 bits.
    if (b & 0x400000)
        u.turnStep = static_cast<std::int16_t>(v.low0());
}

// Applies each set option bit in turn. The operand words serve different steps, so one command can
// combine several of them.
void RkWorld::actorCommandSecond(RkActor& actor, const ScriptCommand& command) {
    const VOperand v = operandOf(command);
    const std::uint32_t b = v.b;
    if (b & 0x20000) {
        // Mesh and pose lists from the selected actors, else from the
        // entity resources of key k0; no list when that key is missing.
        const auto listOf = [&](std::int32_t selector) -> const std::vector<std::uint16_t>* {
            if (selector == 0)
                return &actor.resources;
            if (const RkActor* q = selectActor(actor, static_cast<std::uint32_t>(selector)))
                return &q->resources;
            const auto it = entityResources.find(v.low0());
            return it != entityResources.end() ? &it->second : nullptr;
        };
        const std::vector<std::uint16_t>* meshList = listOf(v.k0);
        const std::vector<std::uint16_t>* poseList = listOf(v.k1);
        applyModelVariant(actor, meshList, poseList, static_cast<std::uint8_t>(v.k2));
    }
    if (b & 0x80000) {
        RkActor* q = selectActor(actor, static_cast<std::uint32_t>(v.k2));
        // Only a living selected actor is hit: pendingDamage gets K1, and hurtCode gets -1 for K0
        // of 0 or 0x80000000, else K0 cut to 16 bits.
        if (q != nullptr && !(q->flagsA & kRkFlagsADead)) {
            q->flagsB |= kRkFlagsBForcedHit;
            q->pendingDamage = trunc16(v.k1);
            q->hurtCode = (v.k0 == 0 || static_cast<std::uint32_t>(v.k0) == 0x80000000u) ? -1 : trunc16(v.k0);
        }
    }
    if (b & 0x10)
        broadcastProgram(actor, v.k0, v.k1);
    // Sets x from low0, y from K1 and z from K2; the fourth entry, the heading, is left alone.
    if (b & 0xa) {
        checkpoint[0] = trunc16(v.low0());
        checkpoint[1] = trunc16(v.k1);
        checkpoint[2] = trunc16(v.k2);
    }
    // 0x418f00 gathers the per-target bits: cull (0x100, 0x200), variable exchange (0x400, 0x800),
    // event bits (0x8000, 0x10000) and heading copy (0x400000).
    if (b & 0x418f00) {
        // The selector bit is stripped before selecting; v.all() then widens the target to m's
        // kind.
        if (RkActor* m = selectActor(actor, static_cast<std::uint32_t>(v.k2) & ~kRkSelectorEntity)) {
            std::vector<RkActor*> targets;
            if (v.all())
                targets = sameKind(*this, *m);
            else
                targets.push_back(m);
            // K1:K0 forms one 64-bit mask against eventWords[1]:eventWords[0]. The set runs before
            // the clear, so with both bits set the masked bits end cleared.
            const std::uint64_t bits = static_cast<std::uint32_t>(v.k0) |
                                       static_cast<std::uint64_t>(static_cast<std::uint32_t>(v.k1)) << 32;
            for (RkActor* t : targets) {
                // The same ordering applies here: with 0x100 and 0x200 both set, the low0 bits end
                // cleared, and either bit resets cullTimer.
                if (b & 0x100) {
                    t->cullTimer = 0;
                    t->cullFlags |= v.low0();
                }
                if (b & 0x200) {
                    t->cullTimer = 0;
                    t->cullFlags &= static_cast<std::uint16_t>(~v.low0());
                }
                std::uint64_t words = t->eventWords[0] | static_cast<std::uint64_t>(t->eventWords[1]) << 32;
                if (b & 0x10000)
                    words |= bits;
                if (b & 0x8000)
                    words &= ~bits;
                t->eventWords[0] = static_cast<std::uint32_t>(words);
                t->eventWords[1] = static_cast<std::uint32_t>(words >> 32);
                // Runs only when K0 names a byte. 0x400 stores health's low byte, so 300 is stored
                // as 44, and 0x800 loads health from the byte. When both are set, the store comes
                // first.
                if (variableIndex(v.k0)) {
                    const auto index = static_cast<std::size_t>(v.k0);
                    if (!(b & 0x400)) {
                        if (b & 0x800)
                            t->health = varBank.get(index);
                    } else {
                        varBank.set(index, static_cast<std::uint8_t>(t->health));
                        if (b & 0x800)
                            t->health = varBank.get(index);
                    }
                }
                // With several targets, the last one's heading, masked to 0..4095, is kept.
                if (b & 0x400000)
                    actor.angles[1] = static_cast<std::int16_t>(t->angles[1] & 0xfff);
            }
        }
    }
    if (b & 0x1) {
        // The held actor is the one linkStep's 0x200000 stored.
        if (RkActor* held = findActor(heldActorId))
            placeActor(*held, v.k0, v.k1, v.k2);
    }
    if (b & 0x4)
        placeActor(actor, v.k0, v.k1, v.k2);
    // A zero key leaves its default unchanged.
    if (b & 0x1000) {
        if (v.k0 != 0)
            idleKeyDefault[0] = v.k0;
        if (v.k1 != 0)
            idleKeyDefault[1] = v.k1;
    }
    // A nonzero K2 always takes the key. When K2 is 0, key i is taken only if the actor has flagsB
    // 0x1 and player i carries a hit bit (0x0c000000) from this actor as its last contact.
    if (b & 0x2000) {
        const std::array<std::int32_t, 2> keys{v.k0, v.k1};
        for (unsigned i = 0; i < 2; ++i) {
            if (keys[i] == 0)
                continue;
            bool take = v.k2 != 0;
            if ((actor.flagsB & 0x1) && v.k2 == 0)
                take = (players[i].flagsA & 0x0c000000) && players[i].lastContactId == actor.id;
            if (take)
                idleKey[i] = keys[i];
        }
    }
    if (b & 0x4000)
        summonPartner(0);
    // Writes a distance byte to variable K0. With K1 set, it measures K1's actor against K2's
    // actor or the active player. With only K2 set, it measures the active player against K2's
    // actor. With both 0, it just clears the byte.
    if ((b & 0x60) && variableIndex(v.k0)) {
        const auto index = static_cast<std::size_t>(v.k0);
        RkActor* r = nullptr;
        RkActor* q = nullptr;
        RkActor& active = players[activePlayer & 1];
        bool measure = true;
        if (v.k1 != 0) {
            r = selectActor(actor, static_cast<std::uint32_t>(v.k1));
            q = v.k2 != 0 ? selectActor(actor, static_cast<std::uint32_t>(v.k2)) : &active;
        } else if (v.k2 == 0) {
            varBank.set(index, 0);
            measure = false;
        } else {
            q = selectActor(actor, static_cast<std::uint32_t>(v.k2));
            r = &active;
        }
        if (measure) {
            std::uint8_t out = 0;
            if (r != nullptr && q != nullptr && r != q) {
                const std::int64_t dx = static_cast<std::int64_t>(r->position.x) - q->position.x;
                const std::int64_t dy =
                    (b & 0x40) ? static_cast<std::int64_t>(r->position.y) - q->position.y : 0;
                const std::int64_t dz = static_cast<std::int64_t>(r->position.z) - q->position.z;
                // The square is clamped to 2147483647; for example, dx = 50000 alone gives
                // 2,500,000,000, which clamps. A missing actor, or r equal to q, writes 0.
                const std::int64_t d = std::min<std::int64_t>(dx * dx + dy * dy + dz * dz, 2147483647);
                out = static_cast<std::uint8_t>((rootHalfEven(d) >> 8) & 0xff);
            }
            varBank.set(index, out);
        }
    }
    // K0 holds the options and K2 the emitter index.
    if (b & 0x200000)
        emitParticles(actor, static_cast<std::uint32_t>(v.k0), static_cast<std::uint16_t>(v.k2));
}

// Detaches first, clearing NoGravity and OnActor, then drops the ground contact and cuts the
// coordinates to 16 bits.
void RkWorld::placeActor(RkActor& actor, std::int32_t x, std::int32_t y, std::int32_t z) {
    if (actor.parentId >= 0) {
        actor.flagsA &= ~0x208u;
        detachActor(actor);
    }
    actor.flagsA &= ~kRkFlagsAGround;
    actor.groundPolygonIndex = -1;
    actor.position = V3{trunc16(x), trunc16(y), trunc16(z)};
    actor.cullTimer = 0;
}

// Runs program id on each present 0x8000-kind actor within radius of the actor. The test is
// inclusive and uses 64-bit squares, so a negative radius acts like its absolute value, and radius
// 0 reaches only actors at the same point.
void RkWorld::broadcastProgram(RkActor& actor, std::int32_t id, std::int32_t radius) {
    if (id < 0 || id > 0xffff)
        return;  // no program has this id
    // The walk is charged by the active count; when the charge fails, nothing runs.
    if (!chargeScriptWalk(activeActors().size()))
        return;
    const std::int64_t reach = static_cast<std::int64_t>(radius) * radius;
    std::vector<RkActor*> gathered;
    for (RkActor* a : activeActors()) {
        if (a->present == 0 || !(a->kindFlags & 0x8000))
            continue;
        const std::int64_t dx = static_cast<std::int64_t>(a->position.x) - actor.position.x;
        const std::int64_t dy = static_cast<std::int64_t>(a->position.y) - actor.position.y;
        const std::int64_t dz = static_cast<std::int64_t>(a->position.z) - actor.position.z;
        if (dx * dx + dy * dy + dz * dz <= reach)
            gathered.push_back(a);
    }
    // Each run counts against the tick's command budget.
    for (RkActor* a : gathered) {
        // The gathered list is built before any run, so programs that spawn or move actors do not
        // change who is reached.
        const ScriptProgram* p = findProgram(*a, static_cast<std::uint16_t>(id));
        if (p == nullptr)
            continue;
        const std::uint32_t r = runScript(*a, *p);
        if (isStateResult(r))
            changeState(*a, r);
    }
}

// The vertical test passes when dy is at least the height and dy plus boxHigh[1] is at most 0. For
// example, height -300, dy -100 and boxHigh[1] 50 pass, since -100 is at least -300 and -50 is at
// most 0.
bool RkWorld::insidePointBox(const RkActor& actor, const PointRecord& region) const {
    const std::int32_t s0 = region.width, s1 = region.height, s2 = region.depth;
    const std::int32_t dy = trunc16(static_cast<std::int64_t>(actor.position.y) - region.position.y);
    if (actor.boxHigh[1] + dy > 0 || dy < s1)
        return false;
    const std::int32_t dx = trunc16(static_cast<std::int64_t>(actor.position.x) - region.position.x);
    const std::int32_t dz = trunc16(static_cast<std::int64_t>(actor.position.z) - region.position.z);
    // Flag 0x1 tests an unrotated box from the region's corner: x in 0..width and z in 0..depth.
    if (region.flags & 0x1)
        return dx >= 0 && dx <= s0 && dz >= 0 && dz <= s2;
    const std::int32_t a0 = region.angles[0], a1 = region.angles[1], a2 = region.angles[2];
    const std::int32_t beta = sinOf(-a0), gamma = cosOf(a1), eps = sinOf(-a1);
    const std::int32_t phi = 4096 - a2;
    const std::int32_t g = cosOf(phi), lambda = sinOf(phi), eta = cosOf(a0);
    // Factors are 16-bit values before they meet the differences.
    const std::int32_t uy = trunc16(((g * ((beta * eps) >> 12)) >> 12) - ((eta * lambda) >> 12));
    const std::int32_t ux = trunc16((g * gamma) >> 12);
    const std::int32_t uz = trunc16(((g * ((eps * eta) >> 12)) >> 12) - ((-beta * lambda) >> 12));
    const std::int32_t vy = trunc16((beta * gamma) >> 12);
    const std::int32_t vx = trunc16(eps);
    const std::int32_t vz = trunc16((gamma * eta) >> 12);
    // u and w are the offsets along the region's rotated width and depth axes, scaled back from
    // 4096, with 32-bit wrapping products.
    const std::int32_t u = trunc16(wrapAdd(wrapAdd(wrapMul(dy, uy), wrapMul(dx, ux)), wrapMul(dz, uz)) >> 12);
    const std::int32_t w = trunc16(wrapAdd(wrapSub(wrapMul(dy, vy), wrapMul(dx, vx)), wrapMul(dz, vz)) >> 12);
    return u >= 0 && u <= s0 && w >= 0 && w <= s2;
}

// An index past the emitters is ignored, and option 0x1 skips actors that are hidden or riding.
void RkWorld::emitParticles(RkActor& actor, std::uint32_t options, std::uint16_t e) {
    if (e >= emitters.size())
        return;
    if ((options & 0x1) && (actor.flagsB & kRkFlagsBRidingOrHidden))
        return;
    Emitter& em = emitters[e];
    em.emittingActor = actor.id;
    // The mark restarts at 0 once it reaches resourceByte; each particle is tagged with it.
    if (em.particleMark >= em.resourceByte)
        em.particleMark = 0;
    if ((em.emitMode & 0x100) && (em.emitMode & 0x2000))
        em.emitMode &= static_cast<std::uint16_t>(~0x100u);
    // The emission frame: its rotation turns the spray, its translation (with
    // 0x1) carries the origin.
    V3 origin{em.origin[0], em.origin[1], em.origin[2]};
    // Without bits 0x3, the rotation is a default PartTransform's matrix and the origin is the
    // emitter's raw origin.
    RkMatrix3 rotation = PartTransform{}.m;
    if (em.emitMode & 0x3) {
        PartTransform frame;
        const RkActor* source = (em.emitMode & 0x1000) ? nullptr : findActor(em.sourceActor);
        if (source != nullptr)
            frame = partMatrix(source, em.sourcePart);
        const RkMatrix3 fixed{{{4096, 0, 0}, {0, -4096, 0}, {0, 0, -4096}}};
        // Bit 0x2 uses the source part's matrix, and a missing source or bit 0x1000 leaves frame
        // at its default. Otherwise a fixed matrix negates y and z.
        rotation = (em.emitMode & 0x2) ? frame.m : fixed;
        origin = V3{};
        if (em.emitMode & 0x1) {
            const V3 o{em.origin[0], em.origin[1], em.origin[2]};
            const V3 t = transformVector(rotation, o);
            em.turnedOrigin = {trunc16(std::clamp<std::int32_t>(t.x, -32768, 32767)),
                               trunc16(std::clamp<std::int32_t>(t.y, -32768, 32767)),
                               trunc16(std::clamp<std::int32_t>(t.z, -32768, 32767))};
            origin = V3{wrapAdd(em.turnedOrigin[0], frame.t.x), wrapAdd(em.turnedOrigin[1], frame.t.y),
                        wrapAdd(em.turnedOrigin[2], frame.t.z)};
        }
    }
    // Bit 0x4000 puts the origin height at the actor's y minus zoneDepth.
    if (em.emitMode & 0x4000)
        origin.y = wrapSub(actor.position.y, actor.zoneDepth);
    if (em.flagC != 255)
        em.passHeight = trunc16(static_cast<std::int64_t>(actor.position.y) - actor.zoneDepth);

    // The burst. Each particle draws, in this order: the elevation, the
    // heading, the size jitter (emitMode 0x80) and the phase (unless 0x800
    // spaces the phases evenly); the draws are 12-bit.
    const std::int32_t spread = em.spreadAngle;
    // Elevation and heading each span -spread/2 to just under spread/2. With spread 1024, a draw
    // of 0 gives -512 and a draw of 4095 gives 511.
    const std::int32_t halfSpread = spread / 2;
    const std::int32_t count = em.burstCount;
    std::int32_t phase = 0;
    // A count of 0 or less makes no particles, so the even-phase division never sees 0.
    for (std::int32_t k = 0; k < count; ++k) {
        Particle* p = allocParticle(e);
        if (p == nullptr)
            break;  // no particle left anywhere
        p->position = {trunc16(origin.x), trunc16(origin.y), trunc16(origin.z)};
        const std::int32_t o =
            ((spread * static_cast<std::int32_t>(randomDraw(randomState) & 0xfff)) >> 12) - halfSpread;
        const std::int32_t w = (spread * static_cast<std::int32_t>(randomDraw(randomState) & 0xfff)) >> 12;
        const std::int32_t co = cosOf(o);
        // Builds the unit spray direction (cos·sin, -sin, cos·cos), turns it by the frame, clamps
        // it to 16 bits and scales it by emitSpeed.
        const V3 dir{(co * sinOf(w - halfSpread)) >> 12, -sinOf(o), (co * cosOf(w - halfSpread)) >> 12};
        const V3 turned = transformVector(rotation, dir);
        const std::array<std::int32_t, 3> v{std::clamp<std::int32_t>(turned.x, -32768, 32767),
                                            std::clamp<std::int32_t>(turned.y, -32768, 32767),
                                            std::clamp<std::int32_t>(turned.z, -32768, 32767)};
        for (std::size_t a = 0; a < 3; ++a)
            p->velocity[a] = trunc16((v[a] * em.emitSpeed) >> 12);
        // The jitter adds a value from -jitter/2 to just under jitter/2 to the start size.
        std::int32_t size = em.channels[1].start;
        if (em.emitMode & 0x80) {
            const std::int32_t jitter = em.sizeJitter;
            size +=
                ((jitter * static_cast<std::int32_t>(randomDraw(randomState) & 0xfff)) >> 12) - jitter / 2;
        }
        p->size = trunc16(size);
        p->secondValue = em.channels[2].start;
        p->tag = em.particleMark;
        // Ages are signed bytes: a phase beyond -128 wraps, as it did.
        if (em.emitMode & 0x800) {
            // Even phases step by phaseSpan·4096/count; phaseSpan 40 with count 4 gives ages 0,
            // -10, -20 and -30.
            p->age = static_cast<std::int8_t>(static_cast<std::uint8_t>(-(phase >> 12)));
            phase += std::int32_t{em.phaseSpan} * 4096 / count;
        } else {
            // A random phase gives an age in -(phaseSpan-1)..0; for example, phaseSpan 40 with a
            // draw of 2048 gives -20.
            const std::int32_t d =
                (std::int32_t{em.phaseSpan} * static_cast<std::int32_t>(randomDraw(randomState) & 0xfff)) >>
                12;
            p->age = static_cast<std::int8_t>(static_cast<std::uint8_t>(-d));
        }
    }
}

}  // namespace tn::game
