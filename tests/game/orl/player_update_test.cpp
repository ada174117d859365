// The player's update on small written levels: jumps, following the ground,
// falls and glides, barriers, holes, slopes, the carried object's reach, the
// step moves and the countdown of damage.
#include <gtest/gtest.h>

#include "game/orl/player_flags.h"
#include "player_fixture.h"
#include "support/actor_model_builder.h"

namespace tn::test {
namespace {

// State 1 playing one step with these flags.
std::unique_ptr<game::OrlWorld> oneStepWorld(OrlPlayerStepSpec step, std::array<std::int32_t, 3> start,
                                             std::vector<std::uint8_t> ground = levelGround(0)) {
    // Whatever id the caller gives is overwritten, because state 1 lists only step 1 and a step
    // with another id would never be played.
    step.id = 1;
    return buildWorld(
        playerLevel({orlPlayerState(1, {1}), orlPlayerStep(step)}, start, 0, std::move(ground)));
}

TEST(PlayerJump, ArcFromStartToEnd) {
    // h = 100, phase step 256, started 1000 above the ground so that the arc
    // runs out: -h at the start, even speeds coming down, 2h at phase 3072.
    // With the jump button released the phase 1792 is cut to the top.
    struct Case {
        const char* name;
        std::uint16_t held;
        std::vector<std::int32_t> fall;
    };
    // Each list is the fall speed after each update. With the button held the speeds add up to
    // 297, so y ends at -703, still above the ground at 0. With the button released the -39 entry
    // is skipped, so speed 0 comes one update sooner and the same descent follows.
    const Case cases[] = {
        {"button held", 0x40, {-100, -93, -71, -39, 0, 76, 140, 184, 200}},
        {"jump cut", 0, {-100, -93, -71, 0, 76, 140, 184, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start 1000 above the ground keeps the player in the air for the whole arc, so no
        // landing cuts the list short.
        auto w = oneStepWorld({.moveFlags = 0x10, .jumpHeight = 100, .jumpRate = 256}, {160, -1000, 160});
        std::int32_t y = -1000;
        for (std::size_t t = 0; t < c.fall.size(); ++t) {
            SCOPED_TRACE(t);
            // The latch is written again before every update so that the held word is the same on
            // each tick of the case.
            w->padLatch.held = c.held;
            w->updatePlayer();
            EXPECT_EQ(w->player.fallSpeed, c.fall[t]);
            // The position must move by exactly the reported speed, so y is summed from the
            // expected speeds rather than read back.
            y += c.fall[t];
            EXPECT_EQ(w->player.pos.y, y);
        }
        // Past 3072 the arc ends; the fall that follows moves 70 at once
        // (its phase is past 3071).
        w->updatePlayer();
        EXPECT_EQ(w->player.fallSpeed, 0);
        EXPECT_EQ(w->player.pos.y, y + 70);
        // Of the bits 0x1, 0x8 and 0x200, only 0x200 (the falling bit the other ground tests also
        // check) is left once the arc has ended.
        EXPECT_EQ(w->player.flags & 0x209u, 0x200u);
    }
}

TEST(PlayerGround, FollowsStepsAndDrops) {
    struct Case {
        const char* name;
        std::int32_t start;  // the ground lies at -100
        std::vector<std::int32_t> deltas;
        std::uint32_t flagsAfter;  // of 0x2 and 0x200
    };
    // Downward gaps close by halves rounded down, but by at least 1: 10 moves 5, 2, 1, 1, 1.
    // Upward gaps close by halves rounded up: 50 moves 25, 13, 6, 3, 2, 1. A gap of 80 closes at
    // once, but 69 still halves (35, then 17). A drop of 199 still counts as ground and moves 99,
    // while 200 starts a fall at speed 0.
    const Case cases[] = {
        {"gap of 10 below", -110, {5, 2, 1, 1, 1, 0}, 0x2},
        {"50 above, by halves", -50, {-25, -13, -6, -3, -2, -1, 0}, 0x2},
        {"80 above, at once", -20, {-80, 0}, 0x2},
        {"69 above, by halves", -31, {-35, -17}, 0x2},
        {"drop of 199 is ground", -299, {99}, 0x2},
        {"drop of 200 falls", -300, {0}, 0x200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = oneStepWorld({}, {160, -100, 160}, levelGround(-100));
        // Only after this set-up update does the start height mean anything, so each case sets its
        // height afterwards.
        w->updatePlayer();  // first update: set-up, lands on the ground
        ASSERT_EQ(w->player.pos.y, -100);
        ASSERT_EQ(w->player.flags & 0x2u, 0x2u);
        w->player.pos.y = c.start;
        std::int32_t y = c.start;
        for (const std::int32_t d : c.deltas) {
            w->updatePlayer();
            y += d;
            EXPECT_EQ(w->player.pos.y, y);
        }
        // The mask 0x202 shows whether the player ended standing (0x2) or falling (0x200), and
        // that the two bits are never both set.
        EXPECT_EQ(w->player.flags & 0x202u, c.flagsAfter);
    }
}

TEST(PlayerGround, FallAndGlideSpeeds) {
    struct Case {
        const char* name;
        std::uint32_t moveFlags;
        std::vector<std::int32_t> deltas;
    };
    const Case cases[] = {
        {"fall", 0, {70, 70, 70}},
        // The gliding flag follows the step from the end of the set-up update.
        {"glide", 0x2000, {12, 12, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = oneStepWorld({.moveFlags = c.moveFlags}, {160, -3000, 160});
        w->updatePlayer();  // set-up: a fall starts at speed 0
        EXPECT_EQ(w->player.pos.y, -3000);
        // A phase of 3100 is already past 3071, so the plain fall moves its full 70 from the first
        // update. Both cases end at phase 3140, so gliding advances the phase just as falling
        // does.
        w->player.jumpPhase = 3100;
        std::int32_t y = -3000;
        for (const std::int32_t d : c.deltas) {
            w->updatePlayer();
            y += d;
            EXPECT_EQ(w->player.pos.y, y);
        }
        EXPECT_EQ(w->player.jumpPhase, 3140);
    }
}

TEST(PlayerGround, BarrierCellSendsBackToTheLastGoodPoint) {
    HeightfieldWriter h;
    std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(8, 0));
    // Cells are 40 units square and indexed as [z / 40][x / 40]. The start (100, 180) lies in cell
    // [4][2], which is open.
    cells[4][6] = game::kCellBarrier;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    auto w = oneStepWorld({}, {100, 0, 180}, h.write());
    w->updatePlayer();
    EXPECT_EQ(w->lastGood.x, 100);
    // Pushed onto the barrier cell (x 240..279, z 160..199).
    w->player.pos = {250, 0, 170};
    w->updatePlayer();
    EXPECT_EQ(w->player.pos.x, 100);
    EXPECT_EQ(w->player.pos.y, 0);
    EXPECT_EQ(w->player.pos.z, 180);
    // The barrier does not move the last good point, so a second push would send the player back
    // to the same place.
    EXPECT_EQ(w->lastGood.x, 100);
}

TEST(PlayerGround, HoleUnderTheStandingPlayerStartsAFall) {
    HeightfieldWriter h;
    std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(8, 0));
    cells[4][4] = game::kCellHole;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    auto w = oneStepWorld({}, {100, 0, 180}, h.write());
    w->updatePlayer();
    ASSERT_EQ(w->player.flags & 0x202u, 0x2u);
    // The player stands here at y 0, the same height as before, so only the cell value can start
    // the fall.
    w->player.pos = {170, 0, 170};  // the hole: x 160..199, z 160..199
    w->updatePlayer();
    EXPECT_EQ(w->player.flags & 0x202u, 0x200u);
}

TEST(PlayerGround, SlopeCellPushesDownhill) {
    // Columns c of cell value 10 + 2c: the ground rises (y falls) toward +x.
    HeightfieldWriter h;
    std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(16));
    for (auto& row : cells)
        for (std::size_t c = 0; c < row.size(); ++c)
            row[c] = static_cast<std::int8_t>(10 + 2 * c);
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    // x 330 lies in column 8, whose value is 26, so the start height -26 is exactly on the ground.
    auto w = oneStepWorld({}, {330, -26, 180}, h.write());
    w->updatePlayer();
    ASSERT_EQ(w->player.pos.y, -26);
    ASSERT_EQ(w->player.flags & 0x2u, 0x2u);
    w->updatePlayer();
    // Probes at x 490 (ground -34) and 170 (ground -18) from y -26:
    // (-8 x 3000) >> 12 = -6 twice, a target of -12; the push moves by
    // (-12 >> 4) = -1 on the first tick, and the slide is still 0.
    EXPECT_NE(w->player.flags & game::kPlayerSliding, 0u);
    EXPECT_EQ(w->slope[0], -1);
    EXPECT_EQ(w->slope[1], 0);
    EXPECT_EQ(w->player.pos.x, 329);
}

TEST(PlayerBox, CarriedObjectReach) {
    // Y = the held actor's box maxZ + margin + 90; Y x Y + 4900 wraps to a
    // signed 16-bit value, and below 6500 the radius is round(sqrt(6500)).
    struct Case {
        std::int16_t y;
        std::uint16_t radius;
    };
    // Worked values: 166 gives 27556 + 4900 = 32456, whose root is 180. 167 gives 32789, which
    // wraps negative, so the radius is 81. 259 gives 71981, which wraps to 6445 and so also gives
    // 81. 260 wraps to 6964, whose root is 83. 100 gives 14900, whose root is 122.
    const Case cases[] = {{166, 180}, {167, 81}, {259, 81}, {260, 83}, {100, 122}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        OrlPlayerStepSpec step;
        step.id = 1;
        auto l = playerLevel({orlPlayerState(1, {1}), orlPlayerStep(step)});
        l.entity(orlEntity(0x07, {orlFlags(0x2000), orlMargin(10)}));
        auto w = buildWorld(l);
        ASSERT_EQ(w->actors.size(), 1u);
        // The margin of 10 plus 90 makes 100, so setting maxZ to y - 100 makes box[5] come out as
        // the case's y.
        w->actors[0].boxMaxZ = static_cast<std::int16_t>(c.y - 100);
        // A parent of -2 together with player.held = 0 is how these tests make the player carry
        // actor 0.
        w->actors[0].parent = -2;
        w->player.held = 0;
        w->updatePlayer();
        // The base reach of 70 (and 4900 = 70 x 70) stays on both horizontal box sides, whatever
        // the carried height.
        EXPECT_EQ(w->player.box[5], c.y);
        EXPECT_EQ(w->player.boxRadius, c.radius);
        EXPECT_EQ(w->player.box[0], -70);
        EXPECT_EQ(w->player.box[3], 70);
    }
}

TEST(PlayerDamage, HurtFlagLastsThroughTheNextUpdate) {
    auto w = oneStepWorld({.moveFlags = 0x4000}, {160, 0, 160});
    w->updatePlayer();
    game::OrlActor a;
    // The default actor passed here is enough to land a hit; the first hit is taken and the
    // second, while the count runs, is refused.
    ASSERT_EQ(w->hurtPlayer(a, nullptr), 1);
    std::vector<std::pair<std::uint32_t, std::int32_t>> seen;
    for (int t = 0; t < 3; ++t) {
        w->updatePlayer();
        seen.emplace_back(w->player.flags & game::kPlayerHurt, w->invulnerable);
    }
    // The hurt bit shows only on the first update after the hit. The count starts at 30 and is
    // already 29 after that update, losing one per update.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                        {game::kPlayerHurt, 29}, {0, 28}, {0, 27}}));
    // Protected while the count runs.
    EXPECT_EQ(w->hurtPlayer(a, nullptr), 0);
    EXPECT_EQ(w->counters[1], 5);
}

// Moves: state 1 plays step 1, whose moves are group 10. The other states
// play one step each with the state's number as its id.
struct MoveRow {
    const char* name;
    OrlPlayerMoveSpec move;
    // The test forces this state just before the update that is measured.
    std::int16_t fromState;
    // This word is written to the latch as the buttons newly pressed on the measured tick.
    std::uint16_t pressed;
    // This sets both the start height, 1000 above the ground, and which of the bits 0x200 or 0x2
    // is forced.
    bool airborne;
    std::int16_t stateAfter;
};

TEST(PlayerMoves, Conditions) {
    // Every row's move is put in group 10, the group that steps 1, 5, 9 and 18 play, so the move
    // is tried from each of those states.
    const auto mv = [](OrlPlayerMoveSpec m) {
        m.group = 10;
        return m;
    };
    // Rows cover each test with and without its bits. 0xFFF1 skips the button test and next -13
    // keeps the state. A fall from 5 or 18 always lands in 7, and a target that is missing, or
    // whose first entry ends its list (state 4), falls back to 1.
    const MoveRow rows[] = {
        {"buttonsAll 0xFFF1: no test", mv({.buttonsAll = 0xFFF1, .next = 9}), 1, 0, false, 9},
        {"buttonsAll 0 always passes", mv({.buttonsAll = 0, .next = 9}), 1, 0, false, 9},
        {"buttonsAll needs every bit", mv({.buttonsAll = 0x50, .next = 9}), 1, 0x10, false, 1},
        {"buttonsAll with every bit", mv({.buttonsAll = 0x50, .next = 9}), 1, 0x50, false, 9},
        {"buttonsAny needs one bit", mv({.buttonsAll = 0xFFF1, .buttonsAny = 0x30, .next = 9}), 1, 0x40,
         false, 1},
        {"buttonsAny with one bit", mv({.buttonsAll = 0xFFF1, .buttonsAny = 0x30, .next = 9}), 1, 0x20, false,
         9},
        {"flag test on the ground", mv({.buttonsAll = 0xFFF1, .next = 9, .flagMask = 0x2}), 1, 0, false, 9},
        {"inverted flag test on the ground",
         mv({.buttonsAll = 0xFFF1, .next = 9, .polarity = 2, .flagMask = 0x2}), 1, 0, false, 1},
        {"inverted flag test in the air",
         mv({.buttonsAll = 0xFFF1, .next = 9, .polarity = 2, .flagMask = 0x2}), 1, 0, true, 9},
        {"status test", mv({.buttonsAll = 0xFFF1, .next = 9, .statusMask = 0x40}), 1, 0, false, 1},
        {"inverted status test", mv({.buttonsAll = 0xFFF1, .next = 9, .polarity = 1, .statusMask = 0x40}), 1,
         0, false, 9},
        {"held mask without a held actor", mv({.buttonsAll = 0xFFF1, .next = 9, .heldMask = 0x1}), 1, 0,
         false, 1},
        {"riding mask without a ride", mv({.buttonsAll = 0xFFF1, .next = 9, .ridingMask = 0x1}), 1, 0, false,
         1},
        {"stay: next -13", mv({.buttonsAll = 0xFFF1, .next = -13}), 1, 0, false, 1},
        {"from 5 while falling lands in 7", mv({.buttonsAll = 0xFFF1, .next = 9}), 5, 0, true, 7},
        {"from 18 while falling lands in 7", mv({.buttonsAll = 0xFFF1, .next = 9}), 18, 0, true, 7},
        {"from 5 on the ground", mv({.buttonsAll = 0xFFF1, .next = 9}), 5, 0, false, 9},
        {"missing target falls back to 1", mv({.buttonsAll = 0xFFF1, .next = 99}), 9, 0, false, 1},
        {"target whose first entry ends the list", mv({.buttonsAll = 0xFFF1, .next = 4}), 9, 0, false, 1},
    };
    for (const MoveRow& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<OrlTag> tables = {
            orlPlayerState(1, {1}),     orlPlayerState(4, {}),       orlPlayerState(5, {5}),
            orlPlayerState(7, {7}),     orlPlayerState(9, {9}),      orlPlayerState(18, {18}),
            playerStep(1, 0, 0, 0, 10), playerStep(5, 0, 0, 0, 10),  playerStep(7, 0),
            playerStep(9, 0, 0, 0, 10), playerStep(18, 0, 0, 0, 10), orlPlayerMove(r.move)};
        auto w = buildWorld(playerLevel(tables, {160, r.airborne ? -1000 : 0, 160}));
        w->updatePlayer();  // set-up
        w->player.state = r.fromState;
        w->player.step = 0;
        // The flags are replaced outright, so no bit left over from set-up can affect the move
        // tests.
        w->player.flags = r.airborne ? 0x200u : 0x2u;
        w->padLatch.pressed = r.pressed;
        w->updatePlayer();
        EXPECT_EQ(w->player.state, r.stateAfter);
        if (r.stateAfter == 7) {
            // Landing in 7 also clears the falling bit, not just the state.
            EXPECT_EQ(w->player.flags & 0x200u, 0u);
        }
    }
}

TEST(PlayerMoves, MissingTargetIsNotedSigned) {
    OrlPlayerMoveSpec m{.group = 10, .buttonsAll = 0xFFF1, .next = -5};
    auto w = buildWorld(playerLevel({orlPlayerState(1, {1}), playerStep(1, 0, 0, 0, 10), orlPlayerMove(m)}));
    w->updatePlayer();
    // The missing target is noted with its sign, and the player stays in the state it was in.
    EXPECT_TRUE(w->unsupported.contains("state -5"));
    EXPECT_EQ(w->player.state, 1);
}

TEST(PlayerMoves, HeldActionDropsOrRequests) {
    struct Case {
        std::int16_t action;
        std::int16_t type;
        std::int32_t heldAfter;
        std::uint32_t removed;
        std::int16_t requested;
    };
    // Action 211 drops the actor: it is marked removed (0x100) and unparented. Other actions
    // request a state on it. For type 5 the request is the id itself. For type 34 it is the index
    // of that id in the template's states (2, 3), so 3 gives 1 and 8 gives -1.
    const Case cases[] = {
        {211, 5, -1, 0x100, 0},
        {3, 5, 0, 0, 3},    // the id itself
        {3, 34, 0, 0, 1},   // the index of state 3 in the template's states
        {8, 34, 0, 0, -1},  // no such state
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        OrlPlayerMoveSpec m{.group = 10, .buttonsAll = 0xFFF1, .heldAction = c.action, .next = -13};
        auto l = playerLevel({orlPlayerState(1, {1}), playerStep(1, 0, 0, 0, 10), orlPlayerMove(m)});
        l.entity(orlEntity(
            0x07, {orlClass(static_cast<std::uint8_t>(c.type)), orlState(2, {1}), orlState(3, {1})}));
        auto w = buildWorld(l);
        w->updatePlayer();
        auto& a = w->actors[0];
        a.parent = -2;
        // A non-zero animation and step are set so that the request's reset of both to 0 can be
        // seen.
        a.animId = 7;
        a.stepNo = 2;
        w->player.held = 0;
        w->updatePlayer();
        EXPECT_EQ(w->player.held, c.heldAfter);
        EXPECT_EQ(a.flags & 0x100u, c.removed);
        if (c.removed == 0) {
            EXPECT_EQ(a.state, c.requested);
            EXPECT_EQ(a.animId, 0);
            EXPECT_EQ(a.stepNo, 0);
        } else {
            EXPECT_EQ(a.parent, -1);
        }
    }
}

}  // namespace
}  // namespace tn::test

namespace tn::test {
namespace {

TEST(PlayerDeath, DyingStepEndRespawnsInTheNextStep) {
    // A clip of two frames lets the dying step's animation reach its end, so the loop below
    // finishes.
    const ActorModel model = makeChainModel({.clipId = 5, .clipFrames = 2});
    auto w = buildWorld(
        playerLevel({orlPlayerState(1, {1}), orlPlayerState(40, {40, 41}), orlPlayerStep({.id = 1}),
                     orlPlayerStep({.id = 40, .animation = 5, .animMode = 2}),
                     orlPlayerStep({.id = 41, .animation = 5, .animMode = 2})},
                    {160, 0, 160}));
    w->playerModel = &model;
    w->respawnPoint = {100, 0, 200};
    w->respawnAngle = 512;
    w->updatePlayer();
    // Counter 1 is zeroed here, after set-up, so the 6 expected at the end comes only from the
    // death and the respawn.
    w->counters[1] = 0;
    w->killPlayer(40);
    int ticks = 0;
    // The bound of 100 updates keeps a death that never ends from hanging the test; the ASSERT
    // after the loop then reports it.
    while ((w->player.flags & game::kPlayerDying) != 0 && ticks < 100) {
        EXPECT_EQ(w->player.pos.x, 160);  // frozen where it died
        w->updatePlayer();
        ++ticks;
    }
    ASSERT_LT(ticks, 100);
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(w->player.state, 40);
    // The respawn lands in the second step of state 40 (id 41) with its animation reset, rather
    // than replaying the dying step.
    EXPECT_EQ(w->player.step, 1);
    EXPECT_EQ(w->player.animation, 0);
    EXPECT_EQ(w->player.pos.x, 100);
    EXPECT_EQ(w->player.pos.z, 200);
    EXPECT_EQ(w->player.angle, 512);
    EXPECT_EQ(w->counters[1], 6);
    EXPECT_EQ(w->invulnerable, 29);  // 30, counted down at the end of the same update
}

}  // namespace
}  // namespace tn::test
