// Where model nodes of the player and the actors lie in the world, and the
// links by which an actor hangs on another actor or on the player.
//
// An attached actor's heading comes from its parent's link node, whose
// heading comes from the parent's own parent, and so on. Links come from
// level data and script actions and may form a loop (an actor attached to
// itself), so the climb stops after kOrlMaxLinkDepth links: an object reached
// that deep is treated as having no parent and faces its own `angle`. Each
// level of the climb computes its object's heading once, so a chain costs one
// step per link.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

using Mat16 = std::array<std::int32_t, 9>;

// Rx(ax)·Ry(ay)·Rz(az) in the 16-bit form the games build it in.
Mat16 rotation16(std::int32_t ax, std::int32_t ay, std::int32_t az) {
    const std::int32_t cx = cosAtAbs(ax), sx = sinOf(ax);
    const std::int32_t cy = cosAtAbs(ay), sy = sinOf(ay);
    const std::int32_t cz = cosAtAbs(az), sz = sinOf(az);
    // w and v are the partial products of sy with cz and with −sz, negated, shifted back by 12 and
    // truncated to 16 bits before rows 1 and 2 multiply them by sx or cx. Each three-factor entry
    // is therefore rounded twice, once per product.
    const std::int32_t w = trunc16(-((sy * cz) >> 12));
    const std::int32_t v = trunc16(-((sy * -sz) >> 12));
    Mat16 m{};
    // With cy = cz = 4096 and sz = 0, m[0] = (4096·4096) >> 12 = 4096 and m[1] = 0: an unturned
    // row keeps 4096 on its diagonal.
    m[0] = trunc16((cy * cz) >> 12);
    m[1] = trunc16((cy * -sz) >> 12);
    m[2] = trunc16(sy);
    m[3] = trunc16(((cx * sz) >> 12) - ((sx * w) >> 12));
    m[4] = trunc16(((cx * cz) >> 12) - ((sx * v) >> 12));
    m[5] = trunc16(-((cy * sx) >> 12));
    m[6] = trunc16(((cx * w) >> 12) + ((sz * sx) >> 12));
    m[7] = trunc16(((cx * v) >> 12) + ((sx * cz) >> 12));
    m[8] = trunc16((cy * cx) >> 12);
    return m;
}

// M·p (p's components truncated to 16 bits first), each row's sum wrapped to
// 32 bits and shifted back by 12.
std::array<std::int32_t, 3> apply16(const Mat16& n, const std::array<std::int32_t, 3>& p) {
    // Widening to 64 bits keeps the three products exact; wrap32 then folds the row sum to 32 bits
    // before the shift. For example, an entry of 4096 times a component of 100 gives 409600, and
    // 409600 >> 12 = 100.
    const std::int64_t p0 = trunc16(p[0]), p1 = trunc16(p[1]), p2 = trunc16(p[2]);
    std::array<std::int32_t, 3> out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = wrap32(n[3 * r] * p0 + n[3 * r + 1] * p1 + n[3 * r + 2] * p2) >> 12;
    return out;
}

// Rotation by angles, scale on the columns (each scaled entry truncated to
// 16 bits), then the translation.
std::array<std::int32_t, 3> transform16(const std::array<std::int32_t, 3>& p, std::int32_t ax,
                                        std::int32_t ay, std::int32_t az,
                                        const std::array<std::int32_t, 3>& scale,
                                        const std::array<std::int32_t, 3>& t) {
    // Scaling column c by scale[c] scales the point's c component before it is rotated. A scale of
    // 2048 turns an entry of 4096 into (4096·2048) >> 12 = 2048, which halves that axis. The
    // translation is added after the rotation, wrapping.
    Mat16 m = rotation16(ax, ay, az);
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            m[3 * r + c] = trunc16((std::int64_t{m[3 * r + c]} * scale[c]) >> 12);
    std::array<std::int32_t, 3> q = apply16(m, p);
    for (std::size_t r = 0; r < 3; ++r)
        q[r] = wrapAdd(q[r], t[r]);
    return q;
}

