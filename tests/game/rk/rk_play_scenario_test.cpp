// Play scenarios on a small course, whole ticks driven by pads: the player
// pushes a push block up to a wall, is hurt until it goes down and starts
// again at the checkpoint, and picks up, carries and throws a crate with a
// rider on it. The routines run from the class dispatch in the tick's order;
// what the tests expect is worked out by hand from the rules of the push
// block, the damage and the carrying, not read back from the routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/pad_input.h"
#include "game/rk/body_registry.h"
#include "game/rk/save_data.h"
#include "game/rk/world.h"
#include "rk_course_fixture.h"
#include "support/actor_model_builder.h"
#include "support/rk_level_writer.h"
#include "support/rk_play_course.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

// The pad of the stick held fully in one direction (digital: the stick
// bytes lie beyond the directions' thresholds, so each axis is 127 or -128).
PadInput scnStick(std::uint8_t x, std::uint8_t y) {
    PadInput p;
    p.analog = 1;
    p.stickX = x;
    p.stickY = y;
    return p;
}
const PadInput scnUp = scnStick(128, 0);       // away from the camera: +z
const PadInput scnRight = scnStick(255, 128);  // +x

// A course floor with both players standing on it and a camera fixed
// behind the origin looking along +z, so that the stick's directions are
// the world's (stick up walks toward +z, right toward +x).
struct ScnCourse : test::RkCourseTest {
    ScnCourse() : RkCourseTest(800) {  // 20 × 20 squares of 64: the floor spans ±640
        world.cameraPointA = {0, 0, -1000};
        world.cameraPointB = {0, 0, 0};
        world.cameraControl = 0x0c00;  // the scripted camera: eye at A, looking at B
    }
    static V3 at(const RkActor& a) { return a.position; }
    // The id of the actor's current state record.
    static std::uint32_t stateId(const RkActor& a) {
        return a.states[static_cast<std::size_t>(a.stateIndex)].id;
    }
};

// --- Pushing a block ---------------------------------------------------------
//
// The block's routine moves it through the collision move with no state
// record, so the sweep gets no limits: with level collision the pending push
// only enters the sweep's requested step, and without a response row the
// step never becomes motion (a body with no limits and no response flags
// keeps its velocity and only falls). The level therefore gives push blocks
// no level collision (collideFlags 0x2000): the sweep then moves the block
// by the requested step as it stands. What stops such a block is the box
// sensing (collideFlags 0x10000 on the block and on the box that stops it):
// a box-shaped body reaching a point 300 units beyond one of the block's
// faces clears that side's bit of the contact word, and the block refuses to
// move toward a side whose bit is clear.
constexpr std::int16_t kScnBlockHalf = 100;  // the block is 200 square, 150 high
constexpr std::int32_t kScnWallZ = 600;      // the wall's centre; it is 100 deep

RkActor scnPushBlock(std::int16_t directions) {
    RkActor b;
    b.actorClass = 5;
    b.entityId = 40;
    b.kindFlags = 0x4000 | 0x40000 | 0x100;  // pushable, a box body, meets bodies
    // No level collision; senses the boxes around it.
    b.collideFlags = 0x2000 | 0x10000;
    b.turnStep = directions;
    b.boxLow = {-kScnBlockHalf, 0, -kScnBlockHalf};
    b.boxHigh = {kScnBlockHalf, -150, kScnBlockHalf};
    b.radius = 206;  // nearest(sqrt(100² + 150² + 100²))
    return b;
}

RkActor scnWall() {
    RkActor w;
    w.actorClass = 6;  // no routine: it stays where the level put it
    w.entityId = 41;
    w.kindFlags = 0x40000 | 0x100;
    w.collideFlags = 0x10000;  // a box the push blocks sense
    w.boxLow = {-300, 0, -50};
    w.boxHigh = {300, -300, 50};
    w.radius = 339;  // nearest(sqrt(300² + 150² + 50²))
    return w;
}

// Lepo walks into the block with the push flag in its state. A sphere that
// walks squarely into a solid body stops exactly at contact, and the body
// collector lists a solid body as touched only when it had to push the mover
// out of an overlap, so the walk itself never hands the block to the push of
// the touched actors (why, in full, above the walking test below). To pin
// the block's own arithmetic, the first tests hand it that push directly:
// every tick, before the tick, what the straight push hands a touched
// pushable when the pusher is held up by the whole of its step (the step of
// the walk, 11 a tick), half of it: 5.
constexpr int kScnWalkStep = 11;  // (stick 127 × speed 6 × frameStep 2) >> 7

