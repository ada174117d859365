/*
 * These tests check how mod folders become a lookup table of override files. Each test builds mod
 * folders under a private home's "mods" folder, then loads them with loadModSet in a given order.
 * It then checks which files register under which lower-case, extension-less key, which mod wins a
 * key, and which error lines are produced. The last tests cover logOverride, which prints each key
 * at most once, and activate, which moves a set into the single process-wide active set.
 */
#include "mods/mod_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "support/error_text.h"
#include "support/tools.h"
#include "support/unprivileged.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::writeText;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using Order = std::vector<std::string>;
using Conflicts = std::map<std::string, std::vector<std::string>, std::less<>>;

// Each test gets a fresh fixture, so the mods folder starts empty and nothing leaks between tests.
class ModSetTest : public ::testing::Test {
  protected:
    // Declared before root because root is built from it; members are initialised in declaration
    // order.
    IsolatedHome home;
    fs::path root = home.home() / "mods";

    // A mod folder with a valid mod.json and the given files.
    fs::path makeMod(const std::string& name, std::initializer_list<const char*> files,
                     const std::string& text = "{}") {
        const fs::path folder = root / name;
        // Every mod gets a mod.json, so a mod only fails to load when a test passes other text or
        // omits the folder.
        writeText(folder / "mod.json", text);
        // Each file's content is its own relative path, so no two files have the same bytes.
        for (const char* f : files)
            writeText(folder / f, f);
        return folder;
    }

    // An empty prefix matches every key; the tests expect the result in sorted byte order.
    static std::vector<std::string> keys(const ModSet& set) { return set.keysWithPrefix(""); }
    // Mod ids come from set.mods, so they follow load order and leave out mods that failed to
    // load.
    static std::vector<std::string> ids(const ModSet& set) {
        std::vector<std::string> out;
        for (const Info& m : set.mods)
            out.push_back(m.id);
        return out;
    }
};

// Only files under the override folders with an accepted extension register: readme.txt, LICENSE,
// a top-level textures.png and docs/textures/x.png give no key.
TEST_F(ModSetTest, RegistersOverrideFilesOnly) {
    const fs::path a =
        makeMod("a", {"Textures/ORL/L01A/12.PNG", "textures/orl/common/5.png", "models/orl/lepo.glb",
                      "animations/orl/lepo/40.gltf", "sounds/orl/l01a/3.wav", "music/rk/t1.ogg", "readme.txt",
                      "LICENSE", "textures.png", "docs/textures/x.png", "sounds/orl/l01a/4.ogg"});
    const ModSet set = loadModSet(root, Order{"a"});
    EXPECT_TRUE(set.errors.empty());
    EXPECT_EQ(ids(set), Order{"a"});
    // "Textures/ORL/L01A/12.PNG" becomes "textures/orl/l01a/12": lower case, extension dropped.
    // sounds/orl/l01a/4.ogg is absent while music/rk/t1.ogg is present, so the accepted extensions
    // depend on the top folder.
    EXPECT_EQ(keys(set), (std::vector<std::string>{"animations/orl/lepo/40", "models/orl/lepo", "music/rk/t1",
                                                   "sounds/orl/l01a/3", "textures/orl/common/5",
                                                   "textures/orl/l01a/12"}));
    const fs::path* p = set.find("textures/orl/l01a/12");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, a / "Textures/ORL/L01A/12.PNG");  // the path as walked, in its own case
    EXPECT_EQ(set.find("textures/orl/l01a/13"), nullptr);
    EXPECT_EQ(set.find("Textures/ORL/L01A/12"), nullptr);  // keys are lower case
    // files maps each key to every provider as {index into set.mods, path}; here mod "a" is index
    // 0.
    EXPECT_EQ(set.files.at("models/orl/lepo"), (std::vector<ModFile>{{0, a / "models/orl/lepo.glb"}}));
}

