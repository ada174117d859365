// Actor selectors and state changes: the two operations that turn program
// words into actors and program results into state records.
#include <algorithm>
#include <cstdlib>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// True while the finished bit of flagsA is set.
bool finished(const RkActor& a) {
    return (a.flagsA & kRkFlagsAFinished) != 0;
}

// Only the low 16 bits of entityId take part in every selector comparison.
std::uint32_t entityOf(const RkActor& a) {
    return static_cast<std::uint16_t>(a.entityId);
}

// A root of a sum that the formulas can drive negative (targets far above,
// sums that wrapped): 0 then, never the conversion of a NaN.
std::int64_t rootOf(std::int64_t v) {
    // Negative inputs are clamped to 0 before rootHalfEven is called.
    return rootHalfEven(std::max<std::int64_t>(v, 0));
}

}  // namespace

// The parent, child, nearest and entity bits are tested in that order, and the first set bit
// decides. Selectors with none of them are plain numbers.
RkActor* RkWorld::selectActor(RkActor& actor, std::uint32_t selector) {
    if (selector & kRkSelectorParent) {
        RkActor* p = findActor(actor.parentId);
        if (p == nullptr)
            return nullptr;
        // Bit 31 is dropped from the wanted entity. The parent is returned when its entity
        // matches, when want is 0, when it is finished, or, for want 10, when it is a player
        // character.
        const std::uint32_t want = selector & 0x7fffffff;
        if (entityOf(*p) == want || want == 0 || finished(*p) ||
            (want == 10 && (p->kindFlags & kRkKindPlayerCharacter)))
            return p;
        return nullptr;
    }
    if (selector & kRkSelectorChild) {
        // Returns the first active actor in list order whose parent is this actor and that passes
        // the same test as the parent case.
        const std::uint32_t want = selector & ~kRkSelectorChild;
        for (RkActor* c : activeActors()) {
            if (c->parentId != actor.id)
                continue;
            if (entityOf(*c) == want || want == 0 || finished(*c) ||
                (want == 10 && (c->kindFlags & kRkKindPlayerCharacter)))
                return c;
        }
        return nullptr;
    }
    if (selector & kRkSelectorNearest) {
        // A nearest selector with any high-half bit set matches nothing; the wanted entity is the
        // low 15 bits.
        if (selector & 0xffff0000)
            return nullptr;
        const std::uint32_t want = selector & 0x7fff;
        RkActor* best = nullptr;
        std::int64_t bestD = 0;
        for (RkActor* a : activeActors()) {
            if (finished(*a) || entityOf(*a) != want)
                continue;
            // Differences of 16-bit positions, each shifted right by 2.
            const std::int64_t dx = (static_cast<std::int64_t>(a->position.x) - actor.position.x) >> 2;
            const std::int64_t dy = (static_cast<std::int64_t>(a->position.y) - actor.position.y) >> 2;
            const std::int64_t dz = (static_cast<std::int64_t>(a->position.z) - actor.position.z) >> 2;
            const std::int64_t d = dx * dx + dy * dy + dz * dz;
            // The strict < keeps the first actor found on equal distances.
            if (best == nullptr || d < bestD) {
                best = a;
                bestD = d;
            }
        }
        return best;
    }
    if (selector & kRkSelectorEntity) {
        const std::uint32_t want = selector & ~kRkSelectorEntity;
        for (RkActor* a : activeActors())
            if (entityOf(*a) == want)
                return a;
        return nullptr;
    }
    switch (selector) {
        case 2:
            // Selectors 2 and 3 name player 0 or 1, or nothing while that player's down bit is
            // set.
            return (save[kRkSavePlayerDown] & 0x1) ? nullptr : &players[0];
        case 3:
            return (save[kRkSavePlayerDown] & 0x2) ? nullptr : &players[1];
        case 8:
        case 14:
            return &players[activePlayer & 1];
        case 9:
        case 15:
            return &players[(activePlayer & 1) ^ 1];
        case 11:
            return findActor(actor.lastContactId);
        case 12:
            return &actor;
        case 13:
            return findActor(actor.linkedActorId);
        case 0:
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 16:
            return selectPlayer(actor, selector);
        default:
            break;
    }
    // Numbers from 17 to 65535 name the first unfinished active actor with that entity.
    if (selector >= 17 && selector <= 65535) {
        for (RkActor* a : activeActors())
            if (entityOf(*a) == selector && !finished(*a))
                return a;
    }
    return nullptr;
}

RkActor* RkWorld::selectPlayer(RkActor& actor, std::uint32_t selector) {
    RkActor& active = players[activePlayer & 1];
    RkActor& other = players[(activePlayer & 1) ^ 1];
    // An active player with entity 2 maps to ChoseFirst; any other entity maps to ChoseSecond.
    const std::uint32_t choice = active.entityId == 2 ? kRkFlagsBChoseFirst : kRkFlagsBChoseSecond;
    // While either player is down, a pending PlayerChoice flag becomes the concrete choice, and
    // the active player is returned.
    if (save[kRkSavePlayerDown] & 0x3) {
        if (actor.flagsB & kRkFlagsBPlayerChoice)
            actor.flagsB = (actor.flagsB & ~kRkFlagsBPlayerChoice) | choice;
        return &active;
    }
    // Selector 10 is sticky. The first call stores the active player's choice in the actor's
    // flagsB, so later calls return that same player even after the active player changes.
    if (selector == 10) {
        if (actor.flagsB & kRkFlagsBChoseFirst)
            return &players[0];
        if (actor.flagsB & kRkFlagsBChoseSecond)
            return &players[1];
        actor.flagsB |= choice;
        return &active;
    }
    // Selectors 4 to 7 compare the distance to each player, ignoring height for 6 and 7. Selectors
    // 4 and 6 pick the nearer player, with player 0 on ties. Selectors 5 and 7 pick the farther
    // one, with player 1 on ties.
    if (selector >= 4 && selector <= 7 && !(other.flagsA & kRkFlagsACameraHeld)) {
        const bool flat = selector >= 6;
        auto distance = [&](const RkActor& p) {
            const std::int64_t dx = static_cast<std::int64_t>(p.position.x) - actor.position.x;
            const std::int64_t dy = flat ? 0 : static_cast<std::int64_t>(p.position.y) - actor.position.y;
            const std::int64_t dz = static_cast<std::int64_t>(p.position.z) - actor.position.z;
            // The squared distance is capped at 2147483647 before the root is taken.
            return rootOf(std::min<std::int64_t>(dx * dx + dy * dy + dz * dz, 2147483647));
        };
        const std::int64_t d0 = distance(players[0]);
        const std::int64_t d1 = distance(players[1]);
        const bool first = (selector == 4 || selector == 6) ? d0 <= d1 : d1 < d0;
        return first ? &players[0] : &players[1];
    }
    // Selectors 0, 1 and 16, and 4 to 7 while the other player's camera is held, give the active
    // player.
    return &active;
}

namespace {

// A state-record value that may name a variable: v > 0 with 0x4000 is the
// variable byte v & 0x3fff shifted left by `shift`; with 0x2000 (not 0x4000)
// the byte v & 0x3ff times `scale`. `asUnsigned` reads the byte unsigned.
std::int32_t recordValue(const RkVarBank& bank, std::int16_t v, unsigned shift, std::int8_t scale,
                         bool asUnsigned = false) {
    // Values of 0 or less, or without either bit, are literals. When both bits are set, 0x4000
    // wins. For example, 0x2103 reads byte 0x103; with a byte of 3 and a scale of 8 it gives 24.
    if (v <= 0 || !(v & 0x6000))
        return v;
    const bool shifted = (v & 0x4000) != 0;
    const std::size_t index = static_cast<std::size_t>(v & (shifted ? 0x3fff : 0x3ff));
    const std::uint8_t byte = bank.get(index);
    const std::int32_t value = asUnsigned ? byte : static_cast<std::int8_t>(byte);
    return shifted ? wrapShl(value, shift) : value * scale;
}

}  // namespace

