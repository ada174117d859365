#pragma once
// A level polygon as the polygon tests read it, and the helpers they share.
//
// Polygon record as read here (little-endian, in the collision view's block,
// which the loader proved whole):
//   0  i16 × 3  plane normal      6  u16 surface index    8  i32 plane distance
//   22 i16      edge count (bit 15 set: read as negative, no edges)
//   24 + 8k     edge k: i16 × 3 outward normal, u16 start vertex
// Vertex: i16 x, y, z (8 bytes). Surface: u32 code at byte 8 (12 bytes).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "data/endian.h"
#include "game/rk/collision.h"
#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm::polygon_detail {
using namespace vec;

inline constexpr std::int32_t kHalveLimit = 200000;
inline constexpr std::int32_t kGapHalveLimit = 500000;
inline constexpr std::int32_t kOneUnit = 0x3fff;         // ev > this: more than a unit outside
inline constexpr std::int32_t kFootReach = 0x1ffff;      // about 8 units
inline constexpr std::int32_t kFootPlaneLift = 0x20000;  // the foot sweeps against a plane 8 units up
inline constexpr std::size_t kRecordEdges = 24;
inline constexpr std::size_t kEdgeSize = 8;
inline constexpr std::size_t kVertexSize = 8;

struct Poly {
    const std::uint8_t* rec = nullptr;
    const std::int32_t* distances = nullptr;
    const CollisionView* view = nullptr;
    V n{};
    W32 d = 0;
    std::uint32_t code = 0;
    int edges = 0;

    Poly(const PolygonSlot& slot, const CollisionView& v)
        : rec(slot.polygon), distances(slot.edgeDistances), view(&v) {
        n = {loadI16LE(rec), loadI16LE(rec + 2), loadI16LE(rec + 4)};
        d = loadI32LE(rec + 8);
        code = loadU32LE(v.surfaces + kRkSurfaceSize * std::size_t{loadU16LE(rec + 6)} + kRkSurfaceCodeAt);
        edges = std::max<int>(0, loadI16LE(rec + 22));
        if (distances == nullptr)
            edges = 0;
    }
    Vec16 normal16() const { return narrow(n); }
    W32 pv(Vec16 x) const { return dot(n, widen(x)) + d; }
    const std::uint8_t* edge(int k) const {
        return rec + kRecordEdges + kEdgeSize * static_cast<std::size_t>(k);
    }
    V edgeNormal(int k) const {
        const std::uint8_t* e = edge(k);
        return {loadI16LE(e), loadI16LE(e + 2), loadI16LE(e + 4)};
    }
    W32 ev(int k, Vec16 x) const { return dot(edgeNormal(k), widen(x)) + distances[k]; }
    Vec16 vertex(int k) const {
        const std::uint8_t* v = view->vertices + kVertexSize * std::size_t{loadU16LE(edge(k) + 6)};
        return {loadI16LE(v), loadI16LE(v + 2), loadI16LE(v + 4)};
    }
    // E_k: from edge k's vertex to the next edge's (the last to the first's).
    Vec16 edgeVec(int k) const { return sub16(vertex(k + 1 < edges ? k + 1 : 0), vertex(k)); }
};

// One mark per edge of a polygon of `edges` edges (at most 0x7fff), on the
// stack. Only the words those edges use are cleared: a polygon test runs for
// every polygon gathered, and clearing room for the largest count each time
// cost more than the test.
class EdgeMarks {
  public:
    explicit EdgeMarks(int edges) {
        std::fill_n(words_.begin(), (static_cast<std::size_t>(std::max(edges, 0)) + 63) / 64,
                    std::uint64_t{0});
    }
    void set(int k) { words_[index(k)] |= bit(k); }
    bool test(int k) const { return (words_[index(k)] & bit(k)) != 0; }

  private:
    static std::size_t index(int k) { return static_cast<std::size_t>(k) / 64; }
    static std::uint64_t bit(int k) { return std::uint64_t{1} << (static_cast<unsigned>(k) % 64); }
    std::array<std::uint64_t, 0x8000 / 64> words_;
};

inline W32 squared(Vec16 v) {
    return dot(v, v);
}

// The acceptance step shared by the swept tests: `toi` takes every accepted
// time; the best contact changes only for a strictly shorter travel.
inline bool accept(Sweep& sweep, W32 t, Vec16 travel, Vec16 normal, bool checkRemaining) {
    if (W32(sweep.toi) < t)
        return false;
    if (checkRemaining && t >= W32(sweep.remaining))
        return false;
    sweep.toi = t.low16();
    const W32 len2 = squared(travel);
    if (len2 < W32(sweep.bestDistance)) {
        sweep.bestDistance = len2.v;
        sweep.normal = normal;
        sweep.travel = travel;
    }
    return true;
}

// The box's plane push of R units along n: (n·R·4 + 0x8000) >> 16 on every
// axis.
inline Vec16 boxPlanePush(const V& n, W32 r) {
    return {((n.x * r * 4 + 0x8000) >> 16).low16(), ((n.y * r * 4 + 0x8000) >> 16).low16(),
            ((n.z * r * 4 + 0x8000) >> 16).low16()};
}

// The capsule's plane push of W units along n: the box's on x and y, (n·W +
// 8192) >> 14 on z (the same value, worked two ways as the original did).
// Where n.z·W·4 wraps 32 bits (a penetration of 32,768 units or more) the
// two z forms differ before the store, but both keep bits 14-29 of n.z·W +
// 8192 in the 16-bit push, so the stored pushes are the same for every n
// and W.
inline Vec16 planePush(const V& n, W32 w) {
    Vec16 push = boxPlanePush(n, w);
    push[2] = ((n.z * w + 8192) >> 14).low16();
    return push;
}

}  // namespace tn::game::rkm::polygon_detail
