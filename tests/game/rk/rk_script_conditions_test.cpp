// The condition letters: each case is a world before, one condition, and its
// value (and the world after where the condition changes it), with expected
// values worked out by hand from the operand.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::RkProgramAsm;

using test::rkBoxRoom;
using tn::test::Xyz;
using tn::test::xyz;

using Prep = std::function<void(RkWorld&, RkActor&)>;

using test::lastCommand;

// Runs the last command of `p` on players[0] of a fresh world prepared by
// `setup`; `check` sees the world afterwards.
std::uint32_t evalOn(const RkProgramAsm& p, const Prep& setup, const Prep& check = {},
                     std::set<std::string> unsupported = {}) {
    // A fresh Blank world per call keeps one case's setup from leaking into the next. The asker is
    // always players[0], whatever actors the setup adds beside it.
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    RkActor& a = w->players[0];
    setup(*w, a);
    // Only the last command the assembler produced is run. Any commands emitted before it are not
    // executed here.
    ScriptCommand c = lastCommand(p);
    // execCommand runs the command alone, outside any program, so the value is the condition's own
    // result. As SingleCommandLeavesNegationAndForceToPrograms shows, no negation or force is
    // applied to it.
    const std::uint32_t r = w->execCommand(a, c);
    // An empty std::function means the caller has nothing to inspect after the command ran, so the
    // call is skipped.
    if (check)
        check(*w, a);
    // Unsupported markers are compared as a whole set. A case that expects none fails if the
    // command records any marker at all.
    EXPECT_EQ(w->unsupported, unsupported);
    return r;
}

// Appends an actor and sets its serial to its id. activeCacheOwner is cleared after each addition,
// as floodWorld does after filling its actors.
RkActor& addActor(RkWorld& w, std::int32_t id, std::int16_t entity) {
    RkActor& n = w.actors.emplace_back();
    n.id = id;
    n.entityId = entity;
    n.serial = static_cast<std::uint32_t>(id);
    w.activeCacheOwner = nullptr;
    return n;
}

// A setup that leaves the blank world untouched, for cases whose expected value comes from
// defaults alone.
const Prep kNothing = [](RkWorld&, RkActor&) {};

// Each case builds one condition letter with flag word 0 (no negation, no force) and a mask. For O
// the value is whether flagsA shares a bit with the mask: 0x2 & 0x12 = 0x2 gives 1, and 0x5 & 0x12
// = 0 gives 0.
TEST(RkConditions, FlagLetters) {
    struct Case {
        const char* name;
        char letter;
        std::uint32_t mask;
        Prep setup;
        std::uint32_t value;
    };
    const std::vector<Case> cases = {
        {"O shares a bit", 'O', 0x12, [](RkWorld&, RkActor& a) { a.flagsA = 0x2; }, 1},
        {"O none", 'O', 0x12, [](RkWorld&, RkActor& a) { a.flagsA = 0x5; }, 0},
        {"P", 'P', 0x80000000, [](RkWorld&, RkActor& a) { a.flagsB = 0x80000000; }, 1},
        {"Q", 'Q', 0x1, [](RkWorld&, RkActor& a) { a.flagsB = 0x1; }, 0},
        {"Z the carrier's kind", 'Z', 0x8,
         [](RkWorld& w, RkActor& a) {
             // The carrier is actor 5 with kindFlags 0x18. That shares 0x8 with the mask, so Z
             // reads the carrier's kind rather than the asker's.
             addActor(w, 5, 40).kindFlags = 0x18;
             a.parentId = 5;
         },
         1},
        {"Z no carrier", 'Z', 0x8, [](RkWorld&, RkActor& a) { a.parentId = 5; }, 0},
        {"[ some carried actor's kind", '[', 0x8,
         [](RkWorld& w, RkActor&) {
             // In a blank world players[0] has id 0, so parentId 0 makes these players[0]'s
             // children. Actor 5 lacks the bit and actor 6 has it, so one matching child among
             // several is enough.
             addActor(w, 5, 40).parentId = 0;
             RkActor& b = addActor(w, 6, 40);
             b.parentId = 0;
             b.kindFlags = 0x8;
         },
         1},
        {"[ only others' children", '[', 0x8,
         [](RkWorld& w, RkActor&) {
             // The only candidate hangs from actor 1, not the asker, so its matching kind does not
             // count.
             RkActor& b = addActor(w, 6, 40);
             b.parentId = 1;
             b.kindFlags = 0x8;
         },
         0},
    };
    // cond(letter, 0, mask) emits the condition with an empty flag word. evalOn then runs that
    // last command.
    for (const Case& c : cases) {
        RkProgramAsm p;
        EXPECT_EQ(evalOn(p.cond(c.letter, 0, c.mask), c.setup), c.value) << c.name;
    }
}

TEST(RkConditions, PassThroughTakesTheChainValue) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    a.programs[1] = {};
    auto run = [&](bool first) {
        RkProgramAsm p;
        // O on flagsA bit 1, then \ as an or: evaluated only on a false chain,
        // with the incoming value false.
        p.open(2).cond('O', 0, 1).cond('\\', kCondOr);
        ScriptProgram prog;
        for (const auto& t : p.tags)
            if (t.tag != 0x4d)
                prog.commands.push_back(makeCommand(t.tag, t.value));
        linkScriptJumps(prog);
        a.flagsA = first ? 1 : 0;
        return w.runScript(a, prog);
    };
    EXPECT_EQ(run(true), kScriptTrue);
    EXPECT_EQ(run(false), kScriptFalse);
    // Run alone there is no chain to pass through, and the single command answers 1.
    RkProgramAsm p;
    ScriptCommand c = lastCommand(p.cond('\\', 0));
    EXPECT_EQ(w.execCommand(a, c), 1u);
}

// The engine's single command gives a condition's own value: the negation
// and force bits of its flag word are the interpreter's, applied only when
// the same command runs inside a program.
TEST(RkConditions, SingleCommandLeavesNegationAndForceToPrograms) {
    struct Case {
        const char* name;
        ScriptCommand command;
        std::uint32_t single;   // execCommand
        std::uint32_t program;  // the command as a program of its own
    };
    // players[0] has flagsA 0x2 and pose frame 0: ^ and backquote at frame 5
    // (pose frame 6) are off their frame and false.
    const auto forcedNot = static_cast<std::uint16_t>(kCondForce | kCondNot);
    // Reading the cases: negation flips O's raw 1 to a false program and O's raw 0 to a true one.
    // Force turns an off-frame 0 into a true program. The single-command column is always the raw
    // value.
    const std::vector<Case> cases = {
        {"O sharing a bit, negated", lastCommand(RkProgramAsm().cond('O', kCondNot, 0x2)), 1, kScriptFalse},
        {"O sharing none, negated", lastCommand(RkProgramAsm().cond('O', kCondNot, 0x4)), 0, kScriptTrue},
        {"^ off its frame, forced", lastCommand(RkProgramAsm().frameSpawn(kCondForce, 5, 0x4000, 50)), 0,
         kScriptTrue},
        {"^ off its frame, forced and negated",
         lastCommand(RkProgramAsm().frameSpawn(forcedNot, 5, 0x4000, 50)), 0, kScriptFalse},
        {"backquote off its frame, forced", lastCommand(RkProgramAsm().frameSound(kCondForce, 1, 5, 0)), 0,
         kScriptTrue},
    };
    // Each case runs twice on the same fresh world: once as a lone command and once as a
    // one-command program.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w(RkWorld::Blank{});
        RkActor& a = w.players[0];
        a.flagsA = 0x2;
        // The command is copied for the single run because execCommand takes it by reference and
        // may change it, as backquote's countdown does. The program then gets the untouched
        // original.
        ScriptCommand single = c.command;
        EXPECT_EQ(w.execCommand(a, single), c.single);
        ScriptProgram prog;
        prog.commands.push_back(c.command);
        linkScriptJumps(prog);
        // linkScriptJumps was called even though there is only one command, so the program is in
        // the form runScript expects.
        EXPECT_EQ(w.runScript(a, prog), c.program);
        // Neither path may record an unsupported marker for these letters.
        EXPECT_TRUE(w.unsupported.empty());
    }
}

