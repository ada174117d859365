// The condition letters of actor programs: flag tests, value tests on the
// banks and the actor (R), tests on another actor (T, W), pad tests (X), and
// the two frame-driven conditions with side effects: ^ spawns at a frame of
// the animation, backquote plays a sound at one. The interpreter applies the
// chain, case and negation flags; this file computes one condition's value.
//
// Operands, after the u16 flag word at +0:
//   O P Q Z [  +4 u32 mask
//   R          +2 byte test, +4 u16 N, +6 u16 M
//   T          +2 byte test, +4 u32 X, +8 i32 selector
//   W          +4 u32 F, +8 i32 A, +12 i32 C, +16 u32 S
//   X          +0 u32 (flag bits 0x100..0x8000 are X's options), +4 u32 Y
//   ^          +2 u16 frame, +4 u32 options, +8 i32 (low half: template key)
//   backquote  +2 byte sound, +4 byte frame, +6 byte repeat
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "game/fixed.h"
#include "game/random.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/script_banks.h"
#include "game/rk/script_ops.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Actor classes that the frame gate in testW treats as sprite actors, as it does any actor whose
// kindFlags carry kRkKindSprite. Those actors are gated by frameIndex, frameCountdown and
// spriteFlags rather than by their pose.
constexpr std::uint16_t kSpriteClassA = 2;
constexpr std::uint16_t kSpriteClassB = 4;
// Divisor for the R seconds tests. With routineTicks at 95 the actor has run 3 whole seconds.
// Since 95 % 30 is 5, SecondsExactly with Q = 3 is false there, while SecondsBelow with Q = 4 is
// true.
constexpr std::uint32_t kRoutineTicksPerSecond = 30;
// testX sets a direction bit only when a rotated stick component is strictly beyond this
// magnitude, so a component of exactly 50 or -50 sets none.
constexpr std::int32_t kStickDeadZone = 50;
// Highest index of messageFrameState that the MessageFrameState test reads. M from 0 to 19 picks
// one entry, M = 0xffff checks them all, and any other M makes the test false.
constexpr std::uint16_t kLastFrameState = 19;

// V(x) and B(x) read 0 past their banks; S16(x) is the counter or the byte.
std::uint32_t varOr0(const RkVarBank& bank, std::uint32_t x) {
    return bank.get(x);
}
std::uint32_t bankOr0(const RkSaveData& save, std::uint32_t x) {
    return save.bankByte(x);
}
// Reads through saveValue. M = 4 gives the u16 counter in save bytes 92 and 93, M = 5 gives the
// single byte G(5), and an M past the save bank gives 0.
std::uint32_t save16(const RkSaveData& save, std::uint32_t x) {
    return saveValue(save, x).value_or(0);
}

bool posePaused(const Pose& p) {
    return (p.status & kPosePaused) != 0;
}

// Equality of a 16-bit frame with an operand + 1, without wrapping.
bool frameIs(std::uint16_t frame, std::int64_t target) {
    // Widening to 64 bits keeps operand 65535 as target 65536. No 16-bit frame equals that, so it
    // does not wrap to 0 and match frame 0.
    return std::int64_t{frame} == target;
}

// (a - b) and 0xfff within (c - b) and 0xfff: an angle inside a sector.
bool withinSector(std::int32_t angle, std::int32_t low, std::int32_t high) {
    // The sector runs from low upward to high and may cross the wrap. With low 0xf00 and high
    // 0x100, angle 0x050 gives 0x150 against 0x200 and lies inside, while angle 0x800 gives 0x900
    // and lies outside. Equal low and high admit only that one angle.
    return (wrapSub(angle, low) & kAngleMask) <= (wrapSub(high, low) & kAngleMask);
}

// A distance as the rounded root of a sum of squares, at most 2^31 - 1.
// Each difference is below 2^33 in magnitude, so its square needs care: a
// sum at or past 2^62 has a root above the clamp anyway.
std::int32_t clampedDistance(std::int64_t dx, std::int64_t dy, std::int64_t dz) {
    constexpr std::uint64_t kBeyond = std::uint64_t{1} << 62;
    std::uint64_t sum = 0;
    for (std::int64_t d : {dx, dy, dz}) {
        const std::uint64_t m = static_cast<std::uint64_t>(d < 0 ? -d : d);
        // A magnitude of 2^31 or more already has a square root beyond 2^31 - 1, so it clamps
        // before squaring.
        if (m >= (std::uint64_t{1} << 31))
            return std::numeric_limits<std::int32_t>::max();
        // m is below 2^31 here, so m * m is below 2^62. The running sum is checked after each add,
        // so it stays below 2^63 and cannot wrap.
        sum += m * m;
        if (sum >= kBeyond)
            return std::numeric_limits<std::int32_t>::max();
    }
    // A negative root is taken as the clamp.
    const std::int32_t r = rootHalfEven(static_cast<std::int64_t>(sum));
    return r < 0 ? std::numeric_limits<std::int32_t>::max() : r;
}

}  // namespace