// Load order a then b: b provides 12 last and wins. 1.png is only in a, so a still provides it.
TEST_F(ModSetTest, LaterModsWin) {
    const fs::path a = makeMod("a", {"textures/orl/l01a/12.png", "textures/orl/l01a/1.png"});
    const fs::path b = makeMod("b", {"textures/orl/l01a/12.png", "models/rk/x.gltf"});
    const ModSet set = loadModSet(root, Order{"a", "b"});
    EXPECT_EQ(*set.find("textures/orl/l01a/12"), b / "textures/orl/l01a/12.png");
    EXPECT_EQ(*set.find("textures/orl/l01a/1"), a / "textures/orl/l01a/1.png");
    // conflicts lists, for each key with more than one provider, the mod ids in load order.
    EXPECT_EQ(conflicts(set), (Conflicts{{"textures/orl/l01a/12", {"a", "b"}}}));

    // Swapping the order swaps the winner and the order of ids in the conflict.
    const ModSet reversed = loadModSet(root, Order{"b", "a"});
    EXPECT_EQ(*reversed.find("textures/orl/l01a/12"), a / "textures/orl/l01a/12.png");
    EXPECT_EQ(conflicts(reversed), (Conflicts{{"textures/orl/l01a/12", {"b", "a"}}}));
}

// A mod id listed twice loads twice, and each entry gets its own index.
TEST_F(ModSetTest, SameModTwiceAroundAnother) {
    const fs::path a = makeMod("a", {"textures/orl/l01a/12.png"});
    const fs::path b = makeMod("b", {"textures/orl/l01a/12.png"});
    const ModSet set = loadModSet(root, Order{"a", "b", "a"});
    EXPECT_EQ(ids(set), (Order{"a", "b", "a"}));
    // Indices 0, 1 and 2 follow the order entries; the second "a" is last, so a wins over b.
    EXPECT_EQ(set.files.at("textures/orl/l01a/12"),
              (std::vector<ModFile>{{0, a / "textures/orl/l01a/12.png"},
                                    {1, b / "textures/orl/l01a/12.png"},
                                    {2, a / "textures/orl/l01a/12.png"}}));
    EXPECT_EQ(conflicts(set), (Conflicts{{"textures/orl/l01a/12", {"a", "b", "a"}}}));
}

// Within one mod, files that give one key are met in byte order of their
// paths and the last one wins, whatever order they were created in.
TEST_F(ModSetTest, OneKeyTwiceInOneModIsDecidedByPathOrder) {
    // The two mods create the same colliding files in opposite orders; results must not depend on
    // creation order.
    const fs::path one = makeMod("one", {"models/orl/x.gltf", "models/orl/x.glb", "textures/orl/l01a/3.png",
                                         "Textures/orl/L01A/3.PNG", "music/orl/t.wav", "music/orl/t.ogg"});
    const fs::path two = makeMod("two", {"models/orl/x.glb", "models/orl/x.gltf", "Textures/orl/L01A/3.PNG",
                                         "textures/orl/l01a/3.png", "music/orl/t.ogg", "music/orl/t.wav"});
    for (const auto& [name, folder] : {std::pair{"one", one}, std::pair{"two", two}}) {
        SCOPED_TRACE(name);
        const ModSet set = loadModSet(root, Order{name});
        // ".glb" sorts before ".gltf" byte by byte, so x.gltf comes last and wins.
        EXPECT_EQ(set.files.at("models/orl/x"), (std::vector<ModFile>{{0, folder / "models/orl/x.glb"},
                                                                      {0, folder / "models/orl/x.gltf"}}));
        // 'T' (0x54) sorts before 't' (0x74), so the lower-case path is met last and wins.
        EXPECT_EQ(*set.find("textures/orl/l01a/3"), folder / "textures/orl/l01a/3.png");
        // "t.ogg" sorts before "t.wav", so the .wav file wins.
        EXPECT_EQ(*set.find("music/orl/t"), folder / "music/orl/t.wav");
        EXPECT_TRUE(conflicts(set).empty());  // one mod is no conflict
    }
}