struct ScnPush : ScnCourse {
    RkActor& lepo = world.players[0];
    ScnPush() {
        lepo.states[0].motionFlags |= 0x08000000;       // pushes what it walks against
        world.players[1].position = {-500, -24, -500};  // Vork waits out of the way
    }
    // One tick of Lepo walking against the block with `pad`, the push of a
    // pusher held up by its whole step along `axis` handed over first.
    void pushTick(RkActor& target, const PadInput& pad, std::size_t axis) {
        std::array<int, 3> moved{0, 0, 0};
        std::array<int, 3> step{0, 0, 0};
        step[axis] = kScnWalkStep;
        world.pushActor(lepo, target, moved, step, 0);
        test::tickRecorded(world, stateRun, pad, idle);
    }
};

TEST_F(ScnPush, BlockMovesAlongItsAxisUntilTheWallStopsIt) {
    RkActor& b = place(40, scnPushBlock(0x20), {0, 0, 0});  // both z directions
    place(41, scnWall(), {0, 0, kScnWallZ});
    lepo.position = {0, -24, -300};
    // Walk up to the block: the solid block stops Lepo's sphere (radius 24)
    // at its -z face, z -100.
    for (int t = 0; t < 20; ++t)
        test::tickRecorded(world, stateRun, scnUp, idle);
    ASSERT_EQ(lepo.position.z, -124);
    EXPECT_EQ(b.position.z, 0);
    // Each handed push of 5 along z moves the block 5 along z: the push is
    // taken into the block's frame × 64 (320), kept on the allowed axis, and
    // turned back ((320 + 32) >> 6 = 5); without level collision the move
    // goes the whole way. The wall's sensed box spans z 550..650 around its
    // centre (half depth 50, edges included); the block senses it 300 beyond
    // its +z face (half depth 100): its +z side closes once its z + 400
    // reaches 550, so it stops at z 150, after 30 pushes.
    for (int t = 0; t < 45; ++t) {
        const V3 before = at(b);
        pushTick(b, scnUp, 2);
        ASSERT_EQ(b.position.x, 0) << "tick " << t;  // never across its axis
        ASSERT_EQ(b.position.y, 0) << "tick " << t;  // no gravity without level collision
        ASSERT_EQ(b.position.z - before.z, before.z < 150 ? 5 : 0) << "tick " << t;
        // Lepo follows the block and never walks into it.
        EXPECT_LE(lepo.position.z + 24, b.position.z - kScnBlockHalf) << "tick " << t;
        EXPECT_NE(lepo.flagsA & 0x40000u, 0u) << "tick " << t;  // pushing
    }
    EXPECT_EQ(b.position.z, 150);
    EXPECT_EQ(lepo.position.z, 150 - kScnBlockHalf - 24);
}

TEST_F(ScnPush, BlockTakesPushesOnItsAllowedAxesOnly) {
    struct Case {
        const char* name;
        std::int16_t directions;
        V3 start;          // Lepo's start, 300 from the block on the pushing side
        PadInput pad;      // walking toward the block
        std::size_t axis;  // the axis of the push
        V3 perTick;        // the block's move per push
    };
    const Case cases[] = {
        {"z only, pushed along x", 0x20, {-300, -24, 0}, scnRight, 0, {0, 0, 0}},
        {"x only, pushed along x", 0x10, {-300, -24, 0}, scnRight, 0, {5, 0, 0}},
        {"+z only, pushed along z", 0x4, {0, -24, -300}, scnUp, 2, {0, 0, 5}},
        {"-z only, pushed along +z", 0x8, {0, -24, -300}, scnUp, 2, {0, 0, 0}},
    };
    std::uint16_t key = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& b = place(key++, scnPushBlock(c.directions), {0, 0, 0});
        lepo.position = c.start;
        lepo.velocity = {0, 0, 0};
        for (int t = 0; t < 20; ++t)
            test::tickRecorded(world, stateRun, c.pad, idle);
        ASSERT_EQ(c.axis == 0 ? lepo.position.x : lepo.position.z, -124) << "Lepo stands at the block";
        for (int t = 0; t < 8; ++t) {
            const V3 before = at(b);
            pushTick(b, c.pad, c.axis);
            EXPECT_EQ(b.position.x - before.x, c.perTick.x) << "tick " << t;
            EXPECT_EQ(b.position.y - before.y, c.perTick.y) << "tick " << t;
            EXPECT_EQ(b.position.z - before.z, c.perTick.z) << "tick " << t;
        }
        b.flagsA |= 0x2000;  // finished: the next tick removes it
        test::tickRecorded(world, stateRun, idle, idle);
    }
}

