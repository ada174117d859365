/*
 * Reduces an RkWorld, or a single actor, to one 64-bit StateHasher value by feeding it fields in a
 * fixed order, one helper per area: actors, poses, scripts, emitters, audio and camera. Most
 * variable-length collections are hashed with their size first, so items that move from one list
 * to another still change the result. Pointers are never hashed as addresses. They become null
 * checks or actor ids, and clip-keyed programs are summed in an order-free way, so two runs that
 * reach the same state give the same hash. tickRecorded runs one world tick and passes the hash of
 * the state after that tick to a RecordedRun.
 */
#include "support/rk_state_hash.h"

#include <bit>
#include <initializer_list>
#include <map>
#include <span>

#include "support/state_hasher.h"

namespace tn::test {
namespace {

using game::RkActor;
using game::RkWorld;

// Hashes every element through a span over the array. No length goes in, because N is fixed by the
// type.
template <class T, std::size_t N>
void addArray(StateHasher& h, const std::array<T, N>& a) {
    h.addAll(std::span<const T>(a));
}

// The braced list takes only values that widen to int64 without narrowing, such as bools and
// smaller integers. A wider unsigned value needs an explicit cast, as with several sizes here, and
// floats go through addFloat instead.
void addValues(StateHasher& h, std::initializer_list<std::int64_t> values) {
    for (const std::int64_t v : values)
        h.add(v);
}

// The command count comes first, so programs of different lengths cannot match just by how their
// commands line up.
void addProgram(StateHasher& h, const game::ScriptProgram& p) {
    h.add(static_cast<std::int64_t>(p.commands.size()));
    for (const game::ScriptCommand& c : p.commands) {
        addValues(h, {c.letter, c.jump, c.countdown});
        addArray(h, c.operand);
    }
}

// std::map iterates in key order, so entries go in the same sequence whatever order they were
// inserted in. The count comes first, then each id with its program.
template <class Key>
void addPrograms(StateHasher& h, const std::map<Key, game::ScriptProgram>& programs) {
    h.add(static_cast<std::int64_t>(programs.size()));
    for (const auto& [id, program] : programs) {
        h.add(id);
        addProgram(h, program);
    }
}

// A pose hashes its node count, each node's fields and matrix floats, then the playback fields.
// The clip pointer is reduced to whether it is set.
void addPose(StateHasher& h, const Pose& p) {
    h.add(static_cast<std::int64_t>(p.nodes.size()));
    for (const PoseNode& n : p.nodes) {
        addValues(h, {n.objectId, n.flags, n.objectIndex, n.parent, n.hidden});
        addArray(h, n.angles);
        addArray(h, n.scale);
        addArray(h, n.translation);
        for (const float f : n.matrix)
            h.addFloat(f);
    }
    addValues(h, {p.clip != nullptr, p.animId, p.lastFrame, p.frame, p.period, p.countdown, p.stepDue, p.skip,
                  p.status, static_cast<std::int64_t>(p.cursor), p.boxSet, p.markedNode, p.frameApplied});
    addArray(h, p.box);
}

// Covers the actor's identity, states, transitions and programs, then model flags, pose, motion,
// boxes, attachment, sprite, visibility, health and message fields, in that order. Any reordering
// changes every recorded hash.
void addActor(StateHasher& h, const RkActor& a) {
    addValues(h, {a.entityId, a.actorClass, a.id, a.serial, a.slot, a.chunkOffset, a.kindFlags, a.moveFlags,
                  a.collideFlags, a.eventProgram});
    addArray(h, a.eventWords);
    h.add(static_cast<std::int64_t>(a.states.size()));
    for (const game::RkStateRec& s : a.states)
        addValues(h, {s.id, s.animation, s.animationFlags, s.param8, s.param12, s.motionFlags, s.stateFlags,
                      s.aimFlags, s.speed, s.param30, s.param32, s.lift, s.target, s.param38, s.turnRate,
                      s.param42, s.param44});
    // Transitions are counted and then hashed as each key followed by its next array.
    h.add(static_cast<std::int64_t>(a.transitions.size()));
    for (const game::StateTransition& t : a.transitions) {
        h.add(t.key);
        addArray(h, t.next);
    }
    addPrograms(h, a.programs);
    // Models are shared, read-only scene data: whether one is set is state,
    // its address is not.
    addValues(h, {a.initialProgram, a.model != nullptr, a.ownModel != nullptr, a.drawModel != nullptr,
                  a.lodLevel, a.lodNear, a.lodFar});
    h.addAll(std::span<const std::uint16_t>(a.resources));
    h.addAll(std::span<const std::uint16_t>(a.meshKeys));
    h.addAll(std::span<const std::uint16_t>(a.poseKeys));
    addPose(h, a.pose);
    addValues(h, {a.playingAnimation, a.strideCounter});
    // The V3 members go through the hasher's own add overload rather than through addValues.
    h.add(a.position);
    h.add(a.homePosition);
    addArray(h, a.angles);
    h.add(a.targetYaw);
    addArray(h, a.scale);
    addArray(h, a.velocity);
    addArray(h, a.push);
    addValues(h, {a.flagsA, a.flagsB, a.flagsC, a.stateIndex, a.transitionIndex, a.transitionCount,
                  a.routineTicks, a.desiredTurn, a.zoneDepth, a.turnStep, a.wanderTimer, a.contactWord,
                  a.climbTime, a.bobPhase, a.groundPolygonIndex, a.groundSurfaceIndex});
    // The box count comes first, so that an empty box list and a missing box are told apart from
    // the fields that follow.
    h.add(static_cast<std::int64_t>(a.boxes.size()));
    for (const game::RkBox& b : a.boxes) {
        addArray(h, b.low);
        addArray(h, b.high);
    }
    addValues(h, {a.boxIndex, a.boxSnap, a.boxPending});
    addArray(h, a.boxLow);
    addArray(h, a.boxHigh);
    h.add(a.radius);
    addArray(h, a.params);
    h.add(a.attachPartIndex);
    h.add(a.referencePoint);
    addValues(h, {a.animationDone, a.parentId, a.parentPart});
    addArray(h, a.attachOffset);
    addValues(h, {a.attachYaw, a.attachLoose, a.weight, a.frameTurn, a.swingAmplitude, a.swingPhase});
    addArray(h, a.swingCentre);
    addValues(h, {a.lastFrame,      a.frameIndex,   a.spriteFlags,   a.frameDuration,
                  a.frameCountdown, a.sequenceId,   a.sizeSequence,  a.shownFrame,
                  a.frameKey,       a.cullFlags,    a.viewDistance,  a.visibilityProgram,
                  a.cullTimer,      a.zone,         a.initialised,   a.present,
                  a.beyondRange,    a.marked,       a.animated,      a.saveBit,
                  a.maxHealth,      a.health,       a.pendingDamage, a.hurtCode,
                  a.lastContactId,  a.linkedActorId});
    addArray(h, a.raisedFlags);
    addValues(h, {a.localWord, a.touchedEmitter, a.claimed, a.tag56, a.tag69, a.contactWord2, a.messageNumber,
                  a.messageCloseTime, a.messagePriority, a.shade, a.shadeTarget});
    // Members added with later routines go here, one line per area.
}

// An emitter hashes its settings and ramp channels, then its particle count and every live
// particle's position, velocity and frame data.
void addEmitter(StateHasher& h, const game::Emitter& e) {
    addArray(h, e.pull);
    h.add(e.emitMode);
    addArray(h, e.origin);
    addArray(h, e.turnedOrigin);
    addArray(h, e.colourA);
    addArray(h, e.colourB);
    for (const game::RampChannel& c : e.channels)
        addValues(h, {c.start, c.middle, c.end, c.middleFrame, c.firstStep, c.secondStep});
    addValues(h, {e.emitSpeed, e.extraB, e.spreadAngle, e.burstCount, e.phaseSpan, e.totalFrames, e.flagA,
                  e.sizeJitter, e.owner, e.emittingActor, e.sourceActor, e.sourcePart, e.resource,
                  e.resourceByte, e.frameDelay, e.extraA, e.particleMark, e.flagC, e.passHeight});
    h.add(static_cast<std::int64_t>(e.particles.size()));
    for (const game::Particle& p : e.particles) {
        addArray(h, p.position);
        addArray(h, p.velocity);
        addValues(h, {p.tag, p.age, p.size, p.secondValue, p.frameTick, p.frame});
    }
}

// Sound definitions add only their count. A queued command's sound pointer adds only whether it is
// set.
void addAudio(StateHasher& h, const game::WorldAudio& au) {
    addValues(h, {au.secondGame, au.enabled, au.masterVolume, static_cast<std::int64_t>(au.defs.size())});
    for (const game::SoundVoice& v : au.voices)
        addValues(h, {v.flags, v.owner, v.def, v.volumeA, v.volumeB});
    h.add(static_cast<std::int64_t>(au.commands.size()));
    for (const game::AudioCommand& c : au.commands)
        addValues(h, {c.kind, c.slot, c.sound != nullptr, c.rate, c.volume, c.pan});
    h.add(static_cast<std::int64_t>(au.channels.size()));
    for (const game::AudioChannel& ch : au.channels)
        for (const game::AudioSlot& s : ch.slots)
            addValues(h, {s.state, s.start, static_cast<std::int64_t>(s.length), s.rate, s.volume, s.pan});
    h.add(static_cast<std::int64_t>(au.loops.size()));
    for (const game::LoopTracker& l : au.loops)
        addValues(h, {l.sound, l.slot, l.owner, l.introDone});
    h.add(au.tick);
    h.addAll(std::span<const std::uint16_t>(au.paused));
}

// Each of the camera vectors listed is hashed in that order. Moving one within the list changes
// the hash even when the values are the same.
void addCamera(StateHasher& h, const RkWorld& w) {
    for (const game::V3* v :
         {&w.camPivot, &w.camLookA, &w.camEye, &w.camSavedPivot, &w.camSavedLook, &w.camSavedEye,
          &w.camVelocity, &w.camOrbitOffset, &w.camBlendFrom, &w.camGuideDir, &w.camGuidePoint,
          &w.camBlockNormal, &w.cameraPointA, &w.cameraPointB, &w.viewEye, &w.viewTarget, &w.lastViewEye})
        h.add(*v);
    addArray(h, w.cameraTuning);
    addValues(h, {w.camFlags,       w.cameraBlend,   w.camOrbit,       w.camSettleTicks, w.camLastPolygon,
                  w.camSplitTicks,  w.camLastPlayer, w.camInitialised, w.camTargetId,    w.camStartHeight,
                  w.cameraControl,  w.viewOverride,  w.cameraYaw,      w.cameraPitch,    w.lookPitch,
                  w.lookYaw,        w.lookState,     w.cameraYawLatch, w.lookBlock,      w.shakeSpeed,
                  w.shakeAmplitude, w.shakePhase,    w.shakeOffset});
    // Each double is hashed by its exact bits, so 0.0 and -0.0, or two values one ulp apart, give
    // different hashes.
    for (const double f : w.viewFactors)
        h.add(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(f)));
}

// Programs kept by model clip: the map is ordered by address, which differs
// from run to run, so each list is hashed on its own and the results summed
// (order-free).
std::uint64_t clipProgramsHash(const RkWorld& w) {
    // Each list is hashed with a fresh hasher and the results are added with unsigned wraparound.
    // Because addition is order-free, the same lists stored under different clip addresses give
    // the same sum.
    std::uint64_t sum = 0;
    for (const auto& [clip, list] : w.clipPrograms) {
        StateHasher h;
        h.add(static_cast<std::int64_t>(list.size()));
        for (const game::ScriptProgram& p : list)
            addProgram(h, p);
        sum += h.h;
    }
    return sum;
}

// Gives -1 for a null pointer, so "no actor" cannot be confused with a real id.
std::int64_t actorIdOf(const RkActor* a) {
    return a != nullptr ? a->id : -1;
}

}  // namespace

