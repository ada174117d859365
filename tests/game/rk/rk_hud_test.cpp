// The HUD: the sliding-motion stepper, message frames, counters, the ring
// menu, gauges, the countdown clock, the reset and the per-tick update, read
// from hudSprites and hudIcons as the host reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/random.h"
#include "game/rk/world.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

// Sprite sizes for pictures 0..9 (the digits): {10 + n, 20}, so width − 1 is
// 9 + n and height − 1 is 19; `count` entries only.
void hudDigitSizes(RkWorld& w, std::size_t count = 32) {
    w.textureSizes.clear();
    for (std::size_t n = 0; n < count; ++n)
        w.textureSizes.push_back({static_cast<std::int16_t>(10 + n), 20});
}

std::vector<std::int16_t> hudStepUntilStopped(HudMotion& m, bool& stopped, int cap = 400) {
    std::vector<std::int16_t> positions;
    stopped = false;
    for (int i = 0; i < cap; ++i) {
        if (!stepMotion(m)) {
            stopped = true;
            break;
        }
        positions.push_back((m.flags & kMotionX) ? m.x : m.y);
    }
    return positions;
}

TEST(RkHudMotion, PresetZeroWindsUpAndOvershoots) {
    // From y = -240 to 0: one tick 10 back (the wind-up), a tick standing
    // (accel 10 against speed -10), then 10, 20 a tick up to the cap, past 0
    // by 15 (the braking term ((15 << 12) / 30 · 15) >> 12 = 15 off 30), back,
    // and settled on 0 with speed 0.
    HudMotion m = kHudPresets[0];
    bool stopped = false;
    const std::vector<std::int16_t> ys = hudStepUntilStopped(m, stopped);
    const std::vector<std::int16_t> expected{-250, -250, -240, -220, -200, -180, -160, -140, -120, -100,
                                             -80,  -60,  -40,  -20,  0,    15,   15,   5,    0};
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ys, expected);
    EXPECT_EQ(m.speed, 0);
    EXPECT_EQ(m.flags, 0x56 | 0x200);  // shown, no longer in motion
    EXPECT_FALSE(stepMotion(m));
}

TEST(RkHudMotion, SlidingOutHidesAndEdgeCases) {
    struct Case {
        const char* name;
        HudMotion start;
        bool moves;
        std::int16_t x, y;
        std::int8_t speed;
        std::uint16_t flags;
    };
    const Case cases[] = {
        // The first step of preset 1 (out, y, wind-up out): 10 the other way.
        {"preset 1 winds up", kHudPresets[1], true, 0, 10, 10, 0x2a | 0x300},
        // Preset 8 has no wind-up: it starts at its top speed 60.
        {"preset 8 starts fast", kHudPresets[8], true, -460, 0, 60, 0x45 | 0x300},
        // A top speed above 127 reads as a negative byte: 130 is -126.
        {"max speed as a signed byte",
         {-1000, 0, 0, -1000, 0x05, 130, 0, 10, 0, 0},
         true,
         -1126,
         0,
         -126,
         0x305},
        // accel 120 + speed 100 = 220, a signed byte of -36.
        {"sum wraps as a signed byte",
         {-1000, 0, 0, -2000, 0x05, 127, 100, 120, 0, 0},
         true,
         -1036,
         0,
         -36,
         0x05},
        {"no direction", {5, 6, 0, 100, 0x01, 10, 3, 1, 1, 1}, false, 5, 6, 3, 0x01},
        {"no axis", {5, 6, 0, 100, 0x04, 10, 3, 1, 1, 1}, false, 5, 6, 3, 0x04},
        {"at the target, still", {0, 0, 0, 100, 0x105, 10, 0, 1, 1, 1}, false, 0, 0, 0, 0x05},
    };
    for (const Case& c : cases) {
        HudMotion m = c.start;
        EXPECT_EQ(stepMotion(m), c.moves) << c.name;
        EXPECT_EQ(m.x, c.x) << c.name;
        EXPECT_EQ(m.y, c.y) << c.name;
        EXPECT_EQ(m.speed, c.speed) << c.name;
        EXPECT_EQ(m.flags, c.flags) << c.name;
    }
    // Preset 3 slides out to 240 and is hidden on arrival.
    HudMotion m = kHudPresets[3];
    bool stopped = false;
    const std::vector<std::int16_t> ys = hudStepUntilStopped(m, stopped);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(ys.back(), 240);
    EXPECT_EQ(m.y, 240);
    EXPECT_EQ(m.flags, 0x2a);  // shown and in motion both cleared
}

