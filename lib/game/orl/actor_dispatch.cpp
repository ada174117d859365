// The actor dispatch: one tick of an actor's behaviour, chosen by its type
// code, and the machinery the behaviours share (sprite sequences and model
// clips, the rule test, links to the player).
//
// Codes are compared unsigned; a code without a behaviour of this world is
// recorded once in `unsupported` and only animates.
//
// A sprite sequence (a template flipbook) is a list of (frame, duration) byte
// pairs: each u16 word holds the frame in its low byte and the number of ticks
// it shows in its high byte. A pose plays it in the counters that otherwise
// play a model clip (see the field names in world.h).
#include <cmath>
#include <string>

#include "game/fixed.h"
#include "game/orl/world.h"
#include "game/random.h"

namespace tn::game {
namespace {

// animateActor mode bits.
constexpr std::uint32_t kModeLoop = 0x1;
// The mode bits are copied into the pose status at a start (the status becomes mode & 0xffff plus
// the pose bits), so the end-of-sequence code below reads Loop and Hold back out of the status,
// not out of the later calls' modes.
constexpr std::uint32_t kModeHold = 0x2;
constexpr std::uint32_t kModeResume = 0x4;
constexpr std::uint32_t kModeStart = 0x8;
constexpr std::uint32_t kModePause = 0x10;
constexpr std::uint32_t kModeStop = 0x20;
// A mode with any of these bits restarts the sequence at frame 0 and looks up the flipbook by
// `id`; any other mode ignores `id` and keeps playing the sequence recorded by the last start.
constexpr std::uint32_t kStartingModes = kModeLoop | kModeHold | kModeStart;

// Rule flags read by the rule test.
constexpr std::uint32_t kRuleFrame = 0x40;
// Read only when kRuleFrame is clear: the two frame tests are alternatives.
constexpr std::uint32_t kRuleLastFrame = 0x4;
// Random gates: a draw masked to 0..32767 must exceed valueA (or valueB for B, read only when A is
// clear). Example: a value of 16383 lets the rule pass for draws 16384..32767, about half the
// ticks.
constexpr std::uint32_t kRuleRandomA = 0x2;
constexpr std::uint32_t kRuleRandomB = 0x20000;
constexpr std::uint32_t kRuleHitBy = 0x2000;
// The distance tests include the vertical difference; without this bit only x and z count.
constexpr std::uint32_t kRuleWithY = 0x1;
// Turns the distance test into "at least valueA away" instead of "at most valueA".
constexpr std::uint32_t kRuleFar = 0x200000;
constexpr std::uint32_t kRulePlayerDistance = 0x8000000;
constexpr std::uint32_t kRuleTargetDistance = 0x10000000;
// Not a test but an effect: the tagged target is put into state valueA and the rule holds. It is
// checked before the target distance and frame tests, so with it set those are never reached.
constexpr std::uint32_t kRuleTargetState = 0x400000;
constexpr std::uint32_t kRuleTargetFrame = 0x40000000;
// The flags a target put into a new state loses.

constexpr std::uint8_t frameByte(std::uint16_t word) {
    // Example: the word 0x0305 shows frame 5 for 3 ticks.
    return static_cast<std::uint8_t>(word & 0xff);
}
constexpr std::uint8_t durationByte(std::uint16_t word) {
    return static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

// Out-of-range and freed slots are skipped. The type is read as u16, so a negative type such as -1
// becomes 65535 and falls to the default case. The platform codes differ only in the mask they
// pass; code 24 passes two bits at once.
void OrlWorld::updateActor(std::size_t index) {
    if (index >= actors.size() || actors[index].free != 0)
        return;
    const auto code = static_cast<std::uint16_t>(actors[index].type);
    switch (code) {
        case 0:
            updateStaticModel(index);
            break;
        case 2:
            updateStateActor(index);
            break;
        case 3:
        case 7:
        case 11:
        case 15:
        case 17:
        case 21:
        case 30:
        case 33:
        case 35:
            // These codes get no tick here at all: no behaviour and, unlike the default case, no
            // animation and no entry in `unsupported`.
            break;
        case 4:
            updateSpriteEffect(index);
            break;
        case 5:
            updatePushBlock(index);
            break;
        case 8:
            updatePendulum(index);
            break;
        case 9:
            updateAnchoredModel(index);
            break;
        case 12:
            updatePlatform(index, 0x2);
            break;
        case 13:
            updatePlatform(index, 0x8);
            break;
        case 14:
            updateEnemy(index);
            break;
        case 16:
            updateDirector(index);
            break;
        case 18:
            updatePlatform(index, 0x1);
            break;
        case 19:
            updatePlatform(index, 0x4);
            break;
        case 20:
            updateFlipbook(index);
            break;
        case 22:
            updatePlatform(index, 0x10);
            break;
        case 23:
            updatePlatform(index, 0x20);
            break;
        case 24:
            updatePlatform(index, 0x22);
            break;
        case 25:
            updatePlatform(index, 0x40);
            break;
        case 26:
            updatePlatform(index, 0x80);
            break;
        case 27:
            updatePlatform(index, 0x100);
            break;
        case 28:
            updatePlatform(index, 0x200);
            break;
        case 29:
            updatePlatform(index, 0x400);
            break;
        case 31:
            updateProjectile(index);
            break;
        case 32:
            updateMessage(index);
            break;
        case 34:
            updateAttachedSequence(index);
            break;
        case 36:
            updateCameraDirector(index);
            break;
        default:
            // Unknown codes are recorded and keep playing their template's clip.
            updateUnsupported(index);
            break;  // 1, 6, 10 and every code above 36
    }
}

// Null for a negative or past-the-end index; every caller has to test it before use.
const OrlTemplate* OrlWorld::templateOf(const OrlActor& a) const {
    if (a.templateIndex < 0 || static_cast<std::size_t>(a.templateIndex) >= templates.size())
        return nullptr;
    return &templates[static_cast<std::size_t>(a.templateIndex)];
}

// Example: dx 3, dz 4 without Y gives 25 and a distance of 5. A gap of 50000 on one axis squares
// to 2500000000, which has bit 31 set and yields 0x80000000, so a near test fails and a far test
// holds for any smaller valueA.
std::uint32_t OrlWorld::ruleDistance(V3 from, V3 to, bool withY) {
    // The squares and their sum wrap in 32 bits; a sum with bit 31 set stands
    // for "too far to measure".
    const std::uint32_t dx = static_cast<std::uint32_t>(wrapSub(to.x, from.x));
    const std::uint32_t dy = static_cast<std::uint32_t>(wrapSub(to.y, from.y));
    const std::uint32_t dz = static_cast<std::uint32_t>(wrapSub(to.z, from.z));
    std::uint32_t sum = dx * dx + dz * dz;
    if (withY)
        sum += dy * dy;
    if ((sum & 0x80000000u) != 0)
        return 0x80000000u;
    // The sum is below 2^31 here, so the root is below 46341 and the cast back to 32 bits keeps it
    // whole.
    return static_cast<std::uint32_t>(doubleRootHalfAway(sum));
}

// Only the first actor found with the tag is flagged; without a match nothing happens. The actor
// is freed after its own update, not here.
void OrlWorld::removeFirstTagged(std::int16_t tag) {
    const std::int32_t t = findActorByTag(tag);
    if (t >= 0)
        actors[static_cast<std::size_t>(t)].flags |= kOrlRemove;
}

// Three paths, tried in order: a template sprite sequence (sprite kinds and type 2), the model
// clip through animateModel, and, when neither exists, a status-only answer. The return value is a
// kPlay code.
std::uint32_t OrlWorld::animateActor(std::size_t index, std::uint16_t id, std::uint32_t mode) {
    if (index >= actors.size())
        return kPlayNoClip;
    const OrlTemplate* t = templateOf(actors[index]);
    const bool starts = (mode & kStartingModes) != 0;
    {
        OrlActor& a = actors[index];
        Pose& pose = a.pose;
        const OrlFlipbook* seq = nullptr;
        // The first flipbook whose kind matches and has at least one word is used; an empty list
        // counts as absent, which keeps n at 1 or more below.
        if (t != nullptr && ((a.kindFlags & kOrlKindSprite) != 0 || a.type == 2)) {
            const auto wanted = static_cast<std::int16_t>(starts ? id : seqIdOf(a));
            for (const OrlFlipbook& f : t->flipbooks)
                if (f.kind == wanted && f.frames && !f.frames->empty()) {
                    seq = &f;
                    break;
                }
        }
        if (seq != nullptr) {
            const std::vector<std::uint16_t>& pairs = *seq->frames;
            const std::size_t n = pairs.size();
            // The box is rebuilt only on a start, and only for sprites with parts.
            if ((a.kindFlags & kOrlKindSprite) != 0 && starts && t->spritePartCount != 0) {
                // The sprite's box from its size and the placement scale. The
                // size words and the scale come from the level: products wrap.
                const std::int32_t w = t->spriteWidth, h = t->spriteHeight;
                // Example: width 64 at scale 4096 gives half 131072, so x and z span -32..32;
                // extra is 128, the margin grows by 128 and the radius is 160 (radiusSq 25600).
                // Negating before the floor shift puts the minimum one unit further out when half
                // is not a multiple of 4096.
                const std::int32_t half = wrapMul(w >> 1, a.scale.x);
                a.boxMaxX = a.boxMaxZ = trunc16(half >> 12);
                a.boxMinX = a.boxMinZ = trunc16(wrapNeg(half) >> 12);
                a.boxMaxY = 0;
                a.boxMinY = trunc16(wrapNeg(mul12(h, a.scale.y)));
                if ((a.optionFlags & kOrlOptionRaiseByHalf) != 0)
                    a.pos.y = wrapAdd(a.pos.y, h >> 1);
                // Every start adds to the margin again.
                const std::int32_t extra = wrapMul(wrapMul(w, a.scale.x), 2) >> 12;
                a.margin = trunc16(wrapAdd(a.margin, extra));
                a.radius = static_cast<std::uint16_t>(wrapAdd(extra, half >> 12));
                a.radiusSq = std::uint32_t{a.radius} * a.radius;
            }
            std::uint32_t& status = animStatusOf(a);
            std::uint8_t& countdown = frameCountdownOf(a);
            // Stop wins over every other bit and leaves the frame where it was.
            if ((mode & kModeStop) != 0) {
                status = kPoseFinished;
                return kPlayStopped;
            }
            // Resume clears the pause only when the pose is paused and then advances this same
            // tick; otherwise Pause sets it and returns without advancing.
            if ((mode & kModeResume) != 0 && (status & kPosePaused) != 0) {
                status &= ~kPosePaused;
            } else if ((mode & kModePause) != 0) {
                status |= kPosePaused;
                return kPlayRunning;
            }
            // Started and AtEnd report only the current tick, so each call clears them before
            // deciding.
            status &= ~(kPoseStarted | kPoseAtEnd);
            if (starts) {
                seqIdOf(a) = id;
                pose.frame = 0;
                status = (mode & 0xffff) | kPoseStarted | kPosePlaying;
                pose.lastFrame = static_cast<std::uint16_t>(n - 1);
                countdown = durationByte(pairs[0]);
            }
            std::uint8_t shown = 0;
            bool stepped = false;
            // On the last frame the countdown runs down with the frame held and AtEnd set. At 0, a
            // Hold sequence finishes; every other one restarts at frame 0, marked Wrapped only
            // when it loops.
            if (pose.frame == pose.lastFrame) {
                if (countdown != 0) {
                    shown = frameByte(pairs[pose.lastFrame % n]);
                    --countdown;
                    status |= kPoseAtEnd;
                    stepped = true;
                } else if ((status & kModeHold) != 0) {
                    // Net effect: Playing cleared, Finished set.
                    status &= ~(kPoseFinished | kPosePlaying);
                    status |= kPoseFinished;
                    return (status & kPoseHold) != 0 ? kPlayRunning : kPlayFinished;
                } else {
                    if ((status & kModeLoop) != 0)
                        status |= kPoseWrapped;
                    pose.frame = 0;
                    status |= kPoseStarted;
                    countdown = durationByte(pairs[0]);
                }
            }
            // A middle frame of duration d is shown d ticks: it gets d-1 when entered, counts to
            // 0, and the tick that finds 0 still shows it before moving on. The `% n` keeps a
            // frame index from data inside the list.
            if (!stepped) {
                shown = frameByte(pairs[pose.frame % n]);
                if (countdown == 0) {
                    ++pose.frame;
                    countdown = pose.frame < n
                                    ? static_cast<std::uint8_t>(durationByte(pairs[pose.frame]) - 1)
                                    : std::uint8_t{255};
                } else {
                    --countdown;
                }
                if (pose.frame == pose.lastFrame)
                    status |= kPoseAtEnd;
            }
            // The frame shown this tick is stored in the texture's slot for the renderer.
            if ((a.kindFlags & kOrlKindPublishesFrame) != 0 && t->textureId >= 0)
                textureFrames[static_cast<std::uint16_t>(t->textureId)] = shown;
            return kPlayRunning;
        }
    }

    // The model path leaves the box untouched when the clip cannot be found.
    if (scene != nullptr && t != nullptr && t->modelIndex >= 0 &&
        static_cast<std::size_t>(t->modelIndex) < scene->actorModels.size()) {
        const std::uint32_t status =
            animateModel(scene->actorModels[static_cast<std::size_t>(t->modelIndex)], actors[index].pose, id,
                         static_cast<std::uint16_t>(mode), t->parts, static_cast<std::int32_t>(index));
        if (status == kPlayNoClip)
            return status;
        OrlActor& a = actors[index];
        // Unlike the sprite path, the squared radius here includes the margin: margin 128 and
        // radius 32 give 160, so radiusSq is 25600.
        if (a.pose.boxSet != 0) {
            // Frame box: min x, y, z, max x, y, z, radius.
            const auto& b = a.pose.box;
            a.boxMinX = static_cast<std::int16_t>(b[0]);
            a.boxMinY = static_cast<std::int16_t>(b[1]);
            a.boxMinZ = static_cast<std::int16_t>(b[2]);
            a.boxMaxX = static_cast<std::int16_t>(b[3]);
            a.boxMaxY = static_cast<std::int16_t>(b[4]);
            a.boxMaxZ = static_cast<std::int16_t>(b[5]);
            a.radius = b[6];
            const auto r = static_cast<std::uint32_t>(std::int32_t{a.margin} + a.radius);
            a.radiusSq = r * r;
        }
        return status;
    }
    // No sequence and no model: a start reports kPlayNoClip with the pose finished; later calls
    // report Finished unless the status carries kPoseHold.
    std::uint32_t& status = animStatusOf(actors[index]);
    if ((mode & kModeStop) != 0) {
        status = kPoseFinished;
        return kPlayStopped;
    }
    if (starts) {
        status = kPoseFinished;
        return kPlayNoClip;
    }
    return (status & kPoseHold) != 0 ? kPlayRunning : kPlayFinished;
}

// The tests run in a fixed order: masks, frame, random draw, condition script, then the hit and
// target tests. A draw is taken even when a later test fails, so this order fixes the random
// sequence. With fullTest false only the frame, random and script tests count.
bool OrlWorld::ruleApplies(std::size_t index, const OrlRuleRecord& rule, bool fullTest) {
    if (index >= actors.size())
        return false;
    const std::uint32_t f = rule.ruleFlags;
    {
        const OrlActor& a = actors[index];
        if (fullTest) {
            // A zero mask means no requirement; otherwise any one shared bit is enough.
            if (rule.flagsMask != 0 && (rule.flagsMask & a.flags) == 0)
                return false;
            if (rule.flags2Mask != 0 && (rule.flags2Mask & a.flags2) == 0)
                return false;
        }
        if ((f & kRuleFrame) != 0) {
            // Only on the tick the frame's countdown has run out.
            if (a.pose.frame != rule.valueA || a.pose.countdown != 0)
                return false;
        } else if ((f & kRuleLastFrame) != 0) {
            if ((a.pose.status & kPoseAtEnd) == 0 || a.pose.countdown != 0)
                return false;
        }
    }
    if ((f & kRuleRandomA) != 0) {
        if (static_cast<std::int32_t>(randomDraw(rngSeed) & 0x7fff) <= static_cast<std::int32_t>(rule.valueA))
            return false;
    } else if ((f & kRuleRandomB) != 0) {
        if (static_cast<std::int32_t>(randomDraw(rngSeed) & 0x7fff) <= static_cast<std::int32_t>(rule.valueB))
            return false;
    }
    // A condition script is run only when its first byte is nonzero; the action script is keyed by
    // the fourth byte.
    if (rule.script[0] != 0 && !evalCondition(rule.script, &actors[index]))
        return false;
    const bool holds = [&] {
        if (!fullTest)
            return true;
        const OrlActor& a = actors[index];
        if ((f & kRuleHitBy) != 0 && a.hitBy != static_cast<std::uint16_t>(rule.valueB))
            return false;
        if ((f & (kRulePlayerDistance | kRuleTargetDistance | kRuleTargetState | kRuleTargetFrame)) == 0)
            return true;
        const auto near = [&](V3 other) {
            const std::uint32_t d = ruleDistance(a.pos, other, (f & kRuleWithY) != 0);
            return (f & kRuleFar) != 0 ? d >= rule.valueA : d <= rule.valueA;
        };
        if ((f & kRulePlayerDistance) != 0) {
            if ((f & kRuleTargetState) != 0) {
                // Target state on the player has no behaviour here: it is recorded and the rule
                // holds.
                unsupported.insert("item flag 0x400000 on Lepo");
                return true;
            }
            return near(player.pos);
        }
        // A missing target makes the rule fail.
        const std::int32_t target = findActorByTag(static_cast<std::int16_t>(rule.valueB));
        if (target < 0)
            return false;
        OrlActor& b = actors[static_cast<std::size_t>(target)];
        if ((f & kRuleTargetState) != 0) {
            enterState(b, static_cast<std::int16_t>(rule.valueA));
            b.flags &= ~kOrlStateResetFlags;
            return true;
        }
        if ((f & kRuleTargetDistance) != 0)
            return near(b.pos);
        if ((f & kRuleTargetFrame) != 0)
            return b.pose.frame == rule.valueA;
        return true;
    }();
    // The action runs only when every test held.
    if (holds && rule.script[3] != 0)
        runAction(rule.script, &actors[index]);
    return holds;
}

// The reference is the player's carrier, else its platform, else what it holds. With towardPlayer
// the actor's own parents are walked up to the player; otherwise the test asks whether the
// reference's parent chain reaches this actor.
bool OrlWorld::isLinkedTo(std::size_t index, bool towardPlayer) const {
    if (!liveActor(static_cast<std::int64_t>(index)))
        return false;
    const std::int32_t ref = player.carrier >= 0    ? player.carrier
                             : player.platform >= 0 ? player.platform
                                                    : player.held;
    const OrlActor& a = actors[index];
    const auto self = static_cast<std::int32_t>(index);
    if (self == ref || a.child == kOrlPlayerLink || a.parent == kOrlPlayerLink)
        return true;
    // Both walks stop after kOrlMaxLinkDepth links: link data may loop.
    if (towardPlayer)
        return parentChainReaches(self, kOrlPlayerLink);
    return ref >= 0 && parentChainReaches(ref, self);
}

// Builds a one-node identity pose once; a non-empty pose marks it done. Without a template or
// model no node is added, so this runs again on every tick.
void OrlWorld::updateStaticModel(std::size_t index) {
    OrlActor& a = actors[index];
    if (!a.pose.nodes.empty())
        return;
    a.flags2 |= kOrlFirstUpdateDone;
    const OrlTemplate* t = templateOf(a);
    if (t == nullptr || t->modelIndex < 0)
        return;
    PoseNode node;
    node.flags = kNodeObject;
    node.parent = -1;
    node.angles = {0, 0, 0};
    node.scale = {4096, 4096, 4096};
    node.translation = {0, 0, 0};
    node.matrix = kIdentity3;
    a.pose.nodes.push_back(node);
}

// Clip 5 is requested only while the pose has no nodes; after that this tick makes no animation
// call.
void OrlWorld::updateAnchoredModel(std::size_t index) {
    if (actors[index].pose.nodes.empty())
        animateActor(index, 5, kModeHold);
    OrlActor& a = actors[index];
    // The actor follows the camera eye every tick, raised by its per-type value.
    a.pos = camera.eye;
    a.pos.y = wrapAdd(a.pos.y, a.param);
}

// Example: boxMaxX 2 and boxMaxZ 0x0103 start at frame 2 with a delay of 3 ticks per frame.
void OrlWorld::updateFlipbook(std::size_t index) {
    OrlActor& a = actors[index];
    const OrlTemplate* t = templateOf(a);
    if (t == nullptr)
        return;
    Pose& pose = a.pose;
    // The placement has no box: its box words carry the start frame (maximum
    // x) and the delay (low byte of maximum z).
    if (a.initialised == 0) {
        a.initialised = 1;
        a.flags2 |= kOrlFirstUpdateDone;
        // With no parts the cast turns -1 into 65535, hence the separate test below.
        pose.lastFrame = static_cast<std::uint16_t>(t->spritePartCount - 1);
        pose.frame = static_cast<std::uint16_t>(a.boxMaxX);
        frameDelayOf(a) = frameCountdownOf(a) = static_cast<std::uint8_t>(a.boxMaxZ & 0xff);
        if (t->textureId >= 0)
            textureFrames[static_cast<std::uint16_t>(t->textureId)] = pose.frame;
    }
    std::uint8_t& countdown = frameCountdownOf(a);
    if (countdown != 0) {
        --countdown;
        return;
    }
    countdown = frameDelayOf(a);
    // Past the last frame the flipbook starts again at 0. A flipbook without
    // parts (last frame -1) has no frame past 0: it shows 0 from its first
    // change on.
    if (t->spritePartCount == 0 || pose.frame >= pose.lastFrame)
        pose.frame = 0;
    else
        ++pose.frame;
    if (t->textureId >= 0)
        textureFrames[static_cast<std::uint16_t>(t->textureId)] = pose.frame;
    // Counts this tick, so a delay of d changes the frame every d ticks.
    --countdown;
}

// `unsupported` is a set, so each code is recorded once however many ticks it runs.
void OrlWorld::updateUnsupported(std::size_t index) {
    const auto code = static_cast<std::uint16_t>(actors[index].type);
    unsupported.insert("actor type " + std::to_string(code));
    const OrlTemplate* t = templateOf(actors[index]);
    if (t == nullptr || t->animId == 0)
        return;
    const std::uint16_t id = t->animId;
    // The same clip as last tick continues (no start bits); a new one starts looping.
    if (id == actors[index].animId)
        animateActor(index, 0, 0);
    else
        animateActor(index, id, kModeLoop);
    actors[index].animId = id;
}

}  // namespace tn::game