// Returns 1 when a state is entered and 0 otherwise. The high bits of the code choose how the
// transition is found.
int RkWorld::changeState(RkActor& actor, std::uint32_t code) {
    const RkStateRec* current = currentState(actor);
    // Passed on so that enterState can keep an animation that the new state shares.
    const std::uint16_t previousAnimation = current != nullptr ? current->animation : 0;
    const bool haveTransition = actor.transitionIndex >= 0 &&
                                static_cast<std::size_t>(actor.transitionIndex) < actor.transitions.size();

    auto findRecord = [&](std::uint16_t id) -> std::int64_t {
        for (std::size_t i = 0; i < actor.states.size(); ++i)
            if (actor.states[i].id == id)
                return static_cast<std::int64_t>(i);
        return -1;
    };
    auto findTransition = [&](std::uint32_t key) -> std::int64_t {
        for (std::size_t i = 0; i < actor.transitions.size(); ++i)
            if (actor.transitions[i].key == key)
                return static_cast<std::int64_t>(i);
        return -1;
    };

    std::int64_t taken = -1;  // transition of steps 2 to 4
    bool plain = false;
    std::uint32_t key = 0;
    // Counter codes need a valid current transition. 0x20000000 increments the count, 0x2000000
    // decrements it but not below 0, 0x1000000 reads it, and the remaining bit sets it to the low
    // 16 bits. For example, a count of 1 and 0x20000000 give e = 2, which selects next[2].
    if ((code & 0x27000000) && haveTransition) {
        std::uint16_t e = 0;
        if (code & 0x20000000) {
            e = ++actor.transitionCount;
        } else if (code & 0x2000000) {
            if (actor.transitionCount != 0)
                --actor.transitionCount;
            e = actor.transitionCount;
        } else if (code & 0x1000000) {
            e = actor.transitionCount;
        } else {
            e = actor.transitionCount = static_cast<std::uint16_t>(code);
        }
        const StateTransition& t = actor.transitions[static_cast<std::size_t>(actor.transitionIndex)];
        // Entries 0 and 0xfff0 count as empty. An empty entry falls back to the plain key 1 unless
        // the actor is finished.
        if (e <= 4 && t.next[e] != 0 && t.next[e] != 0xfff0) {
            const std::int64_t rec = findRecord(t.next[e]);
            if (rec < 0)
                return 0;
            return enterState(actor, actor.transitionIndex, static_cast<std::size_t>(rec), previousAnimation);
        }
        if (finished(actor))
            return 0;
        plain = true;
        key = 1;
    } else if (code & 0x8000000) {
        // Tries the current state's param44, then hurtCode, then 3, skipping any key below 1. The
        // first key with a transition wins.
        const std::int32_t keys[3] = {current != nullptr ? current->param44 : 0, actor.hurtCode, 3};
        for (std::int32_t k : keys) {
            if (k < 1)
                continue;
            taken = findTransition(static_cast<std::uint32_t>(k));
            if (taken >= 0)
                break;
        }
        if (taken < 0)
            return 0;
    } else if (code & 0x10000000) {
        std::uint32_t k = 4;
        for (unsigned i = 0; i < 2; ++i) {
            if (&actor != &players[i])
                continue;
            // For a player, the idle key is idleKey, then idleKeyDefault (low 16 bits), then 4.
            // Other actors use 4.
            k = idleKey[i] != 0          ? static_cast<std::uint32_t>(idleKey[i]) & 0xffff
                : idleKeyDefault[i] != 0 ? static_cast<std::uint32_t>(idleKeyDefault[i]) & 0xffff
                                         : 4;
        }
        taken = findTransition(k);
        if (taken < 0)
            return 0;
    } else {
        plain = true;
        key = code & 0xffff;
    }
    if (plain) {
        // A dead player character goes through playerDown before the transition is looked up.
        if ((actor.kindFlags & kRkKindPlayerCharacter) && (actor.flagsA & kRkFlagsADead))
            playerDown(actor);
        taken = findTransition(key);
        // A code of exactly 2 without its own transition falls back to key 1.
        if (taken < 0 && code == 2)
            taken = findTransition(1);
        if (taken < 0)
            return 0;
    }

    // Step 5: the transition's first state, or with a stick test its second.
    const StateTransition& t = actor.transitions[static_cast<std::size_t>(taken)];
    // Every transition entered here starts its counter at 0.
    actor.transitionCount = 0;
    std::int64_t rec = findRecord(t.next[0]);
    if (rec < 0)
        return 0;
    if (actor.states[static_cast<std::size_t>(rec)].stateFlags & kRkStateWalkRun) {
        const RkPadState& pad = pads[(actor.moveFlags & kRkMovePad2) ? 1 : 0];
        // The stick magnitude picks the second state at 120 or more. For example, axes of 100 and
        // 80 give a root of about 128, which selects next[1] and sets the count to 1.
        const std::int64_t m = rootOf(static_cast<std::int64_t>(pad.axisX) * pad.axisX +
                                      static_cast<std::int64_t>(pad.axisY) * pad.axisY);
        actor.transitionCount = m > 119 ? 1 : 0;
        rec = findRecord(m >= 120 ? t.next[1] : t.next[0]);
        if (rec < 0)
            return 0;
    }
    return enterState(actor, static_cast<std::int32_t>(taken), static_cast<std::size_t>(rec),
                      previousAnimation);
}

