// The action letters S, U, Y and _ of actor programs, and the emitter and
// level-effect settings only they reach. Every action returns 0 to the
// interpreter; operands are level data, so every bank index goes through the
// bounded accessors of script_banks.h and every actor is looked up afresh.
//
//   S  +0 u16 op, +2 u16 a, +4 u16 b
//   U  +0 u32 op, +4 u32 value, +8 u32 selector
//   Y  +0 i32 code
//   _  +0 u32 flags, +4 i32 x, +8 i32 K (low half: y), +12 i32 z or selector
#include <cstdlib>

#include <fmt/format.h>

#include "game/fixed.h"
#include "game/random.h"
#include "game/rk/script_banks.h"
#include "game/rk/script_ops.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Carries out the S, U, Y and _ actions of actor programs and hands V to actorCommand, changing
// shared world state: the variable bank, the save data, camera control bits and tuning, fade and
// shake values, emitters, collision surfaces and the level effect. runAction picks the handler by
// letter. actionS and actionU decode fixed operands and branch on an op number. Ops with no
// handler, and some operand values they refuse, are recorded by name in the unsupported set.
// Targets are found through selectActor or by walking activeActors, and operate on the actor
// running the program unless an operand names another.
constexpr std::uint32_t kAllSurfaces = 0x80000000;
// actionY looks for a child of this class among the actor's children.
constexpr std::uint16_t kChildClass = 33;
// FinishSignalActors only marks actors of this class.
constexpr std::uint16_t kSignalClass = 31;
// A Y code equal to this releases the child; every other code becomes a state change.
constexpr std::int32_t kReleaseChild = 5;
// Bounds the index b of StartMessageFrame; larger indexes write nothing.
constexpr std::size_t kFrameStateCount = 20;
constexpr std::uint8_t kFrameStart = 0x80;
// DistanceShake starts nothing beyond this distance, and its amplitude falls toward zero as the
// distance nears 2048.
constexpr std::int32_t kShakeReach = 2047;
// Counter value at which CounterPercent reports 100. For example, 3005 gives 3005 * 100 / 6010 =
// 50.
constexpr std::uint16_t kCounterFull = 6010;

// Save values as 8-bit or 16-bit sums: the counter keeps 16 bits, a byte 8.
void addSaveValue(RkSaveData& save, std::uint32_t x, std::int32_t delta) {
    // An index that saveValue rejects gives an empty result, and nothing is written.
    if (const auto v = saveValue(save, x))
        setSaveValue(save, x, static_cast<std::uint32_t>(wrapAdd(*v, delta)));
}

void addVar(RkVarBank& bank, std::uint32_t x, std::int32_t delta) {
    // The delta may be negative and the cast wraps mod 256, so var 3 with delta -5 becomes 254.
    if (varValid(x))
        bank.set(x, static_cast<std::uint8_t>(bank.get(x) + delta));
}

std::int16_t addYaw(std::int16_t yaw, std::int32_t delta) {
    // The sum is formed in 64 bits so a large delta cannot overflow before trunc16 reduces it to
    // the 16-bit yaw.
    return trunc16(std::int64_t{yaw} + delta);
}

// One of eight sectors of a bearing: 1 << ((bearing mod 4096) >> 9).
std::uint8_t sectorBit(std::int32_t bearing) {
    // For example, bearing 1100 gives 1100 >> 9 = 2 and bit 0x04. Bearing -512 masks to 3584,
    // which gives sector 7 and bit 0x80, so negative bearings need no extra handling.
    return static_cast<std::uint8_t>(1u << (((bearing & kAngleMask) >> 9) & 7));
}

std::int32_t bearing(const V3& from, const V3& to) {
    // Only the x and z deltas count, so height never changes the bearing. The result points from
    // 'from' toward 'to'.
    return angleFromDelta(wrapSub(to.x, from.x), wrapSub(to.z, from.z));
}

}  // namespace

// V is the only letter whose result is not a fixed 0; it passes on whatever actorCommand returns.
std::uint32_t RkWorld::runAction(RkActor& actor, const ScriptCommand& c) {
    switch (c.letter) {
        case 'S':
            actionS(actor, c);
            return 0;
        case 'U':
            actionU(actor, c);
            return 0;
        case 'Y':
            actionY(actor, c);
            return 0;
        case '_':
            actionCamera(actor, c);
            return 0;
        case 'V':
            return actorCommand(actor, c);
        default:
            // An unknown letter is recorded as itself and counts as an action
            // that returned 0.
            unsupported.insert(std::string(1, static_cast<char>(c.letter)));
            return 0;
    }
}

// activePlayer 1 picks slot 1, and any other value, including 0, picks slot 0.
RkActor& RkWorld::activePlayerActor() {
    return players[activePlayer == 1 ? 1 : 0];
}

