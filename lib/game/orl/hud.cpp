// The first world's HUD (47 glyph slots the host draws) and screen fade, and
// the level-number tables the host asks about. Every glyph a slot shows is a
// small model of the level: the spawnable template (chunk type 8) whose tag is
// the glyph number; a glyph the level lacks is never shown.
#include <algorithm>

#include "game/fixed.h"
#include "game/orl/camera.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"

namespace tn::game {

namespace {

// The glyph a slot shows by default, by slot number; 32..41 are the digits.
constexpr std::array<std::int16_t, 48> kHudGlyphs = [] {
    // Slots left at zero have no default glyph, and showHudSlot refuses glyph 0, so such a slot
    // shows only what a caller passes in.
    std::array<std::int16_t, 48> g{};
    g[0] = 486;
    g[3] = 485;
    g[7] = 487;
    g[11] = 488, g[12] = 493, g[13] = 492;
    g[14] = 489, g[15] = 490, g[16] = 491;
    g[17] = 495, g[18] = 496, g[19] = 494;
    g[20] = 924;
    g[24] = 925;
    g[25] = 923;
    g[26] = 961, g[27] = 483, g[28] = 962;
    // The digit glyphs are consecutive, so slot 32 + d holds digit d. Slots 42..47 stay zero,
    // which is why digitGlyph returns 0 for inputs 10..15.
    for (int d = 0; d < 10; ++d)
        g[32 + static_cast<std::size_t>(d)] = static_cast<std::int16_t>(472 + d);
    return g;
}();
constexpr std::size_t kDigitGlyphs = 32;

// Screen offset of a slot. showHudSlot copies it into the slot's x and y.
struct HudPosition {
    std::int16_t x, y;
};
// Indexed by position, not by slot. Most callers pass the slot number as its position.
// openStatusMenu alone uses 48..55 to move slots 3..10 elsewhere, and it may place row 2 at 29.
constexpr std::array<HudPosition, 56> kHudPositions = {{
    {-228, -80}, {-200, -80}, {-176, -80},                                  // 0..2
    {180, -80},  {204, -80},  {228, -80},  {228, -80},                      // 3..6
    {160, 90},   {204, 90},   {228, 90},   {228, 90},                       // 7..10
    {-220, 90},  {-64, 89},   {-16, 90},                                    // 11..13
    {-32, -80},  {0, -80},    {32, -80},                                    // 14..16
    {-220, 90},  {-220, 90},  {-220, 90},                                   // 17..19
    {-224, 82},  {-200, 82},  {-176, 82},  {-152, 82},                      // 20..23
    {0, 0},      {0, 0},                                                    // 24, 25
    {0, 95},     {0, 90},     {0, 90},                                      // 26..28
    {-96, 58},   {-28, 58},   {-4, 58},    {20, 58},   {44, 58}, {68, 58},  // 29..34
    {-96, 30},   {-28, 30},   {-4, 30},    {20, 30},   {44, 30}, {68, 30},  // 35..40
    {-96, 86},   {-28, 86},   {-4, 86},    {20, 86},   {44, 86}, {68, 86},  // 41..46
    {0, 0},                                                                 // 47
    {156, -80},  {180, -80},  {204, -80},  {228, -80},                      // 48..51
    {136, 80},   {180, 80},   {204, 80},   {228, 80},                       // 52..55
}};

// Depth where an approaching slot comes to rest.
constexpr std::int32_t kRestDepth = 1200;
// Depth a slow-shown slot starts from. A receding slot is hidden once it passes this depth.
constexpr std::int32_t kFarDepth = 8000;
// Depth of the status menu rows. It replaces the rest depth that setHudSlot gives them.
constexpr std::int32_t kMenuRowDepth = 1500;
// Ticks a fast-shown slot stays at rest before it starts to recede.
constexpr std::int16_t kFastTimer = 60;
// Ticks a slot holds after arriving at rest depth.
constexpr std::int16_t kArrivedTimer = 40;
// Hold given to a label while its digits are still changing or arriving.
constexpr std::int16_t kLabelHold = 41;
// Depth units per tick added to the quarter-depth step in animateHudSlots.
constexpr std::int32_t kBaseSpeed = 200;

// Counters the HUD reads (c[i]) and the level counter that holds the fade.
constexpr std::size_t kHealth = 1, kMaxHealth = 2, kCounterA = 3, kRow3Value = 4, kSecondTotal = 5;
// kStatusBits and kSpinOn are indices into counters, like the other k names here.
constexpr std::size_t kTotalLow = 7, kStatusSign = 8, kStatusBits = 45, kSpinOn = 144;
// The CounterB and CounterC entries hold the index of another counter. The HUD shows that counter,
// c[c[index]].
constexpr std::size_t kCounterBIndex = 182, kRow1Limit = 183, kCounterCIndex = 184, kRow2Limit = 185,
                      kRow3Limit = 186, kTotalHigh = 252;
// Index into levelCounters. While that counter is nonzero, updateFade freezes the fade.
constexpr std::size_t kFadeHold = 25;
// Timer k is armed by counter kTimerRequest[k], and its shown seconds go to counter
// kTimerShown[k].
constexpr std::size_t kTimerRequest[4] = {9, 11, 48, 50};
constexpr std::size_t kTimerShown[4] = {10, 12, 49, 51};

// Indexed by level 0..110; 0 means no music. Level 3 takes its value from kLevel3Music instead.
constexpr std::uint8_t kLevelMusic[111] = {
    1,  0,   1,   107, 106, 106, 103, 105, 105, 94, 94, 94,  94, 94, 94, 97, 97, 96,  96,  96, 96, 99, 99,
    99, 98,  101, 101, 101, 102, 81,  81,  81,  83, 83, 83,  82, 82, 82, 82, 82, 85,  85,  92, 92, 91, 91,
    91, 91,  92,  90,  93,  107, 88,  87,  86,  0,  1,  106, 94, 97, 96, 99, 98, 101, 102, 81, 83, 82, 85,
    92, 107, 0,   108, 94,  101, 81,  93,  87,  78, 79, 80,  0,  0,  0,  0,  0,  0,   0,   0,  0,  0,  0,
    0,  0,   0,   0,   0,   0,   0,   0,   0,   0,  0,  0,   0,  0,  0,  0,  0,  109, 110};
// Chosen by variant 1..5.
constexpr std::uint8_t kLevel3Music[5] = {104, 95, 100, 84, 89};
// Searched linearly by orlSpecialLevel; the order of entries does not matter.
constexpr std::int32_t kSpecialLevels[23] = {2,  69, 49, 50, 44, 65, 66, 67, 40, 61, 62, 63,
                                             64, 58, 59, 60, 57, 6,  7,  54, 53, 52, 70};

// d = 10..15 reads the zero tail of kHudGlyphs, so the digit is not shown. For example,
// digitGlyph(12) reads kHudGlyphs[44], which is 0.
constexpr std::int16_t digitGlyph(std::uint32_t d) {
    return d < 16 ? kHudGlyphs[kDigitGlyphs + d] : 0;
}

}  // namespace

// A negative level wraps to a large unsigned value and so returns 0.
std::uint8_t orlLevelMusic(std::int32_t level, std::uint32_t variant) {
    const auto index = static_cast<std::uint32_t>(level);
    if (index > 110)
        return 0;
    const std::uint8_t m = kLevelMusic[index];
    if (m == 0)
        return 0;
    // Variant 0 wraps to v = 255 and gives 1. Variant 3 gives kLevel3Music[2].
    if (index == 3) {
        const auto v = static_cast<std::uint8_t>(variant - 1);
        return v <= 4 ? kLevel3Music[v] : 1;
    }
    return m;
}

bool orlSpecialLevel(std::int32_t level) {
    return std::find(std::begin(kSpecialLevels), std::end(kSpecialLevels), level) != std::end(kSpecialLevels);
}

// The glyph must be the tag of some chunk type 8 template; otherwise the slot is left untouched.
// This costs one linear search of the templates per call.
void OrlWorld::showHudSlot(std::size_t slot, std::int16_t glyph, std::size_t position, bool fast) {
    if (slot >= hudSlots.size() || position >= kHudPositions.size() || glyph == 0)
        return;
    const bool exists = std::any_of(templates.begin(), templates.end(),
                                    [&](const OrlTemplate& t) { return t.chunkType == 8 && t.tag == glyph; });
    if (!exists)
        return;
    OrlHudSlot& s = hudSlots[slot];
    s.glyph = glyph;
    s.visible = 1;
    s.x = kHudPositions[position].x;
    s.y = kHudPositions[position].y;
    s.scale = 4096;
    s.angleX = s.angleY = s.angleZ = 0;
    // Fast: resting at rest depth (state 0) with a 60-tick hold. Slow: approaching (state 1) from
    // far depth with no hold, so it moves from the next animateHudSlots call.
    s.state = fast ? 0 : 1;
    s.timer = fast ? kFastTimer : 0;
    s.depth = fast ? kRestDepth : kFarDepth;
}

void OrlWorld::setHudSlot(std::size_t slot, std::int16_t glyph, std::size_t position) {
    // The fast path of showHudSlot: the slot appears at rest at once.
    showHudSlot(slot, glyph, position, true);
}

// Returns true only when the ones slot was hidden and is now shown with value's ones digit.
// Callers then advance their shown value by one. A visible ones slot with another digit is put
// into state 2 first, so each step takes at least two calls: the old digit is dropped, then the
// new one is shown.
bool OrlWorld::showHudNumber(std::size_t first, std::uint16_t value, bool fast) {
    if (first + 2 >= hudSlots.size())
        return false;
    const std::int16_t ones = digitGlyph(value % 10u);
    const std::int16_t tens = digitGlyph(value % 100u / 10u);
    OrlHudSlot& label = hudSlots[first];
    OrlHudSlot& high = hudSlots[first + 1];
    OrlHudSlot& low = hudSlots[first + 2];
    // A resting slot whose hold has run out recedes next tick. Setting state 1 at rest depth makes
    // animateHudSlots snap it straight back with a new 40-tick hold. For example, 1200 - (300 +
    // 200) = 700 is below 1200, so the slot returns to 1200.
    const auto wake = [](OrlHudSlot& s) {
        if (s.state == 0 && s.timer == 0)
            s.state = 1;
    };
    if (label.visible == 0)
        showHudSlot(first, kHudGlyphs[first], first, fast);
    else
        wake(label);
    if (high.visible == 0) {
        showHudSlot(first + 1, tens, first + 1, fast);
    } else if (high.state != 2 && high.glyph != tens && low.depth <= kRestDepth) {
        high.state = 2;
        high.timer = 0;
        high.depth = low.depth;
    } else {
        wake(high);
    }
    if (low.visible == 0) {
        showHudSlot(first + 2, ones, first + 2, fast);
        return true;
    }
    if (low.glyph != ones) {
        low.state = 2;
        low.timer = 0;
    } else {
        wake(low);
    }
    return false;
}

void OrlWorld::animateHudSlots(std::size_t first, std::int32_t speed) {
    // Requires all three slots (first + 2 < size) and a visible label.
    if (first + 2 >= hudSlots.size() || hudSlots[first].visible == 0)
        return;
    OrlHudSlot& label = hudSlots[first];
    OrlHudSlot& high = hudSlots[first + 1];
    OrlHudSlot& low = hudSlots[first + 2];
    // The label's hold follows the tens slot: held 41 while the ones digit changes, otherwise
    // copied, so label and tens recede on the same tick.
    if (high.state == 0) {
        if (low.state != 0)
            high.timer = label.timer = kLabelHold;
        else
            label.timer = high.timer;
    } else if (high.state == 1 && label.state == 0) {
        label.timer = kLabelHold;
    }
    for (std::size_t i = first; i < first + 3; ++i) {
        OrlHudSlot& s = hudSlots[i];
        // A pending hold suspends movement for this tick.
        if (s.timer != 0) {
            s.timer = trunc16(s.timer - 1);
            continue;
        }
        switch (s.state) {
            case 0:
                // Receding speeds up with depth, adding a quarter of the depth plus 200 each tick.
                // From 1200 this gives 1700, then 2325.
                s.depth = wrapAdd(s.depth, wrapAdd(s.depth >> 2, kBaseSpeed));
                if (s.depth > kFarDepth)
                    s.visible = 0;
                break;
            case 1:
                // Approaching from 8000 at speed 200 takes six ticks: 5800, 4150, 2913, 1985,
                // 1289, then 767, which snaps to 1200.
                s.depth = wrapSub(s.depth, wrapAdd(s.depth >> 2, speed));
                if (s.depth < kRestDepth) {
                    s.state = 0;
                    s.timer = kArrivedTimer;
                    s.depth = kRestDepth;
                }
                break;
            // A dropped slot vanishes on its next untimed tick, and the caller refills it.
            case 2:
                s.visible = 0;
                s.depth = 0;
                break;
            default:
                break;
        }
    }
}

void OrlWorld::showHealthIcons(std::size_t first, bool fast) {
    if (first + 2 >= hudSlots.size())
        return;
    const std::uint8_t most = counters[kMaxHealth];
    // One slot per two points of maximum health, at most three. Slot i/2 is full when shownHealth
    // > i + 1, half when shownHealth == i + 1, and empty otherwise. For example, shownHealth 3
    // with maximum 6 gives full, half, empty.
    for (unsigned i = 0; i < most && i <= 4; i += 2) {
        const auto n = static_cast<int>(i);
        const std::size_t pick = n + 1 < shownHealth ? 0 : n < shownHealth ? 1 : 2;
        showHudSlot(first + i / 2, kHudGlyphs[first + pick], first + i / 2, fast);
    }
}

void OrlWorld::spinHudIcons(std::size_t first) {
    if (first + 2 >= hudSlots.size())
        return;
    // spinLevel jumps to the target from 0, then steps one per call toward it. With target 0 it
    // counts down, and the slots are hidden on the call after it reaches 0.
    const std::uint8_t target = levelCounters[1];
    if (target == 0) {
        if (spinLevel == 0) {
            if (hudSlots[first].visible != 0)
                for (std::size_t i = first; i < first + 3; ++i)
                    hudSlots[i].visible = 0;
            return;
        }
        --spinLevel;
    } else if (spinLevel == 0) {
        spinLevel = target;
    } else if (spinLevel < target) {
        ++spinLevel;
    } else if (spinLevel > target) {
        --spinLevel;
    }
    if (hudSlots[first].visible == 0) {
        for (std::size_t i = first; i < first + 3; ++i)
            setHudSlot(i, kHudGlyphs[i], i);
        spinAngle = 0;
    } else {
        // Masked to 12 bits, so the angle repeats every 256 calls (4096 / gcd(80, 4096)).
        spinAngle = static_cast<std::uint16_t>((spinAngle + 80u) & 0xfffu);
        OrlHudSlot& s = hudSlots[first];
        s.angleY = static_cast<std::int16_t>(spinAngle);
        s.angleX = s.angleZ = 0;
        OrlHudSlot& n = hudSlots[first + 1];
        n.angleX = n.angleY = n.angleZ = 0;
    }
    // spinLevel 0 gives 4096, and 64 gives 2048.
    hudSlots[first + 1].scale = (128 - std::int32_t{spinLevel}) * 32;
}

// Slot first is a fast hand turning once per 960 ticks; slot first + 1 turns once per 7680 ticks.
void OrlWorld::setHudIcons(std::size_t first, std::int32_t ticks, bool hide) {
    // The slot comes from the host: all three slots must exist.
    if (first >= hudSlots.size() || hudSlots.size() - first < 3)
        return;
    if (hide) {
        for (std::size_t i = first; i < first + 3; ++i)
            hudSlots[i].visible = 0;
        return;
    }
    if (hudSlots[first].visible == 0)
        for (std::size_t i = first; i < first + 3; ++i)
            setHudSlot(i, kHudGlyphs[i], i);
    // The tick count times 4096 wraps in 32 bits as it did in the original.
    const std::int32_t scaled = wrapMul(ticks, 4096);
    OrlHudSlot& fastHand = hudSlots[first];
    OrlHudSlot& slowHand = hudSlots[first + 1];
    fastHand.angleX = fastHand.angleY = slowHand.angleX = slowHand.angleY = 0;
    // ticks = 30 gives 122880 / 960 = 128, plus 2048 = 2176. The slow hand gets 16 + 2048 = 2064.
    fastHand.angleZ = static_cast<std::int16_t>((scaled / 960 + 2048) & 0xfff);
    slowHand.angleZ = static_cast<std::int16_t>((scaled / 7680 + 2048) & 0xfff);
}

void OrlWorld::updateHud() {
    auto& c = counters;
    // Syncing shownHealth here keeps a health change made while paused from being animated
    // afterwards.
    if (playMode == 3 || exitRequest >= 0 || menuState() != 0) {
        shownHealth = static_cast<std::int8_t>(c[kHealth]);
        checkpointOverride = 0;
        return;
    }

    // Counter A: at most 99, rolling one unit per digit change.
    std::int32_t speed = kBaseSpeed;
    // 255 means nothing shown yet. The value is then shown at once at rest rather than counted up.
    std::uint8_t a = shownCounterA;
    if (c[kCounterA] != a) {
        std::uint16_t value = 0;
        bool fast = false;
        // The counter is clamped to 99 because only two digits are shown.
        if (c[kCounterA] >= 100) {
            c[kCounterA] = 99;
            if (a == 255) {
                a = 99;
                value = 99;
                fast = true;
            } else {
                value = a < 99 ? a + 1 : a == 99 ? 99 : a - 1;
            }
        } else if (a == 255) {
            a = c[kCounterA];
            value = a;
            fast = true;
        } else {
            value = a < c[kCounterA] ? a + 1 : a - 1;
        }
        if (showHudNumber(0, value, fast)) {
            if (a < c[kCounterA] && a < 99)
                ++a;
            else if (a > c[kCounterA])
                --a;
        }
        // A larger gap upward speeds the approach. After stepping a to 6 with target 9, the speed
        // is 3 × 200 = 600.
        if (a < c[kCounterA])
            speed = (c[kCounterA] - a) * kBaseSpeed;
    }
    shownCounterA = a;
    animateHudSlots(0, speed);

    // Counter B: any value, stepping toward the target.
    std::uint8_t b = shownCounterB;
    // Unlike A, B is not clamped. Only the last two digits are shown.
    const std::uint8_t targetB = c[c[kCounterBIndex]];
    if (targetB != b) {
        const bool fast = b == 255;
        if (fast)
            b = targetB;
        const std::uint16_t value = fast ? b : b < targetB ? b + 1 : b - 1;
        if (showHudNumber(3, value, fast)) {
            if (b < targetB)
                ++b;
            else if (b > targetB)
                --b;
        }
    }
    shownCounterB = b;
    animateHudSlots(3, kBaseSpeed);

    // Counter C counts up only; a lower target is reached through 255.
    std::uint8_t cc = shownCounterC;
    const std::uint8_t targetC = c[c[kCounterCIndex]];
    if (targetC != cc) {
        const bool fast = cc == 255;
        if (fast)
            cc = targetC;
        // cc is 8-bit. Counting up to 255 makes the next call take the fast path, which jumps
        // straight to the target.
        const std::uint16_t value = fast ? cc : cc + 1;
        if (showHudNumber(7, value, fast) && cc != targetC)
            ++cc;
    }
    shownCounterC = cc;
    animateHudSlots(7, kBaseSpeed);

    if (static_cast<std::int8_t>(c[kHealth]) != shownHealth) {
        // Killed only once, on the first call that sees health at or below zero, since
        // kPlayerDying is then set.
        if (static_cast<std::int8_t>(c[kHealth]) <= 0 && (player.flags & kPlayerDying) == 0) {
            c[kHealth] = 0;
            killPlayer(
                static_cast<std::uint16_t>(checkpointOverride != 0 ? checkpointOverride : checkpointValue));
        }
        // shownHealth -1 marks icons never shown, so they appear at rest.
        const bool fast = shownHealth == -1;
        shownHealth = static_cast<std::int8_t>(c[kHealth]);
        showHealthIcons(14, fast);
    }
    animateHudSlots(14, kBaseSpeed);

    if (c[kSpinOn] != 0) {
        spinHudIcons(11);
    } else {
        spinLevel = 0;
        for (std::size_t i = 11; i < 14; ++i)
            hudSlots[i].visible = 0;
    }

    // Four script timers share the stopwatch in slots 17-19.
    for (std::size_t k = 0; k < 4; ++k) {
        std::uint8_t& request = c[kTimerRequest[k]];
        std::uint16_t& t = hudTimers[k];
        // 255 arms a one-tick timer; any other request n arms n × 30 ticks, so 5 gives 150.
        if (request != 0) {
            t = request == 255 ? 1 : static_cast<std::uint16_t>(request * 30);
            request = 0;
        }
        if (t == 0)
            continue;
        // While the camera has kCamPart set, the timer holds its value but is still drawn.
        if ((camera.flags & kCamPart) == 0) {
            --t;
            if (t == 0) {
                for (std::size_t i = 17; i < 20; ++i)
                    hudSlots[i].visible = 0;
                c[kTimerShown[k]] = 0;
                continue;
            }
        }
        // All four timers draw into slots 17..19, so within one call the last running timer sets
        // the hands.
        if (hudSlots[17].visible == 0)
            for (std::size_t i = 17; i < 20; ++i)
                setHudSlot(i, kHudGlyphs[i], i);
        for (std::size_t i = 17; i < 19; ++i)
            hudSlots[i].angleX = hudSlots[i].angleY = 0;
        // t is at most 255 × 30, so this product fits in 32 bits without wrapMul.
        const std::int32_t scaled = std::int32_t{t} * 4096;
        hudSlots[17].angleZ = static_cast<std::int16_t>((scaled / 960 + 2048) & 0xfff);
        hudSlots[18].angleZ = static_cast<std::int16_t>((scaled / 7680 + 2048) & 0xfff);
        // t = 149 shows 4 for timer 0 and 5 for the others.
        c[kTimerShown[k]] = static_cast<std::uint8_t>(t / 30 + (k == 0 ? 0 : 1));
    }

    const auto statusIcon = [&](std::size_t slot, bool on) {
        if (!on)
            hudSlots[slot].visible = 0;
        else if (hudSlots[slot].visible == 0)
            setHudSlot(slot, kHudGlyphs[slot], slot);
    };
    // Counter 8 is tested as a signed byte, so values 128..255 turn slot 26 on.
    statusIcon(26, static_cast<std::int8_t>(c[kStatusSign]) < 0);
    statusIcon(28, (c[kStatusBits] & 0x2) != 0);
    statusIcon(27, (c[kStatusBits] & 0x4) != 0);

    // Cleared each call, so an override only applies to a death detected in the same call.
    checkpointOverride = 0;
}

void OrlWorld::openStatusMenu() {
    const auto& c = counters;
    showHudNumber(0, c[kCounterA], true);
    // Same full, half and empty rule as showHealthIcons, with that slot's glyphs written out.
    for (unsigned i = 0; i < c[kMaxHealth] && i <= 4; i += 2) {
        const auto n = static_cast<int>(i);
        const std::int16_t glyph = n + 1 < shownHealth ? 489 : n < shownHealth ? 490 : 491;
        setHudSlot(14 + i / 2, glyph, 14 + i / 2);
    }

    // 16-bit total. The hundreds digit is masked to 4 bits, so totals from 1000 upward can give a
    // digit of 10..15, which is then not shown.
    const std::uint32_t v = c[kTotalLow] + 256u * c[kTotalHigh];
    setHudSlot(3, kHudGlyphs[3], 48);
    setHudSlot(4, digitGlyph((v / 100) & 15), 49);
    setHudSlot(5, digitGlyph(v / 10 % 10), 50);
    setHudSlot(6, digitGlyph(v % 10), 51);
    const std::uint32_t w = c[kSecondTotal];
    setHudSlot(7, kHudGlyphs[7], 52);
    setHudSlot(8, digitGlyph(w / 100), 53);
    setHudSlot(9, digitGlyph(w / 10 % 10), 54);
    setHudSlot(10, digitGlyph(w % 10), 55);

    // Completion figure: the sum of both totals out of 457, in per cent.
    const std::uint32_t n = v + w;
    // 457 gives 100 per cent. For n = 300, p = 65, hundreds is the zero glyph, and tens 6 is
    // shown. For n = 20, both leading zeros are dropped and only 4 is shown. For n = 457, slots
    // 20..22 show 1, 0, 0.
    const std::uint32_t p = n * 100 / 457;
    const std::int16_t hundreds = digitGlyph((n / 457) & 15);
    const std::int16_t tens = digitGlyph(p / 10 % 10);
    const std::int16_t zero = digitGlyph(0);
    if (hundreds != zero && hundreds != 0) {
        setHudSlot(20, hundreds, 20);
        setHudSlot(21, tens, 21);
    } else if (hundreds == 0 || tens != zero) {
        setHudSlot(21, tens, 21);
    }
    setHudSlot(22, digitGlyph(p % 10), 22);
    setHudSlot(23, kHudGlyphs[20], 23);

    // Six slots: label, two value digits, kHudGlyphs[25] as a separator, and two limit digits.
    const auto row = [&](std::size_t slot, std::size_t position, std::int16_t label, std::uint8_t value,
                         std::uint8_t limit) {
        const std::int16_t glyphs[6] = {
            label,          digitGlyph(value / 10u % 10u), digitGlyph(value % 10u),
            kHudGlyphs[25], digitGlyph(limit / 10u % 10u), digitGlyph(limit % 10u)};
        for (std::size_t i = 0; i < 6; ++i) {
            setHudSlot(slot + i, glyphs[i], position + i);
            hudSlots[slot + i].depth = kMenuRowDepth;
        }
    };
    const bool row1 = c[kRow1Limit] != 0;
    if (row1)
        row(29, 29, kHudGlyphs[3], c[c[kCounterBIndex]], c[kRow1Limit]);
    if (c[kRow2Limit] != 0)
        row(35, row1 ? 35 : 29, kHudGlyphs[7], c[c[kCounterCIndex]], c[kRow2Limit]);
    if (c[kRow3Limit] != 0)
        row(41, 41, kHudGlyphs[24], c[kRow3Value], c[kRow3Limit]);
}

void OrlWorld::updateFade() {
    if (fadeKind == 0)
        return;
    // Bit 0x4 starts a fade with fadeLevel 4096; bit 0x8 starts one with fadeLevel 0. Both return
    // without stepping on that tick.
    if ((fadeKind & 0x4) != 0) {
        fadeKind = 1;
        fadeSpeed = 256;
        fadeProgress = 0;
        fadeLevel = 4096;
        return;
    }
    if ((fadeKind & 0x8) != 0) {
        fadeKind = 2;
        fadeSpeed = 256;
        fadeProgress = 4096;
        fadeLevel = 0;
        return;
    }
    if (levelCounters[kFadeHold] == 0) {
        if ((fadeKind & 0x2) != 0) {
            if (fadeProgress > 0) {
                fadeLevel = trunc16(4096 - fadeProgress);
                fadeProgress = trunc16(fadeProgress - fadeSpeed);
            } else {
                fadeProgress = 0;
                fadeKind = 0;
                fadeLevel = 0;
                return;
            }
        } else if ((fadeKind & 0x1) != 0) {
            // Fade from 4096 down: progress rises 256 per tick, so fadeLevel reaches 256 after 16
            // steps and is set to 0 on the seventeenth.
            if (fadeProgress <= 4095) {
                fadeLevel = trunc16(4096 - fadeProgress);
                fadeProgress = trunc16(fadeProgress + fadeSpeed);
            } else {
                fadeProgress = 4096;
                fadeLevel = 0;
                if ((fadeKind & 0x40) == 0) {
                    fadeKind = 0;
                    return;
                }
                // With bit 0x40 the finished fade turns into kind 2 and runs back the other way.
                // The upper bits are kept.
                fadeKind = static_cast<std::uint8_t>((fadeKind & ~0x3) | 0x2);
            }
        }
    }
    // Bits 0x30 end the fade on the first tick they are seen, even while the hold counter freezes
    // stepping.
    if ((fadeKind & 0x30) != 0) {
        fadeKind = 0;
        fadeLevel = 0;
    }
}

std::uint32_t OrlWorld::fadeColour() const {
    if (fadeKind == 0)
        return 0;
    // d grows as fadeLevel falls: 0 at level 4096, 4096 at level 0.
    const std::int32_t d = 4096 - std::int32_t{fadeLevel};
    // Coloured mode: each channel of fadeRgb and the alpha scale with d / 4096. For d = 2048,
    // channel 200 becomes 100 and alpha becomes 127. Channels pack as R, G << 8, B << 16, alpha <<
    // 24.
    if ((fadeKind & 0x40) != 0) {
        if (d == 0)
            return 0;
        const auto part = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * d) >> 12) & 0xffu; };
        const std::uint32_t alpha =
            d * 255 > 0xfefff ? 255u : static_cast<std::uint32_t>(d * 255 / 4096) & 0xffu;
        return part(fadeRgb[0]) | part(fadeRgb[1]) << 8 | part(fadeRgb[2]) << 16 | alpha << 24;
    }
    // Black mode: alpha is 255 at d = 0 and 0 at d = 4096. For d = 2048, alpha is 127.
    const std::int32_t alpha = 255 - std::min(d >> 4, 255);
    return (static_cast<std::uint32_t>(alpha) & 0xffu) << 24;
}

}  // namespace tn::game
