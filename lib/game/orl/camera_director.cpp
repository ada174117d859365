// The camera director: an invisible actor whose rules place the camera's
// scripted eye and target points. Each tick the rules are walked in order and
// the first one that passes (and does not ask to go on) decides.
//
// A rule's point R is (value A, value B, second id as an unsigned 16-bit
// number); value B's low 16 bits double as a tag.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Rule flags.
constexpr std::uint32_t kEye = 0x1;
constexpr std::uint32_t kTarget = 0x2;
constexpr std::uint32_t kReleaseEye = 0x4;
constexpr std::uint32_t kReleaseTarget = 0x8;
constexpr std::uint32_t kGateFar = 0x10;
constexpr std::uint32_t kGateNear = 0x8000;
constexpr std::uint32_t kGatePlayer = 0x20;
constexpr std::uint32_t kTagged = 0x40;
constexpr std::uint32_t kSelf = 0x80;
constexpr std::uint32_t kGateWithY = 0x100;
constexpr std::uint32_t kDirectorRemoveSelf = 0x200;
constexpr std::uint32_t kSetDistance = 0x400;
constexpr std::uint32_t kClearDistance = 0x800;
constexpr std::uint32_t kGoOn = 0x1000;
constexpr std::uint32_t kOneShot = 0x4000;
constexpr std::uint32_t kHoldView = 0x10000;
constexpr std::uint32_t kOnAxis = 0x20000;
constexpr std::uint32_t kPull = 0x40000;
constexpr std::uint32_t kFollowPlayer = 0x80000;
constexpr std::uint32_t kCurrentView = 0x100000;

// Camera flags.
constexpr std::uint32_t kCamHeld = kCamTakeSaves;

// One coordinate a quarter of the way toward its goal (arithmetic shift of
// the wrapped difference).
std::int32_t easeQuarter(std::int32_t from, std::int32_t to) {
    // The shift rounds toward negative infinity, so each call covers a quarter of the remaining
    // gap. For example, from 0 to 100 gives 25, and from 0 to -3 gives -1.
    return wrapAdd(from, wrapSub(to, from) >> 2);
}

}  // namespace

