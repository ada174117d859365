// State motion and steering of the second world's actors: what the current
// state record asks for each tick (turning toward a target, a wander heading,
// the pad's stick relative to the camera, swimming and flying attitudes,
// hover and lift) as a step in the actor's own axes, which the generic
// routine then turns into the world and hands to the collision move.
//
// Angles are 12-bit (4096 per turn) kept in 16-bit fields; every store into
// an angle or into the step keeps the low 16 bits, through fixed.h.
#include <algorithm>
#include <cstdlib>

#include "game/fixed.h"
#include "game/random.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/state_values.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Both buoyancy phase bits, cleared together at step 7 when the state has no buoyancy, so a state
// without buoyancy never hands a rising or diving phase to the next buoyant state.
constexpr std::uint32_t kBuoyancyPhases = kRkFlagsARising | kRkFlagsADiving;

// Masks over the pad's pressed word: any set bit of kLeftRight makes lr true and any set bit of
// kUpDown makes ud true. The bank, flight, swim and stick-turn steps read the stick axes only
// while the matching mask is pressed.
constexpr std::uint16_t kLeftRight = 0xa000;
constexpr std::uint16_t kUpDown = 0x5000;

// Hover height used when the low 16 bits of contactWord are 0. The probe reaches this height plus
// kHoverProbeExtra below the actor, with kHoverProbeMargin as its radius. With the default, the
// segment is 600 long.
constexpr std::int32_t kHoverDefault = 500;
constexpr std::int32_t kHoverProbeExtra = 100;
constexpr std::int32_t kHoverProbeMargin = 5;

// Adds v to component i of the step and keeps the low 16 bits, so 32760 + 10 becomes -32766
// instead of growing past the field.
void addStep(std::array<std::int32_t, 3>& step, std::size_t i, std::int64_t v) {
    step[i] = trunc16(static_cast<std::int64_t>(step[i]) + v);
}

// The same 16-bit wrap for angle i, so callers may pass sums that leave the 12-bit range.
void setAngle(RkActor& a, std::size_t i, std::int64_t v) {
    a.angles[i] = trunc16(v);
}

// A shift count from data: kept in 0..31.
unsigned shiftOf(std::int32_t k) {
    // A turnStep of 40 gives shift 31 and a negative one gives 0, so the later rel >> turnShift is
    // always a defined shift.
    return static_cast<unsigned>(std::clamp(k, 0, 31));
}

// Length of (sx, sy) through rootHalfEven of the summed squares; (3, 4) gives 5.
std::int32_t stickLength(std::int32_t sx, std::int32_t sy) {
    // Two squares of 32-bit values overflow a signed 64-bit sum: add them
    // unsigned and saturate.
    const std::uint64_t s = static_cast<std::uint64_t>(static_cast<std::int64_t>(sx) * sx) +
                            static_cast<std::uint64_t>(static_cast<std::int64_t>(sy) * sy);
    return rootHalfEven(static_cast<std::int64_t>(std::min<std::uint64_t>(s, INT64_MAX)));
}

// The stick's speed factor: w × speed × frameStep as an unsigned 32-bit value
// shifted right by 7; 1 when that gives 0.
std::int32_t stickSpeed(std::int32_t w, std::int32_t speed, std::int32_t frameStep) {
    // With w 128, speed 10 and frameStep 2: 2560 >> 7 = 20. The floor of 1 keeps a slight stick
    // push moving the actor.
    const auto k = static_cast<std::uint32_t>(wrapMul(wrapMul(w, speed), frameStep)) >> 7;
    return k == 0 ? 1 : static_cast<std::int32_t>(k);
}

}  // namespace

// Heading of the eye-to-look-at vector in the x-z plane, in the same angleFromDelta convention as
// the aim heading, so the stick and the cone steer relative to the view.
std::int32_t RkWorld::cameraHeading() const {
    return angleFromDelta(wrapSub(camLookA.x, camEye.x), wrapSub(camLookA.z, camEye.z));
}

