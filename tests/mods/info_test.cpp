/*
 * Tests for reading and writing a mod folder's mod.json. loadInfo takes the id from the folder
 * path's last component and fills in the documented keys, with defaults: the name falls back to
 * the id and game is "both". It reports problems as text in Info::error rather than throwing.
 * saveInfo writes a pretty-printed file through a temporary file that is renamed into place, and
 * returns an error string that is empty on success. The ModInfo fixture gives each test an
 * isolated home, and SaveModInfo adds a complete record to save.
 */
#include "mods/info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::readText;
using test::writeText;

using SwapMap = std::map<std::string, std::string, std::less<>>;
using AnimMap = std::map<std::string, std::uint16_t, std::less<>>;

// The parser's own message for text it refuses, taken from the JSON library
// directly: loadInfo must pass it on after "mod.json: ".
std::string parserMessage(const std::string& text) {
    // Exceptions are enabled and comments are not skipped, so the comment cases in
    // ParseErrorsCarryTheParserMessage fail here just as loadInfo must fail on them.
    try {
        const nlohmann::json doc = nlohmann::json::parse(text, nullptr, true, false);
        // A text that parses returns a marker without the parse_error prefix, so the rfind check
        // in the test fails loudly instead of matching by accident.
        return "(parsed " + doc.dump() + ")";
    } catch (const std::exception& e) {
        return e.what();
    }
}

class ModInfo : public ::testing::Test {
  protected:
    IsolatedHome home;
    // Declared after home, so home is already built when this path is computed from it; the last
    // component makes the expected id "Cool_Mod".
    fs::path mod = home.home() / "mods" / "Cool_Mod";

    // Each call writes the text as mod.json before loading it, so every case of a loop reuses the
    // same folder.
    Info loadWith(const std::string& text) {
        writeText(mod / "mod.json", text);
        return loadInfo(mod);
    }
};

// A document that is not an object, such as an array, string or null, yields the defaults with no
// error. A key of the wrong type is skipped as if absent.
TEST_F(ModInfo, ReadsKeysAndDefaults) {
    struct Case {
        const char* name;
        std::string json;
        // The trailing underscore keeps the expected name apart from the case label in name.
        std::string name_, version, author, description, game, error;
        // Swap keys and values come back lower-cased, ASCII letters only; members whose value is
        // not a string are dropped.
        SwapMap swap;
        // Only unsigned integer values are kept, truncated to 16 bits: 65537 gives 1 and
        // 18446744073709551615 gives 65535. Negative, fractional, too large for 64 bits, or
        // non-number values are dropped.
        AnimMap anims;
    } cases[] = {
        {"empty array", "[]", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"string document", R"("just text")", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"null document", "null", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"empty object", "{}", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"every key",
         R"({"id":"x","name":"Neat","version":"1.2","author":"Ann","description":"d\u00e9","game":"rk",)"
         R"("swap":{"rk:7":"l02a/3"},"anims":{"rk:7:40":12}})",
         "Neat",
         "1.2",
         "Ann",
         "d\xc3\xa9",
         "rk",
         "",
         {{"rk:7", "l02a/3"}},
         {{"rk:7:40", 12}}},
        {"empty name takes the id", R"({"name":""})", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"upper-case game is kept and refused",
         R"({"name":"N","game":"ORL","author":"A","swap":{"orl:1":"x"}})",
         "N",
         "",
         "A",
         "",
         "ORL",
         "game must be orl, rk or both (got 'ORL')",
         {{"orl:1", "x"}},
         {}},
        {"empty game is refused",
         R"({"game":""})",
         "Cool_Mod",
         "",
         "",
         "",
         "",
         "game must be orl, rk or both (got '')",
         {},
         {}},
        {"game of another type is ignored", R"({"game":5})", "Cool_Mod", "", "", "", "both", "", {}, {}},
        {"keys of other types are ignored",
         R"({"name":7,"version":true,"author":null,"description":["x"],"swap":[1],"anims":"x"})",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {},
         {}},
        {"keys are case-sensitive",
         R"({"Name":"N","GAME":"orl"})",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {},
         {}},
        {"a repeated key counts with its last value",
         R"({"name":"a","name":"b"})",
         "b",
         "",
         "",
         "",
         "both",
         "",
         {},
         {}},
        {"swap is lower-cased",
         R"({"swap":{"ORL:12":"Models/ORL/X.gltf","orl:5":7,"orl:6":null}})",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {{"orl:12", "models/orl/x.gltf"}},
         {}},
        // "A" sorts before "a", so the lower-case member is met last and wins.
        {"swap names differing in case",
         R"({"swap":{"a":"lower","A":"UPPER"}})",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {{"a", "lower"}},
         {}},
        // Bytes of 0x80 and above are not letters: they stay as they are.
        {"lower-casing is ASCII only",
         "{\"swap\":{\"\xc3\x89T\xc3\xa9\":\"\xc3\x80Z\"}}",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {{"\xc3\x89t\xc3\xa9", "\xc3\x80z"}},
         {}},
        {"anims keep unsigned integers as written",
         R"({"anims":{"A":65537,"b":-1,"c":1.5,"d":"7","e":true,"f":2,"g":-0,"h":1e2,"i":0,)"
         R"("j":18446744073709551615,"k":18446744073709551616,"l":null}})",
         "Cool_Mod",
         "",
         "",
         "",
         "both",
         "",
         {},
         {{"a", 1}, {"f", 2}, {"i", 0}, {"j", 65535}}},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's label.
        SCOPED_TRACE(c.name);
        const Info info = loadWith(c.json);
        // The id comes from the folder whatever the document says: the "every key" case sets
        // "id":"x" and still loads as Cool_Mod.
        EXPECT_EQ(info.id, "Cool_Mod");
        EXPECT_EQ(info.folder, mod);
        EXPECT_EQ(info.name, c.name_);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.author, c.author);
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(info.game, c.game);
        EXPECT_EQ(info.error, c.error);
        EXPECT_EQ(info.swap, c.swap);
        EXPECT_EQ(info.anims, c.anims);
    }
}

