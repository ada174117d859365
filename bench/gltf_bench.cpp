// glTF throughput: Base64 decoding of a buffer's "data:" text, Base64
// encoding, and saving a large self-contained document (files per second and
// MB/s of file text written).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "bench_support.h"
#include "gltf/base64.h"
#include "gltf/gltf_writer.h"
#include "support/tools.h"

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(rng());
    return b;
}

void BM_Base64Decode(benchmark::State& state) {
    const std::string text = tn::base64Encode(randomBytes(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto out = tn::base64Decode(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
    const auto bytes = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto out = tn::base64Encode(bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A document shaped like an exported model: `meshes` primitives of 2000
// vertices each (positions, texture coordinates, colours, indices).
tn::GltfDocument largeDocument(int meshes) {
    tn::GltfDocument d = tn::newGltfDocument();
    const auto noise = randomBytes(2000 * 24);
    std::vector<float> pos(2000 * 3), uv(2000 * 2);
    std::vector<std::uint32_t> idx(6000);
    for (std::size_t i = 0; i < pos.size(); ++i)
        pos[i] = static_cast<float>(noise[i]) * 0.37f;
    for (std::size_t i = 0; i < uv.size(); ++i)
        uv[i] = static_cast<float>(noise[i + 7]) / 255.0f;
    for (std::size_t i = 0; i < idx.size(); ++i)
        idx[i] = static_cast<std::uint32_t>(noise[i] % 2000);
    for (int m = 0; m < meshes; ++m) {
        nlohmann::json attrs;
        attrs["POSITION"] =
            d.appendAccessor(pos.data(), 2000, tn::kGltfFloat, "VEC3", pos.size() * 4, tn::kGltfArrayBuffer,
                             false, nlohmann::json::array({0, 0, 0}), nlohmann::json::array({100, 100, 100}));
        attrs["TEXCOORD_0"] = d.appendAccessor(uv.data(), 2000, tn::kGltfFloat, "VEC2", uv.size() * 4,
                                               tn::kGltfArrayBuffer, false, nullptr, nullptr);
        attrs["COLOR_0"] = d.appendAccessor(noise.data(), 2000, tn::kGltfUnsignedByte, "VEC4", 8000,
                                            tn::kGltfArrayBuffer, true, nullptr, nullptr);
        const int indices =
            d.appendAccessor(idx.data(), idx.size(), tn::kGltfUnsignedInt, "SCALAR", idx.size() * 4,
                             tn::kGltfElementArrayBuffer, false, nullptr, nullptr);
        d.json["meshes"].push_back({{"name", "object" + std::to_string(m)},
                                    {"primitives", {{{"attributes", attrs}, {"indices", indices}}}}});
        d.json["nodes"].push_back({{"name", "part" + std::to_string(m + 1)}, {"mesh", m}});
    }
    return d;
}

// saveGltf alone, flush to disk included, in real time: the same document is
// saved again and again (saving finishes it in place, and finishing a
// finished document changes nothing, so every file is the same), with no
// copy in the timed loop.
void BM_SaveGltf(benchmark::State& state) {
    tn::test::TempDir dir;
    tn::GltfDocument doc = largeDocument(static_cast<int>(state.range(0)));
    std::uintmax_t written = 0;
    for (auto _ : state) {
        if (!tn::saveGltf(doc, dir / "model.gltf"))
            state.SkipWithError("saveGltf failed");
        state.PauseTiming();
        written += std::filesystem::file_size(dir / "model.gltf");
        state.ResumeTiming();
    }
    tn::bench::keepForPeer(dir / "model.gltf", "save" + std::to_string(state.range(0)));
    state.SetBytesProcessed(static_cast<std::int64_t>(written));
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(written) / static_cast<double>(state.iterations()) / 1e6;
}

BENCHMARK(BM_Base64Decode)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGltf)->Arg(1)->Arg(64)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
