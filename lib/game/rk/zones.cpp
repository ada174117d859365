// Zone and screen tests of the second world: the zone of a point, the zone
// pass through the portals, and the camera frame and projection that the
// actor pass shares.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game/fixed.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// Points within this many units outside a zone's box still lie in it.
constexpr std::int32_t kZoneMargin = 5;

// Entry 0's fixed rectangle: the screen the viewer's own zone fills.
constexpr VisibleZone kViewerRect{0, -256, -106, 256, 109};

// The screen of the zone pass: 640 × 480 units centred on 0, y down.
constexpr float kScreenLeft = -320, kScreenRight = 319, kScreenTop = -239, kScreenBottom = 240;

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::array<double, 3> offsetFrom(V3 eye, V3 point) {
    // Differences of two 32-bit values fit a double exactly.
    return {static_cast<double>(point.x) - eye.x, static_cast<double>(point.y) - eye.y,
            static_cast<double>(point.z) - eye.z};
}

}  // namespace

RkViewFrame makeViewFrame(V3 eye, V3 target, const std::array<double, 2>& viewFactors) {
    RkViewFrame frame;
    frame.eye = eye;
    const std::array<double, 3> d = offsetFrom(eye, target);
    const double len = std::sqrt(dot(d, d));
    if (len > 0)
        frame.f = {d[0] / len, d[1] / len, d[2] / len};
    const auto& f = frame.f;
    const double h = std::max(std::sqrt(f[0] * f[0] + f[2] * f[2]), 1e-9);
    frame.r = {f[2] / h, 0.0, -f[0] / h};
    frame.u = {-f[0] * f[1] / h, h, -f[2] * f[1] / h};
    // std::max keeps its first argument against NaN, so a NaN factor counts
    // as the default; an infinite one scales the axis to 0.
    frame.kx = 0.64 / std::max(0.64, viewFactors[0]);
    frame.ky = 0.48 / std::max(0.48, viewFactors[1]);
    return frame;
}

RkCameraPoint toCamera(const RkViewFrame& frame, V3 point) {
    const std::array<double, 3> d = offsetFrom(frame.eye, point);
    return {dot(d, frame.r) * frame.kx, dot(d, frame.u) * frame.ky, dot(d, frame.f)};
}

std::pair<std::int16_t, std::int16_t> projectToScreen(double x, double y, double z) {
    const std::int64_t ix = saturate16(truncSaturate64(x));
    const std::int64_t iy = saturate16(truncSaturate64(y * 2560.0 / 4096.0));
    // The depth becomes an integer before its sign test: z in (−1, 0) gives
    // w = 1 rather than a zero divisor.
    const std::int64_t iz = truncSaturate32(z);
    const std::int64_t w = iz >= 0 ? iz + 1 : -iz;
    const std::int64_t sx = std::clamp<std::int64_t>(ix * 400 / w, -1024, 1023);
    const std::int64_t sy = std::clamp<std::int64_t>(iy * 400 / w, -1024, 1023);
    return {static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy)};
}

std::int32_t RkWorld::findZone(const V3& point) const {
    const std::int32_t px = trunc16(point.x), py = trunc16(point.y), pz = trunc16(point.z);
    for (std::size_t n = 0; n < zones.size(); ++n) {
        const Zone& z = zones[n];
        if (z.present == 0)
            continue;
        const std::int32_t x = z.corner[0], y = z.corner[1], zz = z.corner[2];
        // The box spans x .. x + size, y − size .. y (y grows downwards) and
        // z .. z + size; all in 32 bits from 16-bit fields.
        if (px < x - kZoneMargin || px > x + z.size[0] + kZoneMargin)
            continue;
        if (py < y - z.size[1] - kZoneMargin || py > y + kZoneMargin)
            continue;
        if (pz < zz - kZoneMargin || pz > zz + z.size[2] + kZoneMargin)
            continue;
        return static_cast<std::int32_t>(n);
    }
    return -1;
}