// The sum wraps at 65536, so headings go round the circle. For example, 61440 + 8192 = 69632 is
// kept as 4096.
std::uint16_t add16(std::int32_t a, std::int32_t b) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// Everything about an object (the player or an actor) that placing a point in
// its frame needs, with its heading already resolved.
struct OrlWorld::LinkFrame {
    const Pose* pose = nullptr;
    V3 pos{};
    std::array<std::int32_t, 3> angles{};  // root angles x, heading, z
    // 4096 is 1.0 in the matrices' fixed point, so the default frame is unscaled.
    std::array<std::int32_t, 3> scale{4096, 4096, 4096};
};

// The point is carried from its node up through each ancestor's own transform, then through the
// root frame given by base, rootAngles and rootScale. An out-of-range node gives a
// default-constructed result.
OrlNodePoint OrlWorld::nodePosition(const Pose& pose, std::int32_t node, V3 base,
                                    std::array<std::uint16_t, 3> rootAngles,
                                    std::array<std::int32_t, 3> rootScale,
                                    std::array<std::int16_t, 3> local) {
    const std::size_t count = pose.nodes.size();
    if (node < 0 || static_cast<std::size_t>(node) >= count)
        return {};
    std::array<std::int32_t, 3> p = {local[0], local[1], local[2]};
    std::size_t cur = static_cast<std::size_t>(node);
    // A parent index that leaves the pose, or a chain longer than the pose
    // (a loop), ends the walk with the point placed so far.
    for (std::size_t applied = 0;;) {
        const PoseNode& n = pose.nodes[cur];
        p = transform16(p, n.angles[0], n.angles[1], n.angles[2], n.scale, n.translation);
        ++applied;
        if (n.parent == -1)
            break;
        // A chain without repeats applies at most count transforms and ends at parent −1, so
        // reaching count + 1 means an index repeated. For example, with count = 3 and nodes 0 and
        // 1 naming each other, 0, 1, 0 and 1 are applied, four transforms, before the return.
        if (n.parent < 0 || static_cast<std::size_t>(n.parent) >= count || applied >= count + 1)
            return {{p[0], p[1], p[2]}, true};
        cur = static_cast<std::size_t>(n.parent);
    }
    // The unsigned root angles are reinterpreted as signed 16-bit angles for the rotation.
    p = transform16(p, static_cast<std::int16_t>(rootAngles[0]), static_cast<std::int16_t>(rootAngles[1]),
                    static_cast<std::int16_t>(rootAngles[2]), rootScale, {base.x, base.y, base.z});
    return {{p[0], p[1], p[2]}, true};
}

// The heading an actor is posed with (relAngle) or falls back to (prevRelAngle).
std::uint16_t OrlWorld::chainHeading(std::int32_t object, int depth) const {
    // The player is never linked, so its heading ends every climb.
    if (object == kOrlPlayerLink)
        return static_cast<std::uint16_t>(player.angle);
    const OrlActor& a = actors[static_cast<std::size_t>(object)];
    if (a.parent == kOrlNoLink || depth >= kOrlMaxLinkDepth || !validObject(a.parent))
        return static_cast<std::uint16_t>(a.angle);
    std::uint16_t h = 0;
    // Only the heading output of linkPointAt is used; the point is discarded. linkPointAt calls
    // back into chainHeading or itself at depth + 1, so each link raises depth by one until the
    // limit.
    linkPointAt(a.parent, a.linkNode, {}, &h, depth + 1);
    return add16(h, a.relAngle);
}

OrlNodePoint OrlWorld::nodePointAt(std::int32_t object, std::int16_t node, V3 local, int depth) const {
    // Both invalid objects and negative nodes give a default result before any pose is touched.
    if (node < 0 || !validObject(object))
        return {};
    const std::array<std::int16_t, 3> p = {trunc16(local.x), trunc16(local.y), trunc16(local.z)};
    // The player's root frame has no x tilt, the lean as its z angle, and unit scale.
    if (object == kOrlPlayerLink)
        return nodePosition(
            player.pose, node, player.pos,
            {0, static_cast<std::uint16_t>(player.angle), static_cast<std::uint16_t>(player.lean)},
            {4096, 4096, 4096}, p);
    const OrlActor& a = actors[static_cast<std::size_t>(object)];
    if (static_cast<std::size_t>(node) >= a.pose.nodes.size())
        return {};
    // Only the heading follows the link chain; the x and z angles remain the actor's own.
    const std::uint16_t heading = chainHeading(object, depth);
    return nodePosition(a.pose, node, a.pos,
                        {static_cast<std::uint16_t>(a.angleX), heading, static_cast<std::uint16_t>(a.angleZ)},
                        {a.scale.x, a.scale.y, a.scale.z}, p);
}

