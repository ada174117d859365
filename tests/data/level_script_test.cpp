/*
 * Tests parseLevelScript, which splits a byte script into chunks (a '-' then a type byte, then tag
 * bytes each followed by a value of fixed size, up to an end byte), one-byte commands such as 'K'
 * and ',', and the terminator '/'. Each entry records its kind (0 leading chunk, 1 chunk, 2
 * command, 3 terminator), its type and offset, its tags with their offsets and values, and copies
 * of the placing tags. levelScriptLayout gives, per chunk type, a 256-slot table of value sizes
 * that is checked against a hand-transcribed list. describe turns a result or its FormatError into
 * text, so cases compare as one string. Flag 1 selects another dialect.
 */
#include "data/level_script.h"
#include "support/byte_writer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>
#include <string>

#include "data/error.h"
#include "support/error_text.h"
#include "support/level_script_writer.h"

namespace tn {
namespace {

using test::LevelScriptWriter;

// A flag of 0 selects the levels' dialect.
LevelScript parseScript(const std::vector<std::uint8_t>& s, int flag = 0) {
    return parseLevelScript(s.data(), s.size(), flag);
}

using test::bytesOf;

// The tag tables as the format lists them, transcribed by hand: chunk types,
// then "tag:size" pairs in hexadecimal tag, decimal size.
const std::pair<std::vector<unsigned>, const char*> kExpectedTables[] = {
    {{0x00}, "01:8, 02:8, 04:8, 44:12, 4c:48, 4d:48"},
    {{0x05}, "06:3"},
    {{0x07, 0x08, 0x0a},
     "0b:4, 0c:4, 0f:2, 10:12, 11:6, 12:12, 13:1, 15:1, 16:8, 17:36, 18:16, 19:4, 1a:4, 1b:6, 1c:8, "
     "1d:4, 1e:2, 1f:1, 27:4, 30:32, 31:32, 32:12, 34:24, 35:40, 38:2, 39:2, 3a:4, 41:20, 42:6, 46:2"},
    {{0x09}, "10:12, 11:6, 16:8, 1c:8, 1f:1, 33:32"},
    {{0x20}, "10:12, 11:6, 12:12, 21:4, 24:8, 39:2, 43:1"},
    {{0x22}, "0d:12, 24:8, 25:8, 26:4, 27:4, 28:3, 3f:12, 40:8"},
    {{0x29}, "2a:8"},
    {{0x36}, "37:8"},
    {{0x3b}, "2b:12, 3c:4, 3d:6, 3e:28"},
    {{0x45}, "45:1"},
    {{0x47}, "48:8"},
    {{0x49}, "4a:48"},
};

// Parses a string such as "0b:4, 0c:4" into {0x0b: 4, 0x0c: 4}, with the tag in hexadecimal and
// the size in decimal.
std::map<int, int> parsePairs(const char* text) {
    std::map<int, int> out;
    const char* p = text;
    unsigned tag = 0;
    int size = 0;
    int used = 0;
    // %n stores how many characters the match used, so p moves past each pair. The loop stops when
    // sscanf no longer fills both fields, which happens at the end of the string.
    while (std::sscanf(p, " %x:%d%n", &tag, &size, &used) == 2) {
        out[static_cast<int>(tag)] = size;
        p += used;
        if (*p == ',')
            ++p;
    }
    return out;
}

TEST(LevelScriptLayout, EveryEntryMatchesTheFormatTables) {
    std::map<unsigned, std::map<int, int>> expected;
    for (const auto& [types, text] : kExpectedTables)
        for (unsigned t : types)
            expected[t] = parsePairs(text);
    // This catches a transcription or parsing slip in the longest list, which has 30 pairs.
    EXPECT_EQ(expected[0x07].size(), 30u);
    // All 256 types are checked. A type with no list must have no layout, and in a listed type any
    // tag that is absent must hold kLevelScriptRefused.
    for (unsigned type = 0; type < 256; ++type) {
        const LevelScriptLayout* layout = levelScriptLayout(type);
        auto it = expected.find(type);
        if (it == expected.end()) {
            EXPECT_EQ(layout, nullptr) << "type " << type;
            continue;
        }
        ASSERT_NE(layout, nullptr) << "type " << type;
        for (int tag = 0; tag < 256; ++tag) {
            auto s = it->second.find(tag);
            const int want = s == it->second.end() ? kLevelScriptRefused : s->second;
            EXPECT_EQ((*layout)[static_cast<std::size_t>(tag)], want) << "type " << type << " tag " << tag;
        }
    }
    // Only the low byte of the type counts; 0x07, 0x08 and 0x0a share one table.
    EXPECT_EQ(levelScriptLayout(0x129), levelScriptLayout(0x29));
    // Only the low byte counts, so 0xffffff00 reads as type 0x00.
    EXPECT_EQ(levelScriptLayout(0xffffff00u), levelScriptLayout(0x00));
    // 0x4a appears only as a tag, in type 0x49's table, and is not a chunk type.
    EXPECT_EQ(levelScriptLayout(0x4a), nullptr);
    // Pointer equality shows that the three types share one table object and not just equal
    // contents.
    EXPECT_EQ(levelScriptLayout(0x07), levelScriptLayout(0x08));
    EXPECT_EQ(levelScriptLayout(0x07), levelScriptLayout(0x0a));
}

// A compact text form of a parse result: one line per entry,
// "kind type@offset" then each tag "tag@offset=value bytes", then the copies
// that are set; last "end=" the end offset. Failures give their message.
std::string describe(const std::vector<std::uint8_t>& script) {
    LevelScript s;
    try {
        s = parseScript(script);
    } catch (const FormatError& e) {
        return e.what();
    }
    std::string out;
    for (const auto& e : s.entries) {
        out += fmt::format("{} {:02x}@{}", e.kind, e.type, e.offset);
        for (const auto& t : e.tags)
            out += fmt::format(" {:02x}@{}={:02x}", t.tag, t.offset, fmt::join(t.value, ""));
        if (e.hasPosition)
            out += fmt::format(" pos={}", fmt::join(e.position, ","));
        if (e.hasRotation)
            out += fmt::format(" rot={}", fmt::join(e.rotation, ","));
        if (e.hasScale)
            out += fmt::format(" scale={}", fmt::join(e.scale, ","));
        if (e.isPlayer)
            out += " player";
        if (e.hasTag27)
            out += fmt::format(" tag27={}", e.tag27);
        out += "\n";
    }
    return out + fmt::format("end={}", s.endOffset);
}

// Offsets are traced byte by byte. For the texture chunk, '-' is at 0, the type at 1, tag 0x2a at
// 2 with 8 value bytes at 3 to 10, the end at 11 and '/' at 12, which gives end=13.
TEST(LevelScript, EdgeCases) {
    using W = LevelScriptWriter;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> script;
        std::string expected;
    };
    // In "-E\x07./", the 'E' is both the leading chunk's type and its first tag (0x45, size 1), so
    // the tag sits at offset 1 with value 07.
    const Case cases[] = {
        {"empty script", {}, "levelscript: truncated at offset 0x0"},
        {"terminator alone", bytesOf("/"), "3 2f@0\nend=1"},
        {"leading E chunk", bytesOf("-E\x07./"), "0 45@0 45@1=07\n3 2f@4\nend=5"},
        {"-x at the start is an ordinary chunk", W().textureChunk(0, 0).terminator().bytes,
         "1 29@0 2a@2=0000000000000000\n3 2f@12\nend=13"},
        {"a later -E is an unknown chunk type", W().textureChunk(0, 0).raw({'-', 'E', 1, '.', '/'}).bytes,
         "levelscript: unknown chunk type 0x45 at offset 0xd"},
        {"texture chunk", W().textureChunk(0x1234, 7).terminator().bytes,
         "1 29@0 2a@2=3412000007000000\n3 2f@12\nend=13"},
        {"type 0x07 with tag 0x13 = 1", W().chunk(0x07).player(1).end().terminator().bytes,
         "1 07@0 13@2=01 player\n3 2f@5\nend=6"},
        {"type 0x07 with tag 0x13 = 2", W().chunk(0x07).player(2).end().terminator().bytes,
         "1 07@0 13@2=02\n3 2f@5\nend=6"},
        {"type 0x09 refuses tag 0x13", W().chunk(0x09).player(1).end().terminator().bytes,
         "levelscript: unknown tag 0x13 in chunk type 0x09 at offset 0x2"},
        {"tag 0x27 = 0x44 0x00", W().chunk(0x07).tag(0x27, {0x44, 0x00, 0xaa, 0xbb}).end().terminator().bytes,
         "1 07@0 27@2=4400aabb tag27=68\n3 2f@8\nend=9"},
        {"type 0x20 refuses tag 0x13", W().chunk(0x20).player(1).end().terminator().bytes,
         "levelscript: unknown tag 0x13 in chunk type 0x20 at offset 0x2"},
        {"command K in the middle", W().textureChunk(1, 2).command('K').textureChunk(3, 4).terminator().bytes,
         "1 29@0 2a@2=0100000002000000\n2 4b@12\n1 29@13 2a@15=0300000004000000\n3 2f@25\nend=26"},
        {"bytes after the terminator", W().command(',').terminator().raw({'-', 0xff, 'x', 0}).bytes,
         "2 2c@0\n3 2f@1\nend=2"},
        {"last chunk lacks its end", W().command('K').chunk(0x29).texture(1, 2).bytes,
         "levelscript: truncated at offset 0xc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.script), c.expected) << c.name;
}

TEST(LevelScript, MixedItemsInOrder) {
    LevelScriptWriter w;
    // The two leading bytes are '-' and 'E'. Tag 0x45 comes first at 1 with value 1 at 2, then tag
    // 0x45 again at 3 with value 2 at 4, and the end byte at 5.
    w.leadingChunk(1).tag(0x45, {2}).end();        // 0..5
    w.chunk(0x00).zeroTag(0x44, 12).end();         // 6..21
    w.command('K');                                // 22
    w.chunk(0x3b).tagI16(0x3d, {-5, 0, 0}).end();  // 23..32
    w.command(',');                                // 33
    w.terminator();                                // 34
    w.raw({'?', '-', 0xff});                       // never read
    auto s = parseScript(w.bytes);
    ASSERT_EQ(s.entries.size(), 6u);
    const std::uint8_t kinds[] = {0, 1, 2, 1, 2, 3};
    const std::uint8_t types[] = {0x45, 0x00, 'K', 0x3b, ',', '/'};
    const std::int32_t offsets[] = {0, 6, 22, 23, 33, 34};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.entries[i].kind, kinds[i]) << i;
        EXPECT_EQ(s.entries[i].type, types[i]) << i;
        EXPECT_EQ(s.entries[i].offset, offsets[i]) << i;
    }
    EXPECT_EQ(s.entries[0].tags.size(), 2u);
    EXPECT_EQ(s.entries[0].tags[1].offset, 3);
    EXPECT_TRUE(s.entries[2].tags.empty());
    // The first of the three 16-bit values is stored little-endian, so -5 appears as 0xfb.
    EXPECT_EQ(s.entries[3].tags[0].value[0], 0xfb);
    // endOffset is one past the terminator at 34. The bytes after it do not count.
    EXPECT_EQ(s.endOffset, 35u);
}

TEST(LevelScript, PlacingTagsAreCopied) {
    LevelScriptWriter w;
    // Every placing tag is also kept as an ordinary tag, so the entry holds six tags besides its
    // copies.
    w.chunk(0x07).position(1, -2, 300000).rotation(1024, -1, 4095).scale(4096, 8192, -4096);
    w.player(1).tag27(68).zeroTag(0x35, 40).end().terminator();
    auto s = parseScript(w.bytes);
    const auto& e = s.entries[0];
    EXPECT_TRUE(e.hasPosition);
    EXPECT_EQ(e.position, (std::array<std::int32_t, 3>{1, -2, 300000}));
    EXPECT_TRUE(e.hasRotation);
    EXPECT_EQ(e.rotation, (std::array<std::int16_t, 3>{1024, -1, 4095}));
    EXPECT_TRUE(e.hasScale);
    EXPECT_EQ(e.scale, (std::array<std::int32_t, 3>{4096, 8192, -4096}));
    EXPECT_TRUE(e.isPlayer);
    EXPECT_TRUE(e.hasTag27);
    // tag27 is read from the tag's first two bytes, little-endian. In EdgeCases, 0x44 0x00 gives
    // 68, and the other two bytes are ignored.
    EXPECT_EQ(e.tag27, 68);
    EXPECT_EQ(e.tags.size(), 6u);
}

TEST(LevelScript, CopyRules) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> script;
        bool isPlayer;
        bool hasPosition;
        std::int32_t x;
        bool hasTag27;
    };
    auto chunk = [](std::uint8_t type, auto&& fill) {
        LevelScriptWriter w;
        w.chunk(type);
        fill(w);
        w.end().terminator();
        return w.bytes;
    };
    // Types 0x07, 0x08 and 0x0a copy the player flag, the position and tag 0x27. Types 0x09 and
    // 0x20 copy only the position, and type 0x22 copies nothing. A repeated tag replaces the
    // earlier copy.
    const Case cases[] = {
        {"player 1 sets the flag", chunk(0x07, [](auto& w) { w.player(1); }), true, false, 0, false},
        {"player 2 does not", chunk(0x07, [](auto& w) { w.player(2); }), false, false, 0, false},
        {"type 0x08 shares the rules", chunk(0x08, [](auto& w) { w.player(1).tag27(-3); }), true, false, 0,
         true},
        {"type 0x0a shares the rules", chunk(0x0a, [](auto& w) { w.position(9, 0, 0); }), false, true, 9,
         false},
        {"the last tag 0x13 wins", chunk(0x07, [](auto& w) { w.player(1).player(0); }), false, false, 0,
         false},
        {"a later 1 wins", chunk(0x07, [](auto& w) { w.player(0).player(1); }), true, false, 0, false},
        {"a later position wins", chunk(0x07, [](auto& w) { w.position(1, 0, 0).position(2, 0, 0); }), false,
         true, 2, false},
        {"type 0x09 copies the position only", chunk(0x09, [](auto& w) { w.position(5, 0, 0); }), false, true,
         5, false},
        {"type 0x20 copies the position", chunk(0x20, [](auto& w) { w.position(6, 0, 0); }), false, true, 6,
         false},
        {"type 0x22 copies nothing", chunk(0x22, [](auto& w) { w.tag27(68); }), false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = parseScript(c.script);
        const auto& e = s.entries.at(0);
        EXPECT_EQ(e.isPlayer, c.isPlayer);
        EXPECT_EQ(e.hasPosition, c.hasPosition);
        EXPECT_EQ(e.position[0], c.x);
        EXPECT_EQ(e.hasTag27, c.hasTag27);
        // When tag 0x27 is not copied, its field stays 0.
        if (!c.hasTag27) {
            EXPECT_EQ(e.tag27, 0);
        }
    }
    // A type 0x09 chunk never sets the player flag (tag 0x13 is refused there).
    LevelScriptWriter w;
    w.chunk(0x09).player(1).end().terminator();
    EXPECT_EQ(test::errorOf([&] { parseScript(w.bytes); }),
              "levelscript: unknown tag 0x13 in chunk type 0x09 at offset 0x2");
}

