// Ground queries on small written grids: the zone of a point, the ground
// under it, and moves along an axis and diagonally, with the step, hole and
// barrier rules. Expected answers are worked by hand from the cell grids; the
// axis walk is also compared with a plain unit-by-unit reference walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/orl/heightfield.h"
#include "support/heightfield_writer.h"

namespace tn::game {
namespace {

using test::HeightfieldWriter;
using test::HeightfieldZoneSpec;
using Grid = std::vector<std::vector<std::int8_t>>;

// One zone: id 3, base 1000, top 0, step 2 unless changed.
HeightfieldZoneSpec zoneOf(Grid cells, std::int32_t x0 = 0, std::int32_t z0 = 0) {
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(3, std::move(cells), x0, z0);
    z.base = 1000;
    z.top = 0;
    z.step = 2;
    return z;
}

Heightfield fieldOf(std::vector<HeightfieldZoneSpec> zones) {
    HeightfieldWriter w;
    w.zones = std::move(zones);
    return parseHeightfield(w.write());
}

// A single row of cells along x (z 0..39) or a single column along z.
Grid row(std::vector<std::int8_t> cells) {
    return {std::move(cells)};
}
Grid column(const std::vector<std::int8_t>& cells) {
    Grid g;
    for (std::int8_t v : cells)
        g.push_back({v});
    return g;
}

struct MoveAnswer {
    std::int32_t dx, dz;
    std::uint16_t flags;
    std::int16_t value, offset, endOffset;
    std::int32_t y;
    std::int16_t zone;
    bool withRef;
};

MoveAnswer runMove(const Heightfield& h, V3 start, std::int32_t dx, std::int32_t dz, std::int16_t hint = -1) {
    GroundHit hit;
    hit.zone = hint;
    h.move(start, dx, dz, hit);
    return {
        dx, dz, hit.flags, hit.value, hit.offset, hit.endOffset, start.y, hit.zone, hit.zoneRef != nullptr};
}

void expectAnswer(const MoveAnswer& got, const MoveAnswer& want, const std::string& name) {
    EXPECT_EQ(got.dx, want.dx) << name;
    EXPECT_EQ(got.dz, want.dz) << name;
    EXPECT_EQ(got.flags, want.flags) << name;
    EXPECT_EQ(got.value, want.value) << name;
    EXPECT_EQ(got.offset, want.offset) << name;
    EXPECT_EQ(got.endOffset, want.endOffset) << name;
    EXPECT_EQ(got.y, want.y) << name;
    EXPECT_EQ(got.zone, want.zone) << name;
    EXPECT_EQ(got.withRef, want.withRef) << name;
}

TEST(GroundZones, ContainmentAndHints) {
    auto zone = [](std::uint16_t id, std::int32_t x0, std::int32_t base) {
        HeightfieldZoneSpec z = zoneOf(Grid(2, std::vector<std::int8_t>(2, 0)), x0);
        z.id = id;
        z.base = base;
        z.top = base - 500;
        return z;
    };
    // 0: id 3 away from the point; 1: id 4 at the point; 2: id 3 at the point.
    const Heightfield h = fieldOf({zone(3, 1000, 1000), zone(4, 0, 1000), zone(3, 0, 1000)});
    struct Case {
        V3 p;
        std::int32_t hint;
        int zone;  // index, -1 none
    };
    const Case cases[] = {
        {{10, 1000, 10}, -1, 1},  // list order
        {{10, 1000, 10}, 4, 1},
        // The run of id 3 from its first zone is zone 0 alone (zone 1 has id
        // 4): it misses, and the list order finds zone 1, not zone 2.
        {{10, 1000, 10}, 3, 1},
        {{10, 1000, 10}, 60, 1},
        {{10, 500, 10}, -1, -1},  // exactly on top: outside
        {{10, 501, 10}, -1, 1},
        {{10, 1001, 10}, -1, -1},  // below the base
        {{79, 700, 79}, -1, 1},
        {{80, 700, 10}, -1, -1},  // x0 + width is outside
        {{10, 700, 80}, -1, -1},
        {{-1, 700, 10}, -1, -1},
        {{1000, 700, 0}, 3, 0},
    };
    for (const Case& c : cases) {
        const HeightfieldZone* z = h.findZone(c.p, c.hint);
        const int got = z == nullptr ? -1 : static_cast<int>(z - h.zones.data());
        EXPECT_EQ(got, c.zone) << c.p.x << "," << c.p.y << "," << c.p.z << " hint " << c.hint;
    }

    // A hint whose run holds a containing zone picks it before list order.
    const Heightfield h2 = fieldOf({zone(4, 0, 1000), zone(3, 1000, 1000), zone(3, 0, 1000)});
    EXPECT_EQ(h2.findZone({10, 1000, 10}, 3), &h2.zones[2]);
    EXPECT_EQ(h2.findZone({10, 1000, 10}, -1), &h2.zones[0]);
}

TEST(GroundAt, CellKinds) {
    Grid g = row({-3, 5, 126, 127, -128, 0});
    HeightfieldZoneSpec z = zoneOf(g);
    z.tileFlags[{0, 0}] = 0x5000;
    HeightfieldZoneSpec deep = zoneOf(row({-128}), 1000);
    deep.id = 9;
    deep.step = 300;  // -128 × 300 = -38400, 27136 as a 16-bit number
    const Heightfield h = fieldOf({z, deep});
    struct Case {
        std::int32_t x;
        std::int16_t value;
        std::uint16_t flags;
        std::int16_t offset;
        std::int32_t ground;
    };
    const Case cases[] = {
        {20, -3, 0x2, -6, 994},          {60, 5, 0x22, -10, 990},     {100, 0, 0x8, 0, 1000},
        {140, 0, 0x6, 0, 1000},          {180, -128, 0x2, -256, 744}, {220, 0, 0x2, 0, 1000},
        {1020, -128, 0x2, 27136, 28136},
    };
    for (const Case& c : cases) {
        V3 p{c.x, 600, 20};
        GroundHit hit;
        hit.zoneTop = 12345;
        h.groundAt(p, hit);
        EXPECT_EQ(hit.value, c.value) << c.x;
        EXPECT_EQ(hit.flags, c.flags) << c.x;
        EXPECT_EQ(hit.offset, c.offset) << c.x;
        EXPECT_EQ(hit.endOffset, c.offset) << c.x;
        EXPECT_EQ(hit.ground, c.ground) << c.x;
        EXPECT_EQ(p.y, 1000) << c.x;
        EXPECT_EQ(hit.zoneTop, 12345) << c.x;  // a found zone leaves it alone
        EXPECT_EQ(hit.tileFlags, c.x < 320 ? 0x5000 : 0) << c.x;
        EXPECT_EQ(hit.zone, c.x < 1000 ? 3 : 9) << c.x;
        EXPECT_EQ(hit.zoneRef, &h.zones[c.x < 1000 ? 0 : 1]) << c.x;
    }

    // No zone: the whole record is the no-zone answer, zoneTop included.
    V3 p{20, 1001, 20};
    GroundHit hit;
    hit.zoneTop = 12345;
    hit.ground = 5;
    hit.tileFlags = 0x1000;
    h.groundAt(p, hit);
    EXPECT_EQ(hit.value, 1);
    EXPECT_EQ(hit.flags, 0x1);
    EXPECT_EQ(hit.zone, -1);
    EXPECT_EQ(hit.zoneTop, 0);
    EXPECT_EQ(hit.ground, 0);
    EXPECT_EQ(hit.tileFlags, 0);
    EXPECT_EQ(hit.zoneRef, nullptr);
    EXPECT_EQ(p.y, 1001);
}

TEST(GroundMove, NoZoneAndStandingStill) {
    const Heightfield h = fieldOf({zoneOf(row({5}))});
    V3 p{20, 1001, 20};
    std::int32_t dx = 30, dz = -7;
    GroundHit hit;
    hit.zoneTop = 77;
    hit.ground = 88;
    h.move(p, dx, dz, hit);
    EXPECT_EQ(hit.flags, 0x1);
    EXPECT_EQ(hit.value, 1);
    EXPECT_EQ(hit.zone, -1);
    EXPECT_EQ(dx, 30);
    EXPECT_EQ(dz, -7);
    EXPECT_EQ(hit.zoneTop, 77);
    EXPECT_EQ(hit.ground, 88);

    p = {20, 700, 20};
    dx = dz = 0;
    hit = GroundHit{};
    hit.ground = 88;
    h.move(p, dx, dz, hit);
    EXPECT_EQ(hit.flags, 0x22);
    EXPECT_EQ(hit.value, 0);
    EXPECT_EQ(hit.offset, -10);
    EXPECT_EQ(hit.endOffset, -10);
    EXPECT_EQ(hit.zone, 3);
    EXPECT_EQ(hit.zoneTop, 0);
    EXPECT_EQ(hit.ground, 88);  // not written
    EXPECT_EQ(p.y, 1000);
}

TEST(GroundMove, AlongOneAxis) {
    // Row cells:   0   1   2    3   4    5   6   7    8   9  10  11
    const Grid r = row({0, -3, 5, 126, -1, 127, 0, 0, -60, 0, 0, 0});
    struct Case {
        const char* name;
        Grid grid;
        std::int16_t step;
        std::int32_t x0;
        std::int32_t x, dx;
        MoveAnswer want;
    };
    const Case cases[] = {
        // Cells entered at 20, 40, 80: the first entry at or past the end is 80.
        {"ends in a slope", r, 2, 0, 20, 30, {30, 0, 0x22, 0, -6, -10, 1000, 3, true}},
        {"ends on a hole", r, 2, 0, 20, 100, {100, 0, 0x8, 0, 0, 0, 1000, 3, true}},
        {"after a hole", r, 2, 0, 20, 110, {110, 0, 0x8, 0, 0, -2, 1000, 3, true}},
        {"barrier stops", r, 2, 0, 20, 200, {140, 0, 0x6, 0, -2, -2, 1000, 3, true}},
        {"starts on a barrier", r, 2, 0, 220, 50, {50, 0, 0x2, 127, 0, 0, 1000, 3, true}},
        // -60 × 2 = 120 above the base: more than 100 above the start.
        {"too high stops", r, 2, 0, 250, 100, {30, 0, 0x6, 0, 0, 0, 1000, 3, true}},
        {"negative", r, 2, 0, 130, -50, {-50, 0, 0x2, 126, -10, -6, 1000, 3, true}},
        {"negative stops", r, 2, 0, 300, -120, {-21, 0, 0x6, 0, 0, 0, 1000, 3, true}},
        {"before a hole", row({0, 126, 127}), 2, 0, 20, 60, {20, 0, 0xC, 0, 0, 0, 1000, 3, true}},
        {"before a slope", row({0, 7, -60}), 2, 0, 10, 60, {30, 0, 0x26, 0, -14, -14, 1000, 3, true}},
        {"step up 100", row({0, -100, -101}), 1, 0, 20, 20, {20, 0, 0x2, 0, 0, -100, 1000, 3, true}},
        {"step up 101", row({0, -100, -101}), 1, 0, 20, 40, {20, 0, 0x6, 0, -100, -100, 1000, 3, true}},
        {"1070 + 20 cancelled", row({0, 0, 127, 0}), 2, 1000, 1070, 20, {0, 0, 0x6, 0, 0, 0, 1000, 3, true}},
        {"1000 + 60 ends at 1040",
         row({0, 0, 127, 0}),
         2,
         1000,
         1000,
         60,
         {40, 0, 0x6, 0, 0, 0, 1000, 3, true}},
        // No zone ahead: the walk reports the last cell, no stopped bit, and
        // leaves the move alone.
        {"off the end", r, 2, 0, 460, 100, {100, 0, 0x2, 0, 0, 0, 1000, 3, false}},
        {"off the start", r, 2, 0, 10, -30, {-30, 0, 0x2, 0, 0, 0, 1000, 3, false}},
        {"off after a hole, along x",
         row({-3, 126}),
         2,
         0,
         20,
         100,
         {100, 0, 0x8, -3, -6, 0, 1000, 3, false}},
        {"off past a hole, along x",
         row({126, -1}),
         2,
         0,
         20,
         100,
         {100, 0, 0x8, 126, 0, -2, 1000, 3, false}},
    };
    for (const Case& c : cases) {
        HeightfieldZoneSpec z = zoneOf(c.grid, c.x0);
        z.step = c.step;
        const Heightfield h = fieldOf({z});
        expectAnswer(runMove(h, {c.x, 1000, 20}, c.dx, 0), c.want, c.name);
    }
}

TEST(GroundMove, RunningOutAlongZMarksNoHoles) {
    // The same cells as the two "off ..., along x" rows, laid along z.
    struct Case {
        const char* name;
        std::vector<std::int8_t> cells;
        MoveAnswer want;
    };
    const Case cases[] = {
        {"off after a hole", {-3, 126}, {0, 100, 0x2, -3, -6, 0, 1000, 3, false}},
        {"off past a hole", {126, -1}, {0, 100, 0x2, 126, 0, -2, 1000, 3, false}},
    };
    for (const Case& c : cases) {
        const Heightfield h = fieldOf({zoneOf(column(c.cells))});
        expectAnswer(runMove(h, {20, 1000, 20}, 0, 100), c.want, c.name);
    }
}

TEST(GroundMove, CrossesIntoTheNextZone) {
    HeightfieldZoneSpec a = zoneOf(row({0, 0}));
    HeightfieldZoneSpec b = zoneOf(row({0, -4}), 80);
    b.id = 5;
    b.base = 1020;
    const Heightfield h = fieldOf({a, b});
    expectAnswer(runMove(h, {20, 1000, 20}, 100, 0), {100, 0, 0x2, 0, 0, -8, 1020, 5, true}, "into b");
    // -61 × 2 lies 122 above b's base of 1020: 898, above 1000 - 100.
    b.cells = row({0, -61});
    const Heightfield h2 = fieldOf({a, b});
    expectAnswer(runMove(h2, {20, 1000, 20}, 100, 0), {60, 0, 0x6, 0, 0, 0, 1020, 5, true}, "stopped in b");
    // Coming back from b into a.
    expectAnswer(runMove(h, {140, 1000, 20}, -100, 0), {-100, 0, 0x2, -4, 0, 0, 1000, 3, true},
                 "back into a");
}

TEST(GroundMove, LongWalkKeepsTheLastCells) {
    // Cells -0..-19 (step 1). A walk over 16 cells fills the 15-entry list
    // once: its two most recent entries move to the start, so the reported
    // first entry is cell 13.
    std::vector<std::int8_t> cells;
    for (int i = 0; i < 20; ++i)
        cells.push_back(static_cast<std::int8_t>(-i));
    HeightfieldZoneSpec z = zoneOf(row(cells));
    z.step = 1;
    const Heightfield h = fieldOf({z});
    expectAnswer(runMove(h, {20, 1000, 20}, 580, 0), {580, 0, 0x2, -13, -14, -15, 1000, 3, true}, "16 cells");
    expectAnswer(runMove(h, {20, 1000, 20}, 100, 0), {100, 0, 0x2, 0, -2, -3, 1000, 3, true}, "4 cells");
}

TEST(GroundMove, Diagonal) {
    // 4 × 4 cells, start (20, 20), moving (+100, +100): crossings at (40, 40)
    // taken twice (the x one first on equal distances), then (80, 80).
    auto grid = [](std::int8_t at11, std::int8_t at22, std::int8_t at33 = 0) {
        Grid g(4, std::vector<std::int8_t>(4, 0));
        g[1][1] = at11;
        g[2][2] = at22;
        g[3][3] = at33;
        return g;
    };
    struct Case {
        const char* name;
        Grid g;
        std::int32_t dx, dz;
        MoveAnswer want;
    };
    const Case cases[] = {
        {"cut by a barrier", grid(0, 127), 100, 100, {20, 20, 0x16, 0, 0, 0, 1000, 3, true}},
        {"cut after a slope", grid(3, 127), 100, 100, {20, 20, 0x36, 0, -6, -6, 1000, 3, true}},
        {"cut after a hole", grid(126, 127), 100, 100, {20, 20, 0x1C, 0, 0, 0, 1000, 3, true}},
        {"completed", grid(-1, -2), 30, 30, {30, 30, 0x2, 0, -2, -4, 1000, 3, true}},
        {"completed after a hole", grid(126, 9), 30, 30, {30, 30, 0x28, 0, 0, -18, 1000, 3, true}},
        // Leaving the zone at (160, 160) after two visits of the hole at
        // (120, 120): no holes marked.
        {"runs out", grid(0, 0, 126), 200, 200, {200, 200, 0x2, 0, 0, 0, 1000, 3, false}},
    };
    for (const Case& c : cases) {
        const Heightfield h = fieldOf({zoneOf(c.g)});
        expectAnswer(runMove(h, {20, 1000, 20}, c.dx, c.dz), c.want, c.name);
    }
}

// ---- Reference walk ------------------------------------------------------------

// One zone on a grid whose corner lies on the 40-unit lattice. The reference
// steps one unit at a time and looks at every cell it enters.
struct RefZone {
    Grid cells;
    std::int32_t x0, z0;
    std::int16_t step;
    std::int32_t base;