// Always the slot that activePlayerActor does not return.
RkActor& RkWorld::otherPlayerActor() {
    return players[activePlayer == 1 ? 0 : 1];
}

// Operands are three 16-bit words. a8, the low byte of a, is what the byte-wide writes store, so a
// = 0x1234 stores 0x34.
void RkWorld::actionS(RkActor& actor, const ScriptCommand& c) {
    const std::uint16_t op = c.u16At(0);
    const std::uint16_t a = c.u16At(2);
    const std::uint16_t b = c.u16At(4);
    const std::uint8_t a8 = static_cast<std::uint8_t>(a);
    switch (static_cast<SOp>(op)) {
        // These ops do nothing and, unlike the default case, are not recorded as unsupported.
        case SOp::Ignored0:
        case SOp::Ignored39:
        case SOp::Ignored40:
        case SOp::Ignored42:
        case SOp::Ignored43:
        case SOp::Ignored48:
        case SOp::Ignored130:
        case SOp::Ignored131:
        case SOp::Ignored134:
            break;
        case SOp::NegateVar:
            if (varValid(b))
                varBank.set(b, static_cast<std::uint8_t>(0u - varBank.get(b)));
            break;
        case SOp::OrVar:
            if (varValid(b))
                varBank.set(b, varBank.get(b) | a8);
            break;
        case SOp::OrSave:
            save.setBankByte(b, save.bankByte(b) | a8);
            break;
        case SOp::AndVar:
            if (varValid(b))
                varBank.set(b, varBank.get(b) & a8);
            break;
        case SOp::AndSave:
            save.setBankByte(b, save.bankByte(b) & a8);
            break;
        case SOp::RandomVar:
        case SOp::RandomSave: {
            // a = 0 would divide by zero: the generator does not advance.
            if (a == 0) {
                unsupported.insert(fmt::format("S{}", op));
                break;
            }
            // The draw is cut to 15 bits and then reduced mod a. A result above 255 keeps only its
            // low byte, since a may be as large as 65535. RandomVar still advances the generator
            // when b is not a valid variable.
            const auto v = static_cast<std::uint8_t>((randomDraw(randomState) & 0x7fff) % a);
            if (static_cast<SOp>(op) == SOp::RandomVar) {
                if (varValid(b))
                    varBank.set(b, v);
            } else {
                save.setBankByte(b, v);
            }
            break;
        }
        case SOp::SetVar:
            if (varValid(b))
                varBank.set(b, a8);
            break;
        case SOp::SetSave:
            // Unlike the byte writes, this passes the full 16-bit a, so a counter index can take
            // values above 255.
            setSaveValue(save, b, a);
            break;
        case SOp::CopyVar:
            // Both indexes must be valid, or nothing is copied.
            if (varValid(a) && varValid(b))
                varBank.set(b, varBank.get(a));
            break;
        case SOp::IncrementTwo:
            // b is incremented before a, so when a equals b that entry rises by 2.
            addSaveValue(save, b, 1);
            addSaveValue(save, a, 1);
            break;
        case SOp::ResetRoutineTicks:
            actor.routineTicks = 0;
            break;
        case SOp::VarToSave:
            if (varValid(a))
                save.setBankByte(b, varBank.get(a));
            break;
        case SOp::SaveToVar:
            if (bankValid(a) && varValid(b))
                varBank.set(b, save.bankByte(a));
            break;
        case SOp::StartSound:
        case SOp::StopSound:
            // Actor ids are offset by one for the sound call. Mode 1 is used for StartSound and
            // mode 2 for StopSound, and the shared random state goes along with them.
            audio.triggerSound(actor.id + 1, static_cast<std::int16_t>(a),
                               static_cast<SOp>(op) == SOp::StartSound ? 1u : 2u, randomState);
            break;
        case SOp::AddVar:
            addVar(varBank, b, a);
            break;
        case SOp::AddSave:
            addSaveValue(save, b, a);
            break;
        case SOp::TurnYaw:
            // a counts in steps of 16 and b adds single units: a = 2, b = 3 turns by 35.
            actor.angles[1] = addYaw(actor.angles[1], std::int32_t{a} * 16 + b);
            break;
        case SOp::SubtractVar:
            addVar(varBank, b, -std::int32_t{a});
            break;
        case SOp::SubtractSave:
            addSaveValue(save, b, -std::int32_t{a});
            break;
        case SOp::StartMessage:
            // Only this op and StartMessageFromVar keep the start result in messageResult.
            // StartSixMessages discards its six results.
            messageResult = startMessage(a, static_cast<std::int16_t>(b));
            break;
        case SOp::StartSixMessages:
            // Six messages, 12..17; the one whose number matches the save
            // byte's value 1..6 is swapped for its alternative 18..23.
            for (std::uint16_t k = 0; k < 6; ++k)
                startMessage(
                    static_cast<std::uint16_t>(bankValid(b) && save.bankByte(b) == k + 1 ? k + 18 : k + 12),
                    0);
            break;
        case SOp::FinishSignalActors:
            // a = 0xffff finishes every signal actor. Any other a is compared with the low 16 bits
            // of entityId.
            for (RkActor* t : std::vector<RkActor*>(activeActors()))
                if (t->actorClass == kSignalClass &&
                    (a == 0xffff || static_cast<std::uint16_t>(t->entityId) == a))
                    t->flagsA |= kRkFlagsAFinished;
            break;
        case SOp::StartMessageFromVar:
            if (varValid(b))
                messageResult = startMessage(varBank.get(b), 0);
            break;
        case SOp::TurnYawByVar:
            if (varValid(b))
                actor.angles[1] =
                    addYaw(actor.angles[1], std::int32_t{static_cast<std::int8_t>(varBank.get(b))} * 16);
            break;
        case SOp::Shake:
            // The phase restarts only when no shake is running, so a Shake issued during another
            // keeps its phase and replaces only speed and amplitude.
            if (shakeAmplitude == 0)
                shakePhase = 0;
            shakeSpeed = trunc16(std::int32_t{a} * 11);
            shakeAmplitude = static_cast<std::int16_t>(b);
            break;
        case SOp::FinishChildren: {
            // Detaching changes nothing in the list, but the walk is on a copy
            // like every walk that calls out.
            const std::vector<RkActor*> list = activeActors();
            for (RkActor* t : list)
                if (t->parentId == actor.id) {
                    // The actor is marked finished before detachActor runs, so the detach sees it
                    // already finished.
                    t->flagsA |= kRkFlagsAFinished;
                    detachActor(*t);
                }
            break;
        }
        case SOp::DistanceShake: {
            // A running shake is never overridden by a distance shake.
            if (shakeAmplitude != 0)
                break;
            std::array<std::int64_t, 3> d{std::llabs(std::int64_t{actor.position.x} - camLookA.x),
                                          std::llabs(std::int64_t{actor.position.y} - camLookA.y),
                                          std::llabs(std::int64_t{actor.position.z} - camLookA.z)};
            std::sort(d.begin(), d.end());
            // Approximates the straight-line distance as the largest axis plus a quarter of the
            // other two: (100, 200, 1000) gives 1000 + 75 = 1075.
            const std::int64_t dist = d[2] + ((d[0] + d[1]) >> 2);
            if (dist > kShakeReach)
                break;
            shakePhase = 0;
            shakeSpeed = trunc16(std::int32_t{a} * 11);
            const std::int64_t amp = static_cast<std::int16_t>(b);
            // Linear falloff with integer division. Amplitude 1000 at distance 1075 gives 1000 -
            // 1075000 / 2048 = 1000 - 524 = 476.
            shakeAmplitude = trunc16(amp - (dist * amp) / 2048);
            break;
        }
        case SOp::FadeColour:
            // Only components 0..2 exist; a larger b is ignored.
            if (b <= 2)
                fadeRgb[b] = a8;
            break;
        case SOp::Fade:
            // a = 0 and a = 1 start opposite fades, one running progress up from 0 and the other
            // down from 4096. Any other a leaves the fade untouched.
            if (a == 0) {
                fadeState = 1;
                fadeStep = 256;
                fadeProgress = 0;
                fadeLevel = 4096;
            } else if (a == 1) {
                fadeState = 2;
                fadeStep = 256;
                fadeProgress = 4096;
                fadeLevel = 0;
            }
            break;
        case SOp::FastFade:
            // Same start values as a = 0, but with a step four times larger.
            fadeState = 0x41;
            fadeStep = 1024;
            fadeProgress = 0;
            fadeLevel = 4096;
            break;
        case SOp::HurtActivePlayer: {
            RkActor& p = activePlayerActor();
            // Damage lands only when there is no block, pause, fade or held camera. It then sets
            // lookBlock to 30, which refuses further hits while lookBlock stays positive.
            if (lookBlock <= 0 && pauseBlocked == 0 && fadeState == 0 &&
                (p.flagsA & kRkFlagsACameraHeld) == 0) {
                p.pendingDamage = static_cast<std::int16_t>(a);
                p.flagsA |= kRkFlagsAHitByOther;
                lookBlock = 30;
                actor.flagsB |= 2;
            }
            break;
        }
        case SOp::ClearCameraControl2000:
            cameraControl &= ~0x2000u;
            break;
        case SOp::SetCameraControl2000:
            cameraControl |= 0x2000;
            break;
        case SOp::Music:
            // a = 1 switches the state on and stores musicSaveByte. a = 0 acts only if the state
            // is nonzero, and only then calls stepMusic. Any other a sets state 8 and requests a -
            // 102, so a = 105 requests 3.
            if (a == 1) {
                musicRequest = 0;
                varBank.set(kRkVarMusicState, 1);
                save[kRkSaveMusic] = musicSaveByte;
            } else if (a == 0) {
                musicRequest = 0;
                if (varBank.get(kRkVarMusicState) != 0) {
                    varBank.set(kRkVarMusicState, 0);
                    save[kRkSaveMusic] = musicSaveByte;
                    stepMusic();
                }
            } else {
                varBank.set(kRkVarMusicState, 8);
                musicRequest = static_cast<std::uint8_t>(a - 102);
            }
            break;
        case SOp::SetCameraControl200000:
            cameraControl |= 0x200000;
            break;
        case SOp::ClearCameraControl200000:
            cameraControl &= ~0x200000u;
            break;
        case SOp::SetCameraControl1:
            cameraControl |= 0x1;
            break;
        case SOp::SetCameraControl10:
            cameraControl |= 0x10;
            break;
        case SOp::SetCameraControl4:
            cameraControl |= 0x4;
            break;
        case SOp::StartMessageFrame:
            // A frame starts with the fixed start byte and the low byte of a.
            if (b < kFrameStateCount)
                messageFrameState[b] = {kFrameStart, a8};
            break;
        case SOp::BearingToTarget:
        case SOp::BearingFromTarget: {
            // The variable is checked first, so an invalid b skips the actor lookup entirely.
            if (!varValid(b))
                break;
            RkActor* t = selectActor(actor, a);
            if (t == nullptr)
                break;
            // To: the bearing from the actor to the target, relative to the actor's own yaw. From:
            // the bearing from the target to the actor, relative to the target's yaw. Either way,
            // only the sector bit is stored.
            const std::int32_t r = static_cast<SOp>(op) == SOp::BearingToTarget
                                       ? wrapSub(bearing(actor.position, t->position), actor.angles[1])
                                       : wrapSub(bearing(t->position, actor.position), t->angles[1]);
            varBank.set(b, sectorBit(r));
            break;
        }
        case SOp::BringOtherPlayer:
            bringOtherPlayer(actor);
            break;
        case SOp::SwitchPlayer: {
            RkActor& other = otherPlayerActor();
            // A switch needs both low bits of the down byte clear, and a must be 0 or the other
            // player's entity id. Both players are then marked switching in the same step.
            if ((save[kRkSavePlayerDown] & 0x3) == 0 &&
                (a == 0 || a == static_cast<std::uint16_t>(other.entityId))) {
                save[kRkSaveOptions] ^= kRkOptionVork;
                players[0].flagsC |= kRkFlagsCSwitching;
                players[1].flagsC |= kRkFlagsCSwitching;
            }
            break;
        }
        case SOp::ScaleFromVars:
            if (varValid(a) && varValid(b)) {
                // The two variables form a 16-bit value, a high and b low, which is then
                // multiplied by 16. a = 1, b = 0 gives 256 * 16 = 4096 on every axis.
                const std::int16_t s = trunc16((std::int32_t{varBank.get(a)} * 256 + varBank.get(b)) * 16);
                actor.scale = {s, s, s};
            }
            break;
        case SOp::SelectBox:
            // Only an in-range index different from the current one is taken. Bit 1 of b becomes
            // boxSnap: b = 2 gives 1, b = 1 gives 0.
            if (a < actor.boxes.size() && std::int32_t{a} != actor.boxIndex) {
                actor.boxIndex = a;
                actor.boxPending = 1;
                actor.boxSnap = static_cast<std::uint8_t>((b >> 1) & 1u);
            }
            break;
        case SOp::ResetAttachPart:
            actor.attachPartIndex = 0;
            break;
        case SOp::FaceCameraYaw:
            // Pitch and roll are zeroed and the yaw comes from the camera.
            actor.angles = {0, static_cast<std::int16_t>(cameraYaw), 0};
            lookState = 0;
            break;
        case SOp::SetVariableScale:
            variableScale = static_cast<std::int8_t>(a8);
            break;
        case SOp::AddVarToVar:
            // The value of variable a is added to variable b. addVar checks b and wraps the result
            // to a byte.
            if (varValid(a))
                addVar(varBank, b, varBank.get(a));
            break;
        case SOp::AddSaveToSave:
            if (const auto w = saveValue(save, a)) {
                // The sum at a byte keeps eight bits, at a counter sixteen.
                addSaveValue(save, b, *w);
            }
            break;
        case SOp::AddSaveToVar:
            if (bankValid(a))
                addVar(varBank, b, save.bankByte(a));
            break;
        case SOp::SetSaveFlag: {
            // a = 0xffff stands for the acting actor's own saveBit. Any nonzero b sets the flag
            // and 0 clears it.
            const std::uint32_t n = a == 0xffff ? actor.saveBit : a;
            setSaveFlag(save, n, b != 0);
            break;
        }
        case SOp::SetEngineWordA:
            engineWordA = a;
            break;
        case SOp::SetupLevelEffect:
            setupLevelEffect(a, b);
            break;
        case SOp::SetEngineWordB:
            engineWordB = a;
            break;
        case SOp::SetupEmitter:
            setupEmitter(actor, a, b);
            break;
        case SOp::SetEngineFlag:
            engineFlag = 1;
            break;
        case SOp::ClearCamFollowOne:
            camFlags &= ~0x80u;
            break;
        case SOp::SetCamFollowOne:
            camFlags |= 0x80;
            break;
        case SOp::SetPauseValue:
            pauseValue = a8;
            break;
        case SOp::SetTag56: {
            // When b equals the actor's own entity id, the actor is used without a lookup.
            // Otherwise b is sign-extended before selectActor, so 0xffff becomes 0xffffffff.
            RkActor* t =
                static_cast<std::uint16_t>(actor.entityId) == b
                    ? &actor
                    : selectActor(actor,
                                  static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(b)}));
            if (t != nullptr)
                t->tag56 = a8;
            break;
        }
        case SOp::Push:
            // a goes to push x and b to push z. Both are unsigned, so each adds 0..65535 before
            // trunc16.
            actor.push[0] = trunc16(std::int32_t{actor.push[0]} + a);
            actor.push[2] = trunc16(std::int32_t{actor.push[2]} + b);
            break;
        case SOp::SetSaveBit:
            if (RkActor* t = selectActor(actor, b))
                t->saveBit = a;
            break;
        case SOp::CounterPercent: {
            // Reads counter 2 and stores its share of kCounterFull as a whole percent capped at
            // 100.
            const std::uint32_t full = counterAt(save, 2);
            save.setBankByte(
                b, static_cast<std::uint8_t>(full >= kCounterFull ? 100 : full * 100 / kCounterFull));
            break;
        }
        case SOp::ClearEmitters:
            // b is read as signed, so 0xffff means -1 and clears every emitter.
            clearEmitters(static_cast<std::int16_t>(b));
            break;
        default:
            unsupported.insert(fmt::format("S{}", op));
            break;
    }
}