// Dispatches on the command letter and returns the raw value of one condition. O, P and Q test the
// actor's own flag words against the mask at +4, Z tests the parent's kindFlags, and [ tests any
// active actor parented to this one. R, W, ^ and backquote can change world state while they are
// evaluated.
bool RkWorld::conditionValue(RkActor& actor, const ScriptCommand& c, bool incoming) {
    switch (c.letter) {
        case 'O':
            return (actor.flagsA & c.u32At(4)) != 0;
        case 'P':
            return (actor.flagsB & c.u32At(4)) != 0;
        case 'Q':
            return (actor.flagsC & c.u32At(4)) != 0;
        case 'R':
            return testR(actor, c);
        case 'T':
            return testT(actor, c);
        case 'W':
            return testW(actor, c);
        case 'X':
            return testX(actor, c);
        case 'Z': {
            const RkActor* parent = findActor(actor.parentId);
            // With no parent actor found, the test is false whatever the mask.
            return parent != nullptr && (parent->kindFlags & c.u32At(4)) != 0;
        }
        case '[': {
            const std::uint32_t mask = c.u32At(4);
            // Returns true at the first child whose kindFlags share a bit with the mask; with mask
            // 0 the result is false.
            for (const RkActor* a : activeActors())
                if (a->parentId == actor.id && (a->kindFlags & mask) != 0)
                    return true;
            return false;
        }
        case '\\':
            // The backslash condition reports the incoming value the caller passed in, unchanged.
            return incoming;
        case '^':
            return spawnAtFrame(actor, c);
        case '`':
            return soundAtFrame(actor, c);
        default:
            // An unknown letter is recorded as a one-character string and counts as false.
            unsupported.insert(std::string(1, static_cast<char>(c.letter)));
            return false;
    }
}