TEST(RkHudMotion, MessageFramesStartFromPresets) {
    RkWorld w{RkWorld::Blank{}};
    w.messageFrameState[3] = {128, 11};  // preset 11 mod 9 = 2
    w.messageFrameState[4] = {32, 0};
    w.messageFrameState[5] = {7, 0};
    w.messageFrames[5].x = 99;
    w.runMessageFrames();
    EXPECT_EQ(w.messageFrameState[3].first, 64);
    EXPECT_EQ(w.messageFrames[3].y, 240);
    EXPECT_EQ(w.messageFrames[3].flags, 0x56);
    EXPECT_EQ(w.messageFrames[3].maxSpeed, 20);
    EXPECT_EQ(w.messageFrameState[4].first, 32);
    EXPECT_EQ(w.messageFrameState[5].first, 7);
    EXPECT_EQ(w.messageFrames[5].x, 99);
    int ticks = 0;
    while (w.messageFrameState[3].first == 64 && ticks < 400) {
        w.runMessageFrames();
        ++ticks;
    }
    EXPECT_EQ(w.messageFrameState[3].first, 32);
    EXPECT_EQ(w.messageFrames[3].y, 0);
    // Mirror image of preset 0's 19 moving steps, then the step that stops.
    EXPECT_EQ(ticks, 20);
}

TEST(RkHudSprites, SetAndPlace) {
    RkWorld w{RkWorld::Blank{}};
    hudDigitSizes(w, 12);
    struct Case {
        std::uint32_t index;
        bool written;
    };
    const Case cases[] = {{0, true}, {31, true}, {32, false}, {0xffffffffu, false}};
    for (const Case& c : cases) {
        w.hudSprites = {};
        w.setHudSprite(c.index, -7, 9);
        w.placeHudSprite(c.index, 3, nullptr);
        if (!c.written) {
            for (const HudSprite& s : w.hudSprites)
                EXPECT_EQ(s.visible, 0) << c.index;
            continue;
        }
        const HudSprite& s = w.hudSprites[c.index];
        EXPECT_EQ(s.x, -7);
        EXPECT_EQ(s.y, 9);
        EXPECT_EQ(s.visible, 1);
        EXPECT_EQ(s.sprite, 3);
        EXPECT_EQ(s.width, 12);
        EXPECT_EQ(s.height, 19);
    }
    // A clip cuts the size and moves the sprite by its source corner.
    const HudClip clip{5, 2, 8, 200};
    w.hudSprites[4] = {};
    w.hudSprites[4].x = 100;
    w.placeHudSprite(4, 11, &clip);
    EXPECT_EQ(w.hudSprites[4].width, 7);
    EXPECT_EQ(w.hudSprites[4].height, 19);
    EXPECT_EQ(w.hudSprites[4].x, 105);
    EXPECT_EQ(w.hudSprites[4].y, 2);
    EXPECT_EQ(w.hudSprites[4].sourceX, 5);
    EXPECT_EQ(w.hudSprites[4].sourceY, 2);
    // A sprite number past the size list stores 0 as width − 1 and height − 1.
    w.placeHudSprite(4, 12, nullptr);
    EXPECT_EQ(w.hudSprites[4].width, 0);
    EXPECT_EQ(w.hudSprites[4].height, 0);
    EXPECT_EQ(w.hudSprites[4].sourceX, 0);
}

