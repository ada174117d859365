// Inventory scan of a whole folder: every file read once, SHA-256 of each and
// MD5 of PE images, container checks. The folder comes from TN_INVENTORY_DIR
// (bench/inventory_bench.sh makes a synthetic one and times the peer tools on
// the same files). Without the variable the benchmark reports an error.
// Argument: worker threads (0: the scan's default, one per processor this
// process may run on; 1: the whole scan on the calling thread).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gamefiles/inventory.h"

namespace {

void BM_ScanGameFolder(benchmark::State& state) {
    const char* dir = std::getenv("TN_INVENTORY_DIR");
    if (!dir || !*dir) {
        state.SkipWithError("set TN_INVENTORY_DIR to a folder to scan");
        return;
    }
    const tovrin::ScanOptions options{.workers = static_cast<unsigned>(state.range(0))};
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        const tovrin::FolderInventory inv =
            tovrin::scanGameFolder(dir, tovrin::knownReleaseDigests(), options);
        bytes = 0;
        for (const auto& e : inv.entries)
            bytes += e.size;
        files = inv.entries.size();
        benchmark::DoNotOptimize(inv.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = static_cast<double>(files);
    state.counters["workers"] =
        static_cast<double>(options.workers != 0 ? options.workers : tovrin::defaultScanWorkers());
}
// One scan per run: a script times the whole program, as it times the peer.
BENCHMARK(BM_ScanGameFolder)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