// "ghost" has no folder, "badgame" names an unknown game and "broken" holds invalid JSON; only
// "good" loads.
TEST_F(ModSetTest, ModsThatDoNotLoadProvideNothing) {
    makeMod("badgame", {"textures/orl/l01a/1.png"}, R"({"game":"psx"})");
    makeMod("broken", {"textures/orl/l01a/2.png"}, "{");
    makeMod("good", {"textures/orl/l01a/3.png"}, R"({"game":"orl"})");
    const ModSet set = loadModSet(root, Order{"ghost", "badgame", "broken", "good"});
    EXPECT_EQ(ids(set), Order{"good"});
    // There is one error per failed mod, in load order.
    ASSERT_EQ(set.errors.size(), 3u);
    EXPECT_EQ(set.errors[0], "mod ghost: no mod.json");
    EXPECT_EQ(set.errors[1], "mod badgame: game must be orl, rk or both (got 'psx')");
    // rfind at position 0 tests only the prefix; the rest of the text comes from the JSON
    // library's parse message.
    EXPECT_EQ(set.errors[2].rfind("mod broken: mod.json: [json.exception.parse_error.101]", 0), 0u)
        << set.errors[2];
    EXPECT_EQ(keys(set), (std::vector<std::string>{"textures/orl/l01a/3"}));
    // Indices count only loaded mods, so "good", fourth in the order, is index 0.
    EXPECT_EQ(set.files.at("textures/orl/l01a/3")[0].mod, 0u);
}

// Names from the load order are joined onto the mods folder: each must be one
// folder inside it. Every bad name below points at a loadable mod, so a name
// that slipped through would register files.
TEST_F(ModSetTest, NamesThatLeaveTheModsFolderAreRefused) {
    const fs::path outside = home.home() / "outside";
    writeText(outside / "mod.json", "{}");
    writeText(outside / "textures/orl/l01a/1.png", "x");
    makeMod("a/nested", {"textures/orl/l01a/2.png"});
    // If "" or "." were accepted, the mods folder itself would load and register 3.png.
    writeText(root / "mod.json", "{}");  // the mods folder itself as a mod
    writeText(root / "textures/orl/l01a/3.png", "x");
    makeMod("ok", {"textures/orl/l01a/4.png"});

    const Order order{
        "", ".", "..", "../outside", outside.string(), "a/nested", "ok/", std::string("ok\0x", 4), "ok"};
    const ModSet set = loadModSet(root, order);
    EXPECT_EQ(ids(set), Order{"ok"});
    EXPECT_EQ(keys(set), (std::vector<std::string>{"textures/orl/l01a/4"}));
    const std::string why = "not a folder name inside the mods folder";
    // Every bad name is refused with the same reason. "a/nested" is refused although a loadable
    // mod sits there.
    EXPECT_EQ(set.errors, (std::vector<std::string>{
                              "mod : " + why,
                              "mod .: " + why,
                              "mod ..: " + why,
                              "mod ../outside: " + why,
                              fmt::format("mod {}: {}", outside.string(), why),
                              "mod a/nested: " + why,
                              "mod ok/: " + why,
                              std::string("mod ok\0x: ", 10) + why,
                          }));
}

TEST_F(ModSetTest, LinkedFilesCountWithTheirTargetInsideTheMod) {
    const fs::path a = makeMod("a", {"store/hero.png", "textures/orl/l01a/real.png"});
    // The target lies outside the mod, so a link to it must add no key.
    writeText(home.home() / "secret.png", "x");
    fs::create_directories(a / "textures/orl/l01a");
    // Inside the mod: the key is the target's path (store/hero has none).
    fs::create_symlink(a / "textures/orl/l01a/real.png", a / "textures/orl/l01a/alias.png");
    // The target store/hero.png is under no override folder, so this link gives no key.
    fs::create_symlink(a / "store/hero.png", a / "textures/orl/l01a/hero.png");
    // Outside the mod: no key at all.
    fs::create_symlink(home.home() / "secret.png", a / "textures/orl/l01a/7.png");
    // Dangling: not a regular file.
    fs::create_symlink(a / "nothing.png", a / "textures/orl/l01a/8.png");
    // A linked folder is not entered.
    writeText(home.home() / "elsewhere/9.png", "x");
    // This link points at a folder holding 9.png; 9.png must not appear.
    fs::create_directory_symlink(home.home() / "elsewhere", a / "textures/orl/l02a");

    const ModSet set = loadModSet(root, Order{"a"});
    // 7.png, 8.png, hero.png and the linked l02a folder all give no key.
    EXPECT_EQ(keys(set), (std::vector<std::string>{"textures/orl/l01a/real"}));
    // Both the link and the file register under the target's key, with the
    // paths as walked: alias.png comes before real.png.
    EXPECT_EQ(set.files.at("textures/orl/l01a/real"),
              (std::vector<ModFile>{{0, a / "textures/orl/l01a/alias.png"},
                                    {0, a / "textures/orl/l01a/real.png"}}));
}