// Reads the test byte and both u16 operands once. Each case compares them against variable bytes,
// save values, the actor's routine ticks or health, or other world state, and a few cases act as
// well as test.
bool RkWorld::testR(RkActor& actor, const ScriptCommand& c) {
    const std::uint8_t test = c.u8At(2);
    const std::uint32_t n = c.u16At(4);
    const std::uint32_t m = c.u16At(6);
    // Q joins the operands into one tick count: N = 0x2c and M = 0x01 give 0x12c, which is 300
    // ticks or 10 seconds. An N above 0xff overlaps M's shifted bits through the OR.
    const std::uint32_t q = (m << 8) | n;
    const std::uint32_t ticks = actor.routineTicks;
    switch (static_cast<RTest>(test)) {
        case RTest::EqualVar:
            // N is an unsigned 16-bit operand, so this comparison and the ones like it are
            // unsigned.
            return n == varOr0(varBank, m);
        case RTest::EqualVar16:
            return n == save16(save, m);
        case RTest::BelowVar:
            return n < varOr0(varBank, m);
        case RTest::BelowVar16:
            return n < save16(save, m);
        case RTest::VarAtLeast:
            return varOr0(varBank, m) >= n;
        case RTest::Var16AtLeast:
            return save16(save, m) >= n;
        case RTest::VarBelow:
            return varOr0(varBank, m) < n;
        case RTest::Var16Below:
            return save16(save, m) < n;
        case RTest::AtLeastVar:
            return n >= varOr0(varBank, m);
        case RTest::VarsEqual:
        case RTest::VarsEqualToo:
            return varOr0(varBank, m) == varOr0(varBank, n);
        case RTest::TicksBelow:
            return ticks < q;
        case RTest::TicksAbove:
            return ticks > q;
        case RTest::TicksEqual:
            return ticks == q;
        case RTest::SecondsBelow:
            return ticks / kRoutineTicksPerSecond < q;
        case RTest::SecondsAbove:
            return ticks / kRoutineTicksPerSecond > q;
        case RTest::SecondsExactly:
            // Both parts must hold. Ticks 60 with Q = 2 is true, while ticks 61 with Q = 2 is
            // false because 61 % 30 is 1.
            return ticks % kRoutineTicksPerSecond == 0 && ticks / kRoutineTicksPerSecond == q;
        case RTest::SharesVarBit:
            return (n & varOr0(varBank, m)) != 0;
        case RTest::SharesSaveBit:
            return (n & bankOr0(save, m)) != 0;
        case RTest::NotEqualVar:
            return n != varOr0(varBank, m);
        case RTest::NotEqualVar16:
            return n != save16(save, m);
        case RTest::MessageSharesBit:
            // Starts message N on every evaluation and keeps its result in messageResult.
            // ResultSharesBit (35) reads that value later without starting a message, so a 35 only
            // sees a fresh value after a 34 has run.
            messageResult = startMessage(static_cast<std::uint16_t>(n), 0);
            return (n & static_cast<std::uint32_t>(messageResult)) != 0;
        case RTest::ResultSharesBit:
            return (n & static_cast<std::uint32_t>(messageResult)) != 0;
        case RTest::HealthEquals:
            // Health is compared as a signed 32-bit value against N, which stays non-negative, so
            // a negative health is below every N.
            return std::int32_t{actor.health} == static_cast<std::int32_t>(n);
        case RTest::HealthBelow:
            return std::int32_t{actor.health} < static_cast<std::int32_t>(n);
        case RTest::VarsDiffer:
            return varOr0(varBank, m) != varOr0(varBank, n);
        case RTest::VarNBelowVarM:
            return varOr0(varBank, n) < varOr0(varBank, m);
        case RTest::VarMBelowVarN:
            return varOr0(varBank, m) < varOr0(varBank, n);
        case RTest::SoundPlaying:
        case RTest::OwnSoundPlaying:
            // The owner argument is 0 to ask about any voice and actor.id + 1 to ask about this
            // actor's own voices. The answer is compared with M == 1, so M = 1 tests for playing
            // and any other M tests for silent.
            return audio.isPlaying(static_cast<std::int16_t>(n),
                                   static_cast<RTest>(test) == RTest::SoundPlaying ? 0 : actor.id + 1) ==
                   (m == 1);
        case RTest::ChildOfActivePlayer: {
            // True when any active actor's parentId equals the active player's id.
            const std::int32_t player = activePlayerActor().id;
            for (const RkActor* a : activeActors())
                if (a->parentId == player)
                    return true;
            return false;
        }
        case RTest::MessageFrameState:
            // M = 0xffff asks whether any entry's first value shares a bit with N.
            if (m == 0xffff)
                return std::any_of(messageFrameState.begin(), messageFrameState.end(),
                                   [n](const auto& s) { return (s.first & n) != 0; });
            return m <= kLastFrameState && (messageFrameState[m].first & n) != 0;
        case RTest::SharesContactWord2:
            return (n & actor.contactWord2) != 0;
        case RTest::AllVarBits:
            return (varOr0(varBank, m) & n) == n;
        case RTest::AllSaveBits:
            return (bankOr0(save, m) & n) == n;
        case RTest::SaveFlag: {
            // N = 0xffff takes the bit number from the actor's saveBit. A bit at or past 1512 is
            // false; otherwise M = 0 tests for a clear flag and any other M for a set one.
            const std::uint32_t bit = n == 0xffff ? actor.saveBit : n;
            if (bit >= kRkSaveFlagCount)
                return false;
            return saveFlag(save, bit) == (m != 0);
        }
        case RTest::TouchedEmitter:
            return actor.touchedEmitter == n;
        case RTest::ZoneDepthWithin:
            // Inclusive on both ends; with N above M, no depth satisfies it.
            return static_cast<std::int32_t>(n) <= actor.zoneDepth &&
                   actor.zoneDepth <= static_cast<std::int32_t>(m);
        case RTest::Never:
            return false;
        case RTest::EngineActorSet:
            return engineActorId >= 0;
        case RTest::KeepWhenCulled:
            // Evaluating this test marks the actor with kRkCullKeepWhenCulled and reports true, so
            // the mark is set each time the chain reaches it.
            actor.cullFlags |= kRkCullKeepWhenCulled;
            return true;
        default:
            // Unknown test numbers are recorded in hex, for example test 42 as "R0x2a", and count
            // as false.
            unsupported.insert(fmt::format("R{:#x}", test));
            return false;
    }
}

