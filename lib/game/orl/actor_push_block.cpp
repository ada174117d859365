// Push blocks: a block moved over the ground by the push the player's
// collision code leaves in `pushX`/`pushZ` (with `flags` 0x8000 and the
// player's 0x4000), within the axes and directions its option bits allow,
// stopped by solid actors and walls, optionally refusing to slide over a
// ledge, and settled onto the ground every tick.
//
// Option bits of `param2`:
//   0x1 may move along x        0x2 may move along z
//   0x4 two probe corners, both axes at once (else four corners, one axis at
//       a time, and the sliding sound)
//   0x20 sets `flags` 0x4 at set-up
//   0x40 never moves: the player's push is taken back
//   0x80 refuses a drop of more than 200 units or a wall cell
//   0x100 no move toward negative x or z   0x200 none toward positive x or z
// `param` is the sliding sound; the world keeps the sound id in `slideSound`
// and bit 0x1 of `soundBits` while it plays.
#include <array>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/world.h"

namespace tn::game {
namespace {

constexpr std::uint16_t kMoveX = 0x1;
constexpr std::uint16_t kMoveZ = 0x2;
constexpr std::uint16_t kTwoCorners = 0x4;
constexpr std::uint16_t kSetsFlag4 = 0x20;
constexpr std::uint16_t kFixed = 0x40;
constexpr std::uint16_t kLedgeGuard = 0x80;
constexpr std::uint16_t kNoNegative = 0x100;
constexpr std::uint16_t kNoPositive = 0x200;

constexpr std::uint32_t kOptionNoEdgeProbe = 0x80;  // optionFlags: no edge probes, ledge test

constexpr std::uint32_t kBeingPushed = 0x8000;   // flags, set by the player's collision
constexpr std::uint32_t kPlayerPushes = 0x4000;  // player flags
constexpr std::uint32_t kWasMoving = 0x8000;     // flags2
constexpr std::uint32_t kBlockedBy = 0x40000000;
constexpr std::uint32_t kSettleCleared = 0x2000 | 0x8000;

constexpr std::uint32_t kKindTriggers = 0x1000000;
constexpr std::uint32_t kBlockerMask = 0x2690A;

constexpr std::uint8_t kSlidingSoundBit = 0x1;
constexpr std::int64_t kMaxDrop = 200;

// A move's end or a ground query that the ledge guard refuses: floor more than
// kMaxDrop below `y`, or a wall (barrier) cell.
bool refused(const GroundHit& hit, std::int64_t groundY, std::int32_t y) {
    if ((hit.flags & GroundHit::kStopped) != 0)
        return true;
    return (hit.flags & GroundHit::kFloor) != 0 && groundY - y > kMaxDrop;
}

}  // namespace

void OrlWorld::updatePushBlock(std::size_t index) {
    if (index >= actors.size())
        return;
    const auto self = static_cast<std::int32_t>(index);
    const auto block = [&]() -> OrlActor& { return actors[index]; };
    const OrlTemplate* tpl = nullptr;
    if (block().templateIndex >= 0 && static_cast<std::size_t>(block().templateIndex) < templates.size())
        tpl = &templates[static_cast<std::size_t>(block().templateIndex)];

    if (block().initialised == 0) {
        block().flags2 |= kOrlFirstUpdateDone;
        block().initialised = 1;
        if (tpl != nullptr && tpl->animId != 0 && block().pose.nodes.empty())
            animateActor(index, tpl->animId, 0x2);
        OrlActor& a = block();
        if (tpl != nullptr) {
            const auto scaled = [](std::int16_t v, std::int32_t s) { return trunc16(mul12(v, s)); };
            a.boxMinX = scaled(tpl->box[0], a.scale.x);
            a.boxMaxY = scaled(tpl->box[1], a.scale.y);
            a.boxMinZ = scaled(tpl->box[2], a.scale.z);
            a.boxMaxX = scaled(tpl->box[3], a.scale.x);
            a.boxMinY = scaled(tpl->box[4], a.scale.y);
            a.boxMaxZ = scaled(tpl->box[5], a.scale.z);
            a.radius = tpl->radius;
            a.radiusSq = std::uint32_t{tpl->radius} * tpl->radius;
        }
        if ((a.param2 & kSetsFlag4) != 0)
            a.flags |= 0x4;
    }

    const auto options = static_cast<std::uint16_t>(block().param2);
    const auto stopSliding = [&] {
        if ((soundBits & kSlidingSoundBit) != 0) {
            soundBits &= static_cast<std::uint8_t>(~kSlidingSoundBit);
            playActorSound(self, static_cast<std::uint16_t>(slideSound), kTriggerStop);
        }
    };

    const auto settle = [&] {
        OrlActor& a = block();
        V3 d{};
        GroundHit hit;
        moveVertical(a, d, hit, a.boxMinY);
        a.flags &= ~kSettleCleared;
        a.pos.y = wrapAdd(a.pos.y, d.y);
        a.pushX = a.pushZ = 0;
        if ((a.kindFlags & kKindTriggers) != 0)
            runTriggerZones(a, &a);
    };

    if ((options & kFixed) != 0) {
        player.pos.x = wrapSub(player.pos.x, block().pushX);
        player.pos.z = wrapSub(player.pos.z, block().pushZ);
        settle();
        return;
    }

    OrlActor& a = block();
    const std::array<std::int16_t, 6> box = {a.boxMinX, a.boxMaxY, a.boxMinZ,
                                             a.boxMaxX, a.boxMinY, a.boxMaxZ};
    const bool pushed = (a.flags & kBeingPushed) != 0 && (player.flags & kPlayerPushes) != 0;
    if (!pushed && findSolidActor(a.pos, self, a.parent, a.child, box, kOrlKindFirm) < 0) {
        a.flags2 &= ~kWasMoving;
        stopSliding();
        settle();
        return;
    }

    std::int32_t dx = (options & kMoveX) != 0 ? a.pushX : 0;
    std::int32_t dz = (options & kMoveZ) != 0 ? a.pushZ : 0;
    if ((options & kNoNegative) != 0) {
        dx = dx < 0 ? 0 : dx;
        dz = dz < 0 ? 0 : dz;
    }
    if ((options & kNoPositive) != 0) {
        dx = dx > 0 ? 0 : dx;
        dz = dz > 0 ? 0 : dz;
    }

    // Probe corners: the box's low corner (at its bottom) and high corner (at
    // its top), widened by a quarter of the margin, turned as the block is.
    const std::int32_t m = a.margin >> 2;
    const OrlMatrix16 turn = anglesMatrix(a.angleX, a.angle, a.angleZ);
    const V3 low = applyMatrix(turn, {a.boxMinX - m, a.boxMaxY, a.boxMinZ - m});
    const V3 high = applyMatrix(turn, {a.boxMaxX + m, a.boxMinY, a.boxMaxZ + m});
    const bool alongX = (options & kMoveX) != 0, alongZ = (options & kMoveZ) != 0;
    const auto probe = [&](const V3& px, const V3& pz) {
        return std::array<std::int32_t, 2>{alongX ? px.x : 0, alongZ ? pz.z : 0};
    };
    const bool twoCorners = (options & kTwoCorners) != 0;
    const std::array<std::array<std::int32_t, 2>, 4> probes = {probe(low, low), probe(high, high),
                                                               probe(low, high), probe(high, low)};
    const std::size_t probeCount = twoCorners ? 2 : 4;

    V3 resolved{dx, 0, dz};
    const std::int32_t blocker = blockingActor(a, self, a.margin, a.radius, box, kBlockerMask, resolved);
    if (blocker >= 0) {
        OrlActor& other = actors[static_cast<std::size_t>(blocker)];
        other.hitBy = static_cast<std::uint16_t>(a.tag);
        other.flags |= kBlockedBy;
        a.hitBy = static_cast<std::uint16_t>(other.tag);
        if ((other.kindFlags & kOrlKindNoPushOut) == 0) {
            dx = resolved.x;
            dz = resolved.z;
        }
    }

    const auto sweep = [&](std::int32_t ox, std::int32_t oz, std::int32_t& mx, std::int32_t& mz) {
        V3 start{wrapAdd(a.pos.x, ox), a.pos.y, wrapAdd(a.pos.z, oz)};
        GroundHit hit;
        hit.zone = a.zone;
        heightfield.move(start, mx, mz, hit);
        return std::make_pair(hit, std::int64_t{start.y} + hit.endOffset);
    };
    const auto groundRefuses = [&] {
        V3 p{wrapAdd(a.pos.x, dx), a.pos.y, wrapAdd(a.pos.z, dz)};
        GroundHit hit;
        hit.zone = a.zone;
        heightfield.groundAt(p, hit);
        return refused(hit, hit.ground, a.pos.y);
    };
    const bool guard = (options & kLedgeGuard) != 0;

    if (twoCorners) {
        for (std::size_t k = 0; k < probeCount; ++k)
            sweep(probes[k][0], probes[k][1], dx, dz);
        if (guard && groundRefuses())
            dx = dz = 0;
        a.pos.x = wrapAdd(a.pos.x, dx);
        a.pos.z = wrapAdd(a.pos.z, dz);
        player.pos.x = wrapAdd(player.pos.x, wrapSub(dx, a.pushX));
        player.pos.z = wrapAdd(player.pos.z, wrapSub(dz, a.pushZ));
    } else {
        for (std::size_t k = 0; k < probeCount; ++k) {
            std::int32_t none = 0;
            const auto alongXHit = sweep(probes[k][0], probes[k][1], dx, none);
            if (guard && refused(alongXHit.first, alongXHit.second, a.pos.y)) {
                dx = dz = 0;
                break;
            }
            none = 0;
            const auto alongZHit = sweep(probes[k][0], probes[k][1], none, dz);
            if (guard && refused(alongZHit.first, alongZHit.second, a.pos.y)) {
                dx = dz = 0;
                break;
            }
        }
        if ((a.optionFlags & kOptionNoEdgeProbe) == 0) {
            // Edge probes: a sweep across the whole leading face, a little
            // ahead of it; a wall anywhere along it stops that axis.
            const std::int32_t h = a.margin >> 1;
            if (dx != 0) {
                const std::int32_t faceX = dx < 0 ? a.boxMinX - h : h + a.boxMaxX;
                std::int32_t none = 0, len = h + (a.boxMaxZ - a.boxMinZ);
                const auto hit = sweep(faceX, a.boxMinZ - h, none, len).first;
                if ((hit.flags & GroundHit::kStopped) != 0)
                    dx = 0;
            }
            if (dz != 0) {
                const std::int32_t faceZ = dz < 0 ? a.boxMinZ - h : h + a.boxMaxZ;
                std::int32_t none = 0, len = h + (a.boxMaxX - a.boxMinX);
                const auto hit = sweep(a.boxMinX - h, faceZ, len, none).first;
                if ((hit.flags & GroundHit::kStopped) != 0)
                    dz = 0;
            }
        }
        if ((guard || (a.optionFlags & kOptionNoEdgeProbe) != 0) && groundRefuses())
            dx = dz = 0;

        slideSound = a.param;
        a.pos.x = wrapAdd(a.pos.x, dx);
        a.pos.z = wrapAdd(a.pos.z, dz);
        a.flags2 |= kWasMoving;
        const bool moves = dx != 0 || dz != 0;
        if (moves && (soundBits & kSlidingSoundBit) == 0) {
            soundBits |= kSlidingSoundBit;
            playActorSound(self, static_cast<std::uint16_t>(a.param), kTriggerStart);
        } else if (!moves) {
            stopSliding();
        }
        // The player walked the whole push already; it gives back what the
        // block did not take, through the ground.
        std::int32_t bx = wrapSub(dx, a.pushX), bz = wrapSub(dz, a.pushZ);
        V3 from = player.pos;
        GroundHit hit;
        hit.zone = a.zone;
        heightfield.move(from, bx, bz, hit);
        player.pos.x = wrapAdd(player.pos.x, bx);
        player.pos.z = wrapAdd(player.pos.z, bz);
    }

    if (tpl != nullptr) {
        for (std::size_t r = 0; r < tpl->rules.size(); ++r) {
            const OrlRuleRecord rule = tpl->rules[r];
            if (rule.flagsMask != 0 && (rule.flagsMask & block().flags) == 0)
                continue;
            if (!evalCondition(rule.script, &block()))
                continue;
            if (rule.script[3] != 0)
                runAction(rule.script, &block());
            break;
        }
    }
    settle();
}

}  // namespace tn::game