// Why walking alone never hands the block to the push of the touched actors.
// The straight push hands a touched pushable half of what held the pusher up
// (W - M), so the block must be solid for the pusher and still be on the
// move's touched list. The move lists a body in two places only:
// - the contact collectors list a solid body when its pair test had to push
//   the mover out of an overlap at the start of a collection. A mover that
//   walks squarely into a box stops exactly at the face (the face contact's
//   travel along that axis is motion × gap / |motion|: the gap itself), and
//   at the face the sphere-box overlap is no overlap (the outside distance
//   equals the radius), as are the capsule-box and box-box overlaps and the
//   sphere against a capsule's segment when the shapes only touch. Two
//   capsules that touch do overlap, but upright capsules standing on one
//   floor meet with the walker's lower end below the block's segment, where
//   the parallel-line closest point rounds one unit off level: the
//   separation comes out at the squared radius sum + 1, no overlap either.
//   So a held-up walker is never listed;
// - the end-of-sweep touch pass lists what the mover overlaps, but only
//   bodies that pass its filter (filter-only kinds, the class A pair, which
//   a state turns on through its flag 0x2000, the class B pair either way),
//   and each of those conditions is also one the contact collectors skip a
//   candidate for: such a body is never solid for this mover, nothing holds
//   the mover up, M = W and the push is 0.
// The walk pushes the block the other way: the walker's state has the push
// probe (motionFlags 0x08000000), which every tick looks for a pushable at a
// point 100 above the walker and its box's front + 100 ahead of it and marks
// what it finds as pushed this tick (flagsB 0x10, and the walker's flagsA
// 0x40000, pushing). The mark hands the block no motion; the block's own
// program, run by its routine because of the mark, sets its push, and the
// routine then moves it along its allowed axes as for a handed push.
//
// The block's program here reads the pusher's side: the bearing from the
// block to Lepo (W's 0x83000000 test against selector 2) within 512 of 2048
// (Lepo behind it on -z) adds 5 to push z, within 512 of 0 (Lepo on +z)
// adds -5.
RkActor scnProgramBlock() {
    RkActor b = scnPushBlock(0x20);
    test::RkProgramAsm a;
    a.open(1)
        .testW(0x10, 0x83000000, 1536, 2560, 2)
        .actionS(128, 0, 5)
        .testW(0x10, 0x83000000, 3584, 512, 2)
        .actionS(128, 0, 0xfffb);
    b.programs[1] = a.program();
    b.initialProgram = 1;
    return b;
}

TEST_F(ScnPush, WalkingIntoTheBlockPushesItThroughItsProgram) {
    struct Case {
        const char* name;
        PadInput pad;
        std::int32_t start;          // Lepo's z; x 0
        std::int32_t way;            // +1 walking toward +z, -1 toward -z
        bool program;                // the block has the program that sets its push
        std::uint32_t blockCollide;  // added to the block's collideFlags
    };
    // Walking down the stick (y 255): toward the camera, -z.
    const Case cases[] = {
        {"from -z", scnUp, -300, 1, true, 0},
        {"from +z", scnStick(128, 255), 300, -1, true, 0},
        {"marked, no program", scnUp, -300, 1, false, 0},
        // Pushed squarely: Lepo stands inside the block's x range below its
        // -z face, so the probe turns it by 0 to the block's yaw 0, the way
        // it already faces, and its achieved step keeps only the part along
        // that facing (s 0, c 4096: M.x = 0, M.z = 4096² M.z / 4096² = M.z):
        // the same walk.
        {"pushed squarely", scnUp, -300, 1, true, 0x2},
    };
    std::uint16_t key = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor tpl = c.program ? scnProgramBlock() : scnPushBlock(0x20);
        tpl.collideFlags |= c.blockCollide;
        RkActor& b = place(key++, tpl, {0, 0, 0});
        RkActor& wall = place(key++, scnWall(), {0, 0, c.way * kScnWallZ});
        lepo.position = {0, -24, c.start};
        lepo.velocity = {0, 0, 0};
        lepo.angles = {0, c.way > 0 ? std::int16_t{0} : std::int16_t{2048}, 0};
        // Hand calculation, per tick in the class routines' order (Lepo, then
        // the block): Lepo steps 11 toward the block; its probe point lies at
        // y -24 - 100 = -124 and 23 + 100 = 123 ahead of it. The block (radius
        // 206) is found when the point is within 206 + 125 = 331 of its centre
        // (|dz| ≤ 306 beside dy 124 of the block's bottom centre: 124² + 306²
        // = 109012 ≤ 331² = 109561) and at most 125 outside its box (the
        // front face at 100: |dz| ≤ 225), that is while the gap between the
        // centres is at most 225 + 123 = 348: already at the start (300). The
        // block's program then adds 5 toward Lepo's heading, and the block
        // moves it whole: (5 × 64 + 32) >> 6 = 5 a tick, until its face 300
        // beyond its front reaches the wall's box (edges included, as in the
        // handed-push test) at |z| 150, after 30 ticks: the block starts
        // moving while Lepo is still 176 short of touching it. Lepo (after a
        // first step of 1 as the walk gets going) gains about 6 a tick on the
        // block until its sphere meets the block's face (a gap of 100 + 24),
        // and from then on follows it, held at the face. Without the program
        // the probe still marks the block every tick, but nothing sets its
        // push: it stays where it is and holds Lepo at z -124.
        for (int t = 0; t < 45; ++t) {
            const V3 before = at(b);
            test::tickRecorded(world, stateRun, c.pad, idle);
            const std::int32_t moved = (b.position.z - before.z) * c.way;
            ASSERT_EQ(b.position.x, 0) << "tick " << t;  // never across its axis
            ASSERT_EQ(b.position.y, 0) << "tick " << t;
            ASSERT_EQ(moved, c.program && before.z * c.way < 150 ? 5 : 0) << "tick " << t;
            const std::int32_t gap = (b.position.z - lepo.position.z) * c.way;
            ASSERT_GE(gap, kScnBlockHalf + 24) << "tick " << t;  // never into the block
            ASSERT_EQ(lepo.position.x, 0) << "tick " << t;
            EXPECT_NE(lepo.flagsA & 0x40000u, 0u) << "tick " << t;  // pushing
        }
        const std::int32_t end = c.program ? 150 : 0;
        EXPECT_EQ(b.position.z, c.way * end);
        EXPECT_EQ(lepo.position.z, c.way * (end - kScnBlockHalf - 24));
        b.flagsA |= 0x2000;  // finished: the next tick removes them
        wall.flagsA |= 0x2000;
        test::tickRecorded(world, stateRun, idle, idle);
    }
}

