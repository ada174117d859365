// Mod validation: a valid mod made from this project's own export (models,
// animations, world), ImageMagick PNGs and a sox WAV; every finding comes from
// a copy of it with one thing changed.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gltf/level_export.h"
#include "mods/info.h"
#include "mods/validate.h"
#include "scene/orl/scene_builder.h"
#include "scene/rk/scene_builder.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/image_tools.h"
#include "support/orl_level_writer.h"
#include "support/pcm_tools.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn::mods {

// Google Test finds this overload through argument-dependent lookup, so it must stay in tn::mods
// and outside the anonymous namespace. Failed comparisons of Issue vectors then print each entry
// as {file | message | error or warning}.
void PrintTo(const Issue& issue, std::ostream* os) {
    *os << "{" << issue.file << " | " << issue.message << " | " << (issue.error ? "error" : "warning") << "}";
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::shellQuote;

// The expected texts are compared in full with what validate produces, so any change to a message
// there must be repeated here word for word.
constexpr const char* kIgnored = "ignored: not a known override path (see docs/MODDING.md)";
constexpr const char* kAnimLayout = "expected animations/<game>/<model id>/<anim id>.gltf (anim id = number)";
constexpr const char* kNoParts =
    "no part<N> nodes: animations cannot drive this file (keep the exported node names)";

// Issue is built in aggregate order (file, message, error flag), so this makes a finding with the
// flag false.
Issue warning(std::string file, std::string message) {
    return {std::move(file), std::move(message), false};
}
// Same as warning but with the error flag set; EXPECT_EQ compares the flag too, so a warning never
// matches an error with the same text.
Issue error(std::string file, std::string message) {
    return {std::move(file), std::move(message), true};
}

// The files of the valid mod that get checks, in walk order.
const std::vector<std::string> kCheckedFiles = {"animations/orl/lepo/2.gltf", "models/orl/l01a/world.gltf",
                                                "models/orl/lepo.gltf",       "music/orl/track1.ogg",
                                                "sounds/orl/l01a/3.wav",      "textures/orl/common/9.png",
                                                "textures/orl/l01a/117.png"};

// Needs sox on the PATH and skips or fails through requireTool otherwise. The parent folders are
// made first. sox then synthesises 0.01 s of a 440 Hz sine from null input at 8000 Hz, mono, 16
// bit (80 samples), and the .wav name selects a RIFF/WAVE container.
void wav(const fs::path& file) {
    test::requireTool("sox");
    fs::create_directories(file.parent_path());
    test::runOrThrow("sox -n -r 8000 -c 1 -b 16 " + shellQuote(file.string()) + " synth 0.01 sine 440");
}
void aiff(const fs::path& file) {
    test::requireTool("sox");
    fs::create_directories(file.parent_path());
    test::runOrThrow("sox -n -r 8000 -c 1 -b 16 -t aiff " + shellQuote(file.string()) +
                     " synth 0.01 sine 440");
}
// ImageMagick writes a 2x2 red image. The "format:" prefix chooses the encoding independently of
// the extension, so passing "gif" yields a GIF stored under a .png name.
void png(const fs::path& file, const std::string& format = "png") {
    fs::create_directories(file.parent_path());
    test::magickConvert("-size 2x2 xc:red " + shellQuote(format + ":" + file.string()));
}

// Parses the whole file; malformed JSON throws from json::parse, which fails the calling test.
json readJson(const fs::path& file) {
    return json::parse(test::readText(file));
}
// Creates the parent folders and writes the compact dump() form. The validator's findings must not
// depend on the original formatting of an edited file.
void writeJson(const fs::path& file, const json& doc) {
    fs::create_directories(file.parent_path());
    test::writeText(file, doc.dump());
}
// Read, change in memory, then write back, so a case can alter a copied export without rebuilding
// it.
void editJson(const fs::path& file, const std::function<void(json&)>& change) {
    json doc = readJson(file);
    change(doc);
    writeJson(file, doc);
}
// Default copy_file options throw if the target already exists, so each destination must be new
// within a fresh mod copy.
void copyFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
}

// Renames every node whose name is `from`.
void renameNode(json& doc, const std::string& from, const std::string& to) {
    // value("name", "") treats unnamed nodes as having an empty name, so they are left alone
    // unless `from` is empty.
    for (json& node : doc["nodes"])
        if (node.value("name", "") == from)
            node["name"] = to;
}

// Calls of the provider, and the one level it has.
struct Levels {
    // The scene handed back for the one level the provider knows; run sets it before every
    // validation.
    const Scene* scene = nullptr;
    // Every call in order, including calls that return nullptr, so tests can check how often and
    // with which key a level was requested.
    std::vector<std::pair<GameId, std::string>> calls;
};
// Matches the level key exactly as "l01a", so the validator must pass the lower-cased key. The
// call is recorded before matching, so misses are logged as well.
const Scene* provideLevel(void* context, GameId game, const std::string& level) {
    auto* levels = static_cast<Levels*>(context);
    levels->calls.emplace_back(game, level);
    return game == GameId::orl && level == "l01a" ? levels->scene : nullptr;
}