TEST(RkConditions, ValueTests) {
    struct Case {
        const char* name;
        std::uint8_t test;
        std::uint16_t n, m;
        Prep setup;
        std::uint32_t value;
        std::set<std::string> unsupported{};
    };
    // Variable 3 holds 5. Many cases compare N against V(3) with M = 3: for example, test 3 with N
    // = 4 is true because 4 is below 5, and with N = 5 it is false.
    const Prep v3is5 = [](RkWorld& w, RkActor&) { w.varBank.set(3, 5); };
    // Counter cases read the 16-bit value 0x1234 written at save offset 92 through M = 4. An odd M
    // = 5 reads the byte 0x12 instead of the word.
    const Prep c4 = [](RkWorld& w, RkActor&) { w.save.setU16At(92, 0x1234); };
    // Builds a setup that only sets the actor's routineTicks, for the tick and second comparisons.
    auto ticks = [](std::uint16_t t) { return [t](RkWorld&, RkActor& a) { a.routineTicks = t; }; };
    // The boundary pairs pin where each comparison flips. Test 19 with N = 2 is false at 89 ticks
    // and true at 90; test 20 is true at 60 ticks and false at 61.
    const std::vector<Case> cases = {
        {"1 past the bank reads 0", 1, 0, 2000, kNothing, 1},
        {"1 past the bank, N = 1", 1, 1, 2000, kNothing, 0},
        {"1 equal", 1, 5, 3, v3is5, 1},
        {"2 counter", 2, 0x1234, 4, c4, 1},
        {"2 odd index is a byte", 2, 0x12, 5, c4, 1},
        {"2 past the save bank reads 0", 2, 0, 680, [](RkWorld& w, RkActor&) { w.save[767] = 9; }, 1},
        {"3 N below", 3, 4, 3, v3is5, 1},
        {"3 N equal", 3, 5, 3, v3is5, 0},
        {"4 N below the counter", 4, 0x1233, 4, c4, 1},
        {"5 at least N", 5, 5, 3, v3is5, 1},
        {"6 counter at least N", 6, 0x1235, 4, c4, 0},
        {"7 below N", 7, 6, 3, v3is5, 1},
        {"8 counter below N", 8, 0x1235, 4, c4, 1},
        {"9 past the bank is always true", 9, 0, 2000, kNothing, 1},
        {"9 N at least V", 9, 4, 3, v3is5, 0},
        {"13 two variables", 13, 4, 3,
         [](RkWorld& w, RkActor&) {
             // Both variables hold 9, so test 13's equality of V(4) and V(3) holds.
             w.varBank.set(3, 9);
             w.varBank.set(4, 9);
         },
         1},
        {"39 two variables differ", 39, 4, 3, v3is5, 0},
        {"15 ticks below Q", 15, 3, 1, ticks(0x102), 1},
        {"16 ticks above Q", 16, 1, 1, ticks(0x102), 1},
        {"17 ticks equal Q", 17, 2, 1, ticks(0x102), 1},
        {"18 seconds below Q", 18, 2, 0, ticks(59), 1},
        {"19 seconds above Q", 19, 2, 0, ticks(90), 1},
        {"19 seconds not above Q", 19, 2, 0, ticks(89), 0},
        {"20 at 60", 20, 2, 0, ticks(60), 1},
        {"20 at 61", 20, 2, 0, ticks(61), 0},
        {"24 shares a bit", 24, 0x4, 3, v3is5, 1},
        {"25 shares a save bit", 25, 0x2, 9, [](RkWorld& w, RkActor&) { w.save[97] = 0x6; }, 1},
        {"26 differs", 26, 4, 3, v3is5, 1},
        {"27 counter differs", 27, 0x1234, 4, c4, 0},
        {"34 without a message actor", 34, 1, 0, kNothing, 0, {}},
        {"35 message result", 35, 0x10, 0, [](RkWorld& w, RkActor&) { w.messageResult = 0x30; }, 1},
        {"36 health equal", 36, 5, 0, [](RkWorld&, RkActor& a) { a.health = 5; }, 1},
        {"36 signed health against 0xffff", 36, 0xffff, 0, [](RkWorld&, RkActor& a) { a.health = -1; }, 0},
        {"38 negative health below 0", 38, 0, 0, [](RkWorld&, RkActor& a) { a.health = -1; }, 1},
        {"38 health not below", 38, 5, 0, [](RkWorld&, RkActor& a) { a.health = 5; }, 0},
        {"41 variables differ", 41, 4, 3, v3is5, 1},
        {"43 V(N) below V(M)", 43, 4, 3, v3is5, 1},
        {"45 V(M) below V(N)", 45, 4, 3, v3is5, 0},
        {"53 nothing plays, asked for silence", 53, 9, 0, kNothing, 1},
        {"53 nothing plays, asked for the sound", 53, 9, 1, kNothing, 0},
        {"54 the active player carries", 54, 0, 0,
         [](RkWorld& w, RkActor&) {
             // parentId 1 counts as carried by the active player only while activePlayer is 1. The
             // next case leaves activePlayer at its default and answers 0.
             w.activePlayer = 1;
             addActor(w, 5, 40).parentId = 1;
         },
         1},
        {"54 the other player carries", 54, 0, 0,
         [](RkWorld& w, RkActor&) { addActor(w, 5, 40).parentId = 1; }, 0},
        {"59 any frame state", 59, 0x20, 0xffff,
         [](RkWorld& w, RkActor&) { w.messageFrameState[7].first = 0x21; }, 1},
        {"59 frame 7", 59, 0x20, 7, [](RkWorld& w, RkActor&) { w.messageFrameState[7].first = 0x21; }, 1},
        {"59 frame 6", 59, 0x20, 6, [](RkWorld& w, RkActor&) { w.messageFrameState[7].first = 0x21; }, 0},
        {"59 past the frames", 59, 0x20, 20,
         [](RkWorld& w, RkActor&) { w.messageFrameState[19].first = 0x20; }, 0},
        {"66 contact word", 66, 0x8, 0, [](RkWorld&, RkActor& a) { a.contactWord2 = 12; }, 1},
        {"67 every bit", 67, 0x5, 3, [](RkWorld& w, RkActor&) { w.varBank.set(3, 0x0f); }, 1},
        {"67 not every bit", 67, 0x15, 3, [](RkWorld& w, RkActor&) { w.varBank.set(3, 0x0f); }, 0},
        {"68 every save bit", 68, 0x6, 9, [](RkWorld& w, RkActor&) { w.save[97] = 0x6; }, 1},
        {"69 flag set", 69, 9, 1, [](RkWorld& w, RkActor&) { w.save[501] = 0x02; }, 1},
        {"69 flag set, asked clear", 69, 9, 0, [](RkWorld& w, RkActor&) { w.save[501] = 0x02; }, 0},
        {"69 flag clear, asked clear", 69, 9, 0, kNothing, 1},
        {"69 the actor's save bit", 69, 0xffff, 1,
         [](RkWorld& w, RkActor& a) {
             // The cases put flag k at bit k % 8 of save[500 + k / 8]. Flag 9 is bit 0x02 of
             // save[501], and the actor's saveBit 17 is bit 0x02 of save[502]. N = 0xffff selects
             // the actor's own saveBit instead of a fixed flag.
             a.saveBit = 17;
             w.save[502] = 0x02;
         },
         1},
        {"69 past the flags, asked clear", 69, 1512, 0, kNothing, 0},
        {"69 past the flags, asked set", 69, 1512, 1, [](RkWorld& w, RkActor&) { w.save[689] = 0xff; }, 0},
        {"72 touched emitter", 72, 3, 0, [](RkWorld&, RkActor& a) { a.touchedEmitter = 3; }, 1},
        {"73 depth inside", 73, 2, 5, [](RkWorld&, RkActor& a) { a.zoneDepth = 5; }, 1},
        {"73 signed depth below", 73, 0, 5, [](RkWorld&, RkActor& a) { a.zoneDepth = -1; }, 0},
        {"74 never", 74, 0, 0, kNothing, 0},
        {"82 no engine actor", 82, 0, 0, kNothing, 0},
        {"82 engine actor 0", 82, 0, 0, [](RkWorld& w, RkActor&) { w.engineActorId = 0; }, 1},
        {"0 unknown", 0, 0, 0, kNothing, 0, {"R0x0"}},
        {"10 unknown", 10, 0, 0, kNothing, 0, {"R0xa"}},
        {"129 unknown", 129, 0, 0, kNothing, 0, {"R0x81"}},
        {"255 unknown", 255, 0, 0, kNothing, 0, {"R0xff"}},
    };
    // Unknown test numbers answer 0 and record "R" plus the number in hex, such as "R0xa" for 10.
    // evalOn checks that marker set per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkProgramAsm p;
        // testR(0, test, N, M) emits an R condition with an empty flag word. The asker is
        // players[0].
        EXPECT_EQ(evalOn(p.testR(0, c.test, c.n, c.m), c.setup, {}, c.unsupported), c.value);
    }
    // 128 is always true and marks the actor.
    RkProgramAsm p;
    // Test 128 is true with any operands and leaves cullFlags at 0x40 on the asker. The check
    // lambda inspects this after the command ran.
    EXPECT_EQ(
        evalOn(p.testR(0, 128, 0, 0), kNothing, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.cullFlags, 0x40); }),
        1u);
}