// The two ways a walk meets a push block: solid, Lepo is held at the block's
// -z face (z -100, less the sphere's radius 24) and never listed as touching
// it; made passable by the class B pair (the block's collideFlags 0x400000
// against Lepo's player kind 0x4000000, or Lepo's collideFlags 0x400000
// against a block of kind 0x4000000), Lepo walks on through it at its full
// step, is listed as touching it from the tick its sphere reaches the box
// (z -124 to 124, the touch pass counting contact as touching), and the
// straight push hands the block (W - M) / 2 with M at least W: nothing held
// Lepo up, and where its sphere crosses a seam between the floor's
// triangles the sweep carries it a unit or two beyond the step, so the block
// is never pushed ahead (such a tick even hands it -1, the arithmetic shift
// of -1 or -2).
TEST_F(ScnPush, AWalkIsEitherHeldUpOrListedNeverBoth) {
    struct Case {
        const char* name;
        std::uint32_t blockKind;     // added to the block's kindFlags
        std::uint32_t blockCollide;  // added to the block's collideFlags
        std::uint32_t lepoCollide;   // added to Lepo's collideFlags
        bool passes;
    };
    const Case cases[] = {
        {"solid", 0, 0, 0, false},
        {"block of the class B pair", 0, 0x400000, 0, true},
        {"Lepo of the class B pair", 0x4000000, 0, 0x400000, true},
    };
    std::uint16_t key = 42;
    const std::uint32_t lepoCollide = lepo.collideFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor tpl = scnPushBlock(0x20);
        tpl.kindFlags |= c.blockKind;
        tpl.collideFlags |= c.blockCollide;
        RkActor& b = place(key++, tpl, {0, 0, 0});
        lepo.collideFlags = lepoCollide | c.lepoCollide;
        lepo.position = {0, -24, -300};
        lepo.velocity = {0, 0, 0};
        lepo.lastContactId = -1;
        test::tickRecorded(world, stateRun, scnUp, idle);  // the walk gets going
        for (int t = 0; t < 30; ++t) {
            const std::int32_t z = lepo.position.z;
            test::tickRecorded(world, stateRun, scnUp, idle);
            const std::int32_t now = lepo.position.z;
            if (c.passes) {
                ASSERT_GE(now - z, kScnWalkStep) << "tick " << t;  // never held up
            } else {
                ASSERT_LE(now, -124) << "tick " << t;  // never past the face
            }
            ASSERT_EQ(lepo.position.x, 0) << "tick " << t;
            const bool touching = c.passes && now >= -124 && now <= 124;
            ASSERT_EQ(lepo.lastContactId, touching ? b.id : -1) << "tick " << t;
            ASSERT_EQ(b.position.x, 0) << "tick " << t;
            ASSERT_EQ(b.position.y, 0) << "tick " << t;
            ASSERT_LE(b.position.z, 0) << "tick " << t;  // never pushed ahead
        }
        if (!c.passes) {
            EXPECT_EQ(lepo.position.z, -124) << "held at the face";
            EXPECT_EQ(b.position.z, 0) << "never touched";
        }
        b.flagsA |= 0x2000;  // finished: the next tick removes it
        test::tickRecorded(world, stateRun, idle, idle);
    }
    lepo.collideFlags = lepoCollide;
}

// --- Hurt until down, then back at the checkpoint ----------------------------
//
// An enemy whose clip marks its only part as the reference part attacks the
// player characters near that point (its state hits players, 0x40000; no
// touch attack, so the search at the reference part runs). Each hit lowers
// the victim's health by the state's damage on the victim's next tick and
// starts the recovery: the timer starts at 64 and the tick counts it up to
// 124 (bits 0x3c all set), which ends the recovery in the victim's routine
// of that tick, so hits land 60 ticks apart while the enemy keeps attacking.

