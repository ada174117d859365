// Sprite actors: the sprite player's timing and result codes, the frame
// shown and the box sized from it, the class-2 sprite actor and the class-4
// frame cycler.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/rk/world.h"

namespace tn::game {
namespace {

// These are resource ids, not table kinds. The player finds a sequence by the kind stored in its
// table (7 or 8), and every sizing table here has kind 23.
constexpr std::uint16_t kSizingTable = 101;
constexpr std::uint16_t kSequenceA = 100;  // kind 7
constexpr std::uint16_t kSequenceB = 102;  // kind 8

// A sizing table of `records` records; record i is {0, 10·i + 3, 4 + i, 8 + 2i}.
ResourceTable spriteSizing(std::size_t records) {
    // Record fields are flags, the value stored in frameMap for a shown frame, width and height.
    // For example, record 7 here is {0, 73, 11, 22}.
    ResourceTable t;
    t.kind = 23;
    for (std::size_t i = 0; i < records; ++i)
        t.frames.push_back({0, static_cast<std::uint16_t>(10 * i + 3), static_cast<std::uint16_t>(4 + i),
                            static_cast<std::uint16_t>(8 + 2 * i)});
    return t;
}

ResourceTable spriteSequence(std::int16_t kind, std::vector<std::pair<std::uint8_t, std::uint8_t>> list) {
    // A sequence's frame list holds (frame, ticks) pairs.
    ResourceTable t;
    t.kind = kind;
    t.frameList = std::move(list);
    return t;
}

struct SpriteWorld {
    RkWorld world{RkWorld::Blank{}};
    RkActor actor;
    SpriteWorld() {
        world.resourceTables[kSizingTable] = spriteSizing(8);
        actor.resources = {kSequenceA, kSizingTable, kSequenceB};
    }
};

TEST(RkSpritePlayer, FrameListTiming) {
    // Frames (5, 3 ticks), (6, 1 tick) started on tick 0: 5 on ticks 0..3,
    // 6 on 4..6, 5 on 7, 6 on 8..10, 5 on 11.
    SpriteWorld s;
    s.world.resourceTables[kSequenceA] = spriteSequence(7, {{5, 3}, {6, 1}});
    const std::vector<std::int32_t> expected{5, 5, 5, 5, 6, 6, 6, 5, 6, 6, 6, 5};
    std::vector<std::int32_t> shown;
    for (std::size_t t = 0; t < expected.size(); ++t) {
        // Only the first call restarts, with animation 7 and flag 0x1. The later calls pass 0, 0
        // to advance one tick. Each call returns 512 while the clip plays.
        const std::uint32_t r = t == 0 ? s.world.playSpriteAnimation(s.actor, 7, 0x1)
                                       : s.world.playSpriteAnimation(s.actor, 0, 0);
        EXPECT_EQ(r, 512u) << t;
        shown.push_back(s.actor.shownFrame);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(s.actor.sequenceId, kSequenceA);
    EXPECT_EQ(s.actor.sizeSequence, kSizingTable);
    EXPECT_EQ(s.actor.playingAnimation, 7);
    // lastFrame is the index of the list's final entry, which is 1 for a two-entry list.
    EXPECT_EQ(s.actor.lastFrame, 1);
}

TEST(RkSpritePlayer, PlayOnceEndsAndReportsEnded) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        std::uint32_t atEnd;       // result on the tick the last entry ran out
        std::uint16_t endFlags;    // spriteFlags then
        std::uint32_t afterwards;  // a later advance
    };
    // Start: flags | 0x1200; the next call drops 0x1000; at the end 0x300
    // goes and 0x2100 comes.
    const Case cases[] = {
        {"once", 0x2, 256, 0x2102, 256},
        {"once, keep reporting", 0x802, 512, 0x2902, 512},
    };
    // Tracing 0x2: the start gives 0x1202, the next call leaves 0x202, and the end clears 0x300
    // and sets 0x2100, giving 0x2102. With 0x802 the same steps give 0x2902, and 0x800 also keeps
    // the result at 512 instead of 256.
    for (const Case& c : cases) {
        SpriteWorld s;
        s.world.resourceTables[kSequenceA] = spriteSequence(7, {{1, 1}, {2, 1}});
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 7, c.flags), 512u) << c.name;
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0), 512u) << c.name;
        EXPECT_EQ(s.actor.shownFrame, 1) << c.name;
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0), c.atEnd) << c.name;
        EXPECT_EQ(s.actor.shownFrame, 2) << c.name;
        EXPECT_EQ(s.actor.spriteFlags, c.endFlags) << c.name;
        // After the end, the frame stays on the last entry and each later advance repeats the end
        // result.
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0), c.afterwards) << c.name;
        EXPECT_EQ(s.actor.shownFrame, 2) << c.name;
    }
}

