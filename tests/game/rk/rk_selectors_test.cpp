// Actor selectors and state changes: which actor a selector word names, and
// how a program result picks a transition, enters a state and sets up its
// motion.
#include <gtest/gtest.h>

#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"

namespace tn::game {
namespace {

struct RkSelect : test::RkSpawnTest {
    RkActor* asker = nullptr;

    RkSelect() { asker = &spawn(40); }
    RkActor* sel(std::uint32_t s) { return world.selectActor(*asker, s); }
};

TEST_F(RkSelect, ParentAndChildren) {
    RkActor& parent = spawn(41);
    asker->parentId = parent.id;
    EXPECT_EQ(sel(0x80000000u | 41), &parent);
    EXPECT_EQ(sel(0x80000000u), &parent);
    EXPECT_EQ(sel(0x80000000u | 42), nullptr);
    EXPECT_EQ(sel(0x80000000u | 10), nullptr);
    parent.kindFlags = 0x4000000;
    EXPECT_EQ(sel(0x80000000u | 10), &parent);
    parent.kindFlags = 0;
    parent.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(sel(0x80000000u | 42), &parent);  // a finished parent answers any kind
    asker->parentId = -1;
    EXPECT_EQ(sel(0x80000000u), nullptr);

    RkActor& a = spawn(43);
    RkActor& b = spawn(44);
    RkActor& c = spawn(10);
    spawn(44);  // not a child
    for (RkActor* x : {&a, &b, &c})
        x->parentId = asker->id;
    EXPECT_EQ(sel(0x40000000u | 44), &b);
    EXPECT_EQ(sel(0x40000000u), &a);
    EXPECT_EQ(sel(0x40000000u | 10), &c);
    EXPECT_EQ(sel(0x40000000u | 45), nullptr);
    b.kindFlags = 0x4000000;
    EXPECT_EQ(sel(0x40000000u | 10), &b);
    a.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(sel(0x40000000u | 45), &a);
}

TEST_F(RkSelect, NearestAndFirstOfAKind) {
    asker->position = V3{100, 0, 100};
    RkActor& far = spawn(3, {100, 0, 500});
    RkActor& tieA = spawn(3, {100, 0, 200});  // 100 away, first of the tie
    RkActor& tieB = spawn(3, {200, 0, 100});
    RkActor& nearest = spawn(3, {100, 50, 100});
    nearest.flagsA = kRkFlagsAFinished;  // finished: never the nearest
    // Kind 3 is also the second player, at the origin: 141 away.
    EXPECT_EQ(sel(0x8000u | 3), &tieA);
    tieA.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(sel(0x8000u | 3), &tieB);
    EXPECT_EQ(sel(0x18003u), nullptr);  // a bit above 15
    EXPECT_EQ(sel(0x8000u | 77), nullptr);
    // Bit 29: the first of the kind in list order, finished or not.
    EXPECT_EQ(sel(0x20000000u | 3), &world.players[1]);
    EXPECT_EQ(sel(0x20000000u | 40), asker);
    // 17..65535: the first that is not finished.
    RkActor& k = spawn(300);
    k.flagsA = kRkFlagsAFinished;
    RkActor& k2 = spawn(300);
    EXPECT_EQ(sel(300), &k2);
    EXPECT_EQ(sel(0x10000u | 300), nullptr);
    (void)far;
}

TEST_F(RkSelect, NamedActors) {
    RkActor& contact = spawn(50);
    RkActor& linked = spawn(51);
    asker->lastContactId = contact.id;
    asker->linkedActorId = linked.id;
    world.activePlayer = 1;
    struct Case {
        std::uint32_t selector;
        std::uint8_t down;  // save byte 162
        RkActor* expected;
    };
    RkActor* p0 = &world.players[0];
    RkActor* p1 = &world.players[1];
    const Case cases[] = {
        {2, 0, p0},       {2, 1, nullptr}, {3, 0, p1},  {3, 2, nullptr},   {8, 0, p1},
        {14, 0, p1},      {9, 0, p0},      {15, 0, p0}, {11, 0, &contact}, {12, 0, asker},
        {13, 0, &linked}, {0, 0, p1},      {1, 0, p1},  {16, 0, p1},       {0x30000, 0, nullptr},
    };
    for (const Case& c : cases) {
        world.save[162] = c.down;
        EXPECT_EQ(sel(c.selector), c.expected) << c.selector << " " << int(c.down);
    }
}

TEST_F(RkSelect, PlayerChoiceOfSelectorTen) {
    world.activePlayer = 0;
    EXPECT_EQ(sel(10), &world.players[0]);
    EXPECT_EQ(asker->flagsB, 0x1000000u);
    world.activePlayer = 1;
    EXPECT_EQ(sel(10), &world.players[0]);  // the stored choice holds
    // With a player down the choice follows the active player.
    world.save[162] = 0x1;
    EXPECT_EQ(sel(10), &world.players[1]);
    EXPECT_EQ(asker->flagsB, 0x2000000u);
}

TEST_F(RkSelect, NearerAndFartherPlayer) {
    asker->position = V3{0, 0, 0};
    world.players[0].position = V3{0, -500, 100};  // 510 away, 100 flat
    world.players[1].position = V3{300, 0, 0};     // 300 away, 300 flat
    world.activePlayer = 1;
    struct Case {
        std::uint32_t selector;
        RkActor* expected;
    };
    const Case cases[] = {
        {4, &world.players[1]},  // nearer in 3-D
        {5, &world.players[0]},  // farther in 3-D
        {6, &world.players[0]},  // nearer flat
        {7, &world.players[1]},  // farther flat
    };
    for (const Case& c : cases)
        EXPECT_EQ(sel(c.selector), c.expected) << c.selector;
    world.players[0].position = V3{300, 0, 0};  // equal: 4 and 6 take the first
    EXPECT_EQ(sel(4), &world.players[0]);
    EXPECT_EQ(sel(5), &world.players[1]);
    world.players[0].flagsA = 0x80000000u;  // the other player marked: the active one
    EXPECT_EQ(sel(5), &world.players[1]);
    world.activePlayer = 0;
    world.players[1].flagsA = 0x80000000u;
    EXPECT_EQ(sel(5), &world.players[0]);
}

// ---- state changes ------------------------------------------------------------

RkStateRec record(std::uint16_t id, std::uint16_t animation = 0) {
    RkStateRec r;
    r.id = id;
    r.animation = animation;
    return r;
}

struct RkChangeState : RkSelect {
    RkActor& a = *asker;

