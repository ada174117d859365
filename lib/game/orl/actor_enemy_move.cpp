// The movement phase of the enemy (actor type 14): standing, bobbing,
// hovering, rolling, walking, wandering, pad steering, pursuit and flight,
// then the contacts with solid actors, the hop, the walk tries through the
// ground, gravity, and riding what it stands on.
//
// The step's flag words choose the moves; the velocity is built in the
// enemy's own frame (vertical speed, forward speed), turned by its heading,
// and then resolved against the actors and the ground.
//
// The hop, the walk tries through the ground and riding are in
// actor_enemy_ground.cpp.
//
// Squared lengths are taken in 64 bits, so no product of level data
// overflows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/enemy_flags.h"
#include "game/orl/player_flags.h"
#include "game/orl/player_math.h"
#include "game/orl/world.h"
#include "game/random.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// How far the rolling probes look ahead and to each side; the pitch change is the angle of the
// height difference over this same run of 100.
constexpr std::int32_t kProbeAhead = 100;
constexpr std::int32_t kHoverBand = 200;      // the hover turns down when this far above its height
constexpr std::int32_t kHoverStep = 4;        // per tick while its countdown runs
constexpr std::int32_t kLandingReach = -100;  // a resolved move above this lands on a platform
constexpr std::uint32_t kBlockMask = 0x20108;
// Kind bits of a blocker under which the move that blockingActor resolved replaces the enemy's
// velocity at the end of blockEnemy.
constexpr std::uint32_t kWalkerContacts = 0x20100;

// An angle or angle difference brought into -2048..2048 (a whole number of
// turns removed first: headings are any 16-bit value).
std::int32_t halfTurn(std::int32_t d) {
    // C++ % keeps the dividend's sign, so 5000 becomes 904 and -5000 becomes -904, which leaves
    // wrapOnce at most one turn to fold.
    return wrapOnce(d % 4096);
}

// The squares are summed in 64 bits before the conversion to double, so two 32-bit components
// cannot overflow; (3, 4) gives 5.
std::int32_t lengthOf(std::int64_t a, std::int64_t b) {
    return doubleRootHalfEven(static_cast<double>(a * a + b * b));
}

}  // namespace

// The heading of the point the enemy hangs from on its parent (linkPoint's out value) plus
// relAngle. Pad steering and pursuit turn relAngle for a linked enemy and read its world heading
// back from here.
std::int16_t OrlWorld::enemyParentHeading(const OrlActor& a) const {
    std::uint16_t h = 0;
    linkPoint(a.parent, a.linkNode, {}, &h);
    return trunc16(std::int32_t{h} + a.relAngle);
}

