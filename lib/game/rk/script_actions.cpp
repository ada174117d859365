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
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

constexpr std::uint32_t kSelectorEntityAll = 0x20000000;
constexpr std::uint32_t kAllSurfaces = 0x80000000;
constexpr std::uint16_t kChildClass = 33;
constexpr std::uint16_t kSignalClass = 31;
constexpr std::int32_t kReleaseChild = 5;
constexpr std::size_t kSaveDownBits = 162;
constexpr std::size_t kFrameStateCount = 20;
constexpr std::uint8_t kFrameStart = 0x80;
constexpr std::int32_t kShakeReach = 2047;
constexpr std::uint16_t kCounterFull = 6010;

// Save values as 8-bit or 16-bit sums: the counter keeps 16 bits, a byte 8.
void addSaveValue(RkSaveData& save, std::uint32_t x, std::int32_t delta) {
    if (const auto v = saveValue(save, x))
        setSaveValue(save, x, static_cast<std::uint32_t>(wrapAdd(*v, delta)));
}

void addVar(RkVarBank& bank, std::uint32_t x, std::int32_t delta) {
    if (varValid(x))
        bank.set(x, static_cast<std::uint8_t>(bank.get(x) + delta));
}

std::int16_t addYaw(std::int16_t yaw, std::int32_t delta) {
    return trunc16(std::int64_t{yaw} + delta);
}

// One of eight sectors of a bearing: 1 << ((bearing mod 4096) >> 9).
std::uint8_t sectorBit(std::int32_t bearing) {
    return static_cast<std::uint8_t>(1u << (((bearing & kAngleMask) >> 9) & 7));
}

std::int32_t bearing(const V3& from, const V3& to) {
    return angleFromDelta(wrapSub(to.x, from.x), wrapSub(to.z, from.z));
}

}  // namespace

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

RkActor& RkWorld::activePlayerActor() {
    return players[activePlayer == 1 ? 1 : 0];
}

RkActor& RkWorld::otherPlayerActor() {
    return players[activePlayer == 1 ? 0 : 1];
}

