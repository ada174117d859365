// Fuzzes one actor's collision move in a world built on a fuzzed collision
// block. Input: a byte (ignored), u16 n, n bytes of a collision block read
// directly (a block that does not load ends the run), then i16 values: the
// shapes, flags, positions and velocities of a mover and three other actors,
// a state record's limits, and eight ticks of step and drift. Nothing of a
// move may throw; positions stay 16-bit values.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/error.h"
#include "fuzz_values.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"

namespace {

using Values = tn::fuzz::FuzzValues;

void shape(tn::game::RkActor& a, Values& v) {
    a.kindFlags = v.u32();
    a.moveFlags = v.u32();
    a.collideFlags = v.u32();
    a.flagsA = v.u32();
    a.flagsB = v.u32();
    a.boxLow = {v.i16(), v.i16(), v.i16()};
    a.boxHigh = {v.i16(), v.i16(), v.i16()};
    a.radius = v.i16();
    a.position = {v.i16(), v.i16(), v.i16()};
    a.angles = {v.i16(), v.i16(), v.i16()};
    a.velocity = {v.i16(), v.i16(), v.i16()};
    a.params = {0, 0, v.i16(), v.i16(), v.i16()};
    a.entityId = static_cast<std::int16_t>(2 + (v.i16() & 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < 3)
        return 0;
    std::size_t n = data[1] | (data[2] << 8);
    const std::uint8_t* p = data + 3;
    std::size_t left = size - 3;
    if (n > left)
        n = left;
    RkBodyRegistry::instance().reset();
    RkWorld w(RkWorld::Blank{});
    try {
        w.collision.readTables(p, n);
    } catch (const tn::FormatError&) {
        return 0;
    }
    Values v{p + n, left - n};
    w.frameStep = 2;
    w.proxyPoolSize = static_cast<std::uint16_t>(v.i16() & 31);
    shape(w.players[0], v);
    shape(w.players[1], v);
    w.players[1].marked = 1;
    for (int i = 0; i < 2; ++i) {
        RkActor& a = w.actors.emplace_back();
        a.id = 10 + i;
        a.serial = static_cast<std::uint32_t>(10 + i);
        a.marked = 1;
        a.present = static_cast<std::uint8_t>(v.i16() & 3);
        a.parentId = v.i16() % 12;
        shape(a, v);
    }
    w.activeCacheOwner = nullptr;
    RkStateRec rec;
    rec.param30 = v.i16();
    rec.turnRate = v.i16();
    rec.motionFlags = v.u32();
    rec.stateFlags = v.u32();
    rec.aimFlags = v.u32();
    const bool limited = (v.i16() & 1) != 0;
    std::vector<RkActor*> touched;
    for (int t = 0; t < 8; ++t) {
        const std::array<int, 3> step = {v.i16(), v.i16(), v.i16()};
        const V3 drift = {v.i16(), v.i16(), v.i16()};
        RkActor& mover = (t & 1) ? w.players[1] : w.players[0];
        const RkMoveResult r = w.move(mover, step, touched, limited ? &rec : nullptr, drift);
        if (std::abs(r.moved.x) > 0x10000 || mover.position.x < -32768 || mover.position.x > 32767)
            std::abort();
    }
    RkBodyRegistry::instance().reset();
    return 0;
}
