// Push blocks: the axes and directions their options allow, the two-corner
// move, ledges and walls, the sliding sound, rules and settling.
#include <gtest/gtest.h>

#include <tuple>

#include "ground_fixture.h"
#include "player_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;

// Actor 0 is a block (type 5, tag 9) at (x, y, 160) with the box x, z in
// -50..50 and y in -100..0, margin 8, options `param2` and sliding sound 31;
// the player stands at (100, 0, 60).
std::unique_ptr<game::OrlWorld> blockWorld(std::int16_t param2, std::int32_t x,
                                           std::vector<std::uint8_t> ground = walledGround(),
                                           std::vector<OrlTag> extra = {}, std::int32_t y = 0) {
    OrlLevelWriter w =
        playerLevel({orlPlayerState(1, {1}), playerStep(1, 0)}, {100, 0, 60}, 0, std::move(ground));
    std::vector<OrlTag> tags = {orlClass(5),
                                orlTagId(9),
                                orlPosition(x, y, 160),
                                orlParam(31),
                                orlParam2(param2),
                                orlMargin(8),
                                orlClassByte(2),
                                orlBoxLow(-50, 0, -50),
                                orlBoxHigh(50, -100, 50, 75)};
    for (OrlTag& t : extra)
        tags.push_back(std::move(t));
    w.entity(orlEntity(0x07, tags));
    auto world = buildWorld(w);
    world->audio.defs.push_back(game::SoundDef{.id = 31});
    return world;
}

// One tick of the block with the player's push (dx, dz) in it.
void push(game::OrlWorld& w, std::int16_t dx, std::int16_t dz) {
    OrlActor& b = w.actors[0];
    b.pushX = dx;
    b.pushZ = dz;
    b.flags |= 0x8000;
    w.player.flags |= 0x4000;
    w.updatePushBlock(0);
}

TEST(OrlPushBlock, AllowedMoves) {
    struct Row {
        const char* name;
        std::int16_t options;
        std::int16_t pushX, pushZ;
        std::int32_t blockDx, blockDz;
        std::int32_t playerDx, playerDz;  // the player gives back what the block did not take
    };
    const Row rows[] = {
        {"0x40 never moves and takes the push back", 0x43, 10, 5, 0, 0, -10, -5},
        {"0x1 along x only", 0x1, 10, 5, 10, 0, 0, -5},
        {"0x2 along z only", 0x2, 10, 5, 0, 5, -10, 0},
        {"both axes", 0x3, -10, 5, -10, 5, 0, 0},
        {"0x100 refuses toward -x", 0x101, -10, 0, 0, 0, 10, 0},
        {"0x100 allows toward +x", 0x101, 10, 0, 10, 0, 0, 0},
        {"0x200 refuses toward +x", 0x201, 10, 0, 0, 0, -10, 0},
        {"0x200 refuses toward +z, allows -x", 0x203, -10, 5, -10, 0, 0, -5},
        {"0x4 moves both axes at once", 0x7, 10, 5, 10, 5, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = blockWorld(r.options, 200);
        push(*w, r.pushX, r.pushZ);
        const OrlActor& b = w->actors[0];
        EXPECT_EQ(std::make_pair(b.pos.x, b.pos.z), std::make_pair(200 + r.blockDx, 160 + r.blockDz));
        EXPECT_EQ(std::make_pair(w->player.pos.x, w->player.pos.z),
                  std::make_pair(100 + r.playerDx, 60 + r.playerDz));
        // The push lives one tick.
        EXPECT_EQ(std::make_tuple(b.pushX, b.pushZ, b.flags & 0xA000), std::make_tuple(0, 0, 0u));
        // Only the four-corner move slides with its sound.
        const bool sliding = (r.options & 0x44) == 0 && (r.blockDx != 0 || r.blockDz != 0);
        EXPECT_EQ(w->audio.isPlaying(31, 2), sliding);
        EXPECT_EQ(w->soundBits & 1, sliding ? 1 : 0);
    }
}

TEST(OrlPushBlock, LedgeGuard) {
    // Corner probe at x + 52 (the margin's quarter past the box). A sweep
    // also looks at the first cell at or past its end: from 272 by 10 that
    // is the cell at 320, in the low zone, so a block at 220 with the guard
    // stays when the drop is more than 200.
    struct Row {
        const char* name;
        std::int16_t options;
        std::int32_t drop;
        std::vector<std::int32_t> x;
    };
    const Row rows[] = {
        {"201 below stops at the edge", 0x81, 201, {210, 220, 220, 220, 220, 220}},
        {"200 below is walked over", 0x81, 200, {210, 220, 230, 240, 250, 260}},
        {"without the guard", 0x1, 201, {210, 220, 230, 240, 250, 260}},
        {"two corners test the centre only", 0x85, 201, {210, 220, 230, 240, 250, 260}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = blockWorld(r.options, 200, ledgeGround(r.drop));
        for (std::size_t t = 0; t < r.x.size(); ++t) {
            push(*w, 10, 0);
            EXPECT_EQ(w->actors[0].pos.x, r.x[t]) << t;
        }
    }
}

TEST(OrlPushBlock, PushedToAWall) {
    // The block's leading corner (x + 52) may enter the cell before the
    // barrier (440..479) but not move on inside it: from 300 the block moves
    // 10 a tick to 380, then 8 to 388, then stops. The sliding sound starts
    // with the first move, stops in the tick the move is (0, 0) and starts
    // again when the block is pulled back.
    auto w = blockWorld(0x1, 300);
    std::vector<std::int32_t> xs;
    std::vector<bool> sound;
    std::int32_t playerX = 100;
    std::vector<std::int32_t> playerXs;
    for (int t = 0; t < 11; ++t) {
        const std::int32_t before = w->actors[0].pos.x;
        push(*w, 10, 0);
        xs.push_back(w->actors[0].pos.x);
        sound.push_back(w->audio.isPlaying(31, 2));
        playerX += (w->actors[0].pos.x - before) - 10;
        playerXs.push_back(w->player.pos.x);
    }
    EXPECT_EQ(xs, (std::vector<std::int32_t>{310, 320, 330, 340, 350, 360, 370, 380, 388, 388, 388}));
    EXPECT_EQ(sound, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false, false}));
    EXPECT_EQ(w->player.pos.x, playerX);
    EXPECT_EQ(playerXs.back(), 100 - 2 - 20);
    EXPECT_EQ(w->soundBits & 1, 0);
    push(*w, -10, 0);
    EXPECT_EQ(w->actors[0].pos.x, 378);
    EXPECT_TRUE(w->audio.isPlaying(31, 2));
    EXPECT_EQ(w->soundBits & 1, 1);
}

