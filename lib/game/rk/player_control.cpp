// Player switching and the partner summon of the second world.
//
// Save byte 164 (options) as this step uses it: 0x10 second pad in use,
// 0x02 set while two pads are in use, 0x04 the selected character (flipped
// by every switch; the actor pass reads it), 0x08 switch button latched,
// 0x20 summon button latched. Variable-bank byte 3: 0x03 refuses a summon,
// 0x0c refuses a switch, 0x10 silences the summon's refusal sound.
#include <algorithm>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

constexpr std::size_t kVarControl = 3;
constexpr std::uint8_t kVarNoSummon = 0x03;
constexpr std::uint8_t kVarNoSwitch = 0x0c;
constexpr std::uint8_t kVarQuietRefusal = 0x10;

constexpr std::uint16_t kButtonSwitch = 0x0008;  // logical buttons (`held`)
constexpr std::uint16_t kButtonSummon = 0x0004;

constexpr std::uint16_t kSummonWait = 45;  // ticks between two summons
constexpr std::int16_t kRefusalSound = 95;

// Casts of the summon: from 200 above the controlled player, eight
// directions 500 long; a spot needs floor within 400 below it and 60 free
// on every side 150 above that floor.
constexpr std::int32_t kSummonLift = 200;
constexpr std::int32_t kSummonReach = 500;
constexpr std::int32_t kSummonMargin = 20;
constexpr std::int32_t kFloorDrop = 400;
constexpr std::int32_t kFloorNormalY = -11000;  // below: floor enough (1.0 = 16384)
constexpr std::int32_t kSideLift = 150;
constexpr std::int32_t kSideReach = 60;
constexpr std::int32_t kPullBack = 50;           // the spot comes back this far along its ray
constexpr std::int64_t kFreeDirection = 200000;  // u of a direction without a hit
constexpr std::int64_t kNearestSpot = 22500;     // u must exceed 150²
constexpr std::int64_t kScaleNum = 3277;         // 0.8 in 4096ths

}  // namespace

void RkWorld::updatePlayerControl() {
    RkActor& a = activePlayerActor();
    RkActor& b = otherPlayerActor();
    std::uint8_t& opt = save[kRkSaveOptions];
    const bool twoPads = (opt & kRkOptionSecondPad) != 0;
    const bool paused = pauseState() != 0;
    if (!twoPads) {
        a.moveFlags = (a.moveFlags & ~kRkMovePads) | kRkMovePad1;
        b.moveFlags = (b.moveFlags & ~kRkMovePads) | kRkMovePad2;
    }
    summonCount = (a.flagsA & 0xa) ? 0 : static_cast<std::uint8_t>(std::min(summonCount + 1, 3));
    if (summonTicks < kSummonWait && !paused)
        ++summonTicks;

    const auto padOf = [this](const RkActor& p) -> const RkPadState& {
        return pads[(p.moveFlags & kRkMovePad2) ? 1 : 0];
    };
    const auto mayNotSwitch = [&] {
        return (b.flagsA & kRkFlagsADead) != 0 || (varBank.get(kVarControl) & kVarNoSwitch) != 0 ||
               save[kRkSaveTransitionTimer] != 0;
    };
    const auto switchCharacter = [&] {
        if (paused)
            return;
        players[0].flagsC |= kRkFlagsCSwitching;
        players[1].flagsC |= kRkFlagsCSwitching;
        opt ^= kRkOptionVork;
    };
    const auto summonButton = [&](const RkPadState& pad) {
        if (!(pad.held & kButtonSummon)) {
            opt &= static_cast<std::uint8_t>(~kRkOptionSummonLatch);
        } else if (!(opt & kRkOptionSummonLatch)) {
            opt |= kRkOptionSummonLatch;
            summonPartner(0);
        }
    };

    if (twoPads) {
        opt = static_cast<std::uint8_t>((opt & ~0x03) | kRkOptionTwoPads);
        if ((a.moveFlags & kRkMovePad1) && a.entityId == 3) {
            // The second hero under control on pad 1: the pads change hands.
            std::swap(a.moveFlags, b.moveFlags);
            opt |= kRkOptionSwitchLatch;
            opt ^= kRkOptionVork;
        } else {
            if (!(padOf(a).held & kButtonSwitch)) {
                opt = static_cast<std::uint8_t>((opt & ~0x0b) | kRkOptionTwoPads);
            } else if (!(opt & kRkOptionSwitchLatch) && !mayNotSwitch()) {
                opt = static_cast<std::uint8_t>((opt & ~0x03) | kRkOptionSwitchLatch | kRkOptionTwoPads);
                switchCharacter();
            }
            summonButton(padOf(b));
        }
    } else {
        if (!(pads[0].held & kButtonSwitch)) {
            opt &= static_cast<std::uint8_t>(~kRkOptionSwitchLatch);
        } else if (!(opt & kRkOptionSwitchLatch) && !mayNotSwitch()) {
            opt |= kRkOptionSwitchLatch;
            switchCharacter();
        }
        summonButton(pads[0]);
    }
    players[0].flagsC &= ~kRkFlagsCSwitching;
    players[1].flagsC &= ~kRkFlagsCSwitching;
    varBank.set(kVarControl, static_cast<std::uint8_t>(varBank.get(kVarControl) & ~0x0a));
}