TEST(RkHudCounter, DigitsAndAlignment) {
    struct Digit {
        std::size_t entry;
        std::uint8_t sprite;
        std::int16_t x;
    };
    struct Case {
        const char* name;
        std::uint32_t value, layout;
        std::vector<Digit> digits;
        std::vector<std::size_t> hidden;
    };
    // Advances 0..9: 29, 15, 27, 23, 24, 28, 26, 27, 26, 23.
    const Case cases[] = {
        {"7 right-aligned ends at 176", 7, 2, {{11, 7, 149}}, {12, 13, 14}},
        {"four digits right-aligned", 1234, 4, {{18, 4, 152}, {19, 3, 129}, {20, 2, 102}, {21, 1, 87}}, {}},
        {"lowest three of five digits", 12345, 1, {{8, 5, -153}, {9, 4, -177}, {10, 3, -200}}, {}},
        {"zero shows one digit", 0, 0, {{6, 0, 5}}, {7}},
        {"no leading zeros", 5, 1, {{8, 5, -200}}, {9, 10}},
        {"inner zero", 105, 3, {{15, 5, -200 + 15 + 29}, {16, 0, -200 + 15}, {17, 1, -200}}, {}},
    };
    for (const Case& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        hudDigitSizes(w);
        for (HudSprite& s : w.hudSprites)
            s.visible = 1;
        HudMotion anchor;
        anchor.x = 10;
        anchor.y = -5;
        w.drawCounter(c.value, c.layout, anchor);
        const std::int16_t y = kHudLayouts[c.layout].y;
        for (const Digit& d : c.digits) {
            const HudSprite& s = w.hudSprites[d.entry];
            EXPECT_EQ(s.visible, 1) << c.name << " " << d.entry;
            EXPECT_EQ(s.sprite, d.sprite) << c.name << " " << d.entry;
            EXPECT_EQ(w.hudOffsets[d.entry].x, d.x) << c.name << " " << d.entry;
            EXPECT_EQ(w.hudOffsets[d.entry].y, y) << c.name << " " << d.entry;
            EXPECT_EQ(s.x, d.x + 10) << c.name << " " << d.entry;
            EXPECT_EQ(s.y, y - 5) << c.name << " " << d.entry;
            EXPECT_EQ(s.width, 9 + d.sprite) << c.name;
            EXPECT_EQ(s.height, 19) << c.name;
        }
        for (const std::size_t e : c.hidden)
            EXPECT_EQ(w.hudSprites[e].visible, 0) << c.name << " " << e;
    }
    // Digit pictures past the size list are sized 0; layouts 6 and 7 and
    // layouts past the table draw nothing.
    RkWorld w{RkWorld::Blank{}};
    hudDigitSizes(w, 8);
    w.drawCounter(98, 0, HudMotion{});
    EXPECT_EQ(w.hudSprites[6].width, 0);
    EXPECT_EQ(w.hudSprites[7].height, 0);
    const auto before = w.hudSprites;
    w.drawCounter(98, 6, HudMotion{});
    w.drawCounter(98, 8, HudMotion{});
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(w.hudSprites[i].visible, before[i].visible) << i;
}

// A counter on element 3's start values (x from -120 to 0, overshoot in).
struct HudCounterRun {
    RkWorld w{RkWorld::Blank{}};
    HudMotion element{-120, 0, 0, -120, 0x61, 32, 0, 6, 11, 8};
    HudCounterRun() { hudDigitSizes(w); }
    // Ticks with the element resting on its in-position before it starts to
    // slide out; -1 when it never does within `cap` ticks.
    // `modeLater` is hudMode after the first call.
    int restingTicks(std::uint32_t firstValue, bool changeEveryTick, std::uint8_t modeLater = 0,
                     int cap = 300) {
        std::uint32_t value = firstValue;
        w.showCounter(element, 1, 1, value, true);
        w.hudMode = modeLater;
        int resting = 0;
        for (int t = 0; t < cap; ++t) {
            if (element.flags & kMotionOut)
                return resting;
            if (element.x == 0 && element.speed == 0)
                ++resting;
            const bool changed = changeEveryTick;
            if (changed)
                ++value;
            w.showCounter(element, 1, 1, value, changed);
        }
        return -1;
    }
};

TEST(RkHudCounter, HoldsThenSlidesAway) {
    {
        HudCounterRun r;
        EXPECT_EQ(r.restingTicks(5, false), 60);
        // Gone: the icon and the digits hide once it is out of sight.
        for (int t = 0; t < 100; ++t)
            r.w.showCounter(r.element, 1, 1, 5, false);
        EXPECT_EQ(r.element.x, -120);
        EXPECT_EQ(r.w.hudIcons[1].visible, 0);
        EXPECT_EQ(r.w.hudSprites[8].visible, 0);
    }
    {
        HudCounterRun r;
        r.w.hudMode = 0x01;  // short holds while it came in
        EXPECT_EQ(r.restingTicks(5, false), 2);
    }
    {
        // Short holds that stay on keep bringing it in: it stays.
        HudCounterRun r;
        r.w.hudMode = 0x01;
        EXPECT_EQ(r.restingTicks(5, false, 0x01), -1);
    }
    {
        HudCounterRun r;
        EXPECT_EQ(r.restingTicks(5, true), -1);
        EXPECT_EQ(r.w.hudIcons[1].visible, 1);
        // Icon slot 1 sits at (-220, 80) from the element.
        EXPECT_EQ(r.w.hudIcons[1].x, r.element.x - 220);
        EXPECT_EQ(r.w.hudIcons[1].y, 80);
        EXPECT_EQ(r.w.hudSprites[8].visible, 1);
    }
    {
        // With the hold off (the ring open) a change does not bring it in.
        HudCounterRun r;
        r.w.hudMode = 0x02;
        r.w.showCounter(r.element, 1, 1, 5, true);
        EXPECT_EQ(r.element.flags & (kMotionIn | kMotionOut), kMotionOut);
        EXPECT_EQ(r.w.hudIcons[1].visible, 0);
    }
}

struct RingCase {
    const char* name;
    std::uint8_t request, mode, slot, available;
    bool moves;
    std::int16_t start, target;
    bool windUp;
    std::uint8_t after;  // request and hudMode afterwards
    std::uint8_t slotAfter;
};

