// The actors driven by their template's tables: the state actor, the sprite
// effect, the attached sequence and the director, and the partner search of
// attack steps.
//
// State and step indexes (`state`, `step`) are record indexes into the
// template's tables; the level script and other actors may change them, so
// each is checked against its table before use.
#include <algorithm>

#include "game/fixed.h"
#include "game/orl/world.h"
#include "game/random.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kPartnerKind = 0x80;      // kindFlags: other actors' attacks may touch it
constexpr std::uint8_t kRemoveAtEnd = 0x4;        // step flags A, low byte
constexpr std::uint32_t kSeeksPartner = 0x20000;  // step flags A
// Every bit here is cleared when an attached sequence runs off the end of its step list and falls
// back to the idle state, so any hit mark it holds is dropped with it.
constexpr std::uint32_t kClaimedFlags = 0x20 | 0x2000000 | 0x4000000;
constexpr std::uint32_t kHitFlag = 0x2000000;

// Rule flags the behaviours act on once a rule holds.
constexpr std::uint32_t kStartSound = 0x200;
constexpr std::uint32_t kStopSound = 0x400;
constexpr std::uint32_t kRemoveSelf = 0x10000;
// In the state actor, a holding rule with this bit makes no state change and the scan goes on to
// the next rule of the same id; in the director, the scan goes on after the rule has acted.
constexpr std::uint32_t kNextRule = 0x8000;
// The scan stops and the actor stays in its current step, so the step's animation still plays this
// tick.
constexpr std::uint32_t kKeepStep = 0x10;
constexpr std::uint32_t kRemoveTagged = 0x4000000;
constexpr std::uint32_t kLevelExit = 0x80000;
constexpr std::uint32_t kPlayerState = 0x80000000;
// Director rules.
constexpr std::uint32_t kRandomA = 0x2;
// Checked only when kRandomA is clear. Like kRandomA, it skips the rule when a 15-bit draw is at
// most valueB.
constexpr std::uint32_t kRandomB = 0x20000;
constexpr std::uint32_t kTargetState = 0x400000;
constexpr std::uint32_t kPlayerDistance = 0x8000000;
constexpr std::uint32_t kTargetDistance = 0x10000000;
// Passed to ruleDistance so the distance includes the y axis.
constexpr std::uint32_t kWithY = 0x1;
// Reverses the distance test: the rule passes when d >= valueA instead of d <= valueA.
constexpr std::uint32_t kFar = 0x200000;
// Either of the two bits starts a spawn. A rule with only kSpawnRandomAngle (0x40000) therefore
// spawns too, since 0x40000 & 0x40100 is nonzero.
constexpr std::uint32_t kSpawn = 0x40100;
constexpr std::uint32_t kSpawnRandomAngle = 0x40000;
constexpr std::uint32_t kSpawnParam = 0x1000000;
constexpr std::uint32_t kSpawnAttach = 0x1000;
constexpr std::uint32_t kMovePlayer = 0x800;

// A linear search by id that returns the first matching record index, or -1 when no state has that
// id.
std::int32_t findState(const OrlTemplate& t, std::int16_t id) {
    const auto it =
        std::find_if(t.states.begin(), t.states.end(), [&](const OrlStateRecord& s) { return s.id == id; });
    return it == t.states.end() ? -1 : static_cast<std::int32_t>(it - t.states.begin());
}

// Step ids are unsigned, a state's list signed: a negative id names no step.
std::int32_t findStep(const OrlTemplate& t, std::int32_t id) {
    const auto it = std::find_if(t.steps.begin(), t.steps.end(),
                                 [&](const OrlStepRecord& s) { return std::int32_t{s.id} == id; });
    return it == t.steps.end() ? -1 : static_cast<std::int32_t>(it - t.steps.begin());
}

// Gives null for a negative or past-the-end state index. Callers treat null as a reason to reset
// to idle or to stop this tick.
const OrlStateRecord* stateOf(const OrlTemplate& t, const OrlActor& a) {
    if (a.state < 0 || static_cast<std::size_t>(a.state) >= t.states.size())
        return nullptr;
    return &t.states[static_cast<std::size_t>(a.state)];
}