    RkChangeState() {
        for (std::uint16_t id : {10, 11, 12, 13, 14, 20, 30, 40})
            a.states.push_back(record(id));
        a.transitions.push_back({7, {10, 11, 12, 13, 14}});
        a.transitions.push_back({1, {20, 0, 0, 0, 0}});
        a.transitions.push_back({3, {30, 0, 0, 0, 0}});
        a.transitions.push_back({8, {40, 0xfff0, 0, 0, 0}});
    }
    std::uint16_t stateId() const { return a.states.at(static_cast<std::size_t>(a.stateIndex)).id; }
};

TEST_F(RkChangeState, StepCodeWalk) {
    ASSERT_EQ(world.changeState(a, 7), 1);
    EXPECT_EQ(stateId(), 10);
    EXPECT_EQ(a.transitionIndex, 0);
    std::vector<std::uint16_t> seen;
    for (int i = 0; i < 5; ++i) {
        world.changeState(a, 0x20000000);
        seen.push_back(stateId());
    }
    // next[1] .. next[4], then the count 5 falls back to key 1.
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{11, 12, 13, 14, 20}));
    EXPECT_EQ(a.transitionIndex, 1);
    EXPECT_EQ(a.transitionCount, 0);
}

TEST_F(RkChangeState, StepCodesCountDownAndSet) {
    world.changeState(a, 7);
    world.changeState(a, 0x4000003);  // count = 3
    EXPECT_EQ(stateId(), 13);
    EXPECT_EQ(a.transitionCount, 3);
    world.changeState(a, 0x2000000);  // count down first
    EXPECT_EQ(stateId(), 12);
    world.changeState(a, 0x1000000);  // the count as it is
    EXPECT_EQ(stateId(), 12);
    EXPECT_EQ(a.transitionCount, 2);
    // A next id of 0xfff0 behaves like 0: key 1.
    world.changeState(a, 8);
    EXPECT_EQ(stateId(), 40);
    EXPECT_EQ(world.changeState(a, 0x20000000), 1);
    EXPECT_EQ(stateId(), 20);
    // A finished actor does not fall back.
    world.changeState(a, 8);
    a.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(world.changeState(a, 0x20000000), 0);
    EXPECT_EQ(stateId(), 40);
}

TEST_F(RkChangeState, PlainKeysHurtAndIdle) {
    EXPECT_EQ(world.changeState(a, 2), 1);  // no key 2: key 1
    EXPECT_EQ(stateId(), 20);
    EXPECT_EQ(world.changeState(a, 5), 0);  // no key 5, no fallback
    EXPECT_EQ(stateId(), 20);
    // Hurt: the state's param44, then hurtCode, then 3; values below 1 skipped.
    a.states[5].param44 = 9;  // state 20, no transition of key 9
    a.hurtCode = 8;
    world.changeState(a, 0x8000000);
    EXPECT_EQ(stateId(), 40);
    a.hurtCode = -1;
    world.changeState(a, 0x8000000);  // state 40's param44 is 0
    EXPECT_EQ(stateId(), 30);
    // Idle for a player: idleKey, then idleKeyDefault, then 4.
    RkActor& p = world.players[1];
    p.states = a.states;
    p.transitions = a.transitions;
    world.idleKeyDefault[1] = 0x10007;
    EXPECT_EQ(world.changeState(p, 0x10000000), 1);
    EXPECT_EQ(p.states[static_cast<std::size_t>(p.stateIndex)].id, 10);
    world.idleKey[1] = 3;
    world.changeState(p, 0x10000000);
    EXPECT_EQ(p.states[static_cast<std::size_t>(p.stateIndex)].id, 30);
    EXPECT_EQ(world.changeState(a, 0x10000000), 0);  // key 4: none
}

