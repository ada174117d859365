// The second world's tick: pads, the music cue, the pause, the routine gate,
// the removal of finished actors and the per-tick bookkeeping.
#include <gtest/gtest.h>

#include <vector>

#include "game/audio/audio_fixture.h"
#include "game/rk/world.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

constexpr std::uint16_t kStart = 0x0800;

TEST(RkPadAxis, StickBytes) {
    struct Case {
        unsigned in;
        std::uint8_t out;
    };
    // Dead zone 102..152; 128 + (255v − 38658) / 204 above it (capped),
    // 128 + trunc((255v − 26112) / 204) below; 0 maps to 1.
    const Case cases[] = {{0, 1},     {1, 2},     {12, 15},   {13, 17},   {50, 63},
                          {101, 127}, {102, 128}, {127, 128}, {152, 128}, {153, 129},
                          {200, 188}, {254, 255}, {255, 255}, {0x10d, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(padAxis(c.in), c.out) << c.in;
}

PadInput analogPad(std::uint8_t x, std::uint8_t y, std::uint16_t buttons = 0) {
    PadInput p;
    p.analog = 1;
    p.stickX = x;
    p.stickY = y;
    p.buttons = buttons;
    return p;
}

TEST(RkPadStateUpdate, OneTickRecords) {
    // Map entries 0..7 (for pad bits 0x80, 0x20, 0x10, 0x40, 0x04, 0x01,
    // 0x08, 0x02): entry k maps to 1 << (k + 8) is too plain; use distinct
    // values that keep the high byte free.
    std::array<std::uint8_t, 16> map{};
    const std::array<std::uint16_t, 8> entries{0x0001, 0x0002, 0x0004, 0x0008,
                                               0x0010, 0x0020, 0x0040, 0x0080};
    for (std::size_t k = 0; k < 8; ++k) {
        map[2 * k] = static_cast<std::uint8_t>(entries[k]);
        map[2 * k + 1] = static_cast<std::uint8_t>(entries[k] >> 8);
    }
    struct Case {
        const char* name;
        PadInput pad;
        bool paused;
        std::size_t mapBytes;
        std::uint16_t pressed, held, raw;
        std::int8_t axisX, axisY;
    };
    PadInput digital;
    digital.buttons = 0x1000 | 0x0800 | 0x0080 | 0x0002;  // up, Start, entries 0 and 7
    const Case cases[] = {
        {"digital mapped", digital, false, 16, 0x1881, 0x1881, 0x1882, 0, 127},
        {"digital paused: no map", digital, true, 16, 0x1882, 0x1882, 0x1882, 0, 127},
        {"map cut at 14 bytes drops entry 7", digital, false, 14, 0x1801, 0x1801, 0x1882, 0, 127},
        // Byte 12 gives axis 15: a hard left, so the record is digital.
        {"hard left", analogPad(12, 128), false, 16, 0x8000, 0x8000, 0x8000, -128, 0},
        // Byte 13 gives 17: soft left, axis trunc(−60·128/78) = −98.
        {"soft left", analogPad(13, 128), false, 16, 0x8000, 0x8000, 0x8000, -98, 0},
        // Byte 50 gives 63 on y: soft up, axis −trunc(−14·128/78) = 22.
        {"soft up, mapped while paused", analogPad(128, 50, 0x0020), true, 16, 0x1002, 0x1002, 0x1020, 0, 22},
        // Byte 192 gives 178 on x: soft right with axis 0; byte 195 gives 182: axis 6.
        {"soft right edge", analogPad(192, 128), false, 16, 0x2000, 0x2000, 0x2000, 0, 0},
        {"soft right", analogPad(195, 128), false, 16, 0x2000, 0x2000, 0x2000, 6, 0},
        {"both hard directions: left and up win",
         [] {
             PadInput p;
             p.buttons = 0xf000;
             return p;
         }(),
         false, 16, 0xf000, 0xf000, 0xf000, -128, 127},
    };
    for (const Case& c : cases) {
        RkPadState s;
        s.update(c.pad, 0, map.data(), c.mapBytes, c.paused);
        EXPECT_EQ(s.pressed, c.pressed) << c.name;
        EXPECT_EQ(s.held, c.held) << c.name;
        EXPECT_EQ(s.raw, c.raw) << c.name;
        EXPECT_EQ(s.axisX, c.axisX) << c.name;
        EXPECT_EQ(s.axisY, c.axisY) << c.name;
    }
}

TEST(RkPadStateUpdate, EdgeMaskCountsOnlyTheTickAButtonGoesDown) {
    RkPadState s;
    PadInput p;
    p.buttons = kStart | 0x0100;
    std::vector<std::uint16_t> pressed;
    for (int i = 0; i < 3; ++i) {
        s.update(p, kStart, nullptr, 0, false);
        pressed.push_back(s.pressed);
    }
    EXPECT_EQ(pressed, (std::vector<std::uint16_t>{0x0900, 0x0100, 0x0100}));
    EXPECT_EQ(s.prevHeld, 0x0900);
    // A soft stick direction counts as pressed on every tick, edge mask or not.
    RkPadState soft;
    for (int i = 0; i < 3; ++i) {
        soft.update(analogPad(13, 128), 0x8000, nullptr, 0, false);
        EXPECT_EQ(soft.pressed, 0x8000);
    }
}

struct RkTick : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};
    PadInput none;

    // Spawned actors come after the two players in the active list.
    RkTick() { world.actorSerial = 10; }

    RkActor& spawn(std::uint16_t key = 40) {
        if (!world.actorTemplates.count(key)) {
            RkActor t;
            t.entityId = static_cast<std::int16_t>(key);
            t.actorClass = 6;  // a class whose routine does nothing
            world.actorTemplates[key] = t;
        }
        RkActor* a = world.spawnActor(key, V3{}, 0);
        EXPECT_NE(a, nullptr);
        return *a;
    }
    void tick(std::uint16_t buttons1 = 0, std::uint16_t buttons2 = 0) {
        PadInput a, b;
        a.buttons = buttons1;
        b.buttons = buttons2;
        world.tick(a, b);
    }
    std::vector<std::int32_t> ids() {
        std::vector<std::int32_t> out;
        for (RkActor* a : world.activeActors())
            out.push_back(a->id);
        return out;
    }
};

