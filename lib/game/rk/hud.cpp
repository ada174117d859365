// The tick's HUD update: gauges, counters, clock, ring icons and spinning
// icons, and the reset on a level's first tick. The host draws the result
// from hudSprites and hudIcons after the tick.
#include <algorithm>

#include "game/fixed.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// Level numbers updateHud treats apart: the title skips the HUD entirely, and the credits only
// place three pictures, once.
constexpr std::uint8_t kLevelTitle = 0;
constexpr std::uint8_t kLevelCredits = 93;

// Save bytes.
constexpr std::size_t kSaveHealth = 88;  // 16-bit, at most 100
constexpr std::size_t kSaveStatusB = 90;
constexpr std::size_t kSaveStatusC = 132;
constexpr std::size_t kSaveShortHolds = 158;
constexpr std::size_t kSaveCounterChoice = 169;

// Variable-bank bytes.
constexpr std::size_t kVarSwitchLock = 3;
// Gauge 2's on byte and value byte, read only by the gauge-2 bookkeeping step in updateHud.
constexpr std::size_t kVarGaugeTwoOn = 6;
constexpr std::size_t kVarGaugeTwo = 7;
constexpr std::size_t kVarClockSeconds = 117;

// updateHud clamps the 16-bit health save value to this before any counter reads it.
constexpr std::int16_t kHealthMax = 100;
// The clock lowers its seconds after this many unchanged ticks, so its angle counts seconds × 30
// ticks.
constexpr std::int16_t kClockTicksPerSecond = 30;
constexpr std::size_t kSwitchSprite = 26;
constexpr std::size_t kLookSprite = 29;
constexpr std::size_t kClockSprite = 31;
constexpr std::size_t kStatusSprite = 22;
constexpr std::size_t kClockIcon = 14;
constexpr std::int16_t kGaugeClipHeight = 200;

// The HUD element each gauge moves with (gauge 2 is never drawn).
constexpr std::array<std::int32_t, kHudGaugeCount> kGaugeElements{0, 1, -1, 9, 10};

// First spin accumulator of icons 0..13 (its three angles take three in a
// row); icon 0 does not spin.
constexpr std::array<std::int8_t, 14> kIconSpin{-1, 0, 3, 6, 9, 12, 15, 15, 15, 15, 15, 18, 21, 24};

// A status counter: element is the hudElements entry that slides it, layout the kHudLayouts entry
// of its digits, and gate a hudElements entry whose being shown makes updateHud skip this counter
// for the tick.
struct StatusCounter {
    std::size_t element;
    std::int32_t icon;  // -1: sprite 22 stands in for the icon
    std::uint32_t layout;
    std::size_t gate;
};
// In order these show health, the save value at byte 90 and the scaled value from byte 132.
constexpr std::array<StatusCounter, 3> kStatusCounters{{
    {5, 3, 3, 0},
    {6, 4, 4, 1},
    {7, -1, 5, 4},
}};

// Credits pictures: HUD sprites 0..2 show sprites 0..2 here.
constexpr std::array<HudPoint, 3> kCreditsPlaces{{{-186, -50}, {-62, -50}, {62, -50}}};

bool shown(const HudMotion& m) {
    return (m.flags & kMotionShown) != 0;
}

// Places a sprite at the motion's current position plus a fixed offset, each coordinate cut to 16
// bits.
void follow(HudSprite& s, const HudMotion& m, HudPoint offset) {
    s.x = trunc16(std::int32_t{m.x} + offset.x);
    s.y = trunc16(std::int32_t{m.y} + offset.y);
}

}  // namespace

