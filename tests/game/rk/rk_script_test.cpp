// Actor programs: tag decoding, jump linking and the interpreter, with
// programs made of the letters the interpreter itself evaluates (N and the
// ] call on the actor itself).
#include <gtest/gtest.h>

#include "game/rk/script.h"
#include "game/rk/world.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::RkProgramAsm;

constexpr std::uint32_t kSelf = 12;
constexpr std::uint16_t kEmpty = 1;        // program id: no commands, true
constexpr std::uint16_t kEndsFalse = 2;    // program id: a single false condition
constexpr std::uint16_t kUnderTest = 100;  // program id of the program a case runs

// The program of the assembler's tags as the world holds it: the 'M' tag is
// the program header, every other tag one command.
ScriptProgram programOf(const RkProgramAsm& a) {
    ScriptProgram p;
    for (const auto& t : a.tags)
        if (t.tag != 0x4d)
            p.commands.push_back(makeCommand(t.tag, t.value));
    linkScriptJumps(p);
    return p;
}

// T and F: conditions of known value, a call on the actor itself of the
// empty program (true), inverted for F.
RkProgramAsm& T(RkProgramAsm& a, std::uint16_t flags = 0) {
    return a.call(flags, kEmpty, kSelf);
}
RkProgramAsm& F(RkProgramAsm& a, std::uint16_t flags = 0) {
    return a.call(flags | kCondNot, kEmpty, kSelf);
}

struct RkScriptRun : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};
    RkActor& actor = world.players[0];

    void SetUp() override {
        actor.programs[kEmpty] = {};
        RkProgramAsm f;
        F(f);
        actor.programs[kEndsFalse] = programOf(f);
    }
    std::uint32_t run(const RkProgramAsm& a) {
        actor.programs[kUnderTest] = programOf(a);
        return world.runScript(actor, actor.programs[kUnderTest]);
    }
};

TEST(RkScriptTags, StateRecordAndTransitionFields) {
    test::RkStateRecData d;
    d.id = 7;
    d.animation = 0x1234;
    d.animationFlags = 0xabcd0040;  // only the low half is kept
    d.param8 = 0x00010005;
    d.param12 = 0xffff0006;
    d.motionFlags = 0x80000001;
    d.stateFlags = 0x00020000;
    d.aimFlags = 0x40000000;
    d.words = {-5, 300, 12, -400, 12, 8, 0x6003, -1, 9};
    const auto tag = test::rkStateRecord(d);
    ASSERT_EQ(tag.value.size(), 48u);
    const RkStateRec r = readStateRecord(tag.value);
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.animation, 0x1234);
    EXPECT_EQ(r.animationFlags, 0x0040);
    EXPECT_EQ(r.param8, 5);
    EXPECT_EQ(r.param12, 6);
    EXPECT_EQ(r.motionFlags, 0x80000001u);
    EXPECT_EQ(r.stateFlags, 0x00020000u);
    EXPECT_EQ(r.aimFlags, 0x40000000u);
    EXPECT_EQ(r.speed, -5);
    EXPECT_EQ(r.param30, 300);
    EXPECT_EQ(r.param32, 12);
    EXPECT_EQ(r.lift, -400);
    EXPECT_EQ(r.target, 12);
    EXPECT_EQ(r.param38, 8);
    EXPECT_EQ(r.turnRate, 0x6003);
    EXPECT_EQ(r.param42, -1);
    EXPECT_EQ(r.param44, 9);

    const StateTransition t = readTransition(test::rkTransition(0x55, {1, 2, 3, 4, 0xffff}).value);
    EXPECT_EQ(t.key, 0x55);
    EXPECT_EQ(t.next, (std::array<std::uint16_t, 5>{1, 2, 3, 4, 0xffff}));

    // A short value reads zeros past its end.
    const std::vector<std::uint8_t> shortValue{0x09, 0x00, 0x02};
    const RkStateRec s = readStateRecord(shortValue);
    EXPECT_EQ(s.id, 9);
    EXPECT_EQ(s.animation, 2);
    EXPECT_EQ(s.param44, 0);
}

