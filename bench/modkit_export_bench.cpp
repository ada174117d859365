// tovrin-modkit export --what all on one large synthetic level of each game,
// run as the real program in a child process: wall time per export, and the
// child's peak resident memory (from wait4) and the files and bytes it wrote.
// Run it from a release build (build/release/bench/bench_modkit_export_bench).
//
// First game: 240 TIMs (64 x 64, 8-bit), 40 world models of 600 primitives,
// 12 actor models with a base pose and a walk, 120 one-second sounds.
// Second game: 240 TIMs, 8 octree worlds, 24 skinned actor kinds with 6
// clips each, 120 one-second ADPCM sounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/aiff_writer.h"
#include "support/orl_level_writer.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using namespace tn::test;
using Bytes = std::vector<std::uint8_t>;

constexpr int kTextures = 240;
constexpr int kSounds = 120;
constexpr int kSoundFrames = 22050;

Bytes soundBank(bool adpcm) {
    std::vector<Bytes> files;
    for (int s = 0; s < kSounds; ++s) {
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

Bytes texture(std::mt19937& rng) {
    std::vector<std::uint16_t> palette(256);
    for (auto& c : palette)
        c = static_cast<std::uint16_t>(rng() | 1);
    std::vector<std::uint8_t> indices(64 * 64);
    for (auto& i : indices)
        i = static_cast<std::uint8_t>(rng());
    return writeTim(tim8Bit(64, 64, indices, palette));
}

std::vector<OrlVertex> vertices(std::mt19937& rng, int count, std::uint16_t firstSlot) {
    std::vector<OrlVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back({static_cast<float>(rng() % 4000), static_cast<float>(rng() % 4000),
                     static_cast<float>(rng() % 4000), static_cast<std::uint16_t>(firstSlot + i), false});
    return v;
}

OrlPrimitiveStream prims(std::mt19937& rng, int count, std::uint16_t vertexCount) {
    OrlPrimitiveStream s;
    for (int made = 0; made < count; made += 8) {
        std::vector<OrlPrim> group;
        for (int i = 0; i < 8; ++i) {
            OrlPrim p;
            p.type = 0x38;
            p.texture = static_cast<std::uint16_t>(rng() % kTextures);
            for (auto& v : p.vertices)
                v = static_cast<std::uint16_t>(rng() % vertexCount);
            for (auto& uv : p.uv)
                uv = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
            group.push_back(p);
        }
        s.group(group);
    }
    return s;
}

Bytes orlLevel() {
    std::mt19937 rng(11);
    OrlLevelWriter w;
    w.section3.raw(soundBank(false));
    for (int t = 0; t < kTextures; ++t)
        w.texture(t, texture(rng));
    for (int m = 0; m < 40; ++m) {
        OrlWorldChunk chunk;
        chunk.model = w.addBlock(orlSingleObject(vertices(rng, 400, 0), prims(rng, 600, 400)).write());
        chunk.position = {{m * 1000, 0, 0}};
        w.world(chunk);
    }
    for (int a = 0; a < 12; ++a) {
        const auto key = static_cast<std::uint16_t>(2000 + 10 * a);
        OrlModelBlock model;
        TodWriter base;
        base.frame();
        TodWriter walk(4);
        for (int o = 0; o < 10; ++o) {
            OrlObject obj;
            obj.vertices = vertices(rng, 12, static_cast<std::uint16_t>(12 * o));
            obj.primitives = prims(rng, 24, 120);
            model.objects.push_back(obj);
            const auto id = static_cast<std::uint16_t>(o + 1);
            base.control(id, false, 0).objectNumber(id, id).parent(id, o == 0 ? 0 : o);
        }
        base.frame();
        for (int f = 0; f < 30; ++f) {
            walk.frame();
            for (int o = 0; o < 10; ++o)
                walk.coordinate(static_cast<std::uint16_t>(o + 1),
                                std::array<std::int16_t, 3>{0, static_cast<std::int16_t>(f * 64), 0},
                                std::nullopt, std::array<std::int32_t, 3>{0, 50, 0});
        }
        w.asset(key, 7, kOrlAssetModel, w.addBlock(model.write()));
        w.asset(key + 1, 4, kOrlAssetClip, w.addBlock(base.bytes()));
        w.asset(key + 2, 9, kOrlAssetClip, w.addBlock(walk.bytes()));
        OrlEntity e;
        e.type = 0x07;
        e.position = {{a * 300, 0, 0}};
        e.assets = {key, static_cast<std::uint16_t>(key + 1), static_cast<std::uint16_t>(key + 2)};
        w.entity(e);
    }
    return w.write();
}

Bytes octree(int leavesCount) {
    RkOctreeWriter w;
    const auto root = w.branch();
    std::vector<std::size_t> mids;
    for (int i = 0; i < 8; ++i) {
        mids.push_back(w.branch());
        w.setChild(root, static_cast<unsigned>(i), mids.back());
    }
    for (int l = 0; l < leavesCount; ++l) {
        std::vector<RkOctreePoint> points;
        for (int k = 0; k < 64; ++k)
            points.push_back({static_cast<std::int16_t>(l * 10 + k), static_cast<std::int16_t>(k),
                              static_cast<std::int16_t>(l)});
        std::vector<RkOctreePrim> quads;
        for (int q = 0; q < 48; ++q) {
            RkOctreePrim p;
            p.flagsA = 0x2c;
            p.texture = static_cast<std::uint16_t>((l * 7 + q) % kTextures);
            p.index = {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q + 1),
                       static_cast<std::uint8_t>(q + 2), static_cast<std::uint8_t>(q + 3)};
            p.uv = {{{0, 0}, {255, 0}, {255, 255}, {0, 255}}};
            quads.push_back(p);
        }
        w.setChild(mids[static_cast<std::size_t>(l / 8)], static_cast<unsigned>(l % 8),
                   w.leaf(std::move(points), std::move(quads)));
    }
    return w.write();
}

Bytes meshBlock(std::uint16_t firstTexture) {
    RkActorMeshWriter w;
    for (int o = 0; o < 12; ++o) {
        std::vector<RkActorPoint> pts;
        for (int k = 0; k < 16; ++k)
            pts.push_back({static_cast<std::int16_t>(k), static_cast<std::int16_t>(o), 0,
                           static_cast<std::uint16_t>(o * 16 + k)});
        w.objects.push_back(pts);
    }
    for (int q = 0; q < 300; ++q) {
        RkActorPrim p;
        p.texture = static_cast<std::uint16_t>(firstTexture + q % 8);
        const auto base = static_cast<std::uint16_t>((q * 3) % (12 * 16 - 4));
        p.index = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                   static_cast<std::uint16_t>(base + 3)};
        w.groups[q % 2 ? 3 : 2].push_back(p);
    }
    return w.write();
}