TEST_F(RkTick, BookkeepingOfEveryTick) {
    // Players of a class whose routine does nothing: the flags below are the
    // tick's own bookkeeping.
    world.players[0].actorClass = world.players[1].actorClass = 6;
    world.players[0].health = 0x1234;  // low byte into 165 (entity 2)
    world.players[1].health = 7;
    world.players[0].flagsA = 0x80000001;
    world.players[1].flagsA = 0x80000000;
    world.playerTimers = {64, 10};
    world.activePlayer = 1;
    world.summonResult = 9;
    tick();
    EXPECT_EQ(world.frameStep, 0);
    EXPECT_EQ(world.tickCount, 1u);
    EXPECT_EQ(world.save[148], 3);
    EXPECT_EQ(world.save[165], 0x34);
    EXPECT_EQ(world.save[166], 7);
    EXPECT_EQ(world.players[0].flagsA, 1u);
    EXPECT_EQ(world.players[1].flagsA, 0u);
    EXPECT_EQ(world.tickPlayer, 1);
    EXPECT_EQ(world.summonResult, 0);
    EXPECT_EQ(world.playerTimers, (std::array<std::uint8_t, 2>{65, 10}));
    tick();
    EXPECT_EQ(world.frameStep, 2);
    for (int i = 0; i < 100; ++i)
        tick();
    EXPECT_EQ(world.playerTimers[0], 124);  // 0x7c: bits 0x3c all set, the count stops
    world.tickCount = 0xffffffffu;
    tick();
    EXPECT_EQ(world.tickCount, 0u);
}

TEST_F(RkTick, SecondPadOnlyWithTheOption) {
    PadInput p2;
    p2.buttons = 0x0100;
    world.tick(none, p2);
    EXPECT_EQ(world.pads[1].held, 0);
    EXPECT_EQ(world.pads[1].raw, 0);
    world.save[164] = 0x10;
    world.tick(none, p2);
    EXPECT_EQ(world.pads[1].held, 0x0100);
    world.save[164] = 0;
    world.tick(none, p2);
    const RkPadState zero{};
    EXPECT_EQ(world.pads[1].held, zero.held);
    EXPECT_EQ(world.pads[1].prevHeld, 0);  // all seven fields cleared
    EXPECT_EQ(world.pads[1].pressed, 0);
}