TEST(RkSpritePlayer, FlagWordsAndMissingSequences) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> resources;
        std::uint16_t animation, flags;
        std::uint32_t result;
        std::uint16_t spriteFlags;
        std::int32_t sequenceId;
    };
    const Case cases[] = {
        {"advance without a sequence", {kSequenceA}, 0, 0, 512, 0, -1},
        {"restart without a sequence", {kSequenceA}, 7, 0x8, 1024, 0x100, -1},
        {"no resource of that kind", {kSequenceA, kSizingTable}, 9, 0x1, 1024, 0x100, -1},
        {"no resources at all", {}, 7, 0x1, 1024, 0x100, -1},
        {"a resource without a table", {55}, 7, 0x1, 1024, 0x100, -1},
        {"empty frame list", {kSequenceB}, 8, 0x1, 1024, 0x100, kSequenceB},
        {"stop", {kSequenceA}, 7, 0x20, 32, 0x100, -1},
    };
    // Every case leaves shownFrame at -1. An advance with no sequence returns 512 with spriteFlags
    // 0. A restart that finds no table of the wanted kind returns 1024 with 0x100. An empty list
    // records the sequence id but shows nothing. Flag 0x20 returns 32.
    for (const Case& c : cases) {
        SpriteWorld s;
        s.world.resourceTables[kSequenceA] = spriteSequence(7, {{1, 2}});
        s.world.resourceTables[kSequenceB] = spriteSequence(8, {});
        s.actor.resources = c.resources;
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, c.animation, c.flags), c.result) << c.name;
        EXPECT_EQ(s.actor.spriteFlags, c.spriteFlags) << c.name;
        EXPECT_EQ(s.actor.sequenceId, c.sequenceId) << c.name;
        EXPECT_EQ(s.actor.shownFrame, -1) << c.name;
    }
}

TEST(RkSpritePlayer, PauseHoldsTheFrameUntilResumed) {
    SpriteWorld s;
    s.world.resourceTables[kSequenceA] = spriteSequence(7, {{1, 1}, {2, 1}, {3, 1}});
    s.world.playSpriteAnimation(s.actor, 7, 0x1);
    s.world.playSpriteAnimation(s.actor, 0, 0);
    ASSERT_EQ(s.actor.shownFrame, 1);
    // Flag 0x10 pauses: the frame holds on later advances, which still return 512.
    EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0x10), 512u);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0), 512u);
        EXPECT_EQ(s.actor.shownFrame, 1);
    }
    // Resume goes on playing in the same call: the countdown that ran out
    // shows entry 1.
    EXPECT_EQ(s.world.playSpriteAnimation(s.actor, 0, 0x4), 512u);
    EXPECT_EQ(s.actor.shownFrame, 2);
    // Resuming clears the pause bit.
    EXPECT_EQ(s.actor.spriteFlags & 0x10, 0);
}