// Sounds by definition id: a voice started for an owner is playing.
TEST(RkConditions, SoundsPlayingAndFrameSounds) {
    // The asker's id is 4, and the only sound definition has id 9. Every query below asks about
    // definition 9.
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    a.id = 4;
    SoundDef def;
    def.id = 9;
    w.audio.defs.push_back(def);
    auto value = [&](std::uint8_t test, std::uint16_t m) {
        RkProgramAsm p;
        ScriptCommand c = lastCommand(p.testR(0, test, 9, m));
        return w.execCommand(a, c);
    };
    // Before any voice exists, both test 53 and test 55 answer false when asked for a playing
    // sound (M = 1).
    EXPECT_EQ(value(53, 1), 0u);
    EXPECT_EQ(value(55, 1), 0u);
    // Starts definition 9 for owner 7. Test 53 then sees it playing, while test 55 with M = 1
    // still answers false and with M = 0 answers true.
    w.audio.triggerSound(7, 9, 1, w.randomState);  // another owner
    EXPECT_EQ(value(53, 1), 1u);
    EXPECT_EQ(value(55, 1), 0u);
    EXPECT_EQ(value(55, 0), 1u);

    // Backquote with repeat 2 at frame 3: the sound starts on the first,
    // fourth and seventh time the frame is reached, owned by id + 1.
    RkProgramAsm p;
    // A backquote command for sound 9 at frame 3 with repeat 2 and an empty flag word.
    ScriptCommand c = lastCommand(p.frameSound(0, 9, 3, 2));
    // Counts only active voices whose owner matches, so the three starts are seen as growth for
    // owner 5 alone.
    auto voicesOf = [&](int owner) {
        int n = 0;
        for (const SoundVoice& v : w.audio.voices)
            n += v.active() && v.owner == owner ? 1 : 0;
        return n;
    };
    std::vector<int> started;
    // Pose frame 4 is where the command's frame 3 counts as reached. This is the same one-ahead
    // relation the W frame test shows with A = 2 and frame 3.
    a.pose.frame = 4;
    for (int time = 1; time <= 7; ++time) {
        const int before = voicesOf(5);
        // The command answers 1 on every reach of its frame, whether or not a voice starts. A
        // start is detected only by the voice count for owner 5 growing.
        EXPECT_EQ(w.execCommand(a, c), 1u);
        if (voicesOf(5) > before)
            started.push_back(time);
    }
    EXPECT_EQ(started, (std::vector<int>{1, 4, 7}));
    // Another frame, or a paused pose: false and nothing changes.
    a.pose.frame = 3;
    // Frame 3 is not the reaching frame for this command, so it answers 0 and starts nothing.
    EXPECT_EQ(w.execCommand(a, c), 0u);
    a.pose.frame = 4;
    a.pose.status = kPosePaused;
    EXPECT_EQ(w.execCommand(a, c), 0u);
    // The countdown is kept in the command itself. It stays at 2 from the start at time 7, because
    // the two false calls neither count down nor start a voice.
    EXPECT_EQ(c.countdown, 2);
    // Still three voices: the off-frame call and the paused call started nothing.
    EXPECT_EQ(voicesOf(5), 3);
}