void RkWorld::actionS(RkActor& actor, const ScriptCommand& c) {
    const std::uint16_t op = c.u16At(0);
    const std::uint16_t a = c.u16At(2);
    const std::uint16_t b = c.u16At(4);
    const std::uint8_t a8 = static_cast<std::uint8_t>(a);
    switch (op) {
        case 0:
        case 39:
        case 40:
        case 42:
        case 43:
        case 48:
        case 130:
        case 131:
        case 134:
            break;
        case 1:
            if (varValid(b))
                varBank.set(b, static_cast<std::uint8_t>(0u - varBank.get(b)));
            break;
        case 3:
            if (varValid(b))
                varBank.set(b, varBank.get(b) | a8);
            break;
        case 4:
            save.setBankByte(b, save.bankByte(b) | a8);
            break;
        case 5:
            if (varValid(b))
                varBank.set(b, varBank.get(b) & a8);
            break;
        case 6:
            save.setBankByte(b, save.bankByte(b) & a8);
            break;
        case 7:
        case 8: {
            // a = 0 would divide by zero: the generator does not advance.
            if (a == 0) {
                unsupported.insert(fmt::format("S{}", op));
                break;
            }
            const auto v = static_cast<std::uint8_t>((randomDraw(randomState) & 0x7fff) % a);
            if (op == 7) {
                if (varValid(b))
                    varBank.set(b, v);
            } else {
                save.setBankByte(b, v);
            }
            break;
        }
        case 10:
            if (varValid(b))
                varBank.set(b, a8);
            break;
        case 11:
            setSaveValue(save, b, a);
            break;
        case 12:
            if (varValid(a) && varValid(b))
                varBank.set(b, varBank.get(a));
            break;
        case 15:
            addSaveValue(save, b, 1);
            addSaveValue(save, a, 1);
            break;
        case 16:
            actor.routineTicks = 0;
            break;
        case 17:
            if (varValid(a))
                save.setBankByte(b, varBank.get(a));
            break;
        case 18:
            if (bankValid(a) && varValid(b))
                varBank.set(b, save.bankByte(a));
            break;
        case 20:
        case 63:
            audio.triggerSound(actor.id + 1, static_cast<std::int16_t>(a), op == 20 ? 1u : 2u, randomState);
            break;
        case 21:
            addVar(varBank, b, a);
            break;
        case 22:
            addSaveValue(save, b, a);
            break;
        case 23:
            actor.angles[1] = addYaw(actor.angles[1], std::int32_t{a} * 16 + b);
            break;
        case 24:
            addVar(varBank, b, -std::int32_t{a});
            break;
        case 25:
            addSaveValue(save, b, -std::int32_t{a});
            break;
        case 30:
            messageResult = startMessage(a, static_cast<std::int16_t>(b));
            break;
        case 69:
            // Six messages, 12..17; the one whose number matches the save
            // byte's value 1..6 is swapped for its alternative 18..23.
            for (std::uint16_t k = 0; k < 6; ++k)
                startMessage(
                    static_cast<std::uint16_t>(bankValid(b) && save.bankByte(b) == k + 1 ? k + 18 : k + 12),
                    0);
            break;
        case 31:
            for (RkActor* t : std::vector<RkActor*>(activeActors()))
                if (t->actorClass == kSignalClass &&
                    (a == 0xffff || static_cast<std::uint16_t>(t->entityId) == a))
                    t->flagsA |= kRkFlagsAFinished;
            break;
        case 32:
            if (varValid(b))
                messageResult = startMessage(varBank.get(b), 0);
            break;
        case 34:
            if (varValid(b))
                actor.angles[1] =
                    addYaw(actor.angles[1], std::int32_t{static_cast<std::int8_t>(varBank.get(b))} * 16);
            break;
        case 41:
            if (shakeAmplitude == 0)
                shakePhase = 0;
            shakeSpeed = trunc16(std::int32_t{a} * 11);
            shakeAmplitude = static_cast<std::int16_t>(b);
            break;
        case 44: {
            // Detaching changes nothing in the list, but the walk is on a copy
            // like every walk that calls out.
            const std::vector<RkActor*> list = activeActors();
            for (RkActor* t : list)
                if (t->parentId == actor.id) {
                    t->flagsA |= kRkFlagsAFinished;
                    detachActor(*t);
                }
            break;
        }
        case 49: {
            if (shakeAmplitude != 0)
                break;
            std::array<std::int64_t, 3> d{std::llabs(std::int64_t{actor.position.x} - camLookA.x),
                                          std::llabs(std::int64_t{actor.position.y} - camLookA.y),
                                          std::llabs(std::int64_t{actor.position.z} - camLookA.z)};
            std::sort(d.begin(), d.end());
            const std::int64_t dist = d[2] + ((d[0] + d[1]) >> 2);
            if (dist > kShakeReach)
                break;
            shakePhase = 0;
            shakeSpeed = trunc16(std::int32_t{a} * 11);
            const std::int64_t amp = static_cast<std::int16_t>(b);
            shakeAmplitude = trunc16(amp - (dist * amp) / 2048);
            break;
        }
        case 50:
            if (b <= 2)
                fadeRgb[b] = a8;
            break;
        case 51:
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
        case 52:
            fadeState = 0x41;
            fadeStep = 1024;
            fadeProgress = 0;
            fadeLevel = 4096;
            break;
        case 53: {
            RkActor& p = activePlayerActor();
            if (lookBlock <= 0 && pauseBlocked == 0 && fadeState == 0 && (p.flagsA & 0x80000000u) == 0) {
                p.pendingDamage = static_cast<std::int16_t>(a);
                p.flagsA |= 0x4000000;
                lookBlock = 30;
                actor.flagsB |= 2;
            }
            break;
        }
        case 54:
            cameraControl &= ~0x2000u;
            break;
        case 55:
            cameraControl |= 0x2000;
            break;
        case 62:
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
        case 64:
            cameraControl |= 0x200000;
            break;
        case 65:
            cameraControl &= ~0x200000u;
            break;
        case 70:
            cameraControl |= 0x1;
            break;
        case 72:
            cameraControl |= 0x10;
            break;
        case 74:
            cameraControl |= 0x4;
            break;
        case 75:
            if (b < kFrameStateCount)
                messageFrameState[b] = {kFrameStart, a8};
            break;
        case 76:
        case 77: {
            if (!varValid(b))
                break;
            RkActor* t = selectActor(actor, a);
            if (t == nullptr)
                break;
            const std::int32_t r = op == 76 ? wrapSub(bearing(actor.position, t->position), actor.angles[1])
                                            : wrapSub(bearing(t->position, actor.position), t->angles[1]);
            varBank.set(b, sectorBit(r));
            break;
        }
        case 78:
            bringOtherPlayer(actor);
            break;
        case 79: {
            RkActor& other = otherPlayerActor();
            if ((save[kSaveDownBits] & 0x3) == 0 &&
                (a == 0 || a == static_cast<std::uint16_t>(other.entityId))) {
                save[kRkSaveOptions] ^= 0x4;
                players[0].flagsC |= 0x100;
                players[1].flagsC |= 0x100;
            }
            break;
        }
        case 80:
            if (varValid(a) && varValid(b)) {
                const std::int16_t s = trunc16((std::int32_t{varBank.get(a)} * 256 + varBank.get(b)) * 16);
                actor.scale = {s, s, s};
            }
            break;
        case 82:
            if (a < actor.boxes.size() && std::int32_t{a} != actor.boxIndex) {
                actor.boxIndex = a;
                actor.boxPending = 1;
                actor.boxSnap = static_cast<std::uint8_t>((b >> 1) & 1u);
            }
            break;
        case 83:
            actor.attachPartIndex = 0;
            break;
        case 87:
            actor.angles = {0, static_cast<std::int16_t>(cameraYaw), 0};
            lookState = 0;
            break;
        case 88:
            variableScale = static_cast<std::int8_t>(a8);
            break;
        case 89:
            if (varValid(a))
                addVar(varBank, b, varBank.get(a));
            break;
        case 90:
            if (const auto w = saveValue(save, a)) {
                // The sum at a byte keeps eight bits, at a counter sixteen.
                addSaveValue(save, b, *w);
            }
            break;
        case 94:
            if (bankValid(a))
                addVar(varBank, b, save.bankByte(a));
            break;
        case 106: {
            const std::uint32_t n = a == 0xffff ? actor.saveBit : a;
            setSaveFlag(save, n, b != 0);
            break;
        }
        case 109:
            engineWordA = a;
            break;
        case 110:
            setupLevelEffect(a, b);
            break;
        case 117:
            engineWordB = a;
            break;
        case 118:
            setupEmitter(actor, a, b);
            break;
        case 119:
            engineFlag = 1;
            break;
        case 120:
            camFlags &= ~0x80u;
            break;
        case 121:
            camFlags |= 0x80;
            break;
        case 126:
            pauseValue = a8;
            break;
        case 127: {
            RkActor* t =
                static_cast<std::uint16_t>(actor.entityId) == b
                    ? &actor
                    : selectActor(actor,
                                  static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(b)}));
            if (t != nullptr)
                t->tag56 = a8;
            break;
        }
        case 128:
            actor.push[0] = trunc16(std::int32_t{actor.push[0]} + a);
            actor.push[2] = trunc16(std::int32_t{actor.push[2]} + b);
            break;
        case 135:
            if (RkActor* t = selectActor(actor, b))
                t->saveBit = a;
            break;
        case 136: {
            const std::uint32_t full = counterAt(save, 2);
            save.setBankByte(
                b, static_cast<std::uint8_t>(full >= kCounterFull ? 100 : full * 100 / kCounterFull));
            break;
        }
        case 138:
            clearEmitters(static_cast<std::int16_t>(b));
            break;
        default:
            unsupported.insert(fmt::format("S{}", op));
            break;
    }
}

