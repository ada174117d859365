// The action letter V: spawning with its failure rules, the link step, the
// common tail (sounds, results, lives, checkpoint, released children), the
// second form, the region box test and broadcasts.
#include <gtest/gtest.h>

#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "support/byte_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

// Packs the V command's operands in order (the flag word B, then the signed words K0, K1 and K2)
// behind the letter 'V'; any operand a test leaves out is zero.
ScriptCommand vCommand(std::uint32_t b, std::int32_t k0 = 0, std::int32_t k1 = 0, std::int32_t k2 = 0) {
    test::ByteWriter w;
    w.u32(b).i32(k0).i32(k1).i32(k2);
    return makeCommand('V', w.bytes);
}

// Each test starts from the fixture's world plus one actor of kind 40, which issues every V
// command; actors spawned later in a test are the ones it can select or create.
struct RkActorCommand : test::RkSpawnTest {
    RkActor* self = nullptr;

    RkActorCommand() { self = &spawn(40); }
    // Runs one V command on self and returns its result word, which several tests compare with
    // expected results.
    std::uint32_t v(std::uint32_t b, std::int32_t k0 = 0, std::int32_t k1 = 0, std::int32_t k2 = 0) {
        return world.actorCommand(*self, vCommand(b, k0, k1, k2));
    }
    // Lists the active actors of one kind in the order activeActors yields them; the tests rely on
    // that order to tell the first copy from the last.
    std::vector<RkActor*> ofKind(std::int16_t kind) {
        std::vector<RkActor*> out;
        for (RkActor* a : world.activeActors())
            if (a->entityId == kind)
                out.push_back(a);
        return out;
    }
};

TEST_F(RkActorCommand, SpawnsCopiesAtTheReferencePointWithPitchAndBank) {
    world.actorTemplates[60] = RkActor{};
    world.actorTemplates[60].entityId = 60;
    self->position = V3{10, 20, 30};
    self->referencePoint = V3{1, 2, 3};
    self->attachPartIndex = 0;
    self->angles = {11, 22, 33};
    self->zone = 4;
    self->health = 9;
    // K1 3 asks for three copies of template 60; the checks below show each lands on self's
    // reference point rather than its position and inherits self's angles, zone and health. The
    // command's result is 0.
    EXPECT_EQ(v(0x10 | 0x8000000 | 0x10000, 0, 3, 60), 0u);
    const auto copies = ofKind(60);
    ASSERT_EQ(copies.size(), 3u);
    for (const RkActor* c : copies) {
        EXPECT_EQ(c->position.x, 1);
        EXPECT_EQ(c->position.z, 3);
        EXPECT_EQ(c->angles, (std::array<std::int16_t, 3>{11, 22, 33}));
        EXPECT_EQ(c->zone, 4);
        EXPECT_EQ(c->health, 9);
    }
    // B 0x40000000: the actor's own position; K1 0 still makes one copy.
    v(0x10 | 0x40000000, 0, 0, 60);
    ASSERT_EQ(ofKind(60).size(), 4u);
    // This copy sits at self's position x 10, and its angles keep only the yaw 22, with pitch and
    // bank zeroed, unlike the copies of the first call.
    EXPECT_EQ(ofKind(60).back()->position.x, 10);
    EXPECT_EQ(ofKind(60).back()->angles, (std::array<std::int16_t, 3>{0, 22, 0}));
}

TEST_F(RkActorCommand, SpawnStormStopsAtTheFirstFailure) {
    world.actorTemplates[60] = RkActor{};
    world.actorTemplates[60].entityId = 60;
    // Leaves room for exactly three more actors, so the fourth spawn attempt is the first to fail.
    world.slotLimit = static_cast<std::int32_t>(world.slotsUsed.size()) + 3;
    // 2^31 − 1 copies with random yaws, linking the last copy.
    v(0x800 | 0x100, 0, 0x7fffffff, 60);
    const auto copies = ofKind(60);
    // The loop of 2^31 − 1 stops at the first failure instead of running on, so exactly three
    // copies exist.
    ASSERT_EQ(copies.size(), 3u);
    // One draw per created copy: 41, −2013, −1858 from seed 1.
    EXPECT_EQ(copies[0]->angles[1], 41);
    EXPECT_EQ(copies[1]->angles[1], -2013);
    EXPECT_EQ(copies[2]->angles[1], -1858);
    // Pinning the generator state checks the number of draws: any draw for the copy that was never
    // created would change this value.
    EXPECT_EQ(world.randomState, 415139642u);
    // The last copy was not created: the link step ran on selector 60, the
    // first actor of kind 60.
    EXPECT_EQ(self->linkedActorId, copies[0]->id);
}