// The exported scene and the assembled valid mod are built once for the whole suite and shared
// read-only. Each test gets its own TempDir and provider log, so changes to a copy never reach
// another test.
class Validate : public ::testing::Test {
  protected:
    // Static members cannot be set up by a constructor here, so they are raw pointers created now
    // and deleted in TearDownTestSuite. The valid mod mixes files copied from the project's own
    // export with generated PNG, WAV and placeholder files.
    static void SetUpTestSuite() {
        scene_ = new Scene(test::makeExportScene(GameId::orl, "L01A"));
        base_ = new test::TempDir();
        const fs::path exported = *base_ / "export";
        // The export goes into a sibling folder of the mod, and only the three glTF files copied
        // below are taken from it.
        exportModels(*scene_, exported, nullptr, 0);

        const fs::path mod = *base_ / "good-mod";
        // game "orl" matches the second folder of every file, which is what keeps the per-file
        // game warnings away.
        test::writeText(mod / "mod.json", R"({"name": "Good", "game": "orl"})");
        test::writeText(mod / "README.md", "read me\n");
        test::writeText(mod / "LICENSE", "licence\n");
        copyFile(exported / "models/orl/lepo.gltf", mod / "models/orl/lepo.gltf");
        copyFile(exported / "animations/orl/lepo/2.gltf", mod / "animations/orl/lepo/2.gltf");
        copyFile(exported / "models/orl/l01a/world.gltf", mod / "models/orl/l01a/world.gltf");
        // Texture 117 has to be an id in the scene's level, since the valid mod is expected to
        // have no findings.
        png(mod / "textures/orl/l01a/117.png");
        png(mod / "textures/orl/common/9.png");  // no level has texture 9: common files are not compared
        wav(mod / "sounds/orl/l01a/3.wav");
        // Only the path of a music file is checked, so placeholder text is enough.
        test::writeText(mod / "music/orl/track1.ogg", "not looked at");
    }
    // The TempDir is deleted before the scene it was exported from; the scene is only plain data
    // at this point.
    static void TearDownTestSuite() {
        delete base_;
        delete scene_;
    }

    // A fresh copy of the valid mod, in a folder of the given name.
    fs::path copyMod(const std::string& name = "good-mod") {
        // fs::copy recursive into a fresh folder under dir_. Copying twice to the same name in one
        // test would throw on the existing files, which is why EachFinding removes each copy.
        const fs::path mod = dir_ / name;
        fs::copy(*base_ / "good-mod", mod, fs::copy_options::recursive);
        return mod;
    }
    // Sets the scene before each run because a test may leave levels_.scene null. The mod info is
    // loaded from disk every time, so edits made just before are seen.
    std::vector<Issue> run(const fs::path& mod) {
        levels_.scene = scene_;
        return validate(loadInfo(mod), provideLevel, &levels_);
    }
    // The suite's temporary root, holding export/ and good-mod/ side by side.
    const fs::path& exported() const { return base_->path(); }

    // Shared by every test of the suite; owned here and freed in TearDownTestSuite.
    static Scene* scene_;
    static test::TempDir* base_;
    // Per-test folder for copies and hand-made mods; removed with the fixture after each test.
    test::TempDir dir_;
    Levels levels_;
};
// Null until SetUpTestSuite runs, and deleted again after the last test of the suite.
Scene* Validate::scene_ = nullptr;
test::TempDir* Validate::base_ = nullptr;

TEST_F(Validate, ValidModHasNoFindings) {
    const fs::path mod = copyMod();
    // An exact empty vector: not even a warning may appear for the unmodified mod.
    EXPECT_EQ(run(mod), std::vector<Issue>{});
    // Asked for the level of the world file and of the level texture, each
    // time (validation keeps no cache), with the level as in the key.
    const std::vector<std::pair<GameId, std::string>> calls = {{GameId::orl, "l01a"}, {GameId::orl, "l01a"}};
    // One call for world.gltf and one for textures/orl/l01a/117.png, in walk order. The common/
    // texture and the l01a sound make no call.
    EXPECT_EQ(levels_.calls, calls);
    // Without a provider nothing needs a level.
    EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr), std::vector<Issue>{});
}

// Every field of mod.json is optional: with no game, no files and no id the mod still has no
// findings.
TEST_F(Validate, OnlyModJsonHasNoFindings) {
    test::writeText(dir_ / "bare/mod.json", "{}");
    EXPECT_EQ(run(dir_ / "bare"), std::vector<Issue>{});
}

// The missing mod.json is reported first, then the walk still covers the remaining files.
TEST_F(Validate, FolderWithoutModJsonIsStillWalked) {
    test::writeText(dir_ / "loose/notes.txt", "x");
    EXPECT_EQ(run(dir_ / "loose"),
              (std::vector<Issue>{error("mod.json", "no mod.json"), warning("notes.txt", kIgnored)}));
}

// One finding (or one group of findings) per row, each from the valid mod
// with one thing changed.
struct Case {
    // Shown by SCOPED_TRACE so a failure names its row.
    const char* name;
    // Edits the fresh copy; `outside` is a separate temporary folder for files that must not be
    // inside the mod.
    std::function<void(const fs::path& mod, const fs::path& outside)> change;
    // The exact, ordered findings expected after the change; an empty vector means the change must
    // be accepted silently.
    std::vector<Issue> expected;
    // Name of the copied folder, since the mod id is taken from it when mod.json has none or a
    // different one.
    const char* folder = "good-mod";
};

// One warning for each checked file, in the same walk order as kCheckedFiles, because the
// comparison is order-sensitive.
std::vector<Issue> perCheckedFile(const std::string& message) {
    std::vector<Issue> out;
    for (const std::string& file : kCheckedFiles)
        out.push_back(warning(file, message));
    return out;
}

