// Fuzzes part transforms and attachment over actors whose carriers, parts
// and pose floats come from the input. Input: for each of four actors (the
// two players, ids 0 and 1, and list actors 10 and 11): a carrier selector
// byte, i16 parent part, attach offset, attach yaw, angles, scale, weight,
// attach part index, a flag byte and a part count (0..8) with per part an
// i8 parent, nine float bit patterns and three i32 translations; then
// operations (attach, attach at a part, detach, release line) on pairs of
// actors. Every chain may loop and every float may be NaN or huge: nothing
// may hang, throw or overflow, and world points stay 16-bit values.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/rk/release_path.h"
#include "game/rk/world.h"

namespace {

struct Bytes {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t u8() {
        if (left == 0)
            return 0;
        --left;
        return *p++;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() {
        const std::uint32_t lo = static_cast<std::uint16_t>(i16());
        return lo | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(i16())) << 16);
    }
    float f32() {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

constexpr std::array<std::int32_t, 6> kCarrierIds = {-1, 0, 1, 10, 11, 99};

void fill(tn::game::RkActor& a, Bytes& b) {
    a.parentId = kCarrierIds[b.u8() % kCarrierIds.size()];
    a.parentPart = b.i16();
    a.attachOffset = {static_cast<std::int32_t>(b.u32()), static_cast<std::int32_t>(b.u32()),
                      static_cast<std::int32_t>(b.u32())};
    a.attachYaw = b.i16();
    a.angles = {b.i16(), b.i16(), b.i16()};
    a.scale = {b.i16(), b.i16(), b.i16()};
    a.weight = b.i16();
    a.attachPartIndex = b.i16();
    const std::uint8_t flags = b.u8();
    a.collideFlags = (flags & 1) ? 0x100000u : 0u;
    a.kindFlags = (flags & 2) ? 0x8u : 0u;
    a.attachLoose = (flags >> 2) & 1;
    a.position = {b.i16(), b.i16(), b.i16()};
    a.boxLow = {b.i16(), b.i16(), b.i16()};
    a.boxHigh = {b.i16(), b.i16(), b.i16()};
    a.radius = b.i16();
    const std::size_t parts = b.u8() % 9;
    a.pose.nodes.resize(parts);
    for (tn::PoseNode& n : a.pose.nodes) {
        n.parent = static_cast<std::int8_t>(b.u8());
        for (float& m : n.matrix)
            m = b.f32();
        n.translation = {static_cast<std::int32_t>(b.u32()), static_cast<std::int32_t>(b.u32()),
                         static_cast<std::int32_t>(b.u32())};
    }
}

bool is16(const tn::game::V3& v) {
    auto ok = [](std::int32_t c) { return c >= -32768 && c <= 32767; };
    return ok(v.x) && ok(v.y) && ok(v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    Bytes b{data, size};
    RkWorld w(RkWorld::Blank{});
    for (int id : {10, 11}) {
        RkActor& a = w.actors.emplace_back();
        a.id = id;
        a.serial = static_cast<std::uint32_t>(id);
    }
    w.activeCacheOwner = nullptr;
    std::array<RkActor*, 4> all = {&w.players[0], &w.players[1], &w.actors.front(), &w.actors.back()};
    for (RkActor* a : all)
        fill(*a, b);

    for (RkActor* a : all) {
        for (std::int32_t part = -1; part < 9; ++part) {
            (void)w.partMatrix(a, part);
            if (!is16(
                    w.partToWorld(*a, part, {b.i16(), b.i16(), b.i16()}, static_cast<std::int8_t>(b.u8()))) ||
                !is16(w.partPoint(*a, part)))
                std::abort();
        }
        PartTransform out;
        (void)w.attachedMatrix(*a, out);
        if (RkActor* carrier = w.carrierOf(*a)) {
            std::int16_t yaw = 0;
            if (!is16(w.attachedPosition(*a, *carrier, &yaw)))
                std::abort();
        }
    }
    while (b.left > 0) {
        const std::uint8_t op = b.u8();
        RkActor& x = *all[op & 3];
        RkActor& y = *all[(op >> 2) & 3];
        switch ((op >> 4) % 4) {
            case 0:
                w.attachActor(x, y);
                break;
            case 1:
                w.attachAtPart(x, y, (op & 0x80) != 0);
                if (!is16(y.position))
                    std::abort();
                break;
            case 2:
                w.detachActor(y);
                break;
            default: {
                const RkReleaseLine line = releaseLine(x, y);
                if (!is16(line.start) || !is16(line.delta) ||
                    !is16(shortenedTravel(line.delta, line.keepOff)))
                    std::abort();
                break;
            }
        }
    }
    return 0;
}