// T tests read a field of the target chosen by the selector and compare it with X. Selector 12
// reads the asker itself. Selector 40 reads an actor of entity 40, so "0 with no target" answers 0
// even though the asker's own flagsA matches.
TEST(RkConditions, TargetTests) {
    struct Case {
        const char* name;
        std::uint8_t test;
        std::uint32_t x, selector;
        Prep setup;
        std::uint32_t value;
    };
    // Gives the actor a single state record and makes it current, so tests 8 and 9 read its motion
    // or state flags.
    auto state = [](std::uint32_t motion, std::uint32_t stateFlags) {
        return [motion, stateFlags](RkWorld&, RkActor& a) {
            RkStateRec r;
            r.motionFlags = motion;
            r.stateFlags = stateFlags;
            a.states = {r};
            a.stateIndex = 0;
        };
    };
    // Surface 1 has code 0x30 and word 2 equal to 0x77. Polygon 0 names surface 1, while polygon 1
    // names index 2, which is past the two-entry table.
    const Prep surfaces = [](RkWorld& w, RkActor&) {
        w.collision.surfaces.resize(2);
        w.collision.surfaces[1].code = 0x30;
        w.collision.surfaces[1].words[2] = 0x77;
        w.collision.polygons.resize(2);
        w.collision.polygons[0].surface = 1;
        w.collision.polygons[1].surface = 2;  // names no surface
    };
    // Runs the two setups in order, so a case can add its own ground or state index on top of a
    // shared table.
    auto with = [](Prep a, Prep b) {
        return [a, b](RkWorld& w, RkActor& x) {
            a(w, x);
            b(w, x);
        };
    };
    // Test 6 compares code 0x30 against 0x10 and is true when the two share a bit. An index past
    // the surface table, or no ground index at all, answers 0 instead of reading out of range.
    const std::vector<Case> cases = {
        {"0 flagsA", 0, 0x3, 12, [](RkWorld&, RkActor& a) { a.flagsA = 2; }, 1},
        {"1 flagsB", 1, 0x3, 12, [](RkWorld&, RkActor& a) { a.flagsB = 4; }, 0},
        {"2 flagsC", 2, 0x3, 12, [](RkWorld&, RkActor& a) { a.flagsC = 1; }, 1},
        {"3 kind", 3, 0x3, 12, [](RkWorld&, RkActor& a) { a.kindFlags = 1; }, 1},
        {"4 move", 4, 0x3, 12, [](RkWorld&, RkActor& a) { a.moveFlags = 1; }, 1},
        {"5 collide", 5, 0x3, 12, [](RkWorld&, RkActor& a) { a.collideFlags = 1; }, 1},
        {"0 on another actor", 0, 0x3, 40, [](RkWorld& w, RkActor&) { addActor(w, 5, 40).flagsA = 1; }, 1},
        {"0 with no target", 0, 0x3, 40, [](RkWorld&, RkActor& a) { a.flagsA = 1; }, 0},
        {"6 ground surface code", 6, 0x10, 12,
         with(surfaces, [](RkWorld&, RkActor& a) { a.groundSurfaceIndex = 1; }), 1},
        {"6 surface past the table", 6, 0x10, 12,
         with(surfaces, [](RkWorld&, RkActor& a) { a.groundSurfaceIndex = 2; }), 0},
        {"6 no ground", 6, 0x10, 12, surfaces, 0},
        {"7 ground polygon's surface word", 7, 0x77, 12,
         with(surfaces, [](RkWorld&, RkActor& a) { a.groundPolygonIndex = 0; }), 1},
        {"7 polygon naming no surface", 7, 0, 12,
         with(surfaces, [](RkWorld&, RkActor& a) { a.groundPolygonIndex = 1; }), 0},
        {"7 polygon past the table", 7, 0, 12,
         with(surfaces, [](RkWorld&, RkActor& a) { a.groundPolygonIndex = 2; }), 0},
        {"8 motion flags", 8, 0x4, 12, state(0x4, 0), 1},
        {"9 state flags", 9, 0x4, 12, state(0x4, 0), 0},
        {"9 state index past the records", 9, 0x4, 12,
         with(state(0, 0x4), [](RkWorld&, RkActor& a) { a.stateIndex = 1; }), 0},
        {"10 box index as a signed byte", 10, 0xffffffff, 12,
         [](RkWorld&, RkActor& a) { a.boxIndex = 0x1ff; }, 1},
        {"10 box index 0xff against 255", 10, 0xff, 12, [](RkWorld&, RkActor& a) { a.boxIndex = 0xff; }, 0},
        {"11 linked actor of the chosen entity", 11, 40, 12,
         [](RkWorld& w, RkActor& a) {
             addActor(w, 5, 40);
             addActor(w, 6, 40);
             a.linkedActorId = 6;
         },
         1},
        {"11 linked actor of another entity", 11, 40, 12,
         [](RkWorld& w, RkActor& a) {
             addActor(w, 5, 40);
             addActor(w, 6, 41);
             a.linkedActorId = 6;
         },
         0},
        {"12 needs no target", 12, 0, 99, kNothing, 1},
        {"13 settle ticks", 13, 0, 99, [](RkWorld& w, RkActor&) { w.camSettleTicks = 99; }, 1},
        {"13 settle ticks differ", 13, 0, 99, kNothing, 0},
        {"14 unknown", 14, 0xffffffff, 12, [](RkWorld&, RkActor& a) { a.flagsA = 0xffffffff; }, 0},
    };
    // testT(0, test, X, selector) emits a T condition with an empty flag word.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkProgramAsm p;
        EXPECT_EQ(evalOn(p.testT(0, c.test, c.x, c.selector), c.setup), c.value);
    }
}