TEST_F(RkTick, PadOneUsesTheSaveBlockMap) {
    world.save.setU16At(32, 0x0040);  // entry 0: pad bit 0x80
    tick(0x0080);
    EXPECT_EQ(world.pads[0].held, 0x0040);
    EXPECT_EQ(world.pads[0].raw, 0x0080);
}

TEST_F(RkTick, MusicCue) {
    EXPECT_TRUE(world.playMusic(3));
    EXPECT_EQ(world.musicState(), 2);
    EXPECT_EQ(world.musicTrack, 3);
    EXPECT_FALSE(world.playMusic(3));  // the same track while its cue runs
    EXPECT_EQ(world.musicRequest, 3);
    tick();  // 2 -> 4, started at tick 0
    EXPECT_EQ(world.musicState(), 4);
    EXPECT_EQ(world.musicTimed, 1);
    EXPECT_EQ(world.musicStartTick, 0u);
    for (int i = 0; i < 4; ++i)
        tick();  // 33, 66, 100, 133 ms: not past 135
    EXPECT_EQ(world.musicState(), 4);
    tick();  // 166 ms
    EXPECT_EQ(world.musicState(), 0);
    EXPECT_EQ(world.musicTrack, 3);   // not streamed: the track stays named
    EXPECT_TRUE(world.playMusic(3));  // state 0: the cue restarts

    // Streamed: the engine reports the end; state 8 waits one tick.
    world.musicStreamed = 1;
    world.varBank.set(kRkVarMusicState, 8);
    world.musicRequest = 6;
    tick();
    EXPECT_EQ(world.musicState(), 2);
    tick();
    EXPECT_EQ(world.musicState(), 4);
    EXPECT_EQ(world.musicTimed, 0);
    EXPECT_EQ(world.musicTrack, 6);
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(world.musicState(), 4);
    world.musicDone = 1;
    tick();
    EXPECT_EQ(world.musicState(), 0);
    tick();
    EXPECT_EQ(world.musicTrack, -1);
}

TEST_F(RkTick, PauseByStartWithTheEdgeMask) {
    RkActor menu;
    menu.entityId = 29;
    menu.moveFlags = 0x40000000;  // runs while paused
    menu.actorClass = 6;          // a class whose routine does nothing
    world.actorTemplates[29] = menu;
    world.edgeMask = kStart;
    world.pauseValue = 5;
    // One looping sound of the list actor's voice, started before the pause.
    world.audio = WorldAudio(true);
    world.audio.bank = testing::makeBank({testing::makeSound(4410, 22050, 1470, 4410)});
    world.audio.tableA.resize(16);
    world.audio.tableA[0] = {1, 0, 127, 0, 60, 0};
    world.audio.defs = {{7, 0, 0, 0, 0, 0, 0}};
    auto kinds = [&] {
        std::vector<std::uint8_t> out;
        for (const testing::Cmd& c : testing::drain(world.audio))
            out.push_back(c.kind);
        return out;
    };
    std::uint32_t seed = 1;
    world.audio.triggerSound(1, 7, kTriggerStart, seed);
    tick();
    EXPECT_EQ(world.pauseValueShown, 5);
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kAudioPlay}));

    tick(kStart);
    ASSERT_EQ(world.pauseState(), 1);
    EXPECT_EQ(world.pausedForHost, 1);
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kAudioPause}));
    ASSERT_EQ(world.actors.size(), 1u);
    RkActor& m = world.actors.back();
    EXPECT_EQ(m.entityId, 29);
    EXPECT_EQ(m.moveFlags, 0x40000400u);  // pad 1 pressed Start
    world.pauseValue = 6;
    tick(kStart);  // held: no second menu, shown value frozen
    EXPECT_EQ(world.actors.size(), 1u);
    EXPECT_EQ(world.pauseValueShown, 5);
    EXPECT_EQ(m.routineTicks, 2u);  // the menu runs while paused

    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{}));  // nothing paused twice
    world.varBank.set(kRkVarPauseState, 2);             // the menu asks to resume
    tick(kStart);
    EXPECT_EQ(world.pauseState(), 0);
    EXPECT_EQ(kinds(), (std::vector<std::uint8_t>{kAudioResume}));
    EXPECT_EQ(world.pauseLatch, 1);
    EXPECT_EQ(world.pausedForHost, 0);
    EXPECT_EQ(world.pauseValueShown, 6);
    for (int i = 0; i < 3; ++i) {
        tick(kStart);  // still held
        EXPECT_EQ(world.pauseState(), 0);
    }
    tick();
    tick(kStart);  // pressed anew
    EXPECT_EQ(world.pauseState(), 1);
    EXPECT_EQ(world.actors.size(), 2u);
}

