// Fuzzes the level collision loader and the queries over every block that
// loads. The first byte picks the input's form:
//   even: u16 n1, n1 bytes of section 1 (a chunk stream), the rest section 3,
//         wrapped in a valid container and loaded through chunk 0x35;
//   odd:  u16 n, n bytes of a collision block read directly.
// The rest of the input (after the sections, or after the block) is a list
// of i16 probe values: points and deltas for casts, centres and radii for
// gatherings. Load faults must be tn::FormatError; the queries over a loaded
// block must not throw at all.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "fuzz_values.h"
#include "game/rk/collision.h"
#include "game/rk/rkm/rkm.h"
#include "rk_container.h"

namespace {

struct Probes : tn::fuzz::FuzzValues {
    tn::game::V3 point(int scale) { return {i16() * scale, i16() * scale, i16() * scale}; }
};

void query(const tn::game::RkCollision& c, Probes probes) {
    using namespace tn::game;
    std::vector<std::uint8_t> copy = c.block;
    rkm::CollisionView view = rkm::makeCollisionView(copy);
    rkm::PolygonList list;
    rkm::Body body;
    for (int round = 0; round < 8 && probes.left >= 16; ++round) {
        // Points far outside the 16-bit world too (scale 65535).
        const int scale = (round & 1) ? 1 : 65535;
        const V3 s = probes.point(scale);
        const V3 d = probes.point(scale);
        const std::int16_t word = probes.i16();
        const std::int16_t radius = probes.i16();
        c.castSegment(s, d, word, word, {static_cast<std::uint32_t>(word) << 16, (word & 1) != 0});
        c.leafAt(s);
        const rkm::Vec16 centre{static_cast<std::int16_t>(s.x), static_cast<std::int16_t>(s.y),
                                static_cast<std::int16_t>(s.z)};
        body.collideFlags = static_cast<std::uint32_t>(word) << 16;
        body.groundPolygon = c.polygons.empty() ? nullptr : copy.data() + c.polygons[0].offset;
        rkm::gatherPolygons(view, centre, radius, (word & 2) ? &body : nullptr, list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const bool direct = (data[0] & 1) != 0;
    std::size_t n = data[1] | (data[2] << 8);
    const std::uint8_t* p = data + 3;
    std::size_t left = size - 3;
    if (n > left)
        n = left;
    tn::game::RkCollision c;
    Probes probes{p + n, left - n};
    try {
        if (direct) {
            c.readTables(p, n);
        } else {
            const std::vector<std::uint8_t> s1(p, p + n);
            // Section 3 takes the rest but the last 128 bytes, which are probes.
            const std::size_t probeBytes = left - n < 128 ? left - n : 128;
            const std::vector<std::uint8_t> s3(p + n, p + left - probeBytes);
            c = tn::game::RkCollision::load(tn::parseBze(tn::fuzz::rkContainer({{1, s1}, {3, s3}})));
            probes = {p + left - probeBytes, probeBytes};
        }
    } catch (const tn::FormatError&) {
        return 0;
    }
    query(c, probes);  // outside the try: a loaded block never throws
    return 0;
}
