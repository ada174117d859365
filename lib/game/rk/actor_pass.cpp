// The actor pass of the second world: once per tick, before any class
// routine, it decides for every active actor whether its routine runs, whether
// the host draws it, whether it sleeps beyond its view distance, whether its
// body stays solid for other movers and which level of detail it shows.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// A visibility program's result must have this bit.
constexpr std::uint32_t kVisibleResult = 0x40000000;
// Level-of-detail hysteresis around each threshold.
constexpr std::int64_t kLodHysteresis = 99;
// The nearest depth at which a bounding sphere can still be seen.
constexpr std::int64_t kNearDepth = 400;

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

// A point in the pass's integer camera space with its side and vertical
// plane distances (inside a plane when negative).
struct PlanePoint {
    std::int64_t x = 0, y = 0, z = 0, s = 0, v = 0;
};

std::int64_t verticalDistance(std::int64_t y, std::int64_t z) {
    return y >= 0 ? (3949 * y - 1086 * z) >> 12 : (-3959 * y - 1049 * z) >> 12;
}

PlanePoint planePoint(const RkViewFrame& frame, V3 p) {
    const RkCameraPoint c = toCamera(frame, p);
    PlanePoint out;
    out.x = truncSaturate32(c.x);
    out.y = truncSaturate32(c.y * 2560.0 / 4096.0);
    out.z = truncSaturate32(c.z);
    // 64-bit products: the 32-bit ones of the original overflow for points
    // more than about 600000 units off the view axis.
    out.s = (3450 * std::abs(out.x) - 2208 * out.z) >> 12;
    out.v = verticalDistance(out.y, out.z);
    return out;
}

// Largest plus a quarter of the other two absolute differences.
std::int64_t distanceEstimate(V3 a, V3 b) {
    std::array<std::int64_t, 3> d{std::abs(std::int64_t{a.x} - b.x), std::abs(std::int64_t{a.y} - b.y),
                                  std::abs(std::int64_t{a.z} - b.z)};
    std::sort(d.begin(), d.end());
    return d[2] + ((d[0] + d[1]) >> 2);
}

// m = sqrt(min(|e − last|² >> 4, 2^31 − 1)) to the nearest, halves to even.
std::int32_t cameraMovement(V3 e, V3 last) {
    std::uint64_t sum = 0;
    for (const std::int64_t d :
         {std::int64_t{e.x} - last.x, std::int64_t{e.y} - last.y, std::int64_t{e.z} - last.z}) {
        // |d| < 2^32, so each square fits; the sum saturates.
        const std::uint64_t sq =
            static_cast<std::uint64_t>(d < 0 ? -d : d) * static_cast<std::uint64_t>(d < 0 ? -d : d);
        sum = sq > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                   : sum + sq;
    }
    return rootHalfEven(static_cast<std::int64_t>(std::min<std::uint64_t>(sum >> 4, kI32Max)));
}

RkMatrix3 multiply(const RkMatrix3& a, const RkMatrix3& b) {
    RkMatrix3 out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            std::int32_t sum = 0;
            for (std::size_t k = 0; k < 3; ++k)
                sum = wrapAdd(sum, wrapMul(a[i][k], b[k][j]));
            out[i][j] = trunc16(sum >> 12);
        }
    return out;
}

V3 offsetPoint(V3 base, V3 d) {
    return {wrapAdd(base.x, d.x), wrapAdd(base.y, d.y), wrapAdd(base.z, d.z)};
}

// Back to the full model when the actor leaves the pass: its routine starts
// its animation afresh.
void resetVariant(RkWorld& world, RkActor& a) {
    if (!(a.kindFlags & kRkKindHasVariants))
        return;
    a.animated = 0;
    a.playingAnimation = 0;
    if (a.lodLevel != 0) {
        world.applyModelVariant(a, nullptr, nullptr, 0);
        a.lodLevel = 0;
    }
}

enum class Cull { None, Frustum, Zone };

}  // namespace

void RkWorld::selectLevelOfDetail(RkActor& a, std::uint32_t distance) {
    if (a.lodNear == 0)
        return;
    const std::int64_t d = distance;
    const std::int64_t nearUnits = std::int64_t{a.lodNear} * 256, farUnits = std::int64_t{a.lodFar} * 256;
    std::uint8_t level = a.lodLevel;
    if (d < nearUnits) {
        if (a.lodLevel != 0 && nearUnits - d > kLodHysteresis)
            level = 0;
    } else if (d - nearUnits <= kLodHysteresis) {
        // Inside the band above the near threshold: no change.
    } else if (a.lodFar == 0) {
        level = 1;
    } else if (d < farUnits) {
        if (farUnits - d > kLodHysteresis)
            level = 1;
    } else if (d - farUnits > kLodHysteresis) {
        level = 2;
    }
    if (level == a.lodLevel)
        return;
    applyModelVariant(a, nullptr, nullptr, level);
    a.lodLevel = level;
}

