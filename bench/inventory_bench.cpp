// Inventory scan of a whole folder: every file read once, SHA-256 of each and
// MD5 of PE images, container checks. The folder comes from TN_INVENTORY_DIR
// (bench/inventory_bench.sh makes a synthetic one and times the peer tools on
// the same files). Without the variable the benchmark reports an error.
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
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    for (auto _ : state) {
        const tovrin::FolderInventory inv = tovrin::scanGameFolder(dir);
        bytes = 0;
        for (const auto& e : inv.entries)
            bytes += e.size;
        files = inv.entries.size();
        benchmark::DoNotOptimize(inv.entries.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanGameFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