// W on an actor of entity 40 (selector 40) from players[0] at the origin.
TEST(RkConditions, WindowTests) {
    struct Case {
        const char* name;
        std::uint32_t f;
        std::int32_t a, c;
        std::uint32_t s;
        Prep setup;
        std::uint32_t value;
        // The random state seen after evaluation. A blank world starts at 1, and only cases that
        // draw a chance move it, to 2745024 after one draw.
        std::uint32_t randomAfter = 1;
    };
    // Adds actor 5 of entity 40 as the target and lets the case shape it.
    auto target = [](std::function<void(RkActor&)> f) {
        return [f](RkWorld& w, RkActor&) { f(addActor(w, 5, 40)); };
    };
    // Bit 31 of the flag word selects a target sub-test, chosen by the byte at bits 24 to 31 under
    // it. Sub-test 0x04 is not listed and passes.
    const std::uint32_t kT = 0x80000000u;
    // Reading the chance cases: the first draw from state 1 passes at A = 40 and fails at A = 41.
    // Test 0x2 draws the same way using C = 40. When 0x8 fails first, no draw happens and the
    // state stays 1.
    const std::vector<Case> cases = {
        {"nothing asked", 0, 0, 0, 0, kNothing, 1},
        {"0x10 inverts", 0x10, 0, 0, 0, kNothing, 0},
        {"pose frame A + 1", 0x4, 2, 0, 0, [](RkWorld&, RkActor& a) { a.pose.frame = 3; }, 1},
        {"pose frame A", 0x4, 2, 0, 0, [](RkWorld&, RkActor& a) { a.pose.frame = 2; }, 0},
        {"pose paused", 0x4, 2, 0, 0,
         [](RkWorld&, RkActor& a) {
             // The frame has been reached, but a paused pose makes the frame test false.
             a.pose.frame = 3;
             a.pose.status = kPosePaused;
         },
         0},
        {"animation done", 0x8, 0, 0, 0, [](RkWorld&, RkActor& a) { a.animationDone = 1; }, 1},
        {"animation not done", 0x8, 0, 0, 0, kNothing, 0},
        {"new cycle", 0x80, 0, 0, 0, [](RkWorld&, RkActor& a) { a.pose.status = kPoseStarted; }, 1},
        {"sprite frame", 0x4, 2, 0, 0,
         [](RkWorld&, RkActor& a) {
             // actorClass 2 makes the frame test read frameIndex instead of the pose frame.
             // frameIndex 3 with A = 2 passes, in the same one-ahead relation as the pose.
             a.actorClass = 2;
             a.frameIndex = 3;
         },
         1},
        {"sprite frame still counting", 0x4, 2, 0, 0,
         [](RkWorld&, RkActor& a) {
             // Class 4 also reads frameIndex, but a frameCountdown of 1 keeps the frame from
             // counting as reached yet.
             a.actorClass = 4;
             a.frameIndex = 3;
             a.frameCountdown = 1;
         },
         0},
        {"sprite by kind, end bit", 0x8, 0, 0, 0,
         [](RkWorld&, RkActor& a) {
             // kindFlags 0x200000 makes the actor a sprite. Its end bit 0x2000 in spriteFlags then
             // answers the done test, even though animationDone is 0.
             a.kindFlags = 0x200000;
             a.spriteFlags = 0x2000;
             a.animationDone = 0;
         },
         1},
        {"sprite start bit", 0x80, 0, 0, 0,
         [](RkWorld&, RkActor& a) {
             // A sprite-class actor does not take the start bit from pose.status, so kPoseStarted
             // alone answers 0.
             a.actorClass = 2;
             a.pose.status = kPoseStarted;  // not what a sprite reads
         },
         0},
        // The first draw from state 1 is 41.
        {"chance A = 41 fails", 0x1, 41, 0, 0, kNothing, 0, 2745024},
        {"chance A = 40 passes", 0x1, 40, 0, 0, kNothing, 1, 2745024},
        {"chance by C", 0x2, 99, 40, 0, kNothing, 1, 2745024},
        {"chance drawn even when 0x10 inverts", 0x1 | 0x10, 0, 0, 0, kNothing, 0, 2745024},
        {"chance not drawn after a failed gate", 0x1 | 0x8, 0, 0, 0, kNothing, 0, 1},
        {"last contact of entity S", 0x20, 0, 0, 40,
         [](RkWorld& w, RkActor& a) {
             // The last contact is actor 5 of entity 40, matching selector 40. The next case asks
             // for entity 41 and answers 0.
             addActor(w, 5, 40);
             a.lastContactId = 5;
         },
         1},
        {"last contact of another entity", 0x20, 0, 0, 41,
         [](RkWorld& w, RkActor& a) {
             addActor(w, 5, 40);
             a.lastContactId = 5;
         },
         0},
        {"no target", kT, 0, 0, 40, kNothing, 0},
        {"target, no sub-test", kT, 0, 0, 40, target([](RkActor&) {}), 1},
        {"unlisted sub-test passes", kT | 0x04000000, 0, 0, 40, target([](RkActor&) {}), 1},
        {"target frame", kT | 0x01000000, 6, 0, 40, target([](RkActor& t) { t.pose.frame = 7; }), 1},
        // Bearing to (100, 0, 0) is 1024: inside 1000..1100, outside 1030..1100.
        {"bearing inside", kT | 0x03000000, 1000, 1100, 40, target([](RkActor& t) { t.position = {100, 0, 0}; }),
         1},
        {"bearing outside", kT | 0x03000000, 1030, 1100, 40,
         target([](RkActor& t) { t.position = {100, 0, 0}; }), 0},
        {"bearing less the yaw", kT | 0x03000000, 0, 10, 40,
         [](RkWorld& w, RkActor& a) {
             // The asker faces yaw 1024, and the target's bearing is also 1024. The bearing less
             // the yaw is 0, which lies inside 0..10.
             a.angles[1] = 1024;
             addActor(w, 5, 40).position = {100, 0, 0};
         },
         1},
        {"transition key", kT | 0x05000000, 7, 0, 40,
         target([](RkActor& t) {
             // The current transition is entry 1, whose key 7 equals A.
             t.transitions = {{3, {}}, {7, {}}};
             t.transitionIndex = 1;
         }),
         1},
        {"transition index past the list", kT | 0x05000000, 0, 0, 40, target([](RkActor& t) { t.transitionIndex = 0; }),
         0},
        {"state id", kT | 0x06000000, 7, 0, 40,
         target([](RkActor& t) {
             // The target's current state record has id 7, matching A.
             t.states.resize(1);
             t.states[0].id = 7;
             t.stateIndex = 0;
         }),
         1},
        {"param in range", kT | 0x07000000, 5, 0, 40, target([](RkActor& t) { t.params[1] = 5; }), 1},
        {"param above C", kT | 0x07000000, 5, 4, 40, target([](RkActor& t) { t.params[1] = 5; }), 0},
        // Horizontal 30² + 40² = 2500 = 50²; with height 2500 + 100² = 12500.
        {"near", kT | 0x08000000, 50, 0, 40, target([](RkActor& t) { t.position = {30, 100, 40}; }), 1},
        {"not near", kT | 0x08000000, 49, 0, 40, target([](RkActor& t) { t.position = {30, 100, 40}; }), 0},
        {"near in three dimensions", kT | 0x28000000, 50, 0, 40,
         target([](RkActor& t) { t.position = {30, 100, 40}; }), 0},
        {"far enough", kT | 0x18000000, 50, 0, 40, target([](RkActor& t) { t.position = {30, 100, 40}; }), 1},
        // 70000² wraps in 32 bits to 605032704 = about 24597²; the original
        // compared the wrapped values.
        {"distance squared wraps", kT | 0x08000000, 24598, 0, 40,
         target([](RkActor& t) { t.position = {70000, 0, 0}; }), 1},
        {"target yaw", kT | 0x09000000, 400, 600, 40, target([](RkActor& t) { t.angles[1] = 500; }), 1},
        {"target height", kT | 0x0a000000, 10, -10, 40, target([](RkActor& t) { t.position.y = -10; }), 1},
        {"target height above", kT | 0x0a000000, 10, -10, 40, target([](RkActor& t) { t.position.y = 11; }), 0},
        {"relative height", kT | 0x0b000000, 10, 0, 40,
         [](RkWorld& w, RkActor& a) {
             // The target stands 5 above the asker (105 against 100), within the range of 10.
             a.position.y = 100;
             addActor(w, 5, 40).position.y = 105;
         },
         1},
        {"linked entity", kT | 0x0c000000, 0, 0, 40,
         [](RkWorld& w, RkActor& a) {
             // The asker's linked actor 6 belongs to entity 40, the selector.
             addActor(w, 5, 40);
             addActor(w, 6, 40);
             a.linkedActorId = 6;
         },
         1},
        {"yaw difference", kT | 0x0d000000, 4000, 100, 40,
         [](RkWorld& w, RkActor& a) {
             // The yaws differ by 50 (150 against 100), and the case expects this to pass with A =
             // 4000 and C = 100.
             a.angles[1] = 100;
             addActor(w, 5, 40).angles[1] = 150;
         },
         1},
    };
    // For the distance cases, horizontal distance 50 passes both the near test and the 0x10000000
    // far test at A = 50. The 0x20000000 bit brings in height, making the distance about 112, so
    // near fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkProgramAsm p;
        // Filled by the check lambda after the command ran, so the draw count can be verified per
        // case.
        std::uint32_t random = 0;
        EXPECT_EQ(evalOn(p.testW(0, c.f, c.a, c.c, c.s), c.setup,
                         [&random](RkWorld& w, RkActor&) { random = w.randomState; }),
                  c.value);
        // Compares the random state after the run with the expected one, proving whether a chance
        // was drawn. For "0x10 inverts with a chance", the draw still happens.
        EXPECT_EQ(random, c.randomAfter);
    }
}

