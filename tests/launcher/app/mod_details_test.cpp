// The Mods page's Details tab: the conflicts of the enabled mods (order,
// winner, following ticks and moves), the selected mod's header shown as
// text, and the background validation whose newest run alone may show.
#include <gtest/gtest.h>

#include <QTextBrowser>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/launcher.h"
#include "app/mod_details.h"
#include "app/mod_validation.h"
#include "data/folders.h"
#include "data/settings.h"
#include "launcher_access.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/orl_level_writer.h"
#include "support/png_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using Issues = std::vector<tn::mods::Issue>;

void makeMod(const std::string& id, const std::string& name = "", const std::string& description = "") {
    tn::mods::Info info;
    info.folder = tn::mods::modsRoot() / id;
    info.name = name.empty() ? id : name;
    info.version = "1.0";
    info.author = "Ann";
    info.description = description;
    ASSERT_EQ(tn::mods::saveInfo(info), "");
}

std::vector<std::uint8_t> png() {
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255};
    return tn::test::pngFile(1, 1, rgba);
}

void writeLoadOrder(const std::vector<std::string>& mods) {
    tn::Settings settings;
    settings.mods = mods;
    ASSERT_EQ(tn::saveSettingsFile(settings, tn::configDir() / "settings.ini"), "");
}

int rowOf(LauncherTest& t, const std::string& id) {
    for (int r = 0; r < t.modsTable()->rowCount(); ++r)
        if (t.modsTable()->item(r, 0)->data(Qt::UserRole).toString().toStdString() == id)
            return r;
    ADD_FAILURE() << "no row " << id;
    return -1;
}