const OrlStepRecord* stepOf(const OrlTemplate& t, const OrlActor& a) {
    if (a.step < 0 || static_cast<std::size_t>(a.step) >= t.steps.size())
        return nullptr;
    return &t.steps[static_cast<std::size_t>(a.step)];
}

}  // namespace

// Runs one tick of a table-driven actor. It sets the actor up on first use, checks its indexes and
// falls back to the idle state, scans the current step's rules, which may change state, and then
// plays the step's animation, moving to the next step when playback finishes.
void OrlWorld::updateStateActor(std::size_t index) {
    const OrlTemplate* t = templateOf(actors[index]);
    if (t == nullptr || t->steps.empty() || t->states.empty())
        return;
    {
        OrlActor& a = actors[index];
        if (a.state < 0) {
            a.flags2 |= kOrlFirstUpdateDone;
            a.kindFlags = (a.kindFlags & ~kOrlKindSprite) | kOrlKindPublishesFrame;
            // The start state is used when the template has one; otherwise the actor starts in the
            // idle state.
            enterState(a, findState(*t, kOrlStartState) >= 0 ? kOrlStartState : kOrlIdleState);
            if (a.state < 0)
                return;
        }
        const OrlStateRecord* s = stateOf(*t, a);
        // Any of these sends the actor to the idle state: a step number past the fifth entry, a
        // missing state, a list-end marker at the current step number, or an out-of-range step
        // index.
        if (a.stepNo > 4 || s == nullptr || s->steps[std::min<std::size_t>(a.stepNo, 4)] == kOrlStepListEnd ||
            stepOf(*t, a) == nullptr) {
            enterState(a, kOrlIdleState);
            // If the idle state is also unusable, nothing more happens this tick.
            if (stepOf(*t, a) == nullptr || stateOf(*t, a) == nullptr)
                return;
        }
    }

    // Both indexes were checked above, so stepOf gives a record here.
    const OrlStepRecord& current = *stepOf(*t, actors[index]);
    if (current.ruleId != 0) {
        const auto first = std::find_if(t->rules.begin(), t->rules.end(),
                                        [&](const OrlRuleRecord& r) { return r.id == current.ruleId; });
        // Only the run of rules with the same id that starts at the first match is scanned. The
        // loop stops at the first rule with a different id.
        for (auto r = first; r != t->rules.end() && r->id == current.ruleId; ++r) {
            if (!ruleApplies(index, *r, false))
                continue;
            const std::uint32_t f = r->ruleFlags;
            if (f != 0) {
                // All effect bits of a holding rule act, in this order, before its removal,
                // next-rule or keep-step bits are looked at.
                if ((f & kStartSound) != 0)
                    playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r->valueA),
                                   1);
                if ((f & kStopSound) != 0)
                    playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r->valueA),
                                   2);
                if ((f & kRemoveTagged) != 0)
                    removeFirstTagged(static_cast<std::int16_t>(r->valueB));
                if ((f & kLevelExit) != 0)
                    exitRequest = static_cast<std::int32_t>(r->valueA);
                if ((f & kPlayerState) != 0)
                    setPlayerState(static_cast<std::uint16_t>(r->valueB));
                // Removal returns at once, so neither later rules nor the animation run this tick.
                if ((f & kRemoveSelf) != 0) {
                    actors[index].flags |= kOrlRemove;
                    return;
                }
                if ((f & kNextRule) != 0)
                    continue;
                if ((f & kKeepStep) != 0)
                    break;
            }
            OrlActor& a = actors[index];
            // With no stopping bit, the rule moves the actor to its second id. Clearing animId
            // means the next animation call starts the new step's animation instead of continuing
            // the old one.
            enterState(a, r->secondId);
            a.animId = 0;
            if (stepOf(*t, a) == nullptr || stateOf(*t, a) == nullptr)
                return;
            break;
        }
    }

    OrlActor& a = actors[index];
    const OrlStepRecord* play = stepOf(*t, a);
    const OrlStateRecord* s = stateOf(*t, a);
    if (play == nullptr || s == nullptr)
        return;
    const OrlStepRecord step = *play;
    // The same animId continues the running animation; a different one starts the step's animation
    // in the step's mode.
    const std::uint32_t result =
        step.animId == a.animId ? animateActor(index, 0, 0) : animateActor(index, step.animId, step.animMode);
    OrlActor& b = actors[index];
    // Until playback reports finished, animId is recorded so that next tick continues the
    // animation.
    if (result != kPlayFinished) {
        b.animId = step.animId;
        return;
    }
    b.animId = 0;
    // Only the low byte of flagsA is tested for removal at the end.
    if ((step.flagsA & 0xff & kRemoveAtEnd) != 0) {
        b.flags |= kOrlRemove;
        return;
    }
    ++b.stepNo;
    // The next list entry becomes the step, and an unknown id maps to index 0. At the list-end
    // marker the step stays unchanged, and the next tick's check above restarts the idle state.
    if (b.stepNo < kOrlStateSteps && s->steps[b.stepNo] != kOrlStepListEnd)
        b.step = static_cast<std::int16_t>(std::max(findStep(*t, s->steps[b.stepNo]), 0));
}