// Walks the director's template rules in order. For each rule it checks the condition script and
// the distance gate, runs the action, then sets the scripted eye, target and distance. It stops at
// the first passing rule unless that rule has kGoOn. kHoldView and kDirectorRemoveSelf end the
// walk even with kGoOn set.
void OrlWorld::updateCameraDirector(std::size_t index) {
    const OrlTemplate* t = templateOf(actors[index]);
    if (t == nullptr)
        return;
    for (const OrlRuleRecord& r : t->rules) {
        const std::uint32_t f = r.ruleFlags;
        // A failed condition skips the rule before anything is set, including the one-shot bit.
        if (r.script[0] != 0 && !evalCondition(r.script, &actors[index]))
            continue;
        // This is set before the distance gate, so a rule that then fails its gate has still
        // marked the camera one-shot.
        if ((f & kOneShot) != 0)
            camera.flags |= kCamOneShot;
        const auto tag = static_cast<std::int16_t>(r.valueB);
        // The gate needs a subject: the player, or the actor with the tag. A missing tagged actor,
        // or a gate with neither subject bit, skips the rule.
        if ((f & (kGateFar | kGateNear)) != 0) {
            V3 subject{};
            if ((f & kGatePlayer) != 0) {
                subject = player.pos;
            } else if ((f & kTagged) != 0) {
                const std::int32_t s = findActorByTag(tag);
                if (s < 0)
                    continue;
                subject = actors[static_cast<std::size_t>(s)].pos;
            } else {
                continue;
            }
            const std::uint32_t d = ruleDistance(actors[index].pos, subject, (f & kGateWithY) != 0);
            // kGateFar wins if both gate bits are set. For example, with valueA 2000 and d 1500, a
            // far gate fails and a near gate passes.
            if (!((f & kGateFar) != 0 ? d >= r.valueA : d <= r.valueA))
                continue;
        }
        // The action runs only once the gates have passed, and before any point is placed.
        if (r.script[3] != 0)
            runAction(r.script, &actors[index]);

        // The fixed point's z is secondId cut to 16 bits and read unsigned, so it lies in 0 to
        // 65535.
        const V3 point{static_cast<std::int32_t>(r.valueA), static_cast<std::int32_t>(r.valueB),
                       static_cast<std::int32_t>(static_cast<std::uint16_t>(r.secondId))};
        if ((f & kEye) != 0) {
            std::int32_t source = -1;
            // A tagged rule that also sets the target gives its tag to the target. The eye then
            // falls back to kSelf, following the player, or the fixed point.
            if ((f & kTagged) != 0 && (f & kTarget) == 0)
                source = findActorByTag(tag);
            else if ((f & kSelf) != 0)
                source = static_cast<std::int32_t>(index);
            // along is the player's offset measured along the source's yaw direction. (ax, ay, az)
            // is the source's local x axis built from all three angles. The eye is placed along
            // that axis from the source.
            if (source >= 0 && (f & kOnAxis) != 0) {
                // The point on the source's local x axis level with the player.
                const OrlActor& s = actors[static_cast<std::size_t>(source)];
                const std::int32_t th = s.angle, ph = s.angleX, ps = s.angleZ;
                // The offsets are cut to 16 bits before multiplying, so a far player wraps.
                const std::int32_t dx = trunc16(wrapSub(player.pos.x, s.pos.x));
                const std::int32_t dz = trunc16(wrapSub(player.pos.z, s.pos.z));
                const std::int32_t along = wrapSub(wrapMul(cosOf(th), dx), wrapMul(sinOf(th), dz)) >> 12;
                const std::int32_t ax = trunc16(mul12(cosOf(th), cosOf(ps)));
                const std::int32_t ay =
                    trunc16(wrapAdd(trunc16(mul12(cosOf(ph), sinOf(ps))),
                                    trunc16(mul12(trunc16(mul12(sinOf(th), sinOf(ph))), cosOf(ps)))));
                const std::int32_t az =
                    trunc16(wrapSub(trunc16(mul12(sinOf(ph), sinOf(ps))),
                                    trunc16(mul12(trunc16(mul12(cosOf(ph), sinOf(th))), cosOf(ps)))));
                camera.scriptEye = {wrapAdd(s.pos.x, mul12(along, ax)), wrapAdd(s.pos.y, mul12(along, ay)),
                                    wrapAdd(s.pos.z, mul12(along, az))};
            } else if (source >= 0) {
                camera.scriptEye = actors[static_cast<std::size_t>(source)].pos;
            } else if ((f & kFollowPlayer) != 0) {
                // The goal is reach units from the player along angle + 2048, with y lowered by
                // valueB. Reach is valueA's low 16 bits, signed.
                const std::int32_t beta = player.angle + 2048;
                const std::int32_t reach = static_cast<std::int16_t>(r.valueA);
                const V3 goal{wrapAdd(player.pos.x, mul12(reach, sinOf(beta))),
                              wrapSub(player.pos.y, static_cast<std::int32_t>(r.valueB)),
                              wrapAdd(player.pos.z, mul12(reach, cosOf(beta)))};
                // Both eye and target ease a quarter per tick. For example, a gap of 400 shrinks
                // to 300, then to 225.
                V3& e = camera.scriptEye;
                e = {easeQuarter(e.x, goal.x), easeQuarter(e.y, goal.y), easeQuarter(e.z, goal.z)};
                V3& g = camera.scriptTarget;
                g = {easeQuarter(g.x, player.pos.x), easeQuarter(g.y, player.pos.y),
                     easeQuarter(g.z, player.pos.z)};
            } else {
                // With kCurrentView the eye is frozen where the camera eye already is.
                camera.scriptEye = (f & kCurrentView) != 0 ? camera.eye : point;
            }
            if ((f & kPull) != 0) {
                // Toward the camera's eye: far eyes stop 500 short of it,
                // near ones move an eighth of the way.
                V3& e = camera.scriptEye;
                const std::int64_t d[3] = {std::int64_t{camera.eye.x} - e.x, std::int64_t{camera.eye.y} - e.y,
                                           std::int64_t{camera.eye.z} - e.z};
                // n is the rounded distance. OR-ing in 1 keeps it nonzero, so the divisions below
                // cannot divide by zero. At distance 2000 the step is 1500; at 800 it is 100.
                const std::int64_t n =
                    doubleRootHalfAway(static_cast<double>(d[0]) * static_cast<double>(d[0]) +
                                       static_cast<double>(d[1]) * static_cast<double>(d[1]) +
                                       static_cast<double>(d[2]) * static_cast<double>(d[2])) |
                    1;
                const std::int64_t step = n > 999 ? n - 500 : n >> 3;
                if (step != 0) {
                    // c * 4096 / n is the direction component in 12-bit fixed point, and it is
                    // scaled by step.
                    const auto move = [&](std::int64_t c) { return wrap32(((c * 4096 / n) * step) >> 12); };
                    e = {wrapAdd(e.x, move(d[0])), wrapAdd(e.y, move(d[1])), wrapAdd(e.z, move(d[2]))};
                }
            }
            // The eye is marked fixed even when no source was found, since the fixed point is used
            // instead.
            camera.flags |= kCamFixedEye;
        } else if ((f & kReleaseEye) != 0) {
            // Releasing the eye also drops the held-view bit.
            camera.flags &= ~(kCamHeld | kCamFixedEye);
        }

        if ((f & kTarget) != 0) {
            // A missing tagged actor leaves the old target point, but the target is still marked
            // fixed.
            if ((f & kTagged) != 0) {
                const std::int32_t s = findActorByTag(tag);
                if (s >= 0)
                    camera.scriptTarget = actors[static_cast<std::size_t>(s)].pos;
            } else if ((f & kSelf) != 0) {
                camera.scriptTarget = actors[index].pos;
            } else {
                camera.scriptTarget = (f & kCurrentView) != 0 ? camera.target : point;
            }
            camera.flags |= kCamFixedTarget;
        } else if ((f & kReleaseTarget) != 0) {
            camera.flags &= ~(kCamHeld | kCamFixedTarget);
        }

        if ((f & kSetDistance) != 0) {
            camera.flags |= kCamKeepDistance;
            camera.scriptDistance = static_cast<std::int32_t>(r.valueA);
        } else if ((f & kClearDistance) != 0) {
            camera.flags &= ~kCamKeepDistance;
        }

        // Snapshots the current eye into the goal and saved points, and the current target into
        // the target save, then ends the walk.
        if ((f & kHoldView) != 0) {
            camera.flags |= kCamHeld;
            camera.eyeGoal = camera.eye;
            camera.eyeSave = camera.eye;
            camera.targetSave = camera.target;
            camera.goalSave = camera.eye;
            return;
        }
        if ((f & kDirectorRemoveSelf) != 0) {
            actors[index].flags |= kOrlRemove;
            return;
        }
        // Without kGoOn this rule decides, and later rules are not tried this tick.
        if ((f & kGoOn) == 0)
            return;
    }
}

}  // namespace tn::game
