// The model animation driver of the player and the model actors: plays a
// clip, keeps an actor's hand point (the node a clip marks) up to date, and
// fires the frame sounds and frame events that the level attaches to the
// frames of an animation.
//
// Frame sound, one colour entry of a part (4 bytes):
//   u8 sound, u8 frame, u8 period, u8 countdown (0 when built; run-time state)
// Frame event (OrlPartRecord): i16 id (template to spawn / player state to
// enter), u8 action bits, u8 mode bits, u16 frame, 8-byte level-script item
// (byte 0 non-zero: a condition to test; byte 3 non-zero: an action to run).
//
// Frame events spawn actors; spawning appends below the capacity the world
// step reserved, so actor records never move during a tick, but a reference
// to the owner is still taken afresh after each spawn. Each event spawns at
// most four actors and the world's actor cap bounds the total: a part that
// spawns itself fails its spawns once the table is full.
#include "game/orl/animation.h"

#include <algorithm>

#include "game/fixed.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Event `action` bits.
constexpr std::uint8_t kSpawnLink = 0x1;
constexpr std::uint8_t kLaunch = 0x2;
constexpr std::uint8_t kGrabPlayer = 0x4;
constexpr std::uint8_t kReleasePlayer = 0x8;
constexpr std::uint8_t kDropLinked = 0x20;
constexpr std::uint8_t kRemoveLinked = 0x40;
constexpr std::uint8_t kAtHand = 0x80;  // grab without offset / release at the hand point
// Event `mode` bits.
constexpr std::uint8_t kPushPlayer = 0x1;
constexpr std::uint8_t kLaunchTurnX = 0x2;
constexpr std::uint8_t kLaunchTurnY = 0x4;
constexpr std::uint8_t kEveryFrame = 0x8;
constexpr std::uint8_t kGrabAnywhere = 0x10;
constexpr std::uint8_t kLaunchMatrix = 0x20;
constexpr std::uint8_t kWithoutHand = 0x40;
constexpr std::uint8_t kKeepLink = 0x80;
// The three launches, in the order they are made.
constexpr std::uint16_t kLaunchPlain = 0x2, kLaunchByY = 0x400, kLaunchByX = 0x200;

// Player flags.
constexpr std::uint32_t kCarriedFlag = 0x20;

constexpr std::uint16_t kStartModes = 0x1 | 0x2 | 0x8;
constexpr std::uint32_t kHoldingStatus = kPoseFinished | kPosePaused;
constexpr std::uint32_t kActorAnimFlags = 0x81000;
constexpr std::uint32_t kLinkedFlag = 0x800;  // an actor hangs on the owner
constexpr std::uint32_t kPlayerLaunched = 0x20000;
constexpr std::uint32_t kMatrixSet = 0x20;

using Mat = std::array<std::int32_t, 9>;

// a·b with both 4096 = 1.0, each entry's sum of products >> 12 and kept to
// 16 bits as it is formed.
Mat product(const Mat& a, const Mat& b) {
    Mat r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            std::int32_t s = 0;
            for (std::size_t k = 0; k < 3; ++k)
                s = wrapAdd(s, wrapMul(a[3 * i + k], b[3 * k + j]));
            r[3 * i + j] = trunc16(s >> 12);
        }
    return r;
}

// The angle matrix of three angles with its columns scaled.
Mat scaledAngles(std::int32_t ax, std::int32_t ay, std::int32_t az,
                 const std::array<std::int32_t, 3>& scale) {
    const OrlMatrix16 m = anglesMatrix(ax, ay, az);
    Mat r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            r[3 * i + j] = trunc16(mul12(m[3 * i + j], scale[j]));
    return r;
}

}  // namespace

