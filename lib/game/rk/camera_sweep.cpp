// The camera's sphere sweep: the follow camera slides a sphere from a start
// point by a wanted displacement through the level and the bodies, with the
// movement solver's pass structure, and learns how far it got.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/body_registry.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/dispatch.h"
#include "game/rk/rkm/polygon.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

using namespace rkm::vec;
using rkm::W32;

constexpr std::uint32_t kCollideCameraSolid = 0x04000008;
constexpr std::uint32_t kSurfaceCameraPasses = 0x32;
constexpr std::int32_t kCameraPushLimit = 25;
constexpr std::int32_t kPolygonPushLimit = 50;
constexpr std::int32_t kNearContact = 99;
constexpr std::int32_t kCreaseHalveLimit = 32000;
constexpr int kCameraPasses = 11;
constexpr int kCameraNormals = 8;

// Dot products of 16-bit vectors summed in 64 bits, low 32 bits kept.
W32 dot64(rkm::Vec16 a, rkm::Vec16 b) {
    return wrap32(std::int64_t{a[0]} * b[0] + std::int64_t{a[1]} * b[1] + std::int64_t{a[2]} * b[2]);
}

// Of the two values that name the 16-bit end reached from the start on one
// axis, the whole difference and that difference modulo 2^16, the one nearer
// the displacement asked for; the latter on a tie.
std::int32_t reachedNearest(std::int16_t end, std::int16_t start, std::int32_t asked) {
    const std::int32_t whole = std::int32_t{end} - start;
    const std::int32_t wrapped = trunc16(whole);
    const std::int64_t offWhole = std::abs(std::int64_t{whole} - asked);
    const std::int64_t offWrapped = std::abs(std::int64_t{wrapped} - asked);
    return offWhole < offWrapped ? whole : wrapped;
}

void applyPush(rkm::Sweep& sw, bool toTotal) {
    sw.centre = add16(sw.centre, sw.push);
    sw.end = add16(sw.end, sw.push);
    if (toTotal)
        sw.totalPush = add16(sw.totalPush, sw.push);
}

}  // namespace