std::string shown(LauncherTest& t) {
    return t.modDetails()->toPlainText().toStdString();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Three mods providing one texture: the line lists them in load order with
// the last as the winner, follows a move and an untick, and is gone when
// fewer than two remain. The id with "&" and "<" shows as typed.
TEST(ModDetails, ConflictsFollowTheLoadOrder) {
    IsolatedHome home;
    for (const std::string id : {"a", "b", "c&<d"}) {
        makeMod(id);
        tn::test::writeBytes(tn::mods::modsRoot() / id / "textures/orl/l01a/5.png", png());
    }
    writeLoadOrder({"a", "b", "c&<d"});
    Launcher window;
    LauncherTest t(window);
    t.settle();
    const std::string folderLine = "Mods folder: " + tn::mods::modsRoot().string();
    EXPECT_TRUE(contains(shown(t), "textures/orl/l01a/5: a < b < c&<d (c&<d wins)")) << shown(t);
    EXPECT_TRUE(contains(shown(t), folderLine)) << shown(t);

    t.modsTable()->setCurrentCell(rowOf(t, "c&<d"), 0);
    window.moveModUp();
    window.moveModUp();
    t.settle();
    EXPECT_TRUE(contains(shown(t), "textures/orl/l01a/5: c&<d < a < b (b wins)")) << shown(t);

    t.modsTable()->item(rowOf(t, "a"), 0)->setCheckState(Qt::Unchecked);
    t.settle();
    EXPECT_TRUE(contains(shown(t), "textures/orl/l01a/5: c&<d < b (b wins)")) << shown(t);

    t.modsTable()->item(rowOf(t, "b"), 0)->setCheckState(Qt::Unchecked);
    t.settle();
    EXPECT_TRUE(contains(shown(t), "Conflicts (enabled mods, load order)\nnone\n" + folderLine)) << shown(t);
}

// The section and the header as HTML: ids and keys escaped like the rest,
// and a "%1" in a field left as typed.
TEST(ModDetails, HeaderAndSectionEscapeEveryField) {
    tn::mods::Info info;
    info.id = "x&<y";
    info.name = "<b>Bold</b> %2";
    info.version = "1%1";
    info.description = "d & e";
    info.author = "A'n";
    info.game = "<rk>";
    EXPECT_EQ(modHeader(info).toStdString(),
              "<h3>&lt;b&gt;Bold&lt;/b&gt; %2 1%1</h3><p>d &amp; e</p>"
              "<p>by A&#39;n · game &lt;rk&gt; · id <code>x&amp;&lt;y</code></p>");
    const ConflictMap map = {{"textures/orl/l01a/<5>", {"a&b", "c"}}};
    EXPECT_EQ(
        conflictsSection(map, "/m<ods").toStdString(),
        "<h3>Conflicts (enabled mods, load order)</h3><ul><li><code>textures/orl/l01a/&lt;5&gt;</code>: "
        "a&amp;b &lt; c (<b>c</b> wins)</li></ul><p style='color:#808096'>Mods folder: /m&lt;ods</p>");
    EXPECT_EQ(conflictsSection({}, "/m").toStdString(),
              "<h3>Conflicts (enabled mods, load order)</h3><p>none</p>"
              "<p style='color:#808096'>Mods folder: /m</p>");
}

TEST(ModDetails, IssuesHtmlColoursWordsAndEscapes) {
    EXPECT_EQ(validationIssuesHtml({}).toStdString(), "<p>no problems found</p>");
    const Issues issues = {{"a<b.png", "bad & worse", true}, {"mod.json", "it's odd", false}};
    EXPECT_EQ(validationIssuesHtml(issues).toStdString(),
              "<ul><li><span style='color:#ff6060'>error</span> <code>a&lt;b.png</code>: bad &amp; worse</li>"
              "<li><span style='color:#f8e600'>warning</span> <code>mod.json</code>: it&#39;s odd</li></ul>");
}

// Selecting a mod shows its header and "Validating…" at once, the findings
// when the run ends; no selection shows the hint.
TEST(ModDetails, SelectionShowsHeaderThenFindings) {
    IsolatedHome home;
    makeMod("m", "<b>Bold</b>", "100% %1");
    Launcher window;
    LauncherTest t(window);
    t.settle();
    EXPECT_TRUE(contains(shown(t), "Select a mod.")) << shown(t);
    std::atomic<bool> release{false};
    t.modValidator() = [&release](tn::mods::Info, tn::Settings) {
        while (!release)
            std::this_thread::yield();
        return Issues{};
    };
    t.modsTable()->setCurrentCell(0, 0);
    EXPECT_TRUE(contains(shown(t), "<b>Bold</b> 1.0\n100% %1\nby Ann · game both · id m\nValidating…"))
        << shown(t);
    release = true;
    t.settle();
    EXPECT_TRUE(contains(shown(t), "Validation\nno problems found\nConflicts")) << shown(t);
}

// Only the newest run shows: a run for another mod, or for the same mod
// before a tick, that ends last is dropped; a throwing run shows an error.
TEST(ModDetails, OnlyTheNewestRunShows) {
    IsolatedHome home;
    makeMod("a");
    makeMod("b");
    Launcher window;
    LauncherTest t(window);
    t.settle();
    // Runs are told apart by what they were given, never by start order:
    // a's runs made before any tick wait until released.
    std::atomic<bool> release{false};
    t.modValidator() = [&release](tn::mods::Info info, tn::Settings settings) {
        const bool ticked = !settings.mods.empty();
        if (info.id == "a" && !ticked)
            while (!release)
                std::this_thread::yield();
        return Issues{{(ticked ? "after-" : "before-") + info.id, "found", false}};
    };

    // a, held; then b, which ends first; then a's result arrives.
    t.modsTable()->setCurrentCell(rowOf(t, "a"), 0);
    t.modsTable()->setCurrentCell(rowOf(t, "b"), 0);
    EXPECT_TRUE(test::runUntil([&] { return contains(shown(t), "before-b"); })) << shown(t);
    release = true;
    t.settle();
    EXPECT_TRUE(contains(shown(t), "before-b")) << shown(t);
    EXPECT_FALSE(contains(shown(t), "before-a")) << shown(t);

    // The same mod: a held run, then a tick starts another, which ends first.
    release = false;
    t.modsTable()->setCurrentCell(rowOf(t, "a"), 0);
    t.modsTable()->item(rowOf(t, "b"), 0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(test::runUntil([&] { return contains(shown(t), "after-a"); })) << shown(t);
    release = true;
    t.settle();
    EXPECT_TRUE(contains(shown(t), "after-a")) << shown(t);
    EXPECT_FALSE(contains(shown(t), "before-a")) << shown(t);

    t.modValidator() = [](tn::mods::Info, tn::Settings) -> Issues {
        throw std::runtime_error("walk <failed>");
    };
    window.refreshMods();
    t.modsTable()->setCurrentCell(rowOf(t, "b"), 0);
    t.settle();
    EXPECT_TRUE(contains(shown(t), "Validation\nerror validation failed: walk <failed>")) << shown(t);
}

// A first-game level L01A with the textures 4 and 6.
fs::path gameWithLevel(const fs::path& root) {
    tn::test::OrlLevelWriter w;
    w.texture(4, tn::test::writeTim(tn::test::tim16Bit(1, 1, {tn::test::timColour(31, 0, 0)})));
    w.texture(6, tn::test::writeTim(tn::test::tim16Bit(1, 1, {tn::test::timColour(0, 31, 0)})));
    tn::test::writeBytes(root / "DATAS/BZE/L01A.BZE", w.write());
    return root;
}

// The scene provider on levels from the level writer: each level is read
// once per run whatever the number of files naming it; a game without a
// root and "common" textures load nothing; a failed level stays cached.
TEST(ModValidation, LevelsLoadOncePerRun) {
    IsolatedHome home;
    const fs::path root = gameWithLevel(home.home() / "game");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        Issues expected;
        std::map<std::string, bool> scenes;  // key -> loaded
        int reads;
    };
    const auto unknown = [](int id) {
        return tn::mods::Issue{"textures/orl/l01a/" + std::to_string(id) + ".png",
                               "unknown texture id " + std::to_string(id) + " in l01a", false};
    };
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("textures/orl/l01a/" + std::to_string(i) + ".png");
    const Case cases[] = {
        {"ten textures of one level",
         ten,
         {unknown(0), unknown(1), unknown(2), unknown(3), unknown(5), unknown(7), unknown(8), unknown(9)},
         {{"0/l01a", true}},
         1},
        {"second game without a root",
         {"textures/rk/l01a/4.png", "textures/rk/l01a/9.png"},
         {},
         {{"1/l01a", false}},
         0},
        {"a missing level",
         {"textures/orl/l09z/1.png", "textures/orl/l09z/2.png"},
         {},
         {{"0/l09z", false}},
         0},
        {"common textures only", {"textures/orl/common/1.png"}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path mod = home.home() / "mods" / "pack";
        fs::remove_all(mod);
        tn::mods::Info info;
        info.id = "pack";
        info.folder = mod;
        info.name = "pack";
        ASSERT_EQ(tn::mods::saveInfo(info), "");
        for (const std::string& file : c.files)
            tn::test::writeBytes(mod / file, png());
        ValidationContext context;
        context.settings.orlRoot = root;
        const Issues issues = tn::mods::validate(tn::mods::loadInfo(mod), &sceneProviderThunk, &context);
        EXPECT_EQ(issues, c.expected);
        std::map<std::string, bool> scenes;
        for (const auto& [key, scene] : context.scenes)
            scenes[key] = scene != nullptr;
        EXPECT_EQ(scenes, c.scenes);
        EXPECT_EQ(context.levelReads, c.reads);
    }
}

// Level names that are not one plain file name never reach the folder
// lookup; a level file that does not parse gives null, once.
TEST(ModValidation, OddLevelNamesAndBrokenLevels) {
    IsolatedHome home;
    const fs::path root = home.home() / "game";
    tn::test::writeBytes(root / "Datas/bze/L02A.bze", {1, 2, 3});
    fs::create_directories(root / "Datas/bze/..bze");
    ValidationContext context;
    context.settings.orlRoot = root;
    for (const std::string level : {"", ".", "..", "a/b", "l02a", "l02a"})
        EXPECT_EQ(sceneProviderThunk(&context, tn::GameId::orl, level), nullptr) << level;
    EXPECT_EQ(context.levelReads, 1);
    EXPECT_EQ(context.scenes.size(), 5u);
}

}  // namespace
}  // namespace tovrin