// Loops the template's sprite parts as frames, then runs the first rule whose condition holds, or
// whose condition is empty. Sounds and removal are keyed to the frame position.
void OrlWorld::updateSpriteEffect(std::size_t index) {
    const OrlTemplate* t = templateOf(actors[index]);
    if (t == nullptr || t->spritePartCount == 0)
        return;
    OrlActor& a = actors[index];
    Pose& pose = a.pose;
    if (a.initialised == 0) {
        frameDelayOf(a) = 2;
        // spritePartCount is nonzero here, so this cannot underflow.
        pose.lastFrame = static_cast<std::uint16_t>(t->spritePartCount - 1);
        pose.frame = 0;
        a.flags2 |= kOrlFirstUpdateDone;
        a.initialised = 1;
        // The box spans spriteWidth across x and z, centred on the actor, and runs from -h to 0 on
        // y.
        const std::int32_t half = t->spriteWidth >> 1, h = t->spriteHeight;
        a.boxMaxY = 0;
        a.boxMinX = a.boxMinZ = trunc16(-half);
        a.boxMaxX = a.boxMaxZ = trunc16(half);
        a.boxMinY = trunc16(-h);
        if ((a.optionFlags & kOrlOptionRaiseByHalf) != 0)
            a.pos.y = wrapAdd(a.pos.y, h >> 1);
        a.radius = static_cast<std::uint16_t>(half);
        const auto m = static_cast<std::uint32_t>(std::int32_t{a.margin});
        // For example, width 64 gives half 32; with margin 8 this is 32*32 + 8*8 = 1088.
        a.radiusSq = static_cast<std::uint32_t>(half * half) + m * m;
        // The first update shows frame 0 for one more tick than the frames
        // that follow, so the first cycle ends on the second update.
        frameCountdownOf(a) = 1;
    } else {
        // Each later frame is shown for frameDelayOf ticks. With 3 parts the frames run
        // 0,0,1,1,2,2,0,... and the countdown reaches 0 on the second tick of each frame.
        std::uint8_t value = frameCountdownOf(a);
        if (value == 0) {
            pose.frame =
                pose.frame >= pose.lastFrame ? std::uint16_t{0} : static_cast<std::uint16_t>(pose.frame + 1);
            value = frameDelayOf(a);
        }
        frameCountdownOf(a) = static_cast<std::uint8_t>(value - 1);
    }

    // At most one rule acts per tick: the break below ends the loop after the first rule that gets
    // past its condition.
    for (const OrlRuleRecord& r : t->rules) {
        if (r.script[0] != 0 && !evalCondition(r.script, &actors[index]))
            continue;
        if (r.script[3] != 0)
            runAction(r.script, &actors[index]);
        OrlActor& b = actors[index];
        const std::uint32_t f = r.ruleFlags;
        // This fires on the second tick of frame 0, once per cycle.
        if ((f & kStartSound) != 0 && b.pose.frame == 0 && frameCountdownOf(b) == 0)
            playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r.valueA), 1);
        if ((f & kStopSound) != 0)
            playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r.valueA), 2);
        // The actor is removed on the last tick of the last frame, which is the sixth tick in the
        // 3-part example.
        if ((f & kRemoveSelf) != 0 && frameCountdownOf(b) == 0 && b.pose.frame >= b.pose.lastFrame)
            b.flags |= kOrlRemove;
        break;
    }
}

