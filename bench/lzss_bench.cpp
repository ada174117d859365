// LZSS decode throughput on 4 MB sections beside memcpy of the same output
// size (the ratio of the two is the figure to watch).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include "data/lzss.h"
#include "heap_peak.h"
#include "support/lzss_encoder.h"

namespace {

constexpr std::size_t kSectionSize = 4u << 20;

// Data kinds: 0 literal-heavy, 1 long matches a short distance back, 2
// matches far back, 3 short matches from a new place each time.
std::vector<std::uint8_t> makeData(int kind) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> d;
    d.reserve(kSectionSize);
    while (d.size() < kSectionSize) {
        if (kind == 3) {
            // 4,000 random bytes, then pieces of 3 or 7 bytes (lengths every
            // parameter set here expresses in one reference), each copied
            // from a random place up to 4,000 bytes back: every reference
            // has another distance than the one before it.
            if (d.empty()) {
                d.resize(4000);
                for (auto& b : d)
                    b = static_cast<std::uint8_t>(rng());
            }
            const std::size_t length = rng() % 2 ? 7 : 3;
            const std::size_t from = d.size() - length - rng() % (4000 - length);
            for (std::size_t k = 0; k < length; ++k)
                d.push_back(d[from + k]);
        } else if (kind == 2) {
            // Blocks of 4,000 random bytes, each repeated 100 times: every
            // reference reaches 4,000 bytes back (bytes written long before).
            std::vector<std::uint8_t> block(4000);
            for (auto& b : block)
                b = static_cast<std::uint8_t>(rng());
            for (int r = 0; r < 100 && d.size() < kSectionSize; ++r)
                d.insert(d.end(), block.begin(), block.end());
        } else if (kind == 1) {
            // Runs of a repeated 64-byte pattern with the odd literal.
            std::uint8_t pattern[64];
            for (auto& b : pattern)
                b = static_cast<std::uint8_t>(rng() % 4);
            for (int r = 0; r < 64 && d.size() < kSectionSize; ++r)
                d.insert(d.end(), pattern, pattern + 64);
            d.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            d.push_back(static_cast<std::uint8_t>(rng() % 3 == 0 ? d.size() % 7 : rng()));
        }
    }
    d.resize(kSectionSize);
    return d;
}

struct Case {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> stream;
};

// Encoding 4 MB takes seconds and Google Benchmark calls a benchmark several
// times (growing the iteration count, and once per repetition): encode each
// case once.
const Case& encoded(unsigned osize, unsigned shift, int kind) {
    static std::map<std::tuple<unsigned, unsigned, int>, Case> cases;
    auto [it, added] = cases.try_emplace({osize, shift, kind});
    if (added) {
        it->second.data = makeData(kind);
        it->second.stream = tn::test::lzssEncode(it->second.data, {osize, shift});
    }
    return it->second;
}

void BM_LzssDecode(benchmark::State& state) {
    const auto& [data, stream] =
        encoded(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)),
                static_cast<int>(state.range(2)));
    for (auto _ : state) {
        auto out = tn::lzssDecode(stream.data(), stream.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio_in_out"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
    // The most heap one decoding holds at once (its buffer, any move of it,
    // the result), per byte of output: outside the timing.
    const std::size_t before = gLive.load();
    gPeak = before;
    benchmark::DoNotOptimize(tn::lzssDecode(stream.data(), stream.size()).data());
    state.counters["peak_heap_per_out"] =
        static_cast<double>(gPeak.load() - before) / static_cast<double>(data.size());
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> src(kSectionSize, 1);
    for (auto _ : state) {
        std::vector<std::uint8_t> dst(kSectionSize);
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSectionSize));
}

// Arguments: osize, shift, data kind (see makeData).
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecode)
    ->Args({0, 3, 1})
    ->Args({3, 0, 1})
    ->Args({6, 2, 1})
    ->Args({0, 3, 0})
    ->Args({3, 0, 0})
    ->Args({3, 0, 2})
    ->Args({6, 2, 2})
    ->Args({3, 0, 3})
    ->Args({6, 2, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