TEST(RkHudRing, Requests) {
    const RingCase cases[] = {
        {"forward from 4 wraps to 0", 0x04, 0, 4, 0xff, true, 800, 0, true, 0xc0, 0},
        {"back from 0 wraps to 4", 0x08, 0, 0, 0xff, true, 0, 800, true, 0xc0, 4},
        {"forward to the next available", 0x04, 0, 1, 0x08, true, 3200, 1600, true, 0xc0, 3},
        {"back to the next available", 0x08, 0, 1, 0x08, true, 4000 - 800 * 6, 1600, true, 0xc0, 3},
        {"none available: a full turn", 0x04, 0, 2, 0x00, true, 2400, -1600, true, 0xc0, 2},
        {"both: only back", 0x0c, 0, 2, 0xff, true, 2400, 3200, true, 0xc4, 1},
        {"open without short holds", 0x02, 0, 2, 0xff, true, 2900, 2400, false, 0xa2, 2},
        {"open with short holds", 0x03, 0x01, 2, 0xff, true, 3200, 2400, false, 0xa3, 2},
        {"close", 0x01, 0x02, 2, 0xff, true, 2400, 3200, true, 0xa1, 2},
        {"slot past the ring counts modulo 5", 0x04, 0, 7, 0xff, true, 2400, 1600, true, 0xc0, 3},
        {"other change is copied", 0x10, 0x00, 2, 0xff, false, 0, 0, false, 0x10, 2},
        {"no change", 0x22, 0x22, 2, 0xff, false, 0, 0, false, 0x22, 2},
    };
    for (const RingCase& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        w.ring = {0, 7, 0, 0, 0xa9, 40, 5, 10, 24, 12};
        w.varBank.set(4, c.request);
        w.varBank.set(5, c.slot);
        w.save[171] = c.available;
        w.hudMode = c.mode;
        w.updateRing();
        EXPECT_EQ(w.varBank.get(4), c.after) << c.name;
        EXPECT_EQ(w.hudMode, c.after) << c.name;
        EXPECT_EQ(w.varBank.get(5), c.slotAfter) << c.name;
        if (!c.moves) {
            EXPECT_EQ(w.ring.x, 0) << c.name;
            EXPECT_EQ(w.ring.speed, 5) << c.name;
            continue;
        }
        EXPECT_EQ(w.ring.x, c.start) << c.name;
        EXPECT_EQ(w.ring.inPos, c.start) << c.name;
        EXPECT_EQ(w.ring.outPos, c.target) << c.name;
        EXPECT_EQ(w.ring.speed, 0) << c.name;
        EXPECT_EQ((w.ring.flags & 0x20) != 0, c.windUp) << c.name;
    }
}

