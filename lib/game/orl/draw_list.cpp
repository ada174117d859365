// The draw list: after a tick, one item for the player and for every actor in
// view, placing the object's model (its level-script draw id) on what lies
// below it: the heightfield, tilted to the ground under the object's box, or
// the top of a platform actor, tilted with the platform. The item shrinks to
// half size as the object rises 512 units above what it stands on.
//
// Everything here reads level data: zone bases and cell offsets, actor boxes,
// scales and positions. Sums and products that the games formed in 32 bits
// and that level data can push past them (the platform surface formula, the
// scale ramp, the tilt products) are taken in 64 bits or doubles, and the
// walk down through holes is bounded by the zone count.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/world.h"

namespace tn::game {
namespace {

// Camera flags the draw list reads.
constexpr std::uint32_t kCamHidePlayer = 0x20;  // the player gets no item
// While a model-part camera runs, an item may lie above its object.
constexpr std::uint32_t kCamGroundMayRise = kCamPart;

constexpr std::int32_t kFullScale = 4096;
constexpr std::int32_t kHalfScale = 2048;
constexpr std::int64_t kScalePerUnit = 4;  // 4096 - 4 × 512 = 2048

// A corner probe whose ground lies further than this from the centre's ground
// is taken as flat (a step, a wall top), not as a slope.
constexpr std::int64_t kCornerReach = 34;

// A platform's top lies this far below its box top when the box is this low.
constexpr std::int32_t kLowPlatformBox = 70;
constexpr std::int32_t kLowPlatformDrop = 40;
constexpr std::int32_t kHighPlatformDrop = 80;

// Platform kinds: walk-on actors (kind 0x8) and carried actors (option
// 0x2000), unless kind 0x1 makes them something else.
constexpr std::uint32_t kKindExcluded = 0x1;
constexpr std::uint32_t kOptionCarries = 0x2000;

constexpr std::int16_t kInvisibleType = 7;

// atan2 in 4096ths of a turn, rounded to nearest with ties to even (the
// rounding of angleFromDelta, for arguments past 32 bits).
std::int16_t angleOf(double a, double b) {
    return static_cast<std::int16_t>(std::nearbyint(std::atan2(a, b) * 651.8986469044033));
}

bool isPlatformKind(const OrlActor& q) {
    return ((q.kindFlags & kOrlKindWalkOn) != 0 || (q.optionFlags & kOptionCarries) != 0) &&
           (q.kindFlags & kKindExcluded) == 0;
}

std::int32_t clampScale(std::int64_t s) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, kHalfScale, kFullScale));
}

bool allZero(const std::array<std::int16_t, 6>& box) {
    return std::all_of(box.begin(), box.end(), [](std::int16_t v) { return v == 0; });
}

}  // namespace

std::vector<OrlDrawItem> OrlWorld::drawList() const {
    std::vector<OrlDrawItem> list;
    if (scene == nullptr)
        return list;
    list.reserve(kOrlMaxDrawItems);

    if ((camera.flags & kCamHidePlayer) == 0) {
        OrlDrawSource s;
        s.model = static_cast<std::uint16_t>(playerDrawParam);
        s.object = &player;
        s.pos = player.pos;
        s.heading = static_cast<std::uint16_t>(player.angle);
        if (liveActor(player.carrier)) {
            // Carried: the point and heading of the carrier's node.
            s.pos = linkPoint(player.carrier, player.carrierNode, player.local, &s.heading);
        }
        s.actorModel = playerModel;
        s.pose = &player.pose;
        s.angles = {0, static_cast<std::int16_t>(s.heading), player.lean};
        s.box = player.box;
        s.parent = liveActor(player.platform) ? player.platform : -1;
        s.index = -1;
        s.variant = player.drawVariant;
        addDrawItem(list, s);
    }

    for (std::size_t i = 0; i < actors.size() && list.size() < kOrlMaxDrawItems; ++i) {
        const OrlActor& a = actors[i];
        if (a.updated == 0 || a.inView == 0 || a.free != 0 || a.type == kInvisibleType)
            continue;
        if (a.templateIndex < 0 || static_cast<std::size_t>(a.templateIndex) >= templates.size())
            continue;
        const OrlTemplate& t = templates[static_cast<std::size_t>(a.templateIndex)];
        OrlDrawSource s;
        s.model = static_cast<std::uint16_t>(t.drawParam);
        s.object = &a;
        s.pos = a.pos;
        s.heading = static_cast<std::uint16_t>(a.angle);
        if (t.modelIndex >= 0 && static_cast<std::size_t>(t.modelIndex) < scene->actorModels.size())
            s.actorModel = &scene->actorModels[static_cast<std::size_t>(t.modelIndex)];
        s.pose = &a.pose;
        s.angles = {a.angleX, a.angle, a.angleZ};
        s.scale = {a.scale.x, a.scale.y, a.scale.z};
        // The animation box (min x, max y, min z, max x, min y, max z as the
        // actor's own box) when the clip gave one, else the actor's box.
        for (std::size_t k = 0; k < 6; ++k)
            s.box[k] = static_cast<std::int16_t>(a.pose.box[k]);
        if (allZero(s.box))
            s.box = {a.boxMinX, a.boxMaxY, a.boxMinZ, a.boxMaxX, a.boxMinY, a.boxMaxZ};
        s.parent = liveActor(a.parent) ? a.parent : -1;
        s.index = static_cast<std::int32_t>(i);
        addDrawItem(list, s);
    }
    return list;
}

