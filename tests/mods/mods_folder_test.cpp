/*
 * Tests the mods-folder helpers: where the mods root is resolved from XDG_DATA_HOME and HOME, how
 * a root is listed into Info records, which names count as a single folder component, and the
 * order in which walkModFolder visits entries. Every test works inside IsolatedHome or TempDir, so
 * environment changes and files stay local to the test. Permission cases call through
 * runUnprivileged, so that a 0700 folder is really unreadable to the code under test. The walked
 * helper turns a walk into relative generic paths, so the visiting order can be compared as a
 * list.
 */
#include "mods/mods_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/tools.h"
#include "support/unprivileged.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::ScopedEnv;
using test::writeText;

// An empty XDG_DATA_HOME falls back to HOME just as an unset one does. For HOME the two differ:
// unset gives a "./" prefix, while empty gives a bare relative path.
TEST(ModsRoot, FollowsItsOwnRule) {
    struct Case {
        const char* name;
        std::optional<std::string> xdgData, home;
        const char* expected;
    } cases[] = {
        {"absolute XDG_DATA_HOME", "/d", "/h", "/d/tovrin/mods"},
        {"relative XDG_DATA_HOME counts", "x", "/h", "x/tovrin/mods"},
        {"XDG_DATA_HOME with trailing separator", "/d/", "/h", "/d/tovrin/mods"},
        {"empty XDG_DATA_HOME", "", "/h", "/h/.local/share/tovrin/mods"},
        {"unset XDG_DATA_HOME", std::nullopt, "/h", "/h/.local/share/tovrin/mods"},
        {"HOME unset", "", std::nullopt, "./.local/share/tovrin/mods"},
        {"HOME empty gives a relative path", std::nullopt, "", ".local/share/tovrin/mods"},
        {"relative HOME", std::nullopt, "rel", "rel/.local/share/tovrin/mods"},
    };
    IsolatedHome isolated;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ScopedEnv sets each variable for this case only, and a nullopt value unsets it.
        ScopedEnv env{{"XDG_DATA_HOME", c.xdgData}, {"HOME", c.home}};
        EXPECT_EQ(modsRoot().native(), c.expected);
    }
}

// modsRoot only computes the path; the check on .local shows that nothing is created on disk.
TEST(ModsRoot, CreatesNothing) {
    IsolatedHome isolated;
    EXPECT_EQ(modsRoot(), isolated.home() / ".local/share/tovrin/mods");
    EXPECT_FALSE(fs::exists(isolated.home() / ".local"));
}

// Sorting is by byte value, so ".hidden" (0x2E) comes before "Zed" (0x5A), which comes before "a"
// (0x61). Broken or invalid mods stay in the list and carry their problem in Info.error instead of
// being dropped.
TEST(ListMods, ListsFoldersWithModJsonSortedById) {
    IsolatedHome isolated;
    const fs::path root = isolated.home() / "mods";
    writeText(root / "beta/mod.json", R"({"name":"Beta"})");
    writeText(root / "Zed/mod.json", "{}");
    writeText(root / ".hidden/mod.json", "{}");
    writeText(root / "broken/mod.json", "{");
    writeText(root / "a/mod.json", R"({"game":"psx"})");
    fs::create_directories(root / "ab/mod.json");  // a folder named mod.json counts too
    fs::create_directories(root / "empty");        // no mod.json: skipped
    writeText(root / "notes.txt", "x");            // plain file: skipped
    writeText(isolated.home() / "outside/linked/mod.json", "{}");
    fs::create_directory_symlink(isolated.home() / "outside/linked", root / "link");

    // Indices used below follow the sorted ids: 2 is "a", 3 is "ab" (its mod.json is a folder), 5
    // is "broken" and 6 is the symlink.
    const std::vector<Info> mods = listMods(root);
    std::vector<std::string> ids, errors;
    for (const Info& m : mods) {
        ids.push_back(m.id);
        errors.push_back(m.error);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{".hidden", "Zed", "a", "ab", "beta", "broken", "link"}));
    ASSERT_EQ(errors.size(), 7u);
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[2], "game must be orl, rk or both (got 'psx')");
    EXPECT_EQ(errors[3], "no mod.json");
    EXPECT_EQ(errors[4], "");
    EXPECT_EQ(errors[5].rfind("mod.json: ", 0), 0u) << errors[5];
    EXPECT_EQ(errors[6], "");
    EXPECT_EQ(mods[4].name, "Beta");
    EXPECT_EQ(mods[4].folder, root / "beta");
    // A symlinked mod keeps the link's own path as its folder, not the target's path.
    EXPECT_EQ(mods[6].folder, root / "link");
}