TEST_F(RkActorCommand, SpawnBudgetOfATick) {
    world.actorTemplates[60] = RkActor{};
    world.actorTemplates[60].actorClass =
        6;  // inert: a class-0 copy without resources leaves on its first tick
    // 5000 copies are asked for, but the tick's spawn budget caps how many are created.
    v(0x10, 0, 5000, 60);
    EXPECT_EQ(world.actors.size(), 1u + kRkSpawnBudgetPerTick - 1);  // the fixture spent one
    PadInput none;
    world.tick(none, none);  // a new tick, a new budget
    v(0x10, 0, 2, 60);
    // The total is 1 fixture actor, plus budget − 1 copies from the first call, plus 2 now, which
    // gives budget + 2. The inert class keeps the first batch alive through the tick.
    EXPECT_EQ(world.actors.size(), 2u + kRkSpawnBudgetPerTick);
}

TEST_F(RkActorCommand, ResultsOfTheTail) {
    struct Case {
        std::uint32_t b;
        std::int32_t k0;
        std::uint32_t result;
    };
    const Case cases[] = {
        {0x4000000, 0, 0x2000000u},
        {0x80000, 0, 0x20000000u},
        {0x4080000, 0, 0x2000000u},
        {0x10000000, 3, 0x1000000u},
        {0, 0, 0u},
        {0x4000000 | 0x400, 0, 0u},  // last: finishes
    };
    for (const Case& c : cases) {
        // Cleared before each case, so a finish set by an earlier row cannot change a later row's
        // result.
        self->flagsA = 0;
        EXPECT_EQ(v(c.b, c.k0), c.result) << std::hex << c.b;
    }
    EXPECT_EQ(self->flagsA & kRkFlagsAFinished, kRkFlagsAFinished);  // B 0x400 finished it
    // Three of the six calls counted a transition on self.
    EXPECT_EQ(self->transitionCount, 3);
}

TEST_F(RkActorCommand, SideTestAlongTheFacing) {
    // The box spans z −10..10. With yaw 0, u lies straight ahead of or behind self along z.
    self->boxLow = {0, 0, -10};
    self->boxHigh = {0, 0, 10};
    RkActor& u = spawn(50);
    struct Case {
        std::int32_t z;
        std::uint32_t result;
    };
    for (const Case& c :
         {Case{-50, 111}, Case{-11, 111}, Case{-10, 0}, Case{5, 0}, Case{10, 0}, Case{11, 222}}) {
        u.position = V3{0, 0, c.z};
        EXPECT_EQ(v(0x2, 111, 222, 50), c.result) << c.z;
    }
    self->angles[1] = 2048;  // facing −z: the sides swap
    u.position = V3{0, 0, -50};
    EXPECT_EQ(v(0x2, 111, 222, 50), 222u);
}