TEST_F(RkTick, StartWithoutEdgeMaskStaysLatchedWhileHeld) {
    world.actorTemplates[29] = RkActor{};
    tick(0, kStart);  // pad 2 is ignored without the option
    EXPECT_EQ(world.pauseState(), 0);
    world.save[164] = 0x10;
    tick(0, kStart);  // pad 2's Start
    ASSERT_EQ(world.pauseState(), 1);
    EXPECT_EQ(world.actors.back().moveFlags, 0x800u);
    world.varBank.set(kRkVarPauseState, 2);
    for (int i = 0; i < 4; ++i) {
        tick(0, kStart);
        EXPECT_EQ(world.pauseState(), 0) << i;
        EXPECT_EQ(world.pauseLatch, 1) << i;
    }
    tick();
    EXPECT_EQ(world.pauseLatch, 0);
}

TEST_F(RkTick, PauseRefused) {
    world.actorTemplates[29] = RkActor{};
    struct Case {
        std::size_t saveByte;
        std::size_t varByte;
        std::uint8_t blocked;
    };
    const Case cases[] = {{159, 1000, 0}, {138, 1000, 0}, {0, 0, 0}, {0, 1000, 1}};
    for (const Case& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        w.actorTemplates[29] = RkActor{};
        if (c.saveByte != 0)
            w.save[c.saveByte] = 20;
        w.varBank.set(c.varByte, 1);
        w.pauseBlocked = c.blocked;
        PadInput start;
        start.buttons = kStart;
        w.tick(start, none);
        EXPECT_EQ(w.pauseState(), 0) << c.saveByte << " " << c.varByte;
        EXPECT_TRUE(w.actors.empty());
    }
}

TEST_F(RkTick, RoutineGateCountsTicksAndGivesBackSlotsOfFinishedActors) {
    RkActor& counted = spawn();
    RkActor& still = spawn();
    still.flagsC = 0x20;
    // Always asleep: the actor pass leaves them absent.
    RkActor& absent = spawn();
    absent.cullFlags = 0x20;
    world.players[1].cullFlags = 0x20;
    RkActor& done = spawn();
    tick();
    EXPECT_EQ(counted.routineTicks, 1u);
    EXPECT_EQ(still.routineTicks, 0u);
    EXPECT_EQ(absent.routineTicks, 0u);
    EXPECT_EQ(world.players[0].routineTicks, 1u);
    EXPECT_EQ(world.players[1].routineTicks, 0u);  // not present

    // Paused: only run-while-paused actors count, and bit 0x20 no longer stops them.
    world.varBank.set(kRkVarPauseState, 1);
    world.varBank.set(0, 1);  // keeps the pause step from touching the state
    still.moveFlags = 0x40000000;
    tick();
    EXPECT_EQ(counted.routineTicks, 1u);
    EXPECT_EQ(still.routineTicks, 1u);
    world.varBank.set(kRkVarPauseState, 0);

    const std::int32_t doneSlot = done.slot;
    done.flagsA |= kRkFlagsAFinished;
    tick();
    EXPECT_FALSE(world.slotsUsed[static_cast<std::size_t>(doneSlot)]);
    EXPECT_EQ(world.actors.size(), 3u);  // and removed in the same tick
}

TEST_F(RkTick, FinishedSlotHoldersNextToEachOtherGoOnConsecutiveTicks) {
    RkActor& a = spawn();
    RkActor& b = spawn();
    RkActor& c = spawn();
    RkActor& d = spawn();
    // Not present: the routine gate leaves their slots, so the removal's
    // skip rule meets them.
    for (RkActor* x : {&a, &b, &c, &d})
        x->present = 0;
    const std::int32_t ia = a.id, ib = b.id, ic = c.id, id = d.id;
    const std::int32_t sb = b.slot;
    a.flagsA |= kRkFlagsAFinished;
    b.flagsA |= kRkFlagsAFinished;
    // c holds no slot: it goes whenever it is finished.
    world.slotsUsed[static_cast<std::size_t>(c.slot)] = false;
    c.slot = -1;
    c.flagsA |= kRkFlagsAFinished;
    tick();
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1, ib, id})) << ia << ic;
    EXPECT_TRUE(world.slotsUsed[static_cast<std::size_t>(sb)]);
    tick();
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1, id}));
    EXPECT_FALSE(world.slotsUsed[static_cast<std::size_t>(sb)]);
}