TEST(RkScriptTags, CommandOperandIsZeroFilledAndCut) {
    const std::vector<std::uint8_t> one{0x7f};
    const ScriptCommand c = makeCommand('Y', one);
    EXPECT_EQ(c.letter, 'Y');
    EXPECT_EQ(c.operand[0], 0x7f);
    EXPECT_EQ(c.u32At(0), 0x7fu);
    EXPECT_EQ(c.jump, -1);
    std::vector<std::uint8_t> long_(30);
    for (std::size_t i = 0; i < long_.size(); ++i)
        long_[i] = static_cast<std::uint8_t>(i + 1);
    const ScriptCommand d = makeCommand('W', long_);
    EXPECT_EQ(d.operand[19], 20);
    EXPECT_EQ(d.u16At(19), 20);  // the byte past the operand reads 0
    EXPECT_EQ(d.u32At(16), 0x14131211u);
}

TEST(RkScriptLink, JumpTable) {
    // Each case: the commands as (letter, flags); the expected jumps by hand.
    struct Case {
        const char* name;
        std::vector<std::pair<char, std::uint16_t>> cmds;
        std::vector<std::int32_t> jumps;
    };
    const std::vector<Case> cases = {
        {"no labels", {{'O', 0}, {'N', 0x10}, {'S', 0x08}}, {-1, -1, -1}},
        {"case to case", {{'O', 0x10}, {'S', 0}, {'O', 0x08}, {'N', 0}}, {2, -1, -1, -1}},
        {"start to start to else", {{'O', 0x10}, {'O', 0x10}, {'N', 0}, {'P', 0x08}}, {1, 3, -1, -1}},
        {"sub to next label of any kind",
         {{'O', 0x10}, {'O', 0x20}, {'N', 0}, {'O', 0x20}, {'N', 0}, {'O', 0x10}},
         {5, 3, -1, 5, -1, -1}},
        {"sub before any case", {{'R', 0x20}, {'N', 0}, {'Q', 0x08}}, {2, -1, -1}},
        {"a case label clears the pending sub", {{'O', 0x20}, {'O', 0x10}, {'O', 0x10}}, {1, 2, -1}},
        {"action letters are never labels",
         {{'S', 0x10}, {'O', 0x10}, {'V', 0x38}, {'O', 0x08}},
         {-1, 3, -1, -1}},
        // 0x38 is a sub-case: case 0 stays open and its jump moves on to 2.
        {"all three label bits: sub", {{'O', 0x10}, {'O', 0x38}, {'O', 0x10}}, {2, 2, -1}},
    };
    for (const auto& c : cases) {
        ScriptProgram p;
        for (auto [letter, flags] : c.cmds) {
            const std::vector<std::uint8_t> op{static_cast<std::uint8_t>(flags),
                                               static_cast<std::uint8_t>(flags >> 8)};
            p.commands.push_back(makeCommand(static_cast<std::uint8_t>(letter), op));
            p.commands.back().jump = 77;  // overwritten
        }
        linkScriptJumps(p);
        std::vector<std::int32_t> got;
        for (const auto& cmd : p.commands)
            got.push_back(cmd.jump);
        EXPECT_EQ(got, c.jumps) << c.name;
    }
}

TEST_F(RkScriptRun, ChainTruthTable) {
    // Each case ends in N 7: 7 when the chain reaches it true.
    struct Case {
        const char* name;
        std::function<void(RkProgramAsm&)> build;
        std::uint32_t result;
    };
    const std::uint32_t F_ = kScriptFalse;
    const std::vector<Case> cases = {
        {"true", [](RkProgramAsm& a) { T(a); }, 7},
        {"false then N", [](RkProgramAsm& a) { F(a); }, F_},
        {"not of true", [](RkProgramAsm& a) { a.call(kCondNot, kEmpty, kSelf); }, F_},
        {"true and true", [](RkProgramAsm& a) { T(T(a), kCondAnd); }, 7},
        {"true and false", [](RkProgramAsm& a) { F(T(a), kCondAnd); }, F_},
        {"false and true leaves", [](RkProgramAsm& a) { T(F(a), kCondAnd); }, F_},
        {"false or true", [](RkProgramAsm& a) { T(F(a), kCondOr); }, 7},
        {"false or false", [](RkProgramAsm& a) { F(F(a), kCondOr); }, F_},
        {"true or false skips", [](RkProgramAsm& a) { F(T(a), kCondOr); }, 7},
        {"and-or: true, skipped", [](RkProgramAsm& a) { F(T(a), kCondAnd | kCondOr); }, 7},
        {"plain false after true", [](RkProgramAsm& a) { F(T(a)); }, F_},
        {"plain true after false", [](RkProgramAsm& a) { T(F(a)); }, 7},
        // A callee that ends false counts as true under the force bit...
        {"forced call of a false program", [](RkProgramAsm& a) { a.call(kCondForce, kEndsFalse, kSelf); }, 7},
        {"unforced call of a false program", [](RkProgramAsm& a) { a.call(0, kEndsFalse, kSelf); }, F_},
        // ...but is only run while the chain is true.
        {"forced call after false leaves", [](RkProgramAsm& a) { F(a).call(kCondForce, kEndsFalse, kSelf); },
         F_},
        {"forced and inverted", [](RkProgramAsm& a) { a.call(kCondForce | kCondNot, kEmpty, kSelf); }, F_},
        {"call of a missing program keeps the chain", [](RkProgramAsm& a) { a.call(0, 999, kSelf); }, 7},
        {"call of a missing program, inverted", [](RkProgramAsm& a) { a.call(kCondNot, 999, kSelf); }, F_},
    };
    for (const auto& c : cases) {
        RkProgramAsm a;
        a.open(kUnderTest);
        c.build(a);
        a.end(7);
        EXPECT_EQ(run(a), c.result) << c.name;
    }
}

