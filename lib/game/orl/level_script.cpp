// The level script's conditions: each tests the world (counters, the player,
// the pad latch, the subject actor, menus) and answers true or false. The
// counter helpers and the bearing that conditions and actions share live here
// too.
#include <functional>

#include <fmt/format.h>

#include "game/fixed.h"
#include "game/orl/level_script_item.h"
#include "game/orl/player_flags.h"
#include "game/trig.h"

namespace tn::game {
namespace orl_script {

// Returns the subject's position in w.actors, or -1 when the subject is null, the list is empty,
// or the pointer lies outside the array. std::less<> is used because it orders pointers totally
// even when they point into different objects. For example, with ten actors, &actors[3] gives 3,
// and a pointer to some other actor object gives -1.
std::int32_t subjectIndex(const OrlWorld& w, const OrlActor* subject) {
    if (subject == nullptr || w.actors.empty())
        return -1;
    const OrlActor* first = w.actors.data();
    const OrlActor* end = first + w.actors.size();
    if (std::less<>{}(subject, first) || !std::less<>{}(subject, end))
        return -1;
    return static_cast<std::int32_t>(subject - first);
}

// Any operand selects a counter because it is taken modulo kOrlMenuCounters. The actions'
// menuCounter lambda instead returns null when the operand is out of range.
MenuCounter& menuCounterMod(OrlWorld& w, std::uint32_t operand) {
    return w.menuCounters[operand % kOrlMenuCounters];
}

}  // namespace orl_script

namespace {

using orl_script::Item;
using orl_script::sbyte;

// Player flags the conditions read.
constexpr std::uint32_t kHurtA = 0x20;
constexpr std::uint32_t kGrabbing = 0x40;
constexpr std::uint32_t kHurtB = 0x2000000;
// Player status bits.
constexpr std::uint32_t kStatusModeA = 0x2;
constexpr std::uint32_t kStatusModeB = 0x4;

// Latch bits.
constexpr std::uint16_t kButton08 = 0x08;
// When raw bit 0x0800 is held, raw2 also sets 0x40. A condition whose A has bit 0x04 builds mask
// bit 0x40 in buttonMask, so it matches either button.
constexpr std::uint16_t kRawExtra = 0x0800;  // counted as 0x40 as well in raw2
constexpr std::uint16_t kRawExtraAlias = 0x40;

// The bearing within which the subject faces the player (or the player the subject).
constexpr std::int32_t kFacingLimit = 659;
constexpr std::uint32_t kTicksPerMinute = 60 * kTicksPerSecond;

// The player flags and status bits that conditions 82 and 83 select: bit k of
// A selects kFlagsOfA[k] of `flags`, bit k of B kStatusOfB[k] of `status`.
constexpr std::array<std::uint32_t, 8> kFlagsOfA = {0x1, 0x2, 0x10, 0x8, 0x200, 0x400, 0x4000, 0x1000000};
constexpr std::array<std::uint32_t, 5> kStatusOfB = {0x2000000, 0x10000000, 0x80000000, 0x2, 0x4};

// Button bits of a condition operand: the low nibble 0x10..0x80, the high
// nibble the directions 0x1000..0x8000.
std::uint16_t buttonMask(std::uint8_t a) {
    // Example: A = 0x21 gives 0x10 | 0x2000 = 0x2010.
    return static_cast<std::uint16_t>(((a & 0x0f) << 4) | ((a & 0xf0) << 8));
}
// The low nibble 0x1..0x8, the high nibble 0x100..0x800.
std::uint16_t buttonMask2(std::uint8_t a) {
    // Example: A = 0x21 gives 0x1 | 0x200 = 0x201.
    return static_cast<std::uint16_t>((a & 0x0f) | ((a & 0xf0) << 4));
}

// A = 1: only a bearing to the left (e <= 0); A = 2: only to the right.
bool side(std::uint8_t a, std::int32_t e) {
    // Any A other than 1 or 2 accepts both sides. A bearing of exactly 0 passes both A = 1 and A =
    // 2.
    if (a == 1)
        return e <= 0;
    if (a == 2)
        return e >= 0;
    return true;
}

std::int32_t absolute(std::int32_t e) {
    return e < 0 ? -e : e;
}

// Returns true as soon as one selected bit is set. A selects among the eight flags; only the low
// five bits of B count, since kStatusOfB has five entries. A = B = 0 always gives false.
bool selectedFlag(const OrlPlayer& p, std::uint8_t a, std::uint8_t b) {
    for (std::size_t k = 0; k < kFlagsOfA.size(); ++k)
        if ((a >> k & 1) != 0 && (p.flags & kFlagsOfA[k]) != 0)
            return true;
    for (std::size_t k = 0; k < kStatusOfB.size(); ++k)
        if ((b >> k & 1) != 0 && (p.status() & kStatusOfB[k]) != 0)
            return true;
    return false;
}

}  // namespace

// Does a linear search and returns the first entry whose id, cut to 16 bits, matches the state.
// Returns null when no entry matches, and callers must check for that.
const OrlPlayerState* OrlWorld::findStateEntry(std::uint16_t state) const {
    for (const OrlPlayerState& s : playerStates)
        if (static_cast<std::uint16_t>(s.id) == state)
            return &s;
    return nullptr;
}

// The index is taken mod 256. Counter 7 is the low byte and counter 252 the high byte of one
// 16-bit counter that wraps mod 65536. For example, 7 = 0xFF, 252 = 0x01, delta +1 gives 0x200, so
// 7 = 0x00 and 252 = 0x02. From 0/0, a delta of -1 gives 0xFF/0xFF. Every other counter, including
// 252 addressed on its own, wraps as a single byte.
void OrlWorld::addCounter(std::uint32_t index, std::int32_t delta) {
    constexpr std::size_t kWideLow = 7, kWideHigh = 252;
    const std::size_t i = index & 0xff;
    if (i == kWideLow) {
        const auto v = static_cast<std::uint16_t>(counters[kWideLow] + (counters[kWideHigh] << 8) +
                                                  static_cast<std::uint32_t>(delta));
        counters[kWideLow] = static_cast<std::uint8_t>(v);
        counters[kWideHigh] = static_cast<std::uint8_t>(v >> 8);
        return;
    }
    counters[i] = static_cast<std::uint8_t>(counters[i] + static_cast<std::uint32_t>(delta));
}

// Takes the direction from the first point to the second, minus the facing, with both masked to
// one turn. The result is brought into (-kAngleSteps/2, kAngleSteps/2]. For example, a direction
// of 10 and a facing of kAngleSteps-10 give 20-kAngleSteps, which is raised to 20.
std::int32_t OrlWorld::bearing(std::int32_t fromX, std::int32_t fromZ, std::int32_t toX, std::int32_t toZ,
                               std::int16_t facing) {
    const std::int32_t a = angleFromDelta(wrapSub(toX, fromX), wrapSub(toZ, fromZ)) & kAngleMask;
    const std::int32_t f = facing & kAngleMask;
    std::int32_t e = a - f;
    if (e < 0)
        e += kAngleSteps;
    if (e > kAngleSteps / 2)
        e -= kAngleSteps;
    return e;
}

// Decodes the item and answers the condition. Several numbers repeat one test (1/46, 2/47, 15/61,
// 16/62, 34/39, 35/40, 33/76). Condition 55 also shows a message and stores its result, which
// condition 56 reads later. Unknown numbers are recorded as "C<n>" in unsupported and answer
// false.
bool OrlWorld::evalCondition(const OrlScriptItem& bytes, OrlActor* subject) {
    const Item it(bytes);
    const std::uint8_t A = it.a, B = it.b;
    // With no subject, the subject-relative tests (age, param, zone, angle) read the player
    // instead.
    const OrlBody& s = subject != nullptr ? static_cast<const OrlBody&>(*subject) : player;
    const auto& l = levelCounters;
    const auto& c = counters;
    const std::uint32_t pf = player.flags;
    const std::uint32_t ps = player.status();
    const std::uint16_t raw2 =
        static_cast<std::uint16_t>(padLatch.raw | ((padLatch.raw & kRawExtra) != 0 ? kRawExtraAlias : 0));
    const auto towardPlayer = [&](std::int16_t facing) {
        return bearing(s.pos.x, s.pos.z, player.pos.x, player.pos.z, facing);
    };
    const auto facesPlayer = [&] {
        const std::int32_t e = towardPlayer(s.angle);
        return absolute(e) <= kFacingLimit && side(A, e);
    };
    // The sound owner is the subject's actor index plus 2, or 1 when there is no subject in
    // actors. Condition 85 asks about owner 0 instead.
    const auto owner = [&] {
        const std::int32_t i = orl_script::subjectIndex(*this, subject);
        return i >= 0 ? i + 2 : 1;
    };

    // In cases 1 to 10, A is a value and B a counter index. Note that 3 and 4 are true when the
    // counter is above A, and 9 and 10 when it is at most A.
    switch (it.condition) {
        case 0:
            return true;
        case 1:
            return l[B] == A;
        case 2:
            return c[B] == A;
        case 3:
            return A < l[B];
        case 4:
            return A < c[B];
        case 5:
            return l[B] >= A;
        case 6:
            return c[B] >= A;
        case 7:
            return l[B] < A;
        case 8:
            return c[B] < A;
        case 9:
            return A >= l[B];
        case 10:
            return A >= c[B];
        case 11:
            return (pf & (kHurtA | kHurtB)) == 0;
        case 12:
            return player.state == A;
        case 13:
            return subject == nullptr || subject->child == kOrlNoLink;
        case 14:
            return player.zone == A;
        case 15:
            return l[A] == l[B];
        case 16:
            return c[A] == c[B];
        case 17: {
            // Measures the bearing from the subject to the player against the player's own
            // heading, unlike 19 and 20, which use the subject's heading.
            const std::int32_t e = towardPlayer(player.angle);
            return absolute(e) > kFacingLimit && side(A, e);
        }
        case 18: {
            const std::int32_t e = towardPlayer(player.angle);
            return absolute(e) <= kFacingLimit && side(A, e);
        }
        case 19:
            return facesPlayer();
        case 20:
            return !facesPlayer();
        case 21:
            // it.ab() is the combined operand, compared with the age in ticks (21–23), seconds
            // (24–26) or minutes (27–29).
            return s.age < it.ab();
        case 22:
            return s.age > it.ab();
        case 23:
            return s.age == it.ab();
        case 24:
            return s.age / kTicksPerSecond < it.ab();
        case 25:
            return s.age / kTicksPerSecond > it.ab();
        case 26:
            // True only on the first tick of the second. For example, age 3*kTicksPerSecond
            // matches ab 3, but one tick later it does not.
            return s.age % kTicksPerSecond == 0 && s.age / kTicksPerSecond == it.ab();
        case 27:
            return s.age / kTicksPerMinute < it.ab();
        case 28:
            return s.age / kTicksPerMinute > it.ab();
        case 29:
            return s.age / kTicksPerMinute == it.ab();
        case 30:
            return (A & l[B]) != 0;
        case 31:
            return (A & c[B]) != 0;
        case 32:
            return (pf & (kHurtA | kHurtB)) != 0;
        case 33:
            return (pf & kPlayerOnPlatform) != 0;
        case 34:
            return (A & l[B]) == 0;
        case 35:
            return (A & c[B]) == 0;
        case 36:
            return (pf & kPlayerDying) != 0;
        case 37:
            return l[B] != A;
        case 38:
            return c[B] != A;
        case 39:
            return (A & l[B]) == 0;
        case 40:
            return (A & c[B]) == 0;
        case 41:
            return (pf & kGrabbing) != 0;
        case 42:
            return (pf & kGrabbing) == 0;
        case 43:
            return subject != nullptr && subject->child != kOrlNoLink;
        case 44:
            return player.zone != A;
        case 45:
            return cameraHold != 0;
        case 46:
            return l[B] == A;
        case 47:
            return c[B] == A;
        case 48:
            return (pf & kPlayerDying) == 0;
        case 49:
            return (padLatch.pressed & kButton08) != 0;
        case 50: {
            // Reduces the heading to a byte with angle >> 4. Both bounds are exclusive, so A = 10
            // and B = 20 accept 11..19.
            const std::int32_t x = (s.angle >> 4) & 0xff;
            return A < x && x < B;
        }
        case 51:
            return (ps & kStatusModeA) != 0;
        case 52:
            return (ps & kStatusModeB) != 0;
        case 53:
            return (ps & kStatusModeA) == 0;
        case 54:
            return (ps & kStatusModeB) == 0;
        case 55: {
            // Has a side effect: the message is shown each time this condition is evaluated, and
            // its result is kept for condition 56.
            const std::uint32_t r = showMessage(it.x, nullptr);
            messageResult = static_cast<std::int32_t>(r);
            return (A & r) != 0;
        }
        case 56:
            return (A & (static_cast<std::uint32_t>(messageResult) & 0xff)) != 0;
        case 57:
            return (raw2 & buttonMask(A)) != 0;
        case 58:
            return s.param == A;
        case 59:
            return s.param > A;
        case 60:
            return s.param < A;
        case 61:
            return l[A] == l[B];
        case 62:
            return c[A] == c[B];
        case 63:
            return l[B] != l[A];
        case 64:
            return c[B] != c[A];
        case 65:
            return l[A] < l[B];
        case 66:
            return c[A] < c[B];
        case 67:
            return l[B] < l[A];
        case 68:
            return c[B] < c[A];
        case 69:
            return (raw2 & buttonMask(A)) == 0;
        case 70:
            // These cases compare signed bytes, so 0xFF reads as -1. Case 70 with l[B] = 0xFF and
            // A = 1 is false.
            return sbyte(l[B]) > sbyte(A);
        case 71:
            return sbyte(A) > sbyte(l[B]);
        case 72:
            return sbyte(l[B]) > sbyte(l[A]);
        case 73:
            return sbyte(l[A]) > sbyte(l[B]);
        case 74:
            return s.zone == A;
        case 75:
            return s.zone != A;
        case 76:
            return (pf & kPlayerOnPlatform) != 0;
        case 77:
            return (pf & kPlayerOnPlatform) == 0;
        case 78: {
            const OrlPlayerState* st = findStateEntry(static_cast<std::uint16_t>(player.state));
            // Checks for null and for the step bound before indexing the state's step table.
            return st != nullptr && player.step < kOrlStateSteps && st->steps[player.step] == A;
        }
        case 79:
            return (padLatch.raw & buttonMask2(A)) != 0;
        case 80:
            return (padLatch.raw & buttonMask2(A)) == 0;
        case 81:
            return (padLatch.pressed & kButton08) == 0;
        case 82:
            return selectedFlag(player, A, B);
        case 83:
            return !selectedFlag(player, A, B);
        case 84: {
            // Takes the player's height >> 8 as a signed byte and tests it against the inclusive
            // range A..B.
            const std::int8_t y = sbyte(static_cast<std::uint32_t>(player.pos.y >> 8));
            return sbyte(A) <= y && y <= sbyte(B);
        }
        case 85:
            // B = 1 asks that the sound is playing; any other B asks that it is not.
            return audio.isPlaying(A, 0) == (B == 1);
        case 86:
            return false;
        case 87:
            return audio.isPlaying(A, owner()) == (B == 1);
        case 88:
            return sbyte(c[B]) > sbyte(A);
        case 89:
            return sbyte(A) > sbyte(c[B]);
        case 90:
            return (padLatch.pressed & buttonMask(A)) != 0;
        case 91:
            return (padLatch.pressed & buttonMask(A)) == 0;
        case 92:
            return orl_script::menuCounterTest(*this, 92, A, B);
        case 93:
            return orl_script::menuCounterTest(*this, 93, A, B);
        case 94:
            return orl_script::rebindKey(*this, B);
        case 95:
            return orl_script::rebindButton(*this, B);
        case 96:
            return (statusPress & 0x2) != 0;
        case 97:
            return pauseRequest != 0;
        case 98:
            return textFlag == (A != 0 ? 1 : 0);
        default:
            // The numbers are collected and the condition fails, so the script carries on.
            unsupported.insert(fmt::format("C{}", it.condition));
            return false;
    }
}

}  // namespace tn::game
