// The probe sweep: a sphere along a straight line against the level (one
// segment cast with the sphere's radius as margin) and, on request, against
// the bodies lying along the line, nearest hit first, ties to the body.
#include <algorithm>
#include <array>
#include <climits>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/body_registry.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

using namespace rkm::vec;
using rkm::Vec16;
using rkm::W32;

constexpr std::uint32_t kContactNeverProbed = 0x2000;
constexpr std::uint32_t kPermissionBodies = 0x1;
constexpr int kMaxProbeBodies = 25;

// Puts every registered body's kindFlags back from its actor, however the
// probe ends (a cast through a damaged octree throws).
class KindFlagsRestore {
  public:
    explicit KindFlagsRestore(const RkBodyRegistry& reg) : reg_(reg) {}
    KindFlagsRestore(const KindFlagsRestore&) = delete;
    KindFlagsRestore& operator=(const KindFlagsRestore&) = delete;
    ~KindFlagsRestore() {
        for (const RkBodyPair& p : reg_.pairs)
            if (p.actor != nullptr && p.body != nullptr)
                p.body->kindFlags = p.actor->kindFlags;
    }

  private:
    const RkBodyRegistry& reg_;
};

// Each row's three products summed in 64 bits, low 32 bits >> 12.
rkm::Vec32 rotateWide(const rkm::MATRIX& m, Vec16 v) {
    rkm::Vec32 out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = wrap32(std::int64_t{m.m[r][0]} * v[0] + std::int64_t{m.m[r][1]} * v[1] +
                        std::int64_t{m.m[r][2]} * v[2]) >>
                 12;
    return out;
}

// The same, kept to 16 bits where a 16-bit vector is wanted.
Vec16 rotate64(const rkm::MATRIX& m, Vec16 v) {
    const rkm::Vec32 w = rotateWide(m, v);
    return {trunc16(w[0]), trunc16(w[1]), trunc16(w[2])};
}

// The probe's frame: rows x and y across the line, row z along it.
rkm::MATRIX probeFrame(Vec16 d) {
    const int yaw = angleFromDelta(d[0], d[2]);
    // Squares saturate: a sum wrapped negative would turn the frame around.
    const W32 h = rootHalfEven(rkm::saturatedSquares({d[0], d[2]}));
    const int pitch = angleFromDelta(d[1], h.v);
    const W32 cy = cosAtAbs(yaw), s = sinOf(-yaw);
    const W32 cp = cosAtAbs(pitch), sp = sinOf(pitch);
    rkm::MATRIX m;
    m.m[0] = {cy.low16(), 0, s.low16()};
    m.m[1] = {(-((-s * sp) >> 12)).low16(), cp.low16(), (-((sp * cy) >> 12)).low16()};
    m.m[2] = {((-s * cp) >> 12).low16(), sp.low16(), ((cp * cy) >> 12).low16()};
    return m;
}

bool filterTakes(const RkBodyFilter& f, const rkm::Body& b) {
    const bool included = ((b.kindFlags & f.includeKind) | (b.moveFlags & f.includeMove) |
                           (b.collideFlags & f.includeCollide)) != 0;
    return included && (b.kindFlags & f.excludeKind) == 0 && (b.moveFlags & f.excludeMove) == 0 &&
           (b.collideFlags & f.excludeCollide) == 0;
}

// −v × 0x4000 / max(1, |v|) per axis: the unit vector against v.
Vec16 againstUnit(Vec16 v) {
    const W32 len = std::max<std::int32_t>(1, rootHalfEven(rkm::saturatedSquares({v[0], v[1], v[2]})));
    return {checkedDiv(-W32(v[0]) * rkm::kUnit, len, 0).low16(),
            checkedDiv(-W32(v[1]) * rkm::kUnit, len, 0).low16(),
            checkedDiv(-W32(v[2]) * rkm::kUnit, len, 0).low16()};
}

}  // namespace