// Handles the tests that need no target first, then resolves the target through selectActor and
// tests one of its fields against X.
bool RkWorld::testT(RkActor& actor, const ScriptCommand& c) {
    const std::uint8_t test = c.u8At(2);
    const std::uint32_t x = c.u32At(4);
    const std::uint32_t selector = c.u32At(8);
    // Test numbers past CameraSettled (13) are false without any target lookup.
    if (test > static_cast<std::uint8_t>(TTest::CameraSettled))
        return false;
    if (static_cast<TTest>(test) == TTest::Always)
        return true;
    // CameraSettled reads the selector operand as a signed tick count and compares it with
    // camSettleTicks.
    if (static_cast<TTest>(test) == TTest::CameraSettled)
        return camSettleTicks == static_cast<std::int32_t>(selector);
    RkActor* t = selectActor(actor, selector);
    // Without a selected target, every remaining test is false.
    if (t == nullptr)
        return false;
    // The state is looked up once. Only SharesMotionFlags and SharesStateFlags use it, and a
    // missing state makes them false.
    const RkStateRec* state = currentState(*t);
    switch (static_cast<TTest>(test)) {
        case TTest::SharesFlagsA:
            return (x & t->flagsA) != 0;
        case TTest::SharesFlagsB:
            return (x & t->flagsB) != 0;
        case TTest::SharesFlagsC:
            return (x & t->flagsC) != 0;
        case TTest::SharesKindFlags:
            return (x & t->kindFlags) != 0;
        case TTest::SharesMoveFlags:
            return (x & t->moveFlags) != 0;
        case TTest::SharesCollideFlags:
            return (x & t->collideFlags) != 0;
        case TTest::GroundSurfaceCode: {
            // A negative or out-of-range ground surface index yields false rather than indexing
            // past the surface list.
            const auto i = t->groundSurfaceIndex;
            return i >= 0 && static_cast<std::size_t>(i) < collision.surfaces.size() &&
                   (x & collision.surfaces[static_cast<std::size_t>(i)].code) != 0;
        }
        case TTest::GroundSurfaceWord2: {
            const auto i = t->groundPolygonIndex;
            if (i < 0 || static_cast<std::size_t>(i) >= collision.polygons.size())
                return false;
            // The polygon's surface index is also checked against the surface list before its word
            // 2 is compared with X.
            const std::size_t s = collision.polygons[static_cast<std::size_t>(i)].surface;
            return s < collision.surfaces.size() && collision.surfaces[s].words[2] == x;
        }
        case TTest::SharesMotionFlags:
            return state != nullptr && (x & state->motionFlags) != 0;
        case TTest::SharesStateFlags:
            return state != nullptr && (x & state->stateFlags) != 0;
        case TTest::BoxIndex:
            // The low byte of boxIndex is read as signed, so box byte 0xff is -1 and matches X =
            // 0xffffffff, not X = 0xff.
            return std::int32_t{static_cast<std::int8_t>(t->boxIndex & 0xff)} == static_cast<std::int32_t>(x);
        case TTest::SameLinkedEntity: {
            // X is reused as a second selector, relative to the target. The test holds when the
            // actor it picks and the target's linked actor share an entity id.
            const RkActor* chosen = selectActor(*t, x);
            const RkActor* linked = findActor(t->linkedActorId);
            return chosen != nullptr && linked != nullptr && chosen->entityId == linked->entityId;
        }
        default:
            return false;
    }
}

// Runs the numbered steps in order and returns false at the first one that fails. A random draw
// taken in step 2 stays taken when a later step fails.
bool RkWorld::testW(RkActor& actor, const ScriptCommand& c) {
    const std::uint32_t f = c.u32At(4);
    const auto a = static_cast<std::int32_t>(c.u32At(8));
    const auto cc = static_cast<std::int32_t>(c.u32At(12));
    const std::uint32_t s = c.u32At(16);
    // Frame operands are one-based: A = 3 waits for frame 4, and A = -1 for frame 0.
    const std::int64_t wantFrame = std::int64_t{a} + 1;

    // 1. Frame gate: sprite actors by their sprite animation, others by the pose.
    if (actor.actorClass == kSpriteClassA || actor.actorClass == kSpriteClassB ||
        (actor.kindFlags & kRkKindSprite) != 0) {
        // The options 0x4, 0x8 and 0x80 are tried in that order, and only the first one set is
        // checked; with none set, the gate passes.
        if (f & 0x4) {
            if (!frameIs(actor.frameIndex, wantFrame) || actor.frameCountdown != 0)
                return false;
        } else if (f & 0x8) {
            if ((actor.spriteFlags & 0x2000) == 0)
                return false;
        } else if (f & 0x80) {
            if ((actor.spriteFlags & 0x1000) == 0)
                return false;
        }
    } else {
        if (f & 0x4) {
            if (!frameIs(actor.pose.frame, wantFrame) || posePaused(actor.pose))
                return false;
        } else if (f & 0x8) {
            if (actor.animationDone == 0)
                return false;
        } else if (f & 0x80) {
            if ((actor.pose.status & kPoseStarted) == 0)
                return false;
        }
    }
    // 2. Chance: the draw happens whatever the later steps decide.
    if (f & 0x3) {
        // The draw is 0 to 32767, and the step passes only when it exceeds the limit: A when bit
        // 0x1 is set, else C. A limit of 24575 passes draws 24576 to 32767, a quarter of them, and
        // a negative limit passes every draw.
        const auto draw = static_cast<std::int32_t>(randomDraw(randomState) & 0x7fff);
        const std::int32_t limit = (f & 0x1) ? a : cc;
        if (limit >= draw)
            return false;
    }
    // 3. The last actor touched must be of entity S.
    if (f & 0x20) {
        // The last-contact actor must still be found and must carry entity S.
        const RkActor* last = findActor(actor.lastContactId);
        if (last == nullptr || std::int32_t{last->entityId} != static_cast<std::int32_t>(s))
            return false;
    }
    // 4. A test against the target S names.
    if (f & 0x80000000u) {
        // S doubles as the target selector here. When no sub-test bits in 0x0f000000 are set, the
        // step only requires that a target exists.
        RkActor* t = selectActor(actor, s);
        if (t == nullptr)
            return false;
        if ((f & 0x0f000000) != 0 && !targetTest(actor, *t, f, a, cc))
            return false;
    }
    // 6. Choose a player.
    if ((f & 0x40) && !choosePlayer(actor, s, a))
        return false;
    // choosePlayer runs after every other step and may already have stored a new choice, yet bit
    // 0x10 still turns the result to false.
    return (f & 0x10) == 0;
}