// The mod folder itself may be a link into another place.
TEST_F(ModSetTest, ModFolderReachedThroughALink) {
    writeText(home.home() / "store/real/mod.json", "{}");
    writeText(home.home() / "store/real/textures/orl/l01a/1.png", "x");
    fs::create_directories(root);
    fs::create_directory_symlink(home.home() / "store/real", root / "linked");
    const ModSet set = loadModSet(root, Order{"linked"});
    EXPECT_EQ(ids(set), Order{"linked"});
    // The found path goes through the link under root and is not the resolved target path.
    EXPECT_EQ(*set.find("textures/orl/l01a/1"), root / "linked/textures/orl/l01a/1.png");
}

// What cannot be examined while classifying a file is not hidden: a link
// that loops fails the way the file system library reports it.
TEST_F(ModSetTest, ClassificationErrorsEscape) {
    const fs::path a = makeMod("a", {"textures/orl/l01a/1.png"});
    // The relative link names itself, so resolving it loops.
    fs::create_symlink("loop.png", a / "textures/orl/l01a/loop.png");
    // errorOf runs the lambda and returns the text of the filesystem_error it throws; loadModSet
    // does not catch it.
    EXPECT_EQ(test::errorOf<fs::filesystem_error>([&] { (void)loadModSet(root, Order{"a"}); }),
              fmt::format("filesystem error: status: Too many levels of symbolic links [{}]",
                          (a / "textures/orl/l01a/loop.png").string()));
}

TEST_F(ModSetTest, UnreadableFolders) {
    makeMod("a", {"textures/orl/a/1.png", "textures/orl/b/2.png", "textures/orl/c/3.png"});
    makeMod("shut", {"textures/orl/l01a/1.png"});
    // Home is opened to other users so the unprivileged run can reach the mods folder.
    fs::permissions(home.home(), fs::perms(0755));
    // The 0700 folder belongs to the test user, so the unprivileged run cannot list it.
    fs::permissions(root / "a/textures/orl/b", fs::perms(0700));
    // Searchable but not listable: mod.json can be read, the files not found.
    fs::permissions(root / "shut", fs::perms(0711));
    // The lambda runs unprivileged and sends back only a summary string, because the set itself
    // stays in that run.
    const std::string seen = test::runUnprivileged([&] {
        const ModSet set = loadModSet(root, Order{"a", "shut"});
        std::string out = fmt::format("mods {} errors {}:", set.mods.size(), set.errors.size());
        for (const std::string& k : set.keysWithPrefix(""))
            out += " " + k;
        return out;
    });
    // The walk of "a" ends at the folder it cannot read; "shut" loads empty.
    EXPECT_EQ(seen, "mods 2 errors 0: textures/orl/a/1");
}

// The prefix is a plain string prefix and does not stop at folder boundaries.
TEST_F(ModSetTest, KeysWithPrefix) {
    makeMod("a", {"animations/orl/12/1.gltf", "animations/orl/12/20.glb", "animations/orl/120/1.gltf",
                  "animations/orl/1/1.gltf", "models/orl/12.gltf"});
    const ModSet set = loadModSet(root, Order{"a"});
    EXPECT_EQ(set.keysWithPrefix("animations/orl/12/"),
              (std::vector<std::string>{"animations/orl/12/1", "animations/orl/12/20"}));
    // Without the trailing slash, "animations/orl/12" also matches "animations/orl/120/1".
    EXPECT_EQ(
        set.keysWithPrefix("animations/orl/12"),
        (std::vector<std::string>{"animations/orl/12/1", "animations/orl/12/20", "animations/orl/120/1"}));
    EXPECT_EQ(set.keysWithPrefix("models/"), (std::vector<std::string>{"models/orl/12"}));
    EXPECT_TRUE(set.keysWithPrefix("textures/").empty());
    EXPECT_TRUE(set.keysWithPrefix("z").empty());
    // The five files give five distinct keys.
    EXPECT_EQ(set.keysWithPrefix("").size(), 5u);
}