OrlMatrix16 nodeChainMatrix(const Pose& pose, std::int32_t node, std::array<std::uint16_t, 3> rootAngles,
                            std::array<std::int32_t, 3> rootScale) {
    const std::size_t count = pose.nodes.size();
    OrlMatrix16 out = kOrlIdentity16;
    if (node < 0 || static_cast<std::size_t>(node) >= count)
        return out;
    const auto narrow = [&](const Mat& m) {
        for (std::size_t k = 0; k < 9; ++k)
            out[k] = trunc16(m[k]);
        return out;
    };
    std::size_t cur = static_cast<std::size_t>(node);
    const auto own = [&](std::size_t i) {
        const PoseNode& n = pose.nodes[i];
        return scaledAngles(n.angles[0], n.angles[1], n.angles[2], n.scale);
    };
    Mat r = own(cur);
    // A chain may leave the node list or loop (node data comes from the
    // level's clips): after as many steps as there are nodes, or at a parent
    // index outside the list, the product so far is the answer.
    for (std::size_t steps = 1;; ++steps) {
        const std::int32_t parent = pose.nodes[cur].parent;
        if (parent == -1)
            break;
        if (parent < 0 || static_cast<std::size_t>(parent) >= count || steps >= count)
            return narrow(r);
        cur = static_cast<std::size_t>(parent);
        r = product(own(cur), r);
    }
    const Mat root =
        scaledAngles(static_cast<std::int16_t>(rootAngles[0]), static_cast<std::int16_t>(rootAngles[1]),
                     static_cast<std::int16_t>(rootAngles[2]), rootScale);
    return narrow(product(root, r));
}

// What a frame event needs of its owner: the player (actor -1) or an actor.
struct OrlWorld::EventOwner {
    OrlWorld& w;
    std::int32_t actor;  // -1 the player

    bool isPlayer() const { return actor < 0; }
    OrlActor& a() const { return w.actors[static_cast<std::size_t>(actor)]; }
    OrlBody& body() const { return isPlayer() ? static_cast<OrlBody&>(w.player) : a(); }
    std::int32_t& link() const { return isPlayer() ? w.player.held : a().child; }
    std::int32_t object() const { return isPlayer() ? kOrlPlayerLink : actor; }
    bool handValid() const { return isPlayer() ? w.player.handValid != 0 : a().attackPointValid != 0; }
    V3 hand() const { return isPlayer() ? w.player.hand : a().attackPoint; }
    std::int16_t handNode() const { return isPlayer() ? w.player.handNode : a().attackNode; }
    std::int16_t angleX() const { return isPlayer() ? std::int16_t{0} : a().angleX; }
    std::int16_t angleZ() const { return isPlayer() ? w.player.lean : a().angleZ; }
    V3 origin() const { return handValid() ? hand() : body().pos; }
    std::array<std::uint16_t, 3> rootAngles() const {
        if (isPlayer())
            return {0, static_cast<std::uint16_t>(w.player.angle), static_cast<std::uint16_t>(w.player.lean)};
        return {static_cast<std::uint16_t>(a().angleX), w.actorHeading(static_cast<std::size_t>(actor)),
                static_cast<std::uint16_t>(a().angleZ)};
    }
    std::array<std::int32_t, 3> rootScale() const {
        if (isPlayer())
            return {4096, 4096, 4096};
        return {a().scale.x, a().scale.y, a().scale.z};
    }
};

// `to` reached by a move through the ground from `from` (x and z; y as given).
V3 OrlWorld::groundedPlacement(V3 from, V3 to, std::int16_t zone) const {
    std::int32_t dx = wrapSub(to.x, from.x), dz = wrapSub(to.z, from.z);
    GroundHit hit;
    hit.zone = zone;
    V3 start = from;
    heightfield.move(start, dx, dz, hit);
    return {wrapAdd(from.x, dx), to.y, wrapAdd(from.z, dz)};
}

void OrlWorld::refreshHandPoint(std::size_t index, Pose& pose) {
    OrlActor& a = actors[index];
    if (pose.frameApplied != 0) {
        pose.frameApplied = 0;
        a.attackPointValid = pose.markedNode >= 0 ? 1 : 0;
        a.attackNode = pose.markedNode;
    }
    if (a.attackNode < 0)
        return;
    const OrlNodePoint q = nodePosition(
        pose, a.attackNode, a.pos,
        {static_cast<std::uint16_t>(a.angleX), actorHeading(index), static_cast<std::uint16_t>(a.angleZ)},
        {a.scale.x, a.scale.y, a.scale.z}, {0, 0, 0});
    if (q.valid)
        a.attackPoint = q.point;
}