TEST(RkSpritePlayer, FrameNumbersOutsideTheSizingTableAreIgnored) {
    // Frames 200 and 8 lie past the eight records; frame 7 is the last one.
    SpriteWorld s;
    s.world.resourceTables[kSequenceA] = spriteSequence(7, {{200, 1}, {8, 1}, {7, 1}});
    s.actor.kindFlags = 0x20;
    s.actor.frameKey = 9;
    // kindFlags 0x20 makes each shown frame store its sizing value in frameMap under frameKey 9.
    // Frames 200 and 8 are skipped, so shownFrame stays -1 and the map stays empty until frame 7
    // takes its turn.
    s.world.playSpriteAnimation(s.actor, 7, 0x1);
    s.world.playSpriteAnimation(s.actor, 0, 0);
    s.world.playSpriteAnimation(s.actor, 0, 0);
    EXPECT_EQ(s.actor.shownFrame, -1);
    EXPECT_TRUE(s.world.frameMap.empty());
    s.world.playSpriteAnimation(s.actor, 0, 0);
    EXPECT_EQ(s.actor.shownFrame, 7);
    ASSERT_EQ(s.world.frameMap.count(9), 1u);
    EXPECT_EQ(s.world.frameMap.at(9), 73);  // record 7's value
}

TEST(RkSpriteFrame, BoxFromTheFrameSize) {
    struct Case {
        std::uint16_t width, height;
        std::int16_t margin;
        std::array<std::int16_t, 3> low, high;
    };
    // low = ((1 − w) >> 1) − m, high = ((w − 1) >> 1) + m, top = 1 − h.
    const Case cases[] = {
        {10, 20, 2, {-7, 0, -7}, {6, -19, 6}},
        {11, 1, 0, {-5, 0, -5}, {5, 0, 5}},
        {0, 0, 0, {0, 0, 0}, {-1, 1, -1}},
        {1, 40000, -3, {3, 0, 3}, {-3, -39999 + 65536, -3}},
    };
    // Record 1 is used, with a 99 by 99 record 0 beside it so a wrong index would show. Tracing 10
    // by 20 with margin 2: (1 − 10) >> 1 = −5, minus 2 is −7; (10 − 1) >> 1 = 4, plus 2 is 6; the
    // top is 1 − 20 = −19. A height of 40000 gives 1 − 40000, which wraps in 16 bits to 25537.
    for (const Case& c : cases) {
        RkWorld world{RkWorld::Blank{}};
        ResourceTable t;
        t.kind = 23;
        t.frames = {{0, 0, 99, 99}, {0, 0, c.width, c.height}};
        world.resourceTables[5] = t;
        RkActor a;
        a.sizeSequence = 5;
        a.params[0] = c.margin;
        world.showSpriteFrame(a, 1);
        EXPECT_EQ(a.shownFrame, 1);
        EXPECT_EQ(a.boxLow, c.low) << c.width << "x" << c.height;
        EXPECT_EQ(a.boxHigh, c.high) << c.width << "x" << c.height;
    }
}

TEST(RkSpriteFrame, TrailingZeroRecordsAndMissingTables) {
    RkWorld world{RkWorld::Blank{}};
    ResourceTable t;
    t.kind = 23;
    t.frames = {{0, 0, 10, 10}};
    t.zeroFrames = 2;  // records 1 and 2 read as all zero
    world.resourceTables[5] = t;
    RkActor a;
    a.sizeSequence = 5;
    // Frame 2 lies within the one real record plus the two zero records, so it is shown with a 0
    // by 0 box. Frame 3 lies beyond them and is ignored.
    world.showSpriteFrame(a, 2);
    EXPECT_EQ(a.shownFrame, 2);
    EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{-1, 1, -1}));
    world.showSpriteFrame(a, 3);
    EXPECT_EQ(a.shownFrame, 2);
    // A missing table id and -1 both leave the shown frame as it was, and neither lookup adds an
    // entry to resourceTables.
    a.sizeSequence = 6;  // no such table
    world.showSpriteFrame(a, 0);
    EXPECT_EQ(a.shownFrame, 2);
    a.sizeSequence = -1;
    world.showSpriteFrame(a, 0);
    EXPECT_EQ(a.shownFrame, 2);
    EXPECT_EQ(world.resourceTables.size(), 1u);
}