bool RkWorld::cameraSweep(RkActor& actor, V3 start, V3& displacement, std::int32_t radius, bool selector) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    syncBodies(&actor);
    const RkBodyPair* playerPair = (tickPlayer == 0 || tickPlayer == 1)
                                       ? reg.pairOf(&players[static_cast<std::size_t>(tickPlayer)])
                                       : nullptr;
    const rkm::Body* playerBody = playerPair != nullptr ? playerPair->body : nullptr;
    rkm::Sweep& sw = reg.sweeps[selector ? 2 : 1];
    const rkm::CollisionView& view = reg.view;

    const rkm::Vec16 s16 = {trunc16(start.x), trunc16(start.y), trunc16(start.z)};
    const rkm::Vec16 d16 = {trunc16(displacement.x), trunc16(displacement.y), trunc16(displacement.z)};
    // The reach, r + |D|, held at 32,767 as a walker's is. The game keeps
    // its low 16 bits, negative for a reach past 32,767, and takes |D| as
    // -2^31 once the 32-bit sum of the squares wraps negative (past 46,340
    // units), leaving r: a camera sent that far gathered nothing, or only
    // what lay within r of its start, and passed every wall it met beyond.
    // Components past 2^16 reach the hold alone; clamped, the squares fit.
    const auto part = [](std::int32_t c) {
        const std::int64_t m = std::min<std::int64_t>(std::abs(std::int64_t{c}), 1 << 16);
        return m * m;
    };
    const std::int64_t reach =
        std::int64_t{radius} +
        rootHalfEven(part(displacement.x) + part(displacement.y) + part(displacement.z));
    const std::int16_t q = reach > INT16_MAX ? std::int16_t{INT16_MAX} : trunc16(reach);
    // The camera's one gathering walks the octree for the leaves between the
    // probe points as every gathering does (the game's probes alone miss a
    // wall in a leaf smaller than the cube, and the camera then passes it, as
    // a walker would). Its path therefore differs from the game's wherever
    // such a leaf holds a polygon near it; unlike a walker's sweep, the
    // camera's passes do not widen the gathering.
    if (reg.hasView) {
        sw.polygonCount =
            static_cast<std::int16_t>(rkm::gatherPolygons(reg.view, s16, q, nullptr, reg.polygonList));
    } else {
        sw.polygonCount = 0;
        reg.polygonList.slots[0] = {};
    }
    sw.body = nullptr;
    sw.candidateCount = static_cast<std::int16_t>(
        rkm::gatherBodies(s16, nullptr, q, reg.solidBodies.data(), reg.presentBodies.data(), reg.pool));

    sw.mode = rkm::kModeSphere;
    sw.remaining = static_cast<std::int16_t>(rkm::kWholeStep);
    int passes = kCameraPasses;
    std::array<rkm::Vec16, kCameraNormals> normals{};
    int remembered = 0;
    bool result = false;
    sw.motion = sw.fullMotion = d16;
    sw.centre = s16;
    sw.end = add16(s16, d16);
    sw.boundRadius = sw.innerRadius = trunc16(radius);
    sw.pushed = 0;
    bool more = sw.candidateCount != 0 || sw.polygonCount != 0;

    while (more && sw.remaining != 0) {
        sw.toi = sw.remaining;
        sw.totalPush = {};
        sw.bestDistance = INT32_MAX;
        bool contact = false;
        for (int i = 0; i < sw.candidateCount && i < rkm::kMaxCandidates; ++i) {
            const rkm::BodyProxy& proxy = *reg.pool.candidates[static_cast<std::size_t>(i)];
            if ((proxy.flags & rkm::kProxyDisabled) || proxy.owner == nullptr)
                continue;
            const rkm::Body& owner = *proxy.owner;
            if (owner.kindFlags & kRkKindPlayerCharacter) {
                if (&owner == playerBody || lookState != 0)
                    continue;
            } else if (!(owner.collideFlags & kCollideCameraSolid)) {
                continue;
            }
            if (proxy.flags & rkm::kProxySphere)
                contact |= rkm::sphereVsSphere(sw, proxy);
            else if (proxy.flags & rkm::kProxyCapsule)
                contact |= rkm::sphereVsCapsule(sw, proxy);
            else if (proxy.flags & rkm::kProxyBox)
                contact |= rkm::sphereVsBox(sw, proxy);
            if (sw.pushed) {
                applyPush(sw, true);
                sw.push = {};
                sw.pushed = 0;
                result = true;
            }
        }
        if (dot(sw.totalPush, sw.totalPush) > kCameraPushLimit)
            rkm::limitPush(sw, reg.polygonList, view);
        for (int j = 0; j < sw.polygonCount && j < rkm::kPolygonSlots; ++j) {
            sw.push = {};
            const rkm::PolygonSlot& slot = reg.polygonList.slots[static_cast<std::size_t>(j)];
            if (slot.polygon == nullptr)
                continue;
            if (!(rkm::surfaceCode(rkm::surfaceOf(view, slot.polygon)) & kSurfaceCameraPasses))
                contact |= rkm::sphereVsPolygon(sw, slot, view);
            if (sw.pushed) {
                applyPush(sw, false);
                if (dot(sw.push, sw.push) > kPolygonPushLimit) {
                    sw.totalPush = sw.push;
                    rkm::limitPush(sw, reg.polygonList, view);
                }
                sw.push = {};
                sw.pushed = 0;
            }
        }
        if (!contact)
            break;

        result = true;
        sw.centre = add16(sw.centre, sw.travel);
        const rkm::Vec16 n = sw.normal;
        const W32 len =
            rootHalfEven(std::int64_t{n[0]} * n[0] + std::int64_t{n[1]} * n[1] + std::int64_t{n[2]} * n[2]);
        // A zero normal stays zero (no direction to slide along).
        const rkm::Vec16 nn = normalOver(n, len);
        sw.normal = nn;
        sw.axis = nn;
        const W32 k = dot64(nn, sw.motion) >> 14;
        auto takeNormalPart = [&] {
            for (std::size_t a = 0; a < 3; ++a)
                sw.motion[a] = (W32(sw.motion[a]) - awayFromZero(W32(nn[a]) * k, 14)).low16();
        };
        if (sw.bestDistance > kNearContact) {
            remembered = 0;
            if (k < 0)
                takeNormalPart();
        } else {
            if (remembered < kCameraNormals)
                normals[static_cast<std::size_t>(remembered++)] = nn;
            if (k < 0) {
                takeNormalPart();
                const int m = remembered - 1;
                for (int j = 0; j < m; ++j) {
                    const rkm::Vec16 nj = normals[static_cast<std::size_t>(j)];
                    if (dot64(sw.motion, nj) > 0)
                        continue;
                    const rkm::Vec16 cs = {
                        trunc16(wrap32(std::int64_t{nj[1]} * nn[2] - std::int64_t{nj[2]} * nn[1]) >> 14),
                        trunc16(wrap32(std::int64_t{nj[2]} * nn[0] - std::int64_t{nj[0]} * nn[2]) >> 14),
                        trunc16(wrap32(std::int64_t{nj[0]} * nn[1] - std::int64_t{nj[1]} * nn[0]) >> 14)};
                    W32 q2 = dot64(cs, cs);
                    if (q2 == 0)
                        continue;
                    W32 dt = dot64(sw.motion, cs);
                    if (dt < 0) {
                        dt = -dt;
                        q2 = -q2;
                    }
                    halveWhile(dt, q2, kCreaseHalveLimit);
                    // A squared length halved to 0 projects to nothing.
                    sw.motion = {checkedDiv(W32(cs[0]) * dt, q2, 0).low16(),
                                 checkedDiv(W32(cs[1]) * dt, q2, 0).low16(),
                                 checkedDiv(W32(cs[2]) * dt, q2, 0).low16()};
                    for (int o = 0; o < m; ++o)
                        if (o != j && dot64(sw.motion, normals[static_cast<std::size_t>(o)]) < 0)
                            sw.motion = {};
                    break;
                }
            }
        }
        if (dot64(sw.motion, d16) < 0) {
            sw.motion = {};
            sw.end = sw.centre;
            break;
        }
        sw.remaining = trunc16(W32(sw.remaining).v - sw.toi);
        const W32 rem = sw.remaining;
        sw.fullMotion = {awayFromZero(W32(sw.motion[0]) * rem, 12).low16(),
                         awayFromZero(W32(sw.motion[1]) * rem, 12).low16(),
                         awayFromZero(W32(sw.motion[2]) * rem, 12).low16()};
        sw.end = add16(sw.centre, sw.fullMotion);
        if (sw.fullMotion == rkm::Vec16{} || --passes == 0)
            break;
    }
    // The displacement reached. The game takes the whole difference of the
    // two sign-extended 16-bit values, end − start. Its centre and end are
    // wrapping 16-bit sums, kept here as the game keeps them (unlike a
    // walker's, whose end is held inside the coordinates), so an end carried
    // past the coordinates' limit lies on their far side, and there the
    // whole difference sends the camera across the world; the difference
    // modulo 2^16, which names the same 16-bit end, is the move the sweep
    // made. The two differ by 2^16 wherever the whole difference passes
    // -32,768..32,767. Per axis, the one nearer the displacement asked for
    // is given back: the game's whole difference wherever the end did not
    // wrap (from y 28,717 a move of -52,458 ends at -23,741, inside the
    // coordinates: -52,458, not the 13,078 that would carry a 32-bit pivot
    // to 41,795), and the difference modulo 2^16 where it did (from 30,000
    // a move of +5,000 ends past the limit, at -30,536: +5,000, not the
    // game's -60,536). A tie (the asked move exactly 2^15 from both) keeps
    // the difference modulo 2^16.
    displacement = {reachedNearest(sw.end[0], s16[0], displacement.x),
                    reachedNearest(sw.end[1], s16[1], displacement.y),
                    reachedNearest(sw.end[2], s16[2], displacement.z)};
    return result;
}

}  // namespace tn::game
