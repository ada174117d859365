// The second world's screen fade: the step's level sequences, the colour
// drawn over the frame and the transition timer in save byte 159.
#include <gtest/gtest.h>

#include <vector>

#include "game/rk/world.h"

namespace tn::game {
namespace {

// Index into world.save of the transition timer that TransitionTimer drives through updateFade.
constexpr std::size_t kTimer = 159;
// Variable that, while nonzero, freezes fadeProgress and fadeLevel unless the state carries the
// end bit 0x10.
constexpr std::size_t kVarHold = 35;
// Variable that, while nonzero, makes an idle fade keep its current level instead of clearing it.
constexpr std::size_t kVarKeep = 708;

struct RkFade : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};

    // Writes the four fade fields directly, so a test can begin in the middle of a fade without
    // going through the start bits 0x04 or 0x08.
    void start(std::uint8_t state, std::int16_t step, std::int16_t progress, std::int16_t level) {
        world.fadeState = state;
        world.fadeStep = step;
        world.fadeProgress = progress;
        world.fadeLevel = level;
    }
    // Runs one updateFade per step and records fadeLevel after each, so the result has exactly
    // `steps` entries.
    std::vector<std::int16_t> levels(int steps) {
        std::vector<std::int16_t> out;
        for (int i = 0; i < steps; ++i) {
            world.updateFade();
            out.push_back(world.fadeLevel);
        }
        return out;
    }
};

// Arithmetic sequence of `count` values; for example, ramp(0, 256, 3) gives 0, 256, 512.
std::vector<std::int16_t> ramp(int from, int by, int count) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<std::int16_t>(from + by * i));
    return out;
}

// Progress starts at 0 and level at 4096. The first tick still reports 4096, so the level trails
// the progress by one step. The 17th tick reaches 0, returns the state to 0 and draws nothing.
TEST_F(RkFade, UncoverFromBlackRunsSixteenLevelsThenEnds) {
    start(1, 256, 0, 4096);
    auto expected = ramp(4096, -256, 16);  // 4096, 3840, ..., 256
    expected.push_back(0);
    EXPECT_EQ(levels(17), expected);
    EXPECT_EQ(world.fadeState, 0);
    EXPECT_EQ(world.fadeColour(), 0u);
}

// Covering does not end. Once the level reaches 4096 it stays there, the state remains 2, and the
// frame is drawn opaque black.
TEST_F(RkFade, CoverToBlackHoldsFullCover) {
    start(2, 256, 4096, 0);
    auto expected = ramp(0, 256, 16);  // one tick behind the progress
    expected.push_back(4096);
    expected.push_back(4096);
    EXPECT_EQ(levels(18), expected);
    EXPECT_EQ(world.fadeState, 2);
    EXPECT_EQ(world.fadeProgress, 0);
    EXPECT_EQ(world.fadeColour(), 0xff000000u);
}