TEST(RkHudRing, TurnSettlesOnTheTarget) {
    RkWorld w{RkWorld::Blank{}};
    w.resetHud();
    w.varBank.set(4, 0x04);
    w.varBank.set(5, 4);
    w.updateRing();
    bool stopped = false;
    hudStepUntilStopped(w.ring, stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(w.ring.x, 0);
}

TEST(RkHudRing, IconPlaces) {
    struct Case {
        std::uint8_t mode;
        std::int32_t ringX;
        std::int16_t offset;
        std::int16_t x;
    };
    // Ring in-position 2400, out-position 3200; the icon starts at x 77.
    const Case cases[] = {
        {0x20, 2600, 18, 18 + 2600 - 2400},
        {0x22, 2600, 18, 18 + 2600 - 3200},
        {0x40, -1000, 85, -200 + 85},
        {0x40, 1300, 85, 500 + 85 - 800},
        {0x40, 1215, 85, 415 + 85 - 800},
        {0x40, 1215, 85 - 100, 415 - 15},
        {0x02, 1300, 148, 148},
        {0x00, 1300, 148, 77},
    };
    for (const Case& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        w.ring.inPos = 2400;
        w.ring.outPos = 3200;
        w.hudMode = c.mode;
        w.hudIcons[6].x = 77;
        w.placeRingIcon(c.ringX, 6, c.offset);
        EXPECT_EQ(w.hudIcons[6].x, c.x) << int{c.mode} << " " << c.ringX;
        EXPECT_EQ(w.hudIcons[6].visible, 1);
    }
}

TEST(RkHudReset, StartValuesAndTheMessageSlot) {
    struct Case {
        const char* name;
        bool templateThere;
        std::vector<std::uint16_t> resources;
        bool entry;
        std::size_t slots;
        bool kept;
    };
    const Case cases[] = {
        {"no template", false, {}, false, 0, false},
        {"template without resources", true, {}, false, 1, false},
        {"template with an empty list", true, {}, true, 1, false},
        {"template with resources", true, {5}, true, 1, true},
    };
    for (const Case& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        hudDigitSizes(w);
        if (c.templateThere)
            w.actorTemplates[31].entityId = 31;
        if (c.entry)
            w.entityResources[31] = c.resources;
        w.save[172] = 0x3;
        w.varBank.set(109, 9);
        w.hudMode = 0x40;
        w.resetHud();
        ASSERT_EQ(w.slotsUsed.size(), c.slots) << c.name;
        if (c.slots != 0) {
            EXPECT_EQ(w.slotsUsed[0], c.kept) << c.name;
        }
        EXPECT_EQ(w.save[172], 0x2) << c.name;
        EXPECT_EQ(w.save[171], 255) << c.name;
        EXPECT_EQ(w.varBank.get(109), 0) << c.name;
        EXPECT_EQ(w.hudMode, 0) << c.name;
        EXPECT_EQ(w.hudReady, 1) << c.name;
    }
    RkWorld w{RkWorld::Blank{}};
    hudDigitSizes(w);
    w.resetHud();
    const HudMotion& e3 = w.hudElements[3];
    EXPECT_EQ(e3.x, -120);
    EXPECT_EQ(e3.outPos, -120);
    EXPECT_EQ(e3.flags, 0x61);
    EXPECT_EQ(e3.maxSpeed, 32);
    EXPECT_EQ(e3.accel, 6);
    EXPECT_EQ(e3.kick, 11);
    EXPECT_EQ(e3.brake, 8);
    EXPECT_EQ(w.hudElements[10].maxSpeed, 36);
    EXPECT_EQ(w.ring.flags, 0xa9);
    EXPECT_EQ(w.ring.kick, 24);
    EXPECT_EQ(w.hudIcons[14].model, 49);
    EXPECT_EQ(w.hudIcons[14].y, 82);
    EXPECT_EQ(w.hudIcons[14].depth, 1200);
    EXPECT_EQ(w.hudIcons[9].model, 44);
    EXPECT_EQ(w.hudIcons[9].scale, 4096);
    // Entry 26: sprite 17 ({27, 20}) at its offset (-160, -104), hidden.
    const HudSprite& s = w.hudSprites[26];
    EXPECT_EQ(s.sprite, 17);
    EXPECT_EQ(s.width, 26);
    EXPECT_EQ(s.height, 19);
    EXPECT_EQ(s.x, -160);
    EXPECT_EQ(s.y, -104);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(w.hudSprites[5].width, 0);  // no picture
    EXPECT_EQ(w.gauges[4].fillEntry, 5);
    EXPECT_EQ(w.gauges[4].maximum, 240);
    EXPECT_EQ(w.gauges[4].fill, -1);
    EXPECT_EQ(w.gauges[2].linked, -1);
    EXPECT_EQ(w.spinSpeeds[13], 128);
    EXPECT_EQ(w.spinSpeeds[0], 0);
    EXPECT_EQ(w.shownLives, -1);
    EXPECT_EQ(w.shownCharacter, 255);
}

struct HudTickWorld {
    RkWorld w{RkWorld::Blank{}};
    HudTickWorld() {
        hudDigitSizes(w);
        w.save[0] = 5;
        w.players[0].entityId = 2;
        w.players[1].entityId = 3;
    }
};

TEST(RkHudUpdate, HealthIsCutTo100) {
    struct Case {
        std::uint16_t health, after;
        bool pauseBlocked;
    };
    const Case cases[] = {
        {150, 100, false}, {150, 100, true}, {100, 100, false}, {0xffff, 100, false}, {7, 7, false}};
    for (const Case& c : cases) {
        HudTickWorld t;
        t.w.save.setU16At(88, c.health);
        t.w.pauseBlocked = c.pauseBlocked ? 1 : 0;
        t.w.updateHud();
        EXPECT_EQ(t.w.save.u16At(88), c.after) << c.health;
        EXPECT_EQ(t.w.hudReady, c.pauseBlocked ? 0 : 1) << c.health;
    }
}

TEST(RkHudUpdate, TitleLevelNeverChanges) {
    HudTickWorld t;
    t.w.save[0] = 0;
    t.w.save.setU16At(88, 150);
    t.w.varBank.set(4, 0x04);
    const std::uint64_t before = test::rkStateHash(t.w);
    for (int i = 0; i < 5; ++i)
        t.w.updateHud();
    EXPECT_EQ(test::rkStateHash(t.w), before);
}

TEST(RkHudUpdate, CreditsPicturesWidenOnce) {
    struct Case {
        std::size_t sizes;
    };
    for (const Case c : {Case{4}, Case{2}, Case{0}}) {
        HudTickWorld t;
        t.w.save[0] = 93;
        t.w.textureSizes = {{10, 20}, {11, 21}, {12, 22}, {5, 5}};
        t.w.textureSizes.resize(c.sizes);
        t.w.updateHud();
        t.w.updateHud();
        const std::array<std::int16_t, 3> xs{-186, -62, 62};
        for (std::size_t i = 0; i < 3; ++i) {
            const HudSprite& s = t.w.hudSprites[i];
            if (i >= c.sizes) {
                EXPECT_EQ(s.visible, 0);
                continue;
            }
            EXPECT_EQ(s.visible, 1);
            EXPECT_EQ(s.sprite, i);
            EXPECT_EQ(s.width, 10 + static_cast<int>(i));
            EXPECT_EQ(s.height, 19 + static_cast<int>(i));
            EXPECT_EQ(s.x, xs[i]);
            EXPECT_EQ(s.y, -50);
            EXPECT_EQ(t.w.textureSizes[i].width, 11 + static_cast<int>(i));
        }
        if (c.sizes == 4) {
            EXPECT_EQ(t.w.textureSizes[3].width, 5);
        }
        EXPECT_EQ(t.w.hudReady, 1);
    }
}

TEST(RkHudUpdate, CountdownClock) {
    HudTickWorld t;
    t.w.updateHud();  // the reset clears the clock bit
    t.w.save[172] |= 1;
    t.w.varBank.set(117, 10);
    // Seconds after call k: 10 − k / 30; the icon's z angle
    // ((seconds · 30 − ticks) · 4096) / 1800.
    struct Check {
        int call;
        std::uint8_t seconds;
        std::int16_t angle;
    };
    const Check checks[] = {{1, 10, 680}, {29, 10, 616}, {30, 9, 614},
                            {31, 9, 612}, {299, 1, 2},   {300, 0, 0}};
    std::size_t next = 0;
    for (int k = 1; k <= 300; ++k) {
        t.w.updateHud();
        if (next < std::size(checks) && checks[next].call == k) {
            EXPECT_EQ(t.w.varBank.get(117), checks[next].seconds) << k;
            EXPECT_EQ(t.w.hudIcons[14].angles[2], checks[next].angle) << k;
            ++next;
        }
    }
    EXPECT_EQ(t.w.hudIcons[14].visible, 1);
    EXPECT_EQ(t.w.hudSprites[31].visible, 1);
    // Stays at 0; a script's new value restarts the tick count at 1.
    t.w.updateHud();
    EXPECT_EQ(t.w.varBank.get(117), 0);
    t.w.varBank.set(117, 2);
    t.w.updateHud();
    EXPECT_EQ(t.w.clockTicks, 1);
    // Paused: nothing of the clock moves.
    t.w.varBank.set(9, 1);
    for (int k = 0; k < 40; ++k)
        t.w.updateHud();
    EXPECT_EQ(t.w.varBank.get(117), 2);
    EXPECT_EQ(t.w.clockTicks, 1);
    // Off: hidden.
    t.w.varBank.set(9, 0);
    t.w.save[172] = 0;
    t.w.updateHud();
    EXPECT_EQ(t.w.hudIcons[14].visible, 0);
    EXPECT_EQ(t.w.hudSprites[31].visible, 0);
}

TEST(RkHudGauge, FillFollowsTheValue) {
    HudTickWorld t;
    t.w.resetHud();
    t.w.textureSizes[14] = {80, 20};  // the fill picture: wider than any fill
    HudMotion& element = t.w.hudElements[1];
    // Gauge 1: maximum 6, width 80, grows from the right, fill offset (3, 24).
    t.w.updateGauge(1, element, 3);  // target 3 · 80 / 6 = 40 at once
    EXPECT_EQ(t.w.gauges[1].fill, 40);
    t.w.updateGauge(1, element, 6);  // toward 80 one unit a call
    t.w.updateGauge(1, element, 6);
    EXPECT_EQ(t.w.gauges[1].fill, 42);
    ASSERT_NE(element.flags & kMotionShown, 0);
    const HudSprite& fill = t.w.hudSprites[2];
    EXPECT_EQ(fill.visible, 1);
    EXPECT_EQ(fill.sprite, 14);
    EXPECT_EQ(fill.width, 41);  // the clip's width 42, less one
    EXPECT_EQ(fill.sourceX, 80 - 42);
    // Offset: the frame's (132, -104) + (3, 24) + (80 − 42).
    EXPECT_EQ(t.w.hudOffsets[2].x, 132 + 3 + 38);
    EXPECT_EQ(t.w.hudOffsets[2].y, -104 + 24);
    EXPECT_EQ(fill.x, element.x + 173);
    EXPECT_EQ(fill.y, element.y - 80);
    EXPECT_EQ(t.w.hudSprites[3].visible, 1);  // the frame
    // The changed gauge told its linked gauge (4).
    EXPECT_NE(t.w.gauges[1].flags & 0x02, 0);
    t.w.updateGauge(4, t.w.hudElements[10], 0);
    EXPECT_EQ(t.w.gauges[1].flags & 0x02, 0);
    EXPECT_EQ(t.w.hudElements[10].flags & kMotionIn, kMotionIn);
    // A value of 0 empties the bar one unit a call; at 0 the fill hides.
    t.w.gauges[1].fill = 1;
    t.w.updateGauge(1, element, 0);
    EXPECT_EQ(t.w.gauges[1].fill, 0);
    EXPECT_EQ(fill.visible, 0);
}

TEST(RkHudGauge, HiddenOnceSlidAway) {
    // Gauge 0 (fill entry 0) shares its panel frame (entry 1) with gauge 3,
    // which moves with element 9: the frame stays while that one is shown.
    for (const bool panelShown : {false, true}) {
        HudTickWorld t;
        t.w.resetHud();
        if (panelShown)
            t.w.hudElements[9].flags |= kMotionShown;
        HudMotion& element = t.w.hudElements[0];
        for (int k = 0; k < 300; ++k)
            t.w.updateGauge(0, element, 3);
        EXPECT_EQ(element.flags & kMotionShown, 0);
        EXPECT_EQ(element.y, -120);
        EXPECT_EQ(t.w.hudSprites[0].visible, 0) << panelShown;
        EXPECT_EQ(t.w.hudSprites[1].visible, panelShown ? 1 : 0) << panelShown;
        EXPECT_EQ(t.w.hudSprites[26].visible, 0) << panelShown;
    }
}

TEST(RkHudGauge, CharacterPicture) {
    HudTickWorld t;
    t.w.resetHud();
    t.w.summonTicks = 50;
    // The first gauge call sees Lepo (entity 2) as new: the indicator sits
    // at x -160 and the switch picture comes up on the fourth call.
    t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.shownCharacter, 2);
    EXPECT_EQ(t.w.characterOffset.x, -160);
    EXPECT_EQ(t.w.switchTicks, 1);
    t.w.updateGauge(0, t.w.hudElements[0], 3);
    t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.switchTicks, 3);
    t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.switchTicks, 4);
    EXPECT_EQ(t.w.hudSprites[26].sprite, 17);
    EXPECT_EQ(t.w.hudSprites[26].visible, 1);
    for (int k = 0; k < 5; ++k)
        t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.switchTicks, 5);
    // Blocked (a summon too recent): restart the count, then the blocked picture.
    t.w.summonTicks = 10;
    t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.switchBlocked, 1);
    EXPECT_EQ(t.w.switchTicks, 1);
    for (int k = 0; k < 3; ++k)
        t.w.updateGauge(0, t.w.hudElements[0], 3);
    EXPECT_EQ(t.w.hudSprites[26].sprite, 18);
    // Vork active: gauge 1 (frame 3) takes over with x 138.
    t.w.activePlayer = 1;
    t.w.updateGauge(4, t.w.hudElements[10], 0);
    EXPECT_EQ(t.w.shownCharacter, 3);
    EXPECT_EQ(t.w.characterOffset.x, 138);
}

