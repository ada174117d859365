#pragma once
// Inputs and timed loops that a codec benchmark and its in-process peer
// program share (a header: every benchmark is a program of its own).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "data/adpcm.h"
#include "support/tim_writer.h"

namespace tn::bench {

// Decodes `in` with decodeImaAdpcm, once per iteration, into a buffer whose
// pages are touched before the timing starts, so that no iteration pays for
// first-touch page faults and the figure does not depend on how many
// iterations the harness runs. The decoder's resize still writes each
// sample's slot once before decoding into it; that store is part of decoding
// into a vector. Reports samples (items) and input bytes per second.
inline void adpcmDecodeLoop(benchmark::State& state, const std::vector<std::uint8_t>& in, bool mono) {
    std::vector<std::int16_t> out(2 * in.size(), 1);
    for (auto _ : state) {
        out.clear();
        tn::AdpcmState st;
        tn::decodeImaAdpcm(in.data(), in.size(), mono, st, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * in.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// A side x side TIM of pixel mode 0 (4-bit), 1 (8-bit) or 2 (16-bit) with
// random indices and colour words (every word, so some pixels are
// transparent black and some semi-transparent, as in game data).
inline std::vector<std::uint8_t> randomTim(int mode, int side) {
    std::mt19937 rng(42);
    const auto pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    auto words = [&](std::size_t n) {
        std::vector<std::uint16_t> v(n);
        for (auto& c : v)
            c = static_cast<std::uint16_t>(rng());
        return v;
    };
    auto indices = [&](unsigned count) {
        std::vector<std::uint8_t> v(pixels);
        for (auto& k : v)
            k = static_cast<std::uint8_t>(rng() % count);
        return v;
    };
    switch (mode) {
        case 0:
            return tn::test::writeTim(tn::test::tim4Bit(side, side, indices(16), words(16)));
        case 1:
            return tn::test::writeTim(tn::test::tim8Bit(side, side, indices(256), words(256)));
        default:
            return tn::test::writeTim(tn::test::tim16Bit(side, side, words(pixels)));
    }
}

}  // namespace tn::bench
