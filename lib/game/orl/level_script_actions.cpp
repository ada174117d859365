// The level script's actions: counters, the subject's fields, the player,
// the camera, the fade, sounds, messages and the menus.
#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "game/fixed.h"
#include "game/orl/level_script_item.h"
#include "game/orl/player_flags.h"
#include "game/random.h"

namespace tn::game {
namespace {

using orl_script::Item;
using orl_script::kFinish;
using orl_script::sbyte;

// Player flags the actions change.
constexpr std::uint32_t kJumpArc = 0x1;
constexpr std::uint32_t kPastTop = 0x8;
constexpr std::uint32_t kCameraHeld = 0x80000000;
// What an object let go of loses and gains (attached, hanging bits; free fall).
constexpr std::uint32_t kLetGoClear = 0x1814;
constexpr std::uint32_t kLetGoSet = 0x1000;
// Subject flags of actions 30 and 31: one of two exclusive bits.
constexpr std::uint32_t kChoiceBits = 0x600000;
constexpr std::uint32_t kChoiceA = 0x200000;
constexpr std::uint32_t kChoiceB = 0x400000;
constexpr std::uint32_t kSubjectMarked = 0x400;  // flags2 (the player's status)
constexpr std::uint32_t kAnimPaused = 0x10;      // the pose's status word
constexpr std::int16_t kMessageType = 32;

constexpr std::size_t kLevelNumber = 14, kWideCounter = 7;
constexpr std::size_t kMaxScriptEvents = 8;
constexpr std::int32_t kInvulnerableTicks = 30;
constexpr std::uint8_t kChangedVolumes = 4;
constexpr std::uint16_t kShakeSpeedUnit = 11;
constexpr std::int32_t kShakeRange = 2047;

// Camera flags of the script (the follow camera reads them).
constexpr std::uint32_t kCamScriptA = 0x1;
constexpr std::uint32_t kCamScriptB = 0x4;
constexpr std::uint32_t kCamScriptC = 0x20;
constexpr std::uint32_t kCamScriptD = 0x2000;
constexpr std::uint32_t kCamPartBits = 0x300;
constexpr std::uint32_t kCamOnly10 = 0x10;

constexpr std::uint8_t kCueSet = 8;
constexpr std::uint8_t kCueHold = 1;

// Option message ids of action 93: available or not, plus 8 for the cursor's.
constexpr std::uint16_t kOptionShown = 46, kOptionGreyed = 62, kOptionCursor = 8;

// The sum is formed in 64 bits and then narrowed by trunc16, so large deltas wrap instead of
// overflowing.
std::int16_t addAngle(std::int16_t angle, std::int64_t delta) {
    return trunc16(std::int64_t{angle} + delta);
}

// Action 33: the subject lets go of what hangs on it (the player, or an actor
// h), which takes the subject's zone and headings and starts to fall.
void letGoOf(OrlWorld& w, OrlActor& subject, std::int32_t index) {
    if (subject.child == kOrlNoLink)
        return;
    if (subject.child == kOrlPlayerLink) {
        OrlPlayer& p = w.player;
        // The position is rebuilt from the carrier link before carrierNode is cleared below, so
        // this step must come first. With index -1 the player keeps its current position.
        if (index >= 0)
            p.pos = w.linkPoint(index, p.carrierNode, p.local);
        p.carrier = kOrlNoLink;
        p.carrierNode = -1;
        p.flags = (p.flags & ~kLetGoClear) | kLetGoSet;
        p.zone = subject.zone;
        p.angle = subject.angle;
        p.lean = subject.angleZ;
    } else if (w.liveActor(subject.child)) {
        OrlActor& h = w.actors[static_cast<std::size_t>(subject.child)];
        h.parent = kOrlNoLink;
        h.flags = (h.flags & ~kLetGoClear) | kLetGoSet;
        h.zone = subject.zone;
        h.angleX = subject.angleX;
        h.angleY = subject.angleY;
        h.angleZ = subject.angleZ;
        h.angle = subject.angle;
    }
    subject.child = kOrlNoLink;
}

// Action 63: the subject drops what hangs on it; an actor is finished, the
// player stays where it is.
void dropChild(OrlWorld& w, OrlActor& subject) {
    if (subject.child == kOrlNoLink)
        return;
    if (subject.child == kOrlPlayerLink) {
        w.player.carrier = kOrlNoLink;
        w.player.carrierNode = -1;
    } else if (w.liveActor(subject.child)) {
        OrlActor& h = w.actors[static_cast<std::size_t>(subject.child)];
        h.flags |= kFinish;
        h.parent = kOrlNoLink;
    }
    subject.child = kOrlNoLink;
}

// Action 50: X = 0xFF finishes every message actor, another X the first
// actor tagged X.
void finishActors(OrlWorld& w, std::uint16_t x) {
    constexpr std::uint16_t kAllMessages = 0xff;
    for (OrlActor& a : w.actors) {
        // Free slots are skipped. X = 0xFF goes through the whole list, while any other X stops at
        // the first match, comparing the tag cut to 16 bits.
        if (a.free != 0)
            continue;
        if (x == kAllMessages) {
            if (a.type == kMessageType)
                a.flags |= kFinish;
        } else if (static_cast<std::uint16_t>(a.tag) == x) {
            a.flags |= kFinish;
            return;
        }
    }
}

// Action 68: a shake that weakens with the distance d between the point and
// the camera's target (the largest axis plus a quarter of the other two).
void shakeByDistance(OrlWorld& w, V3 p, std::uint16_t x, std::uint16_t y) {
    // No new shake starts while one is still running with a nonzero amplitude.
    if (w.shakeAmplitude != 0)
        return;
    std::array<std::int64_t, 3> d = {std::llabs(std::int64_t{p.x} - w.camera.target.x),
                                     std::llabs(std::int64_t{p.y} - w.camera.target.y),
                                     std::llabs(std::int64_t{p.z} - w.camera.target.z)};
    std::sort(d.begin(), d.end());
    // Example: deltas 100, 400 and 40 sort to 40, 100, 400, so the distance is 400 + (140 >> 2) =
    // 435.
    const std::int64_t distance = d[2] + ((d[0] + d[1]) >> 2);
    if (distance > kShakeRange)
        return;
    w.shakePhase = 0;
    w.shakeSpeed = static_cast<std::uint16_t>(x * kShakeSpeedUnit);
    // Example: y = 100 at distance 435 gives 100 - (43500 >> 11) = 79. At distance 2047 it gives
    // 1.
    w.shakeAmplitude = trunc16(std::int64_t{y} - ((std::int64_t{y} * distance) >> 11));
}

}  // namespace

// Performs one action on the subject, or on the player when the subject is null. X and Y are the
// operands, and Xb and Yb their bytes used as counter indices or values. index is -1 without an
// actor subject. Level counters wrap per byte. Counter changes through addCounter keep counter 7
// as 16 bits, while direct writes (8, 10, 12, 14, 16, 19, 21, 27) touch one byte only. Unknown
// actions are recorded as "A<n>".
void OrlWorld::runAction(const OrlScriptItem& bytes, OrlActor* subject) {
    const Item it(bytes);
    const std::uint16_t X = it.x, Y = it.y;
    const std::uint8_t Xb = it.xb(), Yb = it.yb();
    OrlBody& s = subject != nullptr ? static_cast<OrlBody&>(*subject) : player;
    auto& l = levelCounters;
    auto& c = counters;
    const std::int32_t index = orl_script::subjectIndex(*this, subject);
    const auto finish = [&] {
        if (subject != nullptr)
            subject->flags |= kFinish;
    };
    // Each call advances rngSeed and keeps the low 15 bits, giving 0..32767.
    const auto random = [&] { return randomDraw(rngSeed) & 0x7fff; };
    const auto inc = [](std::uint8_t& v, std::uint32_t d) { v = static_cast<std::uint8_t>(v + d); };
    // Gives null when Y is not a valid counter, so the actions that use it do nothing then.
    const auto menuCounter = [&]() -> MenuCounter* {
        return Y < kOrlMenuCounters ? &menuCounters[Y] : nullptr;
    };

    switch (it.action) {
        case 0:
            break;
        case 1:
            finish();
            break;
        case 2:
            inc(l[Yb], 1);
            finish();
            break;
        case 3:
            inc(l[Yb], 1);
            break;
        case 4:
            addCounter(Yb, 1);
            break;
        case 5:
            // Adding 0xff subtracts one mod 256, so 0 becomes 255. The same holds for case 5.
            inc(l[Yb], 0xff);
            break;
        case 6:
            addCounter(Yb, -1);
            break;
        case 7:
            l[Yb] = 0;
            break;
        case 8:
            c[Yb] = 0;
            break;
        case 9:
            // Negates mod 256, so 3 becomes 253.
            l[Yb] = static_cast<std::uint8_t>(0u - l[Yb]);
            break;
        case 10:
            c[Yb] = static_cast<std::uint8_t>(0u - c[Yb]);
            break;
        case 11:
            l[Yb] |= Xb;
            break;
        case 12:
            c[Yb] |= Xb;
            break;
        case 13:
            l[Yb] &= Xb;
            break;
        case 14:
            c[Yb] &= Xb;
            break;
        case 15:
            // X = 0 is skipped to avoid a modulo by zero. The result 0..X-1 is cut to a byte, so
            // an X above 256 wraps.
            if (X != 0)
                l[Yb] = static_cast<std::uint8_t>(random() % X);
            break;
        case 16:
            if (X != 0)
                c[Yb] = static_cast<std::uint8_t>(random() % X);
            break;
        case 17:
            // At most eight events are queued; further ones are dropped.
            if (scriptEvents.size() < kMaxScriptEvents)
                scriptEvents.push_back(X);
            break;
        case 18:
            l[Yb] = Xb;
            break;
        case 19:
            c[Yb] = Xb;
            break;
        case 20:
            l[Yb] = l[Xb];
            break;
        case 21:
            c[Yb] = c[Xb];
            break;
        case 22:
            inc(l[Yb], 1);
            inc(l[Xb], 1);
            break;
        case 23:
            addCounter(Yb, 1);
            addCounter(Xb, 1);
            break;
        case 24:
            inc(l[Yb], 1);
            inc(l[Xb], 1);
            finish();
            break;
        case 25:
            s.age = 0;
            break;
        case 26: {
            // The player is detached from any platform before the new state is set.
            if (player.platform >= 0) {
                player.flags &= ~(kPlayerAttached | kPlayerOnPlatform);
                player.platform = kOrlNoLink;
            }
            setPlayerState(X);
            player.flags |= kPlayerHurt;
            // The player's heading becomes the subject's heading plus 2048.
            player.angle = addAngle(s.angle, 2048);
            break;
        }
        case 27:
            c[Yb] = l[Xb];
            break;
        case 28:
            l[Yb] = c[Xb];
            break;
        case 29:
            // Counts the level counter down by one each time the age passes 59, then restarts the
            // age. It stops at 0, so a counter of 3 reaches 0 after three such periods.
            if (l[Yb] != 0 && s.age > 59) {
                inc(l[Yb], 0xff);
                s.age = 0;
            }
            break;
        case 30:
            s.flags = (s.flags & ~kChoiceBits) | kChoiceA;
            break;
        case 31:
            s.flags = (s.flags & ~kChoiceBits) | kChoiceB;
            break;
        case 32:
            if (subject != nullptr)
                subject->cullFlags &= static_cast<std::uint16_t>(~kOrlCullKeepUpdating);
            break;
        case 33:
            if (subject != nullptr)
                letGoOf(*this, *subject, index);
            break;
        case 34:
            // index -1 is passed when the subject is the player. Action 82 uses the same index
            // with kTriggerStop.
            playActorSound(index, X, kTriggerStart);
            break;
        case 35:
            c[kOrlHealthCounter] = 0;
            killPlayer(
                static_cast<std::uint16_t>(checkpointOverride != 0 ? checkpointOverride : checkpointValue));
            break;
        case 36:
            inc(l[Yb], Xb);
            break;
        case 37:
            addCounter(Yb, X);
            break;
        case 38:
            // The angle step is X*16+Y, so X = 2 and Y = 5 add 37.
            s.angle = addAngle(s.angle, std::int64_t{X} * 16 + Y);
            break;
        case 39:
            inc(l[Yb], 0u - Xb);
            break;
        case 40:
            // X is negated so that addCounter subtracts it, including for the 16-bit counter 7.
            addCounter(Yb, -std::int32_t{X});
            break;
        case 41:
            player.flags |= kCameraHeld;
            cameraHold = X;
            break;
        case 42:
            exitRequest = c[kLevelNumber];
            break;
        case 43:
            player.angle = trunc16(std::int64_t{X} * 16);
            break;
        case 44:
            player.drawVariant = static_cast<std::int16_t>(X);
            break;
        case 45:
            l[Yb] = static_cast<std::uint8_t>(s.param);
            break;
        case 46:
            s.param = l[Yb];
            break;
        case 47:
            player.status() |= 0x1;
            break;
        case 48:
            // Heals by one up to the maximum; at full health it adds one to counter Yb instead.
            if (c[kOrlHealthCounter] < c[kOrlMaxHealthCounter])
                inc(c[kOrlHealthCounter], 1);
            else
                addCounter(Yb, 1);
            break;
        case 49:
            // Stores the result so that condition 56 can test it later.
            messageResult = static_cast<std::int32_t>(showMessage(X, nullptr));
            break;
        case 50:
            finishActors(*this, X);
            break;
        case 51:
            messageResult = static_cast<std::int32_t>(showMessage(l[Yb], nullptr));
            break;
        case 52:
            messageResult = static_cast<std::int32_t>(showMessage(c[Yb], nullptr));
            break;
        case 53:
            s.angle = addAngle(s.angle, sbyte(l[Yb]));
            break;
        case 54:
            if (subject != nullptr)
                subject->pose.status |= kAnimPaused;
            break;
        case 55:
            if (subject != nullptr)
                subject->pose.status &= ~kAnimPaused;
            break;
        case 56:
            rateAccumulator = rateLastHeight = 0;  // the enemy tracking values
            if (subject != nullptr) {
                subject->param2 = trunc16(subject->pos.y);
                bobCounterOf(*subject) = 0;
            }
            break;
        case 57:
            break;
        case 58:
            break;
        case 59:
            // The phase is reset only when no shake is running, so an active shake keeps its phase
            // and takes the new speed and amplitude.
            if (shakeAmplitude == 0)
                shakePhase = 0;
            shakeSpeed = static_cast<std::uint16_t>(X * kShakeSpeedUnit);
            shakeAmplitude = static_cast<std::int16_t>(Y);
            break;
        case 60:
            // Adds one to counter 7 for each zero among the low min(X, 8) bits of c[Yb]. For
            // example, c = 0b101 with X = 3 adds 1.
            for (unsigned i = 0; i < std::min<unsigned>(X, 8); ++i)
                if ((c[Yb] >> i & 1) == 0)
                    addCounter(kWideCounter, 1);
            break;
        case 61:
            break;
        case 62:
            break;
        case 63:
            if (subject != nullptr)
                dropChild(*this, *subject);
            break;
        case 64:
            if (subject != nullptr)
                subject->cullFlags |= kOrlCullKeepUpdating;
            break;
        case 65:
            break;
        case 66:
            break;
        case 67:
            break;
        case 68:
            shakeByDistance(*this, s.pos, X, Y);
            break;
        case 69:
            // Y above 2 is ignored.
            if (Y <= 2)
                fadeRgb[Y] = Xb;
            break;
        case 70:
            // X values other than 0 and 1 leave the fade unchanged.
            if (X == 0) {
                fadeKind = 1;
                fadeSpeed = 256;
                fadeProgress = 0;
                fadeLevel = 4096;
            } else if (X == 1) {
                fadeKind = 2;
                fadeSpeed = 256;
                fadeProgress = 4096;
                fadeLevel = 0;
            }
            break;
        case 71:
            fadeKind = 0x41;
            fadeSpeed = 1024;
            fadeProgress = 0;
            fadeLevel = 4096;
            break;
        case 72:
            // Deals damage only when no invulnerability is left, and then grants 30 ticks of it.
            // Health wraps if Xb exceeds it.
            if (invulnerable == 0) {
                inc(c[kOrlHealthCounter], 0u - Xb);
                player.flags |= kPlayerHurt;
                invulnerable = kInvulnerableTicks;
            }
            break;
        case 73:
            camera.flags &= ~kCamScriptD;
            break;
        case 74:
            camera.flags |= kCamScriptD;
            break;
        case 75:
            // Example: X = 1 and Y = 0 give 16. With stickX 64 that is 16*64*2 >> 7 = 16.
            s.angle = addAngle(s.angle, ((std::int64_t{X} * 16 + Y) * padLatch.stickX * 2) >> 7);
            break;
        case 76:
            // Uses the signed level counter as the rate: -2 with stickX 64 gives (-128) >> 6 = -2.
            s.angle = addAngle(s.angle, (std::int64_t{sbyte(l[Yb])} * padLatch.stickX) >> 6);
            break;
        case 77:
            camera.lookHeight = kCamLookHeight;
            camera.eyeHeight = kCamEyeHeight;
            camera.eyeDistance = kCamEyeDistance;
            break;
        case 78:
            // Example: X = 3 and Y = 20 set 320. Cases 79 and 80 use the same encoding.
            camera.lookHeight = X * 100 + Y;
            break;
        case 79:
            camera.eyeHeight = X * 100 + Y;
            break;
        case 80:
            camera.eyeDistance = X * 100 + Y;
            break;
        case 81:
            // X >= 2 sets cue Xb, X = 1 holds with cue 0, and X = 0 clears.
            if (X >= 2) {
                cueNumber = Xb;
                cueState() = kCueSet;
            } else if (X == 1) {
                cueNumber = 0;
                cueState() = kCueHold;
            } else {
                cueNumber = 0;
                cueState() = 0;
            }
            break;
        case 82:
            playActorSound(index, X, kTriggerStop);
            break;
        case 83:
            camera.flags |= kCamNoManualTurn;
            break;
        case 84:
            camera.flags &= ~kCamNoManualTurn;
            break;
        case 85:
            // index is -1 when the subject is the player.
            cameraFocus = index;
            break;
        case 86:
            player.flags |= kCameraHeld;
            break;
        case 87:
            s.flags2 |= kSubjectMarked;
            break;
        case 88:
            // Both bytes are signed. For example, Xb = 0xFF and Yb = 0x9C give -100 - 100 = -200.
            heightLimit = sbyte(Xb) * 100 + sbyte(Yb);
            break;
        case 89:
            l[Yb] = static_cast<std::uint8_t>(
                bearing(s.pos.x, s.pos.z, player.pos.x, player.pos.z, s.angle) >> 4);
            break;
        case 90:
            camera.flags &= ~kCamPartBits;
            break;
        case 91:
            heightLimit = (std::int32_t{X} << 8) | Y;
            break;
        case 92:
            checkpointOverride = X;
            break;
        case 93:
            // Shows six option messages. Each is 46 + i if optionMask bit i is set, else 62 + i,
            // plus 8 when c[Xb] equals i+1. For example, bit 2 set with c[Xb] = 3 shows 46 + 2 + 8
            // = 56.
            for (unsigned i = 0; i < 6; ++i) {
                const unsigned base = (optionMask >> i & 1) != 0 ? kOptionShown : kOptionGreyed;
                const unsigned cursor = c[Xb] == i + 1 ? kOptionCursor : 0;
                showMessage(static_cast<std::uint16_t>(base + i + cursor), nullptr);
            }
            break;
        case 94:
            camera.flags |= kCamScriptA;
            break;
        case 95:
            camera.flags &= ~kCamScriptA;
            break;
        case 96:
            // Replaces all camera flags rather than adding to them.
            camera.flags = kCamOnly10;
            break;
        case 97:
            player.flags &= ~(kJumpArc | kPastTop);
            break;
        case 98:
            camera.flags |= kCamScriptC;
            break;
        case 99:
            camera.flags &= ~kCamScriptC;
            break;
        case 100:
            orl_script::moveOptionCursor(*this, Xb);
            break;
        case 101:
            camera.flags |= kCamScriptB;
            break;
        case 102:
            if (MenuCounter* t = menuCounter())
                t->value = t->value < wrapSub(t->count, 1) ? t->value + 1 : 0;
            break;
        case 103:
            if (MenuCounter* t = menuCounter())
                t->value = t->value > 0 ? t->value - 1 : wrapSub(t->count, 1);
            break;
        case 104:
            // X is written only when the current value lies within [0, count).
            if (MenuCounter* t = menuCounter(); t != nullptr && t->value >= 0 && t->value < t->count)
                t->value = X;
            break;
        case 105:
            if (MenuCounter* t = menuCounter())
                t->count = X <= 19 ? X : 0;
            break;
        case 106:
            orl_script::previousDisplayMode(*this, Y);
            break;
        case 107:
            orl_script::nextDisplayMode(*this, Y);
            break;
        case 108:
            orl_script::currentDisplayMode(*this, Y);
            break;
        case 109:
            if (MenuCounter* t = menuCounter())
                t->link = X;
            break;
        case 110:
            if (MenuCounter* t = menuCounter())
                t->linkValue = X;
            break;
        case 111:
            // Actions 111 to 117 wrap Y with menuCounterMod, so they never skip for lack of a
            // counter.
            orl_script::menuCounterMod(*this, Y).value = screenFlag != 0 ? 1 : 0;
            break;
        case 112:
            orl_script::menuCounterMod(*this, Y).value = screenOptionA;
            break;
        case 113: {
            MenuCounter& t = orl_script::menuCounterMod(*this, Y);
            // Maps the option 2 to 0, 0 to 1 and 1 to 2. Any other value leaves the counter
            // unchanged.
            if (screenOptionB == 2)
                t.value = 0;
            else if (screenOptionB == 0)
                t.value = 1;
            else if (screenOptionB == 1)
                t.value = 2;
            break;
        }
        case 114: {
            const std::int32_t v = orl_script::menuCounterMod(*this, Y).value;
            const bool inTable = v >= 0 && static_cast<std::size_t>(v) < orl_script::kDisplayModes.size();
            const orl_script::DisplayMode m =
                inTable ? orl_script::kDisplayModes[static_cast<std::size_t>(v)] : orl_script::DisplayMode{};
            editWidth = m.width;
            editHeight = m.height;
            break;
        }
        case 115:
            editOptionA = orl_script::menuCounterMod(*this, Y).value;
            break;
        case 116:
            editFlag = static_cast<std::uint8_t>(orl_script::menuCounterMod(*this, Y).value);
            break;
        case 117:
            editOptionB = orl_script::menuCounterMod(*this, Y).value;
            break;
        case 118:
            orl_script::applyDisplaySettings(*this, Y);
            break;
        case 119:
            if (MenuCounter* t = menuCounter(); t != nullptr && t->value != 0 && X < kOrlMenuCounters)
                menuCounters[X].value = std::min(menuCounters[X].value, 5);
            break;
        case 120:
            menuLock = 1;
            break;
        case 121:
            menuLock = 0;
            break;
        case 122:
            // Music rises in steps of 5 and wraps to 0 from 95 or more. Action 123 falls by 5 and
            // wraps to 100 from 50 or less.
            musicVolume = musicVolume >= 95 ? 0 : musicVolume + 5;
            settingsChanged |= kChangedVolumes;
            break;
        case 123:
            musicVolume = musicVolume <= 50 ? 100 : musicVolume - 5;
            settingsChanged |= kChangedVolumes;
            break;
        case 124:
            // Effects move in steps of 10 and wrap between 100 and 0 in both directions.
            effectsVolume = effectsVolume >= 100 ? 0 : effectsVolume + 10;
            settingsChanged |= kChangedVolumes;
            break;
        case 125:
            effectsVolume = effectsVolume <= 0 ? 100 : effectsVolume - 10;
            settingsChanged |= kChangedVolumes;
            break;
        case 126:
            if (MenuCounter* t = menuCounter())
                t->value = musicVolume / 5 - 10;
            break;
        case 127:
            if (MenuCounter* t = menuCounter())
                t->value = effectsVolume / 10;
            break;
        case 128:
            scriptFlag = 1;
            break;
        default:
            unsupported.insert(fmt::format("A{}", it.action));
            break;
    }
}

}  // namespace tn::game
