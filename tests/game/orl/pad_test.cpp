// The pad latch (presets, hold time-outs, stick dead zone, replay) and the
// input recorder. Expected words are worked by hand from the preset table.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "game/orl/pad.h"

namespace tn::game {
namespace {

PadInput digital(std::uint16_t buttons) {
    PadInput p;
    p.buttons = buttons;
    return p;
}

PadInput analog(std::uint8_t x, std::uint8_t y, std::uint16_t buttons = 0) {
    PadInput p;
    p.buttons = buttons;
    p.stickX = x;
    p.stickY = y;
    p.analog = 1;
    return p;
}

TEST(PadLatch, Presets) {
    struct Case {
        std::uint8_t preset;
        std::uint16_t buttons, held;
    };
    const Case cases[] = {
        {0, 0x00ff, 0x00ff}, {7, 0x0040, 0x0040},  // above 3: preset 0
        {2, 0x0040, 0x0080}, {2, 0x0f40, 0x0f80},  // the high byte passes unchanged
        {1, 0x0020, 0x0004}, {1, 0x0008, 0x0010}, {3, 0x0080, 0x0020},
        {3, 0x0002, 0x0040}, {3, 0x00ff, 0x00ff},  // a permutation
        {2, 0x0084, 0x0024},
    };
    for (const Case& c : cases) {
        PadLatch l;
        l.setPreset(3);  // anything but the expected row
        l.setPreset(c.preset);
        l.update(digital(c.buttons), false, false, nullptr, false);
        EXPECT_EQ(l.held, c.held) << int(c.preset) << " " << c.buttons;
        EXPECT_EQ(l.raw, c.buttons) << int(c.preset) << " " << c.buttons;
        EXPECT_EQ(l.pressed, c.held) << int(c.preset) << " " << c.buttons;
    }
}

TEST(PadLatch, SticksAndDirections) {
    struct Case {
        const char* name;
        PadInput pad;
        std::uint16_t raw;
        std::int16_t x, y;
    };
    const Case cases[] = {
        {"x 77 in the dead zone", analog(77, 127), 0x0000, 0, 0},
        {"x 76", analog(76, 127), 0x8000, -51, 0},
        {"x 178", analog(178, 127), 0x2000, 51, 0},
        {"x 177", analog(177, 127), 0x0000, 0, 0},
        {"y 0", analog(127, 0), 0x1000, 0, 126},
        {"y 255", analog(127, 255), 0x4000, 0, -129},  // 127 - 1 - 255
        {"corner", analog(0, 255, 0x0001), 0xc001, -127, -129},
        {"digital up and left", digital(0x9000), 0x9000, -128, 127},
        {"digital right and down", digital(0x6000), 0x6000, 127, -128},
        // Direction bits win over the stick.
        {"analog with a direction bit", analog(0, 0, 0x2000), 0x2000, 127, 0},
        {"no direction", digital(0x0001), 0x0001, 0, 0},
    };
    for (const Case& c : cases) {
        PadLatch l;
        l.update(c.pad, false, false, nullptr, false);
        EXPECT_EQ(l.raw, c.raw) << c.name;
        EXPECT_EQ(l.held, c.raw) << c.name;
        EXPECT_EQ(l.pressed, c.raw) << c.name;
        EXPECT_EQ(l.stickX, c.x) << c.name;
        EXPECT_EQ(l.stickY, c.y) << c.name;
    }
}

TEST(PadLatch, HeldButtonsGoStale) {
    // 0x40 held for five ticks, released one, pressed again; 0x01 held all along.
    const std::uint16_t input[] = {0x41, 0x41, 0x41, 0x41, 0x41, 0x01, 0x41};
    const std::uint16_t pressed[] = {0x41, 0x41, 0x41, 0x01, 0x01, 0x01, 0x41};
    // On the release tick the previous word still had 0x40 with its counter
    // run out, so it is reported stale once more (while no longer held).
    const std::uint16_t stale[] = {0, 0, 0, 0x40, 0x40, 0x40, 0};
    PadLatch l;
    for (std::size_t t = 0; t < std::size(input); ++t) {
        l.update(digital(input[t]), false, false, nullptr, false);
        EXPECT_EQ(l.pressed, pressed[t]) << t;
        EXPECT_EQ(l.stale, stale[t]) << t;
        EXPECT_EQ(l.staleMask, stale[t]) << t;
        EXPECT_EQ(l.held, input[t]) << t;
    }
    // The counters follow the mapped word: with preset 2, source 0x04 is 0x20
    // (never timed) and source 0x40 is 0x80 (timed).
    PadLatch m;
    m.setPreset(2);
    for (int t = 0; t < 5; ++t)
        m.update(digital(0x04), false, false, nullptr, false);
    EXPECT_EQ(m.pressed, 0x20);
    for (int t = 0; t < 4; ++t)
        m.update(digital(0x40), false, false, nullptr, false);
    EXPECT_EQ(m.pressed, 0);
    EXPECT_EQ(m.stale, 0x80);
}

TEST(PadLatch, BlockedAndMenu) {
    PadLatch l;
    PadInput p = analog(0, 0, 0x0040);
    p.extra = -300;
    l.update(p, false, false, nullptr, false);
    l.update(p, false, false, nullptr, false);
    EXPECT_EQ(l.holdCount[0], 1);
    EXPECT_EQ(l.extra, -300);

    // Blocked: every output 0, counters and mask kept.
    l.staleMask = 0x40;
    l.update(p, false, true, nullptr, false);
    EXPECT_EQ(l.raw, 0);
    EXPECT_EQ(l.held, 0);
    EXPECT_EQ(l.stale, 0);
    EXPECT_EQ(l.pressed, 0);
    EXPECT_EQ(l.stickX, 0);
    EXPECT_EQ(l.stickY, 0);
    EXPECT_EQ(l.extra, 0);
    EXPECT_EQ(l.holdCount[0], 1);
    EXPECT_EQ(l.staleMask, 0x40);

    // An open menu overrides blocked: the word unmapped, no time-outs, no extra.
    l.setPreset(2);
    l.holdCount[0] = 0;
    l.held = 0x40;
    l.update(p, true, true, nullptr, false);
    EXPECT_EQ(l.held, 0x1040 | 0x8000);  // 0x40 unmapped, plus the stick's bits
    EXPECT_EQ(l.stale, 0);
    EXPECT_EQ(l.staleMask, 0);
    EXPECT_EQ(l.holdCount[0], 0);
    EXPECT_EQ(l.extra, 0);
}

TEST(PadLatch, Replay) {
    PadLatch l;
    l.update(digital(0x9000), false, false, nullptr, false);  // sticks -128, 127
    const std::vector<std::uint16_t> words = {0x2001, 0x0002, 0x1003, 0x0004, 0x8000, 0x0001};
    std::span<const std::uint16_t> span(words);
    PadInput live = digital(0x0800);
    live.extra = 55;

    // Cue busy: nothing consumed, no buttons, sticks kept.
    l.update(live, false, false, &span, true);
    EXPECT_EQ(span.size(), 6u);
    EXPECT_EQ(l.raw, 0);
    EXPECT_EQ(l.held, 0);
    EXPECT_EQ(l.stale, 0);
    EXPECT_EQ(l.pressed, 0);
    EXPECT_EQ(l.stickX, -128);
    EXPECT_EQ(l.stickY, 127);
    EXPECT_EQ(l.extra, 0);

    // Four words a tick; the live pad's 0x0800 adds 0x0100.
    l.update(live, false, false, &span, false);
    EXPECT_EQ(span.size(), 2u);
    EXPECT_EQ(l.pressed, 0x2101);
    EXPECT_EQ(l.stale, 0x0002);
    EXPECT_EQ(l.held, 0x1103);
    EXPECT_EQ(l.raw, 0x0104);
    EXPECT_EQ(l.stickX, 127);  // from pressed: 0x2000
    EXPECT_EQ(l.stickY, 0);    // held has 0x1000, pressed does not
    EXPECT_EQ(l.extra, 0);

    // Two words left: the missing ones read 0.
    l.update(digital(0), false, false, &span, false);
    EXPECT_TRUE(span.empty());
    EXPECT_EQ(l.pressed, 0x8000);
    EXPECT_EQ(l.stale, 0x0001);
    EXPECT_EQ(l.held, 0);
    EXPECT_EQ(l.raw, 0);
    EXPECT_EQ(l.stickX, -128);

    l.update(digital(0), false, false, &span, false);
    EXPECT_EQ(l.pressed, 0);
    EXPECT_EQ(l.stickX, 0);
}

TEST(InputRecorder, RecordsComplementedBytes) {
    InputRecorder r;
    r.mode = InputRecorder::kRecording;
    for (std::uint16_t w : {0x1234, 0x00ff}) {
        std::uint16_t word = w;
        r.step(word);
        EXPECT_EQ(word, w);
    }
    EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0xed, 0xcb, 0xff, 0x00}));
    EXPECT_EQ(r.position, 4u);

    r.mode = InputRecorder::kIdle;
    std::uint16_t word = 0x5555;
    r.step(word);
    EXPECT_EQ(word, 0x5555);
    EXPECT_EQ(r.bytes.size(), 4u);
}