bool RkWorld::summonPartner(std::uint8_t force) {
    RkActor& a = activePlayerActor();
    RkActor& b = otherPlayerActor();
    summonResult = -1;
    const auto refuse = [&] {
        audio.triggerSound(wrapAdd(a.id, 1), kRefusalSound, kTriggerStart, randomState);
        return false;
    };
    if (force == 0) {
        if (pauseState() != 0 || save[kRkSaveTransitionTimer] != 0)
            return false;
        const std::uint8_t control = varBank.get(kVarControl);
        if ((control & kVarNoSummon) || summonCount > 2 || (a.flagsB & kRkFlagsBInDepthZone) ||
            (b.flagsA & kRkFlagsADead) || summonTicks < kSummonWait) {
            if (!(control & kVarQuietRefusal))
                refuse();
            return false;
        }
    }

    const V3 s0{a.position.x, wrapSub(a.position.y, kSummonLift), a.position.z};
    const std::int32_t permission =
        static_cast<std::int32_t>(((a.collideFlags & b.collideFlags) >> 24) & 0xf0) | (0x703 - force);
    // A world without collision data has no floor to stand on: every cast
    // misses and no spot is good.
    const bool hasLevel = !collision.block.empty() && !collision.polygonIndexByRef.empty();
    const auto cast = [&](V3 from, V3 delta) {
        return hasLevel ? collision.castSegment(from, delta, kSummonMargin, permission, {}) : RkSegmentHit{};
    };
    const std::int32_t h0 = angleFromDelta(wrapSub(camLookA.x, camEye.x), wrapSub(camLookA.z, camEye.z));

    std::int64_t best = 0;
    V3 spot;
    for (std::int32_t i = 0; i < 8; ++i) {
        // +256, −256, +768, −768, ... around the view's direction.
        const std::int32_t turn = (i | 1) * 256;
        const std::int32_t angle = h0 + ((i & 1) ? -turn : turn);
        const V3 d{(trunc16(sinOf(angle)) * kSummonReach) >> 12, 0,
                   (trunc16(cosOf(angle)) * kSummonReach) >> 12};
        const RkSegmentHit wall = cast(s0, d);
        std::int64_t tx = d.x, ty = d.y, tz = d.z;
        std::int64_t u = kFreeDirection;
        if (wall.hit) {
            // The hit lies on the segment, so these stay within its 500 units.
            tx = wrapSub(wall.point.x, s0.x);
            ty = wrapSub(wall.point.y, s0.y);
            tz = wrapSub(wall.point.z, s0.z);
            const std::int64_t sx = tx * kScaleNum / 4096, sz = tz * kScaleNum / 4096;
            u = sx * sx + sz * sz;
        }
        if (u <= best)
            continue;
        const std::int64_t length = rootHalfAway(tx * tx + ty * ty + tz * tz);
        if (length > 0) {
            tx = tx * (length - kPullBack) / length;
            ty = ty * (length - kPullBack) / length;
            tz = tz * (length - kPullBack) / length;
        }
        const V3 p{wrapAdd(s0.x, static_cast<std::int32_t>(tx * kScaleNum / 4096)),
                   wrapAdd(s0.y, static_cast<std::int32_t>(ty * kScaleNum / 4096)),
                   wrapAdd(s0.z, static_cast<std::int32_t>(tz * kScaleNum / 4096))};
        const RkSegmentHit floor = cast(p, V3{0, kFloorDrop, 0});
        if (!floor.hit || floor.normal[1] >= kFloorNormalY)
            continue;
        const V3 side{floor.point.x, wrapSub(floor.point.y, kSideLift), floor.point.z};
        bool clear = true;
        for (const V3 step :
             {V3{0, 0, kSideReach}, V3{kSideReach, 0, 0}, V3{0, 0, -kSideReach}, V3{-kSideReach, 0, 0}}) {
            if (cast(side, step).hit) {
                clear = false;
                break;
            }
        }
        if (!clear)
            continue;
        best = u;
        spot = floor.point;
    }
    if (best <= kNearestSpot)
        return refuse();

    detachActor(b);
    b.position = spot;
    b.flagsB &= ~kRkFlagsBInDepthZone;
    b.angles[1] = static_cast<std::int16_t>(cameraYaw);
    b.attachPartIndex = -1;
    b.flagsA = (b.flagsA & ~0x4200u) | kRkFlagsASummoned;
    if (b.eventWords[0] & kRkFlagsASummoned)
        runEventScript(b, kRkFlagsASummoned, 0, 0);
    summonResult = 1;
    summonTicks = 0;
    return true;
}

void RkWorld::setSecondPad(bool on) {
    if (on)
        save[kRkSaveOptions] |= kRkOptionSecondPad;
    else
        save[kRkSaveOptions] &= static_cast<std::uint8_t>(~(kRkOptionSecondPad | kRkOptionTwoPads));
    camInitialised = 0;
}

}  // namespace tn::game