// Rows run in this order, but each starts from its own copy, so no row depends on an earlier one.
std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"NoModJson",
                 [](const fs::path& mod, const fs::path&) { fs::remove(mod / "mod.json"); },
                 {error("mod.json", "no mod.json")}});
    {
        // The game value is case-sensitive, so "ORL" is refused. Each file is then still compared
        // with the raw text, giving one mismatch warning per checked file after the mod.json
        // error.
        std::vector<Issue> want = {error("mod.json", "game must be orl, rk or both (got 'ORL')")};
        for (const Issue& i : perCheckedFile("file for orl in a ORL mod"))
            want.push_back(i);
        c.push_back({"UnknownGame",
                     [](const fs::path& mod, const fs::path&) {
                         test::writeText(mod / "mod.json", R"({"game": "ORL"})");
                     },
                     want});
    }
    // Differs from the folder name only in letter case, which is still reported; the folder name
    // wins.
    c.push_back(
        {"IdDiffers",
         [](const fs::path& mod, const fs::path&) {
             test::writeText(mod / "mod.json", R"({"id": "Good-Mod", "game": "orl"})");
         },
         {warning("mod.json",
                  "id 'Good-Mod' differs from the folder name 'good-mod' (the folder name is used)")}});
    // A non-string id is passed over without any finding and the folder name is used.
    c.push_back({"IdNotAString",
                 [](const fs::path& mod, const fs::path&) {
                     test::writeText(mod / "mod.json", R"({"id": 7, "game": "orl"})");
                 },
                 {}});
    // No change to the files: only the blank in the folder name, now the id, triggers the warning.
    c.push_back({"FolderNameWithBlank",
                 [](const fs::path&, const fs::path&) {},
                 {warning("mod.json", "id should only use letters, digits, '-', '_' and '.'")},
                 "good mod"});
    // A letter outside ASCII: only ASCII letters count, whatever the locale.
    c.push_back({"FolderNameWithAccent",
                 [](const fs::path&, const fs::path&) {},
                 {warning("mod.json", "id should only use letters, digits, '-', '_' and '.'")},
                 "g\xc3\xa9od"});
    // Capital letters, '_', '-' and '.' are all allowed in an id.
    c.push_back({"FolderNameAllowedMarks", [](const fs::path&, const fs::path&) {}, {}, "Good_Mod-2.0"});
    // Every file under an orl folder is flagged once when mod.json names the other game.
    c.push_back(
        {"OtherGame",
         [](const fs::path& mod, const fs::path&) { test::writeText(mod / "mod.json", R"({"game": "rk"})"); },
         perCheckedFile("file for orl in a rk mod")});
    // Only notes.txt and a nested mod.json are flagged. Extra files beside glTF files, anything
    // under docs/, and a differently cased readme at the root pass without a finding.
    c.push_back({"NotAnOverridePath",
                 [](const fs::path& mod, const fs::path&) {
                     test::writeText(mod / "notes.txt", "x");
                     test::writeText(mod / "sub/mod.json", "{}");
                     test::writeText(mod / "models/orl/buffer.bin", "x");  // beside glTF files: accepted
                     test::writeText(mod / "docs/License.txt", "x");
                     test::writeText(mod / "readme.md", "x");
                 },
                 {warning("notes.txt", kIgnored), warning("sub/mod.json", kIgnored)}});
    // "both" is a valid game in mod.json but not as a folder name; each file's folder must name
    // one game.
    c.push_back({"SecondFolder",
                 [](const fs::path& mod, const fs::path&) {
                     copyFile(mod / "textures/orl/l01a/117.png", mod / "textures/both/l01a/117.png");
                 },
                 {error("textures/both/l01a/117.png", "second folder must be orl or rk")}});
    // Not decoded: its content is no image at all.
    c.push_back(
        {"TextureLayout",
         [](const fs::path& mod, const fs::path&) {
             // A non-numeric id and a path one level too deep. Both are layout errors, reported in
             // byte order, so "5/6.png" comes before "x.png".
             test::writeText(mod / "textures/orl/l01a/x.png", "x");
             test::writeText(mod / "textures/orl/l01a/5/6.png", "x");
         },
         {error("textures/orl/l01a/5/6.png", "expected textures/<game>/<level|common>/<texture id>.png"),
          error("textures/orl/l01a/x.png", "expected textures/<game>/<level|common>/<texture id>.png")}});
    // The decode error text comes from the PNG reader and is reported as an error.
    c.push_back({"TextureNotDecodable",
                 [](const fs::path& mod, const fs::path&) { png(mod / "textures/orl/l01a/5.png", "gif"); },
                 {error("textures/orl/l01a/5.png", "bad PNG: unknown image type")}});
    // A well-formed texture whose id the level lacks is only a warning.
    c.push_back({"TextureUnknownId",
                 [](const fs::path& mod, const fs::path&) { png(mod / "textures/orl/l01a/99.png"); },
                 {warning("textures/orl/l01a/99.png", "unknown texture id 99 in l01a")}});
    // Leading zeros are kept, so "0117" is not matched with texture 117.
    c.push_back({"TextureIdComparedAsText",
                 [](const fs::path& mod, const fs::path&) { png(mod / "textures/orl/l01a/0117.png"); },
                 {warning("textures/orl/l01a/0117.png", "unknown texture id 0117 in l01a")}});
    // Judged by its lower-cased key, reported in the case on disk.
    c.push_back({"TextureLetterCase",
                 [](const fs::path& mod, const fs::path&) {
                     // Upper-case folders and extension still map to the l01a level; 117 is found
                     // there, and only 98 is reported.
                     png(mod / "Textures/ORL/L01A/117.PNG");
                     png(mod / "Textures/ORL/L01A/98.PNG");
                 },
                 {warning("Textures/ORL/L01A/98.PNG", "unknown texture id 98 in l01a")}});
    // The sound index must be a number.
    c.push_back({"SoundLayout",
                 [](const fs::path& mod, const fs::path&) { wav(mod / "sounds/orl/l01a/first.wav"); },
                 {error("sounds/orl/l01a/first.wav", "expected sounds/<game>/<level>/<index>.wav")}});
    // Valid layout, wrong container: only the header error.
    c.push_back({"SoundHeader",
                 [](const fs::path& mod, const fs::path&) { aiff(mod / "sounds/orl/l01a/4.wav"); },
                 {error("sounds/orl/l01a/4.wav", "not a RIFF/WAVE file")}});
    // Both checks run on one file, layout first, then header.
    c.push_back({"SoundLayoutAndHeader",
                 [](const fs::path& mod, const fs::path&) { aiff(mod / "sounds/orl/l01a/first.wav"); },
                 {error("sounds/orl/l01a/first.wav", "expected sounds/<game>/<level>/<index>.wav"),
                  error("sounds/orl/l01a/first.wav", "not a RIFF/WAVE file")}});
    // The first 12 bytes of a real WAV, one short.
    c.push_back({"SoundShorterThanHeader",
                 [](const fs::path& mod, const fs::path&) {
                     // 3.wav stays intact; the truncated 11-byte copy goes to 5.wav so only it is
                     // flagged.
                     auto bytes = test::readBytes(mod / "sounds/orl/l01a/3.wav");
                     bytes.resize(11);
                     test::writeBytes(mod / "sounds/orl/l01a/5.wav", bytes);
                 },
                 {error("sounds/orl/l01a/5.wav", "not a RIFF/WAVE file")}});
    // Music files sit directly under the game folder, with no level folder.
    c.push_back(
        {"MusicLayout",
         [](const fs::path& mod, const fs::path&) { test::writeText(mod / "music/orl/l01a/track.ogg", "x"); },
         {error("music/orl/l01a/track.ogg", "expected music/<game>/<track>.ogg|wav")}});
    // A complete GLB is built outside the mod, then only its first 40 bytes are copied into it.
    // That keeps the 12-byte GLB header and the 8-byte JSON chunk header, while the chunk's
    // declared length runs past the 20 bytes left.
    c.push_back({"GlbTruncated",
                 [](const fs::path& mod, const fs::path& outside) {
                     test::GltfBuilder b;
                     // One triangle; the node named part1 keeps the part check satisfied, so the
                     // truncation is the only possible finding.
                     const std::vector<float> p = {0, 0, 0, 100, 0, 0, 0, 100, 0};
                     // Component type 5126 is FLOAT in glTF, with three VEC3 positions.
                     b.accessor(b.floats(p), 5126, "VEC3", 3);
                     b.doc["meshes"] =
                         json::array({{{"name", "object0"},
                                       {"primitives", json::array({{{"attributes", {{"POSITION", 0}}}}})}}});
                     b.doc["nodes"] = json::array({{{"name", "part1"}, {"mesh", 0}}});
                     test::writeBytes(outside / "whole.glb", test::glbFile(b.forGlb(), b.bin));
                     fs::create_directories(mod / "models/orl");
                     test::runOrThrow("head -c 40 " + shellQuote((outside / "whole.glb").string()) + " > " +
                                      shellQuote((mod / "models/orl/broken.glb").string()));
                 },
                 {error("models/orl/broken.glb", "cannot read glTF: glb: truncated chunk")}});
    c.push_back(
        {"WorldNodeBeyondMeshes",
         [](const fs::path& mod, const fs::path&) {
             // The level has 3 meshes, indices 0 to 2. Index 3 is already out of range, and the
             // largest 64-bit value still parses and is out of range. "#4" has no index before '#'
             // and so is no world node at all.
             editJson(mod / "models/orl/l01a/world.gltf", [](json& d) {
                 d["nodes"].push_back({{"name", "7#wall"}});
                 d["nodes"].push_back({{"name", "3#x#y"}});
                 d["nodes"].push_back({{"name", "#4"}});  // no index: not a world node
                 d["nodes"].push_back({{"name", "18446744073709551615#max"}});
             });
         },
         {warning("models/orl/l01a/world.gltf", "node 7#wall: l01a has only 3 meshes"),
          warning("models/orl/l01a/world.gltf", "node 3#x#y: l01a has only 3 meshes"),
          warning("models/orl/l01a/world.gltf", "node 18446744073709551615#max: l01a has only 3 meshes")}});
    // An index past unsigned long makes the import refuse the whole file, and
    // so validation: the findings made before it stay.
    c.push_back({"WorldNodeIndexTooLong",
                 [](const fs::path& mod, const fs::path&) {
                     // The overflowing index stops reading after the warning for 7#wall, so
                     // 8#after never gives a finding.
                     editJson(mod / "models/orl/l01a/world.gltf", [](json& d) {
                         d["nodes"].push_back({{"name", "7#wall"}});
                         d["nodes"].push_back({{"name", "18446744073709551616#big"}});
                         d["nodes"].push_back({{"name", "8#after"}});
                     });
                 },
                 {warning("models/orl/l01a/world.gltf", "node 7#wall: l01a has only 3 meshes"),
                  error("models/orl/l01a/world.gltf", "cannot read glTF: stoul")}});
    // A valid glTF whose only node has no "<index>#" prefix is an error, not a warning.
    c.push_back({"WorldWithoutIndexedNodes",
                 [](const fs::path& mod, const fs::path&) {
                     writeJson(
                         mod / "models/orl/l01a/world.gltf",
                         {{"asset", {{"version", "2.0"}}}, {"nodes", json::array({{{"name", "floor"}}})}});
                 },
                 {error("models/orl/l01a/world.gltf",
                        "no '<index>#<name>' nodes: keep the exported world node names")}});
    // Renaming part1 leaves part2, so the model still has parts and only the gap is a warning.
    c.push_back({"ModelMissingPart",
                 [](const fs::path& mod, const fs::path&) {
                     editJson(mod / "models/orl/lepo.gltf", [](json& d) { renameNode(d, "part1", "hip"); });
                 },
                 {warning("models/orl/lepo.gltf", "missing part nodes: part1")}});
    // With no part nodes and no mesh named like the export's "object…" meshes, the model cannot be
    // animated, which is an error.
    c.push_back({"ModelWithoutPartsOrObjects",
                 [](const fs::path& mod, const fs::path&) {
                     editJson(mod / "models/orl/lepo.gltf", [](json& d) {
                         renameNode(d, "part1", "hip");
                         renameNode(d, "part2", "knee");
                         for (json& m : d["meshes"])
                             m["name"] = "obj";
                     });
                 },
                 {error("models/orl/lepo.gltf", kNoParts)}});
    // The clip list is present but empty; an animation file needs at least one clip.
    c.push_back({"AnimationWithoutClip",
                 [](const fs::path& mod, const fs::path&) {
                     editJson(mod / "animations/orl/lepo/2.gltf",
                              [](json& d) { d["animations"] = json::array(); });
                 },
                 {error("animations/orl/lepo/2.gltf", "no animation in the file")}});
    // The copy keeps valid content, so only the non-numeric name is an error.
    c.push_back({"AnimationNotNumbered",
                 [](const fs::path& mod, const fs::path&) {
                     copyFile(mod / "animations/orl/lepo/2.gltf", mod / "animations/orl/lepo/walk.gltf");
                 },
                 {error("animations/orl/lepo/walk.gltf", kAnimLayout)}});
    // An animation file needs a model id folder between the game and the file.
    c.push_back({"AnimationOutsideModelFolder",
                 [](const fs::path& mod, const fs::path&) {
                     copyFile(mod / "animations/orl/lepo/2.gltf", mod / "animations/orl/2.gltf");
                 },
                 {error("animations/orl/2.gltf", kAnimLayout)}});
    // The file name must be digits only, whatever their number; a name that
    // only starts with digits is refused.
    c.push_back({"AnimationNamesOfDigitsOnly",
                 [](const fs::path& mod, const fs::path&) {
                     // Very large digit-only names, even past 64 bits, are accepted. Only the two
                     // names mixing in other characters are refused, listed in byte order ("2a"
                     // before "40_run").
                     for (const char* name : {"65535", "65536", "99999999999999999999999", "40_run", "2a"})
                         copyFile(mod / "animations/orl/lepo/2.gltf",
                                  mod / "animations/orl/lepo" / (std::string(name) + ".gltf"));
                 },
                 {error("animations/orl/lepo/2a.gltf", kAnimLayout),
                  error("animations/orl/lepo/40_run.gltf", kAnimLayout)}});
    // "orl:" and "rk:" with an empty id, and "orl:lepo", are accepted. The key without a colon and
    // the "both:" key are refused. The errors come out in sorted key order, not in the order
    // written.
    c.push_back({"SwapKeys",
                 [](const fs::path& mod, const fs::path&) {
                     test::writeText(
                         mod / "mod.json",
                         R"({"game": "orl", "swap": {"orl:": "a", "rk:": "b", "rk": "c", "both:12": "d",
                                         "orl:lepo": "l01a/12"}})");
                 },
                 {error("mod.json", "swap key 'both:12' must be orl:<id> or rk:<id>"),
                  error("mod.json", "swap key 'rk' must be orl:<id> or rk:<id>")}});
    // The loader gives a link out of the mod no key; nothing outside is read.
    c.push_back({"LinkOutOfTheMod",
                 [](const fs::path& mod, const fs::path& outside) {
                     // The linked PNG is valid, yet the link leads out of the mod and gets the
                     // plain ignored warning, with no texture check.
                     png(outside / "5.png");
                     fs::create_symlink(outside / "5.png", mod / "textures/orl/l01a/5.png");
                 },
                 {warning("textures/orl/l01a/5.png", kIgnored)}});
    // A link inside the mod counts as its target, which the walk checks too.
    c.push_back({"LinkInsideTheMod",
                 [](const fs::path& mod, const fs::path&) {
                     // The link resolves to textures/orl/l01a/117.png, a known id; common textures
                     // are not compared, so nothing is reported.
                     fs::create_symlink("../l01a/117.png", mod / "textures/orl/common/5.png");
                 },
                 {}});
    return c;
}