std::uint32_t OrlWorld::animateModel(const ActorModel& model, Pose& pose, std::uint16_t id,
                                     std::uint16_t mode, const std::vector<OrlTemplatePart>& parts,
                                     std::int32_t actor) {
    const std::uint32_t status = model.playAnimation(pose, id, mode);
    // An actor index that does not name a live actor only plays the clip.
    if (actor != -1 && !liveActor(actor))
        return status;
    const auto index = static_cast<std::size_t>(actor);
    // The player's node request only records the node: the player update
    // places its hand point after the move (handPending).
    if (actor < 0 && pose.frameApplied != 0) {
        pose.frameApplied = 0;
        player.handNode = pose.markedNode;
        player.handPending = 1;
    }
    if ((mode & kStartModes) == 0 &&
        ((pose.status & kPoseHold) != 0 || (pose.status & kHoldingStatus) != 0)) {
        if (actor >= 0)
            refreshHandPoint(index, pose);
        return status;
    }
    if (actor >= 0) {
        if (pose.clip != nullptr && pose.frame == pose.lastFrame)
            actors[index].flags &= ~kActorAnimFlags;
        refreshHandPoint(index, pose);
    }
    if (status != kPlayRunning || pose.frame == 0)
        return status;

    const std::uint16_t shown = static_cast<std::uint16_t>(pose.frame - 1);
    const OrlTemplatePart* part = nullptr;
    for (const OrlTemplatePart& p : parts)
        if (static_cast<std::uint16_t>(p.kind) == pose.animId) {
            part = &p;
            break;
        }
    if (part == nullptr || !part->list)
        return status;

    // The countdowns are this list's own: it takes its copy of the
    // descriptor's entries when a sound first comes due.
    const auto due = [shown](const std::array<std::uint8_t, 4>& sound) { return sound[1] == shown; };
    if (std::any_of(part->colours().begin(), part->colours().end(), due))
        for (std::array<std::uint8_t, 4>& sound : part->ownColours()) {
            if (!due(sound))
                continue;
            if (sound[3] != 0) {
                --sound[3];
            } else {
                sound[3] = sound[2];
                playActorSound(actor, sound[0], 1);
            }
        }
    const EventOwner owner{*this, actor};
    for (const OrlPartRecord& e : part->records()) {
        if (e.frame != shown && (e.mode & kEveryFrame) == 0)
            continue;
        if (!owner.handValid() && (e.mode & kWithoutHand) == 0)
            continue;
        runFrameEvent(owner, e, pose);
    }
    return status;
}