void RkWorld::applyModelVariant(RkActor& a, const std::vector<std::uint16_t>* meshList,
                                const std::vector<std::uint16_t>* poseList, std::uint8_t level) {
    if (a.pose.nodes.empty())
        return;
    // Copies first: a list may belong to this actor.
    if (poseList != nullptr) {
        std::vector<std::uint16_t> keys = *poseList;
        a.poseKeys = std::move(keys);
    }
    if (meshList != nullptr) {
        std::vector<std::uint16_t> keys = *meshList;
        a.meshKeys = std::move(keys);
    }
    const auto firstOfKind = [&](const std::vector<std::uint16_t>& keys, std::int32_t kind) -> std::int32_t {
        for (const std::uint16_t id : keys.empty() ? a.resources : keys) {
            const auto it = resourceKinds.find(id);
            if (it != resourceKinds.end() && it->second == kind)
                return id;
        }
        return -1;
    };
    const std::int32_t mesh = firstOfKind(a.meshKeys, level + 13);
    const std::int32_t pose = firstOfKind(a.poseKeys, level + 1);
    if (mesh < 0 || pose < 0)
        return;
    const auto it = variantModels.find({static_cast<std::uint16_t>(mesh), static_cast<std::uint16_t>(pose)});
    if (it == variantModels.end() || it->second == nullptr)
        return;
    a.attachPartIndex = -1;
    a.drawModel = it->second.get();
    const Tod& base = it->second->basePose;
    if (base.frameStarts.size() < 2)
        return;
    // The first frame's packets, bounded by the packets the clip holds.
    const std::size_t begin = std::min<std::size_t>(base.frameStarts[0], base.packets.size());
    const std::size_t end = std::clamp<std::size_t>(base.frameStarts[1], begin, base.packets.size());
    for (std::size_t k = begin; k < end; ++k) {
        const TodPacket& p = base.packets[k];
        if (p.objectId == 0 || p.objectId > a.pose.nodes.size())
            continue;
        PoseNode& node = a.pose.nodes[p.objectId - 1u];
        switch (p.type) {
            case 1:
                node.flags &= 0x7fff;
                break;
            case 2:
            case 12: {
                const std::int32_t value = p.type == 2 ? (p.values[0] & 0xffff) : (p.values[0] & 0xff);
                node.objectIndex = value - 1;
                node.flags = value != 0 ? 4 : 8;
                break;
            }
            case 8: {
                const std::uint8_t g = p.flags;
                const int k8 = (g >> 1) & 7;
                if ((g & 1) == 0) {
                    if (k8 == 0)
                        node.flags = 0x8008;
                    else if (k8 == 1)
                        node.flags = 0x40;
                    else if (k8 == 5)
                        node.flags &= 0x7fff;
                } else if (k8 == 5) {
                    node.flags = 0x8008;
                }
                break;
            }
            default:
                break;
        }
    }
}

bool RkWorld::boxInView(const RkActor& a, const RkViewFrame& frame) {
    std::array<std::int32_t, 3> e{}, centre{};
    std::int64_t rho2 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        e[i] = (std::int32_t{a.boxHigh[i]} - a.boxLow[i]) >> 1;
        centre[i] = a.boxLow[i] + e[i];
        rho2 += std::int64_t{e[i]} * e[i];
    }
    RkMatrix3 m = rkm::rotationFromAngles({a.angles[0], a.angles[1], a.angles[2]}).m;
    if (a.parentId >= 0)
        if (const RkActor* parent = findActor(a.parentId))
            m = multiply(partMatrix(parent, a.parentPart).m, m);
    const auto at = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return planePoint(frame, offsetPoint(a.position, transformVector(m, V3{x, y, z})));
    };
    const PlanePoint c = at(centre[0], centre[1], centre[2]);
    const std::int64_t sideS = 3450 * std::abs(c.x) - 2208 * c.z;
    // Squares of values up to 2^43 would overflow: compare such a distance
    // with the radius first (ρ² < 2^33, so any distance past 2^17 is out).
    const auto beyond = [rho2](std::int64_t d) { return d > (std::int64_t{1} << 20) || d * d > rho2; };
    if ((sideS >= 4096 && beyond(sideS >> 12)) || (c.v >= 1 && beyond(c.v)))
        return false;
    if (sideS < 4096 && c.v < 1)
        return true;
    if (!(a.cullFlags & kRkCullCorners))
        return true;
    unsigned codes = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const PlanePoint p =
            at(corner & 1 ? a.boxHigh[0] : a.boxLow[0], corner & 2 ? a.boxHigh[1] : a.boxLow[1],
               corner & 4 ? a.boxHigh[2] : a.boxLow[2]);
        const bool outSide = p.s >= 0, outVertical = p.v >= 0;
        codes |= !outSide ? 3u : p.x > 0 ? 1u : 2u;
        codes |= !outVertical ? 12u : p.y >= 0 ? 8u : 4u;
        if (codes == 15)
            return true;
    }
    return false;
}