// The sub-test is F masked with kWTargetTestMask. testW calls this only with bit 31 set, so the
// values run from 0x80000000 to 0x8f000000, and a value with no case, such as 0x84000000, passes.
bool RkWorld::targetTest(RkActor& actor, RkActor& t, std::uint32_t f, std::int32_t a, std::int32_t c) {
    const std::int32_t yaw = actor.angles[1];
    const std::int32_t targetYaw = t.angles[1];
    switch (static_cast<WTargetTest>(f & kWTargetTestMask)) {
        case WTargetTest::PoseFrame:
            return frameIs(t.pose.frame, std::int64_t{a} + 1);
        case WTargetTest::LineOfSight:
            return lineOfSight(actor, t, a);
        case WTargetTest::BearingWithin: {
            // The bearing from the actor to the target on the x-z plane is made relative to the
            // actor's yaw before the sector test against A and C.
            const std::int32_t b = angleFromDelta(wrapSub(t.position.x, actor.position.x),
                                                  wrapSub(t.position.z, actor.position.z));
            return withinSector(wrapSub(b, yaw), a, c);
        }
        case WTargetTest::TransitionKey:
            // The target's transition index must point inside its transition list before the key
            // is compared with A.
            return t.transitionIndex >= 0 &&
                   static_cast<std::size_t>(t.transitionIndex) < t.transitions.size() &&
                   std::int32_t{t.transitions[static_cast<std::size_t>(t.transitionIndex)].key} == a;
        case WTargetTest::StateId:
            return currentState(t) != nullptr && std::int32_t{currentState(t)->id} == a;
        case WTargetTest::ParamWithin: {
            const std::int32_t p = t.params[1];
            // C = 0 removes the upper bound: with A = 10 and C = 0, any param of 10 or more
            // passes.
            return p >= a && (c == 0 || p <= c);
        }
        case WTargetTest::Distance: {
            // The original squared and summed in 32 bits; so does this.
            const std::int32_t dx = wrapSub(t.position.x, actor.position.x);
            const std::int32_t dy = wrapSub(t.position.y, actor.position.y);
            const std::int32_t dz = wrapSub(t.position.z, actor.position.z);
            // Squares and sums wrap in 32 bits. dx 3 and dz 4 with A = 5 give 25 against 25, which
            // is inside. Bit 0x20000000 adds the height term, and bit 0x10000000 turns the test
            // into at least A away.
            std::int32_t d2 = wrapAdd(wrapMul(dx, dx), wrapMul(dz, dz));
            if (f & 0x20000000)
                d2 = wrapAdd(d2, wrapMul(dy, dy));
            const std::int32_t a2 = wrapMul(a, a);
            return (f & 0x10000000) ? d2 >= a2 : d2 <= a2;
        }
        case WTargetTest::YawWithin:
            return withinSector(targetYaw, a, c);
        case WTargetTest::HeightWithin:
            // Here C is the lower bound and A the upper; with C above A, no height passes.
            return c <= t.position.y && t.position.y <= a;
        case WTargetTest::RelativeHeightWithin: {
            const std::int32_t dy = wrapSub(t.position.y, actor.position.y);
            return c <= dy && dy <= a;
        }
        case WTargetTest::LinkedEntity: {
            const RkActor* linked = findActor(actor.linkedActorId);
            return linked != nullptr && linked->entityId == t.entityId;
        }
        case WTargetTest::RelativeYawWithin:
            // Like YawWithin, but on the target's yaw relative to the actor's yaw.
            return withinSector(wrapSub(targetYaw, yaw), a, c);
        default:
            return true;
    }
}

namespace {

// The eye point: y moved from the box's top a quarter of the box's height
// down (arithmetic shift, the height is negative for a box whose top lies
// above its bottom).
V3 eyePoint(const RkActor& a) {
    // With y 1000, box high -200 and box low 0, the eye is 1000 - 200 - (-200 >> 2) = 850.
    const std::int32_t l = a.boxLow[1], h = a.boxHigh[1];
    return {a.position.x, wrapAdd(wrapAdd(a.position.y, h), -((h - l) >> 2)), a.position.z};
}

}  // namespace

// The line is clear when the sweep from the actor's eye to the target's eye hits nothing, or when
// its hit is the target itself.
bool RkWorld::lineOfSight(RkActor& actor, RkActor& target, std::int32_t radius) {
    const V3 from = eyePoint(actor), to = eyePoint(target);
    V3 d{wrapSub(to.x, from.x), wrapSub(to.y, from.y), wrapSub(to.z, from.z)};
    RkBodyFilter filter;
    filter.includeCollide = 0x8;
    // A radius of 0 picks a fixed radius of 5 together with the other third argument; any other A
    // is used as the radius.
    const RkProbeResult r =
        sweepProbe(actor, from, d, radius == 0 ? 5 : radius, radius == 0 ? 9 : 521, filter, true, {});
    return !r.hit || r.actor == &target;
}

