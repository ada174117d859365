// The camera: the per-tick choice of subject, the follow camera that keeps
// its eye clear of the ground's walls and ceilings by probing the heightfield,
// the fixed camera the level script sets up, the camera taken from a model
// node, the reset and the shake.
//
// Coordinates are 32-bit and the games' registers wrap: sums, differences and
// products go through the wrapping helpers. Where a difference or a product is
// shifted before it is stored (the quarter-way approaches, the eye height, the
// placing of the eye at its view distance), it is taken in 64 bits and stored
// back wrapping, as it always was here; both agree whenever the 32-bit value
// did not overflow. The truncations to 16 bits are the games' own.
#include <algorithm>
#include <cmath>

#include "game/fixed.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Offsets from the probed heading, tried in this order on alternating sides in steps of 341. Only
// a quarter of the one chosen is applied.
constexpr std::array<std::int32_t, 24> kSearchOffsets = {0,     341,  -341,  682,  -682,  1023, -1023, 1364,
                                                         -1364, 1705, -1705, 2046, -2046, 2387, -2387, 2728,
                                                         -2728, 3069, -3069, 3410, -3410, 3751, -3751, 4092};
// Eight probes of 400 units, along the axes and diagonals, whose allowed moves are summed into a
// push away from nearby walls.
constexpr std::array<std::array<std::int32_t, 2>, 8> kClearance = {
    {{0, 400}, {400, 400}, {400, 0}, {400, -400}, {0, -400}, {-400, -400}, {-400, 0}, {-400, 400}}};

constexpr std::uint32_t kInputLocked = 0x80000000;
constexpr std::uint32_t kCloseCamera = 0x1000000;  // subject flag: keep the camera at 500
constexpr std::uint32_t kKeepAcrossStep = 0x5C18;  // fixed-camera bits and 0x10, cleared by a step

// Squares are taken in double, so 64-bit deltas do not overflow before the root; e.g. 3 and 4 give
// 5.
std::int32_t roundedHypot(std::int64_t dx, std::int64_t dz) {
    return doubleRootHalfEven(static_cast<double>(dx) * static_cast<double>(dx) +
                              static_cast<double>(dz) * static_cast<double>(dz));
}

// p += (goal - p) >> shift, stored back in 32 bits.
void approach(std::int32_t& p, std::int64_t goal, int shift) {
    // With shift 2 the point closes a quarter of the gap: p 0 toward 100 gives 25, then 43.
    // Because the shift is arithmetic, p 0 toward -1 gives -1.
    p = wrap32(p + ((goal - p) >> shift));
}

}  // namespace

// cameraFocus is consumed each tick, so a focus lasts only as long as it is set again. A focus
// that is not a live actor falls back to the player. player.zone takes the subject's zone even
// when the subject is another actor. Before the player has started, only the zones are updated.
void OrlWorld::chooseCamera() {
    const std::int32_t f = cameraFocus;
    cameraFocus = -1;
    const bool focused = liveActor(f);
    OrlBody& subject = focused ? static_cast<OrlBody&>(actors[static_cast<std::size_t>(f)]) : player;

    const HeightfieldZone* zone = heightfield.findZone(subject.pos, subject.zone);
    if (zone != nullptr)
        player.zone = static_cast<std::int16_t>(zone->id);
    if (const HeightfieldZone* eyeZone = heightfield.findZone(camera.eye, -1))
        camera.zone = eyeZone->id;
    else if (zone != nullptr)
        camera.zone = zone->id;

    if (player.started == 0)
        return;
    // Passing true forces followCamera to treat every tick as a change of subject.
    followCamera(subject, focused && actors[static_cast<std::size_t>(f)].type == 14);
    shakeCamera();
}