// Revives the other player only if it is dead. It is placed on the acting actor, with flags and
// velocity cleared and health 6.
void RkWorld::bringOtherPlayer(RkActor& actor) {
    RkActor& other = otherPlayerActor();
    if ((other.flagsA & kRkFlagsADead) == 0)
        return;
    other.position = actor.position;
    other.flagsA = 0;
    other.flagsB = 0;
    other.flagsC = 0;
    other.velocity = {};
    other.health = 6;
    save[kRkSavePlayerDown] &= static_cast<std::uint8_t>(~0x3u);
    // Entity 2 sets the first timer and entity 3 the second; any other id sets no timer.
    if (other.entityId == 2)
        playerTimers[0] = 0x40;
    else if (other.entityId == 3)
        playerTimers[1] = 0x80;
    other.flagsC |= kRkFlagsCRecovering;
    other.transitionIndex = -1;
    // The first transition keyed 1 is chosen; with none, the index stays -1.
    for (std::size_t i = 0; i < other.transitions.size(); ++i)
        if (other.transitions[i].key == 1) {
            other.transitionIndex = static_cast<std::int32_t>(i);
            break;
        }
}

// Operands are three 32-bit words.
void RkWorld::actionU(RkActor& actor, const ScriptCommand& c) {
    const std::uint32_t op = c.u32At(0);
    const std::uint32_t v = c.u32At(4);
    const std::uint32_t selector = c.u32At(8);
    // Surface ops are routed before any actor lookup, so their selector is never treated as an
    // actor selector.
    if (op >= static_cast<std::uint32_t>(UOp::FirstSurfaceOp)) {
        surfaceOperation(op, v, selector);
        return;
    }
    if (static_cast<UOp>(op) == UOp::Unsupported19 || static_cast<UOp>(op) == UOp::Unsupported21) {
        unsupported.insert(fmt::format("U{}", op));
        return;
    }
    // plain is the selector with the entity bit removed. It serves both as the actor selector and
    // as the entity id to match.
    const std::uint32_t plain = selector & ~kRkSelectorEntity;
    // Even the entity form applies nothing unless the selector names someone.
    RkActor* target = selectActor(actor, plain);
    if (target == nullptr)
        return;
    std::vector<RkActor*> targets;
    // The entity form applies to every active actor whose sign-extended entityId equals plain. The
    // actor found above only permits the walk and is not itself added.
    if (selector & kRkSelectorEntity) {
        for (RkActor* t : activeActors())
            if (static_cast<std::uint32_t>(std::int32_t{t->entityId}) == plain)
                targets.push_back(t);
    } else {
        targets.push_back(target);
    }
    for (RkActor* t : targets) {
        switch (static_cast<UOp>(op)) {
            case UOp::OrFlagsA:
                t->flagsA |= v;
                break;
            case UOp::OrFlagsB:
                t->flagsB |= v;
                break;
            case UOp::OrFlagsC:
                t->flagsC |= v;
                break;
            case UOp::ClearFlagsA:
                t->flagsA &= ~v;
                break;
            case UOp::ClearFlagsB:
                t->flagsB &= ~v;
                break;
            case UOp::ClearFlagsC:
                t->flagsC &= ~v;
                break;
            case UOp::OrKindFlags:
                t->kindFlags |= v;
                break;
            case UOp::OrMoveFlags:
                t->moveFlags |= v;
                break;
            case UOp::OrCollideFlags:
                t->collideFlags |= v;
                break;
            case UOp::ClearKindFlags:
                t->kindFlags &= ~v;
                break;
            case UOp::ClearMoveFlags:
                t->moveFlags &= ~v;
                break;
            case UOp::ClearCollideFlags:
                t->collideFlags &= ~v;
                break;
            case UOp::SetContactWord:
                t->contactWord = static_cast<std::uint16_t>(v);
                break;
            case UOp::SetYaw:
                // Only the angle bits of v are kept.
                t->angles[1] = static_cast<std::int16_t>(v & kAngleMask);
                break;
            case UOp::SetVelocityX:
            case UOp::SetVelocityY:
            case UOp::SetVelocityZ:
                // The component is op - 14. The low 16 bits of v are sign-extended and scaled by
                // 16, so 0xFFFF gives -16.
                t->velocity[op - 14] = std::int32_t{static_cast<std::int16_t>(v)} * 16;
                break;
            case UOp::SetTag69:
                t->tag69 = static_cast<std::uint16_t>(v);
                break;
            case UOp::SetEntityId:
                t->entityId = static_cast<std::int16_t>(v);
                break;
            case UOp::ClaimSlot:
                claimSlot(*t);
                break;
            case UOp::SetViewDistance:
                t->viewDistance = static_cast<std::uint16_t>(v);
                break;
            case UOp::OrEventWordC:
                t->eventWords[2] |= v;
                break;
            case UOp::ClearEventWordC:
                t->eventWords[2] &= ~v;
                break;
            // Ops without a case change nothing on any target.
            default:  // 22
                break;
        }
    }
}