int RkWorld::enterState(RkActor& actor, std::int32_t transition, std::size_t record,
                        std::uint16_t previousAnimation) {
    actor.transitionIndex = transition;
    actor.stateIndex = static_cast<std::int32_t>(record);
    actor.attachPartIndex = -1;
    // A copy: the motion below runs selectors, which never touch the
    // records, but the record must not be read through a moving vector.
    const RkStateRec r = actor.states[record];
    // The animation state is reset unless the record has flag 0x40 and keeps the previous
    // animation.
    if (!((r.animationFlags & 0x40) && r.animation == previousAnimation)) {
        actor.animationDone = 0;
        actor.pose.status &= ~0x3000u;
        actor.spriteFlags &= static_cast<std::uint16_t>(~0x3000u);
        actor.playingAnimation = 0;
    }
    // Clears the flagsA bits that would make stateMotion return early.
    if (r.stateFlags & 0x800)
        actor.flagsA &= ~0x421u;
    stateMotion(actor, r);
    return 1;
}

void RkWorld::stateMotion(RkActor& actor, const RkStateRec& r) {
    const bool launch = (r.stateFlags & 0x100000) != 0;
    // Motion runs only for motion flags 0x18, state flag 0x4000, or a launch.
    if (!((r.motionFlags & 0x18) || (r.stateFlags & 0x4000) || launch))
        return;
    if ((actor.flagsA & 0x421) && !(actor.flagsA & 0x4000))
        return;
    actor.flagsA &= ~kRkFlagsANotMoving;
    // A parented actor is detached before it is moved.
    if (actor.parentId >= 0) {
        detachActor(actor);
        actor.flagsA &= ~0x208u;
    }
    if (r.stateFlags & 0x4000) {
        if (const RkActor* c = findActor(actor.lastContactId))
            actor.angles[1] = trunc16(c->angles[1] + 2048);
    }
    RkActor* t = nullptr;
    const auto targetSelector = static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.target));
    if (r.motionFlags & kRkMotionAimSnap) {
        t = selectActor(actor, targetSelector);
        if (t != nullptr) {
            std::int32_t dx = trunc16(static_cast<std::int64_t>(t->position.x) - actor.position.x);
            std::int32_t dz = trunc16(static_cast<std::int64_t>(t->position.z) - actor.position.z);
            // For example, a distance of 160 at speed 16 gives n = 10. A target x velocity of 32
            // then adds (10 * 32) >> 4 = 20 to dx.
            if ((r.aimFlags & 0x100) && !launch) {
                if (r.speed != 0) {
                    // Lead the target by the ticks the distance takes at this speed.
                    const std::int64_t n =
                        rootOf(static_cast<std::int64_t>(dx) * dx + static_cast<std::int64_t>(dz) * dz) /
                        r.speed;
                    dx = wrap32(dx + ((n * trunc16(t->velocity[0])) >> 4));
                    dz = wrap32(dz + ((n * trunc16(t->velocity[2])) >> 4));
                }
                actor.angles[1] = static_cast<std::int16_t>(angleFromDelta(dx, dz) & 0xfff);
            } else {
                // Motion flag 0x2000, shifted down to 0x800, adds 2048 and turns the aim away from
                // the target.
                actor.angles[1] = static_cast<std::int16_t>(
                    (angleFromDelta(dx, dz) + static_cast<std::int32_t>((r.motionFlags >> 2) & 0x800)) &
                    0xfff);
            }
        }
    }
    if (launch) {
        launchMotion(actor, r);
    } else {
        // Impulses need flag 0x8 or 0x10, so the climb record below is reached only after one of
        // the two motions.
        if (!(r.motionFlags & 0x18))
            return;
        impulseMotion(actor, r);
    }
    if (r.aimFlags & kRkAimClimb) {
        actor.contactWord = static_cast<std::uint16_t>(actor.angles[0]);
        // Stores the pitch and the vertical velocity divided by 16.
        actor.climbTime = static_cast<std::int16_t>(actor.velocity[1] >> 4);
    }
}

