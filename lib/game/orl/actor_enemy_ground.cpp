// The enemy's hop (plain, bouncing or aimed at a target), its walk tries
// through the ground and its riding on platform actors: the parts of the
// movement phase (actor_enemy_move.cpp) that meet the ground.
//
// Ground answers as the walk tries read them (the heightfield's move and
// ground queries, heightfield.h):
//   stop       the move was cut short by a barrier or a step more than 100
//              units up (GroundHit::kStopped);
//   wall cell  the move ends over a hole: the ground one unit below it (the
//              zone under this one) is looked up, and the hole counts as a
//              wall when there is none or it lies more than 200 below;
//   drop       ground more than 200 below the enemy also counts as a wall.
// Walls stop walkers at ledges; a step with "through walls" walks off them.
//
// The aimed hop's divisions are guarded (a step speed of 0 starts no hop, a
// hop of 0 ticks neither) and computed in 64 bits.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/enemy_flags.h"
#include "game/orl/player_math.h"
#include "game/orl/world.h"

namespace tn::game {
namespace {

// Walk tries: the velocity is turned by each entry in turn until a sweep is
// clear. The first three repeat the way ahead (a shortened move one tick may
// be a full one the next); then alternately right and left, wider each time.
constexpr std::array<std::int16_t, 9> kTries256 = {0, 0, 0, 256, -256, 512, -512, 768, -768};
constexpr std::array<std::int16_t, 9> kTries341 = {0, 0, 0, 341, -341, 682, -682, 1023, -1023};

constexpr std::int32_t kWallDrop = 200;  // ground further below than this is a wall
// Further bits a starting hop clears (the spring bounce and the slide of the
// body bits shared with the player).
constexpr std::uint32_t kEnemyHopLoses = 0x400 | 0x10000000;

}  // namespace

void OrlWorld::slideFromBase(V3 base, V3& pos, std::int16_t zone) const {
    V3 from = base;
    std::int32_t dx = wrapSub(pos.x, base.x), dz = wrapSub(pos.z, base.z);
    GroundHit hit;
    hit.zone = zone;
    heightfield.move(from, dx, dz, hit);
    pos.x = wrapAdd(base.x, dx);
    pos.z = wrapAdd(base.z, dz);
}

void OrlWorld::hopEnemy(std::size_t index, const OrlStepRecord& s) {
    OrlActor& a = actors[index];
    const std::uint32_t fb = s.flagsB;
    const std::uint32_t blocking =
        kEnemyHopping | kEnemyPastTop | ((fb & kStepHopWhileFalling) != 0 ? 0u : kEnemyFalling);
    if ((a.flags & blocking) != 0)
        return;

    // On a platform actor: start from where the enemy really stands on it.
    if ((a.flags & kEnemyOnPlatform) != 0 && liveActor(a.parent)) {
        const OrlActor& p = actors[static_cast<std::size_t>(a.parent)];
        slideFromBase({p.pos.x, a.pos.y, p.pos.z}, a.pos, a.zone);
    }

    std::int32_t rate = s.rate;
    bool detachFirst = true;
    if ((s.flagsA & kStepBounce) != 0 && (a.flags & (kEnemyOnGround | kEnemyOnPlatform)) != 0) {
        a.hoverDir = trunc16(std::int32_t{a.hoverDir} + 1);
        rate = a.hoverDir * s.rate;
        if (rate > 1023) {
            a.flags = (a.flags & ~(kEnemyReleased | kEnemyDropped)) | kEnemyBounceOver;
            return;
        }
    } else {
        V3 target{};
        std::int32_t top = 0;
        bool aimed = true;
        if ((a.kindFlags & kKindAimAtPlayer) != 0 || (fb & kStepAimAtPlayer) != 0) {
            target = player.pos;
            top = playerTop();
        } else if ((a.kindFlags & kKindAimAtTagged) != 0 || (fb & kStepAimAtTagged) != 0) {
            const auto tag = static_cast<std::int16_t>(s.value);
            const auto found = std::find_if(updateOrder.begin(), updateOrder.end(), [&](std::uint64_t k) {
                return k < actors.size() && actors[k].free == 0 && actors[k].tag == tag &&
                       (actors[k].flags & kOrlRemove) == 0;
            });
            if (found == updateOrder.end())
                return;
            target = actors[*found].pos;
            top = actors[*found].boxMinY;
        } else {
            aimed = false;
        }
        if (aimed) {
            const std::int64_t speed = s.speed;
            if (speed == 0)
                return;
            const std::int64_t dx = trunc16(wrapSub(target.x, a.pos.x)),
                               dz = trunc16(wrapSub(target.z, a.pos.z));
            const std::int64_t d = doubleRootHalfEven(static_cast<double>(dx * dx + dz * dz));
            const std::int64_t h = ((std::int64_t{top} >> 1) - a.pos.y + target.y) / 70;
            const std::int64_t m = d - h * speed;
            detachActor(index);
            const std::int64_t n = m > 0 ? m / speed : 0;
            if (n == 0) {
                a.flags = (a.flags & ~(kEnemyAttached | kEnemyOnPlatform)) | kEnemyOnGround | kEnemyFalling;
                return;
            }
            rate = static_cast<std::int32_t>(2048 / n);
            detachFirst = false;
        }
    }
    // The hop's flags below replace what letting go would change besides the links.
    if (detachFirst)
        detachActor(index);
    a.jumpPhase = 1024;
    a.jumpHeight = s.amplitude;
    a.jumpRate = trunc16(rate);
    a.fallSpeed = 0;
    a.flags = (a.flags & ~(kEnemyOnGround | kEnemyAttached | kEnemyPastTop | kEnemyOnPlatform |
                           kEnemyFalling | kEnemyHopLoses)) |
              kEnemyHopping;
}

void OrlWorld::walkTries(std::size_t index, const OrlStepRecord& s, V3& vel) {
    OrlActor& a = actors[index];
    const std::uint32_t fa = s.flagsA;
    const auto& table = (s.flagsB & kStepTries256) != 0 ? kTries256 : kTries341;
    const bool anyZone = (fa & kStepAnyZone) != 0;
    const bool throughWalls = (fa & kStepThroughWalls) != 0;
    const bool airborne = (a.flags & kEnemyAttached) != 0;
    const bool settled = (a.flags & (kEnemyHopping | kEnemyPastTop | kEnemyOnPlatform | kEnemyFalling)) == 0;

    V3 last{};
    std::int16_t lastZone = a.zone;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const V3 turned = rotateAboutY(table[k], vel.x, 0, vel.z);
        V3 from = a.pos;
        std::int32_t dx = turned.x, dz = turned.z;
        GroundHit hit;
        hit.zone = a.zone;
        heightfield.move(from, dx, dz, hit);
        const bool stop = (hit.flags & GroundHit::kStopped) != 0;
        bool wall = false;
        if (!airborne) {
            if ((hit.flags & GroundHit::kHole) != 0) {
                // The ground seen through the hole: the zone under this one.
                V3 below{wrapAdd(a.pos.x, dx), wrapAdd(from.y, 1), wrapAdd(a.pos.z, dz)};
                GroundHit under;
                heightfield.groundAt(below, under);
                wall = (under.flags & GroundHit::kNoZone) != 0 ||
                       std::int64_t{under.ground} - a.pos.y > kWallDrop;
            } else if (settled && std::int64_t{from.y} + hit.endOffset - a.pos.y > kWallDrop) {
                wall = true;
                a.floorOffset = hit.endOffset;
            }
        }
        const bool complete = dx == turned.x && dz == turned.z;
        if (stop || !complete)
            a.flags |= kEnemyMoveCut;
        if (wall)
            a.flags2 |= kEnemyMetWall;
        last = {dx, 0, dz};
        lastZone = hit.zone;
        if (stop || (wall && !throughWalls) || !complete || (!anyZone && hit.zone != a.zone))
            continue;
        vel.x = dx;
        vel.z = dz;
        if (anyZone)
            a.zone = hit.zone;
        // Whole turns away from walls; otherwise an eighth after a cut
        // move (always, for walkers that may change zones).
        std::int32_t turn = table[k];
        const bool wallMet = (a.flags2 & kEnemyMetWall) != 0 && !throughWalls;
        if (!wallMet && (anyZone || (a.flags & kEnemyMoveCut) != 0))
            turn = table[k] >> 3;
        a.angle = trunc16(std::int32_t{a.angle} + turn);
        return;
    }
    const std::int32_t lastEntry = table.back();
    const bool wallCase = (a.flags2 & kEnemyMetWall) != 0 && !throughWalls;
    a.angle = trunc16(std::int32_t{a.angle} + (wallCase ? lastEntry : lastEntry >> 3));
    if ((a.flags & kEnemyMoveCut) != 0) {
        a.angle = trunc16(std::int32_t{a.angle} + 2048);
        vel = {};
        return;
    }
    vel.x = last.x;
    vel.z = last.z;
    if (anyZone)
        a.zone = lastZone;
}