// followCamera restores eye, eyeGoal and target from the saves taken on the previous tick. It then
// picks a yaw, probes the heightfield for reach and clearance, eases eye and target, fits the eye
// height, and saves again. Reordering these steps changes what the next tick starts from.
void OrlWorld::followCamera(OrlBody& s, bool enemy) {
    const V3 p = s.pos;
    // The subject counts as changed when it moved on any axis, when the call forces it, or when
    // player.moved is set.
    bool changed = p.x != camera.lastSubject.x ||
                   (enemy || p.y != camera.lastSubject.y || p.z != camera.lastSubject.z || player.moved != 0);
    camera.lastSubject = p;

    // A snap on its own forces a change for ten ticks, while snapCount runs from 0 to 9, and is
    // cleared on the eleventh.
    if ((camera.flags & (kCamSnap | kCamPart | kCamPartAwake)) == kCamSnap) {
        if (camera.snapCount > 9) {
            camera.flags &= ~kCamSnap;
        } else {
            changed = true;
            ++camera.snapCount;
        }
    }
    // While the hold counts down, the camera stays where it is, the subject's input is locked, and
    // the look-at actor is dropped.
    if (cameraHold > 0) {
        --cameraHold;
        s.flags |= kInputLocked;
        cameraLock = -1;
        return;
    }

    // The look-at actor. Its state test reads a flag byte that a 12-byte state
    // record does not have; the record's bytes end before it, so the test
    // never holds and the camera follows the subject while looking at L.
    OrlBody* r = &s;
    const OrlActor* lookAt = nullptr;
    if (cameraLock != -1) {
        if (!liveActor(cameraLock))
            cameraLock = -1;
        else
            lookAt = &actors[static_cast<std::size_t>(cameraLock)];
    }

    // Arming the snap with a count of 0 makes following resume with ten forced ticks once the part
    // camera ends.
    if ((camera.flags & (kCamPart | kCamPartAwake)) != 0) {
        r->flags |= kInputLocked;
        camera.snapCount = 0;
        camera.flags |= kCamSnap;
        cameraLock = -1;
        return;
    }
    std::int32_t want = (r->flags & kCloseCamera) != 0 ? 500 : camera.eyeDistance;
    // Writing g back to camera.flags drops the kKeepAcrossStep bits.
    const std::uint32_t g = camera.flags & ~kKeepAcrossStep;

    if ((camera.flags & (kCamFixedEye | kCamFixedTarget)) != 0) {
        camera.flags &= ~std::uint32_t{0x10};
        const V3 goal = (camera.flags & kCamFixedTarget) != 0
                            ? camera.scriptTarget
                            : V3{r->pos.x, wrapSub(r->pos.y, 400), r->pos.z};
        approach(camera.target.x, goal.x, 2);
        approach(camera.target.y, goal.y, 2);
        approach(camera.target.z, goal.z, 2);
        // Places scriptEye at scriptDistance from the target along its current direction. Example:
        // offset (300, 0, 400) gives n 500, and with distance 1000, x = 300·4096/500 = 2457, then
        // 2457·1000>>12 = 599; z gives 799. n is kept at least 1, so an eye on the target does not
        // divide by zero.
        if ((camera.flags & kCamKeepDistance) != 0) {
            const std::int64_t dx = trunc16(wrapSub(camera.scriptEye.x, camera.target.x));
            const std::int64_t dy = trunc16(wrapSub(camera.scriptEye.y, camera.target.y));
            const std::int64_t dz = trunc16(wrapSub(camera.scriptEye.z, camera.target.z));
            const std::int64_t n = std::max<std::int64_t>(
                1, doubleRootHalfEven(static_cast<double>(dx * dx + dy * dy + dz * dz)));
            const auto along = [&](std::int64_t d, std::int32_t t) {
                return wrap32(t + ((std::int64_t{camera.scriptDistance} * (d * 4096 / n)) >> 12));
            };
            camera.scriptEye = {along(dx, camera.target.x), along(dy, camera.target.y),
                                along(dz, camera.target.z)};
        }
        if ((camera.flags & kCamFixedEye) != 0) {
            approach(camera.eye.x, camera.scriptEye.x, 2);
            approach(camera.eye.y, camera.scriptEye.y, 2);
            approach(camera.eye.z, camera.scriptEye.z, 2);
        }
        // Copying into the saves lets following resume from this view instead of jumping back.
        if ((camera.flags & kCamTakeSaves) != 0) {
            camera.eyeGoal = camera.eyeSave = camera.goalSave = camera.eye;
            camera.targetSave = camera.target;
        }
        if ((camera.flags & kCamOneShot) != 0)
            camera.flags = g;
        // Snap and a settle of 60 make following start from this yaw and distance.
        const std::int32_t dx = trunc16(wrapSub(camera.eye.x, camera.target.x));
        const std::int32_t dz = trunc16(wrapSub(camera.eye.z, camera.target.z));
        camera.yaw = camera.viewAngle = static_cast<std::uint16_t>(angleFromDelta(dx, dz));
        camera.viewDistance = wrapAdd(roundedHypot(dx, dz), 1);
        camera.flags |= kCamSnap;
        camera.settle = 60;
        return;
    }

    // Heading.
    camera.yawStep = 0;
    camera.flags = g;
    std::int32_t h = camera.yaw;
    const std::uint16_t pressed = padLatch.pressed;
    // While pad bit 0x4 is pressed, or the subject has the close flag, the heading stays as it is.
    if ((pressed & 0x4) != 0 || (r->flags & kCloseCamera) != 0) {
        // no change
    } else if (lookAt != nullptr) {
        camera.flags |= kCamSettled;
        want = std::max(camera.eyeDistance, 1500);
        cameraLock = -1;
        const std::int32_t m =
            angleFromDelta(wrapSub(r->pos.x, lookAt->pos.x), wrapSub(r->pos.z, lookAt->pos.z));
        // The shortest signed turn toward m, taking a sixteenth of it per tick. Example: h 0 and m
        // 3000 give diff 3000, which becomes -1096, so h becomes -69. Clearing cameraLock limits
        // the look-at to this tick.
        std::int32_t diff = (m - h) & 0xfff;
        if (diff > 2048)
            diff -= 4096;
        h += diff >> 4;
    } else {
        // 38 units per tick for right alone and -38 for left alone. With neither pressed the turn
        // is padLatch.extra; with both pressed there is no turn.
        const bool right = (pressed & 0x1) != 0, left = (pressed & 0x2) != 0;
        const std::int32_t t = right && !left    ? 38
                               : left && !right  ? -38
                               : !right && !left ? padLatch.extra
                                                 : 0;
        if (t != 0 && (camera.flags & kCamNoManualTurn) == 0) {
            camera.flags = g | kCamTurned | kCamSettled;
            camera.yawStep = static_cast<std::int16_t>(t);
            h += t;
        } else if (changed) {
            camera.flags &= ~std::uint32_t{0x5C1A};
        }
    }
    // Keeps the sign while bringing h within 4095 of zero: 4100 gives 4 and -4100 gives -4, then
    // the result is stored as 16 bits.
    h = h < 0 ? -((-h) % 4096) : h % 4096;
    camera.yaw = static_cast<std::uint16_t>(h);

    camera.eyeGoal = camera.goalSave;
    camera.eye = camera.eyeSave;
    camera.target = camera.targetSave;

    // When the goal sits exactly on the subject, the angle 2048 off its heading and a distance of
    // 100 stand in.
    std::int32_t t = 0, d = 0;
    {
        const std::int32_t dx = trunc16(wrapSub(camera.eyeGoal.x, p.x));
        const std::int32_t dz = trunc16(wrapSub(camera.eyeGoal.z, p.z));
        if (dx != 0 || dz != 0) {
            d = wrapAdd(roundedHypot(dx, dz), 1);
            t = angleFromDelta(dx, dz);
        } else {
            t = r->angle - 2048;
            d = 100;
        }
    }
    // A change restarts the settle count at 59. While it counts down unsettled, the yaw holds on
    // the goal's direction and the turn below is skipped.
    bool skipTurn = false;
    if (changed) {
        camera.settle = 59;
    } else {
        if (camera.settle > 0)
            --camera.settle;
        if (camera.settle > 0 && (camera.flags & kCamSettled) == 0) {
            camera.yaw = static_cast<std::uint16_t>(t);
            skipTurn = true;
        }
    }
    if ((camera.flags & kCamSettled) == 0 && !skipTurn) {
        // A turn toward the subject's back of up to 60 units. Example: v 1024 gives +15, and v
        // 3072 gives 45 - 60 = -15. Below v 69 the step is 0 and the camera counts as settled.
        const std::int32_t v = ((r->angle + 2048) - t) & 0xfff;
        const std::int32_t stepTurn = (v * 30) >> 11;
        if (v >= 2049)
            camera.yaw = static_cast<std::uint16_t>(t + stepTurn - 60);
        else if (stepTurn != 0)
            camera.yaw = static_cast<std::uint16_t>(t + stepTurn);
        else
            camera.flags |= kCamSettled;
    }

    // Reference height: above an airborne subject, unless the zone above is
    // lower than that.
    std::int32_t y = wrapSub(p.y, 500);
    // When none of these subject bits are set, a point 500 above that falls in another floored
    // zone caps y at that zone's base plus 500, but never past p.y.
    if ((r->flags & (0x2 | 0x4 | 0x10)) == 0) {
        GroundHit first;
        V3 q = p;
        heightfield.groundAt(q, first);
        GroundHit second;
        second.zone = first.zone;
        V3 q2{p.x, y, p.z};
        heightfield.groundAt(q2, second);
        if ((second.flags & (GroundHit::kFloor | GroundHit::kStopped)) != 0 && second.zone != first.zone &&
            second.zoneRef != nullptr)
            y = static_cast<std::int32_t>(
                std::min<std::int64_t>(p.y, std::int64_t{second.zoneRef->base} + 500));
    }
    const V3 origin{p.x, y, p.z};
    // A probe from `from` by (dx, dz): the allowed move, and whether it was stopped.
    const auto probe = [&](V3 from, std::int32_t& dx, std::int32_t& dz) {
        GroundHit hit;
        heightfield.move(from, dx, dz, hit);
        return hit;
    };

    std::int32_t ax = mul12(d, sinOf(camera.yaw));
    std::int32_t az = mul12(d, cosOf(camera.yaw));
    probe(origin, ax, az);
    camera.eyeGoal.x = wrapAdd(p.x, ax);
    camera.eyeGoal.z = wrapAdd(p.z, az);
    // The | 1 keeps j odd and so non-zero.
    std::int32_t j = roundedHypot(ax, az) | 1;
    const std::int32_t heading = angleFromDelta(ax, az);

    // An offset is accepted if its probe is not stopped and its clipped move has the same x + z
    // sum as the move asked for. If none qualifies, the offset with the longest reach wins.
    // Example: offset 682 turns k by 170.
    std::int32_t k = heading;
    if ((camera.flags & kCamSettled) == 0) {
        std::int32_t found = 0;
        bool complete = false;
        std::int32_t bestReach = -1, bestOffset = 0, lastReach = 0;
        for (const std::int32_t off : kSearchOffsets) {
            const std::int32_t rx = mul12(j, sinOf(heading + off));
            const std::int32_t rz = mul12(j, cosOf(heading + off));
            std::int32_t mx = rx, mz = rz;
            const GroundHit hit = probe(origin, mx, mz);
            lastReach = roundedHypot(mx, mz);
            if (lastReach > bestReach) {
                bestReach = lastReach;
                bestOffset = off;
            }
            if ((hit.flags & GroundHit::kStopped) == 0 && wrapAdd(mx, mz) == wrapAdd(rx, rz)) {
                found = off;
                complete = true;
                break;
            }
        }
        if (!complete) {
            camera.snapCount = trunc16(lastReach);
            found = bestOffset;
        }
        k = heading + (found >> 2);
    }

    // The wanted distance comes from the level script and may be anywhere in
    // 32 bits.
    if (j < wrapSub(want, 100))
        j = wrapAdd(j, wrapSub(wrapSub(want, j), 100) >> 3);
    const std::int32_t use =
        j > wrapAdd(want, 100) ? trunc16(wrapAdd(wrapAdd(j, wrapSub(want, j) >> 1), 50)) : j;
    std::int32_t kx = mul12(use, sinOf(k)), kz = mul12(use, cosOf(k));
    probe(origin, kx, kz);
    const std::int32_t reach = roundedHypot(kx, kz);
    {
        // Rebuilds the goal in 200-unit strides plus a remainder along k; a reach of 650 is 3·200
        // + 50.
        const std::int32_t steps = reach / 200, rest = reach % 200;
        const std::int32_t sx = mul12(sinOf(k), 200), sz = mul12(cosOf(k), 200);
        camera.eyeGoal.x = wrapAdd(wrapAdd(p.x, wrapMul(steps, sx)), mul12(sinOf(k), rest));
        camera.eyeGoal.z = wrapAdd(wrapAdd(p.z, wrapMul(steps, sz)), mul12(cosOf(k), rest));
    }

    std::int64_t w = 0, v = 0;
    for (const auto& c : kClearance) {
        std::int32_t cx = c[0], cz = c[1];
        probe(V3{camera.eyeGoal.x, y, camera.eyeGoal.z}, cx, cz);
        w += cx;
        v += cz;
    }
    // Any clearance push on a steady tick settles the camera. A push longer than 500 also takes
    // back this tick's manual turn. Only a quarter of the summed push moves the goal.
    if (!changed && (w != 0 || v != 0)) {
        camera.flags |= kCamSettled;
        if (roundedHypot(w, v) > 500)
            camera.yaw = static_cast<std::uint16_t>(camera.yaw - camera.yawStep);
    }
    camera.eyeGoal.x = wrap32(camera.eyeGoal.x + (w >> 2));
    camera.eyeGoal.z = wrap32(camera.eyeGoal.z + (v >> 2));

    {
        const std::int32_t dx = trunc16(wrapSub(camera.eyeGoal.x, p.x));
        const std::int32_t dz = trunc16(wrapSub(camera.eyeGoal.z, p.z));
        // Otherwise the previous view distance and angle are kept, so the goal is placed from
        // those.
        if (changed || (camera.flags & (kCamSnap | kCamTurned)) != 0) {
            camera.viewDistance = wrapAdd(roundedHypot(dx, dz), 1);
            camera.viewAngle = static_cast<std::uint16_t>(angleFromDelta(dx, dz));
        }
    }
    const std::int32_t a = camera.viewAngle;
    const std::int64_t n = camera.viewDistance;
    camera.eyeGoal.x = wrap32(p.x + ((n * sinOf(a)) >> 12));
    camera.eyeGoal.z = wrap32(p.z + ((n * cosOf(a)) >> 12));
    // The eye eases toward a point 400 past the view distance, and the target eases toward the
    // subject lifted by lookHeight.
    const std::int64_t far = trunc16(n + 400);
    approach(camera.eye.x, p.x + ((sinOf(a) * far) >> 12), 2);
    approach(camera.eye.z, p.z + ((cosOf(a) * far) >> 12), 2);
    approach(camera.target.x, p.x, 2);
    approach(camera.target.y, std::int64_t{p.y} + camera.lookHeight, 2);
    approach(camera.target.z, p.z, 2);

    // Eye height over the ground below the goal.
    {
        GroundHit hit;
        V3 q{camera.eyeGoal.x, y, camera.eyeGoal.z};
        heightfield.groundAt(q, hit);
        // When the ground found is a hole less than p.y, it is sampled again one unit further
        // along y.
        if ((hit.flags & GroundHit::kHole) != 0 && hit.ground < p.y) {
            hit = GroundHit{};
            q = {camera.eyeGoal.x, wrapAdd(y, 1), camera.eyeGoal.z};
            heightfield.groundAt(q, hit);
        }
        const std::int64_t ground =
            (hit.flags & GroundHit::kStopped) == 0 && hit.zone >= 0 ? std::min(hit.ground, p.y) : p.y;
        // The eye height moves by an eighth, and only when outside a band of 100 around e.
        // Example: e -1000 and eye.y -700 give -700 + (-200 >> 3) = -725.
        const std::int64_t e = ground - camera.eyeHeight;
        if (e + 100 < camera.eye.y)
            camera.eye.y = wrap32(camera.eye.y + ((e - camera.eye.y + 100) >> 3));
        if (camera.eye.y < e - 100)
            camera.eye.y = wrap32(camera.eye.y + ((e - camera.eye.y - 100) >> 3));
        camera.eyeGoal.y = camera.eye.y;
    }
    // Saves are taken before the ceiling check; a ceiling correction is copied in itself when it
    // happens.
    camera.targetSave = camera.target;
    camera.eyeSave = camera.eye;

    // Ceiling above the eye.
    {
        GroundHit atEye;
        V3 q = camera.eye;
        heightfield.groundAt(q, atEye);
        GroundHit above;
        V3 q2{camera.eye.x, wrapSub(camera.eye.y, 600), camera.eye.z};
        heightfield.groundAt(q2, above);
        if ((above.flags & (GroundHit::kFloor | GroundHit::kStopped)) != 0 && above.zone != atEye.zone &&
            above.zoneRef != nullptr) {
            // Eases toward 600 below the upper zone's base when that base is more than 610 below
            // the eye's ground; otherwise toward 10 short of that ground.
            const std::int64_t b = above.zoneRef->base;
            if (b < std::int64_t{atEye.ground} - 610)
                camera.eye.y = wrap32(camera.eye.y + ((b - camera.eye.y + 600) >> 3));
            else
                camera.eye.y = wrap32(camera.eye.y + ((std::int64_t{atEye.ground} - camera.eye.y - 10) >> 3));
            camera.eyeSave.y = camera.eyeGoal.y = camera.eye.y;
        }
    }
    // kCamTurned lasts one tick, and goalSave becomes next tick's starting eyeGoal.
    camera.flags &= ~kCamTurned;
    camera.goalSave = camera.eyeGoal;
}

