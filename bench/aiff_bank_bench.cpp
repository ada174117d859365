// Sound-bank loading on hostile banks, at growing sizes: the time per bank
// byte (bytes_per_second) should stay flat, i.e. the work grows linearly.
//
//   BM_AiffBankRepeatedSound/kib  half the bank is a table whose entries all
//                                 name one sound that fills the other half
//   BM_AiffBankSharedChunks/kib   many different files that start 20 bytes
//                                 apart and all walk the same run of small
//                                 chunks before one short sound
//   BM_AiffBankHonest/kib         the same size of distinct short sounds, for
//                                 comparison
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "data/aiff.h"
#include "support/aiff_writer.h"
#include "support/byte_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

tn::test::AiffLayout pcmSound(std::uint32_t frames) {
    tn::test::AiffLayout layout;
    layout.frames = frames;
    layout.sampleData.resize(2 * std::size_t{frames});
    for (std::size_t i = 0; i < layout.sampleData.size(); ++i)
        layout.sampleData[i] = static_cast<std::uint8_t>(i * 37);
    return layout;
}

Bytes repeatedSoundBank(std::int64_t kib) {
    const auto half = static_cast<std::size_t>(kib) * 512;
    const std::vector<std::size_t> entries(half / 4, 0);
    return tn::test::aiffBankNaming({tn::test::writeAiff(pcmSound(static_cast<std::uint32_t>(half / 2)))},
                                    entries);
}

Bytes sharedChunksBank(std::int64_t kib) {
    const auto forms = static_cast<std::size_t>(kib) * 16;
    const auto chunks = static_cast<std::size_t>(kib) * 64;
    tn::test::ByteWriter tail;
    for (std::size_t i = 0; i < chunks; ++i)
        tail.raw(tn::test::aiffChunk("JUNK", {}));
    const Bytes sound = tn::test::writeAiff(pcmSound(16));
    tail.raw(std::span(sound).subspan(12));  // its COMM and SSND chunks
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < forms; ++i)
        offsets.push_back(static_cast<std::uint32_t>(4 + 4 * forms + 20 * i));
    return tn::test::aiffBankRaw(offsets, tn::test::overlappingAiffForms(forms, tail.bytes));
}

Bytes honestBank(std::int64_t kib) {
    std::vector<Bytes> files;
    std::size_t size = 4;
    while (size < static_cast<std::size_t>(kib) * 1024) {
        files.push_back(tn::test::writeAiff(pcmSound(500)));
        size += 4 + files.back().size();
    }
    return tn::test::aiffBank(files);
}

void loadLoop(benchmark::State& state, const Bytes& bank) {
    tn::AiffBankStats stats;
    for (auto _ : state) {
        const tn::SoundBank loaded = tn::loadSoundBank(bank.data(), bank.size(), 0, &stats);
        benchmark::DoNotOptimize(loaded->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bank.size()));
    state.counters["walk_steps"] = static_cast<double>(stats.walkSteps);
    state.counters["samples"] = static_cast<double>(stats.samplesDecoded);
}

void BM_AiffBankRepeatedSound(benchmark::State& state) {
    loadLoop(state, repeatedSoundBank(state.range(0)));
}

void BM_AiffBankSharedChunks(benchmark::State& state) {
    loadLoop(state, sharedChunksBank(state.range(0)));
}

void BM_AiffBankHonest(benchmark::State& state) {
    loadLoop(state, honestBank(state.range(0)));
}

BENCHMARK(BM_AiffBankRepeatedSound)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AiffBankSharedChunks)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AiffBankHonest)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace
