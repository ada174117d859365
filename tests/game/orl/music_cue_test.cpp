// Music cues and the sound and music switches.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace tn::test {
namespace {

// A cue goes from state 8 to 2 on the first tick and to 4 on the second, which records the start
// tick and the cue's length in milliseconds. It then stays in 4 until the elapsed ticks cover that
// length at 30 ticks a second.
TEST(OrlMusicCue, CueTwoLastsFiftyThreeTicks) {
    const auto world = buildWorld(worldLevel());
    world->cueNumber = 2;
    world->cueState() = 8;
    world->tick({});
    EXPECT_EQ(world->cueState(), 2);
    world->tick({});  // tick 2: playing from here; 77197 samples = 1750 ms
    EXPECT_EQ(std::make_tuple(world->cueState(), world->cueStart, world->cueMillis),
              std::make_tuple(4, 2u, 1750u));
    // Over once (tick - 2) x 1000 >= 1750 x 30: at tick 55.
    for (int t = 3; t <= 54; ++t)
        world->tick({});
    // At tick 54, (54 - 2) x 1000 = 52000 is still below 52500, so the cue is still playing. Tick
    // 55 gives 53000 and ends it.
    EXPECT_EQ(world->cueState(), 4);
    world->tick({});
    EXPECT_EQ(world->cueState(), 0);
}

// Each row puts a cue in playing state 4 with a language and a music volume, then checks the span
// the cue takes in the stream. Cues 1 and 66 give no span. At volume 49 cue 5 has none either. Cue
// 65's span ends exactly at 36102560. Language 1 gives cue 5 a different start but the same
// length.
TEST(OrlMusicCue, Spans) {
    struct Case {
        std::uint8_t cue;
        std::uint8_t language;
        std::int32_t volume;
        bool valid;
        std::uint64_t start, length;
    };
    const Case cases[] = {
        {2, 0, 100, true, 0, 77197},
        {5, 0, 100, true, 255807, 805166},  // 77197 + 90406 + 88204
        {5, 0, 49, false, 0, 0},
        {5, 1, 50, true, 255783, 805166},  // 77176 + 90406 + 88201
        {65, 0, 100, true, 36102560 - 310430, 310430},
        {1, 0, 100, false, 0, 0},
        {66, 0, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto world = buildWorld(worldLevel(), nullptr, c.language);
        world->cueNumber = c.cue;
        world->cueState() = 4;
        world->musicVolume = c.volume;
        const game::OrlCueSpan s = world->musicCueSpan();
        // The cue is streamed as int{} because a std::uint8_t would print as a character.
        EXPECT_EQ(s.valid, c.valid) << int{c.cue};
        if (c.valid) {
            EXPECT_EQ(std::make_tuple(s.start, s.length), std::make_tuple(c.start, c.length)) << int{c.cue};
        }
    }
}

// With no span the step stores a zero length, so the end test (tick - start) x 1000 >= 0 x 30
// holds on the very next step.
TEST(OrlMusicCue, CuesOutsideTheTableEndAtOnce) {
    for (const std::uint8_t cue : {1, 66}) {
        const auto world = buildWorld(worldLevel());
        world->cueNumber = cue;
        world->cueState() = 2;
        world->stepMusicCue();
        EXPECT_EQ(std::make_tuple(world->cueState(), world->cueMillis), std::make_tuple(4, 0u));
        world->tick({});  // the next tick's step ends it
        EXPECT_EQ(world->cueState(), 0);
    }
}

// Language 3 has no lengths of its own yet, so cue 3's start of 77197 is language 0's length for
// cue 2.
TEST(OrlMusicCue, HostSuppliedLengths) {
    const auto world = buildWorld(worldLevel(), nullptr, 3);
    world->cueNumber = 3;
    world->cueState() = 4;
    // Until the host measures language 3's stream, its cues read language 0's.
    EXPECT_EQ(world->musicCueSpan().start, 77197u);
    game::OrlCueRow row{};
    row.fill(1000);
    // With every entry 1000, cue 3 starts after one 1000-long cue and is 1000 long itself. So the
    // row holds cue 2 at index 0 and cue 3 at index 1, which is why zeroing row[1] below
    // invalidates cue 3.
    world->setCueLengths(3, row);
    EXPECT_EQ(std::make_tuple(world->musicCueSpan().start, world->musicCueSpan().length),
              std::make_tuple(1000u, 1000u));
    row[1] = 0;  // a zero length is not a valid span
    world->setCueLengths(3, row);
    EXPECT_FALSE(world->musicCueSpan().valid);
    world->setCueLengths(6, row);  // no such language: ignored
}

// Switching sound off saves the effects volume and zeroes it. Switching it on restores the saved
// value, or 100 when that value is 0.
TEST(OrlMusicCue, SoundAndMusicSwitches) {
    const auto world = buildWorld(worldLevel());
    world->effectsVolume = 70;
    world->toggleSound();
    EXPECT_EQ(std::make_tuple(world->effectsVolume, world->savedEffectsVolume), std::make_tuple(0, 70));
    world->toggleSound();
    EXPECT_EQ(world->effectsVolume, 70);
    world->savedEffectsVolume = 0;
    world->effectsVolume = 0;
    world->toggleSound();
    EXPECT_EQ(world->effectsVolume, 100);

    // Switching music off zeroes the volume and the request and keeps the request as the saved
    // track.
    world->musicRequest = 12;
    world->toggleMusic();
    EXPECT_EQ(std::make_tuple(world->musicVolume, world->musicRequest, world->savedTrack),
              std::make_tuple(0, 0, 12));
    world->fadeKind = 1;  // a fade runs: the volume comes back, the track does not
    world->toggleMusic();
    EXPECT_EQ(std::make_tuple(world->musicVolume, world->musicRequest), std::make_tuple(100, 0));
    // This off-switch comes while the request is already 0, yet the saved track stays 12 for the
    // next on.
    world->toggleMusic();
    world->fadeKind = 0;
    world->toggleMusic();
    EXPECT_EQ(world->musicRequest, 12);
}

}  // namespace
}  // namespace tn::test