// The outside folder is a new TempDir for each row and is removed at the end of its iteration. The
// mod copy is removed explicitly so the next row can copy to the same folder name.
TEST_F(Validate, EachFinding) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir outside;
        const fs::path mod = copyMod(c.folder);
        c.change(mod, outside.path());
        EXPECT_EQ(run(mod), c.expected);
        fs::remove_all(mod);
    }
}

// ---- glTF checks on documents built here ----------------------------------------

struct ModelDoc {
    // One triangle spanning 100 units on two axes, inside both scale limits.
    std::vector<float> positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
    // The triangle count is count / 3 when indices are set, otherwise positions / 9.
    std::uint64_t indexCount = 0;  // 0: no indices
    // Written as nodes without a mesh, ahead of the drawing nodes.
    std::vector<std::string> nodeNames = {"part1"};
    std::string meshName = "object0";
    // Each use adds a node named "draw" that references mesh 0; triangles are counted once per
    // such node.
    int meshUses = 1;  // nodes that draw the mesh
};

// The node list is the named nodes first, then the drawing nodes. The single named clip lets the
// same document stand as an animation file.
void writeModel(const fs::path& file, const ModelDoc& m) {
    test::GltfBuilder b;
    // A FLOAT VEC3 accessor with one element per three position values.
    b.accessor(b.floats(m.positions), 5126, "VEC3", m.positions.size() / 3);
    json primitive = {{"attributes", {{"POSITION", 0}}}};
    if (m.indexCount != 0)
        primitive["indices"] =
            b.accessor(-1, 5123, "SCALAR", m.indexCount);  // all zeros: only its count matters
    b.doc["meshes"] = json::array({{{"name", m.meshName}, {"primitives", json::array({primitive})}}});
    b.doc["nodes"] = json::array();
    for (const std::string& name : m.nodeNames)
        b.doc["nodes"].push_back({{"name", name}});
    for (int i = 0; i < m.meshUses; ++i)
        b.doc["nodes"].push_back({{"name", "draw"}, {"mesh", 0}});
    // Present so an animation file written from this passes the "no animation in the file" check.
    b.doc["animations"] = json::array({{{"name", "anim2"}}});
    writeJson(file, b.withDataUri());
}