TEST(LevelScript, Failures) {
    auto w = [] { return LevelScriptWriter{}; };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> script;
        std::string message;
        // A flag of 0 means the levels' dialect. Rows that give 1 test the other dialect.
        int flag = 0;
    };
    // Truncation reports the offset where the next byte was needed. When a tag's value is cut
    // short, the error instead names the tag's own offset.
    const Case cases[] = {
        {"empty", {}, "levelscript: truncated at offset 0x0"},
        {"no terminator", bytesOf(",K,"), "levelscript: truncated at offset 0x3"},
        {"lone chunk marker", bytesOf(",-"), "levelscript: truncated at offset 0x2"},
        {"lone leading marker", bytesOf("-"), "levelscript: truncated at offset 0x1"},
        {"leading chunk without end", bytesOf("-E\x01"), "levelscript: truncated at offset 0x3"},
        {"leading chunk lacks its value", bytesOf("-E"), "levelscript: tag 0x45 at offset 0x1 truncated"},
        {"last chunk lacks its end", w().chunk(0x29).texture(1, 2).bytes,
         "levelscript: truncated at offset 0xb"},
        {"E chunk after the start", w().textureChunk(0, 0).chunk('E').raw({0, '.', '/'}).bytes,
         "levelscript: unknown chunk type 0x45 at offset 0xd"},
        {"-E after a leading -x is a chunk type error", bytesOf("-\x29.-E\x01./"),
         "levelscript: unknown chunk type 0x45 at offset 0x4"},
        {"chunk type without table", w().command('K').chunk(0x4a).end().terminator().bytes,
         "levelscript: unknown chunk type 0x4a at offset 0x2"},
        {"chunk type 0xff", w().chunk(0xff).bytes, "levelscript: unknown chunk type 0xff at offset 0x1"},
        {"unknown command", bytesOf(",,.x"), "levelscript: unknown command 0x2e at offset 0x2"},
        {"unknown command byte 0", {0}, "levelscript: unknown command 0x00 at offset 0x0"},
        {"refused tag", w().chunk(0x20).player(1).end().terminator().bytes,
         "levelscript: unknown tag 0x13 in chunk type 0x20 at offset 0x2"},
        {"refused tag in leading chunk", w().leadingChunk(1).tag(0x46, {1, 2}).end().terminator().bytes,
         "levelscript: unknown tag 0x46 in chunk type 0x45 at offset 0x3"},
        {"tag value runs past the end", w().command(',').chunk(0x05).tag(0x06, {1, 2}).bytes,
         "levelscript: tag 0x06 at offset 0x3 truncated"},
        {"tag value ends exactly at the end", w().chunk(0x05).tag(0x06, {1, 2, 3}).bytes,
         "levelscript: truncated at offset 0x6"},
        {"other dialect: chunks have no tables", bytesOf(",\x29-."),
         "levelscript: unknown chunk type 0x29 at offset 0x1", 1},
        {"other dialect: no commands", bytesOf("K."), "levelscript: unknown command 0x4b at offset 0x0", 1},
        {"other dialect: slash is no terminator", bytesOf("/"),
         "levelscript: unknown command 0x2f at offset 0x0", 1},
        {"other dialect: empty", {}, "levelscript: truncated at offset 0x0", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { parseScript(c.script, c.flag); }), c.message) << c.name;
}