namespace {

// The camera cone: a yaw within r of the camera's heading stays, any other
// is brought to the nearer edge. A negative rate centres the cone on the
// reverse heading; a variable reference's byte counts 32 units.
std::int32_t coneYaw(std::int32_t heading, const RkVarBank& bank, std::int32_t yaw, std::int32_t turnRate,
                     bool rateModulo) {
    // h in 0..4095. A positive rate with a bit in 0x6000 names a variable and is resolved through
    // the bank, then scaled by 32.
    std::int32_t h = heading & 0xfff;
    std::int32_t r = turnRate;
    if (r > 0 && (r & 0x6000) != 0)
        r = resolveStateValue(bank, r) * 32;
    // A negative rate turns the centre half a turn round and uses the rate's magnitude as the
    // half-width.
    if (r < 0) {
        h += 2048;
        r = -r;
    }
    // Only the turn step of step 15 passes rateModulo.
    if (rateModulo)
        r &= 0xfff;
    // The offset from h is clamped to ±r. For example, h 100, r 200 and yaw 500 give d 400,
    // clamped to 200, so the result is 300.
    const std::int32_t d = halfTurnRange(yaw - h);
    return (h + clampRange<std::int32_t>(d, -r, r)) & 0xfff;
}

}  // namespace

// Clamps the current yaw into the camera cone of the state's turnRate, stores it and returns it.
std::int16_t RkWorld::turnActor(RkActor& actor, const RkStateRec& state) {
    actor.angles[1] = trunc16(coneYaw(cameraHeading(), varBank, actor.angles[1], state.turnRate, false));
    return actor.angles[1];
}