const StateTransition kScnHurtKey{5, {101, 0, 0, 0, 0}};
const StateTransition kScnDeathKey{4, {102, 0, 0, 0, 0}};  // the death event's key
const StateTransition kScnWalkKey{1, {100, 0, 0, 0, 0}};

// Walking (100), hurt (101: walking too) and dying (102): the death state
// ends its step when it stands on the ground (motion 0x80), which asks for
// the next step of its transition; there is none, so the state machine falls
// back to key 1, and on that road a dead player character goes down.
void scnMortal(RkActor& p, std::int16_t health) {
    p.kindFlags |= 0x80;  // can be hurt
    p.health = health;
    RkStateRec& walk = p.states[0];
    walk.stateFlags |= 0x8;  // other actors' attacks hit it
    RkStateRec hurt = walk;
    hurt.id = 101;
    RkStateRec dying;
    dying.id = 102;
    dying.motionFlags = 0x800000 | 0x80;
    dying.stateFlags = 0x20000;
    dying.param30 = 4096;
    p.states = {walk, hurt, dying};
    p.transitions = {kScnHurtKey, kScnDeathKey, kScnWalkKey};
}

struct ScnDown : ScnCourse {
    RkActor& lepo = world.players[0];
    RkActor& vork = world.players[1];
    RkActor* enemy = nullptr;

    ScnDown() {
        world.save[kRkSaveLives] = 3;
        scnMortal(lepo, 6);
        scnMortal(vork, 2);
        lepo.position = {0, -24, 0};
        vork.position = {0, -24, 400};  // beyond the attack's reach (150 from its point)

        // The checkpoint: a marker whose idle program stores its own place
        // and heading (V with option 0x2000) every tick.
        RkActor marker;
        marker.actorClass = 35;
        marker.entityId = 50;
        test::RkProgramAsm set;
        set.open(1).actionV(0x2000, 0, 0, 0);
        marker.programs[1] = set.program();
        marker.initialProgram = 1;
        place(50, marker, {200, -24, -300}, 512);

        RkActor e;
        e.actorClass = 14;
        e.entityId = 51;
        e.kindFlags = 0x10 | 0x100;
        e.boxLow = {-24, 24, -24};
        e.boxHigh = {23, -23, 23};
        e.radius = 25;
        // One part, which every frame of the looping clip marks as the
        // reference part; frame f puts it f units along x from the origin.
        e.ownModel = std::make_shared<ActorModel>(
            test::makeChainModel({.nodes = 1, .clipFrames = 8, .turning = false, .markObject = 1}));
        RkStateRec attack;
        attack.id = 100;
        attack.animation = 1;
        attack.animationFlags = 0x1;   // the clip loops
        attack.motionFlags = 0x40000;  // its attack hits player characters
        attack.param32 = 2;            // damage
        attack.param42 = 5;            // the victim's hurt key
        e.states = {attack};
        e.transitions = {StateTransition{2, {100, 0, 0, 0, 0}}};
        enemy = &place(51, e, {0, -24, 100});
    }
};