TEST_F(RkActorCommand, LivesAndCheckpoint) {
    struct Case {
        std::int32_t k0;
        std::uint8_t down, lives;
        std::uint8_t downAfter, livesAfter;
        std::int32_t gameOver;
    };
    const Case cases[] = {
        {2000, 0x33, 2, 0x00, 1, -1}, {2000, 0x33, 0, 0x00, 0, 5},  {7, 0x21, 0, 0x00, 0, 5},
        {7, 0x10, 3, 0x01, 3, 7},     {2000, 0x20, 3, 0x02, 3, -1}, {2000, 0x01, 3, 0x01, 3, -1},
        {2000, 0x00, 3, 0x00, 3, -1},
    };
    // Each row sets the two save bytes, runs the command with that row's K0, and checks both bytes
    // and the game-over code; every row must also leave pauseBlocked at 1.
    for (const Case& c : cases) {
        world.save[162] = c.down;
        world.save[160] = c.lives;
        world.gameOverCode = -1;
        world.pauseBlocked = 0;
        v(0x1000, c.k0);
        EXPECT_EQ(world.save[162], c.downAfter) << int(c.down);
        EXPECT_EQ(world.save[160], c.livesAfter) << int(c.down);
        EXPECT_EQ(world.gameOverCode, c.gameOver) << int(c.down);
        EXPECT_EQ(world.pauseBlocked, 1);
    }
    // Lives run out over repeated losses: 2, 1, 0, then game over.
    world.save[160] = 2;
    world.gameOverCode = -1;
    for (int i = 0; i < 2; ++i) {
        world.save[162] = 0x33;
        // Two losses take lives from 2 down to 0 without ending the game; only the third loss,
        // with lives already at 0, sets game-over code 5.
        v(0x1000, 2000);
    }
    EXPECT_EQ(world.save[160], 0);
    EXPECT_EQ(world.gameOverCode, -1);
    world.save[162] = 0x33;
    v(0x1000, 2000);
    EXPECT_EQ(world.gameOverCode, 5);

    self->position = V3{70000, -5, 12};  // kept as 16 bits
    self->angles[1] = 300;
    v(0x2000);
    // The checkpoint holds x, y, z and yaw as 16-bit values: 70000 − 65536 = 4464.
    EXPECT_EQ(world.checkpoint, (std::array<std::int16_t, 4>{4464, -5, 12, 300}));
    v(0x80000000u | 0x2, 9, -8, 0x10007);
    // The second form with 0x2 writes K0 and K1, and for z the low 16 bits of K2 (0x10007 gives
    // 7), while the stored yaw stays 300.
    EXPECT_EQ(world.checkpoint, (std::array<std::int16_t, 4>{9, -8, 7, 300}));
}

TEST_F(RkActorCommand, LinkStepOnASelectedActor) {
    RkActor& u = spawn(50);
    // Both actors are of kind 50; selector 50 picks u, the first of them, so the checks on other
    // show what did not reach it.
    RkActor& other = spawn(50);
    self->linkedActorId = 77;
    u.transitions.push_back({5, {61, 0, 0, 0, 0}});
    u.states.push_back(RkStateRec{});
    u.states[0].id = 61;
    other.transitions = u.transitions;
    other.states = u.states;
    self->position = V3{5, 6, 7};
    self->angles[1] = 99;
    v(0x200000 | 0x8000 | 0x4000 | 0x100000 | 0x100 | 0x400000, 5, 0, 50);
    // Checks that u becomes the held actor and takes self's old link 77, and that K0 5 takes u
    // through transition 5 into state 61 at index 0. Checks also that u moves to self's x and z
    // and takes its yaw, and that self now links to u.
    EXPECT_EQ(world.heldActorId, u.id);
    EXPECT_EQ(u.linkedActorId, 77);
    EXPECT_EQ(u.stateIndex, 0);
    EXPECT_EQ(other.stateIndex, -1);
    EXPECT_EQ(u.position.x, 5);
    EXPECT_EQ(u.position.z, 7);
    EXPECT_EQ(u.angles[1], 99);
    EXPECT_EQ(self->linkedActorId, u.id);
    EXPECT_EQ(u.turnStep, 5);
    // With "all": the state change and the finish reach every actor of the kind.
    v(0x4000 | 0x20000 | 0x100, 5, 0, static_cast<std::int32_t>(0x20000000u | 50));
    EXPECT_EQ(other.stateIndex, 0);
    EXPECT_TRUE(u.flagsA & kRkFlagsAFinished);
    EXPECT_TRUE(other.flagsA & kRkFlagsAFinished);
    EXPECT_EQ(self->linkedActorId, -1);
    // No actor selected: nothing of the link step happens.
    world.heldActorId = -1;
    // Selector 999 matches no actor, so held stays −1.
    v(0x200000, 0, 0, 999);
    EXPECT_EQ(world.heldActorId, -1);
}

