#pragma once
// The flag bits of the second world's actors, one block per flag word: the
// three level-given words of tag 22 (`kindFlags`, `moveFlags`,
// `collideFlags`), the three status words (`flagsA`, `flagsB`, `flagsC`), the
// three words of a state record (`motionFlags`, `stateFlags`, `aimFlags`)
// and `cullFlags`. The movement bodies copy the three level-given words, so
// the movement mathematics reads the same bits under the same names.
//
// One name per bit of a word. Where the world gives a bit more than one use,
// the name is the use the actor record is known by and the comment lists the
// others. Masks of several bits are here when more than one file needs them;
// a mask that only one file tests is built there from these bits.
#include <cstdint>

namespace tn::game {

// ---- kindFlags (tag 22, u32 at 0) ----------------------------------------
inline constexpr std::uint32_t kRkKindCapsule = 0x1;  // body shape: capsule
// Blocking kinds: actors of these kinds stop a mover, block the blocker probe
// and are dropped from a carrier that stops carrying.
inline constexpr std::uint32_t kRkKindBlockingKinds = 0x2802;
// The blocking-kind bit that the carry search gives the first player for the
// duration of the search.
inline constexpr std::uint32_t kRkKindBlocker = 0x2000;
// The rider kinds dropped when a mover lands on its carrier.
inline constexpr std::uint32_t kRkKindRiderKindsOnLanding = 0x2800;
// A platform others can stand on; its carrying frame's turn is measured each
// tick, and a probe keeps such an ancestor of its own body.
inline constexpr std::uint32_t kRkKindPlatform = 0x8;
inline constexpr std::uint32_t kRkKindSphere = 0x10;           // body shape: sphere
inline constexpr std::uint32_t kRkKindPublishesFrames = 0x20;  // frames go to frameMap, box kept
inline constexpr std::uint32_t kRkKindCanBeHurt = 0x80;
// Collides with other bodies. The actor pass marks only actors of this kind
// (a marked body is solid for other movers), and probes that look for solid
// bodies include it.
inline constexpr std::uint32_t kRkKindCollides = 0x100;
inline constexpr std::uint32_t kRkKindUndying = 0x200;       // health below 1 does not kill
inline constexpr std::uint32_t kRkKindSpheresOnly = 0x400;   // body pass by spheres only
inline constexpr std::uint32_t kRkKindHasVariants = 0x1000;  // the actor pass resets its variant
inline constexpr std::uint32_t kRkKindPushable = 0x4000;
inline constexpr std::uint32_t kRkKindLandable = 0x10000;  // a mover landing on it is handled
inline constexpr std::uint32_t kRkKindBox = 0x40000;       // body shape: oriented box
// A sprite actor, animated by the sprite player instead of a model; its body
// gets no stored rotation.
inline constexpr std::uint32_t kRkKindSprite = 0x200000;
inline constexpr std::uint32_t kRkKindTriggerBoxes = 0x1000000;  // runs the trigger boxes every tick
// Never marked by the actor pass; for the movement mathematics a candidate
// filter (mirrored into the proxy).
inline constexpr std::uint32_t kRkKindNeverMarked = 0x2000000;
// A player character (Lepo, Vork): the player-switch actor of the actor pass,
// a wide matcher of the trigger boxes, the camera's own class for the camera
// sweep and a candidate class for the movement mathematics.
inline constexpr std::uint32_t kRkKindPlayerCharacter = 0x4000000;
inline constexpr std::uint32_t kRkKindFootProbe = 0x08000000;       // adds the foot probe
inline constexpr std::uint32_t kRkKindCandidateClass = 0x10000000;  // movement candidate class
inline constexpr std::uint32_t kRkKindMirrored = 0x40000000;        // mirrored into the proxy

// ---- moveFlags (tag 22, u32 at 4) ----------------------------------------
inline constexpr std::uint32_t kRkMoveFinishedBySelector21 = 0x2;
inline constexpr std::uint32_t kRkMoveFocusNear = 0x4;     // camera focus (class 16) when near
inline constexpr std::uint32_t kRkMoveFocusAlways = 0x10;  // camera focus (class 16) always
inline constexpr std::uint32_t kRkMoveCameraTrack = 0x40;  // with class 14: a camera track path
inline constexpr std::uint32_t kRkMoveDrivesHealthBar = 0x200;
inline constexpr std::uint32_t kRkMovePad1 = 0x400;  // driven by pad 1
inline constexpr std::uint32_t kRkMovePad2 = 0x800;  // driven by pad 2
inline constexpr std::uint32_t kRkMovePads = kRkMovePad1 | kRkMovePad2;
inline constexpr std::uint32_t kRkMoveBoxAsSphere = 0x2000;  // a box sweeps as a sphere against polygons
inline constexpr std::uint32_t kRkMoveBlocksLepo = 0x10000;
inline constexpr std::uint32_t kRkMoveBlocksVork = 0x40000;
// Keeps an ancestor as a body candidate; makes a box body a ledge to hang from.
inline constexpr std::uint32_t kRkMoveKeepsAncestor = 0x100000;
inline constexpr std::uint32_t kRkMoveLiftHalfHeight = 0x4000000;  // sprite box: y rises by half
inline constexpr std::uint32_t kRkMoveRunsWhilePaused = 0x40000000;

// ---- collideFlags (tag 22, u32 at 8) -------------------------------------
inline constexpr std::uint32_t kRkCollidePrimary = 0x1;          // primary body when stood on
inline constexpr std::uint32_t kRkCollideKeptThroughSave = 0x4;  // removal kept through a save bit
inline constexpr std::uint32_t kRkCollideSetSavedCamera = 0x20;  // part camera also sets the saved points
inline constexpr std::uint32_t kRkCollideSmoothCamera = 0x40;    // part camera eases toward its points
inline constexpr std::uint32_t kRkCollideStopsAtWalls = 0x80;
inline constexpr std::uint32_t kRkCollideBouncy = 0x800;         // bouncy floor slide
inline constexpr std::uint32_t kRkCollideKeepAttitude = 0x1000;  // pitch and bank not eased back
inline constexpr std::uint32_t kRkCollideNoLevel = 0x2000;       // no level collision
inline constexpr std::uint32_t kRkCollideCallback = 0x4000;      // call the sweep callback
// Runs the box sensors (and widens the body query); a box body of this kind
// is sensed.
inline constexpr std::uint32_t kRkCollideSensors = 0x10000;
inline constexpr std::uint32_t kRkCollideHeadOnPartner = 0x80000;
inline constexpr std::uint32_t kRkCollideBankBeforePitch = 0x100000;  // angle order of the body matrix
inline constexpr std::uint32_t kRkCollideCandidateClass = 0x400000;
inline constexpr std::uint32_t kRkCollideStopOnContact = 0x800000;
inline constexpr std::uint32_t kRkCollideFilter = 0x1000000;  // candidate filter
// The actor's own surface groups: level polygons of these groups stop its
// probes (as permission bits 0x10..0x80).
inline constexpr std::uint32_t kRkCollideSurfaceGroups = 0xf0000000;

// ---- flagsA (status word A; eventWords[0] selects its event bits) --------
// The low bits are the ground-contact results of the collision move.
inline constexpr std::uint32_t kRkFlagsAOnGround = 0x1;
inline constexpr std::uint32_t kRkFlagsAGround = 0x2;
inline constexpr std::uint32_t kRkFlagsAWall = 0x4;
inline constexpr std::uint32_t kRkFlagsAOnActor = 0x8;    // standing on (attached to) an actor
inline constexpr std::uint32_t kRkFlagsALandedOn = 0x10;  // another actor landed on it
inline constexpr std::uint32_t kRkFlagsAFalling = 0x20;
inline constexpr std::uint32_t kRkFlagsANotMoving = 0x100;
inline constexpr std::uint32_t kRkFlagsANoGravity = 0x200;
inline constexpr std::uint32_t kRkFlagsAGroundNotRising = 0x400;
// The surface results that a state change or a buoyancy step clears.
inline constexpr std::uint32_t kRkFlagsASurfaceHits =
    kRkFlagsAOnGround | kRkFlagsAFalling | kRkFlagsAGroundNotRising;
inline constexpr std::uint32_t kRkFlagsAHarmful = 0x1000;
inline constexpr std::uint32_t kRkFlagsAFinished = 0x2000;  // the tick removes the actor
inline constexpr std::uint32_t kRkFlagsAHeld = 0x8000;
inline constexpr std::uint32_t kRkFlagsAThrown = 0x10000;
inline constexpr std::uint32_t kRkFlagsAJumped = 0x80000;  // jump impulse given this tick
inline constexpr std::uint32_t kRkFlagsATouchingBlocker = 0x200000;
inline constexpr std::uint32_t kRkFlagsADropped = 0x400000;
inline constexpr std::uint32_t kRkFlagsARising = 0x800000;   // buoyancy phase
inline constexpr std::uint32_t kRkFlagsADiving = 0x1000000;  // buoyancy phase
inline constexpr std::uint32_t kRkFlagsADead = 0x2000000;    // on a player: the player is down
inline constexpr std::uint32_t kRkFlagsAHitByOther = 0x4000000;
inline constexpr std::uint32_t kRkFlagsAHitByPlayer = 0x8000000;
inline constexpr std::uint32_t kRkFlagsAHitBits = kRkFlagsAHitByOther | kRkFlagsAHitByPlayer;
inline constexpr std::uint32_t kRkFlagsASummoned = 0x10000000;  // partner summon event
inline constexpr std::uint32_t kRkFlagsACameraHeld = 0x80000000;

// ---- flagsB (status word B; eventWords[1]) -------------------------------
// The engine does not draw the actor: the actor pass sets it for culled
// actors, and markRidingOnPlayer for an actor riding on the active player.
inline constexpr std::uint32_t kRkFlagsBRidingOrHidden = 0x4;
inline constexpr std::uint32_t kRkFlagsBShallow = 0x20;         // shallow in a depth zone
inline constexpr std::uint32_t kRkFlagsBInDepthZone = 0x40;     // also: the camera looks at it without height
inline constexpr std::uint32_t kRkFlagsBStateBit1000 = 0x800;   // copy of stateFlags 0x1000
inline constexpr std::uint32_t kRkFlagsBStateBit2000 = 0x1000;  // copy of stateFlags 0x2000
// The class routine has run its first-tick step; the actor pass then uses the
// precise box test and the level of detail.
inline constexpr std::uint32_t kRkFlagsBStarted = 0x8000;
// Selector 10's stored player: the first or the second player character.
inline constexpr std::uint32_t kRkFlagsBChoseFirst = 0x1000000;
inline constexpr std::uint32_t kRkFlagsBChoseSecond = 0x2000000;
inline constexpr std::uint32_t kRkFlagsBPlayerChoice = kRkFlagsBChoseFirst | kRkFlagsBChoseSecond;
inline constexpr std::uint32_t kRkFlagsBForcedHit = 0x40000000;

// ---- flagsC (status word C; eventWords[2]) -------------------------------
inline constexpr std::uint32_t kRkFlagsCNoSlopePitch = 0x2;
inline constexpr std::uint32_t kRkFlagsCNoRoutineTicks = 0x20;  // routineTicks stand still
inline constexpr std::uint32_t kRkFlagsCSwitching = 0x100;      // player switch, during its step only
inline constexpr std::uint32_t kRkFlagsCRecovering = 0x200;
inline constexpr std::uint32_t kRkFlagsCShadeOn = 0x1000;  // standing on a shading surface
inline constexpr std::uint32_t kRkFlagsCParticleTouched = 0x4000;
inline constexpr std::uint32_t kRkFlagsCSteepBank = 0x10000;
inline constexpr std::uint32_t kRkFlagsCHitByVork = 0x20000;

// ---- motionFlags (state record +16) --------------------------------------
inline constexpr std::uint32_t kRkMotionStop = 0x1;
inline constexpr std::uint32_t kRkMotionSpeedWhileSteering = 0x2;
inline constexpr std::uint32_t kRkMotionFinishAtEnd = 0x4;  // finished at the end of its clip or step
inline constexpr std::uint32_t kRkMotionEndOnGround = 0x80;
inline constexpr std::uint32_t kRkMotionOrbit = 0x200;  // orbit the parent
inline constexpr std::uint32_t kRkMotionLift = 0x800;
inline constexpr std::uint32_t kRkMotionAimAway = 0x2000;  // with kRkMotionAim: turn away from the target
inline constexpr std::uint32_t kRkMotionAim = 0x3000;      // aim at the target
inline constexpr std::uint32_t kRkMotionAimSnap = 0x4000;  // snap to the aim heading
inline constexpr std::uint32_t kRkMotionJump = 0x8000;
inline constexpr std::uint32_t kRkMotionForward = 0x400000;  // forward speed
inline constexpr std::uint32_t kRkMotionCollide = 0x800000;
inline constexpr std::uint32_t kRkMotionWander = 0x4000000;
inline constexpr std::uint32_t kRkMotionPushProbe = 0x08000000;
inline constexpr std::uint32_t kRkMotionHover = 0x20000000;

// ---- stateFlags (state record +20) ---------------------------------------
inline constexpr std::uint32_t kRkStateBlockerAhead = 0x2;
inline constexpr std::uint32_t kRkStateNoBankEase = 0x4;  // no bank easing while stick steering
inline constexpr std::uint32_t kRkStateFaceCamera = 0x10;
inline constexpr std::uint32_t kRkStateTurnShift = 0x20;  // turn shift taken from turnStep
inline constexpr std::uint32_t kRkStateCameraCone = 0x40;
inline constexpr std::uint32_t kRkStateClaim = 0x100;  // needs a claim unit
inline constexpr std::uint32_t kRkStateCameraTarget = 0x200;
inline constexpr std::uint32_t kRkStateFixedTurn = 0x400;
inline constexpr std::uint32_t kRkStateSideSpeed = 0x10000;
inline constexpr std::uint32_t kRkStateRootMotion = 0x20000;
// Aim the pitch at the target, keep the pitch, hover without the ground probe.
inline constexpr std::uint32_t kRkStateAimPitch = 0x200000;
inline constexpr std::uint32_t kRkStateKeepAttitude = kRkStateAimPitch | kRkStateNoBankEase;
inline constexpr std::uint32_t kRkStateDepthZones = 0x800000;  // runs the trigger boxes
inline constexpr std::uint32_t kRkStateWalkRun = 0x4000000;    // walk/run by stick deflection
inline constexpr std::uint32_t kRkStateStride = 0x8000000;     // animation rate follows the stick
inline constexpr std::uint32_t kRkStateStick = 0x80000000;     // stick steering

// ---- aimFlags (state record +24) -----------------------------------------
inline constexpr std::uint32_t kRkAimBuoyancy = 0x1;
inline constexpr std::uint32_t kRkAimSwim = 0x2;
inline constexpr std::uint32_t kRkAimDivePitch = 0x4;
inline constexpr std::uint32_t kRkAimAnalog = 0x8;
inline constexpr std::uint32_t kRkAimClimb = 0x10;
inline constexpr std::uint32_t kRkAimBankTurn = 0x80;
inline constexpr std::uint32_t kRkAimStickTurn = 0x800;
inline constexpr std::uint32_t kRkAimFlight = 0x1000;
// The steering modes that own the pitch and the bank.
inline constexpr std::uint32_t kRkAimOwnsAttitude = kRkAimAnalog | kRkAimBankTurn | kRkAimFlight;
inline constexpr std::uint32_t kRkAimOwnsBank = kRkAimOwnsAttitude | kRkAimBuoyancy;
// The actor casts no blob shadow and carries no part camera in this state.
inline constexpr std::uint32_t kRkAimNoShadowOrPartCamera = 0x20000;

// ---- cullFlags (tag 57; 0 = always active) -------------------------------
inline constexpr std::uint16_t kRkCullZone = 0x01;
inline constexpr std::uint16_t kRkCullDistance = 0x02;
inline constexpr std::uint16_t kRkCullCorners = 0x04;  // box corners in the frustum test
inline constexpr std::uint16_t kRkCullFrustum = 0x08;
inline constexpr std::uint16_t kRkCullKeepOutsideFrustum = 0x10;
inline constexpr std::uint16_t kRkCullAlwaysAsleep = 0x20;
inline constexpr std::uint16_t kRkCullKeepWhenCulled = 0x40;
inline constexpr std::uint16_t kRkCullLevelOfDetail = 0x400;
inline constexpr std::uint16_t kRkCullHiddenWithParent = 0x4000;

// `spriteFlags` holds the pose's status bits (kPose* of scene/pose.h): the
// sprite player keeps a sprite's sequence as the pose player keeps a clip.
// The flag word of a pose node has its names there too (kNode*).

}  // namespace tn::game