void OrlWorld::runFrameEvent(const EventOwner& owner, const OrlPartRecord& e, const Pose& pose) {
    OrlActor* subject = owner.isPlayer() ? nullptr : &owner.a();
    if (e.script[0] != 0 && !evalCondition(e.script, subject))
        return;
    if (e.script[3] != 0)
        runAction(e.script, subject);
    // The level script may have removed or freed the owner.
    if (!owner.isPlayer() && !liveActor(owner.actor))
        return;
    const auto key = static_cast<std::uint16_t>(e.id);
    const V3 origin = owner.origin();

    if ((e.action & kRemoveLinked) != 0 && liveActor(owner.link()))
        actors[static_cast<std::size_t>(owner.link())].flags |= kOrlRemove;

    if ((e.action & kSpawnLink) != 0) {
        const std::int32_t i = spawnFromTemplate(key, origin, owner.body().angle);
        if (i >= 0) {
            owner.body().flags2 |= kLinkedFlag;
            attachActor(static_cast<std::size_t>(i), owner.object(), true);
            if ((e.mode & kKeepLink) == 0) {
                if (liveActor(owner.link()) && owner.link() != i)
                    actors[static_cast<std::size_t>(owner.link())].flags |= kOrlRemove;
                owner.link() = i;
            }
        }
    }

    const std::array<std::pair<bool, std::uint16_t>, 3> launches = {
        {{(e.action & kLaunch) != 0, kLaunchPlain},
         {(e.mode & kLaunchTurnY) != 0, kLaunchByY},
         {(e.mode & kLaunchTurnX) != 0, kLaunchByX}}};
    for (const auto& [wanted, kind] : launches) {
        if (!wanted)
            continue;
        const std::int32_t i = spawnFromTemplate(key, origin, owner.body().angle);
        if (i < 0)
            continue;
        OrlActor& made = actors[static_cast<std::size_t>(i)];
        made.angleZ = owner.angleZ();
        made.angleX = owner.angleX();
        made.zone = owner.body().zone;
        const std::int16_t n = owner.handNode();
        const bool nodeOk = owner.handValid() && n >= 0 && static_cast<std::size_t>(n) < pose.nodes.size();
        if (nodeOk) {
            const PoseNode& node = pose.nodes[static_cast<std::size_t>(n)];
            if (kind == kLaunchPlain) {
                if ((e.mode & kLaunchMatrix) != 0) {
                    made.matrix = nodeChainMatrix(pose, n, owner.rootAngles(), owner.rootScale());
                    made.optionFlags |= kMatrixSet;
                } else {
                    made.scale = {node.scale[0], node.scale[1], node.scale[2]};
                }
            }
        }
        made.pos = groundedPlacement(owner.body().pos, made.pos, owner.body().zone);
        if (nodeOk) {
            const PoseNode& node = pose.nodes[static_cast<std::size_t>(n)];
            if (kind == kLaunchByY)
                made.angle = trunc16(wrapAdd(made.angle, node.angles[1]));
            if (kind == kLaunchByX)
                made.angleX = trunc16(wrapAdd(made.angleX, node.angles[0]));
        }
        if (owner.isPlayer())
            made.optionFlags |= kPlayerLaunched;
    }

    if ((e.action & kDropLinked) != 0 && liveActor(owner.link())) {
        OrlActor& l = actors[static_cast<std::size_t>(owner.link())];
        l.parent = kOrlNoLink;
        l.linkNode = -1;
        l.flags &= ~kLinkedFlag;
        l.flags |= 0x1000;
        l.zone = owner.body().zone;
        l.angle = owner.body().angle;
        l.angleX = owner.angleX();
        l.angleZ = owner.angleZ();
        l.pos = groundedPlacement(owner.body().pos, origin, owner.body().zone);
        if (owner.isPlayer())
            l.optionFlags |= kPlayerLaunched;
        owner.link() = kOrlNoLink;
    } else if ((e.action & kDropLinked) != 0) {
        owner.link() = kOrlNoLink;
    }

    if (owner.isPlayer())
        return;
    OrlPlayer& p = player;
    OrlActor& a = owner.a();
    const bool playerFree = (p.flags & (kPlayerDying | kPlayerHurt)) == 0;

    if ((e.action & kGrabPlayer) != 0 && playerFree &&
        ((e.mode & kGrabAnywhere) != 0 || inPlayerBox(a.attackPoint))) {
        if (liveActor(p.carrier) && actors[static_cast<std::size_t>(p.carrier)].child == kOrlPlayerLink)
            actors[static_cast<std::size_t>(p.carrier)].child = kOrlNoLink;
        releasePole();
        p.platform = kOrlNoLink;
        if (liveActor(p.held)) {
            OrlActor& h = actors[static_cast<std::size_t>(p.held)];
            h.pos = groundedPlacement(h.pos, p.pos, p.zone);
        }
        dropHeld();
        p.local = (e.action & kAtHand) != 0
                      ? V3{}
                      : V3{wrapSub(p.pos.x, a.attackPoint.x), wrapSub(p.pos.y, a.attackPoint.y),
                           wrapSub(p.pos.z, a.attackPoint.z)};
        p.pos = a.attackPoint;
        p.carrier = owner.actor;
        p.carrierNode = a.attackNode;
        p.localAngle = 0;
        p.flags = kPlayerAttached;
        p.state = e.id;
        p.step = 0;
        p.animation = 0;
        turnLeft = -1;
        if (liveActor(a.child))
            actors[static_cast<std::size_t>(a.child)].flags |= kOrlRemove;
        a.child = kOrlPlayerLink;
    }

    if ((e.action & kReleasePlayer) != 0 && p.carrier == owner.actor && a.child == kOrlPlayerLink) {
        if ((e.action & kAtHand) != 0)
            p.pos = a.attackPoint;
        p.carrier = kOrlNoLink;
        p.carrierNode = -1;
        p.local = {};
        p.angle = trunc16(a.angle + 2048);
        p.state = e.id;
        p.step = 0;
        p.animation = 0;
        a.child = kOrlNoLink;
        p.pos = groundedPlacement(a.pos, p.pos, p.zone);
        if (const OrlStepRecord* entry = currentStep(a))
            counters[1] = static_cast<std::uint8_t>(counters[1] - entry->value);
        p.flags &= ~(kPlayerAttached | kCarriedFlag | kPlayerHurt);
    }

    if ((e.mode & kPushPlayer) != 0 && (p.flags & (kPlayerDying | kPlayerHurt | kCarriedFlag)) == 0 &&
        p.carrier == kOrlNoLink && p.pole == kOrlNoLink && p.platform == kOrlNoLink &&
        inPlayerBox(a.attackPoint)) {
        p.angle = trunc16(a.angle + 2048);
        p.state = e.id;
        p.step = 0;
        p.animation = 0;
        p.flags = kPlayerHurt;
    }
}

}  // namespace tn::game