// logOverride is called on a const set yet changes logged, so logged must be a mutable member.
TEST_F(ModSetTest, LogOverrideReportsEachKeyOnce) {
    const fs::path a = makeMod("a", {"textures/orl/l01a/12.png"});
    const ModSet set = loadModSet(root, Order{"a"});
    CaptureStderr();
    set.logOverride("textures/orl/l01a/12");
    set.logOverride("textures/orl/l01a/12");
    set.logOverride("swap/orl:lepo/l01a/3");  // no provider: recorded, silent
    set.logOverride("swap/orl:lepo/l01a/3");
    // Only the first call for a provided key prints, giving the key and the winning path.
    EXPECT_EQ(GetCapturedStderr(), fmt::format("tovrin: mod override textures/orl/l01a/12 <- {}\n",
                                               (a / "textures/orl/l01a/12.png").string()));
    EXPECT_EQ(set.logged,
              (std::set<std::string, std::less<>>{"swap/orl:lepo/l01a/3", "textures/orl/l01a/12"}));
}

// The active set is one object for the whole process, handed out by
// reference; activating moves a set's content into it.
static_assert(std::is_same_v<decltype(activeModSet()), ModSet&>);

// activate prints each load error to stderr, then moves the whole set into the active one.
TEST_F(ModSetTest, ActivateMovesTheWholeSet) {
    const fs::path a = makeMod("a", {"textures/orl/l01a/12.png"});
    // Both "ghost" and ".." fail, so activation has two error lines to print.
    ModSet set = loadModSet(root, Order{"ghost", "a", ".."});
    set.logOverride("anims/orl:lepo:40");

    CaptureStderr();
    set.activate();
    EXPECT_EQ(GetCapturedStderr(),
              "tovrin: mod ghost: no mod.json\n"
              "tovrin: mod ..: not a folder name inside the mods folder\n");
    // After the move the source is empty, including the keys already logged.
    EXPECT_TRUE(set.mods.empty());
    EXPECT_TRUE(set.errors.empty());
    EXPECT_TRUE(set.files.empty());
    EXPECT_TRUE(set.logged.empty());

    const ModSet& active = activeModSet();
    // activeModSet returns the same object on every call.
    EXPECT_EQ(&active, &activeModSet());
    EXPECT_EQ(ids(active), Order{"a"});
    EXPECT_EQ(active.errors, (std::vector<std::string>{"mod ghost: no mod.json",
                                                       "mod ..: not a folder name inside the mods folder"}));
    EXPECT_EQ(*active.find("textures/orl/l01a/12"), a / "textures/orl/l01a/12.png");
    EXPECT_EQ(active.logged, (std::set<std::string, std::less<>>{"anims/orl:lepo:40"}));

    // Activating the active set itself prints its lines again and keeps it.
    CaptureStderr();
    // A set activated onto itself prints again but loses nothing.
    activeModSet().activate();
    EXPECT_EQ(GetCapturedStderr(),
              "tovrin: mod ghost: no mod.json\n"
              "tovrin: mod ..: not a folder name inside the mods folder\n");
    EXPECT_EQ(ids(active), Order{"a"});
    EXPECT_EQ(*active.find("textures/orl/l01a/12"), a / "textures/orl/l01a/12.png");

    // A later activation replaces everything in the same object.
    ModSet empty;
    // A default set has nothing, so activating it clears the active set, including logged.
    empty.activate();
    EXPECT_EQ(&active, &activeModSet());
    EXPECT_TRUE(active.mods.empty());
    EXPECT_TRUE(active.errors.empty());
    EXPECT_TRUE(active.files.empty());
    EXPECT_TRUE(active.logged.empty());
    EXPECT_EQ(active.find("textures/orl/l01a/12"), nullptr);
}

}  // namespace
}  // namespace tn::mods