TEST_F(RkTick, RemovalGivesBackWhatTheActorHeld) {
    RkActor& a = spawn();
    a.present = 0;
    a.claimed = 1;
    world.claimCount = 4;
    world.heldActorId = a.id;
    const std::int32_t slot = a.slot;
    a.flagsA |= kRkFlagsAFinished;
    world.players[0].flagsA |= kRkFlagsAFinished;  // players are never removed
    tick();
    EXPECT_TRUE(world.actors.empty());
    EXPECT_EQ(world.claimCount, 5);
    EXPECT_EQ(world.heldActorId, -1);
    EXPECT_FALSE(world.slotsUsed[static_cast<std::size_t>(slot)]);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(RkTick, RemovalRunsEventProgramsAndReleasesChildren) {
    // A witness of kind 50 whose program 7 ends with key 5, entering state 60.
    RkActor& witness = spawn(50);
    witness.programs[7] = test::RkProgramAsm().end(5).program();
    witness.transitions.push_back({5, {60, 0, 0, 0, 0}});
    witness.states.push_back(RkStateRec{});
    witness.states.push_back(RkStateRec{});
    witness.states[1].id = 60;

    RkActor& parent = spawn();
    parent.present = 0;
    parent.eventWords[0] = 0x2000;
    parent.eventProgram = 3;  // calls program 7 of the first kind-50 actor
    parent.programs[3] = test::RkProgramAsm().call(0, 7, 50).program();

    // The class-33 child right after its parent: the removal's skip rule
    // leaves it for the next tick.
    RkActor& prop = spawn(41);
    prop.actorClass = 33;
    RkActor& plain = spawn();
    RkActor& told = spawn();
    told.eventWords[1] = 0x80;
    told.eventProgram = 4;
    told.programs[4] = test::RkProgramAsm().end(9).program();
    told.transitions.push_back({9, {61, 0, 0, 0, 0}});
    told.states.push_back(RkStateRec{});
    told.states[0].id = 61;
    for (RkActor* c : {&plain, &prop, &told}) {
        c->parentId = parent.id;
        c->flagsA = 0x208;
    }
    const std::int32_t propId = prop.id;
    parent.flagsA |= kRkFlagsAFinished;
    tick();
    EXPECT_EQ(witness.stateIndex, 1);
    for (RkActor* c : {&plain, &told}) {
        EXPECT_EQ(c->parentId, -1);
        EXPECT_EQ(c->flagsA & 0x208u, 0u);
    }
    EXPECT_EQ(plain.flagsB, 0x80u);
    EXPECT_EQ(told.flagsB, 0u);  // cleared after its event program ran
    EXPECT_EQ(told.stateIndex, 0);
    EXPECT_EQ(world.findActor(propId), &prop);
    EXPECT_TRUE(prop.flagsA & kRkFlagsAFinished);
    tick();  // the class-33 child goes on the next tick
    EXPECT_EQ(world.findActor(propId), nullptr);
}

TEST_F(RkTick, SoundPositions) {
    RkActor& a = spawn();
    a.position = V3{10, -20, 30};
    world.camLookA = V3{0x7ff00000, 5, 6};
    struct Case {
        int owner;
        bool result;
        V3 position;
    };
    const Case cases[] = {
        {0, true, {1, 1, 1}},
        {2, true, {1, 1, 1}},
        {a.id + 1, false, {10, -20, 30}},
        {1000, false, {static_cast<std::int32_t>(0x80000000u), 5, 6}},  // wraps
    };
    for (const Case& c : cases) {
        V3 p{1, 1, 1};
        EXPECT_EQ(world.soundPosition(c.owner, 0, p), c.result) << c.owner;
        EXPECT_EQ(p.x, c.position.x) << c.owner;
        EXPECT_EQ(p.y, c.position.y) << c.owner;
        EXPECT_EQ(p.z, c.position.z) << c.owner;
    }
}

}  // namespace
}  // namespace tn::game