// Runs per gauge per tick: ease the fill, handle the character indicator, decide on sliding in,
// step the slide and its hold, then place frame, fill and indicator. The target is value × width ÷
// maximum, a maximum below 1 counting as 1: for gauge 0, width 80 and maximum 6, a value of 3
// gives 40. An out-of-range gauge does nothing.
void RkWorld::updateGauge(std::uint32_t gauge, HudMotion& element, std::int32_t value) {
    if (gauge >= kHudGaugeCount)
        return;
    HudGauge& g = gauges[gauge];
    const bool fromRight = (g.flags & 0x01) != 0;

    // 1: the fill follows the value one unit a tick.
    const std::int64_t target = std::int64_t{value} * g.width / std::max<std::int64_t>(g.maximum, 1);
    bool change = false;
    // An unset fill (-1, as reset leaves it) jumps straight to the target without counting as a
    // change, so the first value does not slide the bar in; later it moves one unit per call.
    if (g.fill == -1) {
        g.fill = static_cast<std::int16_t>(std::clamp<std::int64_t>(target, INT16_MIN, INT16_MAX));
    } else if (g.fill < target) {
        ++g.fill;
        change = true;
    } else if (g.fill > target) {
        --g.fill;
        change = true;
    }

    // 2: the character indicator.
    bool handles = false;
    bool showAgain = false;
    // Gauges with frame 1 own the indicator while character 2 is shown, those with frame 3 while
    // character 3 is; otherwise the first gauge called after the active entity changes takes it,
    // records the new character and forces a reshow. After reset shownCharacter is 255, so gauge 0
    // takes it on the first tick.
    if ((g.frameEntry == 1 && shownCharacter == 2) || (g.frameEntry == 3 && shownCharacter == 3)) {
        handles = true;
    } else {
        const std::int16_t active = players[static_cast<std::size_t>(activePlayer) & 1].entityId;
        if (active != shownCharacter) {
            shownCharacter = static_cast<std::uint8_t>(active);
            // Only x follows the character; y keeps the value resetHud wrote.
            characterOffset.x = active == 2 ? -160 : 138;
            showAgain = true;
            handles = true;
        }
    }
    if (handles) {
        const RkActor& activeActor = players[static_cast<std::size_t>(activePlayer) & 1];
        const RkActor& other = players[(static_cast<std::size_t>(activePlayer) & 1) ^ 1];
        const bool blocked = save[kRkSaveTransitionTimer] != 0 || (varBank.get(kVarSwitchLock) & 0x3) != 0 ||
                             summonCount > 2 || (activeActor.flagsB & kRkFlagsBInDepthZone) != 0 ||
                             (other.flagsA & kRkFlagsADead) != 0 || summonTicks <= 44;
        // switchTicks restarts at 1 whenever the blocked state flips and counts handling calls up
        // to 5; on the call that reaches 4 the picture becomes 18 when blocked or 17 when free.
        // Two gauges can handle it in one tick, so this can take fewer ticks than calls.
        if (static_cast<std::uint8_t>(blocked) != switchBlocked) {
            switchBlocked = blocked ? 1 : 0;
            switchTicks = 1;
        } else if (switchTicks <= 4) {
            ++switchTicks;
            if (switchTicks == 4) {
                HudSprite& s = hudSprites[kSwitchSprite];
                const std::uint8_t picture = blocked ? 18 : 17;
                const HudPoint size = hudSpriteSize(picture);
                s.visible = 1;
                s.sprite = picture;
                s.width = size.x;
                s.height = size.y;
                s.sourceX = 0;
                s.sourceY = 0;
            }
        }
    }

    // 3: showing.
    bool linkedChange = false;
    // Reading and clearing the linked gauge's change bit makes a change in either gauge of a pair
    // (0 with 3, 1 with 4) slide both in; gauge 0 sees gauge 3's bit from the previous tick, gauge
    // 3 sees gauge 0's from this one.
    if (g.linked >= 0 && static_cast<std::size_t>(g.linked) < kHudGaugeCount) {
        HudGauge& l = gauges[static_cast<std::size_t>(g.linked)];
        linkedChange = (l.flags & 0x02) != 0;
        l.flags &= static_cast<std::uint8_t>(~0x02u);
    }
    // Short-hold mode reshows on every call with a hold of 2 instead of 60; hold-off sets the hold
    // to 0, so the settled bar slides out below.
    if (change || linkedChange || showAgain || (hudMode & kHudShortHold)) {
        if (hudMode & kHudHoldOff) {
            g.hold = 0;
        } else {
            moveMotionIn(element);
            g.hold = (hudMode & kHudShortHold) ? 2 : 60;
        }
    }
    if (change)
        g.flags |= 0x02;

    // 4.
    HudSprite& frame = hudSprites[g.frameEntry];
    HudSprite& fill = hudSprites[g.fillEntry];
    // Taken before stepping, so the step that finishes a slide out can be told apart below.
    const bool shownBefore = shown(element);
    const bool moved = stepMotion(element);
    // Once settled: with no hold the bar slides out, a shown bar counts its hold down and leaves
    // at zero, and a hidden bar has its sprites turned off.
    if (!moved) {
        if (g.hold == 0) {
            moveMotionOut(element);
        } else if (shown(element)) {
            if (--g.hold == 0)
                moveMotionOut(element);
        } else {
            fill.visible = 0;
            frame.visible = 0;
            if (handles)
                hudSprites[kSwitchSprite].visible = 0;
        }
    }
    if (shownBefore && !shown(element)) {
        // The step that slid the bar away: a bar whose hold ran out would
        // otherwise stay drawn where its last shown tick put it, part way
        // off the screen edge. The frame stays while the other gauge of the
        // same panel is shown.
        fill.visible = 0;
        if (handles)
            hudSprites[kSwitchSprite].visible = 0;
        // Frames are shared: gauges 0 and 3 use entry 1, gauges 1 and 4 entry 3; gauge 2 has no
        // element and is skipped.
        bool panelShown = false;
        for (std::size_t other = 0; other < kHudGaugeCount; ++other) {
            const std::int32_t e = kGaugeElements[other];
            if (other != gauge && e >= 0 && gauges[other].frameEntry == g.frameEntry &&
                &hudElements[static_cast<std::size_t>(e)] != &element &&
                shown(hudElements[static_cast<std::size_t>(e)]))
                panelShown = true;
        }
        if (!panelShown)
            frame.visible = 0;
    }

    // 5.
    if (!shown(element))
        return;
    frame.visible = 1;
    follow(frame, element, hudOffsets[g.frameEntry]);
    bool drawn = false;
    if (g.fill > 0) {
        // Right-growing bars clip from their right end and shift by the same amount, so the right
        // edge stays put: width 80 and fill 30 give shift 50, a clip from x 50 of width 30, and an
        // offset 50 further right.
        const std::int16_t shift = fromRight ? trunc16(std::int32_t{g.width} - g.fill) : 0;
        const HudClip clip{shift, 0, g.fill, kGaugeClipHeight};
        placeHudSprite(g.fillEntry, g.fillSprite, &clip);
        HudPoint& offset = hudOffsets[g.fillEntry];
        offset.x = trunc16(std::int32_t{hudOffsets[g.frameEntry].x} + g.offsetX + shift);
        offset.y = trunc16(std::int32_t{hudOffsets[g.frameEntry].y} + g.offsetY);
        follow(fill, element, offset);
        drawn = true;
    } else {
        // A negative fill (a negative value) shows nothing either.
        fill.visible = 0;
    }
    if (handles) {
        HudSprite& s = hudSprites[kSwitchSprite];
        follow(s, element, characterOffset);
        // The indicator is turned on only while the element moves or a fill was drawn.
        if (moved || drawn)
            s.visible = 1;
    }
}