// Bit 0x40 marks a coloured fade. When the uncover finishes, the state becomes 0x42 with progress
// reset to 4096. The later cover then ends the fade and clears fadeRgb.
TEST_F(RkFade, ColouredUncoverTurnsToCoverAndEndsAtFullCover) {
    start(0x41, 0x400, 0, 4096);
    world.fadeRgb = {255, 0, 0};
    // Uncovering by 1024: 4096, 3072, 2048, 1024, then the turn (level 0).
    EXPECT_EQ(levels(5), (std::vector<std::int16_t>{4096, 3072, 2048, 1024, 0}));
    EXPECT_EQ(world.fadeState, 0x42);
    EXPECT_EQ(world.fadeProgress, 4096);
    // Covering from progress 4096: 0, 1024, 2048, 3072, then the end.
    EXPECT_EQ(levels(4), (std::vector<std::int16_t>{0, 1024, 2048, 3072}));
    world.updateFade();
    EXPECT_EQ(world.fadeState, 0);
    EXPECT_EQ(world.fadeLevel, 0);
    EXPECT_EQ(world.fadeRgb, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// The values passed in (7, 99, 5) are placeholders. Each start bit replaces them with its own
// preset step, progress and level.
TEST_F(RkFade, StartBitsSetUpTheirFade) {
    start(0x04, 7, 99, 5);
    world.updateFade();
    EXPECT_EQ(world.fadeState, 1);
    EXPECT_EQ(world.fadeStep, 256);
    EXPECT_EQ(world.fadeProgress, 0);
    EXPECT_EQ(world.fadeLevel, 4096);
    start(0x08, 7, 99, 5);
    world.updateFade();
    EXPECT_EQ(world.fadeState, 2);
    EXPECT_EQ(world.fadeStep, 256);
    EXPECT_EQ(world.fadeProgress, 4096);
    EXPECT_EQ(world.fadeLevel, 0);
}

// Three held ticks leave everything unchanged. With 0x10 added, a single tick ends the fade even
// while the hold variable is set.
TEST_F(RkFade, HoldVariableStopsProgressUnlessAnEndBitIsSet) {
    world.varBank.set(kVarHold, 1);
    start(1, 256, 512, 1000);
    levels(3);
    EXPECT_EQ(world.fadeProgress, 512);
    EXPECT_EQ(world.fadeLevel, 1000);
    EXPECT_EQ(world.fadeState, 1);
    start(0x11, 256, 512, 1000);
    world.updateFade();
    EXPECT_EQ(world.fadeState, 0);
    EXPECT_EQ(world.fadeLevel, 0);
}

// With neither the keep variable nor the pause variable set, an idle tick resets the level to 0
// and the colour to black.
TEST_F(RkFade, IdleFadeClearsDimsWhilePausedOrKeepsItsLevel) {
    world.fadeLevel = 1234;
    world.fadeRgb = {1, 2, 3};
    world.varBank.set(kVarKeep, 1);
    world.updateFade();
    EXPECT_EQ(world.fadeLevel, 1234);
    world.varBank.set(kVarKeep, 0);
    world.varBank.set(kRkVarPauseState, 1);
    world.updateFade();
    EXPECT_EQ(world.fadeLevel, 3584);
    EXPECT_EQ(world.fadeColour(), 0u);  // idle draws nothing, dimmed or not
    world.varBank.set(kRkVarPauseState, 0);
    world.updateFade();
    EXPECT_EQ(world.fadeLevel, 0);
    EXPECT_EQ(world.fadeRgb, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST_F(RkFade, Colours) {
    struct Case {
        std::uint8_t state;
        std::int16_t level;
        std::array<std::uint8_t, 3> rgb;
        std::uint32_t colour;
    };
    // Coloured: (level × c × 255 + 0x800000) >> 24; black: g = min((4096 −
    // level) >> 4, 255), alpha 0 when g is 255.
    const Case cases[] = {
        {0x41, 4096, {255, 0, 0}, 0xff000010u},
        {0x41, 2048, {255, 128, 0}, 0xff000408u},
        {0x41, 4096, {0, 0, 0}, 0xff000000u},    // no channel: black rule
        {0x01, 4096, {255, 0, 0}, 0xff000000u},  // not coloured: black rule
        {0x01, 2048, {}, 0xff808080u},
        {0x02, 17, {}, 0xfffefefeu},
        {0x02, 16, {}, 0x00ffffffu},
        {0x02, 0, {}, 0x00ffffffu},
        {0x02, -300, {}, 0x00ffffffu},  // a level set out of range by hand
        {0x02, 9000, {}, 0xff000000u},
    };
    // Each case sets state, level and colour directly. A failure prints the state and level so the
    // failing row can be identified.
    for (const Case& c : cases) {
        world.fadeState = c.state;
        world.fadeLevel = c.level;
        world.fadeRgb = c.rgb;
        EXPECT_EQ(world.fadeColour(), c.colour) << int(c.state) << " " << c.level;
    }
}

// For a given frameStep, these rows expect: 0, 16 and 127 to stay put; 1 to 15 to advance and stop
// at 16 or above; 200 and 250 to keep advancing, with 254 + 2 wrapping to 0.
TEST_F(RkFade, TransitionTimer) {
    struct Case {
        std::uint8_t start;
        std::vector<std::uint8_t> seen;  // after each step
    };
    const Case cases[] = {
        {15, {17, 17, 17}}, {14, {16, 16}}, {1, {3, 5, 7}},          {0, {0, 0}},
        {16, {16}},         {127, {127}},   {250, {252, 254, 0, 0}}, {200, {202, 204}},
    };
    world.frameStep = 2;
    for (const Case& c : cases) {
        world.save[kTimer] = c.start;
        std::uint8_t before = c.start;
        for (std::size_t i = 0; i < c.seen.size(); ++i) {
            world.updateFade();
            // fadeTimerSeen holds the timer value from before the step that just ran.
            EXPECT_EQ(world.fadeTimerSeen, before);
            EXPECT_EQ(world.save[kTimer], c.seen[i]) << int(c.start) << " step " << i;
            before = c.seen[i];
        }
    }
    // A frame step of 0 leaves the timer unchanged, because each step adds frameStep.
    world.frameStep = 0;  // a world's first tick
    world.save[kTimer] = 5;
    world.updateFade();
    EXPECT_EQ(world.save[kTimer], 5);
}

}  // namespace
}  // namespace tn::game