V3 OrlWorld::linkPointAt(std::int32_t object, std::int16_t node, V3 local, std::uint16_t* heading,
                         int depth) const {
    // Returning local unchanged means an invalid object behaves like a frame at the origin with no
    // rotation.
    if (!validObject(object))
        return local;  // callers check first; answer harmlessly
    const bool isPlayer = object == kOrlPlayerLink;
    const Pose& pose = isPlayer ? player.pose : actors[static_cast<std::size_t>(object)].pose;
    if (node >= 0 && static_cast<std::size_t>(node) < pose.nodes.size()) {
        // The node exists: place the point, and for the heading two more
        // points along the node's z axis, all with one root heading.
        std::array<std::uint16_t, 3> angles{};
        std::array<std::int32_t, 3> scale{4096, 4096, 4096};
        V3 base{};
        if (isPlayer) {
            angles = {0, static_cast<std::uint16_t>(player.angle), static_cast<std::uint16_t>(player.lean)};
            base = player.pos;
        } else {
            const OrlActor& a = actors[static_cast<std::size_t>(object)];
            angles = {static_cast<std::uint16_t>(a.angleX), chainHeading(object, depth),
                      static_cast<std::uint16_t>(a.angleZ)};
            scale = {a.scale.x, a.scale.y, a.scale.z};
            base = a.pos;
        }
        const auto at = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
            return nodePosition(pose, node, base, angles, scale, {trunc16(x), trunc16(y), trunc16(z)}).point;
        };
        // All three points share one root frame, so the heading below includes every node rotation
        // on the way up, not only the root heading.
        const V3 r = at(local.x, local.y, local.z);
        if (heading != nullptr) {
            const V3 q0 = at(0, 0, 0);
            // A point 4096 along the node's z axis gives a direction; only its x and z change feed
            // angleFromDelta, so any vertical tilt of that axis is ignored.
            const V3 q1 = at(0, 0, 4096);
            *heading = static_cast<std::uint16_t>(angleFromDelta(wrapSub(q1.x, q0.x), wrapSub(q1.z, q0.z)));
        }
        return r;
    }
    // No usable node: the object's own frame, without scale.
    std::int32_t tiltX = 0, tiltZ = 0;
    std::uint16_t h = 0;
    V3 pos{};
    if (isPlayer) {
        h = static_cast<std::uint16_t>(player.angle);
        tiltZ = player.lean;
        pos = player.pos;
    } else {
        const OrlActor& a = actors[static_cast<std::size_t>(object)];
        tiltX = a.angleX;
        tiltZ = a.angleZ;
        pos = a.pos;
        h = static_cast<std::uint16_t>(a.angle);
        // Here the parent's link heading is offset by prevRelAngle, whereas chainHeading offsets
        // it by relAngle.
        if (a.parent != kOrlNoLink && depth < kOrlMaxLinkDepth && validObject(a.parent)) {
            std::uint16_t ph = 0;
            linkPointAt(a.parent, a.linkNode, {}, &ph, depth + 1);
            h = add16(ph, a.prevRelAngle);
        }
    }
    // The fallback frame rotates by tilts and heading with no scale and then adds the position,
    // wrapping each axis.
    const std::array<std::int32_t, 3> q =
        apply16(rotation16(tiltX, static_cast<std::int16_t>(h), tiltZ), {local.x, local.y, local.z});
    if (heading != nullptr)
        *heading = h;
    return {wrapAdd(q[0], pos.x), wrapAdd(q[1], pos.y), wrapAdd(q[2], pos.z)};
}