void RkWorld::bringOtherPlayer(RkActor& actor) {
    RkActor& other = otherPlayerActor();
    if ((other.flagsA & 0x2000000) == 0)
        return;
    other.position = actor.position;
    other.flagsA = 0;
    other.flagsB = 0;
    other.flagsC = 0;
    other.velocity = {};
    other.health = 6;
    save[kSaveDownBits] &= static_cast<std::uint8_t>(~0x3u);
    if (other.entityId == 2)
        playerTimers[0] = 0x40;
    else if (other.entityId == 3)
        playerTimers[1] = 0x80;
    other.flagsC |= 0x200;
    other.transitionIndex = -1;
    for (std::size_t i = 0; i < other.transitions.size(); ++i)
        if (other.transitions[i].key == 1) {
            other.transitionIndex = static_cast<std::int32_t>(i);
            break;
        }
}

void RkWorld::actionU(RkActor& actor, const ScriptCommand& c) {
    const std::uint32_t op = c.u32At(0);
    const std::uint32_t v = c.u32At(4);
    const std::uint32_t selector = c.u32At(8);
    if (op >= 26) {
        surfaceOperation(op, v, selector);
        return;
    }
    if (op == 19 || op == 21) {
        unsupported.insert(fmt::format("U{}", op));
        return;
    }
    const std::uint32_t plain = selector & ~kSelectorEntityAll;
    // Even the entity form applies nothing unless the selector names someone.
    RkActor* target = selectActor(actor, plain);
    if (target == nullptr)
        return;
    std::vector<RkActor*> targets;
    if (selector & kSelectorEntityAll) {
        for (RkActor* t : activeActors())
            if (static_cast<std::uint32_t>(std::int32_t{t->entityId}) == plain)
                targets.push_back(t);
    } else {
        targets.push_back(target);
    }
    for (RkActor* t : targets) {
        switch (op) {
            case 0:
                t->flagsA |= v;
                break;
            case 1:
                t->flagsB |= v;
                break;
            case 2:
                t->flagsC |= v;
                break;
            case 3:
                t->flagsA &= ~v;
                break;
            case 4:
                t->flagsB &= ~v;
                break;
            case 5:
                t->flagsC &= ~v;
                break;
            case 6:
                t->kindFlags |= v;
                break;
            case 7:
                t->moveFlags |= v;
                break;
            case 8:
                t->collideFlags |= v;
                break;
            case 9:
                t->kindFlags &= ~v;
                break;
            case 10:
                t->moveFlags &= ~v;
                break;
            case 11:
                t->collideFlags &= ~v;
                break;
            case 12:
                t->contactWord = static_cast<std::uint16_t>(v);
                break;
            case 13:
                t->angles[1] = static_cast<std::int16_t>(v & kAngleMask);
                break;
            case 14:
            case 15:
            case 16:
                t->velocity[op - 14] = std::int32_t{static_cast<std::int16_t>(v)} * 16;
                break;
            case 17:
                t->tag69 = static_cast<std::uint16_t>(v);
                break;
            case 18:
                t->entityId = static_cast<std::int16_t>(v);
                break;
            case 20:
                claimSlot(*t);
                break;
            case 23:
                t->viewDistance = static_cast<std::uint16_t>(v);
                break;
            case 24:
                t->eventWords[2] |= v;
                break;
            case 25:
                t->eventWords[2] &= ~v;
                break;
            default:  // 22
                break;
        }
    }
}

