// The Mods page's Details tab with 500 enabled mods of 20 files each, all
// providing the same override keys (so every key is a conflict): each run
// walks every enabled mod's files, builds the conflicts and fills the view.
// No mod is selected, so no validation starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

#include <fmt/format.h>

#include "app/launcher.h"
#include "data/folders.h"
#include "data/settings.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/tools.h"

namespace {

constexpr int kMods = 500;
constexpr int kFilesPerMod = 20;

void BM_ShowModInfo(benchmark::State& state) {
    tn::test::IsolatedHome home;
    tn::Settings settings;
    for (int i = 0; i < kMods; ++i) {
        tn::mods::Info info;
        info.folder = tn::mods::modsRoot() / fmt::format("mod{:03}", i);
        info.name = fmt::format("Mod number {}", i);
        if (!tn::mods::saveInfo(info).empty()) {
            state.SkipWithError("cannot write the mods");
            return;
        }
        for (int f = 0; f < kFilesPerMod; ++f)
            tn::test::writeText(info.folder / fmt::format("textures/orl/l01a/{}.png", f), "png");
        settings.mods.push_back(fmt::format("mod{:03}", i));
    }
    if (!tn::saveSettingsFile(settings, tn::configDir() / "settings.ini").empty()) {
        state.SkipWithError("cannot write settings.ini");
        return;
    }
    tovrin::Launcher window;
    for (auto _ : state)
        window.showModInfo();
    state.SetItemsProcessed(state.iterations() * kMods * kFilesPerMod);
}
BENCHMARK(BM_ShowModInfo)->Unit(benchmark::kMillisecond);

}  // namespace

// The window needs an application object: offscreen, with no display.
int main(int argc, char** argv) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