TEST_F(RkScriptRun, CasesAndSubCases) {
    struct Case {
        const char* name;
        std::function<void(RkProgramAsm&)> build;
        std::uint32_t result;
    };
    const std::vector<Case> cases = {
        {"empty program", [](RkProgramAsm&) {}, kScriptTrue},
        {"only a false condition", [](RkProgramAsm& a) { F(a); }, kScriptFalse},
        {"only a true condition", [](RkProgramAsm& a) { T(a); }, kScriptTrue},
        // Case A true runs its body; reaching case B ends true.
        {"first case true",
         [](RkProgramAsm& a) {
             T(a, kCaseStart).command('a', {});
             T(a, kCaseElse).end(2);
         },
         kScriptTrue},
        // Case A false jumps to B, which is evaluated afresh.
        {"first case false",
         [](RkProgramAsm& a) {
             F(a, kCaseStart).end(1);
             T(a, kCaseElse).end(2);
         },
         2},
        {"first case true with N",
         [](RkProgramAsm& a) {
             T(a, kCaseStart).end(1);
             T(a, kCaseElse).end(2);
         },
         1},
        {"both cases false",
         [](RkProgramAsm& a) {
             F(a, kCaseStart).end(1);
             F(a, kCaseElse).end(2);
         },
         kScriptFalse},
        {"case false, no later label", [](RkProgramAsm& a) { F(a, kCaseStart).end(1); }, kScriptFalse},
        // A failing sub-case goes to the next sub-case of the same case.
        {"second sub-case",
         [](RkProgramAsm& a) {
             T(a, kCaseStart);
             F(a, kCaseSub).end(1);
             T(a, kCaseSub).end(2);
         },
         2},
        // A sub-case reached with the chain false leaves for the pending jump.
        {"sub-case after a false condition",
         [](RkProgramAsm& a) {
             F(a, kCaseStart);
             T(a, kCaseSub).end(1);
             T(a, kCaseStart).end(3);
         },
         3},
        // A start label (0x10) reached while a case runs starts a new one.
        {"start label inside a running case",
         [](RkProgramAsm& a) {
             T(a, kCaseStart);
             F(a, kCaseStart).end(1);
             T(a, kCaseElse).end(2);
         },
         2},
        // The or bit on a label skips its evaluation: the case is true.
        {"label with the or bit", [](RkProgramAsm& a) { F(a, kCaseStart | kCondOr).end(4); }, 4},
    };
    for (const auto& c : cases) {
        world.unsupported.clear();
        RkProgramAsm a;
        a.open(kUnderTest);
        c.build(a);
        EXPECT_EQ(run(a), c.result) << c.name;
    }
    // The first case's body ran and the second case's did not.
    world.unsupported.clear();
    RkProgramAsm a;
    a.open(kUnderTest);
    T(a, kCaseStart).command('a', {});
    T(a, kCaseElse).command('b', {});
    EXPECT_EQ(run(a), kScriptTrue);
    EXPECT_EQ(world.unsupported, (std::set<std::string>{"a"}));
}