void RkWorld::updateZones() {
    // Zone 0 never counts here: a result must be above 0.
    std::int32_t r = findZone(camPivot);
    if (r <= 0)
        r = findZone(activePlayerActor().position);
    if (r > 0)
        worldZone = static_cast<std::uint8_t>(r);
    RkActor& p = players[tickPlayer == 1 ? 1 : 0];
    r = findZone(p.position);
    if (r > 0)
        p.zone = static_cast<std::uint8_t>(r);
}

void RkWorld::zonePass() {
    for (VisibleZone& e : visibleZones)
        e = {-1, 0, 0, 0, 0};

    V3 eye = camEye, look = camLookA;
    std::int32_t first = worldZone;
    if (viewOverride != 0) {
        eye = viewEye;
        look = viewTarget;
        first = findZone(viewEye);
        if (first <= 0)
            first = worldZone;
    }
    visibleZones[0] = kViewerRect;
    visibleZones[0].zone = static_cast<std::int16_t>(first);
    const RkViewFrame frame = makeViewFrame(eye, look, viewFactors);
    const float kx = static_cast<float>(frame.kx), ky = static_cast<float>(frame.ky);

    // Rectangles come out at 1.25 · 400 = 500 screen units per unit of
    // x / depth (y likewise, negated), while projectToScreen, which the actor
    // pass tests boxes with against them, gives x · 400 / w and y · 250 / w.
    // The actor pass compares the two scales as they stand.
    //
    // One portal's screen extent; false when it lies off the screen. A point
    // whose projection is NaN (a zero offset times the infinite factor of a
    // depth just behind the eye) counts as off the screen and adds nothing.
    struct Extent {
        float left, top, right, bottom;
    };
    const auto project = [&](const ZonePortal& portal, Extent& out) {
        bool any = false;
        for (const V3& p : portal.points) {
            const std::array<double, 3> d = offsetFrom(eye, p);
            const float z = static_cast<float>(dot(d, frame.f));
            const float g = z >= 0 ? 400.0f / (z + 1.0f) : 400.0f / -z;
            const float sx = 1.25f * kx * static_cast<float>(dot(d, frame.r)) * g;
            const float sy = -1.25f * ky * static_cast<float>(dot(d, frame.u)) * g;
            if (std::isnan(sx) || std::isnan(sy))
                continue;
            if (!any) {
                out = {sx, sy, sx, sy};
                any = true;
                continue;
            }
            out.left = std::min(out.left, sx);
            out.right = std::max(out.right, sx);
            out.top = std::min(out.top, sy);
            out.bottom = std::max(out.bottom, sy);
        }
        return any && !(out.left > kScreenRight || out.right < kScreenLeft || out.top > kScreenBottom ||
                        out.bottom < kScreenTop);
    };

    const auto expand = [&](std::int32_t zoneNumber) {
        if (zoneNumber < 0 || static_cast<std::size_t>(zoneNumber) >= zones.size())
            return;
        for (const ZonePortal& portal : zones[static_cast<std::size_t>(zoneNumber)].portals) {
            VisibleZone* slot = nullptr;
            for (VisibleZone& e : visibleZones) {
                if (e.zone == portal.target || e.zone == -1) {
                    slot = &e;
                    break;
                }
            }
            // A full list, or a target already listed, ends this zone's walk.
            if (slot == nullptr || slot->zone == portal.target)
                return;
            Extent x{};
            if (!project(portal, x))
                continue;
            // Every bound lies on the screen or at its clamp, so the
            // truncations stay in range.
            *slot = {portal.target, static_cast<std::int32_t>(std::max(x.left, kScreenLeft)),
                     static_cast<std::int32_t>(std::max(x.top, kScreenTop)),
                     static_cast<std::int32_t>(std::min(x.right, kScreenRight)),
                     static_cast<std::int32_t>(std::min(x.bottom, kScreenBottom))};
        }
    };

    expand(worldZone);
    for (std::size_t k = 1; k < visibleZones.size(); ++k) {
        if (visibleZones[k].zone <= 0)
            break;
        expand(visibleZones[k].zone);
    }
}

}  // namespace tn::game