// W 0x82: line of sight, a probe from the actor's eye to the target's in a
// room of half size 400 (walls at x = +-400). Bodies count when their
// collideFlags have 0x8; the target itself does not block.
TEST(RkConditions, LineOfSight) {
    struct Case {
        const char* name;
        std::int32_t targetX;
        std::int32_t blockerX;  // 0: no blocker
        std::uint32_t blockerCollide;
        std::uint32_t value;
    };
    const std::vector<Case> cases = {
        {"clear line", 300, 0, 0, 1},
        {"a seen body between", 300, 150, 0x8, 0},
        {"a body without 0x8 between", 300, 150, 0x0, 1},
        {"the target behind the wall", 600, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body registry is a process-wide instance, so each case starts from an empty
        // registry. Otherwise bodies added by a previous case would stand in the line.
        RkBodyRegistry::instance().reset();
        // Builds the walled room with an octree and writes it to bytes. The setup reads those
        // bytes into the world's collision tables.
        auto room = rkBoxRoom(400);
        room.buildOctree(2, 1);
        const std::vector<std::uint8_t> block = room.write();
        // Makes a present spherical body of radius 21 at x on the axis of the probe. collide
        // decides whether it counts as seen by the line-of-sight test.
        auto sphere = [](RkActor& b, std::int32_t x, std::uint32_t collide) {
            b.present = 1;
            b.kindFlags = 0x10 | 0x100;
            b.collideFlags = collide;
            b.boxLow = {-20, 20, -20};
            b.boxHigh = {19, -19, 19};
            b.radius = 21;
            b.position = {x, 0, 0};
        };
        RkProgramAsm p;
        EXPECT_EQ(evalOn(p.testW(0, 0x80000000u | 0x02000000, 0, 0, 40),
                         [&](RkWorld& w, RkActor&) {
                             w.collision.readTables(block.data(), block.size());
                             // The target is the entity 40 actor and carries 0x8 itself. It still
                             // does not block its own line.
                             sphere(addActor(w, 5, 40), c.targetX, 0x8);
                             // The blocker is entity 41, so selector 40 never picks it as the
                             // target.
                             if (c.blockerX != 0)
                                 sphere(addActor(w, 6, 41), c.blockerX, c.blockerCollide);
                         }),
                  c.value);
    }
    // Leaves the registry empty for any later test in the process.
    RkBodyRegistry::instance().reset();
}

// W 0x40: the player choice kept in bits 0x3000000 of flagsB.
TEST(RkConditions, PlayerChoice) {
    struct Case {
        const char* name;
        std::uint32_t s;
        std::int32_t a;
        std::uint32_t before;
        Prep setup;
        std::uint32_t value, after;
    };
    // The asking actor at the origin; first player 300 away, second 100
    // (in three dimensions); horizontally the first is at 100, the second at 200.
    const Prep far = [](RkWorld& w, RkActor&) {
        w.players[0].position = {0, 500, 100};
        w.players[1].position = {0, 0, 200};
    };
    const Prep line = [](RkWorld& w, RkActor&) {
        w.players[0].position = {300, 0, 0};
        w.players[1].position = {100, 0, 0};
    };
    // kFirst and kSecond are the two values of the choice bits 0x3000000 in flagsB.
    const std::uint32_t kFirst = 0x1000000, kSecond = 0x2000000;
    // With line setups, d1 = 300 and d2 = 100. From second, A = 200 gives 300 >= 300 and switches
    // to first, while A = 201 gives 300 >= 301 and stays. From first, A = -200 gives 100 > 100 and
    // stays, while A = -201 gives 100 > 99 and switches to second.
    const std::vector<Case> cases = {
        {"2 picks the first", 2, 0, 0, kNothing, 1, kFirst},
        {"3 picks the first too", 3, 0, 0, kNothing, 1, kFirst},
        {"3 again is false", 3, 0, kFirst, kNothing, 0, kFirst},
        {"8 is the active player's entity", 8, 0, kSecond, kNothing, 1, kFirst},
        {"9 the other's entity", 9, 0, 0, kNothing, 1, kFirst},
        {"a player down: the active player's side", 5, 0, 0,
         [](RkWorld& w, RkActor&) {
             // With save[162] set to 0x2 and activePlayer 1, the choice goes to the second player
             // whatever the distances.
             w.save[162] = 0x2;
             w.activePlayer = 1;
         },
         1, kSecond},
        {"5 the farther: first", 5, 0, 0, line, 1, kFirst},
        {"4 the nearer: second", 4, 0, 0, line, 1, kSecond},
        {"5 from second needs d1 >= d2 + A", 5, 200, kSecond, line, 1, kFirst},
        {"5 from second, A one more", 5, 201, kSecond, line, 0, kSecond},
        {"5 from first needs d2 > d1 + A", 5, -200, kFirst, line, 0, kFirst},
        {"5 from first, A one less", 5, -201, kFirst, line, 1, kSecond},
        {"6 horizontally nearer: first", 6, 0, 0, far, 1, kFirst},
        {"4 in three dimensions nearer: second", 4, 0, 0, far, 1, kSecond},
        {"both beyond the clamp: first", 7, 0, 0,
         [](RkWorld& w, RkActor& a) {
             // Each difference, such as 4000000000, is beyond a 32-bit int. The distances are
             // clamped, both come out equal, and the tie goes to the first player.
             a.position = {-2000000000, 0, 0};
             w.players[0].position = {2000000000, 0, 0};
             w.players[1].position = {2000000000, 0, 2000000000};
         },
         1, kFirst},
        {"10 is no choice", 10, 0, kSecond, kNothing, 0, kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        RkActor& asker = addActor(*w, 5, 40);
        // Bit 0x4 is set so the after check proves the choice rewrites only bits 0x3000000 and
        // leaves the rest of flagsB alone.
        asker.flagsB = c.before | 0x4;
        c.setup(*w, asker);
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.testW(0, 0x40, c.a, 0, c.s));
        // Test 10 answers 0 and keeps the earlier choice. A repeated test 3 with a choice already
        // made answers 0 as well.
        EXPECT_EQ(w->execCommand(asker, cmd), c.value);
        EXPECT_EQ(asker.flagsB, c.after | 0x4);
    }
}

TEST(RkConditions, PadTests) {
    struct Case {
        const char* name;
        std::uint16_t options;
        std::uint32_t y;
        Prep setup;
        std::uint32_t value;
    };
    // edgeMask 0x0400 limits which previous raw bits are removed. Pad 1 has only 0x0100 pressed,
    // so the second pad and move-flag cases can tell the pads apart.
    const Prep pad = [](RkWorld& w, RkActor&) {
        w.edgeMask = 0x0400;
        RkPadState& p = w.pads[0];
        p.pressed = 0x0010;
        p.held = 0x0030;
        p.raw = 0x0c01;
        p.prevHeld = 0x0020;
        p.prevRaw = 0x0401;
        w.pads[1].pressed = 0x0100;
    };
    auto with = [pad](Prep more) {
        return [pad, more](RkWorld& w, RkActor& a) {
            pad(w, a);
            more(w, a);
        };
    };
    // Pressed gets 0x1010 so the direction bits 0x1000 are present before the stick is applied.
    // camLookA along +z fixes the camera frame used to turn the stick.
    auto stick = [pad](std::int8_t x, std::int8_t y, std::int16_t yaw) {
        return [pad, x, y, yaw](RkWorld& w, RkActor& a) {
            pad(w, a);
            w.pads[0].pressed = 0x1010;
            w.pads[0].axisX = x;
            w.pads[0].axisY = y;
            w.camLookA = {0, 0, 1};
            a.angles[1] = yaw;
        };
    };
    // The high half of Y is the button mask. With 0x400 the test is for newly held bits: held 0x30
    // less prevHeld 0x20 leaves 0x10, so 0x20 fails and 0x10 passes.
    const std::vector<Case> cases = {
        {"pressed", 0x800, 0x10u << 16, pad, 1},
        {"high half 0 is never true", 0x800, 0x10, pad, 0},
        {"held", 0x800 | 0x200, 0x20u << 16 | 0x10, pad, 1},
        {"held, newly", 0x800 | 0x400, 0x20u << 16, pad, 0},
        {"held, newly, 0x10", 0x800 | 0x400, 0x10u << 16, pad, 1},
        {"raw less the edge-masked previous", 0x800 | 0x100, 0x0400u << 16, pad, 0},
        {"raw keeps the unmasked previous bit", 0x800 | 0x100, 0x0001u << 16, pad, 1},
        {"raw less all previous", 0x800 | 0x100 | 0x400, 0x0001u << 16, pad, 0},
        {"raw whole", 0x800 | 0x100 | 0x200, 0x0400u << 16, pad, 1},
        {"second pad", 0x1000, 0x0100u << 16, pad, 1},
        {"0x2000 names no pad", 0x2000, 0xffffu << 16, pad, 0},
        {"the actor's pad by its move flags", 0, 0x0100u << 16,
         with([](RkWorld&, RkActor& a) { a.moveFlags = 0x800; }), 1},
        {"the actor's first pad", 0, 0x0010u << 16, pad, 1},
        {"blocked during a transition", 0x800, 0x10u << 16, with([](RkWorld& w, RkActor& a) {
             // kindFlags 0x4000000 with save[159] at 1 blocks the pad test, so pressed 0x10 still
             // answers 0.
             a.kindFlags = 0x4000000;
             w.save[159] = 1;
         }),
         0},
        // Camera looking along +z, yaw 0: right is +x.
        {"stick right and up", 0x800 | 0x8000, 0x2000u << 16 | 0x4000 | 0x10, stick(100, -100, 0), 1},
        {"stick replaces the direction bits", 0x800 | 0x8000, 0x1000u << 16, stick(0, 0, 0), 0},
        {"stick at the dead zone", 0x800 | 0x8000, 0xf000u << 16, stick(50, -50, 0), 0},
        // Yaw 1024: r = -1024, cos 0, sin(3072) = -4096: h = -y, v = x.
        {"stick turned by the yaw", 0x800 | 0x8000, 0x1000u << 16, stick(100, 0, 1024), 1},
    };
    // Raw tests: 0x0c01 less prevRaw masked by edgeMask (0x0400) leaves 0x0801, so 0x0400 fails
    // and 0x0001 passes. Less all of prevRaw (0x0401) leaves 0x0800, so 0x0001 fails too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkProgramAsm p;
        // testX(options, Y) emits the pad condition. options picks the pad and the kind of test,
        // and Y carries the mask in its high half.
        EXPECT_EQ(evalOn(p.testX(c.options, c.y), c.setup), c.value);
    }
}