TEST(InputRecorder, RecordingStopsAtTheSizeLimit) {
    InputRecorder r;
    r.mode = InputRecorder::kRecording;
    std::uint16_t word = 0xabcd;
    for (int t = 0; t < 524285; ++t)
        r.step(word);
    EXPECT_EQ(r.bytes.size(), 1048570u);
    EXPECT_EQ(r.mode, InputRecorder::kRecording);
    r.step(word);
    EXPECT_EQ(r.bytes.size(), 1048572u);
    EXPECT_EQ(r.mode, InputRecorder::kIdle);
    r.step(word);
    EXPECT_EQ(r.bytes.size(), 1048572u);
}

TEST(InputRecorder, PlaysBack) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint16_t> words;  // per tick
        std::vector<std::uint8_t> modes;   // after each tick
    };
    const Case cases[] = {
        {{0xed, 0xcb, 0x00, 0xff}, {0x1234, 0xff00, 0, 0}, {2, 2, 2, 0}},
        // An odd length: the last word's low byte is 0.
        {{0xed, 0xcb, 0x0f}, {0x1234, 0xf000, 0}, {2, 2, 0}},
        {{}, {0, 0}, {2, 0}},
    };
    for (const Case& c : cases) {
        InputRecorder r;
        r.mode = InputRecorder::kPlaying;
        r.bytes = c.bytes;
        for (std::size_t t = 0; t < c.words.size(); ++t) {
            std::uint16_t word = 0x7777;
            r.step(word);
            EXPECT_EQ(word, c.words[t]) << c.bytes.size() << " tick " << t;
            EXPECT_EQ(r.mode, c.modes[t]) << c.bytes.size() << " tick " << t;
        }
    }
}

}  // namespace
}  // namespace tn::game