void RkWorld::surfaceOperation(std::uint32_t op, std::uint32_t v, std::uint32_t selector) {
    if (op == 27 || op >= 31) {
        unsupported.insert(fmt::format("U{}", op));
        return;
    }
    if (op == 26)
        return;
    for (std::size_t i = 0; i < collision.surfaces.size(); ++i) {
        const RkCollisionSurface& s = collision.surfaces[i];
        if (selector != kAllSurfaces && s.words[2] != selector)
            continue;
        if (op == 28)
            setSurfaceCode(i, s.code | v);
        else if (op == 29)
            setSurfaceCode(i, s.code & ~v);
        else
            setSurfaceWord(i, 0, static_cast<std::uint16_t>(v));
    }
}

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
        changeState(*child, static_cast<std::uint32_t>(code));
    }
}

void RkWorld::actionCamera(RkActor& actor, const ScriptCommand& c) {
    const std::uint32_t f = c.u32At(0);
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
    if (f & 0x40000000) {
        if (k != 0)
            cameraControl |= 0x80000;
        else
            cameraControl &= ~0x80000u;
    }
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
    for (const Tune& t : kTunes)
        if (f & t.bit) {
            if (t.index >= 0)
                cameraTuning[static_cast<std::size_t>(t.index)] = k;
            return;
        }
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
        cameraControl &= 0xffee23d7u;
    } else if (f & 0x100) {
        cameraControl |= 0x100000;
    }
}