// Selector kAllSurfaces matches every surface; any other value matches surfaces whose words[2]
// equals it. OrSurfaceCode and ClearSurfaceCode edit the code, and every other accepted op writes
// v into word 0.
void RkWorld::surfaceOperation(std::uint32_t op, std::uint32_t v, std::uint32_t selector) {
    if (static_cast<UOp>(op) == UOp::SurfaceUnsupported27 ||
        op >= static_cast<std::uint32_t>(UOp::FirstUnsupportedSurfaceOp)) {
        unsupported.insert(fmt::format("U{}", op));
        return;
    }
    if (static_cast<UOp>(op) == UOp::SurfaceIgnored)
        return;
    for (std::size_t i = 0; i < collision.surfaces.size(); ++i) {
        const RkCollisionSurface& s = collision.surfaces[i];
        if (selector != kAllSurfaces && s.words[2] != selector)
            continue;
        if (static_cast<UOp>(op) == UOp::OrSurfaceCode)
            setSurfaceCode(i, s.code | v);
        else if (static_cast<UOp>(op) == UOp::ClearSurfaceCode)
            setSurfaceCode(i, s.code & ~v);
        else
            setSurfaceWord(i, 0, static_cast<std::uint16_t>(v));
    }
}

// Only the first active child of class kChildClass whose parent is this actor is used; with no
// such child, the code is ignored.
void RkWorld::actionY(RkActor& actor, const ScriptCommand& c) {
    const auto code = static_cast<std::int32_t>(c.u32At(0));
    RkActor* child = nullptr;
    for (RkActor* t : activeActors())
        if (t->parentId == actor.id && t->actorClass == kChildClass) {
            child = t;
            break;
        }
    if (child == nullptr)
        return;
    if (code == kReleaseChild) {
        child->flagsA |= kRkFlagsAFinished;
        detachActor(*child);
    } else {
        // A negative code becomes a large unsigned state number here.
        changeState(*child, static_cast<std::uint32_t>(code));
    }
}