TEST_F(RkScriptRun, SelfCallEndingInNEndsTheCaller) {
    RkProgramAsm callee;
    callee.open(3).end(5);
    actor.programs[3] = programOf(callee);
    RkProgramAsm a;
    a.open(kUnderTest).call(0, 3, kSelf).end(9);
    EXPECT_EQ(run(a), 5u);
    // Inverting does not stop it: the caller has already ended.
    RkProgramAsm b;
    b.open(kUnderTest).call(kCondNot, 3, kSelf).end(9);
    EXPECT_EQ(run(b), 5u);
}

TEST_F(RkScriptRun, DepthLimit) {
    // Programs 1000 + k call 1000 + k + 1 on the actor itself; the last one
    // ends with N 99. The outermost runs at depth 1.
    for (int levels : {33, 34}) {
        world.unsupported.clear();
        actor.programs.clear();
        for (int k = 1; k < levels; ++k) {
            RkProgramAsm a;
            a.open(static_cast<std::uint16_t>(1000 + k)).call(0, static_cast<std::uint16_t>(1001 + k), kSelf);
            actor.programs[static_cast<std::uint16_t>(1000 + k)] = programOf(a);
        }
        RkProgramAsm last;
        last.open(0).end(99);
        actor.programs[static_cast<std::uint16_t>(1000 + levels)] = programOf(last);
        const std::uint32_t r = world.runScript(actor, actor.programs[1001]);
        if (levels == 33) {
            EXPECT_EQ(r, 99u);
            EXPECT_TRUE(world.unsupported.empty());
        } else {
            EXPECT_EQ(r, kScriptFalse);
            EXPECT_EQ(world.unsupported, (std::set<std::string>{"]depth"}));
        }
        EXPECT_EQ(RkWorld::scriptDepth(), 0);
        EXPECT_EQ(world.scriptActor, nullptr);
    }
}

TEST_F(RkScriptRun, LocalWordFollowsTheRunningActor) {
    // A (player 0) calls B, B calls C, then A calls C again; each call goes
    // through the entity fan-out so that the callee is another actor.
    RkActor& b = world.actors.emplace_back();
    b.id = 2;
    b.entityId = 40;
    b.serial = 1;
    RkActor& c = world.actors.emplace_back();
    c.id = 3;
    c.entityId = 41;
    c.serial = 2;
    actor.localWord = 0x1111;
    b.localWord = 0x2222;
    c.localWord = 0x3333;
    world.varBank.setLocalWord(0xabcd);
    c.programs[5] = {};
    RkProgramAsm bp;
    bp.open(5).call(0, 5, 0x20000000 | 41);
    b.programs[5] = programOf(bp);
    RkProgramAsm ap;
    ap.open(kUnderTest).call(0, 5, 0x20000000 | 40).call(0, 5, 0x20000000 | 41);
    EXPECT_EQ(run(ap), kScriptTrue);
    // Had the bank kept B's word after the first call, A's word would now be 0x2222.
    EXPECT_EQ(actor.localWord, 0x1111);
    EXPECT_EQ(b.localWord, 0x2222);
    EXPECT_EQ(c.localWord, 0x3333);
    EXPECT_EQ(world.varBank.localWord(), 0xabcd);
    EXPECT_EQ(world.varBank[510], 0xcd);
    EXPECT_EQ(world.varBank[511], 0xab);
}

TEST_F(RkScriptRun, EntityFanOut) {
    RkActor& b = world.actors.emplace_back();
    b.id = 2;
    b.entityId = 40;
    b.serial = 1;
    RkProgramAsm key;
    key.open(6).end(0x1234);  // a transition key: applied to the callee
    b.programs[6] = programOf(key);
    RkProgramAsm f;
    F(f.open(7));
    b.programs[7] = programOf(f);
    b.programs[kEmpty] = {};
    struct Case {
        const char* name;
        std::uint16_t program;
        std::uint32_t word;
        std::uint32_t result;
        std::set<std::string> unsupported;
    };
    const std::vector<Case> cases = {
        // Any non-zero result, scriptFalse too, makes the chain true.
        {"callee ends false", 7, 0x20000000 | 40, 9, {}},
        {"callee returns a key", 6, 0x20000000 | 40, 9, {}},
        {"no actor of the entity", 6, 0x20000000 | 41, kScriptFalse, {}},
        {"bit 30 matches nobody", 6, 0x60000000 | 40, kScriptFalse, {}},
        {"no such program", 8, 0x20000000 | 40, kScriptFalse, {}},
        {"players by entity", kEmpty, 0x20000000 | 2, 9, {}},
    };
    for (const auto& c : cases) {
        world.unsupported.clear();
        // F first: the chain is false unless the call makes it true.
        RkProgramAsm a;
        F(a.open(kUnderTest)).call(kCondOr, c.program, c.word).end(9);
        EXPECT_EQ(run(a), c.result) << c.name;
        EXPECT_EQ(world.unsupported, c.unsupported) << c.name;
    }
}