// Checks the limits on both sides: more than 20000 triangles, and an extent below 5 or above 50000
// units. Each limit value itself passes.
TEST_F(Validate, ModelNumbers) {
    // The common tail of every scale warning; the number before it is printed with one decimal.
    const std::string scale = " units (originals are PS1 units, ~100..2000 for a character)";
    struct Row {
        const char* name;
        ModelDoc doc;
        std::vector<std::string> messages;
    };
    // Worked limits: 60000 indices are 20000 triangles (none too many), and 60003 are 20001. 9 *
    // 20001 floats are 20001 triangles. 30003 indices drawn by two nodes are 10001 * 2 = 20002.
    // Extent is the largest minus the smallest of all position values, so -1 and 50000 give
    // 50001.0.
    const std::vector<Row> rows = {
        {"ExactlyMaxTriangles", {.indexCount = 60000}, {}},
        {"OneTriangleMore",
         {.indexCount = 60003},
         {"20001 triangles: more than 20000 may slow the game down"}},
        // Without indices every nine position values are one triangle.
        {"NoIndices",
         {.positions = std::vector<float>(9 * 20001, 50.0f)},
         {"20001 triangles: more than 20000 may slow the game down"}},
        {"MeshCountedPerNode",
         {.indexCount = 30003, .meshUses = 2},
         {"20002 triangles: more than 20000 may slow the game down"}},
        {"ExtentFive", {.positions = {0, 0, 0, 5, 0, 0, 0, 1, 0}}, {}},
        {"ExtentBelowFive",
         {.positions = {0, 0, 0, 4.5f, 0, 0, 0, 1, 0}},
         {"scale looks off: mesh extent 4.5" + scale}},
        {"Extent50000", {.positions = {0, 0, 0, 0, 0, 50000, 0, 1, 0}}, {}},
        {"ExtentAbove50000",
         {.positions = {0, -1, 0, 0, 0, 50000, 0, 1, 0}},
         {"scale looks off: mesh extent 50001.0" + scale}},
        {"PartGap", {.nodeNames = {"part1", "part2", "part4"}}, {"missing part nodes: part3"}},
        {"PartsWithDuplicate", {.nodeNames = {"part1", "part2", "part3", "part4", "part2.1"}}, {}},
        {"PartZeroIsNoPart", {.nodeNames = {"part0", "part1"}}, {}},
        {"ObjectMeshWithoutParts", {.nodeNames = {}}, {}},
        {"NoPartsNoObjects", {.nodeNames = {"hip"}, .meshName = "body"}, {kNoParts}},
        {"OnlyPartZero", {.nodeNames = {"part0"}, .meshName = "body"}, {kNoParts}},
    };
    // The mod folder is rebuilt and removed each row so no model from an earlier row is walked.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path mod = dir_ / "numbers";
        test::writeText(mod / "mod.json", "{}");
        writeModel(mod / "models/orl/m.gltf", row.doc);
        std::vector<Issue> want;
        for (const std::string& m : row.messages)
            want.push_back({"models/orl/m.gltf", m, m == kNoParts});
        EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr), want);
        fs::remove_all(mod);
    }
}