// Chooses between the two players and stores the choice in the kRkFlagsBPlayerChoice bits of
// flagsB, returning true when it stores one.
bool RkWorld::choosePlayer(RkActor& actor, std::uint32_t s, std::int32_t a) {
    const RkActor& active = activePlayerActor();
    // S 8 and 9 stand for the entity ids of the active and the other player, and are then handled
    // like those numbers.
    if (s == 8)
        s = static_cast<std::uint32_t>(std::int32_t{active.entityId});
    else if (s == 9)
        s = static_cast<std::uint32_t>(std::int32_t{otherPlayerActor().entityId});
    const std::uint32_t current = actor.flagsB & kRkFlagsBPlayerChoice;
    auto store = [&actor](std::uint32_t choice) {
        actor.flagsB = (actor.flagsB & ~kRkFlagsBPlayerChoice) | choice;
    };
    const bool down = (save[kRkSavePlayerDown] & 0x3) != 0;
    // S 2 and 3, and S 4 to 7 while either low bit of the player-down save byte is set, give a
    // fixed choice. It is the first player for 2 and 3 or when the active player's entity id is 2,
    // else the second. Storing the current choice again reports false.
    if (s == 2 || s == 3 || (s >= 4 && s <= 7 && down)) {
        const std::uint32_t next =
            (s == 2 || s == 3 || active.entityId == 2) ? kRkFlagsBChoseFirst : kRkFlagsBChoseSecond;
        if (next == current)
            return false;
        store(next);
        return true;
    }
    if (s < 4 || s > 7)
        return false;
    // S 6 and 7 measure on the x-z plane only; S 4 and 5 measure in three dimensions.
    const bool flat = s >= 6;
    auto dist = [&](const RkActor& p) -> std::int64_t {
        const std::int64_t dx = std::int64_t{p.position.x} - actor.position.x;
        const std::int64_t dy = flat ? 0 : std::int64_t{p.position.y} - actor.position.y;
        const std::int64_t dz = std::int64_t{p.position.z} - actor.position.z;
        return clampedDistance(dx, dy, dz);
    };
    std::int64_t d1 = dist(players[0]);
    std::int64_t d2 = dist(players[1]);
    // S 4 and 6 negate both distances so the nearer player wins; S 5 and 7 prefer the farther one.
    if (s == 4 || s == 6) {
        d1 = -d1;
        d2 = -d2;
    }
    std::uint32_t next = 0;
    if (current == kRkFlagsBChoseSecond) {
        // A is a margin against switching back and forth. With the second player chosen, d1 500,
        // d2 400 and A 150, 500 is below 550, so the choice stays and the call returns false.
        if (!(d1 >= d2 + a))
            return false;
        next = kRkFlagsBChoseFirst;
    } else if (current == kRkFlagsBChoseFirst) {
        if (!(d2 > d1 + a))
            return false;
        next = kRkFlagsBChoseSecond;
    } else {
        // With no choice yet, ties go to the first player.
        next = d1 >= d2 ? kRkFlagsBChoseFirst : kRkFlagsBChoseSecond;
    }
    store(next);
    return true;
}