TEST_F(RkActorCommand, ReleasesChildrenThatMatch) {
    RkActor& keep = spawn(50);
    RkActor& drop = spawn(51);
    RkActor& moved = spawn(52);
    // All three share self as parent and the same flags and angles. drop matches K0 through
    // kindFlags 0x4, moved matches K1 through moveFlags 0x10, and keep matches neither.
    for (RkActor* c : {&keep, &drop, &moved}) {
        c->parentId = self->id;
        c->flagsA = 0x18421;
        c->angles = {5, 6, 7};
    }
    drop.kindFlags = 0x4;
    moved.moveFlags = 0x10;
    self->zone = 3;
    self->angles[1] = 1000;
    v(0x200, 0x4, 0x10);
    for (RkActor* c : {&drop, &moved}) {
        EXPECT_EQ(c->parentId, -1);
        EXPECT_EQ(c->flagsA, 0x10000u);
        // A released child loses its parent, keeps only bit 0x10000 of flagsA 0x18421, takes
        // self's yaw with zero pitch and bank, and takes self's zone.
        EXPECT_EQ(c->angles, (std::array<std::int16_t, 3>{0, 1000, 0}));
        EXPECT_EQ(c->zone, 3);
    }
    EXPECT_EQ(keep.parentId, self->id);
    EXPECT_EQ(keep.flagsA, 0x18421u);
}

TEST_F(RkActorCommand, SecondForm) {
    RkActor& q = spawn(50);
    RkActor& q2 = spawn(50);
    constexpr std::uint32_t kSecond = 0x80000000u;
    // K1 30 becomes q's pending damage, and q is marked in flagsB with its hurt code reset.
    EXPECT_EQ(v(kSecond | 0x80000, 0, 30, 50), 0u);  // damage hand-over
    EXPECT_EQ(q.flagsB, 0x40000000u);
    EXPECT_EQ(q.pendingDamage, 30);
    EXPECT_EQ(q.hurtCode, -1);
    q.flagsB = 0;
    q.flagsA = 0x2000000;  // refuses damage
    v(kSecond | 0x80000, 4, 30, 50);
    EXPECT_EQ(q.flagsB, 0u);
    q.flagsA = 0;

    q.cullTimer = 9;
    // K0 is stored as q's cull flags, and the cull timer restarts at 0.
    v(kSecond | 0x100, 0x0c, 0, 50);
    EXPECT_EQ(q.cullFlags, 0x0c);
    EXPECT_EQ(q.cullTimer, 0);
    v(kSecond | 0x200, 0x04, 0, static_cast<std::int32_t>(0x20000000u | 50));  // all of kind 50
    // 0x200 clears K0's bits: 0x0c with 0x04 removed leaves 0x08.
    EXPECT_EQ(q.cullFlags, 0x08);
    v(kSecond | 0x10000, 0x1, 0x2, 50);
    EXPECT_EQ(q.eventWords[0], 0x1u);
    EXPECT_EQ(q.eventWords[1], 0x2u);
    v(kSecond | 0x8000, 0x1, 0, 50);
    // 0x8000 clears only K0's bits from the first word; the second word keeps 0x2.
    EXPECT_EQ(q.eventWords[0], 0u);
    EXPECT_EQ(q.eventWords[1], 0x2u);

    world.varBank.set(5, 200);
    v(kSecond | 0x800, 5, 0, 50);
    EXPECT_EQ(q.health, 200);
    q.health = 300;
    v(kSecond | 0x400 | 0x800, 6, 0, 50);
    // 300 does not survive in the variable: 300 − 256 = 44, and health then reads 44 back from it.
    EXPECT_EQ(world.varBank.get(6), 44);
    EXPECT_EQ(q.health, 44);
    q.health = 1;
    v(kSecond | 0x800, 1024, 0, 50);  // not a variable: ignored
    EXPECT_EQ(q.health, 1);
    q2.angles[1] = 0x1234;
    q.angles[1] = 0x0234;
    v(kSecond | 0x400000, 0, 0, 50);
    // Self takes the yaw of a kind-50 actor, ending at 0x234.
    EXPECT_EQ(self->angles[1], 0x234);

    v(kSecond | 0x1000, 3, 0);
    // The default idle key takes K0 and K1 as they are.
    EXPECT_EQ(world.idleKeyDefault, (std::array<std::int32_t, 2>{3, 0}));
    v(kSecond | 0x2000, 0, 9, 0);  // K2 0 without flagsB 0x1: nothing
    EXPECT_EQ(world.idleKey, (std::array<std::int32_t, 2>{0, 0}));
    v(kSecond | 0x2000, 0, 9, 1);
    EXPECT_EQ(world.idleKey, (std::array<std::int32_t, 2>{0, 9}));
    self->flagsB = 0x1;
    world.players[0].flagsA = 0x4000000;
    world.players[0].lastContactId = self->id;
    v(kSecond | 0x2000, 6, 8, 0);  // only player 0 touched this actor
    // Only the first word takes K0 (6); the second keeps the 9 set earlier.
    EXPECT_EQ(world.idleKey, (std::array<std::int32_t, 2>{6, 9}));

    world.heldActorId = q2.id;
    // With q2 held, K0 is truncated to 16 bits (70000 gives 4464) and lands on q2's x and on
    // self's x, while K1 becomes self's y.
    v(kSecond | 0x1 | 0x4, 70000, -3, 4);
    EXPECT_EQ(q2.position.x, 4464);
    EXPECT_EQ(self->position.x, 4464);
    EXPECT_EQ(self->position.y, -3);
}