// The public sample models, as a modder might drop them into a mod: without
// the exported node names they are errors; with their meshes renamed to the
// export's "object…" names they pass the part checks and get the size checks,
// whose expected findings Python computes from its own decoding of the
// accessors.
constexpr const char* kExpectSizes = R"py(
import json, struct, sys
sys.path.insert(0, sys.argv[1])
from gltf_accessors import accessors

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]

out = []
for rel in sys.argv[3:]:
    path = sys.argv[2] + "/" + rel
    doc = json.load(open(path))
    values = accessors(path)
    triangles, lo, hi = 0, 1e30, -1e30
    for node in doc.get("nodes", []):
        if "mesh" not in node:
            continue
        for prim in doc["meshes"][node["mesh"]].get("primitives", []):
            pos = values[prim["attributes"]["POSITION"]][1]
            if "indices" in prim:
                triangles += doc["accessors"][prim["indices"]]["count"] // 3
            else:
                triangles += len(pos) // 9
            for v in pos:
                lo, hi = min(lo, v), max(hi, v)
    if triangles > 20000:
        out.append([rel, "%d triangles: more than 20000 may slow the game down" % triangles])
    if hi > lo:
        extent = f32(f32(hi) - f32(lo))
        if extent > 50000 or extent < 5:
            out.append([rel, "scale looks off: mesh extent %.1f units (originals are PS1 units, "
                             "~100..2000 for a character)" % extent])
