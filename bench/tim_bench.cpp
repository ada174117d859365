// TIM decode speed in megapixels per second for 256 x 256 images of each
// pixel mode (the size of the games' largest textures), beside memcpy of the
// same RGBA output into a fresh vector (bytes per second of the two are the
// figures to compare).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "codec_bench_support.h"
#include "data/tim.h"

namespace {

constexpr int kSide = 256;
constexpr std::int64_t kOutputSize = std::int64_t{kSide} * kSide * 4;  // RGBA bytes

void BM_DecodeTim(benchmark::State& state) {
    const auto tim = tn::bench::randomTim(static_cast<int>(state.range(0)), kSide);
    for (auto _ : state) {
        tn::Texture t = tn::decodeTim(tim.data(), tim.size(), 0, std::string("bench"));
        benchmark::DoNotOptimize(t.rgba.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> src(kOutputSize, 1);
    for (auto _ : state) {
        std::vector<std::uint8_t> dst(kOutputSize);
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kOutputSize);
}

// Argument: pixel mode (0 4-bit, 1 8-bit, 2 16-bit).
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTim)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