RkProbeResult RkWorld::sweepProbe(RkActor& actor, V3 start, V3& displacement, std::int32_t radius,
                                  std::int32_t permission, const RkBodyFilter& filter, bool skipOwnChain,
                                  std::span<RkActor* const> ignore, std::array<std::int16_t, 3>* normalOut) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    syncBodies(&actor);
    const KindFlagsRestore restore(reg);
    for (const RkBodyPair& p : reg.pairs)
        if (p.actor != nullptr && std::find(ignore.begin(), ignore.end(), p.actor) != ignore.end())
            p.body->kindFlags &= ~kRkKindCollides;

    const Vec16 s16 = {trunc16(start.x), trunc16(start.y), trunc16(start.z)};
    // A world without collision data has no level to meet.
    const bool hasLevel = !collision.block.empty() && !collision.polygonIndexByRef.empty();
    const RkSegmentHit level =
        hasLevel ? collision.castSegment(start, displacement, radius, permission, {}) : RkSegmentHit{};
    Vec16 hitDelta{}, normal{};
    std::int32_t best = INT32_MAX;
    bool hit = false;
    if (level.hit) {
        hitDelta = sub16({trunc16(level.point.x), trunc16(level.point.y), trunc16(level.point.z)}, s16);
        normal = level.normal;
        best = rkm::saturatedSquares({hitDelta[0], hitDelta[1], hitDelta[2]});
        hit = true;
    }
    RkActor* hitActor = nullptr;

    if (permission & kPermissionBodies) {
        const RkBodyPair* own = reg.pairOf(&actor);
        const rkm::Body* self = skipOwnChain && own != nullptr ? own->body : nullptr;
        const Vec16 d = {trunc16(displacement.x), trunc16(displacement.y), trunc16(displacement.z)};
        const rkm::MATRIX frame = probeFrame(d);
        // Saturated too: a wrapped sum would give a negative length and no
        // body would lie along the line.
        const W32 len = rootHalfEven(rkm::saturatedSquares({d[0], d[1], d[2]}));

        std::array<rkm::Body*, kMaxProbeBodies> taken{};
        int count = 0;
        for (rkm::Body* const* it = reg.presentBodies.data(); *it != nullptr && count < kMaxProbeBodies;
             ++it) {
            rkm::Body& b = **it;
            if (!filterTakes(filter, b))
                continue;
            // Where the body lies in the probe's frame, kept at 32 bits: a
            // body far across the line must not wrap into it.
            const rkm::Vec32 p = rotateWide(frame, sub16(b.position, s16));
            const std::int64_t r = b.radius;
            if (r == 0 || p[2] < -r || p[2] > std::int64_t{len.v} + r ||
                (b.contactFlags & kContactNeverProbed))
                continue;
            if (std::int64_t{p[0]} * p[0] + std::int64_t{p[1]} * p[1] > r * r)
                continue;
            if (self != nullptr) {
                if (&b == self || rkm::isAncestor(self, &b))
                    continue;
                if (rkm::isAncestor(&b, self) && !(b.kindFlags & kRkKindPlatform) &&
                    !(b.moveFlags & kRkMoveKeepsAncestor))
                    continue;
            }
            taken[static_cast<std::size_t>(count++)] = &b;
        }
        // With fewer proxies than bodies a later refresh can take an earlier
        // body's proxy: test the proxies as the refreshes handed them out.
        std::array<rkm::BodyProxy*, kMaxProbeBodies> proxies{};
        for (int i = 0; i < count; ++i) {
            rkm::updateProxy(*taken[static_cast<std::size_t>(i)], reg.pool);
            proxies[static_cast<std::size_t>(i)] = taken[static_cast<std::size_t>(i)]->proxy;
        }

        std::int16_t axisWord = 0;
        for (int i = 0; i < count; ++i) {
            const rkm::BodyProxy* proxy = proxies[static_cast<std::size_t>(i)];
            if (proxy == nullptr || (proxy->flags & rkm::kProxyFilterA))
                continue;
            const RkBodyPair* pair = proxy->owner != nullptr ? reg.pairOf(proxy->owner) : nullptr;
            RkActor* owner = pair != nullptr ? pair->actor : nullptr;
            // A hit is judged by the square of `judged`, the travel in the
            // frame it was found in, and reported as `travel`.
            auto take = [&](Vec16 judged, Vec16 travel, Vec16 n) {
                const std::int32_t t2 = rkm::saturatedSquares({judged[0], judged[1], judged[2]});
                if (t2 > best)
                    return;
                best = t2;
                hitDelta = travel;
                normal = n;
                hitActor = owner;
                hit = true;
            };
            if (proxy->flags & rkm::kProxyBox) {
                const Vec16 local = rotate64(proxy->toLocal, sub16(s16, proxy->centre));
                const Vec16 localD = rotate64(proxy->toLocal, d);
                const rkm::ShapeHit h =
                    rkm::sweepPointBox(proxy->boxHalf, local, localD, trunc16(radius), axisWord);
                // Judged by its travel in the box's frame, as the game's box
                // tests all are: turned back to the world it carries the
                // rounding of the turn's 4096-scaled terms and shifts, and its
                // square can fall on the other side of a wall's.
                if (h.hit)
                    take(h.travel, rotate64(proxy->toWorld, h.travel), rotate64(proxy->toWorld, h.normal));
            } else if (proxy->flags & rkm::kProxySphere) {
                const rkm::SweepHit h =
                    rkm::sweepSpherePoint(sub16(s16, proxy->centre), d, wrapAdd(radius, proxy->radius));
                if (h.code == rkm::kSweepWithinReach) {
                    hitActor = owner;
                    hitDelta = {};
                    normal = againstUnit(d);
                    hit = true;
                } else if (h.code == rkm::kSweepHit && h.time <= rkm::kWholeStep) {
                    take(h.travel, h.travel, h.normal);
                }
            } else if (proxy->flags & rkm::kProxyCapsule) {
                const Vec16 p = sub16(s16, proxy->endA);
                const std::int32_t reach = wrapAdd(radius, proxy->capsuleRadius);
                const rkm::Overlap o = rkm::sphereSegmentOverlap(p, proxy->axisAB, reach);
                if (o.overlap) {
                    hitActor = owner;
                    hitDelta = {};
                    best = 0;
                    normal = againstUnit(o.push);
                    hit = true;
                } else {
                    const rkm::ShapeHit h = rkm::sweepSphereSegment(
                        p, proxy->axisAB, d, trunc16(reach), static_cast<std::int16_t>(rkm::kWholeStep));
                    if (h.hit)
                        take(h.travel, h.travel, h.normal);
                }
            }
        }
    }

    if (hit)
        displacement = {hitDelta[0], hitDelta[1], hitDelta[2]};
    if (normalOut != nullptr)
        *normalOut = normal;
    return {hitActor, hit};
}

}  // namespace tn::game
