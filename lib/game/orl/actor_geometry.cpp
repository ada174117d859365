// Range, box and facing tests of the actors and the player, the rotations
// they use, the ground probe ahead of an actor, and actor sounds.
//
// Deltas between two positions are taken as 16-bit values before they are
// squared or rotated, as the games did: two points 32,768 or more units apart
// wrap. Squares of 16-bit deltas and their sums fit in unsigned 32 bits, so
// the comparisons below are made there.
#include "game/orl/actor_geometry.h"

#include "game/fixed.h"
#include "game/orl/heightfield.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::int64_t kReachRangeSq = 16'000'000;  // 4000 units across
constexpr std::int32_t kReachSlack = 70;            // added to the margin across in inReach
constexpr std::int32_t kContainSlack = 4;           // added to the margin across in contains

}  // namespace

OrlMatrix16 rotationZYX(std::int32_t ax, std::int32_t ay, std::int32_t az) {
    const std::int32_t cx = cosOf(ax), sx = sinOf(ax);
    const std::int32_t cy = cosOf(ay), sy = sinOf(ay);
    const std::int32_t cz = cosOf(az), sz = sinOf(az);
    // Products of three factors: the first pair is scaled back (and kept to
    // 16 bits) before the third factor is applied.
    const std::int32_t czsy = p12(cz, sy), szsy = p12(sz, sy);
    OrlMatrix16 m{};
    m[0] = p12(cz, cy);
    m[1] = trunc16(p12(czsy, sx) - p12(sz, cx));
    m[2] = trunc16(p12(czsy, cx) + p12(sz, sx));
    m[3] = p12(sz, cy);
    m[4] = trunc16(p12(szsy, sx) + p12(cz, cx));
    m[5] = trunc16(p12(szsy, cx) - p12(cz, sx));
    m[6] = trunc16(-sy);
    m[7] = p12(cy, sx);
    m[8] = p12(cy, cx);
    return m;
}

V3 applyMatrix(const OrlMatrix16& m, V3 v) {
    const std::int64_t x = trunc16(v.x), y = trunc16(v.y), z = trunc16(v.z);
    V3 out;
    out.x = wrap32(m[0] * x + m[1] * y + m[2] * z) >> 12;
    out.y = wrap32(m[3] * x + m[4] * y + m[5] * z) >> 12;
    out.z = wrap32(m[6] * x + m[7] * y + m[8] * z) >> 12;
    return out;
}

V3 rotateAboutY(std::int32_t angle, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int32_t c = cosOf(angle), s = sinOf(angle);
    const std::int32_t x16 = trunc16(x), z16 = trunc16(z);
    return {rotSum12(c, x16, s, z16), trunc16(y), rotSum12(c, z16, -s, x16)};
}

bool OrlActor::inReach(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t extraTop) const {
    const std::int64_t fx = std::int64_t{x} - pos.x, fz = std::int64_t{z} - pos.z;
    const std::int32_t dx = wrap32(fx), dz = wrap32(fz);
    if (std::int64_t{dx} * dx + std::int64_t{dz} * dz > kReachRangeSq)
        return false;
    const std::int32_t c = cosOf(angle), s = sinOf(angle);
    const std::int32_t x16 = trunc16(dx), z16 = trunc16(dz);
    const std::int32_t lx = rotSum12(x16, c, -z16, s);
    const std::int32_t lz = rotSum12(z16, c, x16, s);
    const std::int32_t m = margin + kReachSlack;
    const std::int32_t dy = wrapSub(y, pos.y);
    return boxMinX - m <= lx && lx <= boxMaxX + m && boxMinZ - m <= lz && lz <= boxMaxZ + m &&
           boxMinY - margin <= dy && std::int64_t{dy} <= std::int64_t{boxMaxY} + margin + extraTop;
}

std::array<std::int16_t, 3> OrlActor::toLocal(std::int32_t dx, std::int32_t dy, std::int32_t dz) const {
    const OrlMatrix16 m = rotationZYX(-std::int32_t{angleX}, -std::int32_t{angle}, -std::int32_t{angleZ});
    const V3 r = applyMatrix(m, {dx, dy, dz});
    return {trunc16(r.x), trunc16(r.y), trunc16(r.z)};
}

bool OrlActor::contains(std::int32_t x, std::int32_t y, std::int32_t z) const {
    if (boxMinX == 0 && boxMaxY == 0 && boxMinZ == 0 && boxMaxX == 0 && boxMinY == 0 && boxMaxZ == 0)
        return false;
    const std::int32_t dx = wrapSub(x, pos.x), dy = wrapSub(y, pos.y), dz = wrapSub(z, pos.z);
    if (radiusSq < squareSum16(dx, dz))
        return false;
    const auto l = toLocal(dx, dy, dz);
    const std::int32_t u = margin + kContainSlack;
    return boxMinX - u <= l[0] && l[0] <= boxMaxX + u && boxMinZ - u <= l[2] && l[2] <= boxMaxZ + u &&
           boxMinY <= l[1] && l[1] <= boxMaxY;
}

OrlActor::Probe OrlActor::probeGround(const Heightfield& ground, std::int32_t a,
                                      std::int32_t distance) const {
    V3 p{wrapAdd(pos.x, mul12(distance, sinOf(a))), pos.y, wrapAdd(pos.z, mul12(distance, cosOf(a)))};
    GroundHit hit;
    hit.zone = zone;
    ground.groundAt(p, hit);
    Probe out;
    out.height = trunc16(hit.ground);
    // A wall (barrier cell), a hole, or no ground at all closes the way.
    out.open = (hit.flags & (GroundHit::kNoZone | GroundHit::kHole | GroundHit::kStopped)) == 0;
    return out;
}

bool OrlWorld::inPlayerBox(V3 point) const {
    const std::int32_t dx = trunc16(wrapSub(point.x, player.pos.x));
    const std::int32_t dz = trunc16(wrapSub(point.z, player.pos.z));
    const std::int32_t dy = trunc16(wrapSub(point.y, player.pos.y));
    const std::uint32_t reach = static_cast<std::uint32_t>(player.boxRadius + contactMargin);
    if (reach * reach < squareSum16(dx, dz))
        return false;
    const std::int32_t c = cosOf(player.angle), s = sinOf(player.angle);
    const std::int32_t lx = rotSum12(dx, c, -dz, s);
    const std::int32_t lz = rotSum12(dz, c, dx, s);
    const auto& b = player.box;  // minX, maxY, minZ, maxX, minY, maxZ
    const std::int32_t g = contactMargin;
    return b[0] - g < lx && lx < b[3] + g && b[2] - g < lz && lz < b[5] + g && b[4] < dy && dy < b[1];
}

std::int16_t OrlWorld::playerTop() const {
    return player.boxOverride == 1 ? player.box[4] : defaultPlayerTop;
}

void OrlWorld::playActorSound(std::int32_t actor, std::uint16_t sound, unsigned mode) {
    const int owner = actor >= 0 ? actor + 2 : 1;
    audio.triggerSound(owner, static_cast<std::int16_t>(sound), mode, rngSeed);
}

}  // namespace tn::game
