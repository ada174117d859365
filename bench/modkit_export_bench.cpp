// tovrin-modkit export --what all on the scene benchmarks' synthetic levels
// (scene_levels.h) of each game at x1, x2 and x4, run as the real program in
// a child process: wall time per export, and the child's peak resident memory
// (from wait4) and the files and bytes it wrote. Each level also carries a
// bank of one-second sounds, 60 at x1 and scaled alike.
// Run it from a release build (build/release/bench/bench_modkit_export_bench),
// pinned to one processor; repeat with --benchmark_repetitions and quote
// medians. TN_BENCH_MODKIT runs another mod kit program (an older build, for
// interleaved before/after runs) and TN_BENCH_WHAT another --what.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "scene_levels.h"
#include "support/aiff_writer.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using namespace tn::test;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSounds = 60;  // at x1
constexpr int kSoundFrames = 22050;

Bytes soundBank(bool adpcm, int count) {
    std::vector<Bytes> files;
    for (int s = 0; s < count; ++s) {
        std::vector<std::int16_t> pcm(kSoundFrames);
        for (int i = 0; i < kSoundFrames; ++i)
            pcm[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(16000 * std::sin(i * (0.01 + 0.001 * s))));
        AiffLayout spec;
        spec.frames = kSoundFrames;
        spec.sampleRate = 22050;
        spec.sampleData = adpcm ? encodeImaAdpcm(pcm, true) : pcm16be(pcm);
        files.push_back(writeAiff(spec));
    }
    return aiffBank(files);
}

// The scene benchmarks' level at `halves` / 2 of its size, with a sound bank
// scaled alike.
Bytes level(bool rk, int halves) {
    const Bytes sounds = soundBank(rk, tn::bench::scaled(kSounds, halves));
    return rk ? tn::bench::rkSceneLevel(halves, sounds) : tn::bench::orlSceneLevel(halves, sounds);
}

struct ChildRun {
    int status = -1;
    long peakKb = 0;
    double cpuSeconds = 0;  // user and system time of the child
};

// The program to run: TN_BENCH_MODKIT when set (to time another build of the
// mod kit against this one in the same run), else the one built beside this.
std::string modkitProgram() {
    const char* other = std::getenv("TN_BENCH_MODKIT");
    return other != nullptr && *other != '\0' ? other : TN_MODKIT_PROGRAM;
}

ChildRun runExport(const std::vector<std::string>& args) {
    const std::string program = modkitProgram();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0)
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss,
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// A child's peak resident size (from wait4) starts from this process's peak
// at the fork, so the level is built and written by a child of its own and
// this process stays small.
void writeLevelInChild(bool rk, int halves, const fs::path& file) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        writeBytes(file, level(rk, halves));
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot write the level");
}

// --what all, or TN_BENCH_WHAT (models, textures, sounds) to time one step.
std::string exportKind() {
    const char* what = std::getenv("TN_BENCH_WHAT");
    return what != nullptr && *what != '\0' ? what : "all";
}

void exportLevel(benchmark::State& state, bool rk) {
    const int halves = static_cast<int>(state.range(0));
    TempDir dir;
    const fs::path levelFile = dir / "game/Datas/bze/BIG.bze";
    writeLevelInChild(rk, halves, levelFile);
    long peakKb = 0;
    double cpuSeconds = 0;
    std::uint64_t files = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(dir / "out", ec);
        state.ResumeTiming();
        const ChildRun run =
            runExport({"export", "--game", rk ? "rk" : "orl", "--level", "BIG", "--what", exportKind(),
                       "--out", (dir / "out").string(), "--root", (dir / "game").string()});
        if (run.status != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        peakKb = std::max(peakKb, run.peakKb);
        cpuSeconds += run.cpuSeconds;
    }
    // With TN_BENCH_KEEP, the output (to compare two builds' files) and the
    // level (to profile the program on it).
    const std::string name = fmt::format("modkit-{}-x{}", rk ? "rk" : "orl", halves / 2.0);
    tn::bench::keepForPeer(dir / "out", name);
    tn::bench::keepForPeer(levelFile, name + "-level");
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) {
            ++files;
            bytes += e.file_size();
        }
    state.counters["level_MB"] = static_cast<double>(fs::file_size(levelFile)) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(peakKb) / 1024.0;
    // On a loaded machine the wall time waits for a processor and the disk;
    // the child's own processor time per export is the steadier figure.
    state.counters["child_cpu_s"] = cpuSeconds / static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files);
    state.counters["written_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportAllOrl(benchmark::State& state) {
    exportLevel(state, false);
}
void BM_ExportAllRk(benchmark::State& state) {
    exportLevel(state, true);
}
// Sizes x1, x2 and x4 (the argument in halves, as in the scene benchmarks),
// one export per run: repeat the program to take medians.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("size_halves")
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}
BENCHMARK(BM_ExportAllOrl)->Apply(sizes);
BENCHMARK(BM_ExportAllRk)->Apply(sizes);

}  // namespace