TEST(RkSpritePlayer, SizingRecordSizesASpriteKindActor) {
    struct Case {
        std::uint16_t flags;
        std::int16_t margin;
        std::int16_t s, radius;
    };
    // Record {flags, 0, 16, 30}: s = (flags & 0x180 ? 16 >> 1 : 16 >> 2) + m,
    // radius = s + 2·16.
    const Case cases[] = {{0x100, 0, 8, 40}, {0x080, 0, 8, 40}, {0, 0, 4, 36}, {0, 3, 7, 39}};
    for (const Case& c : cases) {
        RkWorld world{RkWorld::Blank{}};
        ResourceTable sizing;
        sizing.kind = 23;
        sizing.frames = {{c.flags, 0, 16, 30}};
        world.resourceTables[kSizingTable] = sizing;
        // The frame shown lies past the sizing records, so the box stays the
        // start's.
        world.resourceTables[kSequenceA] = spriteSequence(7, {{9, 4}});
        RkActor a;
        // kindFlags 0x200000 makes the start size the actor from record 0. Tracing flags 0 with
        // margin 3: 16 >> 2 = 4, plus 3 is 7, and the radius is 7 + 32 = 39. The box top is −30,
        // the record's height negated.
        a.kindFlags = 0x200000;
        a.params[0] = c.margin;
        a.resources = {kSizingTable, kSequenceA};
        EXPECT_EQ(world.playSpriteAnimation(a, 7, 0x1), 512u);
        EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{static_cast<std::int16_t>(-c.s), 0,
                                                         static_cast<std::int16_t>(-c.s)}))
            << c.flags;
        EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{c.s, -30, c.s})) << c.flags;
        EXPECT_EQ(a.radius, c.radius) << c.flags;
    }
}

TEST(RkFrameCycler, ShowsEachRecordForTwoTicks) {
    RkWorld world{RkWorld::Blank{}};
    world.resourceTables[kSizingTable] = spriteSizing(3);
    RkActor a;
    a.resources = {kSizingTable};
    a.moveFlags = 0x4000000;
    a.position.y = 100;
    world.updateFrameCycler(a);
    // Record 0 is {0, 3, 4, 8}: the start sizes d = 4 >> 1 = 2 and lifts the
    // actor by 8 / 2; showing the frame then sizes the box from the record
    // ((1 − 4) >> 1 = -2, (4 − 1) >> 1 = 1, 1 − 8).
    EXPECT_EQ(a.radius, 2);
    EXPECT_EQ(a.position.y, 104);
    EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-2, 0, -2}));
    EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{1, -7, 1}));
    // From the first call's frame on, each record shows for two calls and the cycle wraps to
    // record 0 after record 2. The call that wraps (t = 6) sets spriteFlags to 0x2000; the call
    // before leaves it at 0.
    std::vector<std::int32_t> shown{a.shownFrame};
    for (int t = 1; t < 9; ++t) {
        world.updateFrameCycler(a);
        shown.push_back(a.shownFrame);
        if (t == 5) {
            EXPECT_EQ(a.spriteFlags, 0);
        }
        if (t == 6) {
            EXPECT_EQ(a.spriteFlags, 0x2000);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 0, 0, 1}));
    EXPECT_EQ(a.position.y, 104);  // lifted once
    EXPECT_EQ(a.lastFrame, 2);
    EXPECT_NE(a.flagsB & 0x8000, 0u);
}