// Takes a point either from a selected actor, when the top flag bit is set, or from the operand
// halves. It then applies flag groups in order: the point targets, the 0x80000 toggle, and finally
// exactly one tuning or reset action.
void RkWorld::actionCamera(RkActor& actor, const ScriptCommand& c) {
    const std::uint32_t f = c.u32At(0);
    // K is read as a whole 32-bit word, while the literal point below uses only its low half as y.
    const auto k = static_cast<std::int32_t>(c.u32At(8));
    V3 p;
    if (f & 0x80000000u) {
        RkActor* t = selectActor(actor, c.u32At(12));
        if (t == nullptr)
            return;
        p = t->position;
    } else {
        p = {static_cast<std::int16_t>(c.u16At(4)), static_cast<std::int16_t>(c.u16At(8)),
             static_cast<std::int16_t>(c.u16At(12))};
    }
    if (f & 0x20000000)
        cameraControl |= 0x20;
    // Bit 0x1 stores point A; when it is clear, bit 0x4 drops A's control bits instead. Bits 0x20
    // and 0x40 add extra control bits only when a point is stored.
    if (f & 0x1) {
        cameraPointA = p;
        cameraControl |= 0x400;
        if (f & 0x20)
            cameraControl |= 0x4000;
        if (f & 0x40)
            cameraControl |= 0x10000;
    } else if (f & 0x4) {
        cameraControl &= ~0x4400u;
    }
    if (f & 0x2) {
        cameraPointB = p;
        cameraControl |= 0x800;
        if (f & 0x20)
            cameraControl |= 0x8000;
        if (f & 0x40)
            cameraControl |= 0x8;
    } else if (f & 0x8) {
        cameraControl &= ~0x8800u;
    }
    // A nonzero K sets 0x80000 and zero clears it.
    if (f & 0x40000000) {
        if (k != 0)
            cameraControl |= 0x80000;
        else
            cameraControl &= ~0x80000u;
    }
    // Any of bits 0x7c00 ends the action after the point and toggle work, so no tuning is touched.
    if (f & 0x7c00)
        return;
    // The first matching bit picks the tuning value K replaces.
    struct Tune {
        std::uint32_t bit;
        int index;
    };
    static constexpr std::array<Tune, 11> kTunes{{{0x8000, 2},
                                                  {0x10000, 3},
                                                  {0x20000, 4},
                                                  {0x40000, 5},
                                                  {0x80000, -1},
                                                  {0x200000, 6},
                                                  {0x400000, 7},
                                                  {0x800000, 8},
                                                  {0x1000000, 9},
                                                  {0x2000000, 10},
                                                  {0x4000000, 11}}};
    // For example, f = 0x30000 matches 0x10000 first and writes K to tuning 3. The 0x80000 entry,
    // index -1, ends the action without writing anything.
    for (const Tune& t : kTunes)
        if (f & t.bit) {
            if (t.index >= 0)
                cameraTuning[static_cast<std::size_t>(t.index)] = k;
            return;
        }
    // Only the first of these branches that matches runs, and only when no table bit was set.
    if (f & 0x8000000) {
        cameraTuning[0] = k;
        cameraTuning[1] = k;
    } else if (f & 0x10000000) {
        snapBehind(activePlayerActor());
    } else if (f & 0x100000) {
        cameraTuning = kRkCameraTuning;
        cameraBlend = 4096;
        camSplitTicks = 0;
    } else if (f & 0x80) {
        // Keeps only the bits present in the mask and clears all others.
        cameraControl &= 0xffee23d7u;
    } else if (f & 0x100) {
        cameraControl |= 0x100000;
    }
}