// Rebuilt every call: the part flags are cleared first. Each qualifying node overwrites the eye
// and target, so the last one found in activeActors order wins. The eye sits at the node and the
// target 1000 along the node's z. Actors that were not updated, are free, are type 7, lack a valid
// template or model, or have an all-zero box are skipped.
void OrlWorld::partCamera() {
    camera.flags &= ~(kCamPart | kCamPartAwake);
    if (scene == nullptr)
        return;
    for (const std::uint32_t index : activeActors) {
        if (index >= actors.size())
            continue;
        OrlActor& a = actors[index];
        if (a.updated == 0 || a.free != 0 || a.type == 7)
            continue;
        if (a.templateIndex < 0 || static_cast<std::size_t>(a.templateIndex) >= templates.size())
            continue;
        const std::int32_t model = templates[static_cast<std::size_t>(a.templateIndex)].modelIndex;
        if (model < 0 || static_cast<std::size_t>(model) >= scene->actorModels.size())
            continue;
        if (a.boxMinX == 0 && a.boxMaxY == 0 && a.boxMinZ == 0 && a.boxMaxX == 0 && a.boxMinY == 0 &&
            a.boxMaxZ == 0)
            continue;
        const ActorModel& m = scene->actorModels[static_cast<std::size_t>(model)];
        for (std::size_t i = 0; i < a.pose.nodes.size(); ++i) {
            const PoseNode& node = a.pose.nodes[i];
            const std::uint16_t f = node.flags;
            // The node must not be hidden and must have bits 0x6 clear. It needs bits 0x11 clear
            // unless 0x8000 is set, and of the bits 0x60 only 0x40 set.
            if (node.hidden != 0 || (f & 0x6) != 0 || ((f & 0x11) != 0 && (f & 0x8000) == 0) ||
                (f & 0x60) != 0x40)
                continue;
            a.flags2 |= 0x1000;
            if ((a.optionFlags & 0x100) != 0)
                camera.flags |= kCamPartAwake;
            const Angles16 angles = {a.angleX, a.angle, a.angleZ};
            const Scales scale = {a.scale.x, a.scale.y, a.scale.z};
            const auto eye =
                m.nodePoint(a.pose, static_cast<std::int32_t>(i), a.pos, angles, scale, false, {0, 0, 0});
            const auto target =
                m.nodePoint(a.pose, static_cast<std::int32_t>(i), a.pos, angles, scale, false, {0, 0, 1000});
            if (!eye || !target)
                continue;
            camera.eye = *eye;
            camera.target = *target;
            camera.flags |= kCamPart;
            const std::int64_t dx = std::int64_t{eye->x} - target->x;
            const std::int64_t dz = std::int64_t{eye->z} - target->z;
            camera.yaw = camera.viewAngle =
                static_cast<std::uint16_t>(angleFromDelta(wrap32(dx), wrap32(dz)));
            // Nodes far apart give a root past 2^31 - 1, which saturates;
            // the + 1 wraps as in the registers.
            camera.viewDistance = wrapAdd(roundedHypot(dx, dz), 1);
            // With this option the saves take the view, so following resumes from it.
            if ((a.optionFlags & 0x10000000) != 0) {
                camera.eyeGoal = camera.eyeSave = camera.goalSave = camera.eye;
                camera.targetSave = camera.target;
            }
        }
    }
}

