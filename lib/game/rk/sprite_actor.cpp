// Sprite actors: flat actors whose look is a frame sequence of a resource
// table, played at a fixed number of ticks per frame. The sprite player gives
// them the flag word and result codes of a model's clip player, so the state
// code and the frame conditions treat both alike.
//
// A resource table holds frame records {flags, value, width, height} (the
// records past the tag's bytes read as all zero) and a frame list of
// {frame number, ticks} pairs; its kind is the animation id a sequence plays,
// or 23 for the sizing table whose records size the actor's box.
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

constexpr std::uint32_t kSpriteNoSequence = 1024;

// Flag-word bits of a call.
constexpr std::uint16_t kPlayStarts = kPoseLoopMark | kPoseOnce | kPoseRestart;

constexpr std::int16_t kSizingKind = 23;
constexpr std::uint16_t kWideSize = 0x180;  // frame record flags

std::size_t recordCount(const ResourceTable& t) {
    return t.frames.size() + t.zeroFrames;
}

// Record i of a table (i below recordCount): the trailing records read as zero.
ResourceFrame recordAt(const ResourceTable& t, std::size_t i) {
    return i < t.frames.size() ? t.frames[i] : ResourceFrame{};
}

void findSizingTable(const std::map<std::uint16_t, ResourceTable>& tables, RkActor& actor) {
    for (const std::uint16_t id : actor.resources) {
        const auto it = tables.find(id);
        if (it != tables.end() && it->second.kind == kSizingKind) {
            actor.sizeSequence = id;
            return;
        }
    }
}

}  // namespace

void RkWorld::showSpriteFrame(RkActor& actor, std::uint16_t frame) {
    if (actor.sizeSequence < 0)
        return;
    const auto it = resourceTables.find(static_cast<std::uint16_t>(actor.sizeSequence));
    if (it == resourceTables.end() || frame >= recordCount(it->second))
        return;
    actor.shownFrame = frame;
    const ResourceFrame e = recordAt(it->second, frame);
    if ((actor.kindFlags & kRkKindPublishesFrames) == 0) {
        // Centred on x and z, standing on y = 0 and reaching up (y grows
        // downwards); arithmetic shifts as the game sized it.
        const std::int32_t w = e.width, h = e.height, m = actor.params[0];
        const std::int16_t low = trunc16(((1 - w) >> 1) - m);
        const std::int16_t high = trunc16(((w - 1) >> 1) + m);
        actor.boxLow = {low, 0, low};
        actor.boxHigh = {high, trunc16(1 - h), high};
        return;
    }
    // The engine reads frameMap by key; keys are 16-bit.
    if (actor.frameKey >= 0 && actor.frameKey <= 0xffff)
        frameMap[static_cast<std::uint16_t>(actor.frameKey)] = static_cast<std::int16_t>(e.value);
}

std::uint32_t RkWorld::playSpriteAnimation(RkActor& actor, std::uint16_t animation, std::uint16_t flags) {
    // 1: the flag word.
    if (flags == 0) {
        if (actor.spriteFlags & kPosePaused)
            return kPlayRunning;
        if (actor.spriteFlags & kPoseFinished)
            return (actor.spriteFlags & kPoseHold) ? kPlayRunning : kPlayFinished;
    } else if (flags & kPoseStop) {
        actor.spriteFlags = kPoseFinished;
        return kPlayStopped;
    } else if ((flags & kPoseResume) && (actor.spriteFlags & kPosePaused)) {
        actor.spriteFlags &= static_cast<std::uint16_t>(~kPosePaused);
    } else if (flags & kPosePaused) {
        actor.spriteFlags |= kPosePaused;
        return kPlayRunning;
    }

    // 2.
    actor.spriteFlags &= static_cast<std::uint16_t>(~(kPoseStarted | kPoseAtEnd));
    if (actor.initialised == 0) {
        actor.initialised = 1;
        findSizingTable(resourceTables, actor);
    }
    actor.spriteFlags &= static_cast<std::uint16_t>(~kPoseFinished);

    // 3: the sequence. Sequence ids come from the actor's resources, so they
    // are 16-bit.
    bool start = (flags & kPlayStarts) != 0;
    if (actor.sequenceId < 0) {
        if (!start)
            return kPlayRunning;
        if (flags & kPoseRestart) {
            actor.spriteFlags = kPoseFinished;
            return kSpriteNoSequence;
        }
    }
    if (start && (actor.sequenceId < 0 || (flags & kPoseRestart) == 0)) {
        std::int32_t found = -1;
        for (const std::uint16_t id : actor.resources) {
            const auto it = resourceTables.find(id);
            if (it != resourceTables.end() && it->second.kind == static_cast<std::int16_t>(animation)) {
                found = id;
                break;
            }
        }
        if (found < 0) {
            actor.spriteFlags = kPoseFinished;
            return kSpriteNoSequence;
        }
        actor.sequenceId = found;
    }
    const ResourceTable& table = resourceTables[static_cast<std::uint16_t>(actor.sequenceId)];
    const auto& list = table.frameList;

    // 4: start.
    if (start) {
        if (list.empty()) {
            actor.spriteFlags = kPoseFinished;
            return kSpriteNoSequence;
        }
        if (actor.sizeSequence >= 0 && (actor.kindFlags & kRkKindSprite) != 0) {
            const auto it = resourceTables.find(static_cast<std::uint16_t>(actor.sizeSequence));
            if (it != resourceTables.end() && recordCount(it->second) > 0) {
                const ResourceFrame f = recordAt(it->second, 0);
                const std::int32_t w = f.width;
                const std::int32_t s = ((f.flags & kWideSize) ? w >> 1 : w >> 2) + actor.params[0];
                actor.boxLow = {trunc16(-s), 0, trunc16(-s)};
                actor.boxHigh = {trunc16(s), trunc16(-std::int32_t{f.height}), trunc16(s)};
                actor.radius = trunc16(s + 2 * w);
            }
        }
        actor.playingAnimation = static_cast<std::int16_t>(animation);
        actor.frameIndex = 0;
        actor.spriteFlags = static_cast<std::uint16_t>(flags | kPosePlaying | kPoseStarted);
        // Frame lists come from a tag of at most 2^32 bytes; the index is
        // 16-bit in the actor, so a longer list plays its first 65536 entries.
        actor.lastFrame = static_cast<std::uint16_t>(std::min<std::size_t>(list.size() - 1, 0xffff));
        actor.frameDuration = actor.frameCountdown = list[0].second;
        showSpriteFrame(actor, list[0].first);
    }

    // 5: play.
    if (list.empty())
        return kPlayRunning;
    if (actor.frameCountdown == 0) {
        const std::size_t shown = std::min<std::size_t>(actor.frameIndex, list.size() - 1);
        showSpriteFrame(actor, list[shown].first);
        if (actor.frameIndex == actor.lastFrame) {
            actor.spriteFlags |= kPoseAtEnd;
            if (actor.spriteFlags & kPoseOnce) {
                actor.spriteFlags &= static_cast<std::uint16_t>(~(kPoseFinished | kPosePlaying));
                actor.spriteFlags |= kPoseAtEnd | kPoseFinished;
                return (actor.spriteFlags & kPoseHold) ? kPlayRunning : kPlayFinished;
            }
            actor.frameIndex = 0;
            actor.spriteFlags |= kPoseStarted | kPoseAtEnd;
            actor.frameDuration = actor.frameCountdown = list[0].second;
        }
        // Tables are never removed or changed once loaded (entries added to
        // the map leave the others in place), so the list stays valid while
        // its programs run.
        for (std::size_t i = 0; i < table.programs.size(); ++i)
            runScript(actor, table.programs[i]);
        if (actor.frameCountdown == 0 && std::size_t{actor.frameIndex} + 1 < list.size()) {
            ++actor.frameIndex;
            actor.frameDuration = actor.frameCountdown = list[actor.frameIndex].second;
        }
    }
    // 6.
    --actor.frameCountdown;
    return kPlayRunning;
}

