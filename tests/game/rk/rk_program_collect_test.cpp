// Programs gathered from a chunk's tags, written by the level writer and read
// back through the section-1 parser.
#include <gtest/gtest.h>

#include "game/rk/program_collect.h"
#include "game/rk/world.h"
#include "scene/rk/section1.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::RkProgramAsm;

// One chunk of the given type with these tags, parsed; `bytes` keeps the
// section alive for the tag views.
struct OneChunk {
    std::vector<std::uint8_t> bytes;
    RkSection1 parsed;
    OneChunk(std::uint8_t type, const std::vector<test::RkTagData>& tags) {
        test::RkChunkWriter w;
        w.chunk(type, tags).end();
        bytes = w.w.bytes;
        parsed = parseRkSection1(bytes.data(), bytes.size(), 6);
    }
    const RkChunk& chunk() const { return parsed.chunks.at(0); }
};

std::string lettersOf(const ScriptProgram& p) {
    std::string s;
    for (const auto& c : p.commands)
        s += static_cast<char>(c.letter);
    return s;
}

std::vector<test::RkTagData> tagsOf(std::initializer_list<std::vector<test::RkTagData>> parts) {
    std::vector<test::RkTagData> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RkProgramCollect, IntoMaps) {
    RkProgramAsm a;
    a.open(5).end(1).cond('O', 0, 2);
    a.open(10000).end(7);
    a.open(5).actionS(1, 2, 3);  // same id again: replaces
    const auto tags = tagsOf({a.tags, {test::rkPosition(1, 2, 3)}, RkProgramAsm().end(9).tags});
    OneChunk c(7, tags);

    std::map<std::uint16_t, ScriptProgram> actor, world;
    world[10000].commands.resize(3);  // refilled, not extended
    collectPrograms(c.chunk(), &actor, world);
    ASSERT_EQ(actor.size(), 1u);
    EXPECT_EQ(lettersOf(actor[5]), "S");
    EXPECT_EQ(actor[5].commands[0].u16At(4), 3);
    ASSERT_EQ(world.size(), 1u);
    EXPECT_EQ(lettersOf(world[10000]), "N");
    EXPECT_EQ(world[10000].commands[0].u32At(0), 7u);

    // Without an actor map the low ids' commands are dropped.
    std::map<std::uint16_t, ScriptProgram> world2;
    collectPrograms(c.chunk(), nullptr, world2);
    EXPECT_EQ(world2.size(), 1u);
    EXPECT_EQ(lettersOf(world2[10000]), "N");
}

TEST(RkProgramCollect, ListAndPointOrder) {
    RkProgramAsm a;
    a.open(3).end(1);
    a.open(20000).cond('P', 0, 0).end(2);
    a.open(4).call(0x10, 1, 12).call(0x08, 1, 12);
    OneChunk c(9, a.tags);

    const auto list = collectProgramList(c.chunk());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(lettersOf(list[0]), "N");
    EXPECT_EQ(lettersOf(list[1]), "PN");
    EXPECT_EQ(lettersOf(list[2]), "]]");
    EXPECT_EQ(list[2].commands[0].jump, 1);  // linked

    std::vector<SelectorProgram> points;
    collectPointPrograms(c.chunk(), points);
    ASSERT_EQ(points.size(), 2u);  // 20000 dropped
    EXPECT_EQ(points[0].selector, 4);
    EXPECT_EQ(lettersOf(points[0].program), "]]");
    EXPECT_EQ(points[0].program.commands[0].jump, 1);
    EXPECT_EQ(points[1].selector, 3);
    EXPECT_EQ(lettersOf(points[1].program), "N");
}

}  // namespace
}  // namespace tn::game