// The step record is copied by value, so every stage of this tick reads the same step. vel stays
// zero until stage 9, which is why stage 1 hands rideEnemy a still velocity.
void OrlWorld::moveEnemy(std::size_t index) {
    const OrlStepRecord s = *currentStep(actors[index]);
    const std::uint32_t fa = s.flagsA, fb = s.flagsB;
    V3 vel{};

    // 1. No own motion.
    {
        OrlActor& a = actors[index];
        // A still or carried enemy builds no velocity. A platform rider still goes through
        // rideEnemy, so it can slide off or drop, while any other link only follows its parent.
        if ((fa & kStepStill) != 0 || (a.flags & kEnemyCarried) != 0) {
            if ((a.flags & kEnemyOnPlatform) != 0 && a.parent >= 0)
                rideEnemy(index, vel);
            else if (a.parent != kOrlNoLink)
                followParent(index, {});
            return;
        }
    }

    // 2. Bob about `home` y.
    {
        OrlActor& a = actors[index];
        // kEnemyHopping marks a bob already under way. The first tick records home.y and sets the
        // phase to 0, and later ticks set y to home plus amplitude times the sine of the phase, so
        // the swing stays centred on home.
        if ((fb & kStepBob) != 0) {
            if ((a.flags & kEnemyHopping) == 0) {
                a.home.y = a.pos.y;
                a.jumpPhase = 0;
                a.jumpHeight = s.amplitude;
                a.flags |= kEnemyHopping;
            } else {
                a.pos.y = wrapAdd(a.home.y, mul12(a.jumpHeight, sinOf(a.jumpPhase)));
            }
            // The phase advances on the first tick as well, masked back into the angle range.
            a.jumpPhase = static_cast<std::uint16_t>((a.jumpPhase + s.rate) & kAngleMask);
        }
    }

    // 3. Drop the carried actor at the attack point.
    {
        OrlActor& a = actors[index];
        // Drops only when the drop bits match kStepDrop exactly, the attack point is valid and the
        // child is a live actor other than the enemy itself.
        if ((fa & kStepDropBits) == kStepDrop && a.attackPointValid != 0 && liveActor(a.child) &&
            a.child != static_cast<std::int32_t>(index)) {
            OrlActor& c = actors[static_cast<std::size_t>(a.child)];
            c.zone = a.zone;
            c.parent = kOrlNoLink;
            c.flags = (c.flags & ~(kEnemyOnGround | kEnemyCarried)) | kEnemyReleased;
            c.pos = a.attackPoint;
            c.angleX = a.angleX;
            c.angleZ = a.angleZ;
            c.angle = a.angle;
            a.child = kOrlNoLink;
            // The child's x and z end where a move from the enemy to the attack point gets through
            // the ground, so it is not set down beyond a barrier; its y stays the attack point's.
            slideFromBase(a.pos, c.pos, a.zone);
        }
    }

    // Speeds in the enemy's own frame: rolling sets forward and walking, pad steering and the
    // added speed add to it, while vertical comes from rise or sink and from a hovering pursuit.
    std::int32_t forward = 0, vertical = 0;
    // 4. Hover.
    if ((fa & kStepHover) != 0)
        hoverEnemy(index, s);

    // 5. Rolling: the slope ahead speeds it up or slows it down, the slope
    // across turns it downhill.
    {
        OrlActor& a = actors[index];
        if ((fa & kStepRoll) != 0) {
            // The pitch gathers the slope's angle over kProbeAhead, but only while both probes
            // find open ground; it is clamped to a quarter turn either way.
            const OrlActor::Probe ahead = a.probeGround(heightfield, a.angle, kProbeAhead);
            if (ahead.open) {
                const OrlActor::Probe here = a.probeGround(heightfield, a.angle, 0);
                if (here.open)
                    a.pitch = static_cast<std::int16_t>(std::clamp(
                        std::int32_t{a.pitch} + angleFromDelta(ahead.height - here.height, kProbeAhead),
                        -4096, 4096));
            }
            // The pitch acts as a 12-bit fraction of the step speed: with speed 40, a pitch of
            // 2048 gives 20 forward and a pitch of -4096 gives -40.
            forward = (std::int32_t{s.speed} * a.pitch) >> 12;
            // The side line is a quarter turn from the heading, mirrored when rolling backwards,
            // and it is probed 100 each way along it.
            const std::int32_t side = a.angle + (forward < 0 ? -1024 : 1024);
            const OrlActor::Probe left = a.probeGround(heightfield, side, kProbeAhead);
            const OrlActor::Probe right = a.probeGround(heightfield, side, -kProbeAhead);
            // The heading turns by the angle of half the height difference over 200; equal heights
            // or a closed probe leave it as it is.
            if (left.open && right.open && left.height != right.height)
                a.angle =
                    trunc16(std::int32_t{a.angle} + angleFromDelta((left.height - right.height) >> 1, 200));
        }
    }

    // 6. and 7. Speeds, pad steering, wander, facing the camera.
    {
        // With the counter flag set, the low byte of the speed picks a level counter. The main
        // speed is twice that counter, but the added speed at stage 7 uses it once: a counter of 7
        // walks at 14 and adds 7.
        const bool fromCounter = (fb & kStepCounterSpeed) != 0;
        const std::int32_t counter = levelCounters[static_cast<std::uint16_t>(s.speed) & 0xffu];
        const std::int32_t v = fromCounter ? counter * 2 : s.speed;
        // Pad steering takes the place of the plain walk.
        if ((fb & kStepPadSteer) != 0)
            padSteerEnemy(index, s, v, forward);
        else if ((fa & kStepWalk) != 0)
            forward += v;
        // Rise and sink cancel when both are set; rise is a negative y speed.
        if ((fa & kStepRise) != 0 && (fa & kStepSink) == 0)
            vertical = -s.amplitude;
        else if ((fa & kStepSink) != 0 && (fa & kStepRise) == 0)
            vertical = s.amplitude;
        OrlActor& a = actors[index];
        if ((fa & kStepWander) != 0) {
            // When the timer is 0, a new timer of 0 to 511 and a direction are drawn and that tick
            // does not turn. Each later tick turns 10 one way until the timer runs out.
            if (a.wanderTimer == 0) {
                a.wanderTimer = static_cast<std::uint16_t>(randomDraw(rngSeed) & 0x1ff);
                a.wanderDir = static_cast<std::uint16_t>(randomDraw(rngSeed) & 1);
            } else {
                --a.wanderTimer;
                a.angle = trunc16(std::int32_t{a.angle} + (a.wanderDir == 1 ? 10 : -10));
            }
        }
        if ((fb & kStepAddSpeed) != 0)
            forward += fromCounter ? counter : s.speed;
        // Facing the eye sets the heading outright, so it overrides this tick's wander, roll and
        // pad turns.
        if ((fb & kStepFaceEye) != 0)
            a.angle = static_cast<std::int16_t>(
                angleFromDelta(wrapSub(camera.eye.x, a.pos.x), wrapSub(camera.eye.z, a.pos.z)));
    }

    // 8. Pursuit or flight.
    if ((fa & kStepPursueAny) != 0)
        pursueWithEnemy(index, s, vertical);

    // 9. Velocity in world axes.
    vel = rotateAboutY(actors[index].angle, 0, vertical, forward);

    // 10. Body contact.
    if ((fa & (kStepNoBlocking | kStepBodyAttack)) == kStepBodyAttack && (player.flags & kPlayerHurt) == 0) {
        // The reach test uses the player moved back by the enemy's velocity, which is the same as
        // the enemy moved forward by it. The player state changes only when hurtPlayer reports a
        // hit and the step names a state.
        OrlActor& a = actors[index];
        if (!isLinkedTo(index, false) &&
            a.inReach(wrapSub(player.pos.x, vel.x), player.pos.y, wrapSub(player.pos.z, vel.z),
                      -playerTop()) &&
            hurtPlayer(a, &s) != 0 && s.playerState != 0)
            setPlayerState(static_cast<std::uint16_t>(s.playerState));
    }

    // 11. Solid actors.
    bool skipHop = false;
    // blockEnemy returns true only when the enemy grabbed a blocker or landed on one, and then no
    // hop starts this tick.
    if ((fa & kStepNoBlocking) == 0)
        skipHop = blockEnemy(index, s, vel);

    // 12. Hop.
    if ((fa & kStepHop) != 0 && !skipHop)
        hopEnemy(index, s);
    // The arc also runs on the tick a hop starts, since hopEnemy leaves the enemy hopping at phase
    // 1024.
    if ((fa & kStepHop) != 0 && (actors[index].flags & kEnemyHopping) != 0)
        jumpArc(actors[index]);

    // 13. Walk tries.
    {
        const OrlActor& a = actors[index];
        // Only an unlinked enemy moving across the ground tries alternatives; linked enemies take
        // their motion from the parent.
        if ((vel.x != 0 || vel.z != 0) && (fa & kStepFly) == 0 && (fb & kStepNoTries) == 0 &&
            a.parent == kOrlNoLink)
            walkTries(index, s, vel);
    }

    // 14. Vertical move.
    {
        OrlActor& a = actors[index];
        // A free flyer moves by its whole velocity with no ground test, and the riding stage is
        // skipped.
        if ((fa & kStepFly) != 0 && (fb & kStepKeepVertical) == 0 && a.parent == kOrlNoLink) {
            a.pos = {wrapAdd(a.pos.x, vel.x), wrapAdd(a.pos.y, vel.y), wrapAdd(a.pos.z, vel.z)};
            return;
        }
        // The cut test compares the sum x + z of the horizontal move before and after moveVertical
        // resolves it.
        const std::int32_t asked = vel.y;
        const std::int64_t askedAcross = std::int64_t{vel.x} + vel.z;
        V3 d = vel;
        GroundHit hit;
        moveVertical(a, d, hit, a.boxMinY);
        if (std::int64_t{d.x} + d.z != askedAcross)
            a.flags |= kEnemyMoveCut;
        if ((hit.flags & GroundHit::kHole) != 0)
            a.flags2 |= kEnemyMetWall;
        vel.x = d.x;
        vel.z = d.z;
        // Keep-vertical and flying keep the asked y speed; otherwise the y change that
        // moveVertical reports is added to it.
        vel.y = (fb & kStepKeepVertical) != 0 || (fa & kStepFly) != 0 ? asked : wrapAdd(asked, d.y);
    }

    // 15. and 16. Riding, hanging, or moving freely.
    OrlActor& a = actors[index];
    // A rider gets the resolved velocity through rideEnemy, other links follow the parent with it,
    // and a free enemy simply moves by it.
    if ((a.flags & kEnemyOnPlatform) != 0 && a.parent >= 0)
        rideEnemy(index, vel);
    else if (a.parent != kOrlNoLink)
        followParent(index, vel);
    else
        a.pos = {wrapAdd(a.pos.x, vel.x), wrapAdd(a.pos.y, vel.y), wrapAdd(a.pos.z, vel.z)};
}