TEST(LevelScript, BytesAfterTerminatorAreIgnored) {
    LevelScriptWriter w;
    w.chunk(0x07).position(1, 2, 3).end().command('K').terminator();
    const auto plain = parseScript(w.bytes);
    w.raw({'-', 0xff, 0x00, 'x'});
    const auto tailed = parseScript(w.bytes);
    ASSERT_EQ(plain.entries.size(), tailed.entries.size());
    EXPECT_EQ(plain.endOffset, tailed.endOffset);
    EXPECT_EQ(tailed.entries[0].position, plain.entries[0].position);
    // The command keeps its place after the chunk even with the tail added.
    EXPECT_EQ(tailed.entries[1].type, 'K');
}

// Entries and tags together are capped at kLevelScriptMaxItems: exactly at
// the ceiling the script parses, one item more fails at that item's offset.
TEST(LevelScript, EntryAndTagCeiling) {
    // kMax-1 commas and '/' make exactly kMax entries, ending at offset kMax. Turning the '/' into
    // 'K' and appending a new '/' adds one more item, and that item's byte at offset kMax fails.
    constexpr std::size_t kMax = kLevelScriptMaxItems;
    std::vector<std::uint8_t> commands(kMax - 1, ',');
    commands.push_back('/');
    const LevelScript full = parseScript(commands);
    EXPECT_EQ(full.entries.size(), kMax);
    EXPECT_EQ(full.endOffset, kMax);
    commands.back() = 'K';
    commands.push_back('/');
    EXPECT_EQ(test::errorOf([&] { parseScript(commands); }),
              fmt::format("levelscript: more than {} entries and tags at offset 0x{:x}", kMax, kMax));

    // Tags count too: a chunk (one entry) whose kMax-th tag fails at that
    // tag's byte.
    LevelScriptWriter more;
    // The chunk is one entry at offset 0, and each player tag takes two bytes, so tag i sits at 2
    // + 2i. Tag kMax-1 is item kMax+1, at 2 + 2(kMax-1).
    more.chunk(0x07);
    for (std::size_t i = 0; i < kMax; ++i)
        more.player(1);
    more.end().terminator();
    EXPECT_EQ(
        test::errorOf([&] { parseScript(more.bytes); }),
        fmt::format("levelscript: more than {} entries and tags at offset 0x{:x}", kMax, 2 + 2 * (kMax - 1)));
}

TEST(LevelScript, OtherDialectParsesALoneTerminator) {
    // In this dialect '.' is the terminator, so "junk" after it is never read and endOffset is 1.
    auto s = parseScript(bytesOf(".junk"), 1);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].kind, kLevelScriptTerminator);
    EXPECT_EQ(s.entries[0].type, '.');
    EXPECT_EQ(s.endOffset, 1u);
    // Any flag but 1 is the levels' dialect.
    EXPECT_EQ(parseScript(bytesOf("K/"), 7).entries.size(), 2u);
    EXPECT_EQ(parseScript(bytesOf("K/"), -1).entries.size(), 2u);
}

}  // namespace
}  // namespace tn
