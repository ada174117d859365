// The shadow pass of the second world: a blob shadow (a small mesh-only
// model) laid on the ground under each shadowed actor, tilted to the ground
// and shrunk with the actor's height above it; and the fading of every
// actor's surface shade, which surfaces with the shade bit switch on for the
// actor and everything it carries.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

constexpr std::uint8_t kShadeStep = 2;
constexpr std::uint8_t kShadeFull = 16;
constexpr std::uint32_t kShadeSurface = 0x80;  // surface code

// Animations during which the actor casts no shadow.
constexpr std::int16_t kNoShadowAnimA = 246;
constexpr std::int16_t kNoShadowAnimB = 79;
constexpr std::uint16_t kNoShadowClass = 7;

// The probe starts this far above the feet and travels this far down, so a
// ground more than 2150 units below the feet casts nothing.
constexpr std::int32_t kProbeLift = 100;
constexpr std::int32_t kProbeReach = 2250;
// Level polygons the probe may meet (bit 0: bodies too).
constexpr std::int32_t kProbePermission = 0x105;

constexpr std::int32_t kScaleOne = 4096;
constexpr std::int32_t kScaleMin = 2048;

bool castsNoShadow(const RkActor& a) {
    if (a.present == 0 || (a.flagsB & kRkFlagsBRidingOrHidden) || (a.flagsA & kRkFlagsAFinished))
        return true;
    if (const RkStateRec* s = currentState(a); s != nullptr && (s->aimFlags & kRkAimNoShadowOrPartCamera))
        return true;
    return a.playingAnimation == kNoShadowAnimA || a.playingAnimation == kNoShadowAnimB ||
           (a.collideFlags & 0x200000) || a.actorClass == kNoShadowClass || (a.moveFlags & 0x2000000);
}

void fadeShade(RkActor& a) {
    if (a.flagsC & kRkFlagsCShadeOn) {
        int s = a.shade;
        if (s < a.shadeTarget)
            s += kShadeStep;
        a.shade = static_cast<std::uint8_t>(std::min<int>(s, a.shadeTarget));
    } else {
        a.shade = a.shade > kShadeStep ? static_cast<std::uint8_t>(a.shade - kShadeStep) : 0;
    }
}

}  // namespace

void RkWorld::collectShadows() {
    shadows.clear();
    std::array<RkActor*, kRkShadowLimit> candidates{};
    std::size_t count = 0;
    // No programs run in this walk, so the list stays as it is.
    for (RkActor* a : activeActors()) {
        if (castsNoShadow(*a))
            continue;
        if (a->tag69 != 0 && count < candidates.size() && a->model != nullptr)
            candidates[count++] = a;
        fadeShade(*a);
    }
    // Placing may run event programs (surface shade); the candidates are
    // list actors, which stay where they are until the tick removes them.
    for (std::size_t i = 0; i < count; ++i) {
        RkActor& a = *candidates[i];
        if (a.flagsB & kRkFlagsBInDepthZone)
            continue;  // inside a depth zone
        const auto model = kindTwelveModels.find(a.tag69);
        ShadowPlacement placement;
        if (!placeShadow(a, placement) || model == kindTwelveModels.end() || model->second == nullptr)
            continue;
        // y grows downward and the ground never lies above the feet: the
        // higher the actor, the smaller the shadow, down to half size.
        const std::int64_t lift = std::int64_t{a.position.y} - placement.ground.y;
        const auto scale =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(lift * 2 + kScaleOne, kScaleMin, kScaleOne));
        shadows.push_back({model->second.get(), placement, scale, a.id});
    }
}