// The eye goes 100 units against the player's heading and 400 up, and the target 400 up. An eye or
// target whose x is already non-zero is kept instead. Everything else returns to its default, and
// the snap is armed for ten forced ticks.
void OrlWorld::resetCamera() {
    const V3 p = player.pos;
    const std::int32_t a = player.angle;
    const V3 e{wrapAdd(p.x, mul12(sinOf(a), -100)), wrapSub(p.y, 400), wrapAdd(p.z, mul12(cosOf(a), -100))};
    const V3 t{p.x, wrapSub(p.y, 400), p.z};
    const V3 eye = camera.eye.x != 0 ? camera.eye : e;
    camera.eyeGoal = camera.eyeSave = camera.goalSave = camera.eye = eye;
    const V3 target = camera.target.x != 0 ? camera.target : t;
    camera.target = camera.targetSave = target;
    camera.yaw = static_cast<std::uint16_t>(a + 2048);
    camera.viewAngle = 0;
    camera.viewDistance = kCamViewDistance;
    camera.flags = kCamSnap;
    camera.settle = 0;
    camera.snapCount = 0;
    camera.lookHeight = kCamLookHeight;
    camera.eyeHeight = kCamEyeHeight;
    camera.eyeDistance = kCamEyeDistance;
    camera.lastSubject = p;
    cameraLock = -1;
    counters[kOrlTransitionCounter] = 0;
}

void OrlWorld::shakeCamera() {
    const std::int32_t a = shakeAmplitude;
    if (a == 0)
        return;
    // x moves twice as far as y for the same amplitude: a 10 at full sine shifts x by 20.
    camera.target.x = wrapAdd(camera.target.x, trunc16((a * sinOf(shakePhase)) >> 11));
    camera.target.y = wrapAdd(camera.target.y, trunc16((a * cosOf(shakePhase)) >> 12));
    shakePhase = static_cast<std::uint16_t>(shakePhase + shakeSpeed);
    // Once the phase, read as signed, passes 2047, the amplitude falls by 3 each tick and stops at
    // 0.
    if (static_cast<std::int16_t>(shakePhase) > 2047)
        shakeAmplitude = a <= 3 ? std::int16_t{0} : static_cast<std::int16_t>(a - 3);
}

}  // namespace tn::game