void RkWorld::setupEmitter(RkActor& actor, std::uint16_t op, std::uint16_t value) {
    Emitter* owned = &emitters[0];
    for (Emitter& e : emitters)
        if (e.owner == actor.id) {
            owned = &e;
            break;
        }
    Emitter& em = *owned;
    const auto e = static_cast<std::uint8_t>(value);
    const auto sv = static_cast<std::int16_t>(value);
    // Bits 0x100, 0x200, 0x400 pick the components a vector operation writes.
    auto byMask = [op](auto& three, auto v) {
        for (unsigned i = 0; i < 3; ++i)
            if (op & (0x100u << i))
                three[i] = v;
    };
    switch (op & 0xff) {
        case 1:
            byMask(em.colourA, e);
            break;
        case 2:
            byMask(em.colourB, e);
            break;
        case 3:
            em.totalFrames = e;
            computeRampSteps(em, -1);
            break;
        case 4:
            em.burstCount = e;
            break;
        case 5:
            em.emitSpeed = sv;
            break;
        case 6:
            em.spreadAngle = sv;
            break;
        case 12:
            em.extraB = sv;
            break;
        case 7:
            for (Emitter& other : emitters)
                if (other.owner == actor.id)
                    other.owner = -1;
            if ((value & 0x8000) == 0 && value < kRkEmitterCount)
                emitters[value].owner = actor.id;
            break;
        case 8:
            em.phaseSpan = e == 0 ? 1 : e;
            break;
        case 9:
            em.sourceActor = actor.id;
            em.sourcePart = value != 0 || actor.attachPartIndex < 0 ? -1 : actor.attachPartIndex;
            break;
        case 10:
            em.emitMode = value;
            break;
        case 11: {
            const auto it = emitterResources.find(value);
            if (it != emitterResources.end() && it->second.resource >= 0) {
                em.resource = it->second.resource;
                em.resourceByte = it->second.value;
            } else {
                em.emitMode = static_cast<std::uint16_t>((em.emitMode & 0xff8f) | 0x40);
            }
            break;
        }
        case 13:
        case 14:
        case 15: {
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
        case 16:
            byMask(em.pull, sv);
            break;
        case 17:
            em.sizeJitter = sv;
            break;
        case 19:
            em.extraA = sv;
            break;
        case 20:
            byMask(em.origin, sv);
            break;
        case 21:
            em.flagA = e;
            break;
        case 22:
            em.particleMark = e;
            break;
        case 23:
            em.flagC = e;
            break;
        default:
            break;
    }
}

void RkWorld::clearEmitters(std::int16_t which) {
    auto clear = [this](Emitter& e) {
        particlePool += e.particles.size();
        e.particles.clear();
    };
    if (which == -1) {
        for (Emitter& e : emitters)
            clear(e);
    } else if (which >= 1 && static_cast<std::size_t>(which) < kRkEmitterCount) {
        clear(emitters[static_cast<std::size_t>(which)]);
    }
}

void RkWorld::setupLevelEffect(std::uint16_t op, std::uint16_t value) {
    RkLevelEffect& l = levelEffect;
    if (op & 0x1) {
        l.flags |= 0x2;
        l.current = l.full;
    } else if (op & 0x2) {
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
            l.full = l.current = l.goal = value;
        }
    } else if (op & 0x20) {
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