// Builds a button word from one pad, optionally adds stick directions relative to the camera, and
// tests the word against the two masks in Y.
bool RkWorld::testX(RkActor& actor, const ScriptCommand& c) {
    const std::uint16_t opt = c.u16At(0);
    const std::uint32_t y = c.u32At(4);
    // While the transition timer byte in the save data is non-zero, player characters fail every X
    // test.
    if ((actor.kindFlags & kRkKindPlayerCharacter) != 0 && save[kRkSaveTransitionTimer] != 0)
        return false;
    const RkPadState* pad = nullptr;
    // Bit 0x800 picks pad 0 and 0x1000 picks pad 1. 0x2000 or 0x4000 without either makes the test
    // false. Otherwise the actor's kRkMovePad2 move flag picks the pad.
    if (opt & 0x800)
        pad = &pads[0];
    else if (opt & 0x1000)
        pad = &pads[1];
    else if (opt & 0x6000)
        return false;
    else
        pad = &pads[(actor.moveFlags & kRkMovePad2) != 0 ? 1 : 0];
    std::uint32_t b = 0;
    // Bit 0x100 reads raw buttons. Alone, it drops buttons in edgeMask that were already down last
    // frame; with 0x400 it drops every button down last frame; with 0x200 it keeps raw as is.
    // Without 0x100, 0x200 reads held buttons, 0x400 reads newly held ones, and neither reads the
    // pressed word.
    if (opt & 0x100) {
        b = pad->raw;
        if ((opt & 0x200) == 0) {
            std::uint32_t drop = pad->prevRaw;
            if ((opt & 0x400) == 0)
                drop &= edgeMask;
            b &= ~drop;
        }
    } else if (opt & 0x200) {
        b = pad->held;
    } else if (opt & 0x400) {
        b = pad->held & ~static_cast<std::uint32_t>(pad->prevHeld);
    } else {
        b = pad->pressed;
    }
    if (opt & 0x8000) {
        // r is the camera's viewing direction on the x-z plane, relative to the actor's yaw.
        const std::int32_t r = wrapSub(
            angleFromDelta(wrapSub(camLookA.x, camEye.x), wrapSub(camLookA.z, camEye.z)), actor.angles[1]);
        const std::int32_t cs = cosTable[static_cast<std::size_t>(std::abs(std::int64_t{r}) & kAngleMask)];
        const std::int32_t sn = sinOf(r);
        // The stick axes are rotated by r into the actor's frame, and the shift removes the
        // fixed-point scale of the trig values.
        const std::int32_t h = (cs * pad->axisX + sn * pad->axisY) >> 12;
        const std::int32_t v = (cs * pad->axisY - sn * pad->axisX) >> 12;
        // Bits above 0xfff are cleared and four direction bits replace them: 0x8000 and 0x2000
        // from the rotated horizontal component, 0x4000 and 0x1000 from the vertical one.
        b &= 0xfff;
        if (h < -kStickDeadZone)
            b |= 0x8000;
        if (h > kStickDeadZone)
            b |= 0x2000;
        if (v < -kStickDeadZone)
            b |= 0x4000;
        if (v > kStickDeadZone)
            b |= 0x1000;
    }
    const std::uint32_t any = y >> 16;
    const std::uint32_t all = y & 0xffff;
    // The high half of Y needs at least one of its bits and the low half needs all of its bits. A
    // zero high half makes X false, and a zero low half adds no demand: Y = 0x00300010 passes when
    // b holds 0x10.
    return (b & any) != 0 && (b & all) == all;
}

// Spawns at a chosen pose frame. Step 1 attaches a new actor at the part and step 2 places a free
// one; outside position mode, steps 4 and 5 release a hanging child or put down the carried
// player. It is true whenever the gate passes and a part or position mode is available.
bool RkWorld::spawnAtFrame(RkActor& actor, const ScriptCommand& c) {
    const std::int64_t f = std::int64_t{c.u16At(2)} + 1;
    const std::uint32_t opt = c.u32At(4);
    const std::uint32_t word = c.u32At(8);
    const std::int64_t p = actor.pose.frame;
    // The gate passes on exactly frame + 1, on any frame with 0x800, after it with 0x40000 and
    // before it with 0x80000; a paused pose fails it.
    const bool gate =
        p == f || (opt & 0x800) != 0 || ((opt & 0x40000) != 0 && p > f) || ((opt & 0x80000) != 0 && p < f);
    if (!gate || posePaused(actor.pose))
        return false;
    const bool positionMode = (opt & 0x4000) != 0;
    const std::int32_t part = actor.attachPartIndex;
    // Without position mode a part is required, so a negative attachPartIndex makes ^ false before
    // anything spawns.
    if (!positionMode && part < 0)
        return false;
    // The low 16 bits of the third word name the template, and step 5 passes the whole word to
    // changeState for the released player.
    const auto key = static_cast<std::uint16_t>(word);
    const V3 at = positionMode ? actor.position : actor.referencePoint;
    const bool spriteKind = (actor.kindFlags & kRkKindSprite) != 0;
    // A part outside pose.nodes gives no node, and scaling then falls back to the actor's own
    // scale.
    const PoseNode* node = part >= 0 && static_cast<std::size_t>(part) < actor.pose.nodes.size()
                               ? &actor.pose.nodes[static_cast<std::size_t>(part)]
                               : nullptr;
    auto nodeScale = [](const PoseNode& n) {
        return std::array<std::int16_t, 3>{static_cast<std::int16_t>(n.scale[0]),
                                           static_cast<std::int16_t>(n.scale[1]),
                                           static_cast<std::int16_t>(n.scale[2])};
    };
    // Each call spawns a new actor at the same point with the actor's yaw and zone, so options 0x1
    // and 0x2 together spawn two.
    auto spawnHere = [&]() {
        RkActor* n = spawnActor(key, at, actor.angles[1]);
        if (n != nullptr)
            n->zone = actor.zone;
        return n;
    };

    // 1. Attached spawn.
    if (opt & 0x1) {
        if (RkActor* n = spawnHere()) {
            if (positionMode) {
                const std::int32_t saved = actor.attachPartIndex;
                // attachAtPart runs with attachPartIndex set to -1, and the value is restored at
                // once, so the actor keeps its part afterwards.
                actor.attachPartIndex = -1;
                attachAtPart(actor, *n, false);
                actor.attachPartIndex = saved;
                // Sprite actors pass on their own scale; other spawns get 4096 on each axis.
                n->scale = spriteKind ? actor.scale : std::array<std::int16_t, 3>{4096, 4096, 4096};
            } else {
                attachAtPart(actor, *n, false);
                if (spriteKind)
                    n->scale = node != nullptr ? nodeScale(*node) : actor.scale;
                else
                    n->scale = {4096, 4096, 4096};
            }
            n->angles[0] = 0;
            n->angles[2] = 0;
        }
    }
    // 2. Free spawn, whatever step 1 did.
    if (opt & 0x2) {
        if (RkActor* n = spawnHere()) {
            n->angles[0] = actor.angles[0];
            n->angles[2] = actor.angles[2];
            // A spawn from the active player also gets move flag 0x20000.
            if (&actor == &activePlayerActor())
                n->moveFlags |= 0x20000;
            if (!positionMode) {
                if (opt & 0x2000)
                    aimSpawned(actor, *n);
                else
                    n->scale = node != nullptr ? nodeScale(*node) : actor.scale;
            }
        }
    }
    // Position mode ends after the spawns and reports true.
    if (positionMode)
        return true;
    // 4. Release the child hanging on this part.
    if (opt & 0x20) {
        const std::vector<RkActor*> list = activeActors();
        // Only the first active child hanging on this actor's part is released.
        for (RkActor* child : list) {
            if (child->parentId != actor.id || child->parentPart != part)
                continue;
            child->flagsA = (child->flagsA & ~0x18000u) | 0x10000u;
            detachActor(*child);
            // The released child is set at the part's point with the actor's yaw. Only a child
            // with kRkCollidePrimary gets event script 0x10000.
            child->position = partPoint(actor, part);
            child->angles[1] = actor.angles[1];
            if (child->collideFlags & kRkCollidePrimary)
                runEventScript(*child, 0x10000, 0, 0);
            break;
        }
    }
    // 5. Put down the player this actor carries.
    if (opt & 0x8) {
        RkActor& player = activePlayerActor();
        // Acts only when the active player hangs on this actor; bit 0x80 also moves the player to
        // the actor's reference point.
        if (player.parentId == actor.id) {
            if (opt & 0x80)
                player.position = actor.referencePoint;
            // The player faces the actor's yaw plus 2048, cut to 16 bits by trunc16, and keeps the
            // actor's other two angles.
            player.angles = {actor.angles[0], trunc16(std::int32_t{actor.angles[1]} + 2048), actor.angles[2]};
            detachActor(player);
            changeState(player, word);
            player.flagsA &= 0xfbfff5ffu;
        }
    }
    return true;
}

