// Searches over the solid actors (template class 2): the first one whose box
// holds a point, and the push that keeps a moving box out of one.
#include <algorithm>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::int16_t kSolidClass = 2;
// Touching such a solid counts, but it does not push the mover out.

bool emptyBox(const OrlActor& a) {
    return a.boxMinX == 0 && a.boxMaxY == 0 && a.boxMinZ == 0 && a.boxMaxX == 0 && a.boxMinY == 0 &&
           a.boxMaxZ == 0;
}

// Box indices of the player's layout, which moving boxes use.
enum : std::size_t { kMinX, kMaxY, kMinZ, kMaxX, kMinY, kMaxZ };

}  // namespace

bool OrlWorld::solidClass(const OrlActor& a) const {
    return a.templateIndex >= 0 && static_cast<std::size_t>(a.templateIndex) < templates.size() &&
           templates[static_cast<std::size_t>(a.templateIndex)].classByte == kSolidClass;
}

std::int32_t OrlWorld::findSolidActor(V3 point, std::int32_t self, std::int32_t exclude1,
                                      std::int32_t exclude2, const std::array<std::int16_t, 6>& box,
                                      std::uint32_t mask) const {
    for (const std::uint64_t order : updateOrder) {
        if (order >= actors.size())
            continue;
        const std::int32_t i = static_cast<std::int32_t>(order);
        const OrlActor& a = actors[order];
        if (a.free != 0 || (a.kindFlags & mask) == 0 || !solidClass(a))
            continue;
        if (i == self || i == exclude1 || i == exclude2 || a.parent == self || emptyBox(a))
            continue;
        const std::int32_t dx = wrapSub(point.x, a.pos.x), dy = wrapSub(point.y, a.pos.y);
        const std::int32_t dz = wrapSub(point.z, a.pos.z);
        if (squareSum16(dx, dz) > a.radiusSq)
            continue;
        const auto l = a.toLocal(dx, dy, dz);
        const std::int32_t g = a.margin;
        if (l[0] < a.boxMinX - g || l[0] > a.boxMaxX + g || l[2] < a.boxMinZ - g || l[2] > a.boxMaxZ + g)
            continue;
        if (a.boxMinY <= box[kMaxY] + l[1] && box[kMinY] + l[1] <= a.boxMaxY)
            return i;
    }
    return -1;
}

// The mover's box, turned by its heading and moved by the step, is tested
// against one face of the solid's box (grown by its margin across): the face
// that the mover's bearing from the box centre looks at. Each of five mover
// points (four corners widened by the width margin, then the centre) that
// crosses that face cuts the step so that the point ends on the face.
bool OrlWorld::pushOutOfActor(const OrlBody& mover, std::int32_t m0, std::int32_t extraReach,
                              const std::array<std::int16_t, 6>& box, const OrlActor& solid, V3& step,
                              std::int32_t* topDifference) const {
    if (emptyBox(solid))
        return false;
    const V3 p = mover.pos;
    const std::int32_t dx = trunc16(wrapSub(wrapAdd(p.x, step.x), solid.pos.x));
    const std::int32_t dz = trunc16(wrapSub(wrapAdd(p.z, step.z), solid.pos.z));
    const std::uint32_t reach = static_cast<std::uint32_t>(extraReach) + static_cast<std::uint32_t>(m0) +
                                std::uint32_t{solid.radius} + static_cast<std::uint32_t>(solid.margin);
    if (squareSum16(dx, dz) > reach * reach)
        return false;

    const std::int32_t dy = trunc16(wrapSub(wrapAdd(p.y, step.y), solid.pos.y));
    if (topDifference != nullptr)
        *topDifference = solid.boxMinY - dy;
    const std::int64_t lift = std::int64_t{dy} + step.y;
    if (!(solid.boxMinY < box[kMaxY] + lift && box[kMinY] + lift <= solid.boxMaxY))
        return false;

    const std::int32_t c = cosOf(solid.angle), s = sinOf(solid.angle);
    const std::int32_t d0x = trunc16(wrapSub(p.x, solid.pos.x)), d0z = trunc16(wrapSub(p.z, solid.pos.z));
    const std::int32_t lx = rotSum12(d0x, c, -d0z, s), lz = rotSum12(d0z, c, d0x, s);
    const std::int32_t cx = (solid.boxMaxX >> 1) + (solid.boxMinX >> 1);
    const std::int32_t cz = (solid.boxMinZ >> 1) + (solid.boxMaxZ >> 1);
    const std::int32_t g = solid.margin;
    const std::int32_t a = angleFromDelta(lx - cx, lz - cz);
    const bool minusX = a < 0;
    const std::int32_t bound = minusX ? solid.boxMinX - g : solid.boxMaxX + g;
    const std::int32_t zHigh = solid.boxMaxZ + g, zLow = solid.boxMinZ - g;
    const std::int32_t t = angleFromDelta(bound - cx, zHigh - cz);
    const std::int32_t k = angleFromDelta(bound - cx, zLow - cz);
    enum class Face { PlusZ, X, MinusZ };
    const auto beyond = [&](std::int32_t corner) { return minusX ? a > corner : a < corner; };
    const Face face = beyond(t) ? Face::PlusZ : beyond(k) ? Face::X : Face::MinusZ;

    std::int32_t sx = rotSum12(step.x, c, -step.z, s);
    std::int32_t sz = rotSum12(step.z, c, step.x, s);
    const std::int32_t w = mover.angle;
    const std::int32_t cw = cosOf(w), sw = sinOf(w);
    const std::array<std::array<std::int32_t, 2>, 5> points = {{
        {box[kMinX] - m0, box[kMaxZ] + m0},
        {box[kMaxX] + m0, box[kMaxZ] + m0},
        {box[kMinX] - m0, box[kMinZ] - m0},
        {box[kMaxX] + m0, box[kMinZ] - m0},
        {0, 0},
    }};
    const bool pushes = (solid.kindFlags & kOrlKindNoPushOut) == 0;
    const auto insideX = [&](std::int32_t qx) { return minusX ? qx >= bound : qx <= bound; };
    bool touched = false;
    for (const auto& pt : points) {
        const std::int32_t wx = rotSum12(sw, pt[1], cw, pt[0]) + d0x;
        const std::int32_t wz = rotSum12(cw, pt[1], -sw, pt[0]) + d0z;
        const std::int32_t px = rotSum12(wx, c, -wz, s), pz = rotSum12(wz, c, wx, s);
        const std::int32_t qx = sx + px, qz = sz + pz;
        bool hit = false;
        switch (face) {
            case Face::PlusZ:
                hit = qz <= zHigh && insideX(qx);
                if (hit && pushes)
                    sz = zHigh - pz;
                break;
            case Face::X:
                hit = insideX(qx) && zLow <= qz && qz <= zHigh;
                if (hit && pushes)
                    sx = bound - px;
                break;
            case Face::MinusZ:
                hit = qz >= zLow && insideX(qx);
                if (hit && pushes)
                    sz = zLow - pz;
                break;
        }
        touched = touched || hit;
    }
    if (!touched)
        return false;
    // Turning the unchanged step there and back could move it by a unit of
    // rounding; a solid that does not push leaves it exactly as it was.
    if (!pushes)
        return true;
    step.x = trunc16(rotSum12(sz, s, sx, c));
    step.z = trunc16(rotSum12(sz, c, -sx, s));
    return true;
}

}  // namespace tn::game