void RkWorld::updateSpriteActor(RkActor& actor) {
    if (actor.initialised == 0) {
        actor.flagsB |= kRkFlagsBStarted;
        actor.kindFlags = (actor.kindFlags & ~kRkKindSprite) | kRkKindPublishesFrames;
        changeState(actor, kStateCodeStart);
    }
    const RkStateRec* state = currentState(actor);
    if (state == nullptr)
        return;
    const std::uint16_t afterwards = state->param12;
    std::uint32_t r = runProgram(actor, state->param8);
    if (!isStateResult(r))
        r = runProgram(actor, afterwards);
    if (isStateResult(r))
        changeState(actor, r);

    // The programs may have changed the state.
    state = currentState(actor);
    if (state == nullptr)
        return;
    const std::uint16_t animation = state->animation;
    const std::uint32_t motionFlags = state->motionFlags;
    const std::uint32_t result = actor.playingAnimation == static_cast<std::int16_t>(animation)
                                     ? playSpriteAnimation(actor, 0, 0)
                                     : playSpriteAnimation(actor, animation, state->animationFlags);
    if (result == kPlayFinished) {
        actor.playingAnimation = 0;
        if (motionFlags & kRkMotionFinishAtEnd)
            actor.flagsA |= kRkFlagsAFinished;
        else
            changeState(actor, kStateCodeNextStep);
    }
}

void RkWorld::updateFrameCycler(RkActor& actor) {
    if (cameraYawLatch != 0)
        markRidingOnPlayer(actor);
    if (actor.initialised == 0) {
        actor.initialised = 1;
        actor.flagsB |= kRkFlagsBStarted;
        findSizingTable(resourceTables, actor);
        if (actor.sizeSequence >= 0) {
            const ResourceTable& t = resourceTables[static_cast<std::uint16_t>(actor.sizeSequence)];
            const std::size_t records = recordCount(t);
            if (records > 0) {
                actor.frameIndex = 0;
                actor.frameDuration = actor.frameCountdown = 2;
                actor.lastFrame = static_cast<std::uint16_t>(std::min<std::size_t>(records - 1, 0xffff));
                const ResourceFrame f = recordAt(t, 0);
                const std::int16_t d = static_cast<std::int16_t>(f.width >> 1);
                const std::int32_t h = f.height;
                actor.boxLow = {trunc16(-d), 0, trunc16(-d)};
                actor.boxHigh = {d, trunc16(-h), d};
                actor.radius = d;
                if (actor.moveFlags & kRkMoveLiftHalfHeight)
                    actor.position.y = trunc16(std::int64_t{actor.position.y} + h / 2);
                showSpriteFrame(actor, 0);
            }
        }
    }
    if (actor.frameCountdown == 0) {
        actor.frameCountdown = actor.frameDuration;
        ++actor.frameIndex;
        if (actor.frameIndex > actor.lastFrame) {
            actor.frameIndex = 0;
            actor.spriteFlags = kPoseAtEnd;
        }
        showSpriteFrame(actor, actor.frameIndex);
    }
    --actor.frameCountdown;
    if (actor.initialProgram >= 0)
        runProgram(actor, static_cast<std::uint16_t>(actor.initialProgram));
}

}  // namespace tn::game