    int cols() const { return static_cast<int>(cells[0].size()); }
    int rows() const { return static_cast<int>(cells.size()); }
    static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        return a >= 0 ? a / b : -((-a + b - 1) / b);
    }
    bool inside(std::int64_t x, std::int64_t z) const {
        return x >= x0 && x < x0 + 40 * cols() && z >= z0 && z < z0 + 40 * rows();
    }
    std::int8_t cell(std::int64_t x, std::int64_t z) const {
        return cells[static_cast<std::size_t>(floorDiv(z - z0, 40))]
                    [static_cast<std::size_t>(floorDiv(x - x0, 40))];
    }
    std::int16_t offset(std::int8_t v) const {
        if (v >= 126)
            return 0;
        return static_cast<std::int16_t>(-std::abs(static_cast<int>(v)) * step);
    }
};

MoveAnswer referenceWalk(const RefZone& z, std::int32_t sx, std::int32_t sy, std::int32_t sz, std::int32_t d,
                         bool alongX) {
    auto at = [&](std::int64_t p) { return alongX ? z.cell(p, sz) : z.cell(sx, p); };
    auto blocks = [&](std::int8_t v, bool first) {
        if (v == 127)
            return !first;
        return z.base + z.offset(v) < sy - 100;
    };
    auto answer = [&](std::int32_t moved, std::uint16_t flags, std::int16_t value, std::int16_t off,
                      std::int16_t endOff, bool ref) {
        return MoveAnswer{alongX ? moved : 0, alongX ? 0 : moved, flags, value, off, endOff, z.base, 3, ref};
    };
    const std::int64_t s = alongX ? sx : sz;
    const int sign = d > 0 ? 1 : -1;
    std::vector<std::int8_t> seen{at(s)};
    if (blocks(seen[0], true))  // a start cell far below its ground cancels the move
        return answer(0,
                      seen[0] == 126 ? 0xC
                      : seen[0] > 0  ? 0x26
                                     : 0x6,
                      seen[0], z.offset(seen[0]), z.offset(seen[0]), true);
    std::int64_t lastEntry = s;
    for (std::int64_t p = s + sign;; p += sign) {
        const bool newCell = RefZone::floorDiv(p - (alongX ? z.x0 : z.z0), 40) !=
                             RefZone::floorDiv(p - sign - (alongX ? z.x0 : z.z0), 40);
        if (!newCell)
            continue;
        const bool out = alongX ? !z.inside(p, sz) : !z.inside(sx, p);
        if (out) {
            const std::int8_t last = seen.back(), prev = seen.size() > 1 ? seen[seen.size() - 2] : seen[0];
            std::uint16_t flags = 0x2;
            if (last == 126)
                flags = alongX ? 0x8 : 0x2;
            else if (alongX && prev == 126)
                flags = 0x8;
            if (last > 0 && last < 126)
                flags |= 0x20;
            return answer(d, flags, seen[0], z.offset(prev), z.offset(last), false);
        }
        const std::int8_t v = at(p);
        seen.push_back(v);
        if (blocks(v, false)) {
            const std::int8_t prev = seen[seen.size() - 2];
            const std::uint16_t flags = prev == 126 ? 0xC : (prev > 0 && prev < 126) ? 0x26 : 0x6;
            return answer(static_cast<std::int32_t>(lastEntry - s), flags, seen[0], z.offset(prev),
                          z.offset(prev), true);
        }
        lastEntry = p;
        if ((p - s) * sign >= std::abs(d)) {
            const std::int8_t last = seen.back(), prev = seen[seen.size() - 2];
            std::uint16_t flags = prev == 126 ? 0x8 : 0x2;
            std::int16_t off = z.offset(prev);
            if (last == 126) {
                flags = 0x8;
                off = 0;
            } else if (last > 0) {
                flags |= 0x20;
            }
            return answer(d, flags, seen[0], off, z.offset(last), true);
        }
    }
}

TEST(GroundMove, AxisWalksMatchAReferenceWalk) {
    std::mt19937 rng(20261214);
    const std::int8_t palette[] = {0, 0, 0, -1, -20, -49, -50, -51, 3, 25, 126, 127};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int cut = 0, ranOut = 0, completed = 0;
    for (int round = 0; round < 300; ++round) {
        RefZone z;
        z.x0 = 40 * pick(-20, 20);
        z.z0 = 40 * pick(-20, 20);
        z.step = 2;
        z.base = 1000;
        z.cells.assign(static_cast<std::size_t>(pick(1, 12)), {});
        const int cols = pick(1, 12);
        for (auto& r : z.cells)
            for (int c = 0; c < cols; ++c)
                r.push_back(palette[pick(0, 11)]);
        HeightfieldZoneSpec spec = zoneOf(z.cells, z.x0, z.z0);
        const Heightfield h = fieldOf({spec});
        for (int m = 0; m < 20; ++m) {
            const std::int32_t sx = z.x0 + pick(0, 40 * z.cols() - 1);
            const std::int32_t sz = z.z0 + pick(0, 40 * z.rows() - 1);
            const std::int32_t sy = pick(0, 1) ? 1000 : 963;
            const bool alongX = pick(0, 1) == 1;
            std::int32_t d = pick(1, 480);
            if (pick(0, 1))
                d = -d;
            const MoveAnswer want = referenceWalk(z, sx, sy, sz, d, alongX);
            const MoveAnswer got = runMove(h, {sx, sy, sz}, alongX ? d : 0, alongX ? 0 : d);
            expectAnswer(got, want,
                         "start " + std::to_string(sx) + "," + std::to_string(sz) + " d " +
                             std::to_string(d) + (alongX ? " x" : " z") + " round " + std::to_string(round));
            if (HasFailure())
                return;
            (want.flags & 0x4) ? ++cut : want.withRef ? ++completed : ++ranOut;
        }
    }
    // The random cases reach every kind of ending.
    EXPECT_GT(cut, 100);
    EXPECT_GT(ranOut, 100);
    EXPECT_GT(completed, 100);
}

TEST(GroundMove, DiagonalStopsOnTheSegmentBeforeBlockingCells) {
    std::mt19937 rng(7);
    const std::int8_t palette[] = {0, 0, 0, 0, -20, -51, 3, 126, 127};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int cutCount = 0;
    for (int round = 0; round < 300; ++round) {
        RefZone z{{}, 40 * pick(-5, 5), 40 * pick(-5, 5), 2, 1000};
        z.cells.assign(10, {});
        for (auto& r : z.cells)
            for (int c = 0; c < 10; ++c)
                r.push_back(palette[pick(0, 8)]);
        const Heightfield h = fieldOf({zoneOf(z.cells, z.x0, z.z0)});
        for (int m = 0; m < 20; ++m) {
            const std::int32_t sx = z.x0 + pick(0, 399), sz = z.z0 + pick(0, 399), sy = 1000;
            std::int32_t dx = pick(1, 200) * (pick(0, 1) ? 1 : -1);
            std::int32_t dz = pick(1, 200) * (pick(0, 1) ? 1 : -1);
            const MoveAnswer got = runMove(h, {sx, sy, sz}, dx, dz);
            const std::string name = std::to_string(sx) + "," + std::to_string(sz) + " by " +
                                     std::to_string(dx) + "," + std::to_string(dz);
            if (!(got.flags & 0x10)) {
                EXPECT_EQ(got.dx, dx) << name;
                EXPECT_EQ(got.dz, dz) << name;
                continue;
            }
            ++cutCount;
            // The stop point lies between the start and the end...
            const double t = (static_cast<double>(got.dx) * dx + static_cast<double>(got.dz) * dz) /
                             (static_cast<double>(dx) * dx + static_cast<double>(dz) * dz);
            EXPECT_GE(t, 0.0) << name;
            EXPECT_LT(t, 1.0) << name;
            // ...close to the segment (crossings are computed with truncated
            // ratios, one unit per cell at most)...
            const double off = std::abs(static_cast<double>(got.dx) * dz - static_cast<double>(got.dz) * dx) /
                               std::hypot(dx, dz);
            EXPECT_LE(off, 2.0 + (std::abs(dx) + std::abs(dz)) / 40) << name;
            // ...and not in a blocking cell, unless it is the start.
            if (got.dx == 0 && got.dz == 0)
                continue;
            const std::int8_t v = z.cell(sx + got.dx, sz + got.dz);
            EXPECT_NE(v, 127) << name;
            EXPECT_GE(z.base + z.offset(v), sy - 100) << name;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(cutCount, 200);
}

TEST(GroundMove, FarPointsAndLongMovesStayBounded) {
    // A zone near the top of the coordinate range: sums and differences pass
    // 32 bits; moves of any length end after a bounded number of cells.
    HeightfieldZoneSpec z = zoneOf(Grid(8, std::vector<std::int8_t>(8, 0)), INT32_MAX - 200, INT32_MIN);
    HeightfieldZoneSpec wide = zoneOf(Grid(1, std::vector<std::int8_t>(8, 0)), -100000, 0);
    wide.width = 65535;  // wider than its map: cells beyond it read other bytes of the block
    wide.id = 7;
    const Heightfield h = fieldOf({z, wide});
    const std::int32_t moves[] = {INT32_MIN, -65536, -1, 1, 65536, INT32_MAX};
    for (std::int32_t a : moves)
        for (std::int32_t b : moves) {
            for (const V3& s :
                 {V3{INT32_MAX - 1, 1000, INT32_MIN + 5}, V3{-100000, 1000, 20}, V3{-40000, 1000, 39}}) {
                std::int32_t dx = a, dz = b;
                V3 p = s;
                GroundHit hit;
                h.move(p, dx, dz, hit);
                dx = a;
                dz = 0;
                p = s;
                h.move(p, dx, dz, hit);
                dx = 0;
                dz = b;
                p = s;
                h.move(p, dx, dz, hit);
                EXPECT_NE(hit.flags, 0x1) << s.x;
            }
        }
}

}  // namespace
}  // namespace tn::game