void RkWorld::launchMotion(RkActor& actor, const RkStateRec& r) {
    std::int32_t a = actor.angles[1];
    std::int64_t w = 0;
    std::int64_t vy = 0;
    RkActor* t = selectActor(actor, static_cast<std::uint16_t>(r.target));
    if (t != nullptr) {
        std::int64_t lift = recordValue(varBank, r.lift, 4, variableScale);
        std::int64_t dx = static_cast<std::int64_t>(t->position.x) - actor.position.x;
        std::int64_t dz = static_cast<std::int64_t>(t->position.z) - actor.position.z;
        a = angleFromDelta(wrap32(dx), wrap32(dz));
        if (r.motionFlags & kRkMotionAimAway)
            a = (a - 2048) & 0xfff;
        const std::int64_t y = actor.position.y;
        // h is the target's y plus half its boxHigh[1]. When y >= h, lift is rewritten as h - lift
        // - y.
        const std::int64_t h = static_cast<std::int64_t>(t->position.y) + (t->boxHigh[1] >> 1);
        if (y >= h)
            lift = h - lift - y;
        // For example, a lift of 100 gives j = 20505, s = 143 and vy = -5 - 715/16 = -49, so n =
        // -54.
        const std::uint64_t j = (static_cast<std::uint64_t>(std::llabs(lift)) * 2048u + 256u) / 10u;
        const std::int64_t s = rootOf(static_cast<std::int64_t>(std::min<std::uint64_t>(j, INT64_MAX)));
        vy = trunc16(-5 - (5 * s) / 16);
        const std::int64_t n = vy - 5;
        // The flight time in ticks; a target far above gives a negative sum,
        // whose root counts as 0.
        const std::int64_t ticks = (rootOf((n * n + 20 * (h - y)) * 256) >> 4) - n;
        const std::int64_t flight = ticks / 10 - 1;
        if (r.aimFlags & 0x100) {
            dx += (flight * trunc16(t->velocity[0])) >> 4;
            dz += (flight * trunc16(t->velocity[2])) >> 4;
            if (r.motionFlags & kRkMotionAimSnap)
                a = angleFromDelta(wrap32(dx), wrap32(dz));
        }
        // The sum is taken in 32 bits as the game did; a wrapped sum counts as 0.
        const std::int32_t sum =
            wrapMul(4, wrapAdd(wrapMul(wrap32(dx), wrap32(dx)), wrapMul(wrap32(dz), wrap32(dz))));
        const std::int64_t d = rootOf(sum) >> 1;
        // The half root of 4(dx² + dz²) is the horizontal distance, which is spread over the
        // flight when it lasts more than one tick.
        w = flight > 1 ? d / flight : d;
    } else {
        w = recordValue(varBank, r.speed, 4, variableScale);
        vy = -static_cast<std::int64_t>(r.lift);
    }
    if (t != nullptr)
        actor.angles[1] = static_cast<std::int16_t>(a & 0xfff);
    actor.flagsA &= ~kRkFlagsAOnGround;
    // Sines and cosines are 4096-based (>> 12), and velocities are stored 16 times larger.
    actor.velocity[0] = trunc16(((w * sinOf(a)) >> 12) * 16);
    actor.velocity[2] = trunc16(((w * cosOf(a)) >> 12) * 16);
    actor.velocity[1] = trunc16(vy * 16);
}

void RkWorld::impulseMotion(RkActor& actor, const RkStateRec& r) {
    actor.flagsA &= ~0x421u;
    // Flag 0x8 adds speed along the third column of the heading matrix to all three velocity
    // components.
    if (r.motionFlags & 0x8) {
        // The heading: pitch about x, then the yaw; unless the actor flies
        // freely, levelled to the horizontal direction the banked frame faces.
        const std::int32_t c = cosOf(actor.angles[0]), s = sinOf(actor.angles[0]);
        RkMatrix3 m{{{kTransformOne, 0, 0}, {0, trunc16(c), trunc16(-s)}, {0, trunc16(s), trunc16(c)}}};
        rotateMatrixRows(m, actor.angles[1], 2, -1);
        if (!(actor.collideFlags & 0x10)) {
            rotateMatrixRows(m, actor.angles[2], 1, 1);
            const V3 f = transformVector(m, V3{0, 0, 1000});
            m = RkMatrix3{{{kTransformOne, 0, 0}, {0, kTransformOne, 0}, {0, 0, kTransformOne}}};
            rotateMatrixRows(m, angleFromDelta(f.x, f.z), 2, -1);
        }
        const std::int64_t speed = recordValue(varBank, r.speed, 2, variableScale);
        for (std::size_t i = 0; i < 3; ++i)
            actor.velocity[i] = trunc16(actor.velocity[i] + ((speed * m[i][2]) >> 12) * 16);
    }
    // Flag 0x10 sets the OnGround bit and replaces the vertical velocity, reading the lift byte
    // unsigned. For example, a lift of 0 gives root(100) = 10, then 5, so -16 * 5 - 80 = -160.
    if (r.motionFlags & 0x10) {
        actor.flagsA |= kRkFlagsAOnGround;
        const std::int64_t lift = recordValue(varBank, r.lift, 4, variableScale, true);
        actor.velocity[1] = trunc16(-16 * (rootOf(80 * lift + 100) >> 1) - 80);
    } else {
        // Without flag 0x10, the lift is subtracted from the current vertical velocity, 16 times
        // over.
        const std::int64_t lift = recordValue(varBank, r.lift, 2, variableScale);
        actor.velocity[1] = trunc16(actor.velocity[1] - lift * 16);
    }
}

}  // namespace tn::game