TEST_F(RkScriptRun, UnsupportedLettersAreRecordedAndInert) {
    struct Case {
        const char* name;
        std::function<void(RkProgramAsm&)> build;
        std::uint32_t result;
        std::set<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"unknown action letter", [](RkProgramAsm& a) { a.command('!', {}); }, 7, {"!"}},
        {"unknown S operation", [](RkProgramAsm& a) { a.actionS(2, 1, 2); }, 7, {"S2"}},
        {"R test", [](RkProgramAsm& a) { a.testR(0, 0x2a, 0, 0); }, kScriptFalse, {"R0x2a"}},
        {"S operation past the last", [](RkProgramAsm& a) { a.actionS(139, 0, 0); }, 7, {"S139"}},
        // A selector naming no actor: the call is skipped, the chain stays true.
        {"call through a selector", [](RkProgramAsm& a) { a.call(0, kEmpty, 0x8001); }, 7, {}},
    };
    for (const auto& c : cases) {
        world.unsupported.clear();
        RkProgramAsm a;
        a.open(kUnderTest);
        c.build(a);
        a.end(7);
        EXPECT_EQ(run(a), c.result) << c.name;
        EXPECT_EQ(world.unsupported, c.keys) << c.name;
    }
}

TEST_F(RkScriptRun, EventScriptAndExecCommand) {
    actor.flagsA = 0xff;
    actor.flagsB = 0xf0;
    actor.flagsC = 0x0f;
    EXPECT_EQ(world.runEventScript(actor, 0x01, 0x10, 0x01), kNoScript);
    EXPECT_EQ(actor.flagsA, 0xfeu);
    EXPECT_EQ(actor.flagsB, 0xe0u);
    EXPECT_EQ(actor.flagsC, 0x0eu);
    actor.eventProgram = 44;  // no such program
    EXPECT_EQ(world.runEventScript(actor, 0, 0, 0), kNoScript);
    RkProgramAsm p;
    p.open(44).end(0x21);
    actor.programs[44] = programOf(p);
    // The result is a transition key, applied to the actor.
    actor.transitions = {{0x21, {5, 0, 0, 0, 0}}};
    actor.states.resize(2);
    actor.states[1].id = 5;
    EXPECT_EQ(world.runEventScript(actor, 0x02, 0, 0), 0x21u);
    EXPECT_EQ(actor.transitionIndex, 0);
    EXPECT_EQ(actor.stateIndex, 1);
    EXPECT_EQ(actor.flagsA & 0xff, 0xfcu);

    world.unsupported.clear();
    ScriptCommand call = programOf(RkProgramAsm().call(0, kEmpty, kSelf)).commands[0];
    EXPECT_EQ(world.execCommand(actor, call), 0u);
    EXPECT_EQ(world.unsupported, (std::set<std::string>{"]"}));
}

TEST_F(RkScriptRun, CommandBudgetStopsFanOut) {
    // Two actors of one entity whose program calls every actor of that
    // entity: 2^33 runs without the budget.
    for (int k = 0; k < 2; ++k) {
        RkActor& a = world.actors.emplace_back();
        a.id = 2 + k;
        a.entityId = 50;
        a.serial = static_cast<std::uint32_t>(1 + k);
        RkProgramAsm p;
        p.open(3).call(0, 3, 0x20000000 | 50);
        a.programs[3] = programOf(p);
    }
    RkActor& first = world.actors.front();
    EXPECT_EQ(world.runScript(first, first.programs[3]), kScriptTrue);
    EXPECT_TRUE(world.unsupported.count("script budget"));
    EXPECT_TRUE(world.unsupported.count("]depth"));
    EXPECT_EQ(RkWorld::scriptDepth(), 0);
    // A new tick's budget runs programs again.
    world.resetScriptBudget();
    RkProgramAsm n;
    n.open(0).end(3);
    EXPECT_EQ(world.runScript(first, programOf(n)), 3u);
}

}  // namespace
}  // namespace tn::game