TEST_F(ModInfo, ParseErrorsCarryTheParserMessage) {
    // Trailing content, comments at either end, a trailing comma, an empty file, invalid UTF-8 and
    // two concatenated documents must all be refused.
    for (const std::string& text : {
             std::string(R"({"name":"x"} trailing)"),
             std::string(R"({"name":"x"} // comment)"),
             std::string(R"(/* comment */ {"name":"x"})"),
             std::string(R"({"name":"x",})"),
             std::string(""),
             std::string("{\"name\":\"\xff\"}"),  // not UTF-8
             std::string(R"({"name":"x"}{})"),
         }) {
        SCOPED_TRACE(text);
        const Info info = loadWith(text);
        const std::string expected = "mod.json: " + parserMessage(text);
        EXPECT_EQ(expected.rfind("mod.json: [json.exception.parse_error.", 0), 0u);
        EXPECT_EQ(info.error, expected);
        // Nothing after the syntax error is filled in.
        EXPECT_EQ(info.name, "");
        EXPECT_EQ(info.game, "both");
    }
}

TEST_F(ModInfo, NoModJson) {
    fs::create_directories(mod);
    Info info = loadInfo(mod);
    EXPECT_EQ(info.error, "no mod.json");
    EXPECT_EQ(info.id, "Cool_Mod");
    // Without a file the id is still set, but the name is not filled in from it.
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.game, "both");

    // Folder missing altogether.
    info = loadInfo(home.home() / "nowhere");
    EXPECT_EQ(info.error, "no mod.json");
    // The id still comes from the path even when nothing exists there.
    EXPECT_EQ(info.id, "nowhere");
}

// Only a regular file is read as mod.json: a FIFO would block the reader
// forever, a device like /dev/zero never ends, a folder cannot be read.
TEST_F(ModInfo, ModJsonThatIsNotARegularFile) {
    fs::create_directories(mod);
    const fs::path file = mod / "mod.json";

    fs::create_directory(file);
    // A folder in place of mod.json counts the same as a missing file.
    EXPECT_EQ(loadInfo(mod).error, "no mod.json");
    fs::remove(file);

    // ASSERT, because without the FIFO the next check would test a missing file instead.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    EXPECT_EQ(loadInfo(mod).error, "no mod.json");
    fs::remove(file);

    // The link is followed, and the character device it reaches is refused because it is not a
    // regular file.
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(loadInfo(mod).error, "no mod.json");
    fs::remove(file);

    // A link to a regular file is read through.
    writeText(home.home() / "elsewhere.json", R"({"name":"Linked"})");
    // A link whose target is a regular file passes the check, so the type is judged on the link's
    // target.
    fs::create_symlink(home.home() / "elsewhere.json", file);
    const Info linked = loadInfo(mod);
    EXPECT_EQ(linked.error, "");
    EXPECT_EQ(linked.name, "Linked");
}

TEST_F(ModInfo, SizeCap) {
    // Exactly at the cap: an object padded with blanks still loads.
    const std::string object = R"({"name":"Big"})";
    // The object is 14 bytes, so 4194290 spaces bring the text exactly to the cap.
    std::string text = object + std::string(kMaxModJsonSize - object.size(), ' ');
    // Ties the constant to 4 MiB, so the message expected below names the same number.
    ASSERT_EQ(text.size(), 4u * 1024 * 1024);
    Info info = loadWith(text);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.name, "Big");

    text += ' ';
    // One byte over the cap is refused before parsing, leaving the name empty.
    info = loadWith(text);
    EXPECT_EQ(info.error, "mod.json: larger than 4194304 bytes");
    EXPECT_EQ(info.name, "");
}