TEST(OrlPushBlock, RulesRunOnlyWhenMoved) {
    // A rule whose action adds 1 to level counter 9 (action 3); the block
    // floats 100 above the ground.
    OrlRuleSpec rule;
    rule.script = {0, 0, 0, 3, 0, 0, 9, 0};
    struct Row {
        const char* name;
        bool pushed;
        std::uint8_t counter;
    };
    const Row rows[] = {{"pushed: the rule runs", true, 1}, {"left alone: no rule", false, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto w = blockWorld(0x1, 200, walledGround(), {orlRule(rule)}, -100);
        w->actors[0].flags2 |= 0x8000;
        if (r.pushed) {
            push(*w, 10, 0);
        } else {
            w->actors[0].pushX = 10;  // without the pushed flags it is not taken
            w->updatePushBlock(0);
        }
        const OrlActor& b = w->actors[0];
        EXPECT_EQ(w->levelCounters[9], r.counter);
        EXPECT_EQ(b.pos.x, r.pushed ? 210 : 200);
        EXPECT_EQ((b.flags2 & 0x8000) != 0, r.pushed);
        // Settling either way: airborne, it falls at most 70 a tick.
        EXPECT_EQ(b.pos.y, -30);
    }
}

TEST(OrlPushBlock, FirstUpdateScalesTheTemplateBox) {
    auto w = blockWorld(0x20, 200, walledGround(), {orlScale(8192, 2048, 4096)});
    w->updatePushBlock(0);
    const OrlActor& b = w->actors[0];
    EXPECT_EQ(std::make_tuple(b.boxMinX, b.boxMaxY, b.boxMinZ, b.boxMaxX, b.boxMinY, b.boxMaxZ),
              std::make_tuple(-100, 0, -50, 100, -50, 50));
    EXPECT_EQ(std::make_pair(b.radius, b.radiusSq), std::make_pair(std::uint16_t{75}, 5625u));
    EXPECT_EQ(b.flags & 0x4, 0x4u);
    EXPECT_EQ(std::make_pair(b.initialised, b.flags2 & 0x80), std::make_pair(std::uint8_t{1}, 0x80u));
}

}  // namespace
}  // namespace tn::test