// Marks the spawn with move flag 0x20 and aims it. In the camera case it goes to the camera's look
// point with the camera's pitch and yaw; otherwise it aims along the part's transformed z axis.
void RkWorld::aimSpawned(RkActor& actor, RkActor& n) {
    n.moveFlags |= 0x20;
    const bool player = actor.entityId == 2 || actor.entityId == 3;
    // The camera case needs a player entity (2 or 3), a non-zero cameraYawLatch, bit 0x4 of the
    // player-down save byte and a spawn of class 14.
    if (player && cameraYawLatch != 0 && (save[kRkSavePlayerDown] & 0x4) != 0 && n.actorClass == 14) {
        n.position = {trunc16(camLookA.x), trunc16(camLookA.y), trunc16(camLookA.z)};
        n.angles = {static_cast<std::int16_t>(cameraPitch), static_cast<std::int16_t>(cameraYaw), 0};
        return;
    }
    const PartTransform t = partMatrix(&actor, actor.attachPartIndex);
    // The part matrix turns the z axis of length 4096 into direction d. Pitch comes from d.y
    // against d's horizontal length, and yaw comes from d.x and d.z.
    const V3 d = transformVector(t.m, V3{0, 0, 4096});
    const double flat = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.z) * d.z);
    const std::int32_t len = roundHalfAway32(flat);  // at most about 2^28
    n.angles = {static_cast<std::int16_t>(angleFromDelta(d.y, len)),
                static_cast<std::int16_t>(angleFromDelta(d.x, d.z)), 0};
}

bool RkWorld::soundAtFrame(RkActor& actor, const ScriptCommand& c) {
    const std::uint8_t sound = c.u8At(2);
    const std::int64_t frame = std::int64_t{c.u8At(4)} + 1;
    const std::uint8_t repeat = c.u8At(6);
    // The frame is one-based, so frame byte 0 waits for pose frame 1. The condition is true on
    // that frame while the pose is not paused, whether or not the sound plays.
    if (!frameIs(actor.pose.frame, frame) || posePaused(actor.pose))
        return false;
    // The countdown lives in the command. With repeat 2, the sound plays on one evaluation, is
    // skipped on the next two, and plays again on the fourth.
    if (c.countdown != 0) {
        --c.countdown;
    } else {
        c.countdown = repeat;
        audio.triggerSound(actor.id + 1, sound, 1, randomState);
    }
    return true;
}

}  // namespace tn::game