// Steps a sequence through its state's step list, reading the step id from stepNo each tick. When
// the list ends it falls back to the idle state. When a start state, state or step can't be found,
// or when its parent link is gone, it removes itself instead.
void OrlWorld::updateAttachedSequence(std::size_t index) {
    const OrlTemplate* t = templateOf(actors[index]);
    OrlActor& a = actors[index];
    if (t == nullptr || t->states.empty()) {
        if (a.state < 0)
            a.flags2 |= kOrlFirstUpdateDone;
        a.flags |= kOrlRemove;
        return;
    }
    if (a.state < 0) {
        a.flags2 |= kOrlFirstUpdateDone;
        std::int32_t start = findState(*t, kOrlStartState);
        if (start < 0)
            start = findState(*t, kOrlIdleState);
        if (start < 0) {
            a.flags |= kOrlRemove;
            return;
        }
        a.state = static_cast<std::int16_t>(start);
        a.stepNo = 0;
    }
    const OrlStateRecord* s = stateOf(*t, a);
    if (s == nullptr) {
        a.flags |= kOrlRemove;
        return;
    }
    // A step number past the table counts as the end of the list.
    std::int32_t id = a.stepNo < kOrlStateSteps ? s->steps[a.stepNo] : kOrlStepListEnd;
    if (id == kOrlStepListEnd) {
        const std::int32_t idle = findState(*t, kOrlIdleState);
        if (idle < 0) {
            a.flags |= kOrlRemove;
            return;
        }
        a.flags &= ~kClaimedFlags;
        a.animId = 0;
        a.stepNo = 0;
        a.state = static_cast<std::int16_t>(idle);
        id = t->states[static_cast<std::size_t>(idle)].steps[0];
    }
    const std::int32_t found = findStep(*t, id);
    // The index is stored even when it is -1, just before removal.
    a.step = static_cast<std::int16_t>(found);
    if (found < 0) {
        a.flags |= kOrlRemove;
        return;
    }
    const OrlStepRecord step = t->steps[static_cast<std::size_t>(found)];
    // While the step seeks a partner, the claim is made again every tick. The partner gets this
    // actor's tag, the hit flag and the step's value, and this actor gets the partner's tag.
    if ((step.flagsA & kSeeksPartner) != 0) {
        const std::int32_t p = findPartner(index);
        if (p >= 0) {
            OrlActor& partner = actors[static_cast<std::size_t>(p)];
            partner.hitBy = static_cast<std::uint16_t>(a.tag);
            partner.flags |= kHitFlag;
            partner.hitValue = step.value;
            a.hitBy = static_cast<std::uint16_t>(partner.tag);
        }
    }
    if (step.animId == a.animId) {
        // Only a finished playback moves the sequence on. The step index itself is found again
        // from stepNo next tick.
        if (animateActor(index, 0, 0) == kPlayFinished) {
            OrlActor& b = actors[index];
            b.animId = 0;
            if ((step.flagsA & 0xff & kRemoveAtEnd) != 0)
                b.flags |= kOrlRemove;
            else
                ++b.stepNo;
        }
    } else {
        animateActor(index, step.animId, step.animMode);
        actors[index].animId = step.animId;
    }
    // The parent check comes after the animation, so the step still animates on the tick the actor
    // is removed.
    if (actors[index].parent == kOrlNoLink)
        actors[index].flags |= kOrlRemove;
}