TEST_F(ScnDown, HurtUntilDownThenThePartnerTooAndBothStartAtTheCheckpoint) {
    // Lepo stands still next to the enemy: 6 -> 4 -> 2 -> 0.
    std::vector<int> hitTicks;
    std::int16_t last = lepo.health;
    int t = 0;
    for (; t < 200 && !(world.save[162] & 0x1); ++t) {
        test::tickRecorded(world, stateRun, idle, idle);
        if (lepo.health != last) {
            EXPECT_EQ(lepo.health, last - 2) << "tick " << t;
            last = lepo.health;
            hitTicks.push_back(t);
            if (lepo.health > 0) {
                EXPECT_EQ(stateId(lepo), 101u) << "hurt";
                EXPECT_NE(lepo.flagsC & 0x200u, 0u) << "recovering";
                EXPECT_EQ(world.playerTimers[0], 0x40);
            }
        }
    }
    ASSERT_EQ(hitTicks.size(), 3u);
    EXPECT_EQ(hitTicks[1] - hitTicks[0], 60);
    EXPECT_EQ(hitTicks[2] - hitTicks[1], 60);
    // Down in the tick of the last hit: dead (0x2000000), the down bit
    // replaces the dead bit, the selected character flips to Vork, and the
    // state machine went on to key 1 (walking).
    EXPECT_EQ(hitTicks[2], t - 1);
    EXPECT_EQ(lepo.health, 0);
    EXPECT_EQ(world.save[162], 0x1);
    EXPECT_EQ(world.save[kRkSaveOptions] & 0x4, 0x4);
    EXPECT_NE(lepo.flagsA & 0x2000000u, 0u);
    EXPECT_EQ(stateId(lepo), 100u);
    EXPECT_EQ(lepo.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(world.save[kRkSaveLives], 3);

    // Next tick the actor pass hands control to Vork and leaves Lepo out.
    test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_EQ(world.activePlayer, 1);
    EXPECT_EQ(lepo.present, 0);

    // Vork walks toward the enemy (stick down: -z) and stops 100 from it.
    const PadInput down = scnStick(128, 255);
    for (int i = 0; i < 60 && vork.position.z > 200; ++i)
        test::tickRecorded(world, stateRun, down, idle);
    ASSERT_LE(vork.position.z, 200);
    // One hit of 2 takes Vork's health of 2: both are down. A life goes,
    // both stand again with health 6, the active player (Vork) starts at the
    // checkpoint, and Lepo is called to its side.
    int ticks = 0;
    while (vork.health == 2 && ticks < 80) {
        test::tickRecorded(world, stateRun, idle, idle);
        ++ticks;
    }
    ASSERT_LT(ticks, 80) << "Vork was never hit";
    EXPECT_EQ(world.save[kRkSaveLives], 2);
    EXPECT_EQ(world.save[162], 0);
    EXPECT_EQ(vork.health, 6);
    EXPECT_EQ(lepo.health, 6);
    EXPECT_EQ(world.save[kRkSaveHealthP1], 6);
    EXPECT_EQ(world.save[kRkSaveHealthP2], 6);
    EXPECT_EQ(vork.flagsA & 0x2000000u, 0u);
    EXPECT_EQ(lepo.flagsA & 0x2000000u, 0u);
    EXPECT_EQ(vork.position.x, 200);
    EXPECT_EQ(vork.position.y, -24);
    EXPECT_EQ(vork.position.z, -300);
    EXPECT_EQ(vork.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(vork.angles[1], static_cast<std::int16_t>(world.cameraYaw));
    EXPECT_EQ(world.summonResult, 1);
    // The summon's first direction is the camera's heading (0) + 256: a free
    // cast of 500 gives (sin, cos) x 500 >> 12 = (191, 461), cut to
    // (499 - 50) / 499 of it = (171, 414), 0.8 of that (x 3277 / 4096) =
    // (136, 331) from the checkpoint; Lepo stands where that point's cast
    // down meets the floor (the floor's plane, y 0).
    EXPECT_EQ(lepo.position.x, 200 + 136);
    EXPECT_EQ(lepo.position.y, 0);
    EXPECT_EQ(lepo.position.z, -300 + 331);
    EXPECT_EQ(world.checkpoint[3], 512);
}

// --- Picking up, carrying and throwing a crate with a rider ----------------
//
// Lepo's clip marks its second part as the reference part: part 1 hangs 60
// along x under part 0, which frame f of the clip puts f along x from Lepo's
// origin, so the held point is (60 + f, 0, 0) beside Lepo (yaw 0, no turns).
// A crate held there at attachment offset 0 stands exactly on that point.

constexpr std::uint16_t kScnHoldButton = 0x0100;  // pad bits above the button map
constexpr std::uint16_t kScnThrowButton = 0x0200;
constexpr std::int16_t kScnThrowSpeed = 64;

PadInput scnButton(std::uint16_t bits) {
    PadInput p;
    p.buttons = bits;
    return p;
}

// A program that answers `key` while the pad button is pressed.
ScriptProgram scnOnButton(std::uint16_t button, std::int32_t key) {
    test::RkProgramAsm a;
    a.open(1).testX(0, static_cast<std::uint32_t>(button) << 16).end(key);
    return a.program();
}

struct ScnCarry : ScnCourse {
    RkActor& lepo = world.players[0];
    RkActor* crate = nullptr;
    RkActor* rider = nullptr;

    ScnCarry() {
        lepo.ownModel = std::make_shared<ActorModel>(test::makeChainModel(
            {.nodes = 2, .clipFrames = 8, .resolution = 2, .link = 60, .turning = false, .markObject = 2}));
        lepo.model = lepo.ownModel.get();
        lepo.position = {0, -24, 0};
        world.players[1].position = {-400, -24, -400};  // Vork waits out of the way
        // With a reference part, state flag 0x20000 would also move Lepo by
        // the part's offset every frame (root motion). These states get the
        // sweep's response from the lift flag instead (a lift of 0 lifts
        // nothing): the motion goes half the way to the step each tick.
        RkStateRec walk = lepo.states[0];
        walk.stateFlags = 0x80000000u;  // stick steering
        walk.motionFlags |= 0x800;
        walk.animation = 1;
        walk.animationFlags = 0x1;  // the clip loops
        walk.param12 = 1;           // the hold button: key 7
        RkStateRec carry = walk;
        carry.id = 104;
        carry.motionFlags |= 0x20;  // picks up what stands at the reference point
        carry.aimFlags = 0x80000;
        carry.param12 = 2;  // the throw button: key 8
        RkStateRec toss = walk;
        toss.id = 103;
        toss.motionFlags = 0x800000 | 0x40;  // throws what it holds
        toss.param12 = 0;
        lepo.states = {walk, carry, toss};
        lepo.transitions = {StateTransition{7, {104, 0, 0, 0, 0}}, StateTransition{8, {103, 0, 0, 0, 0}}};
        lepo.programs[1] = scnOnButton(kScnHoldButton, 7);
        lepo.programs[2] = scnOnButton(kScnThrowButton, 8);

        // The crate: a box others can stand on (a platform, 0x8) that a
        // carrier can take up (blocking kind 0x2). Its event program answers
        // the hold (0x8000) with a held state that does not move by itself,
        // and the throw (0x10000) with a forward impulse of 64 and a hop.
        RkActor c;
        c.actorClass = 14;
        c.entityId = 70;
        c.kindFlags = 0x2 | 0x8 | 0x40000 | 0x100;
        c.boxLow = {-20, 0, -20};
        c.boxHigh = {20, -40, 20};
        c.radius = 35;
        RkStateRec rest;
        rest.id = 100;
        rest.motionFlags = 0x800000;
        rest.stateFlags = 0x20000;
        rest.param30 = 4096;
        RkStateRec held;
        held.id = 202;
        RkStateRec thrown;
        thrown.id = 201;
        thrown.motionFlags = 0x8 | 0x10 | 0x800000 | 0x80;  // impulse, hop, move, ends on the ground
        thrown.speed = kScnThrowSpeed;
        thrown.param30 = 4096;
        c.states = {rest, held, thrown};
        c.transitions = {StateTransition{2, {100, 0, 0, 0, 0}}, StateTransition{9, {202, 0, 0, 0, 0}},
                         StateTransition{6, {201, 100, 0, 0, 0}}};
        test::RkProgramAsm events;
        events.open(1).cond('O', kCaseStart, 0x8000).end(9).cond('O', kCaseStart, 0x10000).end(6);
        c.programs[1] = events.program();
        c.eventProgram = 1;
        c.eventWords[0] = 0x8000 | 0x10000;
        crate = &place(70, c, {64, 0, 0});

        // The rider: a sphere of radius 30 dropped onto the crate.
        RkActor r;
        r.actorClass = 14;
        r.entityId = 71;
        r.kindFlags = 0x10 | 0x100;
        r.boxLow = {-30, 30, -30};
        r.boxHigh = {29, -29, 29};
        r.radius = 31;
        r.states = {rest};
        r.transitions = {StateTransition{2, {100, 0, 0, 0, 0}}};
        rider = &place(71, r, {64, -80, 0});
    }
};

// The clear-path probe of the blocker search starts inside the seeker's own
// body (a sphere that collides with bodies): the seeker does not block its
// own path, while a body between it and the blocker still does. (The probe
// registers the bodies itself: present actors are listed.)
TEST_F(ScnCarry, BlockerSearchLooksPastTheSeekersOwnBody) {
    lepo.stateIndex = 1;  // the carrying state: the clear-path test is on
    ASSERT_EQ(lepo.states[1].aimFlags & 0x40000u, 0u);
    ASSERT_NE(lepo.kindFlags & 0x100u, 0u);
    const V3 point{64, -24, 0};
    EXPECT_EQ(world.findBlockerAhead(lepo, point), crate);

    RkActor post;
    post.actorClass = 6;
    post.entityId = 72;
    post.kindFlags = 0x10 | 0x100;
    post.boxLow = {-8, 8, -8};
    post.boxHigh = {7, -7, 7};
    post.radius = 9;
    // A sphere body beside the probe's line (y -20, x 0 to 64), within its
    // reach. (A line through a sphere's very centre is no hit for the point
    // sweep, so it stands 4 off the line.)
    place(72, post, {32, -20, 4});
    EXPECT_EQ(world.findBlockerAhead(lepo, point), nullptr);
}

TEST_F(ScnCarry, PickUpCarryAndThrowACrateWithItsRider) {
    // The rider lands on the crate's top (y -40) and stands on it.
    for (int t = 0; t < 6; ++t)
        test::tickRecorded(world, stateRun, idle, idle);
    ASSERT_EQ(rider->parentId, crate->id);
    EXPECT_EQ(rider->position.y, -40 - 30);
    EXPECT_NE(rider->flagsA & 0x8u, 0u);

    // Hold: Lepo takes the crate up at its reference part.
    test::tickRecorded(world, stateRun, scnButton(kScnHoldButton), idle);
    EXPECT_EQ(stateId(lepo), 104u);
    int ticks = 0;
    while (crate->parentId != lepo.id && ticks < 10) {
        test::tickRecorded(world, stateRun, idle, idle);
        ++ticks;
    }
    ASSERT_EQ(crate->parentId, lepo.id);
    EXPECT_EQ(crate->parentPart, 1);
    // The held bit went to the crate's event program, which took it (and
    // answered with the held state).
    EXPECT_EQ(stateId(*crate), 202u);
    EXPECT_EQ(crate->flagsA & 0x8000u, 0u);
    test::tickRecorded(world, stateRun, idle, idle);
    ASSERT_EQ(rider->parentId, crate->id) << "the rider stays on the crate";

    // Carry: Lepo walks along +z; the crate stays at the held point and the
    // rider keeps its place on the crate.
    const V3 riderOnCrate{rider->position.x - crate->position.x, rider->position.y - crate->position.y,
                          rider->position.z - crate->position.z};
    EXPECT_EQ(riderOnCrate.y, -40 - 30);
    const std::int32_t startZ = lepo.position.z;
    for (int t = 0; t < 12; ++t) {
        test::tickRecorded(world, stateRun, scnUp, idle);
        ASSERT_EQ(crate->parentId, lepo.id) << "tick " << t;
        ASSERT_EQ(rider->parentId, crate->id) << "tick " << t;
        EXPECT_EQ(crate->position.y, lepo.position.y) << "tick " << t;
        EXPECT_EQ(crate->position.z, lepo.position.z) << "tick " << t;
        EXPECT_GE(crate->position.x - lepo.position.x, 60) << "tick " << t;
        EXPECT_LE(crate->position.x - lepo.position.x, 68) << "tick " << t;
        EXPECT_EQ(rider->position.x - crate->position.x, riderOnCrate.x) << "tick " << t;
        EXPECT_EQ(rider->position.y - crate->position.y, riderOnCrate.y) << "tick " << t;
        EXPECT_EQ(rider->position.z - crate->position.z, riderOnCrate.z) << "tick " << t;
    }
    EXPECT_GT(lepo.position.z - startZ, 60) << "Lepo did walk";

    // Throw: stand until Lepo (and with it the crate) is at rest, so that
    // the crate's velocity holds no carried motion along z, then press the
    // throw button; the release comes on a tick in which the clip marks the
    // reference part again.
    for (int t = 0; t < 10; ++t)
        test::tickRecorded(world, stateRun, idle, idle);
    const std::int32_t restZ = lepo.position.z;
    test::tickRecorded(world, stateRun, idle, idle);
    ASSERT_EQ(lepo.position.z, restZ);
    test::tickRecorded(world, stateRun, scnButton(kScnThrowButton), idle);
    EXPECT_EQ(stateId(lepo), 103u);
    V3 before = crate->position;
    ticks = 0;
    while (crate->parentId == lepo.id && ticks < 10) {
        before = crate->position;
        test::tickRecorded(world, stateRun, idle, idle);
        ++ticks;
    }
    ASSERT_EQ(crate->parentId, -1);
    // The rider was released with it and took the thrower's heading.
    EXPECT_EQ(rider->parentId, -1);
    EXPECT_EQ(rider->angles[1], lepo.angles[1]);
    EXPECT_EQ(crate->angles[1], lepo.angles[1]);
    EXPECT_EQ(stateId(*crate), 201u);
    const V3 riderReleased = rider->position;
    // Flight, from the release tick on: the impulse gives 64 along the yaw
    // (0: +z) and the hop a y velocity of -16 × (nearest(sqrt(80 × 0 + 100))
    // >> 1) - 80 = -160 (-10 a tick), to which gravity adds 10 each tick:
    // the crate moves 0 then +10 in y, 64 in z each tick, and then lands on
    // the floor (its bottom at y 0).
    const std::int32_t driftX = crate->position.x - before.x;
    EXPECT_EQ(crate->position.y - before.y, 0);
    EXPECT_EQ(crate->position.z - before.z, kScnThrowSpeed);
    before = crate->position;
    test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_EQ(crate->position.x - before.x, driftX);
    EXPECT_EQ(crate->position.y - before.y, 10);
    EXPECT_EQ(crate->position.z - before.z, kScnThrowSpeed);
    for (int t = 0; t < 6; ++t)
        test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_EQ(crate->position.y, 0) << "landed on the floor";
    EXPECT_EQ(stateId(*crate), 100u) << "the throw's next step: at rest";
    const V3 landed = crate->position;
    test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_EQ(crate->position.z, landed.z);
    // The rider fell straight down to the floor (radius 30: y -30) where it
    // was released, attached to nothing.
    EXPECT_EQ(rider->parentId, -1);
    EXPECT_EQ(rider->position.x, riderReleased.x);
    EXPECT_EQ(rider->position.y, -30);
    EXPECT_EQ(rider->position.z, riderReleased.z);
}

}  // namespace
}  // namespace tn::game