Bytes clipBlock(int frames) {
    std::vector<std::vector<RkPackedPacket>> f(static_cast<std::size_t>(frames));
    for (int n = 0; n < 12; ++n)
        f[0].push_back({0, 12, 0, {static_cast<std::uint16_t>(n + 1)}});
    for (auto& frame : f)
        for (int n = 0; n < 12; ++n)
            frame.push_back({static_cast<std::uint8_t>(n + 1), 13, 0xa, {0, 64, 0, 5, 0, 0}});
    return writePackedTod(2, f);
}

Bytes rkLevel() {
    std::mt19937 rng(13);
    RkLevelWriter w;
    w.section(3).raw(soundBank(true));
    RkChunkWriter& s = w.stream;
    s.levelHeader(1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tims;
    for (int t = 0; t < kTextures; ++t)
        tims.emplace_back(w.add(3, texture(rng)).offset, static_cast<std::uint32_t>(t));
    s.timList(tims);
    for (int m = 0; m < 8; ++m)
        s.chunk(0x20,
                {rkRef(0x24, w.add(3, octree(64))), rkPosition(static_cast<std::int16_t>(m * 1000), 0, 0)});
    s.plus();
    for (int a = 0; a < 24; ++a) {
        const auto key = static_cast<std::uint16_t>(3000 + 10 * a);
        s.assetModel(13, key, w.add(4, meshBlock(static_cast<std::uint16_t>(a))));
    }
    s.jump();
    for (int a = 0; a < 24; ++a) {
        const auto key = static_cast<std::uint16_t>(3000 + 10 * a);
        s.assetClip(1, static_cast<std::uint16_t>(key + 1), w.add(6, clipBlock(1)));
        for (int c = 0; c < 6; ++c)
            s.assetClip(static_cast<std::int16_t>(40 + c), static_cast<std::uint16_t>(key + 2 + c),
                        w.add(6, clipBlock(40)));
    }
    for (int a = 0; a < 24; ++a) {
        const auto key = static_cast<std::uint16_t>(3000 + 10 * a);
        std::vector<RkTagData> tags = {rkPosition(static_cast<std::int16_t>(a * 50), 0, 0),
                                       rkId(static_cast<std::uint16_t>(a + 10)), rkKey(key)};
        for (int c = 1; c < 8; ++c)
            tags.push_back(rkKey(static_cast<std::uint16_t>(key + c)));
        s.chunk(7, tags);
    }
    s.end();
    return w.write();
}

struct ChildRun {
    int status = -1;
    long peakKb = 0;
};

ChildRun runExport(const std::vector<std::string>& args) {
    const std::string program = TN_MODKIT_PROGRAM;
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
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A child's peak resident size (from wait4) starts from this process's peak
// at the fork, so the level is built and written by a child of its own and
// this process stays small.
void writeLevelInChild(bool rk, const fs::path& file) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        writeBytes(file, rk ? rkLevel() : orlLevel());
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot write the level");
}

void exportLevel(benchmark::State& state, bool rk) {
    TempDir dir;
    const fs::path levelFile = dir / "game/Datas/bze/BIG.bze";
    writeLevelInChild(rk, levelFile);
    long peakKb = 0;
    std::uint64_t files = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(dir / "out", ec);
        state.ResumeTiming();
        const ChildRun run =
            runExport({"export", "--game", rk ? "rk" : "orl", "--level", "BIG", "--what", "all", "--out",
                       (dir / "out").string(), "--root", (dir / "game").string()});
        if (run.status != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        peakKb = std::max(peakKb, run.peakKb);
    }
    tn::bench::keepForPeer(dir / "out", rk ? "modkit-rk" : "modkit-orl");
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) {
            ++files;
            bytes += e.file_size();
        }
    state.counters["level_MB"] = static_cast<double>(fs::file_size(levelFile)) / 1e6;
    state.counters["peak_RSS_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["files"] = static_cast<double>(files);
    state.counters["written_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportAllOrl(benchmark::State& state) {
    exportLevel(state, false);
}
void BM_ExportAllRk(benchmark::State& state) {
    exportLevel(state, true);
}
BENCHMARK(BM_ExportAllOrl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportAllRk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