// Unlike the bob, the hover adds amplitude times the sine of the phase to y each tick, so its
// swing moves y cumulatively instead of around a fixed home.
void OrlWorld::hoverEnemy(std::size_t index, const OrlStepRecord& s) {
    OrlActor& a = actors[index];
    // Set on every tick; walkTries treats an attached enemy as airborne and skips its hole and
    // drop checks.
    a.flags |= kEnemyAttached;
    if ((a.flags & kEnemyHopping) == 0) {
        a.jumpPhase = 3072;  // sin 3072 = -4096: the hover starts at the top of its swing
        a.jumpRate = s.rate;
        a.jumpHeight = s.amplitude;
        a.flags |= kEnemyHopping | kEnemyAttached;
    }
    a.pos.y = wrapAdd(a.pos.y, mul12(a.jumpHeight, sinOf(a.jumpPhase)));
    // The phase is read as signed and folded once: a phase of 4000 at rate 200 becomes 104.
    std::int32_t phase = std::int32_t{static_cast<std::int16_t>(a.jumpPhase)} + a.jumpRate;
    if (phase >= 4096)
        phase -= 4096;
    a.jumpPhase = static_cast<std::uint16_t>(trunc16(phase));

    // A target height is chosen only for a zone id inside the table that has a first zone. Over a
    // hole it aims 200 less than the player's y. A non-attacker, or one in another zone, aims 400
    // less than the ground's y. Otherwise it aims 200 less than the ground's y when that is below
    // the player's y, and 100 less than the player's y when it is not.
    if (a.zone >= 0 && a.zone < kHeightfieldZoneIds &&
        heightfield.firstZone[static_cast<std::size_t>(a.zone)] >= 0) {
        V3 p = a.pos;
        GroundHit hit;
        hit.zone = a.zone;
        heightfield.groundAt(p, hit);
        std::int64_t target = 0;
        if ((hit.flags & GroundHit::kHole) != 0)
            target = std::int64_t{player.pos.y} - kHoverBand;
        else if ((s.flagsA & (kStepStrike | kStepBodyAttack)) == 0 || a.zone != player.zone)
            target = std::int64_t{hit.ground} - 400;
        else if (hit.ground < player.pos.y)
            target = std::int64_t{hit.ground} - 200;
        else
            target = std::int64_t{player.pos.y} - 100;
        // The two bounds leave a band: with a target of 1000, y 1100 sets direction 0, y 700 sets
        // direction 1, and y 900 keeps the current one.
        if (target < a.pos.y)
            a.hoverDir = 0;
        else if (a.pos.y < target - kHoverBand)
            a.hoverDir = 1;
    }
    // pitch serves as the drift countdown here. When it runs out, a new count of 0 to 255 and a
    // random direction replace the target's choice for that tick; on the other ticks the enemy
    // steps 4 in the chosen direction.
    if (a.pitch < 1) {
        a.pitch = static_cast<std::int16_t>(randomDraw(rngSeed) & 0xff);
        a.hoverDir = static_cast<std::int16_t>(randomDraw(rngSeed) & 1);
    } else {
        --a.pitch;
        a.pos.y = wrapAdd(a.pos.y, a.hoverDir == 1 ? kHoverStep : -kHoverStep);
    }
}