TEST_F(RkActorCommand, DistanceIntoAVariable) {
    RkActor& q = spawn(50, {3000, 4000, 4000});
    struct Case {
        std::uint32_t b;
        std::int32_t k1, k2;
        std::uint8_t expected;
    };
    // Self at the origin: 5000 flat → 5000 >> 8 = 19; 6403 in 3-D → 25.
    const Case cases[] = {
        {0x20, 12, 50, 19}, {0x40, 12, 50, 25}, {0x20, 12, 12, 0},  // the same actor
        {0x20, 12, 999, 0},                                         // none
        {0x20, 0, 0, 0},                                            // K1 and K2 0
    };
    world.players[0].position = V3{0, 0, 256 * 3};
    for (const Case& c : cases) {
        // Preset to 0xee, so a case that writes 0 cannot be mistaken for one that writes nothing.
        world.varBank.set(5, 0xee);
        v(0x80000000u | c.b, 5, c.k1, c.k2);
        EXPECT_EQ(world.varBank.get(5), c.expected) << c.k1 << " " << c.k2;
    }
    // K1 0: from the active player (768 away on z) to the actor of K2.
    v(0x80000000u | 0x20, 5, 0, 12);
    // 768 >> 8 = 3.
    EXPECT_EQ(world.varBank.get(5), 3);
    (void)q;
}

TEST(RkInsidePointBox, Sides) {
    RkWorld world{RkWorld::Blank{}};
    PointRecord aligned;
    aligned.position = V3{100, 0, 100};
    aligned.width = 50;
    aligned.height = -40;
    aligned.depth = 60;
    // The checks below show this box spans x 100..150, z 100..160 and y −40..0, with every edge
    // inclusive.
    aligned.flags = 0x1;
    PointRecord turned;  // a quarter turn about y: u = −dz, v = dx
    turned.width = 50;
    turned.height = -40;
    turned.depth = 60;
    turned.angles = {0, 1024, 0};
    struct Case {
        const PointRecord* region;
        V3 at;
        std::int16_t boxTop;  // boxHigh y
        bool inside;
    };
    const Case cases[] = {
        {&aligned, {100, 0, 100}, 0, true},   {&aligned, {99, 0, 100}, 0, false},
        {&aligned, {150, 0, 160}, 0, true},   {&aligned, {151, 0, 100}, 0, false},
        {&aligned, {100, 0, 161}, 0, false},  {&aligned, {100, 0, 99}, 0, false},
        {&aligned, {100, -40, 100}, 0, true}, {&aligned, {100, -41, 100}, 0, false},
        {&aligned, {100, 1, 100}, 0, false},  {&aligned, {100, 5, 100}, -5, true},
        {&turned, {30, 0, -20}, 0, true},     {&turned, {30, 0, 20}, 0, false},
        {&turned, {70, 0, -20}, 0, false},    {&turned, {0, 0, -50}, 0, true},
    };
    for (const Case& c : cases) {
        RkActor a;
        a.position = c.at;
        // The point tested is y plus boxHigh y, so y 5 with a top of −5 tests y 0, which lies
        // inside.
        a.boxHigh[1] = c.boxTop;
        EXPECT_EQ(world.insidePointBox(a, *c.region), c.inside) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

TEST_F(RkActorCommand, FloorRegionSetsTheHeight) {
    PointRecord floor;
    floor.position = V3{0, 100, 0};
    floor.width = 100;
    floor.height = -50;
    floor.depth = 100;
    floor.flags = 0x1;
    floor.bits = 0x100000;
    world.points.push_back(floor);
    PointRecord other = floor;
    other.bits = 0;
    other.height = -90;
    // Only the region with bits 0x100000 sets the height: the result 50 is 100 − 50 from it, not
    // 100 − 90 = 10 from the other.
    world.points.push_back(other);
    spawn(50);
    self->position = V3{10, 80, 10};
    v(0x800000 | 0x100, 0, 0, 50);  // a link step must run first
    EXPECT_EQ(self->position.y, 50);
    self->position = V3{10, 80, 10};
    v(0x800000, 0, 0, 999);  // no actor selected: no link step, no floor
    EXPECT_EQ(self->position.y, 80);
    v(0x800000, 0, 0, 50);  // 0x800000 is a link bit itself
    EXPECT_EQ(self->position.y, 50);
}

TEST_F(RkActorCommand, BroadcastGathersThenRuns) {
    // Each listener ends program 9 with 5, and its transition 5 leads to state 61 at index 0, so a
    // stateIndex of 0 shows that the broadcast ran on that actor.
    auto listener = [&](V3 at, std::uint32_t kind) -> RkActor& {
        RkActor& a = spawn(50, at);
        a.kindFlags = kind;
        a.programs[9] = test::RkProgramAsm().end(5).program();
        a.transitions.push_back({5, {61, 0, 0, 0, 0}});
        a.states.push_back(RkStateRec{});
        a.states[0].id = 61;
        return a;
    };
    RkActor& near = listener({0, 0, 100}, 0x8000);
    RkActor& edge = listener({60, 0, 80}, 0x8000);  // exactly 100
    RkActor& far = listener({0, 0, 101}, 0x8000);
    RkActor& deaf = listener({0, 0, 10}, 0);
    RkActor& absent = listener({0, 0, 10}, 0x8000);
    absent.present = 0;
    // K0 9 picks program 9 and K1 100 is the radius. edge at distance exactly 100 counts, while
    // far at 101 does not. deaf is skipped for lacking kindFlags 0x8000, and absent for not being
    // present.
    v(0x8, 9, 100);
    EXPECT_EQ(near.stateIndex, 0);
    EXPECT_EQ(edge.stateIndex, 0);
    EXPECT_EQ(far.stateIndex, -1);
    EXPECT_EQ(deaf.stateIndex, -1);
    EXPECT_EQ(absent.stateIndex, -1);
    // Once far is 50 away, the second form's broadcast reaches it too.
    far.position.z = 50;
    v(0x80000000u | 0x10, 9, 100);  // the second form's broadcast
    EXPECT_EQ(far.stateIndex, 0);
}

}  // namespace
}  // namespace tn::game