// Early exits come first: title, the one-time credits setup, a hidden HUD with nothing left drawn,
// and pauseBlocked; resetHud runs when hudReady is 0. Then come ring, clock, lives, status
// counters, gauges, the two spinning counters, ring icons, the ring's slide and finally the spin
// angles, so icon angles read this tick's spins.
void RkWorld::updateHud() {
    // 1.
    const std::uint8_t level = save[kRkSaveLevel];
    if (level == kLevelTitle)
        return;
    if (level == kLevelCredits) {
        if (hudReady != 0)
            return;
        // Runs only while hudReady is 0; it stops at the shorter of the three places and the
        // texture sizes, and stores each height as size − 1, the HudSprite convention.
        for (std::size_t i = 0; i < kCreditsPlaces.size() && i < textureSizes.size(); ++i) {
            TextureSize& t = textureSizes[i];
            HudSprite& s = hudSprites[i];
            s.visible = 1;
            s.sprite = static_cast<std::uint8_t>(i);
            s.width = t.width;
            s.height = trunc16(std::int32_t{t.height} - 1);
            s.sourceX = 0;
            s.sourceY = 0;
            s.x = kCreditsPlaces[i].x;
            s.y = kCreditsPlaces[i].y;
            t.width = trunc16(std::int32_t{t.width} + 1);
        }
        hudReady = 1;
        return;
    }

    // 2.
    if (varBank.get(kVarRingRequest) & kHudHidden) {
        // While hidden, a HUD not yet reset stays untouched; a ready one keeps updating only while
        // some sprite or icon is visible, so its elements can finish sliding away.
        if (hudReady == 0)
            return;
        const bool any =
            std::any_of(hudSprites.begin(), hudSprites.end(),
                        [](const HudSprite& s) { return s.visible != 0; }) ||
            std::any_of(hudIcons.begin(), hudIcons.end(), [](const HudIcon& i) { return i.visible != 0; });
        if (!any)
            return;
    }

    // 3.
    if (save.u16At(kSaveHealth) > kHealthMax)
        save.setU16At(kSaveHealth, kHealthMax);
    if (pauseBlocked != 0)
        return;
    // 4, 5.
    if (hudReady == 0)
        resetHud();
    if (textureSizes.empty())
        return;

    // 6, 7.
    updateRing();
    const RkActor& active = players[static_cast<std::size_t>(activePlayer) & 1];
    hudSprites[kLookSprite].visible =
        cameraYawLatch != 0 && (save[kRkSavePlayerDown] & 0x04) != 0 && active.entityId == 2 ? 1 : 0;

    // 8: the countdown clock, one turn of its icon a minute.
    if (save[kSaveClock] & 1) {
        if (pauseState() == 0) {
            hudSprites[kClockSprite].visible = 1;
            HudIcon& icon = hudIcons[kClockIcon];
            icon.visible = 1;
            std::int16_t seconds = varBank.get(kVarClockSeconds);
            // A seconds value written elsewhere restarts the tick count at 1, or 0 for 0 seconds;
            // otherwise the thirtieth unchanged tick lowers it by one and writes it back. At 0 the
            // clock stops.
            if (seconds != shownSeconds) {
                clockTicks = seconds != 0 ? 1 : 0;
            } else if (seconds != 0 && ++clockTicks > kClockTicksPerSecond - 1) {
                clockTicks = 0;
                --seconds;
                varBank.set(kVarClockSeconds, static_cast<std::uint8_t>(seconds));
            }
            shownSeconds = seconds;
            icon.angles[2] =
                trunc16((std::int32_t{seconds} * kClockTicksPerSecond - clockTicks) * 4096 / 1800);
            icon.x = 0;
            icon.y = 82;
            icon.depth = 1200;
        }
    } else {
        hudSprites[kClockSprite].visible = 0;
        hudIcons[kClockIcon].visible = 0;
    }

    // 9: lives; the ring's hold-off does not hold this counter.
    {
        // The first pass after reset never counts as a change, since shownLives is -1 then;
        // hudMode is saved and restored around showCounter, so only the hold-off bit is lifted for
        // this call.
        const std::int16_t lives = static_cast<std::int8_t>(save[kRkSaveLives]);
        const bool changed = shownLives != -1 && shownLives != lives;
        const std::uint8_t mode = hudMode;
        hudMode &= static_cast<std::uint8_t>(~kHudHoldOff);
        showCounter(hudElements[2], 0, 0, static_cast<std::uint32_t>(std::int32_t{lives}), changed);
        hudMode = mode;
        shownLives = lives;
    }

    // 10: status counters, while the ring is open.
    const bool ringOpen = (varBank.get(kVarRingRequest) & kHudHoldOff) != 0;
    // The third value uses integer division by 6010 after × 100, so 3005 shows as 50.
    const std::array<std::uint32_t, 3> statusValues{
        save.u16At(kSaveHealth), save.u16At(kSaveStatusB),
        static_cast<std::uint32_t>(save.u16At(kSaveStatusC)) * 100u / 6010u};
    for (std::size_t k = 0; k < kStatusCounters.size(); ++k) {
        const StatusCounter& c = kStatusCounters[k];
        // A counter is skipped whole, motion included, while its gate element is shown.
        if (shown(hudElements[c.gate]))
            continue;
        HudMotion& element = hudElements[c.element];
        const HudCounterLayout& l = kHudLayouts[c.layout];
        const std::uint32_t n = static_cast<std::uint32_t>(l.digits < 0 ? -l.digits : l.digits);
        const auto first = static_cast<std::uint32_t>(l.first);
        if (ringOpen) {
            // Digits are redrawn only while the element is hidden, so the value on screen is the
            // one taken as it starts to slide in.
            if (!shown(element))
                drawCounter(statusValues[k], c.layout, element);
            moveMotionIn(element);
        } else {
            moveMotionOut(element);
        }
        const bool moved = stepMotion(element);
        const bool visible = shown(element);
        HudIcon* icon = c.icon >= 0 ? &hudIcons[static_cast<std::size_t>(c.icon)] : nullptr;
        HudSprite* stand = c.icon >= 0 ? nullptr : &hudSprites[kStatusSprite];
        if (icon != nullptr) {
            icon->visible = visible ? 1 : 0;
            if (visible && moved) {
                const HudPoint offset = kHudSlotIconOffsets[static_cast<std::size_t>(c.icon)];
                icon->x = trunc16(std::int32_t{element.x} + offset.x);
                icon->y = trunc16(std::int32_t{element.y} + offset.y);
            }
        } else {
            stand->visible = visible ? 1 : 0;
            if (visible && moved)
                follow(*stand, element, hudOffsets[kStatusSprite]);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            HudSprite& s = hudSprites[first + i];
            if (!visible)
                s.visible = 0;
            else if (moved && s.visible != 0)
                follow(s, element, hudOffsets[first + i]);
        }
    }

    // 11.
    if (save[kSaveShortHolds] != 0 && !(varBank.get(kVarRingRequest) & kHudHidden))
        hudMode |= kHudShortHold;

    // 12: gauges, and the blink of a player's bar while it recovers.
    auto blink = [&](std::size_t player, std::uint8_t bit, std::size_t gauge) {
        // For a player whose timer bit is set and whose panel frame is shown, the fill's
        // visibility follows timer bit 2, unless bits 2–5 are all set.
        const std::uint8_t timer = playerTimers[player];
        const HudGauge& g = gauges[gauge];
        if ((timer & bit) && hudSprites[g.frameEntry].visible != 0 && (timer & 0x3c) != 0x3c)
            hudSprites[g.fillEntry].visible = (timer >> 2) & 1;
    };
    // Each blink runs after both gauges of its panel so it overrides the fill visibility
    // updateGauge set; gauge 0 before 3 and 1 before 4 decide which side of a linked pair lags a
    // tick.
    updateGauge(0, hudElements[0], players[0].health);
    updateGauge(3, hudElements[9], varBank.get(kVarBonusA));
    blink(0, 0x40, 0);
    updateGauge(1, hudElements[1], players[1].health);
    updateGauge(4, hudElements[10], varBank.get(kVarBonusB));
    blink(1, 0x80, 1);

    // 13: gauge 2's bookkeeping (nothing draws it).
    const std::uint8_t gaugeTwo = varBank.get(kVarGaugeTwo);
    // A new nonzero value with the on byte set clears gauge 2's fill to unset; a value left with
    // the on byte cleared and fill 0 drops the latch, so the same value counts as new next tick.
    if (gaugeTwo != gaugeTwoLatch) {
        gaugeTwoLatch = gaugeTwo;
        if (gaugeTwo != 0 && varBank.get(kVarGaugeTwoOn) != 0)
            gauges[2].fill = -1;
    }
    if (gaugeTwo != 0 && varBank.get(kVarGaugeTwoOn) == 0 && gauges[2].fill == 0)
        gaugeTwoLatch = 0;

    // 14: counter 1 (health).
    {
        const std::uint16_t value = save.u16At(kSaveHealth);
        // After reset shownCounter1 is -1, so the first pass counts as a change unless the value
        // is 0xFFFF. A change kicks spin 1 to -600, which eases by 10 a tick to -100: fifty ticks.
        const bool changed = static_cast<std::int16_t>(value) != shownCounter1;
        if (changed)
            spinSpeeds[1] = -600;
        showCounter(hudElements[3], 1, 1, value, changed);
        shownCounter1 = static_cast<std::int16_t>(value);
        if (spinSpeeds[1] < -100)
            spinSpeeds[1] = static_cast<std::int16_t>(spinSpeeds[1] + 10);
    }
    // 15: counter 2, the save value save byte 169 chooses.
    {
        // Byte 169 picks an offset from the bank start and the 16-bit value there is shown; a
        // change kicks spin 4 to +600, easing down to 100.
        const std::uint16_t value = save.u16At(kRkSaveBankStart + save[kSaveCounterChoice]);
        const bool changed = static_cast<std::int16_t>(value) != shownCounter2;
        if (changed)
            spinSpeeds[4] = 600;
        showCounter(hudElements[4], 2, 2, value, changed);
        shownCounter2 = static_cast<std::int16_t>(value);
        if (spinSpeeds[4] > 100)
            spinSpeeds[4] = static_cast<std::int16_t>(spinSpeeds[4] - 10);
    }

    // 16: ring icons.
    auto hideIcons = [&](std::initializer_list<std::size_t> icons) {
        for (const std::size_t i : icons)
            hudIcons[i].visible = 0;
    };
    // Ring icons show while the ring is open, turning or turned; icon 5 is placed whenever they
    // do.
    if (hudMode & (kHudHoldOff | kRingTurning | kRingTurned)) {
        placeRingIcon(ring.x, 5, 18);
        // C's truncating division and remainder: a ring pushed past slot 0
        // by an opening from slot 0 gives -1, which shows no slot.
        const std::int32_t slot = ((std::int32_t{ring.x} + 400) / -800 + 5) % 5;
        // Each 800 units of ring.x move one slot: -1600 gives slot 1 (icon 6), 800 gives slot 4
        // (icon 9), and 0 gives slot 0, which shows none.
        if (slot >= 1 && slot <= 4) {
            for (std::size_t i = 6; i <= 9; ++i)
                if (i != static_cast<std::size_t>(5 + slot))
                    hudIcons[i].visible = 0;
            placeRingIcon(ring.x, static_cast<std::uint32_t>(5 + slot), 85);
            placeRingIcon(ring.x, 11, 148);
            placeRingIcon(ring.x, 12, 208);
            hudIcons[13].visible = 0;
        } else {
            hideIcons({6, 7, 8, 9, 11, 12, 13});
        }
    } else {
        hideIcons({5, 6, 7, 8, 9, 11, 12, 13});
    }

    // 17.
    if (varBank.get(kVarRingRequest) & kRingInMotion) {
        // When the ring's slide settles, the turning, turned and in-motion request bits are
        // cleared and the low five kept.
        if (!stepMotion(ring))
            varBank.set(kVarRingRequest, varBank.get(kVarRingRequest) & 0x1f);
    }

    // 18: spin.
    for (std::size_t i = 0; i < kHudSpinCount; ++i)
        spinAngles[i] = trunc16(std::int32_t{spinAngles[i]} + spinSpeeds[i]);
    // Icon i copies three consecutive spin angles starting at kIconSpin[i]; icons 7–10 share the
    // same three. Icon 0 is skipped, and the clock icon 14 lies past the table, so its angle from
    // the clock step stays.
    for (std::size_t i = 1; i < kIconSpin.size(); ++i) {
        HudIcon& icon = hudIcons[i];
        if (icon.visible == 0)
            continue;
        const auto a = static_cast<std::size_t>(kIconSpin[i]);
        icon.angles = {spinAngles[a], spinAngles[a + 1], spinAngles[a + 2]};
    }
}

}  // namespace tn::game