TEST(RkConditions, UnknownLetterAndCall) {
    // A call run as a single command has no program around it. It answers 0 and records "]" as
    // unsupported.
    RkWorld w(RkWorld::Blank{});
    RkProgramAsm p;
    ScriptCommand call = lastCommand(p.call(0, 1, 12));
    EXPECT_EQ(w.execCommand(w.players[0], call), 0u);
    EXPECT_EQ(w.unsupported, std::set<std::string>{"]"});
}

// ^: spawns from template 50 at a frame of the animation. The spawning actor
// is the active player at (10, 20, 30) with angles (1, 2, 3), zone 4, part 1
// (scale 2000, 3000, 5000) and reference point (100, 200, 300).
TEST(RkConditions, SpawnAtFrame) {
    struct Case {
        const char* name;
        std::uint16_t frame;
        std::uint32_t options;
        Prep setup;
        std::uint32_t value;
        // check receives every actor in the world's actors list. A blank world starts with none
        // there, so the list holds only what the command spawned.
        std::function<void(RkWorld&, const std::vector<RkActor*>&)> check;
    };
    using Made = std::vector<RkActor*>;
    // 4096 on each axis is the scale a spawn takes when neither the sprite kind nor a part
    // supplies one.
    const std::array<std::int16_t, 3> one{4096, 4096, 4096};
    const std::array<std::int16_t, 3> partScale{2000, 3000, 5000};
    const std::array<std::int16_t, 3> ownScale{100, 200, 300};
    // For the cases that spawn nothing, including the one that still answers 1 because no template
    // exists.
    const auto none = [](RkWorld&, const Made& m) { EXPECT_TRUE(m.empty()); };
    // Frame 2 counts as reached at pose frame 3. 0x40000 also accepts frames already passed,
    // 0x80000 accepts frames still ahead, and 0x800 ignores the frame entirely.
    const std::vector<Case> cases = {
        {"frame not reached", 5, 0x4002, kNothing, 0, none},
        {"frame passed, 0x40000", 2, 0x44002, [](RkWorld&, RkActor& a) { a.pose.frame = 9; }, 1,
         [](RkWorld&, const Made& m) { EXPECT_EQ(m.size(), 1u); }},
        {"frame ahead, 0x80000", 5, 0x84002, kNothing, 1,
         [](RkWorld&, const Made& m) { EXPECT_EQ(m.size(), 1u); }},
        {"frame ahead without 0x80000", 5, 0x44002, kNothing, 0, none},
        {"any frame, 0x800", 9, 0x4802, kNothing, 1,
         [](RkWorld&, const Made& m) { EXPECT_EQ(m.size(), 1u); }},
        {"paused", 2, 0x4002, [](RkWorld&, RkActor& a) { a.pose.status = kPosePaused; }, 0, none},
        {"reference mode needs a part", 2, 0x2, [](RkWorld&, RkActor& a) { a.attachPartIndex = -1; }, 0,
         none},
        {"free at the actor", 2, 0x4002, kNothing, 1,
         [one](RkWorld&, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             EXPECT_EQ(xyz(m[0]->position), (Xyz{10, 20, 30}));
             EXPECT_EQ(m[0]->angles, (std::array<std::int16_t, 3>{1, 2, 3}));
             EXPECT_EQ(m[0]->zone, 4);
             // Spawned by the active player, the child gets moveFlags 0x20000. From a non-active
             // spawner the next case shows 0.
             EXPECT_EQ(m[0]->moveFlags, 0x20000u);
             EXPECT_EQ(m[0]->scale, one);
             EXPECT_EQ(m[0]->parentId, -1);
         }},
        {"free from another actor than the player", 2, 0x4002,
         [](RkWorld& w, RkActor&) { w.activePlayer = 1; }, 1,
         [](RkWorld&, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             EXPECT_EQ(m[0]->moveFlags, 0u);
         }},
        {"attached to the whole actor", 2, 0x4001, kNothing, 1,
         [one](RkWorld& w, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             // With 0x4001 the child is attached to players[0] (id 0) as a whole, with parentPart
             // -1. Its pitch and roll are cleared, and the spawner's attachPartIndex is left at 1.
             EXPECT_EQ(m[0]->parentId, 0);
             EXPECT_EQ(m[0]->parentPart, -1);
             EXPECT_EQ(m[0]->scale, one);
             EXPECT_EQ(m[0]->angles[0], 0);
             EXPECT_EQ(m[0]->angles[2], 0);
             EXPECT_EQ(w.players[0].attachPartIndex, 1);
         }},
        {"attached, sprite kind takes the actor's scale", 2, 0x4001,
         [ownScale](RkWorld&, RkActor& a) {
             // The sprite kind makes the attached child copy the actor's own scale instead of
             // 4096.
             a.kindFlags = 0x200000;
             a.scale = ownScale;
         },
         1, [ownScale](RkWorld&, const Made& m) { EXPECT_EQ(m.at(0)->scale, ownScale); }},
        {"attached at the part", 2, 0x1, kNothing, 1,
         [one](RkWorld&, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             EXPECT_EQ(m[0]->parentId, 0);
             // Without 0x4000 the child hangs from part 1, the spawner's attachPartIndex.
             EXPECT_EQ(m[0]->parentPart, 1);
             EXPECT_EQ(m[0]->scale, one);
         }},
        {"attached at the part, sprite kind", 2, 0x1, [](RkWorld&, RkActor& a) { a.kindFlags = 0x200000; }, 1,
         [partScale](RkWorld&, const Made& m) { EXPECT_EQ(m.at(0)->scale, partScale); }},
        {"attached at a missing part, sprite kind", 2, 0x1,
         [ownScale](RkWorld&, RkActor& a) {
             a.kindFlags = 0x200000;
             // Part 5 is beyond the two pose nodes, so the sprite-kind child falls back to the
             // actor's own scale.
             a.attachPartIndex = 5;
             a.scale = ownScale;
         },
         1, [ownScale](RkWorld&, const Made& m) { EXPECT_EQ(m.at(0)->scale, ownScale); }},
        {"free at the reference point", 2, 0x2, kNothing, 1,
         [partScale](RkWorld&, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             // In reference mode the free child stands at referencePoint and takes part 1's node
             // scale, while keeping the spawner's angles.
             EXPECT_EQ(xyz(m[0]->position), (Xyz{100, 200, 300}));
             EXPECT_EQ(m[0]->scale, partScale);
             EXPECT_EQ(m[0]->angles, (std::array<std::int16_t, 3>{1, 2, 3}));
         }},
        {"free at a missing part", 2, 0x2,
         [ownScale](RkWorld&, RkActor& a) {
             a.attachPartIndex = 5;
             a.scale = ownScale;
         },
         1, [ownScale](RkWorld&, const Made& m) { EXPECT_EQ(m.at(0)->scale, ownScale); }},
        {"aimed along the camera", 2, 0x2002,
         [](RkWorld& w, RkActor&) {
             // Class 14 on the template, together with the camera values, aims the spawn along the
             // camera. The expected x 4464 equals 70000 − 65536. The angles become (pitch 7, yaw
             // 300, 0), and 0x20 joins moveFlags.
             w.actorTemplates[50].actorClass = 14;
             w.cameraYawLatch = 1;
             w.save[162] = 0x4;
             w.camLookA = {70000, -5, 3};
             w.cameraYaw = 300;
             w.cameraPitch = 7;
         },
         1,
         [one](RkWorld&, const Made& m) {
             ASSERT_EQ(m.size(), 1u);
             EXPECT_EQ(xyz(m[0]->position), (Xyz{4464, -5, 3}));
             EXPECT_EQ(m[0]->angles, (std::array<std::int16_t, 3>{7, 300, 0}));
             EXPECT_EQ(m[0]->moveFlags, 0x20020u);
             EXPECT_EQ(m[0]->scale, one);
         }},
        {"attached and free", 2, 0x4003, kNothing, 1,
         [](RkWorld&, const Made& m) {
             // 0x4003 spawns two children, the attached one first and the free one second.
             ASSERT_EQ(m.size(), 2u);
             EXPECT_EQ(m[0]->parentId, 0);
             EXPECT_EQ(m[1]->parentId, -1);
         }},
        {"no template", 2, 0x4003, [](RkWorld& w, RkActor&) { w.actorTemplates.clear(); }, 1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        RkActor& a = w->players[0];
        a.position = {10, 20, 30};
        a.angles = {1, 2, 3};
        a.zone = 4;
        a.attachPartIndex = 1;
        a.referencePoint = {100, 200, 300};
        a.pose.nodes.resize(2);
        a.pose.nodes[1].scale = {2000, 3000, 5000};
        a.pose.frame = 3;
        // Template 50 exists with class 7, so spawns have something to copy unless a case clears
        // the templates.
        w->actorTemplates[50].actorClass = 7;
        c.setup(*w, a);
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.frameSpawn(0, c.frame, c.options, 50));
        EXPECT_EQ(w->execCommand(a, cmd), c.value);
        Made made;
        for (RkActor& n : w->actors)
            made.push_back(&n);
        c.check(*w, made);
    }
}