// Hostile values everywhere the HUD reads (script bytes, save bytes, the
// sprite sizes, motions at the ends of their ranges): the sanitizer build
// turns any overflow or stray index into a failure; the HUD keeps working.
TEST(RkHudSoak, RandomBytesAndMotions) {
    test::RecordedRun stateRun(test::currentTestRunName());
    std::uint32_t seed = 99;
    auto draw = [&seed] { return randomDraw(seed) ^ (randomDraw(seed) << 15); };
    auto extreme = [&](std::uint32_t v) -> std::int16_t {
        constexpr std::int16_t kEnds[] = {-32768, 32767, -1, 0, 1, -240, 4000};
        return (v & 3) == 0 ? kEnds[(v >> 2) % std::size(kEnds)] : static_cast<std::int16_t>(v);
    };
    for (int run = 0; run < 40; ++run) {
        HudTickWorld t;
        t.w.textureSizes.clear();
        for (std::uint32_t n = draw() % 40; n > 0; --n)
            t.w.textureSizes.push_back({extreme(draw()), extreme(draw())});
        t.w.textureSizes.push_back({extreme(draw()), 3});
        t.w.updateHud();
        for (int tick = 0; tick < 120; ++tick) {
            if (tick % 7 == 0) {
                for (HudMotion* m : {&t.w.hudElements[draw() % kHudElementCount], &t.w.ring,
                                     &t.w.messageFrames[draw() % kMessageFrameCount]}) {
                    m->x = extreme(draw());
                    m->y = extreme(draw());
                    m->inPos = extreme(draw());
                    m->outPos = extreme(draw());
                    m->flags = static_cast<std::uint16_t>(draw());
                    m->maxSpeed = static_cast<std::uint8_t>(draw());
                    m->speed = static_cast<std::int8_t>(draw());
                    m->accel = static_cast<std::uint8_t>(draw());
                    m->brake = static_cast<std::int8_t>(draw());
                    m->kick = static_cast<std::uint8_t>(draw());
                }
                t.w.gauges[draw() % kHudGaugeCount].fill = extreme(draw());
            }
            for (const std::size_t b : {3u, 4u, 5u, 6u, 7u, 109u, 110u, 117u})
                if (draw() % 4 == 0)
                    t.w.varBank.set(b, static_cast<std::uint8_t>(draw()));
            for (const std::size_t b : {88u, 89u, 90u, 132u, 133u, 158u, 159u, 160u, 162u, 169u, 171u, 172u})
                if (draw() % 6 == 0)
                    t.w.save[b] = static_cast<std::uint8_t>(draw());
            t.w.players[draw() & 1].health = extreme(draw());
            t.w.playerTimers[draw() & 1] = static_cast<std::uint8_t>(draw());
            t.w.activePlayer = static_cast<std::int32_t>(draw() % 3) - 1;
            t.w.messageFrameState[draw() % kMessageFrameCount] = {static_cast<std::uint8_t>(draw()),
                                                                  static_cast<std::uint8_t>(draw())};
            t.w.runMessageFrames();
            t.w.updateHud();
            stateRun.add(test::rkStateHash(t.w));
        }
        EXPECT_EQ(t.w.hudReady, 1);
        EXPECT_TRUE(t.w.unsupported.empty());
    }
}

