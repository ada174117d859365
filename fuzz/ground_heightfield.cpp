// Fuzzes the ground block reader, then the cell lookup, the ground query and
// moves on the parsed field. The whole input is the block; its last 24 bytes
// also give a point, a zone hint and a move (a block may carry them after its
// tile data). Every zone is also probed at its corners, just outside them and
// at the ends of the coordinate range, with moves of every length and sign.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "data/endian.h"
#include "data/error.h"
#include "game/orl/heightfield.h"

namespace {

using tn::game::GroundHit;
using tn::game::Heightfield;
using tn::game::V3;

constexpr std::size_t kQueryBytes = 24;
constexpr std::size_t kZonesProbed = 8;  // bounds the work per input

void query(const Heightfield& h, V3 p, std::int32_t dx, std::int32_t dz, std::int16_t hint) {
    if (!h.zones.empty()) {
        std::uint16_t flags = 0;
        h.cellAt(h.zones.front(), p.x, p.z, &flags);
    }
    V3 q = p;
    GroundHit hit;
    hit.zone = hint;
    h.groundAt(q, hit);
    const std::array<std::array<std::int32_t, 2>, 4> moves = {{{dx, dz}, {dx, 0}, {0, dz}, {0, 0}}};
    for (const auto& m : moves) {
        q = p;
        std::int32_t mx = m[0], mz = m[1];
        GroundHit mh;
        mh.zone = hint;
        h.move(q, mx, mz, mh);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t qx = 0, qy = 0, qz = 0, qdx = 0, qdz = 0;
    std::int16_t hint = -1;
    if (size >= kQueryBytes) {
        const std::uint8_t* q = data + size - kQueryBytes;
        qx = tn::loadI32LE(q);
        qy = tn::loadI32LE(q + 4);
        qz = tn::loadI32LE(q + 8);
        qdx = tn::loadI32LE(q + 12);
        qdz = tn::loadI32LE(q + 16);
        hint = tn::loadI16LE(q + 20);
    }
    Heightfield h;
    try {
        h = tn::game::parseHeightfield(data, size);
    } catch (const tn::FormatError&) {
        return 0;
    }

    query(h, {qx, qy, qz}, qdx, qdz, hint);
    const std::int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
    for (std::int32_t e : extremes)
        query(h, {e, qy, e}, qdx, qdz, hint);

    std::size_t probed = 0;
    for (const auto& z : h.zones) {
        if (++probed > kZonesProbed)
            break;
        const std::int64_t x1 = static_cast<std::int64_t>(z.x0) + z.width;
        const std::int64_t z1 = static_cast<std::int64_t>(z.z0) + z.depth;
        const std::int32_t xs[] = {
            z.x0, static_cast<std::int32_t>(std::min<std::int64_t>(x1 - 1, INT32_MAX)),
            static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{z.x0} - 1, INT32_MIN))};
        const std::int32_t zs[] = {
            z.z0, static_cast<std::int32_t>(std::min<std::int64_t>(z1 - 1, INT32_MAX)),
            static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{z.z0} - 1, INT32_MIN))};
        // Moves of extreme length cost in proportion to the cells they cross
        // (at most one zone width per zone): once per zone.
        query(h, {z.x0, z.base, z.z0}, INT32_MAX, INT32_MIN, hint);
        for (std::int32_t x : xs)
            for (std::int32_t zc : zs) {
                std::uint16_t flags = 0;
                h.cellAt(z, x, zc, &flags);
                h.cellAt(z, qx, qz, &flags);
                query(h, {x, z.base, zc}, qdx, qdz, static_cast<std::int16_t>(z.id));
                query(h, {x, z.base, zc}, -200, 130, hint);
            }
    }
    return 0;
}