// ^ in reference mode: releasing the child on the part, putting down the
// carried player.
TEST(RkConditions, SpawnAtFrameReleases) {
    RkWorld w(RkWorld::Blank{});
    RkActor& carrier = addActor(w, 5, 40);
    carrier.position = {10, 20, 30};
    carrier.angles = {0, 700, 0};
    carrier.attachPartIndex = 1;
    carrier.referencePoint = {100, 200, 300};
    carrier.pose.frame = 3;
    RkActor& other = addActor(w, 6, 40);
    other.parentId = 5;
    other.parentPart = 2;
    RkActor& child = addActor(w, 7, 40);
    child.parentId = 5;
    child.parentPart = 1;
    child.flagsA = 0x8001;
    RkActor& player = w.players[0];
    player.parentId = 5;
    player.flagsA = 0xffffffff;

    RkProgramAsm p;
    // No template: only the release steps run.
    ScriptCommand cmd = lastCommand(p.frameSpawn(0, 2, 0x20 | 0x8 | 0x80, 0x1234));
    EXPECT_EQ(w.execCommand(carrier, cmd), 1u);
    // The child on part 1, the carrier's attachPartIndex, is released. Bit 0x8000 of its flagsA
    // gives way to 0x10000, and it takes the carrier's yaw of 700.
    EXPECT_EQ(child.parentId, -1);
    EXPECT_EQ(child.flagsA, 0x10001u);
    EXPECT_EQ(child.angles[1], 700);
    // The actor on part 2 is not on the release part and stays carried.
    EXPECT_EQ(other.parentId, 5);
    EXPECT_EQ(player.parentId, -1);
    // The carried player is put down at the carrier's referencePoint.
    EXPECT_EQ(xyz(player.position), (Xyz{100, 200, 300}));
    // 2748 is the carrier's 700 plus 2048.
    EXPECT_EQ(player.angles[1], 2748);
    // 0xffffffff less 0xfbfff5ff is 0x04000a00, the bits the put-down clears from the player's
    // flagsA.
    EXPECT_EQ(player.flagsA, 0xfbfff5ffu);
}
}  // namespace
}  // namespace tn::game