void OrlWorld::padSteerEnemy(std::size_t index, const OrlStepRecord& s, std::int32_t v,
                             std::int32_t& forward) {
    OrlActor& a = actors[index];
    const bool strong = (s.flagsA & kStepStrongSteer) != 0;
    if (strong)
        forward += 2 * v;
    const std::int32_t sx = padLatch.stickX, sy = padLatch.stickY;
    PoseNode* node = a.pose.nodes.empty() ? nullptr : &a.pose.nodes.front();
    // With the stick centred, a strong steerer's first pose node eases its yaw back by an eighth
    // each tick and snaps to 0 from 0 to 7: a yaw of 80 becomes 70.
    if (sx == 0 && sy == 0) {
        if (strong && node != nullptr) {
            std::int32_t& yaw = node->angles[1];
            yaw = yaw >= 0 && yaw <= 7 ? 0 : wrapSub(yaw, yaw >> 3);
            node->updateMatrix();
        }
        return;
    }
    // The wanted heading is the stick's angle added to the camera's view heading, brought to at
    // most 2048.
    const std::int32_t view =
        angleFromDelta(wrapSub(camera.target.x, camera.eye.x), wrapSub(camera.target.z, camera.eye.z));
    std::int32_t wanted = (angleFromDelta(sx, sy) + view) % 4096;
    if (wanted > 2048)
        wanted -= 4096;
    // p scales the speed by stick deflection, capped at twice v. With a length of 100 and v of 10,
    // this is (100 * 20) >> 7 = 15, and it is raised to at least 1.
    const std::int32_t m = lengthOf(sx, sy);
    std::int32_t p = (std::min(2 * m - 100, 128) * v * 2) >> 7;
    if (p == 0)
        p = 1;
    // Only a strong steerer with a pose node leans it: the yaw moves a 32nd of the way toward the
    // given value, clamped to ±512.
    const auto ease = [&](std::int32_t toward) {
        if (!strong || node == nullptr)
            return;
        node->flags |= kNodeOwnerSet;
        const std::int32_t e = std::clamp(toward, -512, 512);
        std::int32_t& yaw = node->angles[1];
        yaw = trunc16(std::int64_t{yaw} - ((std::int64_t{yaw} - e) >> 5));
        node->updateMatrix();
    };
    // Unlinked: a strong steerer turns at most 30 per tick; otherwise the enemy gains p forward
    // and turns a quarter of the difference, so a difference of 400 turns 30 or 100.
    if (a.parent == kOrlNoLink || !validObject(a.parent)) {
        a.angle = static_cast<std::int16_t>(halfTurn(a.angle));
        const std::int32_t d = halfTurn(wanted - a.angle);
        ease(d);
        if (strong) {
            a.angle = trunc16(std::int32_t{a.angle} + std::clamp(d, -30, 30));
        } else {
            forward += p;
            a.angle = trunc16(std::int32_t{a.angle} + (d >> 2));
        }
        return;
    }
    // Linked: the difference is taken the other way round, so it is subtracted from relAngle, and
    // the node leans by p instead of by the difference.
    a.angle = enemyParentHeading(a);
    const std::int32_t d = halfTurn(std::int32_t{a.angle} - wanted);
    ease(p);
    if (strong) {
        a.relAngle = trunc16(std::int32_t{a.relAngle} - std::clamp(d, -30, 30));
    } else {
        forward += p;
        a.relAngle = trunc16(std::int32_t{a.relAngle} - (d >> 2));
    }
}