void OrlWorld::addDrawItem(std::vector<OrlDrawItem>& list, const OrlDrawSource& s) const {
    if (s.model == 0 || s.actorModel == nullptr || s.pose == nullptr || s.object == nullptr ||
        s.pose->nodes.empty() || list.size() >= kOrlMaxDrawItems || scene == nullptr ||
        !scene->modelIndexById.contains(s.model))
        return;
    const OrlBody& object = *s.object;
    const bool oneNode = s.pose->nodes.size() == 1;
    const auto heading = static_cast<std::int16_t>(s.heading);
    const std::optional<V3> p =
        s.actorModel->nodePoint(*s.pose, oneNode ? 0 : 1, s.pos, {s.angles[0], heading, s.angles[2]},
                                {s.scale[0], s.scale[1], s.scale[2]}, true, {0, 0, 0});
    if (!p)
        return;

    OrlDrawItem item;
    item.model = s.model;
    item.pos = oneNode ? s.pos : *p;
    item.angle = heading;
    item.scale = kFullScale;
    item.variant = s.index < 0 ? s.variant : std::int16_t{0};
    item.index = s.index;

    // Riding a walk-on or carrying actor: the item follows it.
    if (liveActor(s.parent)) {
        const OrlActor& parent = actors[static_cast<std::size_t>(s.parent)];
        if ((parent.kindFlags & kOrlKindWalkOn) != 0 || (parent.optionFlags & kOptionCarries) != 0) {
            item.pos.y = object.pos.y;
            item.angleX = parent.angleX;
            item.angle = parent.angle;
            item.angleZ = parent.angleZ;
            list.push_back(item);
            return;
        }
    }

    // The ground: through holes downwards, one zone at a time. Each pass
    // leaves the zone it found (its y moves past the zone's base), so a walk
    // visits each zone at most once; a base at the top of the int range has
    // nothing below it.
    V3 q = item.pos;
    GroundHit hit;
    const std::size_t maxPasses = heightfield.zones.size() + 1;
    for (std::size_t pass = 0;; ++pass) {
        hit = GroundHit{};
        hit.zone = object.zone;
        heightfield.groundAt(q, hit);
        if ((hit.flags & GroundHit::kHole) == 0 || hit.zoneRef == nullptr || pass + 1 >= maxPasses ||
            q.y == std::numeric_limits<std::int32_t>::max())
            break;
        q.y += 1;
    }
    // q.y is the zone's base when a zone was found, the probe's y otherwise.
    std::int64_t g = std::min<std::int64_t>(heightLimit, std::int64_t{q.y} + hit.endOffset);
    if ((camera.flags & kCamGroundMayRise) == 0)
        g = std::max<std::int64_t>(g, object.pos.y);
    const std::int64_t objectY = object.pos.y;

    for (const std::uint64_t order : updateOrder) {
        if (order >= actors.size())
            continue;
        const OrlActor& pq = actors[static_cast<std::size_t>(order)];
        if (pq.free != 0 || !isPlatformKind(pq) || !solidClass(pq) ||
            static_cast<std::int64_t>(order) == std::int64_t{s.index})
            continue;
        const std::int64_t h = std::int64_t{pq.pos.y} + pq.boxMinY +
                               (pq.boxMinY <= kLowPlatformBox ? kLowPlatformDrop : kHighPlatformDrop);
        if (h < objectY || h > g)
            continue;
        const std::int32_t dx = trunc16(wrapSub(object.pos.x, pq.pos.x));
        const std::int32_t dy = trunc16(wrapSub(object.pos.y, pq.pos.y));
        const std::int32_t dz = trunc16(wrapSub(object.pos.z, pq.pos.z));
        const std::array<std::int16_t, 3> local = pq.toLocal(dx, dy, dz);
        const std::int32_t m = pq.margin;
        if (local[0] < pq.boxMinX - m || local[0] > pq.boxMaxX + m || local[2] < pq.boxMinZ - m ||
            local[2] > pq.boxMaxZ + m)
            continue;

        // The platform's top plane under the object: M is the platform's
        // rotation with its scale on the columns; a is the box top's centre,
        // b the plane's normal, c the normal's height at the y scale.
        OrlMatrix16 rot = rotationZYX(pq.angleX, pq.angle, pq.angleZ);
        const std::array<std::int32_t, 3> scales = {pq.scale.x, pq.scale.y, pq.scale.z};
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                rot[3 * r + c] = trunc16(mul12Wide(rot[3 * r + c], scales[c]));
        const auto as16 = [](V3 v) {
            return std::array<std::int64_t, 3>{trunc16(v.x), trunc16(v.y), trunc16(v.z)};
        };
        const auto a = as16(applyMatrix(rot, {0, pq.boxMinY, 0}));
        const auto b = as16(applyMatrix(rot, {0, 4096, 0}));
        const auto c = as16(applyMatrix(rot, {0, pq.scale.y, 0}));
        const std::int64_t num = a[1] * b[1] - b[0] * (dx - a[0]) - b[2] * (dz - a[2]);
        const std::int64_t y = std::int64_t{pq.pos.y} + num / (c[1] | 1);
        item.pos.y = wrap32(y);
        item.angleX = pq.angleX;
        item.angle = pq.angle;
        item.angleZ = pq.angleZ;
        item.scale = clampScale(kFullScale - kScalePerUnit * (y - objectY));
        list.push_back(item);
        return;
    }

    // On the ground: tilt to three corners of the box.
    item.pos.y = wrap32(g);
    const auto corner = [&](std::int16_t ox, std::int16_t oz) {
        V3 at{wrapAdd(item.pos.x, ox), object.pos.y, wrapAdd(item.pos.z, oz)};
        GroundHit ch;
        ch.zone = object.zone;
        heightfield.groundAt(at, ch);
        const std::int64_t height = std::int64_t{at.y} + ch.endOffset;
        // No ground at all, a barrier, or a step away: as flat as the centre.
        if ((ch.flags & GroundHit::kNoZone) != 0 || (ch.flags & GroundHit::kStopped) != 0 ||
            std::abs(height - g) > kCornerReach)
            return g;
        return height;
    };
    const std::array<std::int16_t, 6>& box = s.box;  // minX, maxY, minZ, maxX, minY, maxZ
    const std::int64_t o = corner(box[0], box[2]);
    const std::int64_t mm = corner(box[3], box[2]);
    const std::int64_t l = corner(box[0], box[5]);
    item.scale = objectY <= g ? clampScale(kFullScale + kScalePerUnit * (objectY - g)) : kFullScale;
    if (o != mm || o != l) {
        const double ex = static_cast<double>(box[3]) - box[0];
        const double ez = static_cast<double>(box[5]) - box[2];
        item.angleX = angleOf(ex * static_cast<double>(l - o), -(ex * ez));
        item.angleZ = angleOf(ez * static_cast<double>(mm - o), -(ex * ez));
        item.angle = 0;
    }
    list.push_back(item);
}

}  // namespace tn::game
