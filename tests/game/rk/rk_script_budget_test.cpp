// The tick's command budget bounds fan-out: programs that broadcast or call
// themselves on every actor stop on the budget within the tick, with the
// gathering walks charged to it, and later programs of that tick answer
// false until the next tick's budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "game/rk/world.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

constexpr int kFloodActors = 40;

// Every actor's program 1 is the single command `flood`; program 3 marks the
// actor's third event word.
std::unique_ptr<RkWorld> floodWorld(const ScriptProgram& flood) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    test::RkProgramAsm mark;
    mark.open(3).actionU(24, 0x4, 12);
    const ScriptProgram marker = mark.program();
    for (int i = 0; i < kFloodActors; ++i) {
        RkActor& a = w->actors.emplace_back();
        a.id = 2 + i;
        a.serial = static_cast<std::uint32_t>(i + 1);
        a.entityId = 70;
        a.kindFlags = 0x8000;  // reached by broadcasts
        a.present = 1;
        a.slot = -1;
        a.position = {i * 10, 0, 0};
        a.programs[1] = flood;
        a.programs[3] = marker;
    }
    w->nextActorId = 2 + kFloodActors;
    w->actorSerial = kFloodActors + 1;
    w->activeCacheOwner = nullptr;
    return w;
}

TEST(RkScriptBudget, SelfFeedingFanOutStopsOnTheTicksBudget) {
    struct Case {
        const char* name;
        ScriptProgram flood;
    };
    test::RkProgramAsm broadcast, call;
    broadcast.open(1).actionV(0x8, 1, 100000, 0);  // broadcast program 1 to all
    call.open(1).call(0, 1, 0x20000000 | 70);      // program 1 on every actor of entity 70
    const Case cases[] = {{"broadcast", broadcast.program()}, {"entity call", call.program()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = floodWorld(c.flood);
        RkActor& first = w->actors.front();
        w->resetScriptBudget();
        (void)w->runProgram(first, 1);
        // Nesting also reaches its depth on the way.
        EXPECT_EQ(w->unsupported, (std::set<std::string>{"]depth", "script budget"}));
        // The rest of the tick's programs answer false without running.
        EXPECT_EQ(w->runProgram(first, 3), kScriptFalse);
        EXPECT_EQ(first.eventWords[2], 0u);
        // The next tick's budget runs them again.
        w->resetScriptBudget();
        EXPECT_NE(w->runProgram(first, 3), kScriptFalse);
        EXPECT_EQ(first.eventWords[2], 0x4u);
    }
}

}  // namespace
}  // namespace tn::game
