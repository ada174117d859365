// The Mods page with a large mods folder, on an offscreen window:
// - BM_RefreshMods: the table filled from 500 mods, 100 of them in the load
//   order (table fills per second); each fill lists the folder and reads every
//   mod.json, as the Refresh button does.
// - BM_ShowModInfo: the Details tab with 500 enabled mods of 20 files each,
//   all providing the same override keys (so every key is a conflict); each
//   run walks every enabled mod's files, builds the conflicts and fills the
//   view. No mod is selected, so no validation starts.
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

// Writes `kMods` mods (with `filesPerMod` texture files each) into the
// isolated home's mods folder, every `enabledEvery`-th in the load order of
// settings.ini. False, with the benchmark skipped, when a write fails.
bool writeMods(benchmark::State& state, int filesPerMod, int enabledEvery) {
    tn::Settings settings;
    for (int i = 0; i < kMods; ++i) {
        tn::mods::Info info;
        info.folder = tn::mods::modsRoot() / fmt::format("mod{:03}", i);
        info.name = fmt::format("Mod number {}", i);
        info.version = "1.0";
        info.author = "bench";
        info.game = i % 3 == 0 ? "orl" : i % 3 == 1 ? "rk" : "both";
        if (!tn::mods::saveInfo(info).empty()) {
            state.SkipWithError("cannot write the mods");
            return false;
        }
        for (int f = 0; f < filesPerMod; ++f)
            tn::test::writeText(info.folder / fmt::format("textures/orl/l01a/{}.png", f), "png");
        if (i % enabledEvery == 0)
            settings.mods.push_back(fmt::format("mod{:03}", i));
    }
    if (!tn::saveSettingsFile(settings, tn::configDir() / "settings.ini").empty()) {
        state.SkipWithError("cannot write settings.ini");
        return false;
    }
    return true;
}

void BM_RefreshMods(benchmark::State& state) {
    tn::test::IsolatedHome home;
    if (!writeMods(state, 0, 5))
        return;
    tovrin::Launcher window;
    for (auto _ : state)
        window.refreshMods();
    state.SetItemsProcessed(state.iterations() * kMods);
}
BENCHMARK(BM_RefreshMods)->Unit(benchmark::kMillisecond);

void BM_ShowModInfo(benchmark::State& state) {
    constexpr int kFilesPerMod = 20;
    tn::test::IsolatedHome home;
    if (!writeMods(state, kFilesPerMod, 1))
        return;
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