TEST(ListMods, MissingOrUnreadableRootIsEmpty) {
    IsolatedHome isolated;
    EXPECT_TRUE(listMods(isolated.home() / "missing").empty());
    writeText(isolated.home() / "file", "x");
    EXPECT_TRUE(listMods(isolated.home() / "file").empty());
    // A folder the user cannot read.
    const fs::path root = isolated.home() / "locked";
    writeText(root / "a/mod.json", "{}");
    // 0755 on home lets the unprivileged user reach the folder. 0700 on root then denies that user
    // the listing, which must come back empty rather than throw.
    fs::permissions(isolated.home(), fs::perms(0755));
    fs::permissions(root, fs::perms(0700));
    EXPECT_EQ(test::runUnprivileged([&] { return std::to_string(listMods(root).size()); }), "0");
}

// Only one ordinary component is accepted. Dotted names other than "." and "..", spaces, UTF-8
// bytes and backslashes pass. Slashes, an empty name and an embedded NUL byte fail.
TEST(ModNameProblem, OnlyOneOrdinaryComponent) {
    const std::string bad = "not a folder name inside the mods folder";
    struct Case {
        std::string name;
        std::string problem;
    } cases[] = {
        {"cool-mod", ""},    {"Cool_Mod.v2", ""},
        {".hidden", ""},     {"...", ""},
        {"a b", ""},         {"\xc3\xa9t\xc3\xa9", ""},
        {"back\\slash", ""}, {"", bad},
        {".", bad},          {"..", bad},
        {"/abs", bad},       {"/", bad},
        {"a/b", bad},        {"../x", bad},
        {"a/", bad},         {std::string("a\0b", 3), bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modNameProblem(c.name), c.problem);
    }
}

// Paths are made relative to the walked folder and given '/' separators, so the expected lists
// read the same on any platform.
std::vector<std::string> walked(const fs::path& folder) {
    std::vector<std::string> seen;
    walkModFolder(folder, [&](const fs::directory_entry& e) {
        seen.push_back(e.path().lexically_relative(folder).generic_string());
    });
    return seen;
}

// Byte order puts "Textures" before "textures", "B.png" before "a.png", and "x.glb" before
// "x.gltf". Depth-first means a folder's contents come right after the folder and before its next
// sibling.
TEST(WalkModFolder, DepthFirstInByteOrder) {
    test::TempDir dir;
    const fs::path mod = dir / "mod";
    // Created out of order: the file system's own listing order is not ours.
    for (const char* f : {"textures/orl/b.png", "textures/orl/B.png", "Textures/x.png", "models/x.gltf",
                          "models/x.glb", "models/a/y.gltf", "mod.json", "textures/orl/a.png"})
        writeText(mod / f, "x");
    writeText(dir / "outside/z.png", "x");
    fs::create_directory_symlink(dir / "outside", mod / "linked");  // visited, not entered

    EXPECT_EQ(walked(mod), (std::vector<std::string>{
                               "Textures",
                               "Textures/x.png",
                               "linked",
                               "mod.json",
                               "models",
                               "models/a",
                               "models/a/y.gltf",
                               "models/x.glb",
                               "models/x.gltf",
                               "textures",
                               "textures/orl",
                               "textures/orl/B.png",
                               "textures/orl/a.png",
                               "textures/orl/b.png",
                           }));
}

TEST(WalkModFolder, EndsQuietlyWhereAFolderCannotBeListed) {
    test::TempDir dir;
    EXPECT_TRUE(walked(dir / "missing").empty());
    writeText(dir / "file", "x");
    EXPECT_TRUE(walked(dir / "file").empty());

    const fs::path mod = dir / "mod";
    for (const char* f : {"a/1.png", "b/2.png", "c/3.png"})
        writeText(mod / f, "x");
    // With the same permission setup as above, only "b" is unreadable to the unprivileged walk.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(mod / "b", fs::perms(0700));
    const std::string seen = test::runUnprivileged([&] {
        std::string out;
        for (const std::string& s : walked(mod))
            out += s + " ";
        return out;
    });
    // "b" itself is met; its contents and everything after it are not.
    EXPECT_EQ(seen, "a a/1.png b ");
}

// The walk does not catch what the visitor throws, so a visitor can end a walk early by throwing.
TEST(WalkModFolder, VisitorExceptionsPassThrough) {
    test::TempDir dir;
    writeText(dir / "mod/a.png", "x");
    EXPECT_THROW(
        walkModFolder(dir / "mod", [](const fs::directory_entry&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
}

}  // namespace
}  // namespace tn::mods