// L is the step in the actor's own axes: 0 side, 1 vertical, 2 forward. Returns false only when
// step 18 fails to claim a slot; a null state and a stop return true. state is rewritten when the
// walk/run change at step 14 switches records.
bool RkWorld::applyStateMotion(RkActor& a, const RkStateRec*& state, bool carried,
                               std::array<std::int32_t, 3>& L) {
    if (state == nullptr)
        return true;
    // S follows any state change made below, so later steps read the new record's flags.
    const RkStateRec* S = state;
    // Each accessor re-reads the angle, so a step sees the yaw, pitch or bank an earlier setAngle
    // just stored (for example, the yaw turn after the bank in step 8).
    auto yaw = [&a] { return static_cast<std::int32_t>(a.angles[1]); };
    auto pitch = [&a] { return static_cast<std::int32_t>(a.angles[0]); };
    auto bank = [&a] { return static_cast<std::int32_t>(a.angles[2]); };
    auto resolved = [this](std::int32_t v) { return resolveStateValue(varBank, v); };

    // 1: stop.
    if ((S->motionFlags & kRkMotionStop) || (a.flagsA & kRkFlagsACameraHeld)) {
        // Stop leaves yaw and L untouched and runs no later step; pitch and bank are zeroed unless
        // either keep-attitude flag is set.
        if (!(S->stateFlags & kRkStateKeepAttitude) && !(a.collideFlags & kRkCollideKeepAttitude)) {
            a.angles[0] = 0;
            a.angles[2] = 0;
        }
        return true;
    }

    // The moveFlags bit picks which of the two pads steers this actor.
    const RkPadState& pad = pads[(a.moveFlags & kRkMovePad2) ? 1 : 0];
    const std::int32_t sx = pad.axisX, sy = pad.axisY;
    const bool lr = (pad.pressed & kLeftRight) != 0;
    const bool ud = (pad.pressed & kUpDown) != 0;
    const bool offCentre = sx != 0 || sy != 0;

    // 2: wander heading.
    if (S->motionFlags & kRkMotionWander) {
        // On expiry a new random heading request (0..4095) and a new timer (0..511) are drawn;
        // step 15 then eases toward that request.
        if (a.wanderTimer == 0) {
            a.desiredTurn = static_cast<std::int16_t>(randomDraw(randomState) & 0xfff);
            a.wanderTimer = static_cast<std::int16_t>(randomDraw(randomState) & 0x1ff);
        } else {
            a.wanderTimer = trunc16(a.wanderTimer - 1);
        }
    }

    // The shift of proportional turns toward a target.
    const unsigned turnShift =
        (S->stateFlags & kRkStateTurnShift) ? shiftOf(a.turnStep != 0 ? a.turnStep : 2) : 4u;

    // 3: aim at the target.
    if ((S->motionFlags & kRkMotionAim) && !carried) {
        // No selectable target means no aiming this tick.
        if (RkActor* t = selectActor(a, static_cast<std::uint16_t>(S->target))) {
            std::int32_t dx = wrapSub(t->position.x, a.position.x);
            std::int32_t dz = wrapSub(t->position.z, a.position.z);
            if (S->motionFlags & kRkMotionAimAway) {
                dx = wrapNeg(dx);
                dz = wrapNeg(dz);
            }
            const std::int32_t heading = angleFromDelta(dx, dz);
            if (S->motionFlags & kRkMotionAimSnap) {
                setAngle(a, 1, heading);
            } else {
                // rel is brought into (-2048, 2048]. With heading 100 and yaw 4000, the difference
                // -3900 becomes 196.
                std::int32_t rel = (heading < 0 ? heading + 4096 : heading) - (yaw() & 0xfff);
                if (rel <= -2048)
                    rel += 4096;
                else if (rel > 2048)
                    rel -= 4096;
                // A fixed turn moves exactly turnStep and leaves the yaw alone while the gap is
                // within ±turnStep.
                if (S->stateFlags & kRkStateFixedTurn) {
                    if (rel > a.turnStep)
                        setAngle(a, 1, yaw() + a.turnStep);
                    else if (rel < -a.turnStep)
                        setAngle(a, 1, yaw() - a.turnStep);
                } else {
                    // rel 196 with shift 4 requests 12. A gap under 16 is requested whole. A
                    // negative request is stored masked (-13 becomes 4083), which step 15 reads as
                    // a negative turn.
                    const std::int32_t q = rel >> turnShift;
                    a.desiredTurn = static_cast<std::int16_t>((q != 0 ? q : rel) & 0xfff);
                }
            }
            if ((S->stateFlags & kRkStateAimPitch) && !(S->motionFlags & kRkMotionAimAway)) {
                // Vertical gap to the target's box top plus 50, set against the horizontal
                // distance to give the elevation p. Pitch is stored as -p.
                const std::int64_t up =
                    static_cast<std::int64_t>(t->position.y) - a.position.y + 50 + t->boxHigh[1];
                const std::int32_t p = angleFromDelta(wrap32(up), stickLength(dx, dz));
                if (S->motionFlags & kRkMotionAimSnap) {
                    setAngle(a, 0, -static_cast<std::int64_t>(p));
                } else {
                    // The pitch gap to -p is taken signed and then closed by the same fixed or
                    // proportional rule as the yaw.
                    const std::int32_t rel = signedAngle(-p - pitch());
                    if (S->stateFlags & kRkStateFixedTurn) {
                        if (rel > a.turnStep)
                            setAngle(a, 0, pitch() + a.turnStep);
                        else if (rel < -a.turnStep)
                            setAngle(a, 0, pitch() - a.turnStep);
                    } else {
                        const std::int32_t q = rel >> turnShift;
                        setAngle(a, 0, pitch() + (q != 0 ? q : rel));
                    }
                }
            }
        }
    }

    // 4: side speed.
    if (S->stateFlags & kRkStateSideSpeed)
        addStep(L, 0, static_cast<std::int64_t>(resolved(S->param38)) * frameStep);

    // 5: hover over the ground with a bob.
    if (S->motionFlags & kRkMotionHover) {
        // Hover height from the low 16 bits of contactWord, read signed.
        std::int32_t h = static_cast<std::int16_t>(a.contactWord);
        if (h == 0)
            h = kHoverDefault;
        const std::int32_t lift = S->lift;
        std::int32_t base = L[1];
        // States that aim pitch skip the ground probe and get only the bob.
        if (!(S->stateFlags & kRkStateAimPitch)) {
            // The vertical correction is ((ground y - actor y) - h) >> 6, clamped to ±lift. With h
            // 500 and the ground 320 below, -180 >> 6 gives -3. With no ground in reach, it pushes
            // by +lift.
            const RkSegmentHit hit =
                collision.castSegment(a.position, V3{0, h + kHoverProbeExtra, 0}, kHoverProbeMargin, 0, {});
            std::int32_t v = lift;
            if (hit.hit)
                v = clampRange<std::int32_t>(wrapSub(wrapSub(hit.point.y, a.position.y), h) >> 6, -lift,
                                             lift);
            base = v + L[1];
        }
        // The phase advances 64 a tick, so one bob cycle takes 64 ticks. The offset is a sawtooth
        // from -lift/2 upward: lift 40 gives -20 at phase 0 and 19 at phase 4032.
        a.bobPhase = static_cast<std::uint16_t>((a.bobPhase + 64) & 0xfff);
        L[1] = trunc16(static_cast<std::int64_t>(base) +
                       ((static_cast<std::int32_t>(a.bobPhase) - 2048) * lift >> 12));
    }

    // 6: forward speed.
    if (S->motionFlags & kRkMotionForward)
        addStep(L, 2, static_cast<std::int64_t>(resolved(S->speed)) * frameStep);

    // 7.
    if (!(S->aimFlags & kRkAimBuoyancy))
        a.flagsA &= ~kBuoyancyPhases;

    // 8: bank-turn steering and the slope pitch.
    if (S->aimFlags & kRkAimBankTurn) {
        // Bank target sx·409 >> 7: sx 100 from level gives m 319, plus 3 gives 322. Then 80 + 20 =
        // 100, clamped to 50 a tick. The +3 on positive m offsets the shifts rounding down.
        std::int32_t b = signedAngle(bank());
        std::int32_t m = 0;
        if (lr) {
            m = ((sx * 409) >> 7) - b;
            setAngle(a, 1, yaw() + ((sx * 3) >> 12));
        } else {
            m = -b;
        }
        if (m > 0)
            m += 3;
        b += clampRange<std::int32_t>((m >> 2) + (m >> 4), -50, 50);
        if (std::abs(b) > 350)
            a.flagsC |= kRkFlagsCSteepBank;
        setAngle(a, 2, b);
        setAngle(a, 1, yaw() + ((b * 6) >> 7));
        if (S->stateFlags & kRkStateCameraCone)
            setAngle(a, 1, coneYaw(cameraHeading(), varBank, yaw(), S->turnRate, false));
        std::int32_t g = 0;
        // f is the ground normal's component along the heading. The pitch goal g comes from that
        // slope, and pitch closes a sixteenth of the signed gap each tick, +8 rounding.
        if ((a.flagsA & kRkFlagsAGround) && a.groundPolygonIndex >= 0 &&
            !(a.flagsC & kRkFlagsCNoSlopePitch) &&
            static_cast<std::size_t>(a.groundPolygonIndex) < collision.polygons.size()) {
            const auto& n = collision.polygons[static_cast<std::size_t>(a.groundPolygonIndex)].normal;
            const std::int32_t f = trunc16((cosAtAbs(yaw()) * n[2] + sinOf(yaw()) * n[0]) >> 12);
            g = -1024 - angleFromDelta(n[1], f);
        }
        setAngle(a, 0, pitch() + ((signedAngle(g - pitch()) + 8) >> 4));
    }

    // 9: analog attitude.
    if (S->aimFlags & kRkAimAnalog) {
        const std::int32_t b = signedAngle(bank());
        // Bank eases toward 4·sx by 300/4096 of the gap; sx 100 from level adds 29. Yaw follows
        // the new bank's sine, and pitch eases toward -4·sy the same way.
        const std::int32_t nb = b + (((4 * sx - b) * 300) >> 12);
        setAngle(a, 2, nb);
        setAngle(a, 1, yaw() + ((sinOf(a.angles[2]) * 24) >> 12));
        const std::int32_t p = signedAngle(pitch());
        setAngle(a, 0, p + (((-4 * sy - p) * 300) >> 12));
    }

    // 10: flight steering.
    if (S->aimFlags & kRkAimFlight) {
        // Flight banks toward 4·sx by m/8 + m/16, clamped to ±60. Yaw takes a direct stick part
        // plus the new bank·12 >> 7. Pitch closes a sixteenth toward -4·sy, clamped to ±22.
        const std::int32_t b = signedAngle(bank());
        std::int32_t m = -b;
        std::int32_t stickYaw = 0;
        if (lr) {
            m = 4 * sx - b;
            stickYaw = (sx * 14) >> 12;
        }
        if (m > 0)
            m += 7;
        const std::int32_t o = clampRange<std::int32_t>((m >> 3) + (m >> 4), -60, 60);
        setAngle(a, 2, b + o);
        setAngle(a, 1, yaw() + stickYaw + (((b + o) * 12) >> 7));
        const std::int32_t p = signedAngle(pitch());
        std::int32_t t = ud ? -4 * sy - p : -p;
        if (t > 0)
            t += 15;
        setAngle(a, 0, p + clampRange<std::int32_t>(t >> 4, -22, 22));
    }

    // 11: extra stick turn.
    if ((S->aimFlags & kRkAimStickTurn) && lr)
        setAngle(a, 1, yaw() + ((sx * 9) >> 5));

    // 12: climb pitch, from the time left of the climb and the rise speed.
    if ((S->aimFlags & kRkAimClimb) && a.climbTime != 0) {
        // f = (16c - vy)·4096 / 32c, clamped to 0..4096, blends pitch from cw (f 0) to -1024 (f
        // 4096). With c 10 and vy 0, f is 2048, halfway.
        const std::int32_t c = a.climbTime;
        const std::int32_t vy = static_cast<std::int16_t>(a.velocity[1]);
        const std::int32_t num = wrapShl(wrapSub(16 * c, vy), 12);
        const auto f =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(checkedDiv(num, 32 * c, 0), 0, 4096));
        const std::int32_t cw = static_cast<std::int16_t>(a.contactWord);
        setAngle(a, 0, cw + ((f * (-cw - 1024)) >> 12));
    }

    // m is the turn request handed to step 15, where -1 means none. d stays 0 unless the camera
    // stick path measures a deflection.
    std::int32_t m = a.desiredTurn;
    const bool stickSteering = (S->stateFlags & kRkStateStick) != 0;
    std::int32_t d = 0;  // stick deflection, for the lift

    if (S->aimFlags & kRkAimBuoyancy) {
        // 13: buoyancy model.
        const std::int32_t v = static_cast<std::int16_t>(a.velocity[1]);
        std::int32_t u = v;
        bool dive = false;
        // A surface hit is consumed here and starts a dive unless the state swims.
        if (a.flagsA & kRkFlagsASurfaceHits) {
            a.flagsA &= ~kRkFlagsASurfaceHits;
            dive = !(S->aimFlags & kRkAimSwim);
        }
        bool diveRule = false;
        if (dive) {
            a.flagsA |= kRkFlagsADiving | kRkFlagsANoGravity;
            diveRule = true;
        } else {
            a.flagsA |= kRkFlagsANoGravity;
            if (a.flagsA & kRkFlagsADiving) {
                diveRule = true;
            } else if (a.flagsA & kRkFlagsARising) {
                // Rising: deeper than 80 speeds upward by 160 a tick, to at most -480 (0 becomes
                // -160). Shallower than 20 stops and ends the phase. Between, it settles at -80.
                if (a.zoneDepth > 80) {
                    u = v < -320 ? -480 : v - 160;
                } else if (a.zoneDepth < 20) {
                    u = 0;
                    a.flagsA &= ~kRkFlagsARising;
                } else {
                    u = v < -159 ? v + 80 : -80;
                }
            } else if (S->aimFlags & kRkAimDivePitch) {
                // Nose down 40 a tick to -800, and the forward step is replaced by the state
                // speed.
                setAngle(a, 0, std::max(signedAngle(pitch() - 40), -800));
                u = v;
                L[2] = trunc16(static_cast<std::int64_t>(resolved(S->speed)) * frameStep);
            } else if (S->aimFlags & kRkAimSwim) {
                setAngle(a, 1, yaw() + ((sx * 5) >> 4));
                if (S->motionFlags & kRkMotionSpeedWhileSteering)
                    setAngle(a, 1, yaw() + ((sx * 3) >> 5));
                const std::int32_t c = bank() & 0xfff;
                std::int32_t nb = 0;
                // Bank and pitch are handled in two halves of the 12-bit circle so each moves
                // toward level by 12 (bank) or 10 (pitch) without the stick. A stored bank of 4000
                // becomes -84. Results are clamped to ±512 and ±800.
                if (c <= 2048)
                    nb = lr ? c + (sx >> 2) : std::max(c - 12, 0);
                else
                    nb = lr ? c + (sx >> 2) - 4096 : (c < 4085 ? c - 4084 : 0);
                setAngle(a, 2, clampRange<std::int32_t>(nb, -512, 512));
                const std::int32_t q = pitch() & 0xfff;
                std::int32_t np = 0;
                if (q <= 2048)
                    np = ud ? q - ((sy * 9) >> 5) : std::max(q - 10, 0);
                else
                    np = ud ? q - ((sy * 9) >> 5) - 4096 : (q < 4087 ? q - 4086 : 0);
                setAngle(a, 0, clampRange<std::int32_t>(np, -800, 800));
                L[2] = trunc16(static_cast<std::int64_t>(resolved(S->speed)) * frameStep);
                u = v;
            } else {
                u = v;
                // Deeper than 30 pushes upward by 160. Otherwise an upward speed slows by 80 a
                // tick until it reaches 0.
                if (a.zoneDepth > 30)
                    u = v < 0 ? -160 : v - 160;
                else if (v < 0)
                    u = v < -79 ? v + 80 : 0;
                if (stickSteering) {
                    if (offCentre) {
                        const std::int32_t w = std::min(stickLength(sx, sy), 128);
                        // The average moves an eighth of the way toward w: from 0 with w 128 it
                        // becomes 16.
                        stickAverage = wrapSub(stickAverage, wrapSub(stickAverage, w) >> 3);
                        // Camera-relative stick heading minus yaw, clamped to ±256, becomes the
                        // turn request. Speed falls linearly as that turn widens.
                        const std::int32_t t = clampRange<std::int32_t>(
                            signedAngle(cameraHeading() + angleFromDelta(sx, sy) - yaw()), -256, 256);
                        a.desiredTurn = static_cast<std::int16_t>(t);
                        if (S->motionFlags & kRkMotionSpeedWhileSteering) {
                            const std::int64_t k = stickSpeed(w, resolved(S->speed), frameStep);
                            addStep(L, 2, ((2048 - std::abs(t)) * k) >> 11);
                        }
                    }
                } else {
                    // Without stick steering the stick turns yaw directly by sx/4.
                    setAngle(a, 1, yaw() + (sx >> 2));
                    if (S->motionFlags & kRkMotionSpeedWhileSteering)
                        setAngle(a, 1, yaw() + ((sx * 3) >> 5));
                    L[2] = trunc16(static_cast<std::int64_t>(resolved(S->speed)) * frameStep);
                }
            }
        }
        if (diveRule) {
            // A dive loses 240 a tick below 640 and 3/8 of the speed above: 800, 500, 260, 20,
            // then -220, which switches to rising.
            u = v - (v < 640 ? 240 : (v * 3) >> 3);
            if (u < 1) {
                a.flagsA &= ~kRkFlagsADiving;
                a.flagsA |= kRkFlagsARising;
            }
        }
        a.velocity[1] = trunc16(u);
        if (!(S->aimFlags & kRkAimDivePitch) &&
            !((S->motionFlags & kRkMotionSpeedWhileSteering) && (S->aimFlags & kRkAimSwim))) {
            // Level out the short way: the angles are taken signed (a bank
            // stored as 4000 is 96 below level, and the stick steering
            // stores banks that way), as the turn step eases the pitch.
            setAngle(a, 0, towardZero(signedAngle(pitch()), 24));
            setAngle(a, 2, towardZero(signedAngle(bank()), 16));
        }
        // Read back, since the stick steering above may have replaced the request.
        m = a.desiredTurn;
    } else if (!stickSteering) {
        // 14: no buoyancy, no stick steering.
        if (S->motionFlags & kRkMotionSpeedWhileSteering)
            addStep(L, 2, static_cast<std::int64_t>(resolved(S->speed)) * frameStep);
        m = a.desiredTurn;
        if (!(S->stateFlags & kRkStateKeepAttitude) && !(a.flagsA & kRkFlagsAJumped) &&
            !(a.collideFlags & kRkCollideKeepAttitude) && !(S->aimFlags & kRkAimOwnsAttitude)) {
            // The bank loses a quarter a tick.
            const std::int32_t c = bank() & 0xfff;
            // A bank of 4000 (96 below level) becomes -72. Positive banks under 4 snap to 0.
            if (c <= 2048)
                setAngle(a, 2, (c >> 2) == 0 ? 0 : c - (c >> 2));
            else
                setAngle(a, 2, c - (c >> 2) - 3072);
        }
    } else if (offCentre) {
        // 14: stick steering relative to the camera.
        d = stickLength(sx, sy);
        // w caps the deflection at 128. A deflection above 119 selects the run record and anything
        // else the walk record, re-selected only when transitionCount differs.
        const std::int32_t w = std::min(d, 128);
        stickAverage = wrapSub(stickAverage, wrapSub(stickAverage, w) >> 3);
        if (S->stateFlags & kRkStateWalkRun) {
            const std::uint16_t run = d > 119 ? 1 : 0;
            if (a.transitionCount != run) {
                changeState(a, 0x4000000u | run);
                if (const RkStateRec* now = currentState(a))
                    S = now;
                state = S;
                a.attachPartIndex = -1;
            }
        }
        if ((S->stateFlags & kRkStateStride) && a.model != nullptr) {
            // Walking below 120 advances the stride by w·4369 >> 12, slightly more than w. The
            // clip period is half the clip resolution times (5 - s/32), so stride 128 from 0 gives
            // one half-resolution. The counter keeps s mod 32.
            const std::int32_t stride = ((S->stateFlags & kRkStateWalkRun) && d < 120) ? (w * 4369) >> 12 : w;
            const std::int32_t s = a.strideCounter + stride;
            if (a.pose.clip != nullptr)
                a.pose.period = static_cast<std::uint8_t>(
                    static_cast<std::uint32_t>((a.pose.clip->resolution >> 1) * (5 - (s >> 5))));
            a.strideCounter = static_cast<std::int16_t>(s & 31);
        }
        const std::int64_t k = stickSpeed(w, resolved(S->speed), frameStep);
        // Carried actors keep their pending request and get no camera steering.
        if (carried) {
            m = a.desiredTurn;
        } else {
            // rel is the gap from yaw to the camera-relative stick heading. The bank eases toward
            // rel/8 by at most 120 a tick.
            const std::int32_t t = halfTurnRange(cameraHeading() + angleFromDelta(sx, sy));
            setAngle(a, 1, halfTurnRange(yaw()));
            const std::int32_t rel = halfTurnRange(t - yaw());
            if (!(S->stateFlags & kRkStateNoBankEase)) {
                const std::int32_t b = signedAngle(bank());
                const std::int32_t e = clampRange<std::int32_t>(signedAngle((rel >> 3) - b), -120, 120);
                setAngle(a, 2, (b + e) & 0xfff);
            }
            a.desiredTurn = static_cast<std::int16_t>(rel);
            if (S->motionFlags & kRkMotionSpeedWhileSteering) {
                const std::int64_t n = (2048 - std::abs(rel)) * k;
                // Forward step (2048 - |rel|)·k / 2048, rounded up: k 20 gives 20 at rel 0 and 10
                // at rel 1024.
                addStep(L, 2, (n + 2047) / 2048);
            }
            m = rel;
        }
    } else {
        // With the stick centred, the average decays by an eighth a tick.
        stickAverage = wrapSub(stickAverage, stickAverage >> 3);
        m = a.desiredTurn;
    }

    // 15: the turn step, a quarter of the request at a time.
    const bool pitchEases = !(S->aimFlags & kRkAimOwnsAttitude) && !(a.collideFlags & kRkCollideKeepAttitude);
    // No pending turn: only the pitch relaxes toward level, by 20 a tick.
    if (m == -1) {
        if (!(S->stateFlags & kRkStateAimPitch) && pitchEases)
            setAngle(a, 0, towardZero(signedAngle(pitch()), 20));
    } else {
        // m 400 turns 100 and leaves 300, then 75 of that, and so on until under 4 it turns the
        // rest and stores -1. m 4083 turns -4.
        const std::int32_t q = m <= 2048 ? m >> 2 : (m - 4096) >> 2;
        a.desiredTurn = q != 0 ? trunc16(m - q) : std::int16_t{-1};
        std::int32_t c = q != 0 ? q : m;
        // The cone check works on the would-be yaw and returns the allowed turn.
        if (S->stateFlags & kRkStateCameraCone)
            c = coneYaw(cameraHeading(), varBank, yaw() + c, S->turnRate, true) - yaw();
        c = signedAngle(c);
        // Fixed turns cap each tick at ±turnStep.
        if (S->stateFlags & kRkStateFixedTurn)
            c = clampRange<std::int32_t>(c, -a.turnStep, a.turnStep);
        setAngle(a, 1, yaw() + c);
        if (!(S->stateFlags & kRkStateAimPitch) && pitchEases)
            setAngle(a, 0, towardZero(signedAngle(pitch()), 20));
    }

    // 16: lift.
    if (S->motionFlags & kRkMotionLift) {
        // Lift pushes upward (negative y). Under stick steering it is scaled by the deflection
        // d/128 and applied only while the stick is off centre.
        const std::int64_t lift = static_cast<std::int64_t>(resolved(S->lift)) * frameStep;
        if (!stickSteering)
            addStep(L, 1, -lift);
        else if (offCentre)
            addStep(L, 1, -((lift * std::min(d, 127)) >> 7));
    }

    // 17: face the camera.
    if ((S->stateFlags & kRkStateFaceCamera) && !carried)
        setAngle(a, 1, angleFromDelta(wrapSub(camEye.x, a.position.x), wrapSub(camEye.z, a.position.z)));

    // 18: claim a unit.
    if ((S->stateFlags & kRkStateClaim) && !claimSlot(a))
        return false;

    // 19.
    if (!(a.flagsA & kRkFlagsAGround) && !(S->aimFlags & kRkAimOwnsBank) &&
        !(S->stateFlags & kRkStateKeepAttitude) && !(a.collideFlags & kRkCollideKeepAttitude))
        a.angles[2] = 0;

    // 20: orbit the parent. A flat parent (boxHigh.x 0) gives no orbit speed.
    if (S->motionFlags & kRkMotionOrbit) {
        // Orbit speed is param38·frameStep·128 over the parent's half-width. The offset is rebuilt
        // on a circle of about boxHigh.x + 10: half-width 90 at angle 0 puts it about 100 out
        // along z.
        if (RkActor* p = carrierOf(a)) {
            a.contactWord2 = 12;
            const std::int64_t num = static_cast<std::int64_t>(resolved(S->param38)) * frameStep * 128;
            const auto omega = static_cast<std::int32_t>(checkedDiv(num, p->boxHigh[0], 0));
            const std::int32_t ang = angleFromDelta(a.attachOffset[0], a.attachOffset[2]) + omega;
            a.attachYaw = trunc16(ang + 2048);
            const std::int32_t r = trunc16((static_cast<std::int32_t>(p->boxHigh[0]) + 10) * 64);
            a.attachOffset[0] = ((sinOf(ang) * r >> 12) + 32) >> 6;
            a.attachOffset[2] = ((cosAtAbs(ang) * r >> 12) + 32) >> 6;
            // y grows downward: a child whose top rises above the parent's top loses its upward
            // step. A child whose bottom passes below the parent's bottom gets gravity back and is
            // detached.
            if (static_cast<std::int64_t>(a.boxHigh[1]) + a.attachOffset[1] < p->boxHigh[1]) {
                if ((S->motionFlags & kRkMotionLift) && S->lift > 0)
                    L[1] = 0;
                a.contactWord2 = 8;
            } else if (p->boxLow[1] < static_cast<std::int64_t>(a.boxLow[1]) + a.attachOffset[1]) {
                a.flagsA &= ~kRkFlagsANoGravity;
                detachActor(a);
            }
        }
    }
    // Reached by every path that did not fail the claim.
    return true;
}

}  // namespace tn::game