// A tagged target that is not found leaves heading and vertical speed as they were. Fleeing
// reverses the vector toward the target.
void OrlWorld::pursueWithEnemy(std::size_t index, const OrlStepRecord& s, std::int32_t& vertical) {
    OrlActor& a = actors[index];
    const bool hanging = a.parent != kOrlNoLink && validObject(a.parent);
    if (hanging)
        a.angle = enemyParentHeading(a);
    V3 target = player.pos;
    std::int32_t top = playerTop();
    if ((s.flagsA & kStepPursueTagged) != 0) {
        const std::int32_t k = findActorByTag(static_cast<std::int16_t>(s.value));
        if (k < 0)
            return;
        target = actors[static_cast<std::size_t>(k)].pos;
        top = actors[static_cast<std::size_t>(k)].boxMinY;
    }
    const bool flee = (s.flagsA & kStepFlee) != 0;
    const std::int32_t dx = flee ? wrapSub(a.pos.x, target.x) : wrapSub(target.x, a.pos.x);
    const std::int32_t dz = flee ? wrapSub(a.pos.z, target.z) : wrapSub(target.z, a.pos.z);
    // far approximates the 3D distance as the largest component plus a quarter of the other two.
    // With dx 300, a vertical gap of 400 and dz 0, far is 475 and vertical gains (3621 * 400) >>
    // 16 = 22, a pull that grows as the enemy comes nearer.
    if ((s.flagsA & kStepHover) != 0 && !flee) {
        const std::int64_t e = std::int64_t{target.y} - a.pos.y + 50 + top;
        std::array<std::int64_t, 3> m = {std::llabs(std::int64_t{dx}), std::llabs(e),
                                         std::llabs(std::int64_t{dz})};
        std::sort(m.begin(), m.end());
        const std::int64_t far = m[2] + ((m[0] + m[1]) >> 2);
        if (far < 4096)
            vertical = wrap32(vertical + (((4096 - far) * e) >> 16));
    }
    const std::int32_t wanted = angleFromDelta(dx, dz);
    const std::int32_t d = halfTurn(wanted - a.angle);
    std::int32_t turn = 0;
    if ((s.flagsA & kStepFaceAtOnce) != 0) {
        turn = d;
    } else if ((s.flagsB & kStepFixedTurn) != 0) {
        const std::int32_t rate = a.param2;
        // A fixed-rate turn moves by param2 only while the difference is larger than that, so the
        // last part of the difference is left.
        if (std::abs(d) > rate)
            turn = d > 0 ? rate : -rate;
    } else if ((s.flagsB & kStepHalfTurn) != 0) {
        turn = d >> 1;
    } else {
        // The shift comes from param2, defaulting to 4. A shifted turn of 0 becomes the whole
        // difference, but an arithmetic shift of a small negative difference gives -1, so -10
        // turns 1 per tick while 10 turns at once.
        const int shift = (a.param2 & 31) == 0 ? 4 : (a.param2 & 31);
        turn = d >> shift;
        if (turn == 0)
            turn = d;
    }
    // A hanging enemy turns through relAngle, since its heading is read back from the parent.
    if (hanging)
        a.relAngle = trunc16(std::int32_t{a.relAngle} + turn);
    else
        a.angle = trunc16(std::int32_t{a.angle} + turn);
}

