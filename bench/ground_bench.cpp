// Ground queries of the first world on a 64-zone field: ground under a point
// and short moves (0-200 units) along an axis and diagonally, per second; and
// the parse time of a hostile block of about 256 MiB in which all 65,536
// zones name one huge tile map (checked zone by zone, that is hours).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/orl/heightfield.h"
#include "support/heightfield_writer.h"

namespace {

using tn::game::GroundHit;
using tn::game::Heightfield;
using tn::game::V3;
using tn::test::HeightfieldWriter;
using tn::test::HeightfieldZoneSpec;

constexpr int kZonesPerSide = 8;
constexpr int kCellsPerZoneSide = 16;  // 2 × 2 tiles
// A zone spans 16 × 40 = 640 units and the field 8 × 640 = 5120, so query starts drawn below
// kFieldSize land inside some zone.
constexpr int kZoneSize = kCellsPerZoneSide * 40;
constexpr int kFieldSize = kZonesPerSide * kZoneSize;

const Heightfield& field() {
    // Built once on first use; every benchmark calls field() before its timed loop, so building
    // and parsing are never timed.
    static const Heightfield h = [] {
        std::mt19937 rng(64);
        HeightfieldWriter w;
        for (int zx = 0; zx < kZonesPerSide; ++zx)
            for (int zz = 0; zz < kZonesPerSide; ++zz) {
                std::vector<std::vector<std::int8_t>> cells(kCellsPerZoneSide);
                for (auto& row : cells)
                    for (int c = 0; c < kCellsPerZoneSide; ++c) {
                        // r picks the case: 0-1 gives 126, 2-3 gives 127, 4-13 a value from 1 to
                        // 20 (from a second rng() draw), and 14-99 a value from 0 down to -39.
                        const unsigned r = rng() % 100;
                        row.push_back(static_cast<std::int8_t>(r < 2    ? 126
                                                               : r < 4  ? 127
                                                               : r < 14 ? 1 + static_cast<int>(rng() % 20)
                                                                        : -static_cast<int>(rng() % 40)));
                    }
                // Ids wrap at 60, so they repeat across the 64 zones: zx = 7, zz = 7 gives 63 % 60
                // = 3. Each zone is placed at its corner, zx × 640 and zz × 640.
                HeightfieldZoneSpec z =
                    HeightfieldZoneSpec::grid(static_cast<std::uint16_t>((zx * kZonesPerSide + zz) % 60),
                                              cells, zx * kZoneSize, zz * kZoneSize);
                z.base = 1000;
                z.top = 0;
                z.step = 2;
                w.zones.push_back(z);
            }
        return tn::game::parseHeightfield(w.write());
    }();
    return h;
}

struct Query {
    V3 start;
    std::int32_t dx, dz;
};

std::vector<Query> queries(int kind) {
    // A fixed seed per kind means every run replays the same 4096 queries.
    std::mt19937 rng(static_cast<unsigned>(kind) + 1);
    // Value-initialised, so dx and dz start at 0. Kind 2 (used by BM_GroundAt) leaves both at 0,
    // and only its start is read.
    std::vector<Query> q(4096);
    for (Query& e : q) {
        e.start = {static_cast<std::int32_t>(rng() % kFieldSize), 1000,
                   static_cast<std::int32_t>(rng() % kFieldSize)};
        // A magnitude from 0 to 200 with a random sign.
        const auto len = [&] { return static_cast<std::int32_t>(rng() % 201) * (rng() % 2 ? 1 : -1); };
        if (kind == 0) {  // along one axis
            (rng() % 2 ? e.dx : e.dz) = len();
        } else if (kind == 1) {  // diagonal
            e.dx = len();
            e.dz = len();
            // A diagonal needs both components nonzero, so a drawn 0 becomes 1 (dx) or -1 (dz).
            if (e.dx == 0)
                e.dx = 1;
            if (e.dz == 0)
                e.dz = -1;
        }
    }
    return q;
}

void BM_GroundAt(benchmark::State& state) {
    const Heightfield& h = field();
    const std::vector<Query> q = queries(2);
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with 4095 cycles through the 4096 queries without a bounds check, because the
        // count is a power of two.
        V3 p = q[i++ & 4095].start;
        GroundHit hit;
        h.groundAt(p, hit);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GroundAt);

void BM_Move(benchmark::State& state) {
    const Heightfield& h = field();
    const std::vector<Query> q = queries(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const Query& e = q[i++ & 4095];
        // Copies of the query, so every pass through the cycle starts from the same stored values,
        // whatever move does with its arguments.
        V3 p = e.start;
        std::int32_t dx = e.dx, dz = e.dz;
        GroundHit hit;
        h.move(p, dx, dz, hit);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "axis 0-200" : "diagonal 1-200");
}
BENCHMARK(BM_Move)->Arg(0)->Arg(1);

// 65,536 zones, every one naming the same map of 65535 × 2047 entries (about
// 256 MiB), at 13 different starts, odd ones included. Every entry is tile 0,
// so the block is valid and the parse does all of its work.
const std::vector<std::uint8_t>& hostileBlock() {
    static const std::vector<std::uint8_t> block = [] {
        constexpr std::uint32_t kZones = 65536;
        constexpr std::uint16_t kColumns = 65535, kRows = 2047;
        // 65535 × 2047 = 134,150,145 entries; at 2 bytes each that is about 268 MB, roughly 256
        // MiB.
        constexpr std::uint64_t kEntries = std::uint64_t{kColumns} * kRows;
        // 4 + 68 × 65536 = 4,456,452. poolAt then lies 2 bytes per entry further on, at
        // 272,756,742, which still fits in 32 bits.
        const std::uint32_t mapAt = 4 + 68 * kZones;
        const std::uint32_t poolAt = static_cast<std::uint32_t>(mapAt + 2 * kEntries);
        HeightfieldWriter w;
        // Zone 0 owns the one real map, filled with tile 0, and every other zone points into it.
        HeightfieldZoneSpec owner = HeightfieldZoneSpec::grid(0, {std::vector<std::int8_t>(8, 0)});
        owner.tileMap = std::vector<std::uint16_t>(kEntries, 0);
        owner.tilesPerRow = kColumns;
        owner.tileRows = kRows;
        w.zones.push_back(std::move(owner));
        for (std::uint32_t i = 1; i < kZones; ++i) {
            HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(static_cast<std::uint16_t>(i % 60), {});
            // i % 13 spreads the other zones over 13 starts, mapAt through mapAt + 12, so odd
            // offsets are included.
            z.tileTable = mapAt + i % 13;
            z.cellPool = poolAt;
            z.tilesPerRow = kColumns;
            z.tileRows = kRows;
            w.zones.push_back(std::move(z));
        }
        return w.write();
    }();
    return block;
}

void BM_ParseHostileBlock(benchmark::State& state) {
    const std::vector<std::uint8_t>& block = hostileBlock();
    for (auto _ : state) {
        Heightfield h = tn::game::parseHeightfield(block);
        benchmark::DoNotOptimize(h.zones.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(block.size()));
    state.SetLabel(std::to_string(block.size() >> 20) + " MiB, 65536 zones on one map");
}
// Each parse walks the shared map once per zone, so the run is fixed at two iterations and
// reported in seconds.
BENCHMARK(BM_ParseHostileBlock)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