// Walks the template's rules in order and runs the first one that passes its random, condition,
// target and distance gates. The scan goes on past a rule that acted only when that rule has
// kNextRule. p only ever grows, so the loop ends.
void OrlWorld::updateDirector(std::size_t index) {
    const OrlTemplate* t = templateOf(actors[index]);
    if (t == nullptr)
        return;
    const std::vector<OrlRuleRecord>& rules = t->rules;
    std::size_t p = 0;
    while (p < rules.size()) {
        const OrlRuleRecord& r = rules[p];
        const std::uint32_t f = r.ruleFlags;
        if ((f & kRandomA) != 0) {
            // The rule is skipped when the 15-bit draw is at most valueA, so a valueA of 0x7fff
            // always skips it.
            if (static_cast<std::int32_t>(randomDraw(rngSeed) & 0x7fff) <=
                static_cast<std::int32_t>(r.valueA)) {
                ++p;
                continue;
            }
        } else if ((f & kRandomB) != 0) {
            if (static_cast<std::int32_t>(randomDraw(rngSeed) & 0x7fff) <=
                static_cast<std::int32_t>(r.valueB)) {
                ++p;
                continue;
            }
        }
        if (r.script[0] != 0 && !evalCondition(r.script, &actors[index])) {
            // A failing rule with a second id continues at the first later
            // rule of that id, when there is one.
            std::size_t next = p + 1;
            // A second id of 0 means the scan just goes on to the next rule.
            if (r.secondId != 0)
                for (std::size_t q = p + 1; q < rules.size(); ++q)
                    if (rules[q].id == r.secondId) {
                        next = q;
                        break;
                    }
            p = next;
            continue;
        }
        const auto tagB = static_cast<std::int16_t>(r.valueB);
        // The target-state test takes precedence over the distance tests. A missing tagged actor
        // skips the rule; otherwise that actor enters state valueA.
        if ((f & kTargetState) != 0) {
            const std::int32_t target = findActorByTag(tagB);
            if (target < 0) {
                ++p;
                continue;
            }
            OrlActor& b = actors[static_cast<std::size_t>(target)];
            enterState(b, static_cast<std::int16_t>(r.valueA));
            b.flags &= ~kOrlStateResetFlags;
        } else if ((f & (kPlayerDistance | kTargetDistance)) != 0) {
            V3 other = player.pos;
            if ((f & kTargetDistance) != 0) {
                const std::int32_t target = findActorByTag(tagB);
                if (target < 0) {
                    ++p;
                    continue;
                }
                other = actors[static_cast<std::size_t>(target)].pos;
            }
            const std::uint32_t d = ruleDistance(actors[index].pos, other, (f & kWithY) != 0);
            // The edge counts both ways: with valueA 500 and d 500, a near rule and a far rule
            // both pass.
            if (!((f & kFar) != 0 ? d >= r.valueA : d <= r.valueA)) {
                ++p;
                continue;
            }
        }

        if (r.script[3] != 0)
            runAction(r.script, &actors[index]);
        const auto self = static_cast<std::int32_t>(index);
        if ((f & kStartSound) != 0)
            playActorSound(self, static_cast<std::uint16_t>(r.valueA), 1);
        if ((f & kStopSound) != 0)
            playActorSound(self, static_cast<std::uint16_t>(r.valueA), 2);
        // The spawned actor comes from template valueB at the director's position and angle, and
        // takes the director's zone.
        if ((f & kSpawn) != 0) {
            const OrlActor& d = actors[index];
            const std::int32_t s = spawnFromTemplate(static_cast<std::uint16_t>(r.valueB), d.pos, d.angle);
            if (s >= 0) {
                OrlActor& made = actors[static_cast<std::size_t>(s)];
                made.zone = actors[index].zone;
                if ((f & kSpawnRandomAngle) != 0)
                    made.angle = static_cast<std::int16_t>(randomDraw(rngSeed) & 0xfff);
                if ((f & kSpawnParam) != 0)
                    made.param = actors[index].param;
                // Attaching the spawned actor is not carried out; only a note is added to
                // `unsupported`.
                if ((f & kSpawnAttach) != 0)
                    unsupported.insert("director flag 0x1000 (attach spawn to Lepo)");
            }
        }
        if ((f & kRemoveTagged) != 0)
            removeFirstTagged(tagB);
        if ((f & kMovePlayer) != 0)
            movePlayerOnto(index);
        if ((f & kPlayerState) != 0)
            setPlayerState(static_cast<std::uint16_t>(r.valueB));
        if ((f & kLevelExit) != 0)
            exitRequest = static_cast<std::int32_t>(r.valueA);
        if ((f & kRemoveSelf) != 0) {
            actors[index].flags |= kOrlRemove;
            return;
        }
        // A rule that acts without kNextRule ends this tick's scan.
        if ((f & kNextRule) == 0)
            return;
        ++p;
    }
}