// blockingActor resolves r, a copy of the velocity, and returns the blocker's index. Both hitBy
// fields are overwritten on every contact.
bool OrlWorld::blockEnemy(std::size_t index, const OrlStepRecord& s, V3& vel) {
    const std::uint32_t fa = s.flagsA, fb = s.flagsB;
    const auto self = static_cast<std::int32_t>(index);
    V3 r = vel;
    std::int32_t j = -1;
    {
        const OrlActor& a = actors[index];
        const std::array<std::int16_t, 6> box = {a.boxMinX, a.boxMaxY, a.boxMinZ,
                                                 a.boxMaxX, a.boxMinY, a.boxMaxZ};
        j = blockingActor(a, self, a.margin, a.radius, box, kBlockMask, r);
    }
    if (!liveActor(j) || j == self)
        return false;
    OrlActor& a = actors[index];
    OrlActor& b = actors[static_cast<std::size_t>(j)];
    b.hitBy = static_cast<std::uint16_t>(a.tag);
    a.hitBy = static_cast<std::uint16_t>(b.tag);

    // Grab the blocker: hang on it at its attack node.
    if ((fb & kStepGrabBlocker) != 0 && static_cast<std::int16_t>(s.value) == b.tag &&
        (b.kindFlags & kKindPlatform) == 0 && !wouldLinkLoop(self, j)) {
        // The grab needs the step's value to match the blocker's tag, the blocker to be no
        // platform and the link to make no loop. The enemy lets go of any earlier link before
        // hanging on.
        detachActor(index);
        attachActor(index, j, true);
        b.child = self;
        a.flags &= ~(kEnemyHopping | kEnemyOnGround | kEnemyPastTop | kEnemyOnPlatform | kEnemyFalling |
                     kEnemyCarried | kEnemyReleased | kEnemyDropped);
        a.flags |= kEnemyTouchedActor;
        b.flags |= kEnemyTouchedActor;
        return true;
    }

    // Attack it: an enemy whose own step has 0x40 in its flags A parries.
    if ((fa & kStepHitsActors) != 0 && (b.flags & kEnemyHitByShot) == 0) {
        // A blocker already hit by a shot is not hit again. The hit value is 1 for the
        // single-point cases and the step's value otherwise.
        const OrlStepRecord* bs = b.type == 14 ? currentStep(b) : nullptr;
        if (bs == nullptr || (bs->flagsA & 0x40) == 0) {
            const bool onePoint = ((a.kindFlags & kKindAimAtTagged) != 0 && (a.flags & 0x201) != 0) ||
                                  (fa & kStepPursueTagged) != 0;
            b.hitValue = onePoint ? std::uint16_t{1} : s.value;
            b.flags |= kEnemyHitByShot;
            a.flags |= kEnemyHitActor;
        }
    }

    // Landing also requires the resolved vertical move to stay above kLandingReach and the enemy
    // to be unlinked and not yet on a platform. The flags test lets through an enemy that is not
    // hopping or has passed the top, but not one still rising in a hop.
    const bool landingFamily = (a.kindFlags & kKindLanding) != 0 || (fb & kStepLanding) != 0;
    const bool onPlatformTop =
        (b.kindFlags & kKindPlatform) != 0 && a.parent == kOrlNoLink && r.y > kLandingReach;
    if (landingFamily && onPlatformTop && (a.flags & kEnemyOnPlatform) == 0 &&
        (a.flags & (kEnemyHopping | kEnemyPastTop)) != kEnemyHopping) {
        const bool centred = (b.optionFlags & kOptionLandCentred) != 0;
        const std::int32_t dx = centred ? 0 : trunc16(wrapSub(a.pos.x, b.pos.x));
        const std::int32_t dz = centred ? 0 : trunc16(wrapSub(a.pos.z, b.pos.z));
        a.linkNode = -1;
        // The offset from the platform's centre (0, 0 when centred) is turned into the platform's
        // own frame by its inverse rotation, 4 below its box top, so it follows the platform as it
        // turns.
        a.linkOffset =
            applyMatrix(rotationZYX(-std::int32_t{b.angleX}, -std::int32_t{b.angle}, -std::int32_t{b.angleZ}),
                        {dx, std::int32_t{b.boxMinY} + 4, dz});
        a.parent = j;
        a.relAngle = a.prevRelAngle = trunc16(std::int32_t{a.angle} - b.angle);
        a.pos.y = wrapAdd(b.pos.y, b.boxMinY);
        vel.y = 0;
        a.flags = (a.flags & ~(kEnemyHopping | kEnemyPastTop | kEnemyFalling)) |
                  (kEnemyAttached | kEnemyOnPlatform | kEnemyTouchedActor);
        b.flags |= kEnemyTouchedActor;
        return true;
    }

    // A no-push blocker, or the enemy's own parent, leaves the velocity as it was.
    if ((b.kindFlags & kKindNoPush) != 0 || j == a.parent)
        return false;
    a.flags |= kEnemyTouchedActor;
    b.flags |= kEnemyTouchedActor;
    // The blocker is turned to face the enemy, the enemy away from it plus a random 0 to 511. Both
    // linked relAngles shift by the same change, and both pitches go to 4096, so the rolls restart
    // at full speed.
    if ((fa & kStepRoll) != 0) {
        // Two rolling bodies bounce apart.
        const std::int32_t away =
            angleFromDelta(trunc16(wrapSub(a.pos.x, b.pos.x)), trunc16(wrapSub(a.pos.z, b.pos.z)));
        const std::int16_t bOld = b.angle;
        b.angle = trunc16(away + 2048);
        if (b.parent != kOrlNoLink)
            b.relAngle = trunc16(std::int32_t{b.relAngle} + b.angle - bOld);
        b.pitch = 4096;
        const std::int16_t aOld = a.angle;
        a.angle = trunc16(away + static_cast<std::int32_t>(randomDraw(rngSeed) & 0x1ff));
        if (a.parent != kOrlNoLink)
            a.relAngle = trunc16(std::int32_t{a.relAngle} + a.angle - aOld);
        a.pitch = 4096;
        vel = rotateAboutY(a.angle, 0, vel.y, s.speed);
        return false;
    }
    V3 at{wrapAdd(a.pos.x, r.x), a.pos.y, wrapAdd(a.pos.z, r.z)};
    GroundHit hit;
    hit.zone = a.zone;
    heightfield.groundAt(at, hit);
    const bool stop = (hit.flags & GroundHit::kStopped) != 0;
    const bool wall = (fa & kStepThroughWalls) == 0 && (hit.flags & GroundHit::kHole) != 0;
    // The resolved move is taken only where the ground at its end neither stops it nor opens a
    // hole (unless walls are crossed). In the landing case it reaches here only on the flags test,
    // and then only the vertical part is added.
    if (!stop && !wall && (a.kindFlags & kKindNoPush) == 0 && (b.kindFlags & kWalkerContacts) != 0) {
        if (landingFamily && onPlatformTop)
            vel.y = wrapAdd(vel.y, r.y);
        else
            vel = r;
    }
    return false;
}

}  // namespace tn::game