TEST_F(RkChangeState, StickPicksTheSecondState) {
    a.states[0].stateFlags = 0x4000000;  // state 10 reads the stick
    for (auto [x, expected] : {std::pair<std::int8_t, std::uint16_t>{119, 10}, {120, 11}, {-128, 11}}) {
        world.pads[0].axisX = x;
        world.changeState(a, 7);
        EXPECT_EQ(stateId(), expected) << int(x);
        EXPECT_EQ(a.transitionCount, expected == 11 ? 1 : 0);
    }
    a.moveFlags = 0x800;  // the second pad
    world.changeState(a, 7);
    EXPECT_EQ(stateId(), 10);
}

TEST_F(RkChangeState, PoseResetUnlessTheSameClipContinues) {
    a.states[0] = record(10, 5);
    a.states[1] = record(11, 5);
    a.states[1].animationFlags = 0x40;
    a.states[2] = record(12, 6);
    a.states[2].animationFlags = 0x40;
    world.changeState(a, 7);
    auto mark = [&] {
        a.animationDone = 1;
        a.pose.status = 0x3001;
        a.spriteFlags = 0x3002;
        a.playingAnimation = 4;
        a.attachPartIndex = 3;
    };
    mark();
    world.changeState(a, 0x20000000);  // to 11: same clip, kept
    EXPECT_EQ(a.animationDone, 1);
    EXPECT_EQ(a.playingAnimation, 4);
    EXPECT_EQ(a.attachPartIndex, -1);
    world.changeState(a, 0x20000000);  // to 12: another clip
    EXPECT_EQ(a.animationDone, 0);
    EXPECT_EQ(a.pose.status, 0x0001u);
    EXPECT_EQ(a.spriteFlags, 0x0002);
    EXPECT_EQ(a.playingAnimation, 0);
}

TEST_F(RkChangeState, ImpulseAndLift) {
    RkStateRec& r = a.states[0];
    r.motionFlags = 0x8;
    r.speed = 100;
    a.collideFlags = 0x10;    // heading from pitch and yaw, not levelled
    a.angles = {0, 1024, 0};  // facing +x
    a.flagsA = 0x421;
    world.changeState(a, 7);
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));  // blocked by 0x421 without 0x4000
    a.flagsA = 0x4421;
    world.changeState(a, 7);
    // ((100 × 4096) >> 12) × 16 along x.
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{1600, 0, 0}));
    EXPECT_EQ(a.flagsA, 0x4000u);

    a.velocity = {};
    r.motionFlags = 0x10;
    r.lift = 10;  // −16 × (round(√900) >> 1) − 80
    world.changeState(a, 7);
    EXPECT_EQ(a.velocity[1], -320);
    EXPECT_EQ(a.flagsA & 0x1u, 0x1u);
    r.lift = -2;  // 80·L + 100 < 0: the root counts as 0
    a.flagsA = 0;
    world.changeState(a, 7);
    EXPECT_EQ(a.velocity[1], -80);
    // A lift naming variable 5 (0x4000 | 5), read unsigned and shifted by 4:
    // byte 0xff gives L = 4080, √326500 = 571.4 → 571 >> 1 = 285.
    world.varBank.set(5, 0xff);
    r.lift = 0x4005;
    a.flagsA = 0;
    world.changeState(a, 7);
    EXPECT_EQ(a.velocity[1], -16 * 285 - 80);
    r.aimFlags = 0x10;
    a.angles[0] = 77;
    a.flagsA = 0;
    world.changeState(a, 7);
    EXPECT_EQ(a.contactWord, 77);
    EXPECT_EQ(a.climbTime, (-16 * 285 - 80) >> 4);
}

TEST_F(RkChangeState, LaunchOntoATarget) {
    RkActor& t = spawn(50, {300, 0, 400});
    RkStateRec& r = a.states[0];
    r.stateFlags = 0x100000;
    r.target = 50;
    r.lift = 50;
    world.changeState(a, 7);
    // H = 0, y >= H: L = −50; J = 10265, s = 101, vy = −36, N = −41;
    // T = ((656 >> 4) + 41) / 10 − 1 = 7; D = 500, w = 71; yaw
    // atan2(300, 400) = 419; sin 2455, cos 3279 (the tables).
    EXPECT_EQ(a.angles[1], 419);
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{42 * 16, -36 * 16, 56 * 16}));

    // A target high above with a negative lift drives the flight-time sum
    // negative: L = −800, vy = −131, N = −136, N² + 20·(−1000) < 0, so the
    // root counts as 0: T = 136 / 10 − 1 = 12, w = 500 / 12 = 41.
    t.position = V3{300, -1000, 400};
    r.lift = -200;
    world.changeState(a, 7);
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{24 * 16, -131 * 16, 32 * 16}));
    r.lift = 50;
    // Without a target: speed and the stored lift, the yaw unchanged.
    r.target = 99;
    r.speed = 64;
    a.angles[1] = 1024;
    world.changeState(a, 7);
    EXPECT_EQ(a.angles[1], 1024);
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{64 * 16, -50 * 16, 0}));
}

}  // namespace
}  // namespace tn::game