// Unknown keys are parsed too: deep nesting must neither overflow the stack
// while parsing nor while the document is freed.
TEST_F(ModInfo, DeeplyNestedUnknownKey) {
    const std::size_t depth = 1'000'000;
    // About two million bracket bytes, which stays under the 4194304-byte cap, so the parser is
    // really reached.
    const Info info =
        loadWith(R"({"name":"Deep","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.name, "Deep");
}

TEST_F(ModInfo, IdIsTheLastPathComponent) {
    writeText(mod / "mod.json", "{}");
    // A trailing separator leaves no last component: id and name are empty.
    Info info = loadInfo(fs::path(mod.string() + "/"));
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.id, "");
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.folder.string(), mod.string() + "/");

    // The folder is kept exactly as given, relative included.
    const fs::path cwd = fs::current_path();
    // The working directory is restored right after the call, so later tests run from where they
    // started.
    fs::current_path(home.home());
    info = loadInfo("mods/Cool_Mod");
    fs::current_path(cwd);
    EXPECT_EQ(info.folder.string(), "mods/Cool_Mod");
    EXPECT_EQ(info.id, "Cool_Mod");
    EXPECT_EQ(info.name, "Cool_Mod");
}

TEST(ModInfoLower, ToLowerIsAsciiOnly) {
    // '@', '[', '`' and '{' sit just outside the letter ranges and must not change.
    EXPECT_EQ(toLower("AZaz09@[`{"), "azaz09@[`{");
    EXPECT_EQ(toLower("\xc3\x89\xc0\xdf\xff"), "\xc3\x89\xc0\xdf\xff");
    // The embedded NUL shows the whole length is processed, not just the text up to the first zero
    // byte.
    EXPECT_EQ(toLower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(ModInfoFields, ReadStringField) {
    std::string target = "kept";
    // The target changes only when the document is an object, the key matches exactly and its
    // value is a string. An empty string still overwrites it.
    readStringField(nlohmann::json::parse(R"({"k":1})"), "k", target);
    EXPECT_EQ(target, "kept");
    readStringField(nlohmann::json::parse(R"(["k"])"), "k", target);
    EXPECT_EQ(target, "kept");
    readStringField(nlohmann::json::parse(R"({"K":"no"})"), "k", target);
    EXPECT_EQ(target, "kept");
    readStringField(nlohmann::json::parse(R"({"k":""})"), "k", target);
    EXPECT_EQ(target, "");
}

// ---- saveInfo

class SaveModInfo : public ModInfo {
  protected:
    // A complete record with empty swap and anims, saved to the fixture's folder.
    Info record() {
        Info info;
        info.id = "Cool_Mod";
        info.name = "Cool mod";
        info.version = "0.1";
        info.author = "Ann";
        info.description = "";
        info.game = "orl";
        info.folder = mod;
        return info;
    }
};

// Empty swap and anims maps are left out entirely, while an empty description is still written.
// Indentation is two spaces and the file ends with a newline.
TEST_F(SaveModInfo, WritesTheSixKeysInOrder) {
    ASSERT_EQ(saveInfo(record()), "");
    EXPECT_EQ(readText(mod / "mod.json"),
              "{\n"
              "  \"id\": \"Cool_Mod\",\n"
              "  \"name\": \"Cool mod\",\n"
              "  \"version\": \"0.1\",\n"
              "  \"author\": \"Ann\",\n"
              "  \"description\": \"\",\n"
              "  \"game\": \"orl\"\n"
              "}\n");
}

TEST_F(SaveModInfo, WritesSwapAnimsEscapesAndUtf8) {
    Info info = record();
    info.id = "";
    info.description = "\"q\" \\ tab\t \xc3\xa9 \x01";
    info.game = "ORL";  // written as it is: saveInfo validates nothing
    // Written in the map's key order, so orl:lepo comes before rk:2 in the output.
    info.swap = {{"rk:2", "b"}, {"orl:lepo", "l01a/12"}};
    info.anims = {{"orl:lepo:40", 12}, {"orl:lepo:41", 65535}};
    ASSERT_EQ(saveInfo(info), "");
    const std::string expected =
        "{\n"
        "  \"id\": \"\",\n"
        "  \"name\": \"Cool mod\",\n"
        "  \"version\": \"0.1\",\n"
        "  \"author\": \"Ann\",\n"
        "  \"description\": \"\\\"q\\\" \\\\ tab\\t \xc3\xa9 \\u0001\",\n"
        "  \"game\": \"ORL\",\n"
        "  \"swap\": {\n"
        "    \"orl:lepo\": \"l01a/12\",\n"
        "    \"rk:2\": \"b\"\n"
        "  },\n"
        "  \"anims\": {\n"
        "    \"orl:lepo:40\": 12,\n"
        "    \"orl:lepo:41\": 65535\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(readText(mod / "mod.json"), expected);

    // Python's json module reads the same values back.
    test::requireTool("python3");
    const fs::path script = home.home() / "check.py";
    writeText(script, R"py(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
print(list(d), d["anims"]["orl:lepo:41"], d["description"] == "\"q\" \\ tab\t \u00e9 \x01")
)py");
    // Both paths are shell-quoted because they come from the temporary home.
    const auto r = test::runCommand("python3 " + test::shellQuote(script.string()) + " " +
                                    test::shellQuote((mod / "mod.json").string()));
    EXPECT_EQ(r.exitCode, 0);
    // Python sees the eight keys in order, the largest anims value, and the escaped description
    // decoded back to the same text.
    EXPECT_EQ(r.out,
              "['id', 'name', 'version', 'author', 'description', 'game', 'swap', 'anims'] 65535 True\n");
}

TEST_F(SaveModInfo, RoundTripsThroughLoadInfo) {
    Info info = record();
    info.swap = {{"orl:lepo", "l01a/12"}};
    info.anims = {{"orl:lepo:40", 12}};
    ASSERT_EQ(saveInfo(info), "");
    // Equality holds because the record's swap entries are already lower-case, so lower-casing
    // them on load changes nothing.
    EXPECT_EQ(loadInfo(mod), info);
}

TEST_F(SaveModInfo, ReplacesModJsonAndKeepsOtherFiles) {
    // The old content is longer than the new, so bytes left over from it would show if the file
    // were not fully replaced.
    writeText(mod / "mod.json", R"({"name":"old, and much longer than the new content will be"})");
    writeText(mod / "textures/orl/common/1.png", "png");
    ASSERT_EQ(saveInfo(record()), "");
    EXPECT_EQ(loadInfo(mod).name, "Cool mod");
    EXPECT_EQ(readText(mod / "textures/orl/common/1.png"), "png");
    // Only the two files: no temporary file is left behind.
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(mod)) {
        (void)e;
        ++entries;
    }
    // Five entries: mod.json, textures, orl, common and 1.png. Anything more would be a leftover
    // temporary file.
    EXPECT_EQ(entries, 5u);  // mod.json, textures, orl, common, 1.png
}

TEST_F(SaveModInfo, CreatesMissingFolders) {
    Info info = record();
    info.folder = home.home() / "a" / "b" / "Cool_Mod";
    // Every missing parent folder is created before writing.
    ASSERT_EQ(saveInfo(info), "");
    EXPECT_EQ(loadInfo(info.folder).name, "Cool mod");
}

TEST_F(SaveModInfo, CannotCreateTheFolder) {
    writeText(home.home() / "file", "x");
    Info info = record();
    info.folder = home.home() / "file" / "Cool_Mod";
    // The message carries the system's error text for a path whose parent is a regular file.
    EXPECT_EQ(saveInfo(info), fmt::format("cannot create {}: Not a directory", info.folder.string()));
}

// The file is written beside mod.json and renamed over it, so a write that
// fails leaves the previous mod.json whole. A folder in the place of the
// temporary file makes the write fail even for root.
TEST_F(SaveModInfo, FailedWriteKeepsThePreviousFile) {
    const std::string old = R"({"name":"Old"})";
    writeText(mod / "mod.json", old);
    // The temporary name is mod.json.tmp plus the process id, and a folder there makes the write
    // fail.
    fs::create_directory(mod / fmt::format("mod.json.tmp{}", ::getpid()));
    EXPECT_EQ(saveInfo(record()), fmt::format("cannot write {}", (mod / "mod.json").string()));
    EXPECT_EQ(readText(mod / "mod.json"), old);

    // A folder named mod.json cannot be replaced either.
    fs::remove(mod / fmt::format("mod.json.tmp{}", ::getpid()));
    fs::remove(mod / "mod.json");
    // A non-empty folder named mod.json cannot be replaced by the rename.
    fs::create_directories(mod / "mod.json" / "inside");
    EXPECT_EQ(saveInfo(record()), fmt::format("cannot write {}", (mod / "mod.json").string()));
    EXPECT_TRUE(fs::exists(mod / "mod.json" / "inside"));
}

TEST_F(SaveModInfo, InvalidUtf8ThrowsBeforeWriting) {
    const std::string old = R"({"name":"Old"})";
    writeText(mod / "mod.json", old);
    Info info = record();
    info.author = "\xff";
    // Invalid UTF-8 makes the JSON library throw, and the exception escapes saveInfo instead of
    // becoming an error string. The previous mod.json stays as it was.
    EXPECT_THROW(saveInfo(info), nlohmann::json::type_error);
    EXPECT_EQ(readText(mod / "mod.json"), old);
}

}  // namespace
}  // namespace tn::mods