print(json.dumps(out))
)py";

// Each sample is placed twice. As a numbered animation, with no part nodes, it gives only the
// kNoParts error. As a model with meshes renamed "object<i>", it passes the part checks and gets
// only the size findings that the Python script computes.
TEST_F(Validate, SampleModels) {
    const std::vector<std::string> samples = {
        "Box",          "BoxAnimated",  "BoxTextured",           "MultipleScenes",
        "RiggedSimple", "SimpleMeshes", "TriangleWithoutIndices"};
    const fs::path mod = dir_ / "samples";
    test::writeText(mod / "mod.json", "{}");
    std::vector<std::string> renamed;
    std::vector<Issue> want;
    for (const std::string& name : samples) {
        const fs::path sample = test::gltfSamplesDir() / name / (name + ".gltf");
        // As they come: no part nodes, no object meshes.
        const std::string plain = "animations/orl/" + name + "/1.gltf";
        // animations/orl/<sample>/1.gltf has valid layout, so the part check is the only finding
        // expected for it.
        copyFile(sample, mod / plain);
        want.push_back(error(plain, kNoParts));
        // Meshes named as the export names them.
        const std::string model = "models/orl/" + name + ".gltf";
        copyFile(sample, mod / model);
        // Meshes are renamed by array position, object0 upward, to match the export's naming.
        editJson(mod / model, [](json& d) {
            for (std::size_t i = 0; i < d["meshes"].size(); ++i)
                d["meshes"][i]["name"] = "object" + std::to_string(i);
        });
        renamed.push_back(model);
    }
    // Arguments: the folder holding gltf_accessors, the mod root, then each renamed model path
    // relative to it.
    std::string args =
        shellQuote((test::sourceDir() / "tests/support").string()) + " " + shellQuote(mod.string());
    for (const std::string& r : renamed)
        args += " " + shellQuote(r);
    // The script prints a JSON list of [file, message] pairs, triangles before scale for each
    // file.
    for (const json& finding :
         json::parse(test::runPython(dir_.path(), "expect_sizes.py", kExpectSizes, args)))
        want.push_back(warning(finding[0].get<std::string>(), finding[1].get<std::string>()));
    // Walk order: animations/ before models/, names in byte order.
    std::stable_sort(want.begin(), want.end(),
                     [](const Issue& a, const Issue& b) { return a.file < b.file; });
    // Without this the test would also pass if the samples raised no size finding at all.
    ASSERT_GT(want.size(), samples.size());  // the size checks found something to say
    EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr), want);
}

// A mesh named object0 is enough for a model, but an animation file still needs part nodes.
TEST_F(Validate, AnimationFileNeedsParts) {
    const fs::path mod = dir_ / "anim";
    test::writeText(mod / "mod.json", "{}");
    writeModel(mod / "animations/orl/m/2.gltf", {.nodeNames = {}});
    EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr),
              std::vector<Issue>{error("animations/orl/m/2.gltf", kNoParts)});
}

// Many missing numbers are named up to a limit, then counted: a name such as
// part2000000000 must not build a message of two billion names.
TEST_F(Validate, ManyMissingPartsAreCounted) {
    const fs::path mod = dir_ / "gaps";
    test::writeText(mod / "mod.json", "{}");
    // Parts 1, 40 and 2147483647 leave 2..39 and 41..2147483646 missing.
    writeModel(mod / "models/orl/m.gltf", {.nodeNames = {"part1", "part40", "part2147483647"}});
    std::string want = "missing part nodes:";
    // The first 32 missing numbers, part2 to part33, are named.
    for (int n = 2; n <= 33; ++n)
        want += " part" + std::to_string(n);
    // 6 more below 40, then 41 to 2147483646.
    want += " and " + std::to_string(6ull + (2147483646ull - 41ull + 1ull)) + " more";
    // The count is 6 (34..39) plus 2147483606 (41..2147483646), which gives "and 2147483612 more".
    EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr),
              std::vector<Issue>{warning("models/orl/m.gltf", want)});
}

// A document that cannot be read yields one error and suppresses every other check of that file.
TEST_F(Validate, MalformedDocumentsAreOneError) {
    struct Row {
        const char* name;
        std::function<void(json&)> change;
        std::string message;
    };
    // nodes[1] is the single drawing node, since the default model has part1 first. There is one
    // mesh and, with no indices, one accessor, so 3 and 9 are out of range.
    const std::vector<Row> rows = {
        {"MeshIndexFraction", [](json& d) { d["nodes"][1]["mesh"] = 0.5; },
         "cannot read glTF: glTF: node mesh is not an unsigned integer"},
        {"MeshIndexOutOfRange", [](json& d) { d["nodes"][1]["mesh"] = 3; },
         "cannot read glTF: glTF: meshes index 3 out of range"},
        {"MeshesNotAnArray", [](json& d) { d["meshes"] = 5; },
         "cannot read glTF: glTF: meshes is not an array"},
        {"PositionAccessorMissing",
         [](json& d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 9; },
         "cannot read glTF: glTF: accessors index 9 out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path mod = dir_ / "bad";
        test::writeText(mod / "mod.json", "{}");
        // Starts from the default one-triangle model before each row's change.
        writeModel(mod / "models/orl/m.gltf", {});
        editJson(mod / "models/orl/m.gltf", row.change);
        EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr),
                  std::vector<Issue>{error("models/orl/m.gltf", row.message)});
        fs::remove_all(mod);
    }
}