OrlNodePoint OrlWorld::nodePoint(std::int32_t object, std::int16_t node, V3 local) const {
    // Depth 0 starts a new climb, so the full kOrlMaxLinkDepth of links is available.
    return nodePointAt(object, node, local, 0);
}

V3 OrlWorld::linkPoint(std::int32_t object, std::int16_t node, V3 local, std::uint16_t* heading) const {
    return linkPointAt(object, node, local, heading, 0);
}

// The caller's pose is placed in the parent's root frame, not the parent's own pose, with the
// local origin at the link node.
OrlNodePoint OrlWorld::attachPoint(std::size_t actor, const Pose& pose) const {
    if (actor >= actors.size())
        return {};
    const OrlActor& a = actors[actor];
    if (a.parent == kOrlNoLink || a.linkNode < 0 || !validObject(a.parent))
        return {};
    if (a.parent == kOrlPlayerLink)
        return nodePosition(
            pose, a.linkNode, player.pos,
            {0, static_cast<std::uint16_t>(player.angle), static_cast<std::uint16_t>(player.lean)},
            {4096, 4096, 4096}, {0, 0, 0});
    const OrlActor& p = actors[static_cast<std::size_t>(a.parent)];
    // Depth starts at 1 because the attached actor itself is the first level of the chain.
    return nodePosition(pose, a.linkNode, p.pos,
                        {static_cast<std::uint16_t>(p.angleX), chainHeading(a.parent, 1),
                         static_cast<std::uint16_t>(p.angleZ)},
                        {p.scale.x, p.scale.y, p.scale.z}, {0, 0, 0});
}

std::uint16_t OrlWorld::actorHeading(std::size_t actor) const {
    if (actor >= actors.size())
        return 0;
    // An out-of-range actor yields heading 0.
    return chainHeading(static_cast<std::int32_t>(actor), 0);
}

std::optional<std::array<float, 9>> OrlWorld::actorTransform(std::size_t actor) const {
    if (actor >= actors.size())
        return std::nullopt;
    const OrlActor& a = actors[actor];
    std::array<float, 9> m{};
    // An actor of type 31 with option bit 0x20 set uses its stored matrix, converted so that 4096
    // becomes 1.0f.
    if (a.type == 31 && (a.optionFlags & 0x20) != 0) {
        for (std::size_t k = 0; k < 9; ++k)
            m[k] = static_cast<float>(a.matrix[k]) / 4096.0f;
        return m;
    }
    if (a.parent == kOrlNoLink)
        return std::nullopt;
    const OrlNodePoint q0 = nodePoint(a.parent, a.linkNode, {0, 0, 0});
    if (!q0.valid)
        return std::nullopt;
    // Each unit axis of length 4096 is placed in the parent's link frame. Column c is that axis's
    // world offset from the link origin, so an unturned, unscaled frame gives the identity.
    const std::array<V3, 3> axes = {nodePoint(a.parent, a.linkNode, {4096, 0, 0}).point,
                                    nodePoint(a.parent, a.linkNode, {0, 4096, 0}).point,
                                    nodePoint(a.parent, a.linkNode, {0, 0, 4096}).point};
    for (std::size_t c = 0; c < 3; ++c) {
        // The differences are taken in 64 bits so that points on opposite sides of the 32-bit
        // range do not overflow.
        const std::array<std::int64_t, 3> d = {std::int64_t{axes[c].x} - q0.point.x,
                                               std::int64_t{axes[c].y} - q0.point.y,
                                               std::int64_t{axes[c].z} - q0.point.z};
        for (std::size_t r = 0; r < 3; ++r)
            m[3 * r + c] = static_cast<float>(d[r]) / 4096.0f;
    }
    return m;
}

std::int16_t OrlWorld::attachNode(std::int32_t object, bool useNode) const {
    if (!useNode)
        return -1;
    if (object == kOrlPlayerLink)
        return player.handValid != 0 ? player.handNode : std::int16_t{-1};
    if (!liveActor(object))
        return -1;
    return actors[static_cast<std::size_t>(object)].attackNode;
}

