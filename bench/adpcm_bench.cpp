// IMA ADPCM decode speed in samples per second (items_per_second), mono and
// stereo, and WAV writing speed in bytes per second (in memory and to a file).
// With TN_ADPCM_STREAM=<file> (and TN_ADPCM_MONO=1 for mono) BM_AdpcmFile
// decodes that stream. The comparison with libavcodec's decoders is
// peers/adpcm_vs_libavcodec.cpp (bench/adpcm_vs_ffmpeg.sh), with the same loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "codec_bench_support.h"
#include "data/adpcm.h"
#include "data/file_io.h"
#include "data/wav_writer.h"
#include "support/aiff_writer.h"
#include "support/tools.h"

namespace {

constexpr std::size_t kStreamBytes = 8u << 20;

// Music-like input: two sines and some noise through the test encoder, so the
// step index wanders like in real data.
const std::vector<std::uint8_t>& stream() {
    static const std::vector<std::uint8_t> s = [] {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 1500);
        std::vector<std::int16_t> pcm(2 * kStreamBytes);
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            const double t = static_cast<double>(i / 2) / 44100.0;
            const double v =
                9000 * std::sin(2 * M_PI * 220 * t) + 6000 * std::sin(2 * M_PI * 1375 * t) + noise(rng);
            pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        return tn::test::encodeImaAdpcm(pcm, false);
    }();
    return s;
}

void BM_AdpcmDecode(benchmark::State& state) {
    tn::bench::adpcmDecodeLoop(state, stream(), state.range(0) != 0);
}

void BM_AdpcmFile(benchmark::State& state) {
    const char* path = std::getenv("TN_ADPCM_STREAM");
    if (!path) {
        state.SkipWithError("TN_ADPCM_STREAM not set");
        return;
    }
    const char* mono = std::getenv("TN_ADPCM_MONO");
    tn::bench::adpcmDecodeLoop(state, tn::readFile(path), mono && std::string_view(mono) == "1");
}

const std::vector<std::int16_t>& pcm() {
    static const std::vector<std::int16_t> p = [] {
        std::vector<std::int16_t> v(16u << 20);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::int16_t>(i * 2654435761u >> 16);
        return v;
    }();
    return p;
}

void BM_WavBuild(benchmark::State& state) {
    const auto& p = pcm();
    for (auto _ : state) {
        auto bytes = tn::buildWav(2, 44100, p.data(), p.size(), 100, 200000);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * p.size()));
}

void BM_WavWrite(benchmark::State& state) {
    const auto& p = pcm();
    tn::test::TempDir dir;
    const auto target = dir / "bench.wav";
    for (auto _ : state) {
        if (!tn::writeWav(target, 2, 44100, p.data(), p.size(), 0, 0))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * p.size()));
}

BENCHMARK(BM_AdpcmDecode)->Arg(1)->Arg(0)->ArgName("mono")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavWrite)->Unit(benchmark::kMillisecond);

}  // namespace