bool RkWorld::placeShadow(RkActor& a, ShadowPlacement& out) {
    V3 anchor = a.position;
    for (std::size_t n = 0; n < a.pose.nodes.size(); ++n) {
        const PoseNode& node = a.pose.nodes[n];
        if ((node.flags & kNodeObject) && !(node.flags & kNodeCollapsed) && node.hidden == 0) {
            anchor = partPoint(a, static_cast<std::int32_t>(n));
            break;
        }
    }
    out.ground = V3{anchor.x, a.position.y, anchor.z};

    // Riding a carrier that tilts its riders: the carrier's angles.
    const RkActor* parent = findActor(a.parentId);
    if (parent != nullptr && !(a.flagsB & 0x200) && (parent->moveFlags & 0x200000) &&
        !(a.collideFlags & 0x2000000)) {
        out.tilt = static_cast<std::uint32_t>(static_cast<std::uint16_t>(parent->angles[1])) << 16 |
                   static_cast<std::uint16_t>(parent->angles[0]);
        out.forwardTilt = static_cast<std::uint16_t>(parent->angles[2]);
        return true;
    }

    std::array<std::int16_t, 3> normal{};
    const bool shadeSurfaces = (a.collideFlags & 0x200) != 0;
    // Standing on a polygon the movement found. An index past the polygon
    // table (a stale or hostile value) counts as not standing.
    if ((a.flagsA & kRkFlagsAGround) && !(a.flagsC & kRkFlagsCNoSlopePitch) && a.groundPolygonIndex >= 0 &&
        static_cast<std::size_t>(a.groundPolygonIndex) < collision.polygons.size() &&
        !(a.collideFlags & 0x2000000)) {
        normal = collision.polygons[static_cast<std::size_t>(a.groundPolygonIndex)].normal;
        if (!shadeSurfaces)
            a.flagsC &= ~kRkFlagsCShadeOn;
        else if (a.groundSurfaceIndex >= 0 &&
                 static_cast<std::size_t>(a.groundSurfaceIndex) < collision.surfaces.size())
            markSurfaceShade(a, collision.surfaces[static_cast<std::size_t>(a.groundSurfaceIndex)].code);
    } else {
        const V3 start{a.position.x, wrapSub(a.position.y, kProbeLift), a.position.z};
        V3 travel{0, kProbeReach, 0};
        RkBodyFilter filter;
        filter.includeKind = kRkKindCollides;
        // The probe starts inside the actor's own body: leave its chain out.
        const RkProbeResult hit =
            sweepProbe(a, start, travel, kRkProbeRadius, kProbePermission, filter, true, {}, &normal);
        if (!hit.hit)
            return false;
        out.ground.y = wrapAdd(start.y, travel.y);
        if (!shadeSurfaces) {
            a.flagsC &= ~kRkFlagsCShadeOn;
        } else if (hit.actor == nullptr) {
            // A level hit: the segment names the polygon and so its surface.
            const RkSegmentHit h =
                collision.castSegment(start, V3{0, kProbeReach, 0}, kRkProbeRadius, kProbePermission, {});
            if (h.hit && h.polygon >= 0 && static_cast<std::size_t>(h.polygon) < collision.polygons.size()) {
                const std::size_t surface = collision.polygons[static_cast<std::size_t>(h.polygon)].surface;
                if (surface < collision.surfaces.size())
                    markSurfaceShade(a, collision.surfaces[surface].code);
            }
        }
    }

    // Tilt from the ground normal.
    // Angles in 4096ths of a turn, nearest with ties to even; the length g
    // of (x, y) is at most 0x8000·√2, an int.
    const std::int32_t e = angleFromDelta(normal[0], normal[1]);
    const std::int32_t g =
        roundHalfEven32(std::hypot(static_cast<double>(normal[0]), static_cast<double>(normal[1])));
    const std::int32_t h = angleFromDelta(normal[2], g);
    out.tilt = static_cast<std::uint32_t>(static_cast<std::uint16_t>(a.angles[1])) << 16 |
               static_cast<std::uint16_t>(-h);
    out.forwardTilt = static_cast<std::uint16_t>(2048 - e);
    // The point never lies above the actor's feet.
    out.ground.y = std::max(out.ground.y, a.position.y);
    return true;
}

void RkWorld::markSurfaceShade(RkActor& a, std::uint32_t code) {
    // A and then each carried actor's subtree in active-list order, walked
    // with a stack and a visited set: carrier chains come from level data and
    // scripts and can loop.
    std::vector<RkActor*> stack{&a};
    std::unordered_set<const RkActor*> visited;
    std::vector<RkActor*> children;
    while (!stack.empty()) {
        RkActor* cur = stack.back();
        stack.pop_back();
        if (!visited.insert(cur).second)
            continue;
        if (code & kShadeSurface) {
            cur->flagsC |= kRkFlagsCShadeOn;
            cur->shadeTarget = kShadeFull;
            if (cur->eventWords[2] & kRkFlagsCShadeOn)
                runEventScript(*cur, 0, 0, 0);
        } else {
            cur->flagsC &= ~kRkFlagsCShadeOn;
            cur->shadeTarget = 0;
        }
        // Fetched after the event program, which may spawn or re-hang actors.
        children.clear();
        for (RkActor* c : activeActors())
            if (c->parentId == cur->id && visited.count(c) == 0)
                children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

}  // namespace tn::game