// The 7#wall node is out of range for the level, but with no level to compare against nothing is
// reported.
TEST_F(Validate, WorldWithoutLevelIsNotCompared) {
    const fs::path mod = copyMod();
    editJson(mod / "models/orl/l01a/world.gltf", [](json& d) { d["nodes"].push_back({{"name", "7#wall"}}); });
    EXPECT_EQ(validate(loadInfo(mod), nullptr, nullptr), std::vector<Issue>{});
    // A provider that has no such level: the same.
    levels_.scene = nullptr;
    EXPECT_EQ(validate(loadInfo(mod), provideLevel, &levels_), std::vector<Issue>{});
}

// Levels of both games, written with the level writers and built by the
// scene builders: the game folder chooses the game id, and the level name as
// stored ("L02B") is matched through its lower-cased key.
struct TwoLevels {
    Scene orl;
    Scene rk;
    std::vector<std::pair<GameId, std::string>> calls;
};
// Keys are matched lower-cased, while the scenes were built from "L02B" and "R3".
const Scene* provideTwoLevels(void* context, GameId game, const std::string& level) {
    auto* levels = static_cast<TwoLevels*>(context);
    levels->calls.emplace_back(game, level);
    if (game == GameId::orl && level == "l02b")
        return &levels->orl;
    if (game == GameId::rk && level == "r3")
        return &levels->rk;
    return nullptr;
}

// Each game has one texture. For ORL it is id 5. For RK it is the 7 paired with the TIM's offset
// in the list, so 5 is the unknown id there.
TEST_F(Validate, LevelsOfBothGames) {
    TwoLevels levels;
    {
        test::OrlLevelWriter w;
        w.texture(5, test::writeTim(test::tim16Bit(2, 2, {0x7fff, 0x001f, 0x03e0, 0x7c00})));
        levels.orl = buildOrlScene(w.parse(), "L02B");
    }
    {
        test::RkLevelWriter w;
        const test::RkBlockRef tim = w.add(3, test::writeTim(test::tim16Bit(2, 2, {1, 2, 3, 4})));
        w.stream.timList({{tim.offset, 7}}).end();
        levels.rk = buildRkScene(w.parse(), "R3", 1.0);
    }
    // Guards that each builder produced exactly one texture, so the findings below test the lookup
    // and not the builders.
    ASSERT_EQ(levels.orl.textures.size(), 1u);
    ASSERT_EQ(levels.rk.textures.size(), 1u);

    const fs::path mod = dir_ / "both";
    test::writeText(mod / "mod.json", "{}");
    png(mod / "textures/orl/l02b/5.png");
    png(mod / "textures/orl/l02b/7.png");
    png(mod / "textures/rk/r3/5.png");
    png(mod / "textures/rk/r3/7.png");
    EXPECT_EQ(validate(loadInfo(mod), provideTwoLevels, &levels),
              (std::vector<Issue>{warning("textures/orl/l02b/7.png", "unknown texture id 7 in l02b"),
                                  warning("textures/rk/r3/5.png", "unknown texture id 5 in r3")}));
    // Each level is asked for once per texture file, with no caching, in walk order: orl before
    // rk.
    const std::vector<std::pair<GameId, std::string>> calls = {
        {GameId::orl, "l02b"}, {GameId::orl, "l02b"}, {GameId::rk, "r3"}, {GameId::rk, "r3"}};
    EXPECT_EQ(levels.calls, calls);
}

// ---- the file system ------------------------------------------------------------------

// A FIFO is no regular file: passed over, never opened (opening it would wait
// for a writer). As mod.json it makes the mod unusable, and nothing hangs.
TEST_F(Validate, FifosAreNeverOpened) {
    const fs::path mod = copyMod();
    // The FIFO has a valid sound path but is not a regular file, so it is skipped and gives no
    // finding.
    ASSERT_EQ(::mkfifo((mod / "sounds/orl/l01a/5.wav").c_str(), 0600), 0);
    EXPECT_EQ(run(mod), std::vector<Issue>{});
    fs::remove(mod / "mod.json");
    // A FIFO as mod.json counts as absent instead of blocking on open.
    ASSERT_EQ(::mkfifo((mod / "mod.json").c_str(), 0600), 0);
    EXPECT_EQ(run(mod), std::vector<Issue>{error("mod.json", "no mod.json")});
}

// A file whose type cannot be read leaves validate as the file system's
// error, for the caller to report.
TEST_F(Validate, LinkLoopEscapes) {
    const fs::path mod = copyMod();
    // The link points to itself, so asking for its type fails with too many levels of links, and
    // the error leaves validate as an exception.
    fs::create_symlink("loop.png", mod / "textures/orl/l01a/loop.png");
    EXPECT_THROW(run(mod), fs::filesystem_error);
}

TEST_F(Validate, UnreadableFolderEndsTheWalkQuietly) {
    // A regular file where the mod folder should be: nothing to walk.
    test::writeText(dir_ / "plain", "x");
    // The regular file gives no folder to walk, so the missing mod.json is the only finding.
    EXPECT_EQ(run(dir_ / "plain"), std::vector<Issue>{error("mod.json", "no mod.json")});
}

}  // namespace
}  // namespace tn::mods