namespace tn::game {
namespace {

TEST_F(RkActorCommand, ProgramSpawnsLinksAttachesAndBroadcasts) {
    RkActor t;
    t.entityId = 60;
    t.kindFlags = 0x8000;
    t.programs[9] = test::RkProgramAsm().end(5).program();
    t.transitions.push_back({5, {61, 0, 0, 0, 0}});
    t.states.push_back(RkStateRec{});
    t.states[0].id = 61;
    world.actorTemplates[60] = t;
    self->position = V3{100, 0, 100};
    self->angles[1] = 512;
    // Two copies, the last one attached to this actor and held; then
    // program 9 for everything within 500.
    self->programs[100] = test::RkProgramAsm()
                              .actionV(0x10 | 0x40000 | 0x200000, 0, 2, 60)
                              .actionV(0x8, 9, 500, 0)
                              .end(0x50000000)
                              .program();
    EXPECT_EQ(world.runProgram(*self, 100), 0x50000000u);
    const auto copies = ofKind(60);
    ASSERT_EQ(copies.size(), 2u);
    RkActor& first = *copies[0];
    RkActor& second = *copies[1];
    EXPECT_EQ(second.parentId, self->id);
    EXPECT_EQ(first.parentId, -1);
    // Only the last copy is attached to self and held; the first keeps no parent.
    EXPECT_EQ(world.heldActorId, second.id);
    // Both copies sit at self's position, 0 from it, so the 500-wide broadcast moves each into
    // state 61.
    EXPECT_EQ(first.stateIndex, 0);
    EXPECT_EQ(second.stateIndex, 0);
    EXPECT_EQ(first.position.x, 100);
    EXPECT_EQ(first.angles[1], 512);
    // The streamed message dereferences begin() only when the check fails, which happens only when
    // the set is not empty.
    EXPECT_TRUE(world.unsupported.empty()) << *world.unsupported.begin();
}

}  // namespace
}  // namespace tn::game