// Moves the player onto the actor's position and angle and detaches it from any pole, platform or
// carrier. The carrier's child link is cleared only when it points at the player. The camera is
// then placed at the new position.
void OrlWorld::movePlayerOnto(std::size_t index) {
    const OrlActor& d = actors[index];
    player.angle = d.angle;
    player.pos = d.pos;
    if (liveActor(player.carrier) && actors[static_cast<std::size_t>(player.carrier)].child == kOrlPlayerLink)
        actors[static_cast<std::size_t>(player.carrier)].child = kOrlNoLink;
    player.pole = player.platform = player.carrier = kOrlNoLink;
    player.carrierNode = -1;
    player.flags = (player.flags & ~std::uint32_t{0x4 | 0x10}) | 0x80000000u;
    placeCamera(player.pos);
}

// Returns the first actor, in update order, that can be a partner and whose box overlaps this
// actor's box widened by margin; -1 if there is none.
std::int32_t OrlWorld::findPartner(std::size_t index) const {
    if (index >= actors.size())
        return -1;
    const OrlActor& a = actors[index];
    const auto self = static_cast<std::int32_t>(index);
    for (const std::uint64_t k : updateOrder) {
        if (k == index || k >= actors.size())
            continue;
        const OrlActor& b = actors[k];
        const auto j = static_cast<std::int32_t>(k);
        if (b.free != 0 || (b.kindFlags & kPartnerKind) == 0 || !solidClass(b) || j == a.parent ||
            j == a.child || b.parent == self)
            continue;
        // Actors with an all-zero box are never partners.
        if (b.boxMinX == 0 && b.boxMaxY == 0 && b.boxMinZ == 0 && b.boxMaxX == 0 && b.boxMinY == 0 &&
            b.boxMaxZ == 0)
            continue;
        // Each offset is cut to 16 bits before squaring.
        const std::int32_t dx = trunc16(wrapSub(b.pos.x, a.pos.x));
        const std::int32_t dy = trunc16(wrapSub(b.pos.y, a.pos.y));
        const std::int32_t dz = trunc16(wrapSub(b.pos.z, a.pos.z));
        // Two 16-bit squares: at most 2^31, exact in 32 unsigned bits.
        const auto sq = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dz * dz);
        // A coarse test on x and z only, against this actor's squared radius.
        if (sq > a.radiusSq)
            continue;
        const auto l = a.toLocal(dx, dy, dz);
        const std::int32_t m = a.margin;
        // The offset is taken into the actor's local frame and tested against its x/z box widened
        // by margin. For example, boxMinX -20, boxMaxX 20 and margin 5 accept l[0] from -25 to 25.
        if (l[0] < a.boxMinX - m || l[0] > a.boxMaxX + m || l[2] < a.boxMinZ - m || l[2] > a.boxMaxZ + m)
            continue;
        // This checks that the y ranges overlap, with the partner's box shifted by its local y
        // offset l[1].
        if (a.boxMinY <= b.boxMaxY + l[1] && b.boxMinY + l[1] <= a.boxMaxY)
            return j;
    }
    return -1;
}

}  // namespace tn::game