// Uses the emitter this actor owns. When it owns none, every write falls on emitters[0].
void RkWorld::setupEmitter(RkActor& actor, std::uint16_t op, std::uint16_t value) {
    Emitter* owned = &emitters[0];
    for (Emitter& e : emitters)
        if (e.owner == actor.id) {
            owned = &e;
            break;
        }
    Emitter& em = *owned;
    // e, the low byte, goes to byte fields; sv, the signed word, goes to 16-bit fields.
    const auto e = static_cast<std::uint8_t>(value);
    const auto sv = static_cast<std::int16_t>(value);
    // Bits 0x100, 0x200, 0x400 pick the components a vector operation writes.
    auto byMask = [op](auto& three, auto v) {
        for (unsigned i = 0; i < 3; ++i)
            if (op & (0x100u << i))
                three[i] = v;
    };
    switch (static_cast<EmitterOp>(op & 0xff)) {
        case EmitterOp::ColourA:
            byMask(em.colourA, e);
            break;
        case EmitterOp::ColourB:
            byMask(em.colourB, e);
            break;
        case EmitterOp::TotalFrames:
            em.totalFrames = e;
            // The ramp steps depend on the frame count, so they are recomputed as soon as the
            // count changes.
            computeRampSteps(em, -1);
            break;
        case EmitterOp::BurstCount:
            em.burstCount = e;
            break;
        case EmitterOp::Speed:
            em.emitSpeed = sv;
            break;
        case EmitterOp::SpreadAngle:
            em.spreadAngle = sv;
            break;
        case EmitterOp::Damping:
            em.extraB = sv;
            break;
        case EmitterOp::Owner:
            // First every emitter owned by this actor is released. A value with bit 0x8000 set, or
            // one out of range, then leaves the actor owning none.
            for (Emitter& other : emitters)
                if (other.owner == actor.id)
                    other.owner = -1;
            if ((value & 0x8000) == 0 && value < kRkEmitterCount)
                emitters[value].owner = actor.id;
            break;
        case EmitterOp::PhaseSpan:
            // 0 is stored as 1, so the span is never zero.
            em.phaseSpan = e == 0 ? 1 : e;
            break;
        case EmitterOp::Source:
            em.sourceActor = actor.id;
            // A nonzero value, or an actor with no attach part, leaves the source part at -1.
            em.sourcePart = value != 0 || actor.attachPartIndex < 0 ? -1 : actor.attachPartIndex;
            break;
        case EmitterOp::Mode:
            em.emitMode = value;
            break;
        case EmitterOp::Resource: {
            const auto it = emitterResources.find(value);
            if (it != emitterResources.end() && it->second.resource >= 0) {
                em.resource = it->second.resource;
                em.resourceByte = it->second.value;
            } else {
                // Without a usable resource, the mode keeps all bits but 0x70 and has 0x40 set, so
                // 0x0035 becomes 0x0045.
                em.emitMode = static_cast<std::uint16_t>((em.emitMode & 0xff8f) | 0x40);
            }
            break;
        }
        case EmitterOp::Channel1:
        case EmitterOp::Channel2:
        case EmitterOp::Channel3: {
            // The op's low byte minus 13 picks the channel. Bits 0x100..0x800 pick which fields
            // take the value, and the steps of that channel are then recomputed.
            const int ch = (op & 0xff) - 13;
            RampChannel& r = em.channels[static_cast<std::size_t>(ch)];
            if (op & 0x100)
                r.start = sv;
            if (op & 0x200)
                r.middle = sv;
            if (op & 0x400)
                r.end = sv;
            if (op & 0x800)
                r.middleFrame = static_cast<std::int8_t>(e);
            computeRampSteps(em, ch);
            break;
        }
        case EmitterOp::VectorA:
            byMask(em.pull, sv);
            break;
        case EmitterOp::SizeJitter:
            em.sizeJitter = sv;
            break;
        case EmitterOp::ExtraA:
            em.extraA = sv;
            break;
        case EmitterOp::VectorB:
            byMask(em.origin, sv);
            break;
        case EmitterOp::FlagA:
            em.flagA = e;
            break;
        case EmitterOp::ParticleMark:
            em.particleMark = e;
            break;
        case EmitterOp::FlagC:
            em.flagC = e;
            break;
        default:
            break;
    }
}