void OrlWorld::attachActor(std::size_t actor, std::int32_t parent, bool useNode) {
    if (actor >= actors.size() || !validObject(parent))
        return;
    OrlActor& a = actors[actor];
    // Attaching restarts the link: the offset, both relative angles and both tilts are cleared, so
    // the actor begins at the link node's origin facing the link heading.
    a.parent = parent;
    a.linkOffset = {};
    a.relAngle = a.prevRelAngle = 0;
    a.angleX = a.angleZ = 0;
    a.linkNode = attachNode(parent, useNode);
    const auto parentZone = [&] {
        return parent == kOrlPlayerLink ? player.zone : actors[static_cast<std::size_t>(parent)].zone;
    };
    a.zone = parentZone();
    if (parent != kOrlPlayerLink)
        actors[static_cast<std::size_t>(parent)].flags2 |= 0x800;
    std::uint16_t h = 0;
    linkPoint(parent, a.linkNode, {}, &h);
    a.angle = static_cast<std::int16_t>(h);
    // linkOffset is zero at this point, so the actor lands exactly on the link point.
    a.pos = linkPoint(parent, a.linkNode, a.linkOffset);
    a.zone = parentZone();
}

void OrlWorld::followParent(std::size_t actor, V3 delta) {
    if (actor >= actors.size())
        return;
    OrlActor& a = actors[actor];
    if (a.parent == kOrlNoLink || !validObject(a.parent))
        return;
    const bool toPlayer = a.parent == kOrlPlayerLink;
    if (!toPlayer)
        actors[static_cast<std::size_t>(a.parent)].flags2 |= 0x800;
    std::uint16_t h = 0;
    linkPoint(a.parent, a.linkNode, {}, &h);
    // The offset change is turned by the parent's own angle e, not by the link heading h. With c =
    // 0 and s = 4096, a delta of (100, 0, 0) adds 0 to x and (4096·100) >> 12 = 100 to z. Each
    // product stays below 2^27, so the sums fit in 32 bits.
    const std::int32_t e = toPlayer ? player.angle : actors[static_cast<std::size_t>(a.parent)].angle;
    const std::int32_t dx = trunc16(delta.x), dy = trunc16(delta.y), dz = trunc16(delta.z);
    const std::int32_t c = cosOf(e), s = sinOf(e);
    a.linkOffset.x = wrapAdd(a.linkOffset.x, (c * dx - s * dz) >> 12);
    a.linkOffset.y = wrapAdd(a.linkOffset.y, dy);
    a.linkOffset.z = wrapAdd(a.linkOffset.z, (c * dz + s * dx) >> 12);
    // h was taken before the offset moved, which does not matter: the heading of a link does not
    // depend on the offset.
    a.pos = linkPoint(a.parent, a.linkNode, a.linkOffset);
    a.angle = static_cast<std::int16_t>(add16(h, a.prevRelAngle));
    a.zone = toPlayer ? player.zone : actors[static_cast<std::size_t>(a.parent)].zone;
}

void OrlWorld::detachActor(std::size_t actor) {
    if (actor >= actors.size())
        return;
    OrlActor& a = actors[actor];
    // The parent's child is cleared only if it still names this actor, so a link to another child
    // is left alone. A player parent is negative and is skipped.
    if (a.parent >= 0 && static_cast<std::size_t>(a.parent) < actors.size() &&
        actors[static_cast<std::size_t>(a.parent)].child == static_cast<std::int32_t>(actor))
        actors[static_cast<std::size_t>(a.parent)].child = kOrlNoLink;
    a.parent = kOrlNoLink;
}

void OrlWorld::detachPlayer() {
    if (player.carrier >= 0 && static_cast<std::size_t>(player.carrier) < actors.size() &&
        actors[static_cast<std::size_t>(player.carrier)].child == kOrlPlayerLink)
        actors[static_cast<std::size_t>(player.carrier)].child = kOrlNoLink;
    // Bits 0x4 and 0x10 of player.flags are cleared together with every link below, so no partial
    // attachment remains.
    player.flags &= ~std::uint32_t{0x4 | 0x10};
    player.platform = player.carrier = player.pole = kOrlNoLink;
    player.carrierNode = -1;
}

}  // namespace tn::game