void RkWorld::actorPass() {
    // The camera for the pass.
    V3 eye = viewOverride != 0 ? viewEye : camEye;
    if (eye.x == 0 && eye.y == 0 && eye.z == 0)
        eye = activePlayerActor().position;
    const V3 target = viewOverride != 0 ? viewTarget : camLookA;
    const std::int32_t m = cameraMovement(eye, lastViewEye);
    lastViewEye = eye;
    const std::int64_t sleepStep = (std::int64_t{m} * 16440 + 12330) >> 12;
    const RkViewFrame frame = makeViewFrame(eye, target, viewFactors);

    // Both limits come from the level header; small values make them
    // negative and then nothing is marked or activated.
    const std::int32_t markCap = std::int32_t{markLimit} - 1;
    const std::int32_t activeCap = std::int32_t{activeLimit} - 3;
    std::int32_t markedCount = 0, counted = 0;

    // Zone, frustum and zone-rectangle tests of one actor.
    const auto cullOf = [this](const RkActor& a, const RkViewFrame& view) {
        const bool zoneTest = (a.cullFlags & kRkCullZone) != 0;
        if (zoneTest && std::none_of(visibleZones.begin(), visibleZones.end(),
                                     [&](const VisibleZone& e) { return e.zone == a.zone; }))
            return Cull::Zone;
        if (!(a.cullFlags & (kRkCullCorners | kRkCullFrustum)))
            return Cull::None;
        const PlanePoint p = planePoint(view, a.position);
        const std::int64_t rho = static_cast<std::uint16_t>(a.radius);
        if (p.z + rho < kNearDepth || rho < std::max(p.s, p.v))
            return Cull::Frustum;
        const bool inside = p.s + rho <= 0 && p.v + rho <= 0;
        if (!inside && (a.animated != 0 || (a.flagsB & kRkFlagsBStarted)) && !boxInView(a, view))
            return Cull::Frustum;
        if (!zoneTest || a.zone == visibleZones[0].zone)
            return Cull::None;
        const auto entry = std::find_if(visibleZones.begin() + 1, visibleZones.end(),
                                        [&](const VisibleZone& e) { return e.zone == a.zone; });
        if (entry == visibleZones.end())
            return Cull::None;
        // The box's two corners on the screen of projectToScreen; the zone
        // rectangles are on the zone pass's scale (see zones.cpp).
        const auto corner = [&](const std::array<std::int16_t, 3>& b) {
            const RkCameraPoint c = toCamera(view, {wrapAdd(a.position.x, b[0]), wrapSub(a.position.y, b[1]),
                                                    wrapAdd(a.position.z, b[2])});
            return projectToScreen(c.x, c.y, c.z);
        };
        const auto lo = corner(a.boxLow), hi = corner(a.boxHigh);
        const auto [x0, x1] = std::minmax(lo.first, hi.first);
        const auto [y0, y1] = std::minmax(lo.second, hi.second);
        if (x1 < entry->left || x0 > entry->right || y1 < entry->top || y0 > entry->bottom)
            return Cull::Zone;
        return Cull::None;
    };

    // Visibility programs can spawn: walk the list as it was at the start.
    const std::vector<RkActor*> list = activeActors();
    for (std::size_t index = 0; index < list.size(); ++index) {
        RkActor& a = *list[index];
        a.flagsB |= kRkFlagsBRidingOrHidden;
        a.present = 0;

        RkActor& other = otherPlayerActor();
        if ((a.kindFlags & kRkKindCollides) && !(a.kindFlags & kRkKindNeverMarked) &&
            !(a.cullFlags & kRkCullAlwaysAsleep) && markedCount < markCap) {
            a.marked = (&a == &other && (save[kRkSavePlayerDown] & 3) != 0) ? 0 : 1;
            markedCount += a.marked;
        } else {
            a.marked = 0;
        }

        if (a.flagsA & kRkFlagsAFinished) {
            a.beyondRange = 0;
            continue;
        }
        if (a.visibilityProgram != 0 && !(runProgram(a, a.visibilityProgram) & kVisibleResult)) {
            a.beyondRange = 0;
            resetVariant(*this, a);
            continue;
        }
        const std::int64_t left = std::int64_t{a.cullTimer} - sleepStep;
        if (left > 0) {
            a.cullTimer = static_cast<std::int32_t>(left);
            continue;
        }
        a.cullTimer = 0;
        if (a.cullFlags & kRkCullAlwaysAsleep) {
            a.beyondRange = 0;
            continue;
        }

        // Culled but kept running: the hidden bit stays.
        bool kept = false;
        const RkActor& active = activePlayerActor();
        const bool alwaysActive = a.cullFlags == 0 || a.actorClass == 20 ||
                                  (a.parentId >= 0 && a.parentId == active.id) ||
                                  (active.parentId >= 0 && a.id == active.parentId);
        if (!alwaysActive) {
            const std::int64_t dist = distanceEstimate(a.position, eye);
            if ((a.cullFlags & kRkCullDistance) && dist > a.viewDistance) {
                if (!(a.cullFlags & kRkCullKeepWhenCulled)) {
                    a.beyondRange = 1;
                    a.cullTimer =
                        static_cast<std::int32_t>(std::min<std::int64_t>(dist - a.viewDistance, kI32Max));
                    resetVariant(*this, a);
                    continue;
                }
                kept = true;
            }
            if (!kept) {
                if ((a.cullFlags & kRkCullLevelOfDetail) && (a.flagsB & kRkFlagsBStarted) && a.lodNear != 0)
                    selectLevelOfDetail(a, static_cast<std::uint32_t>(std::min<std::int64_t>(
                                               dist, std::numeric_limits<std::uint32_t>::max())));
                const Cull cull = cullOf(a, frame);
                if (cull != Cull::None) {
                    const bool keep = (a.cullFlags & kRkCullKeepWhenCulled) ||
                                      (cull == Cull::Frustum && (a.cullFlags & kRkCullKeepOutsideFrustum));
                    if (!keep) {
                        a.beyondRange = 0;
                        resetVariant(*this, a);
                        continue;
                    }
                    kept = true;
                }
            }
        }

        // Active.
        if (counted >= activeCap) {
            for (std::size_t k = index; k < list.size(); ++k) {
                list[k]->present = 0;
                list[k]->beyondRange = 0;
                list[k]->marked = 0;
            }
            break;
        }
        if (a.kindFlags & kRkKindPlayerCharacter) {
            const std::int16_t selected = (save[kRkSaveOptions] & kRkOptionVork) ? 3 : 2;
            if (a.actorClass != 6 && a.actorClass != 16 && a.actorClass != 35 && a.entityId == selected)
                activePlayer = &a == &players[1] ? 1 : 0;
        } else if (a.actorClass != 6) {
            ++counted;
        }
        a.present = 1;
        a.beyondRange = 0;
        if (!kept && a.actorClass != 16 && a.actorClass != 35)
            a.flagsB &= ~kRkFlagsBRidingOrHidden;
    }

    if ((save[kRkSavePlayerDown] & 3) != 0)
        otherPlayerActor().present = 0;
    if (cameraYawLatch != 0) {
        activePlayerActor().flagsB |= kRkFlagsBRidingOrHidden;
        activePlayerActor().flagsA |= kRkFlagsACameraHeld;
    }
    // Children after their parents in the list hide with them in this one
    // walk. A copy: findActor refreshes the cached list.
    const std::vector<RkActor*> after = activeActors();
    for (RkActor* a : after) {
        if (a->present == 0 || !(a->cullFlags & kRkCullHiddenWithParent))
            continue;
        const RkActor* parent = findActor(a->parentId);
        if (parent == nullptr || !(parent->flagsB & kRkFlagsBRidingOrHidden))
            continue;
        a->flagsB |= kRkFlagsBRidingOrHidden;
        a->present = 0;
        resetVariant(*this, *a);
    }
    matchButtonSequences();
}

}  // namespace tn::game