void OrlWorld::rideEnemy(std::size_t index, V3 vel) {
    OrlActor& a = actors[index];
    if (!liveActor(a.parent) || a.parent == static_cast<std::int32_t>(index)) {
        a.parent = kOrlNoLink;
        a.flags = (a.flags & ~(kEnemyOnGround | kEnemyAttached | kEnemyOnPlatform | kEnemyFalling)) |
                  (kEnemyOnGround | kEnemyFalling);
        return;
    }
    OrlActor& p = actors[static_cast<std::size_t>(a.parent)];
    a.flags |= kEnemyTouchedActor;
    a.linkOffset.y = std::int32_t{p.boxMinY} + 4;
    p.flags |= kEnemyTouchedActor;
    if (p.hitBy == 0)
        p.hitBy = static_cast<std::uint16_t>(a.tag);
    if (a.hitBy == 0)
        a.hitBy = static_cast<std::uint16_t>(p.tag);
    followParent(index, vel);
    if ((p.flags & kOrlRemove) == 0 && (p.kindFlags & kKindPlatform) != 0) {
        const std::array<std::int16_t, 6> box = {a.boxMinX, a.boxMaxY, a.boxMinZ,
                                                 a.boxMaxX, a.boxMinY, a.boxMaxZ};
        if ((p.flags & kEnemyReleased) == 0 && onPlatform(p, a, {a.angleX, a.angle, a.angleZ}, box))
            return;
        // Slide off where the ground lets it.
        slideFromBase({p.pos.x, a.pos.y, p.pos.z}, a.pos, a.zone);
        detachActor(index);
        if ((p.flags & kEnemyReleased) == 0) {
            a.angleZ = 0;
            a.flags = (a.flags & ~(kEnemyAttached | kEnemyOnPlatform)) | kEnemyFalling;
        } else {
            a.flags = (a.flags & ~(kEnemyOnGround | kEnemyAttached | kEnemyOnPlatform | kEnemyCarried |
                                   kEnemyReleased)) |
                      kEnemyReleased;
            a.angleX = p.angleX;
            a.angle = p.angle;
            a.angleZ = p.angleZ;
        }
        return;
    }
    detachActor(index);
    a.flags = (a.flags & ~(kEnemyOnGround | kEnemyAttached | kEnemyOnPlatform | kEnemyFalling)) |
              (kEnemyOnGround | kEnemyFalling);
}

}  // namespace tn::game