TEST(RkFrameCycler, WithoutASizingTableNothingIsShown) {
    RkWorld world{RkWorld::Blank{}};
    RkActor a;
    // Ids 3 and 4 name no table, so the cycler marks itself initialised but never picks a sizing
    // sequence or shows a frame.
    a.resources = {3, 4};
    for (int t = 0; t < 4; ++t)
        world.updateFrameCycler(a);
    EXPECT_EQ(a.shownFrame, -1);
    EXPECT_EQ(a.sizeSequence, -1);
    EXPECT_EQ(a.initialised, 1);
}

// Class 2: the state's clip plays on the sprite player; a play-once clip
// that ends moves the state machine on (transition counter 1) or finishes
// the actor when the state asks for it.
struct SpriteActorCase {
    // Motion flags for the first state. 0x4 makes the end of its clip finish the actor instead of
    // moving on to the second state.
    std::uint32_t motionFlags;
    bool finished;
};

class RkSpriteActorEnd : public ::testing::TestWithParam<SpriteActorCase> {};

TEST_P(RkSpriteActorEnd, StateClipEnds) {
    SpriteWorld s;
    s.world.resourceTables[kSequenceA] = spriteSequence(7, {{1, 1}});
    s.world.resourceTables[kSequenceB] = spriteSequence(8, {{4, 5}});
    RkActor& a = s.actor;
    a.kindFlags = 0x200000;
    a.frameKey = 3;
    RkStateRec first;
    first.id = 10;
    first.animation = 7;
    first.animationFlags = 0x2;
    first.motionFlags = GetParam().motionFlags;
    RkStateRec second;
    second.id = 11;
    second.animation = 8;
    second.animationFlags = 0x1;
    a.states = {first, second};
    // The first state plays animation 7 with the play-once flag 0x2. The second starts animation 8
    // with 0x1 and a five-tick entry showing frame 4.
    a.transitions = {{2, {10, 11, 0, 0, 0}}};

    // The first update initialises the actor (flagsB 0x8000), replaces kindFlags 0x200000 with
    // 0x20, selects state 0 and starts its clip. Frame 1 then stores record 1's value, 10·1 + 3 =
    // 13, under frameKey 3.
    s.world.updateSpriteActor(a);
    EXPECT_NE(a.flagsB & 0x8000, 0u);
    EXPECT_EQ(a.kindFlags, 0x20u);
    EXPECT_EQ(a.stateIndex, 0);
    EXPECT_EQ(a.playingAnimation, 7);
    ASSERT_EQ(s.world.frameMap.count(3), 1u);
    EXPECT_EQ(s.world.frameMap.at(3), 13);  // record 1's value

    s.world.updateSpriteActor(a);  // the single entry runs out: the clip ends
    EXPECT_EQ(a.playingAnimation, 0);
    EXPECT_EQ((a.flagsA & kRkFlagsAFinished) != 0, GetParam().finished);
    if (GetParam().finished)
        return;
    EXPECT_EQ(a.stateIndex, 1);
    // The second state's clip starts on this update and shows frame 4, whose value is 10·4 + 3 =
    // 43.
    s.world.updateSpriteActor(a);
    EXPECT_EQ(a.playingAnimation, 8);
    EXPECT_EQ(s.world.frameMap.at(3), 43);  // record 4's value
}

INSTANTIATE_TEST_SUITE_P(Cases, RkSpriteActorEnd,
                         ::testing::Values(SpriteActorCase{0, false}, SpriteActorCase{0x4, true}));

TEST(RkSpriteActor, WithoutAStateNothingPlays) {
    SpriteWorld s;
    s.actor.kindFlags = 0x200000;
    // With no states, the update still rewrites kindFlags to 0x20 but selects nothing. Nothing
    // plays, so initialised stays 0.
    s.world.updateSpriteActor(s.actor);
    EXPECT_EQ(s.actor.stateIndex, -1);
    EXPECT_EQ(s.actor.kindFlags, 0x20u);
    EXPECT_EQ(s.actor.initialised, 0);  // the player never ran
    EXPECT_TRUE(s.world.frameMap.empty());
}

}  // namespace
}  // namespace tn::game