// A counter pops up when a collection counter changes and slides away 60
// ticks after it came to rest, on a written level ticked whole.
TEST(RkHudScenario, CollectionCounterPopsUpAndSlidesAway) {
    test::RkLevelWriter level;
    level.addCollision(test::rkBoxRoom(400).write());
    level.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    level.stream.chunk(7, {test::rkId(3), test::rkPosition(50, 0, 0)});
    level.stream.end();
    Scene scene;
    scene.textures.resize(1);
    scene.textures[0].width = 12;
    scene.textures[0].height = 16;
    scene.textureSlotsB.assign(24, 0);  // 24 sprites of 12 × 16
    RkSaveData save;
    save[0] = 5;
    save[169] = 2;  // counter 2 shows the save value at 90..91
    RkWorld w(level.parse(), &scene, &save, 0);
    test::RecordedRun stateRun(test::currentTestRunName());

    const PadInput idle;
    // The first tick resets the HUD; both counters have no last value then
    // and show once. Let everything settle.
    for (int t = 0; t < 200; ++t)
        test::tickRecorded(w, stateRun, idle, idle);
    const HudMotion& element = w.hudElements[4];
    ASSERT_EQ(element.flags & kMotionShown, 0);
    ASSERT_EQ(w.hudIcons[2].visible, 0);

    w.save.setU16At(90, 7);
    test::tickRecorded(w, stateRun, idle, idle);
    EXPECT_EQ(element.flags & (kMotionIn | kMotionShown), kMotionIn | kMotionShown);
    EXPECT_EQ(w.hudIcons[2].visible, 1);
    EXPECT_EQ(w.hudSprites[11].visible, 1);  // layout 2's first digit
    EXPECT_EQ(w.hudSprites[11].sprite, 7);
    EXPECT_EQ(w.hudSprites[11].width, 11);
    EXPECT_EQ(w.spinSpeeds[4], 590);  // 600, then falling by 10

    int rested = -1, slides = -1;
    for (int t = 0; t < 200 && slides < 0; ++t) {
        if (rested < 0 && element.x == 0 && element.speed == 0)
            rested = t;
        test::tickRecorded(w, stateRun, idle, idle);
        if (element.flags & kMotionOut)
            slides = t;
    }
    ASSERT_GE(rested, 0);
    EXPECT_EQ(slides - rested, 59);  // the 60th tick at rest starts the slide
    for (int t = 0; t < 60; ++t)
        test::tickRecorded(w, stateRun, idle, idle);
    EXPECT_EQ(element.x, 120);
    EXPECT_EQ(w.hudIcons[2].visible, 0);
    EXPECT_EQ(w.hudSprites[11].visible, 0);
}

}  // namespace
}  // namespace tn::game
