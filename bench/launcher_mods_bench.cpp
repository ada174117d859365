// The Mods page's table filled from a mods folder of 500 mods, 100 of them
// in the load order (table fills per second). Each fill lists the folder and
// reads every mod.json, as the Refresh button does.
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
constexpr int kEnabled = 100;

void BM_RefreshMods(benchmark::State& state) {
    tn::test::IsolatedHome home;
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
            return;
        }
        if (i % (kMods / kEnabled) == 0)
            settings.mods.push_back(fmt::format("mod{:03}", i));
    }
    if (!tn::saveSettingsFile(settings, tn::configDir() / "settings.ini").empty()) {
        state.SkipWithError("cannot write settings.ini");
        return;
    }
    tovrin::Launcher window;
    for (auto _ : state)
        window.refreshMods();
    state.SetItemsProcessed(state.iterations() * kMods);
}
BENCHMARK(BM_RefreshMods)->Unit(benchmark::kMillisecond);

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