// Uses the same field order as the world hash, but with a fresh hasher, so a single actor can be
// compared between runs on its own.
std::uint64_t rkActorHash(const RkActor& a) {
    StateHasher h;
    addActor(h, a);
    return h.h;
}

// Hashes the world in this order: collision surfaces, players and actors, slots, camera, banks and
// save, audio, emitters, templates, programs, caches, pads and fades, effects, text, and then the
// HUD.
std::uint64_t rkStateHash(const RkWorld& w) {
    StateHasher h;
    // Surface codes are the one part of the collision tables scripts write.
    h.add(static_cast<std::int64_t>(w.collision.surfaces.size()));
    for (const game::RkCollisionSurface& s : w.collision.surfaces) {
        addArray(h, s.words);
        h.add(s.code);
    }

    // The players go in without a count, and the actor list goes in after its size.
    for (const RkActor& p : w.players)
        addActor(h, p);
    h.add(static_cast<std::int64_t>(w.actors.size()));
    for (const RkActor& a : w.actors)
        addActor(h, a);
    // The slot limit and the number of slots come first, then one bool per slot.
    addValues(h, {w.slotLimit, static_cast<std::int64_t>(w.slotsUsed.size())});
    for (const bool used : w.slotsUsed)
        h.add(used);

    addValues(h, {w.edgeMask, w.summonTicks, w.summonCount, w.tickPlayer, w.activePlayer, w.tag22Flag});
    addCamera(h, w);
    addArray(h, w.varBank.bytes);
    addArray(h, w.save.bytes);
    addArray(h, w.checkpoint);
    addValues(h, {w.engineFlag, w.engineActorId, w.engineWordA, w.engineWordB, w.keySequencePos, w.hiddenMode,
                  w.lastPadButtons});
    addArray(h, w.buttonSequencePos);
    addArray(h, w.playerTimers);
    addArray(h, w.idleKey);
    addArray(h, w.idleKeyDefault);
    addValues(h, {w.pauseBlocked, w.gameOverCode, w.heldActorId, w.randomState, w.stickAverage});

    addAudio(h, w.audio);
    for (const game::Emitter& e : w.emitters)
        addEmitter(h, e);
    addValues(h, {static_cast<std::int64_t>(w.particlePool), w.pauseValue, w.pauseValueShown, w.pausedForHost,
                  w.musicRequest, w.musicStreamed, w.musicDone, w.frameStep, w.tickCount});
    for (const std::string& s : w.keyNamesP1)
        h.add(s);
    for (const std::string& s : w.keyNamesP2)
        h.add(s);
    h.add(w.summonResult);
    h.add(static_cast<std::int64_t>(w.unsupported.size()));
    for (const std::string& s : w.unsupported)
        h.add(s);
    h.add(static_cast<std::int64_t>(w.frameMap.size()));
    for (const auto& [k, v] : w.frameMap)
        addValues(h, {k, v});
    addValues(h, {w.worldZone, w.messageResult, w.variableScale});

    h.add(static_cast<std::int64_t>(w.actorTemplates.size()));
    for (const auto& [key, a] : w.actorTemplates) {
        h.add(key);
        addActor(h, a);
    }
    addPrograms(h, w.programs);
    // The unsigned sum is converted to int64 bit for bit, so nothing is lost.
    h.add(static_cast<std::int64_t>(clipProgramsHash(w)));
    h.add(static_cast<std::int64_t>(w.resourceTables.size()));
    for (const auto& [key, t] : w.resourceTables) {
        // Each resource table adds its key, its kind and its program count, then its programs.
        addValues(h, {key, t.kind, static_cast<std::int64_t>(t.programs.size())});
        for (const game::ScriptProgram& p : t.programs)
            addProgram(h, p);
    }
    // Each point adds its program count, then every selector with its program.
    h.add(static_cast<std::int64_t>(w.points.size()));
    for (const game::PointRecord& p : w.points) {
        h.add(static_cast<std::int64_t>(p.programs.size()));
        for (const game::SelectorProgram& sp : p.programs) {
            h.add(sp.selector);
            addProgram(h, sp.program);
        }
    }

    // The cached enumeration order, by actor id, and whether it is current.
    addValues(h, {w.activeCacheOwner == &w, static_cast<std::int64_t>(w.activeCache.size())});
    // A cache that is not current may hold actors that were removed since.
    if (w.activeCacheOwner == &w)
        for (const RkActor* a : w.activeCache)
            h.add(actorIdOf(a));
    // The script actor is hashed by its id, or by -1 when none is set.
    addValues(h, {w.nextActorId, w.actorSerial, actorIdOf(w.scriptActor), w.proxyPoolSize, w.claimCount,
                  w.activeLimit, w.markLimit});
    // Every frame state and its preset are hashed as a pair, in the map's key order.
    for (const auto& [state, preset] : w.messageFrameState)
        addValues(h, {state, preset});
    // The message text is hashed byte by byte through a span.
    h.addAll(std::span<const std::uint8_t>(w.messageText));
    addValues(h, {w.queuePriority, w.blinkCounter, w.pauseLatch, w.musicTimed, w.musicTrack, w.musicStartTick,
                  w.musicSaveByte});
    // The pads as the tick rebuilt them, the fade and the tick's spawn budget.
    for (const game::RkPadState& p : w.pads)
        addValues(h, {p.pressed, p.held, p.raw, p.prevHeld, p.prevRaw, p.axisX, p.axisY});
    // The fade fields and the spawn budget go in after the pads.
    addValues(h, {w.fadeState, w.fadeStep, w.fadeProgress, w.fadeLevel, w.fadeTimerSeen, w.spawnBudget});
    addArray(h, w.fadeRgb);

    // Follow camera and part-attached camera.

    // Player control, trigger boxes and key sequences.

    // Actor pass and zones.
    for (const game::VisibleZone& e : w.visibleZones)
        addValues(h, {e.zone, e.left, e.top, e.right, e.bottom});

    // Effects and shadows.
    {
        // The level effect's fields, including each component of lastLook, are followed by the
        // streak count and then every streak's offset, flag and points.
        const game::RkLevelEffect& le = w.levelEffect;
        addValues(
            h, {le.flags, le.current, le.goal, le.full, le.offsetA, le.offsetB, le.offsetC, le.streakLimit,
                le.lastLook.x, le.lastLook.y, le.lastLook.z, static_cast<std::int64_t>(le.streaks.size())});
        for (const game::RkStreak& s : le.streaks) {
            addArray(h, s.offset);
            h.add(s.isNew);
            addArray(h, s.previous);
            addArray(h, s.current);
        }
        h.add(static_cast<std::int64_t>(w.effectItems.size()));
        for (const game::EffectItem& e : w.effectItems) {
            h.add(e.kind);
            for (const game::V3& p : e.points)
                addValues(h, {p.x, p.y, p.z});
            addValues(h, {e.size, e.spin, e.resource, e.frame});
            addArray(h, e.tail);
            addArray(h, e.firstColour);
            addArray(h, e.secondColour);
        }
        // Shadow models are shared scene data: whether one is set is state.
        h.add(static_cast<std::int64_t>(w.shadows.size()));
        // Each shadow's placement is hashed component by component, together with its scale and
        // actor id.
        for (const game::ShadowItem& s : w.shadows)
            addValues(h,
                      {s.model != nullptr, s.placement.ground.x, s.placement.ground.y, s.placement.ground.z,
                       s.placement.tilt, s.placement.forwardTilt, s.scale, s.actorId});
    }

    // Message text and text boxes.
    h.add(static_cast<std::int64_t>(w.glyphs.size()));
    // The glyph count comes first, then each glyph's code, position and colour.
    for (const game::Glyph& g : w.glyphs)
        addValues(h, {g.code, g.glyph, g.x, g.y, g.colour, g.spare});
    h.add(static_cast<std::int64_t>(w.textBoxes.size()));
    for (const game::TextBoxRect& r : w.textBoxes)
        addValues(h, {r.x, r.y, r.width, r.height});
    h.add(static_cast<std::int64_t>(w.messageQueue.size()));
    for (const game::QueuedMessage& q : w.messageQueue)
        addValues(h, {q.actorId, q.message});

    // Sprite actors and the HUD.
    for (const game::HudSprite& s : w.hudSprites)
        addValues(h, {s.sprite, s.visible, s.x, s.y, s.width, s.height, s.sourceX, s.sourceY});
    for (const game::HudIcon& i : w.hudIcons) {
        addValues(h, {i.model, i.visible, i.x, i.y, i.depth, i.scale});
        addArray(h, i.angles);
    }
    // A single lambda hashes every HudMotion, so the HUD elements, the message frames and the ring
    // all share one field order.
    auto addMotion = [&h](const game::HudMotion& m) {
        addValues(h, {m.x, m.y, m.inPos, m.outPos, m.flags, m.maxSpeed, m.speed, m.accel, m.kick, m.brake});
    };
    for (const game::HudMotion& m : w.hudElements)
        addMotion(m);
    for (const game::HudMotion& m : w.messageFrames)
        addMotion(m);
    addMotion(w.ring);
    for (const game::HudGauge& g : w.gauges)
        addValues(h, {g.fillEntry, g.frameEntry, g.fill, g.hold, g.flags, g.offsetX, g.offsetY, g.maximum,
                      g.width, g.fillSprite, g.linked});
    for (const game::HudPoint& p : w.hudOffsets)
        addValues(h, {p.x, p.y});
    addArray(h, w.counterHold);
    addArray(h, w.spinAngles);
    addArray(h, w.spinSpeeds);
    addValues(h, {w.hudMode, w.hudReady, w.shownLives, w.shownCounter1, w.shownCounter2, w.shownSeconds,
                  w.clockTicks, w.gaugeTwoLatch, w.shownCharacter, w.switchTicks, w.switchBlocked,
                  w.characterOffset.x, w.characterOffset.y});
    // Each texture's width and height are hashed, in the order they are stored.
    for (const game::TextureSize& t : w.textureSizes)
        addValues(h, {t.width, t.height});

    // Class routines and state motion.

    // Damage, pushing, carrying, platforms and projectiles.

    return h.h;
}

// The hash is taken after the tick, so each entry in run records the state that pads a and b
// produced on that tick.
void tickRecorded(game::RkWorld& w, RecordedRun& run, const game::PadInput& a, const game::PadInput& b) {
    w.tick(a, b);
    run.add(rkStateHash(w));
}

}  // namespace tn::test