void RkWorld::clearEmitters(std::int16_t which) {
    auto clear = [this](Emitter& e) {
        // Cleared particles are counted back into particlePool.
        particlePool += e.particles.size();
        e.particles.clear();
    };
    // -1 clears every emitter. Single indexes start at 1, so emitters[0] is cleared only through
    // -1.
    if (which == -1) {
        for (Emitter& e : emitters)
            clear(e);
    } else if (which >= 1 && static_cast<std::size_t>(which) < kRkEmitterCount) {
        clear(emitters[static_cast<std::size_t>(which)]);
    }
}

// The lowest set bit among the first ten chooses the single action; higher bits in the same op are
// ignored.
void RkWorld::setupLevelEffect(std::uint16_t op, std::uint16_t value) {
    RkLevelEffect& l = levelEffect;
    if (op & 0x1) {
        l.flags |= 0x2;
        l.current = l.full;
    } else if (op & 0x2) {
        // Keeps only bit 0x1 and clears every other flag.
        l.flags &= 0x1;
    } else if (op & 0x4) {
        l.flags |= 0x2;
        l.current = 0;
        l.goal = l.full;
    } else if (op & 0x8) {
        l.flags |= 0x4;
        l.goal = 0;
    } else if (op & 0x10) {
        if (l.flags & 0x1) {
            l.current = l.goal = l.full;
        } else {
            // With bit 0x1 clear, value becomes the new full level. With it set, value is ignored
            // and the levels snap to full.
            l.full = l.current = l.goal = value;
        }
    } else if (op & 0x20) {
        // Clamped to full: value 500 with full 300 gives 300.
        l.current = l.goal = std::min(value, l.full);
    } else if (op & 0x40) {
        l.goal = std::min(l.full, value);
    } else if (op & 0x80) {
        l.offsetA = static_cast<std::int16_t>(value);
    } else if (op & 0x100) {
        l.offsetB = static_cast<std::int16_t>(value);
    } else if (op & 0x200) {
        l.offsetC = static_cast<std::int16_t>(value);
    }
}

}  // namespace tn::game
