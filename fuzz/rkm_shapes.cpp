// Fuzzes the segment, capsule and box primitives, the capsule and box pair
// tests with their collectors, the broad phase over fuzzed bodies, and the
// level polygon tests over every collision block that loads.
//
// Input: u16 n, n bytes of a collision block (read directly; a block that
// does not load skips the polygon part), then a stream of i16 values that
// fill shapes, motions, radii, matrices and flags. Nothing here may throw or
// trip a sanitizer: the routines answer every input with a result.
#include <array>
#include <cstdint>
#include <vector>

#include "data/error.h"
#include "fuzz_values.h"
#include "game/rk/collision.h"
#include "game/rk/rkm/rkm.h"

namespace {

using namespace tn::game::rkm;

struct Values : tn::fuzz::FuzzValues {
    Vec16 vec() { return {i16(), i16(), i16()}; }
    MATRIX matrix() {
        MATRIX m;
        for (auto& row : m.m)
            for (auto& e : row)
                e = i16();
        return m;
    }
};

void primitives(Values& v) {
    const Vec16 u = v.vec(), w = v.vec(), d = v.vec(), m = v.vec();
    const std::int16_t r = v.i16(), limit = v.i16();
    pointLineDistSq(u, d);
    closestOnLines(u, d, w);
    segmentSeparation(u, d, w);
    capsuleOverlap(u, d, w, r);
    lineLineDistance(u, d, w);
    sweepLineLine(u, d, w, m, r);
    sweepCapsuleCapsule(u, d, w, m, r, limit);
    const std::array<Vec16, 3> axes{v.vec(), v.vec(), v.vec()};
    Vec16 push{};
    std::int32_t depth = 0;
    boxFaceOverlap(w, u, axes, push, depth);
    FaceSweep rec;
    sweepBoxFaces(w, u, m, axes, limit, rec);
    capsuleBoxOverlap(u, d, w, r);
    sweepCapsuleBox(u, d, w, m, r, limit);
}

Sweep fuzzedSweep(Values& v) {
    Sweep s;
    s.mode = v.u32();
    s.centre = v.vec();
    s.motion = v.vec();
    s.end = v.vec();
    s.halfExtent = v.vec();
    s.points[0] = v.vec();
    s.points[1] = v.vec();
    for (auto& a : s.boxAxes)
        a = v.vec();
    s.rotation = v.matrix();
    s.inverse = v.matrix();
    s.footOffset = v.vec();
    s.totalPush = v.vec();
    s.boundRadius = v.i16();
    s.innerRadius = v.i16();
    s.toi = v.i16();
    s.remaining = v.i16();
    s.bestDistance = static_cast<std::int32_t>(v.u32());
    return s;
}

void pairs(Values& v) {
    std::array<Body, kMaxCandidates> owners{};
    std::array<BodyProxy, kMaxCandidates> proxies{};
    std::array<BodyProxy*, kMaxCandidates> list{};
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        BodyProxy& p = proxies[i];
        p.flags = v.u32();
        p.centre = v.vec();
        p.radius = v.i16();
        p.endA = v.vec();
        p.axisAB = v.vec();
        p.capsuleRadius = v.i16();
        p.boxHalf = v.vec();
        p.toWorld = v.matrix();
        p.toLocal = v.matrix();
        p.owner = &owners[i];
        owners[i].kindFlags = v.u32();
        list[i] = &p;
    }
    Body body;
    body.kindFlags = v.u32();
    SweepRequest request;
    Sweep s = fuzzedSweep(v);
    s.candidateCount = v.i16();
    collectContacts(CapsuleMover{}, body, s, request, list.data());
    s = fuzzedSweep(v);
    s.candidateCount = v.i16();
    collectContacts(BoxMover{}, body, s, request, list.data());
    s = fuzzedSweep(v);
    s.candidateCount = v.i16();
    collectTouched(body.kindFlags, v.u32(), v.u32(), s, request, list.data());
    spheresOverlap(v.i16(), v.i16(), v.i16(), v.i16(), proxies[0]);
    pointNearSegment({v.vec(), v.vec(), v.i16()});

    // Broad phase over fuzzed bodies, a pool smaller than the list, and
    // parent links that may loop.
    std::array<Body, 8> bodies{};
    std::array<Body*, 9> first{};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        b.position = v.vec();
        b.radius = static_cast<std::uint16_t>(v.i16());
        b.kindFlags = v.u32();
        b.contactFlags2 = v.u32();
        b.boxLow = v.vec();
        b.boxHigh = v.vec();
        b.angles = v.vec();
        b.storedRotation = v.matrix();
        const auto link = static_cast<std::uint16_t>(v.i16());
        b.parent = (link & 8) ? &bodies[link & 7] : nullptr;
        first[i] = &b;
    }
    std::array<BodyProxy, 3> pool{};
    ProxyPool proxyPool;
    resetProxyPool(proxyPool, pool);
    for (int round = 0; round < 2; ++round)
        gatherBodies(v.vec(), &bodies[0], v.i16(), first.data(), first.data(), proxyPool);
}

void polygons(const tn::game::RkCollision& c, Values& v) {
    std::vector<std::uint8_t> copy = c.block;
    CollisionView view = makeCollisionView(copy);
    PolygonList list;
    for (int round = 0; round < 4 && v.left >= 8; ++round) {
        Sweep s = fuzzedSweep(v);
        s.polygonCount = static_cast<std::int16_t>(gatherPolygons(view, s.centre, v.i16(), nullptr, list));
        for (int i = 0; i < s.polygonCount; ++i) {
            const PolygonSlot& slot = list.slots[static_cast<std::size_t>(i)];
            if (!slot.polygon)
                continue;
            Sweep t = s;
            sphereVsPolygon(t, slot, view);
            t = s;
            footVsPolygon(t, slot, view);
            t = s;
            capsuleVsPolygon(t, slot, view);
            t = s;
            PolygonEntry entry;
            boxVsPolygon(t, slot, view, entry);
            spherePolygonOverlap(s.centre, s.boundRadius, slot, view);
        }
        limitPush(s, list, view);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::size_t n = data[0] | (data[1] << 8);
    if (n > size - 2)
        n = size - 2;
    Values v{data + 2 + n, size - 2 - n};
    primitives(v);
    pairs(v);
    tn::game::RkCollision c;
    try {
        c.readTables(data + 2, n);
    } catch (const tn::FormatError&) {
        return 0;
    }
    polygons(c, v);  // a block that loads never throws
    return 0;
}
