// Moving platforms (one behaviour driven by a motion word: rotating, rocking,
// seesaw, sinking and rising, elevator, slider, oscillators, conveyors) and
// pendulums (a chain of model nodes swinging about x).
//
// Platform fields: `param` speed, `param2` amplitude, distance or turn rate,
// `state` the set-up marker (-1 until the first update), `phase` the motion
// phase (4096 per turn), `lowLimit`/`highLimit` the vertical travel (y grows
// downward: `highLimit` is the lower position), `home` the motion centre.
// The player rides a platform through its local offset on it
// (`player.local`), which the seesaw and the conveyors change.
//
// Values from the level (speeds, amplitudes, box edges) are 16-bit and may be
// anything: products wrap modulo 2^32 as the game's registers did, and the
// seesaw's divisions are made in 64 bits (a wrapped -2^31 divided by -1 has
// no 32-bit quotient) and wrapped back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/enemy_flags.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Motion words of the dispatch.
constexpr std::uint32_t kMotionSeesaw = 0x1;
constexpr std::uint32_t kMotionRotate = 0x2;
constexpr std::uint32_t kMotionSink = 0x4;
constexpr std::uint32_t kMotionRock = 0x8;
constexpr std::uint32_t kMotionAlongHeading = 0x10;
constexpr std::uint32_t kMotionVertical = 0x20;
constexpr std::uint32_t kMotionSpinVertical = 0x22;
constexpr std::uint32_t kMotionElevator = 0x40;
constexpr std::uint32_t kMotionRise = 0x80;
constexpr std::uint32_t kMotionConveyor = 0x100;
constexpr std::uint32_t kMotionSwitchedConveyor = 0x200;
constexpr std::uint32_t kMotionSlider = 0x400;
constexpr std::uint32_t kMotionLimits = kMotionSink | kMotionElevator | kMotionRise;

// Platform `flags`.
constexpr std::uint32_t kAtRest = 0x2000;       // at rest or at a turning point this tick
constexpr std::uint32_t kTowardLow = 0x200000;  // moving toward `lowLimit` (or a full swing done)
constexpr std::uint32_t kTowardHigh = 0x400000;
constexpr std::uint32_t kDirections = kTowardLow | kTowardHigh;
constexpr std::uint32_t kTouched = 0x40;
constexpr std::uint32_t kPlayerHit = 0x8000;  // set by hurtPlayer
constexpr std::uint32_t kPerTickBits =
    0x80 | 0x1000 | 0x8000 | 0x80000 | 0x100000 | 0x800000 | 0x2000000 | 0x4000000 | 0x8000000;

// Template `kindFlags`.
constexpr std::uint32_t kKindHurts = 0x20000000;
constexpr std::uint32_t kKindHurtsAlways = 0x40000000;
constexpr std::uint32_t kKindStill = 0x400000;  // a pendulum that does not swing

// Player flags.
constexpr std::uint32_t kPlayerStanding = 0x10;
constexpr std::uint32_t kPlayerSafe = 0x20 | 0x1000000 | 0x2000000;

// Rule flags the platform honours.
constexpr std::uint32_t kRuleSoundStart = 0x200;
constexpr std::uint32_t kRuleSoundStop = 0x400;

constexpr std::uint16_t kBaseAnimation = 5;
constexpr std::uint32_t kAnimHold = 0x2;

constexpr std::int16_t kSeesawTiltLimit = 356;
constexpr std::int16_t kSeesawRate = 32;
constexpr std::int32_t kSinkStep = 5;
constexpr std::int16_t kSpinVerticalTurn = 68;

// -1024 · sin(i°) rounded toward zero, with the three entries the game's
// table has of its own: 0 is -1, 90 and 270 are -1023 and 1023.
constexpr std::array<std::int16_t, 360> kSwing = {
    -1,    -17,   -35,   -53,   -71,   -89,   -107,  -124,  -142,  -160,  -177,  -195,  -212,  -230,  -247,
    -265,  -282,  -299,  -316,  -333,  -350,  -366,  -383,  -400,  -416,  -432,  -448,  -464,  -480,  -496,
    -512,  -527,  -542,  -557,  -572,  -587,  -601,  -616,  -630,  -644,  -658,  -671,  -685,  -698,  -711,
    -724,  -736,  -748,  -760,  -772,  -784,  -795,  -806,  -817,  -828,  -838,  -848,  -858,  -868,  -877,
    -886,  -895,  -904,  -912,  -920,  -928,  -935,  -942,  -949,  -955,  -962,  -968,  -973,  -979,  -984,
    -989,  -993,  -997,  -1001, -1005, -1008, -1011, -1014, -1016, -1018, -1020, -1021, -1022, -1023, -1023,
    -1023, -1023, -1023, -1022, -1021, -1020, -1018, -1016, -1014, -1011, -1008, -1005, -1001, -997,  -993,
    -989,  -984,  -979,  -973,  -968,  -962,  -955,  -949,  -942,  -935,  -928,  -920,  -912,  -904,  -895,
    -886,  -877,  -868,  -858,  -848,  -838,  -828,  -817,  -806,  -795,  -784,  -772,  -760,  -748,  -736,
    -724,  -711,  -698,  -685,  -671,  -658,  -644,  -630,  -616,  -601,  -587,  -572,  -557,  -542,  -527,
    -512,  -496,  -480,  -464,  -448,  -432,  -416,  -400,  -383,  -366,  -350,  -333,  -316,  -299,  -282,
    -265,  -247,  -230,  -212,  -195,  -177,  -160,  -142,  -124,  -107,  -89,   -71,   -53,   -35,   -17,
    0,     17,    35,    53,    71,    89,    107,   124,   142,   160,   177,   195,   212,   230,   247,
    265,   282,   299,   316,   333,   350,   366,   383,   400,   416,   432,   448,   464,   480,   496,
    512,   527,   542,   557,   572,   587,   601,   616,   630,   644,   658,   671,   685,   698,   711,
    724,   736,   748,   760,   772,   784,   795,   806,   817,   828,   838,   848,   858,   868,   877,
    886,   895,   904,   912,   920,   928,   935,   942,   949,   955,   962,   968,   973,   979,   984,
    989,   993,   997,   1001,  1005,  1008,  1011,  1014,  1016,  1018,  1020,  1021,  1022,  1023,  1023,
    1023,  1023,  1023,  1022,  1021,  1020,  1018,  1016,  1014,  1011,  1008,  1005,  1001,  997,   993,
    989,   984,   979,   973,   968,   962,   955,   949,   942,   935,   928,   920,   912,   904,   895,
    886,   877,   868,   858,   848,   838,   828,   817,   806,   795,   784,   772,   760,   748,   736,
    724,   711,   698,   685,   671,   658,   644,   630,   616,   601,   587,   572,   557,   542,   527,
    512,   496,   480,   464,   448,   432,   416,   400,   383,   366,   350,   333,   316,   299,   282,
    265,   247,   230,   212,   195,   177,   160,   142,   124,   107,   89,    71,    53,    35,    17,
};

constexpr std::int32_t kSwingStart = 280;  // the chain's first table entry, and the starting index
constexpr std::int32_t kSwingRest = 180;   // a resting node restarts the chain's entries here
constexpr std::int32_t kSwingChainStep = 9;
constexpr std::int32_t kSwingQuarter = 90;
constexpr std::int32_t kSwingIndexStep = 4;
constexpr std::int32_t kSwingStartAmplitude = 100;
constexpr std::int16_t kPendulumMinAmplitude = 128;  // `param` when the level gives 0
constexpr std::int32_t kSwingMaxAmplitude = 300;

// A swing-table entry. The index is the pendulum's own (0..359 as it keeps
// it); any other value is taken modulo 360 rather than read past the table.
std::int32_t swingAt(std::int64_t i) {
    const std::int64_t n = static_cast<std::int64_t>(kSwing.size());
    return kSwing[static_cast<std::size_t>(((i % n) + n) % n)];
}

// Ry(ay)·Rx(ax)·Rz(az) with 16-bit entries: each entry's sum of products is
// shifted back by 12 and kept to 16 bits as it is formed.
OrlMatrix16 swingTransform(std::int32_t ay, std::int32_t ax, std::int32_t az) {
    const std::int32_t cy = cosOf(ay), sy = sinOf(ay), cx = cosOf(ax), sx = sinOf(ax);
    const std::int32_t cz = cosOf(az), sz = sinOf(az);
    // Ry·Rx = [[cy, sy·sx, sy·cx], [0, cx, -sx], [-sy, cy·sx, cy·cx]].
    const std::int32_t sysx = trunc16(mul12(sy, sx)), sycx = trunc16(mul12(sy, cx));
    const std::int32_t cysx = trunc16(mul12(cy, sx)), cycx = trunc16(mul12(cy, cx));
    // (Ry·Rx)·Rz with Rz = [[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]].
    return {trunc16(rotSum12(cy, cz, sysx, sz)),
            trunc16(rotSum12(cy, -sz, sysx, cz)),
            trunc16(sycx),
            trunc16(mul12(cx, sz)),
            trunc16(mul12(cx, cz)),
            trunc16(-sx),
            trunc16(rotSum12(-sy, cz, cysx, sz)),
            trunc16(rotSum12(sy, sz, cysx, cz)),
            trunc16(cycx)};
}

// A pose node turned about x only.
void swingNode(PoseNode& n, std::int32_t angle) {
    n.angles = {angle, 0, 0};
    n.matrix = rotationScaleMatrix({angle, 0, 0}, kUnitScale);
}

}  // namespace

void OrlWorld::updatePlatform(std::size_t index, std::uint32_t motion) {
    if (index >= actors.size())
        return;
    const auto self = static_cast<std::int32_t>(index);
    const auto actor = [&]() -> OrlActor& { return actors[index]; };

    if (actor().state < 0) {
        actor().state = 0;
        animateActor(index, kBaseAnimation, kAnimHold);
        OrlActor& a = actor();
        a.flags2 |= kOrlFirstUpdateDone;
        if ((motion & kMotionVertical) != 0) {
            a.param2 = static_cast<std::int16_t>(a.param2 >> 1);
            a.home = {a.pos.x, wrapAdd(a.pos.y, a.param2), a.pos.z};
            a.phase = 0;
            if (a.param == 0)
                a.param = 16;
        } else if ((motion & kMotionAlongHeading) != 0) {
            a.param2 = static_cast<std::int16_t>(a.param2 >> 1);
            a.home = {wrapAdd(a.pos.x, mul12(sinOf(a.angle), a.param2)), a.pos.y,
                      wrapAdd(a.pos.z, mul12(cosOf(a.angle), a.param2))};
            a.phase = 0;
            if (a.param == 0)
                a.param = 16;
        } else if ((motion & kMotionSlider) != 0) {
            a.phase = 0;
            a.home = a.pos;
            if (a.param == 0)
                a.param = 16;
            a.flags |= kAtRest;
        } else if ((motion & kMotionLimits) != 0) {
            if (a.param == 0)
                a.param = 5;
            if (a.param2 >= 0) {
                a.lowLimit = a.pos.y;
                a.highLimit = wrapAdd(a.pos.y, a.param2);
            } else {
                a.lowLimit = wrapAdd(a.pos.y, a.param2);
                a.highLimit = a.pos.y;
            }
            if (motion == kMotionElevator)
                a.flags |= kAtRest;
        } else if ((motion & kMotionRock) != 0) {
            if (a.param2 < 0) {
                a.param2 = trunc16(-std::int32_t{a.param2});
                a.phase = 1024;
            } else {
                a.phase = 3072;
            }
            if (a.param == 0)
                a.param = 34;
        } else if ((motion & kMotionSeesaw) != 0) {
            a.angleZ = 0;
        }
    }

    OrlActor& a = actor();
    const bool carrying = player.platform == self;
    switch (motion) {
        case kMotionRotate:
            a.angle = trunc16(a.angle + a.param2);
            break;
        case kMotionSpinVertical:
        case kMotionVertical: {
            if (motion == kMotionSpinVertical)
                a.angle = trunc16(a.angle + kSpinVerticalTurn);
            const std::int32_t p = a.phase;
            const std::int32_t next = trunc16(p + a.param);
            a.pos = {a.home.x, wrapAdd(a.home.y, mul12(a.param2, sinOf(p))), a.home.z};
            a.phase = static_cast<std::int16_t>(next & kAngleMask);
            const bool turns = (p < 1024 && next >= 1024) || (p >= 1024 && p < 3072 && next >= 3072);
            a.flags = turns ? a.flags | kAtRest : a.flags & ~kAtRest;
            break;
        }
        case kMotionAlongHeading: {
            const std::int32_t p = a.phase;
            const std::int32_t next = p + a.param;
            const std::int32_t d = trunc16(mul12(a.param2, sinOf(p)));
            a.phase = static_cast<std::int16_t>(next & kAngleMask);
            a.pos = {wrapAdd(a.home.x, mul12(sinOf(a.angle), d)), a.home.y,
                     wrapAdd(a.home.z, mul12(cosOf(a.angle), d))};
            bool turns = false;
            if (p < 1024)
                turns = (next & 0xC00) != 0;
            else if (p < 3072)
                turns = (next & kAngleMask) >= 3072;
            a.flags = turns ? a.flags | kAtRest : a.flags & ~kAtRest;
            break;
        }
        case kMotionRock:
            a.flags &= ~kDirections;
            a.angleZ = trunc16(mul12(a.param2, sinOf(a.phase)));
            a.phase = trunc16(a.phase + a.param);
            if (a.phase > 4095) {
                a.phase = trunc16(a.phase - 4096);
                a.flags |= kTowardLow;  // one swing done
            }
            break;
        case kMotionSeesaw: {
            const std::int32_t rate = a.param != 0 ? a.param : kSeesawRate;
            std::int32_t& l = player.local.x;
            bool tipped = false;
            // The tilt grows by the player's lever over the half-length on
            // that side; a zero half-length (a box edge on the centre) cannot
            // tip and relaxes instead of dividing.
            if (l < 0) {
                const std::int32_t d = a.boxMinX - a.margin;
                if (carrying && d != 0 && (a.param2 & 0x1) == 0) {
                    if (a.angleZ > -kSeesawTiltLimit)
                        a.angleZ = trunc16(wrapSub(a.angleZ, checkedDiv32(wrapMul(l, rate), d, 0)));
                    l = wrapAdd(l, wrapNeg(checkedDiv32(wrapMul(a.angleZ, rate), d, 0)));
                    tipped = true;
                }
            } else {
                const std::int32_t d = a.boxMaxX + a.margin;
                if (carrying && d != 0 && (a.param2 & 0x2) == 0) {
                    if (a.angleZ < kSeesawTiltLimit)
                        a.angleZ = trunc16(wrapAdd(a.angleZ, checkedDiv32(wrapMul(l, rate), d, 0)));
                    l = wrapAdd(l, checkedDiv32(wrapMul(a.angleZ, rate), d, 0));
                    tipped = true;
                }
            }
            if (!tipped)
                a.angleZ = trunc16(a.angleZ - (a.angleZ >> 4));
            break;
        }
        case kMotionSink:
        case kMotionRise: {
            a.flags &= ~kDirections;
            const bool toHigh = ((motion & kMotionSink) != 0) == carrying;
            const std::int32_t target = toHigh ? a.highLimit : a.lowLimit;
            const std::int64_t y = a.pos.y;
            if (y != target) {
                const std::int64_t moved = y < target ? std::min<std::int64_t>(y + kSinkStep, target)
                                                      : std::max<std::int64_t>(y - kSinkStep, target);
                a.pos.y = static_cast<std::int32_t>(moved);
                if (moved == target)
                    a.flags |= toHigh ? kTowardHigh : kTowardLow;
            }
            break;
        }
        case kMotionElevator: {
            const std::int64_t y = a.pos.y;
            if ((a.flags & kTowardHigh) != 0) {
                a.flags &= ~kAtRest;
                if (y < a.highLimit) {
                    a.pos.y = wrap32(std::min<std::int64_t>(y + a.param, a.highLimit));
                } else {
                    a.flags &= ~kDirections;
                    a.flags |= kAtRest;
                }
            } else if ((a.flags & kTowardLow) != 0) {
                a.flags &= ~kAtRest;
                if (y <= a.lowLimit) {
                    a.flags &= ~kDirections;
                    a.flags |= kAtRest;
                } else if (y - a.param > a.lowLimit) {
                    a.pos.y = wrap32(y - a.param);
                } else {
                    // Arrived: reported now, the direction bit goes next tick.
                    a.pos.y = a.lowLimit;
                    a.flags |= kAtRest;
                }
            }
            break;
        }
        case kMotionSlider:
            if ((a.flags & kTowardHigh) != 0) {
                if (a.phase < 1) {
                    a.phase = 0;
                    a.flags &= ~kDirections;
                    a.flags |= kAtRest;
                } else {
                    a.phase = trunc16(a.phase - a.param);
                    a.flags &= ~kAtRest;
                }
            } else if ((a.flags & kTowardLow) != 0) {
                if (a.phase < a.param2) {
                    a.phase = trunc16(a.phase + a.param);
                    a.flags &= ~kAtRest;
                } else {
                    a.phase = a.param2;
                    a.flags &= ~kDirections;
                    a.flags |= kAtRest;
                }
            }
            a.pos = {wrapAdd(a.home.x, mul12(sinOf(a.angle), a.phase)), a.home.y,
                     wrapAdd(a.home.z, mul12(cosOf(a.angle), a.phase))};
            break;
        case kMotionConveyor:
        case kMotionSwitchedConveyor:
            if (carrying && (motion == kMotionConveyor || (a.flags & kTowardLow) != 0))
                player.local.z = wrapAdd(player.local.z, a.param2);
            break;
        default:
            break;
    }

    if (carrying) {
        player.pos = platformPoint();
        player.angle = attachedHeading(4096);
    }

    // Rules: every rule's condition is evaluated (conditions may draw random
    // numbers), then its masks decide.
    if (actor().templateIndex >= 0 && static_cast<std::size_t>(actor().templateIndex) < templates.size()) {
        const std::size_t t = static_cast<std::size_t>(actor().templateIndex);
        for (std::size_t r = 0; r < templates[t].rules.size(); ++r) {
            const OrlRuleRecord rule = templates[t].rules[r];
            const bool holds = evalCondition(rule.script, &actor());
            if (rule.flagsMask != 0 && (rule.flagsMask & actor().flags) == 0)
                continue;
            if (rule.flags2Mask != 0 && (rule.flags2Mask & actor().flags2) == 0)
                continue;
            if (!holds)
                continue;
            runAction(rule.script, &actor());
            if ((rule.ruleFlags & kRuleSoundStart) != 0)
                playActorSound(self, static_cast<std::uint16_t>(rule.valueA), kTriggerStart);
            if ((rule.ruleFlags & kRuleSoundStop) != 0)
                playActorSound(self, static_cast<std::uint16_t>(rule.valueA), kTriggerStop);
            if ((rule.ruleFlags & kRuleRemove) != 0) {
                actor().flags |= kOrlRemove;
                return;  // no contact test, the per-tick bits stay
            }
            if ((rule.ruleFlags & kRuleGoOn) == 0)
                break;
        }
    }

    OrlActor& b = actor();
    if ((b.kindFlags & kKindHurts) != 0 && (player.flags & kPlayerStanding) == 0) {
        const bool hitBefore = (b.flags & kPlayerHit) != 0;
        b.flags |= kTouched;
        if ((player.flags & kPlayerSafe) == 0 || (b.kindFlags & kKindHurtsAlways) != 0) {
            if (hitBefore || b.inReach(player.pos.x, player.pos.y, player.pos.z, -std::int32_t{playerTop()}))
                hurtPlayer(b, nullptr);
        }
    } else {
        b.flags &= ~kTouched;
    }
    actor().flags &= ~kPerTickBits;
}

void OrlWorld::updatePendulum(std::size_t index) {
    if (index >= actors.size())
        return;
    const auto actor = [&]() -> OrlActor& { return actors[index]; };

    if (actor().pose.nodes.empty()) {
        actor().flags2 |= kOrlFirstUpdateDone;
        animateActor(index, kBaseAnimation, kAnimHold);
        OrlActor& a = actor();
        const std::size_t nodes = a.pose.nodes.size();
        if (nodes >= 2) {
            PoseNode& root = a.pose.nodes[0];
            root.angles = {0, 0, 0};
            root.scale = kUnitScale;
            root.translation = {0, 0, 0};
            root.updateMatrix();
            a.swingAngle = a.angleX;
            // At least two nodes: the divisor is at least 1.
            a.segmentLength = trunc16(std::int64_t{a.boxMaxY} / static_cast<std::int64_t>(nodes - 1));
            a.swingIndex = kSwingStart;
            a.swingAmplitude = kSwingStartAmplitude;
            if (a.param == 0)
                a.param = kPendulumMinAmplitude;
            a.boxMinY = 0;
            a.boxMaxX = a.margin;
            a.boxMinX = trunc16(-std::int32_t{a.margin});
            if ((a.kindFlags & kKindStill) != 0) {
                a.radius = static_cast<std::uint16_t>(a.margin);
                a.radiusSq = static_cast<std::uint32_t>(a.margin * a.margin);
            }
            a.transform = swingTransform(a.angle, a.angleX, a.angleZ);
            a.transformOrigin = a.pos;
        }
    }

    OrlActor& a = actor();
    // Keep the heading within one turn of 0, keeping its sign.
    a.angle = a.angle < 0 ? trunc16(-((-std::int32_t{a.angle}) & kAngleMask))
                          : static_cast<std::int16_t>(a.angle & kAngleMask);
    if ((a.kindFlags & kKindStill) != 0 || a.pose.nodes.size() < 2)
        return;

    std::vector<PoseNode>& nodes = a.pose.nodes;
    const std::size_t last = nodes.size() - 1;
    // The chain bends by less toward its end; the node the player hangs at
    // stays straight, and so do the nodes after it.
    const std::int32_t s = swingAt(a.swingIndex);
    const std::int32_t scaled = wrapMul(s, a.swingAmplitude) >> 13;
    std::int32_t k = kSwingStart;
    for (std::size_t j = last; j >= 1; --j) {
        std::int32_t angle = 0;
        if (static_cast<std::int64_t>(j) == a.restNode) {
            k = kSwingRest;
        } else if (k > kSwingRest) {
            angle = trunc16(wrapMul(swingAt(k), scaled) >> 10);
            k -= kSwingChainStep;
        }
        swingNode(nodes[j], angle);
    }
    a.restNode = -1;

    const std::int32_t quarter =
        a.swingIndex < 270 ? a.swingIndex + kSwingQuarter : a.swingIndex - (360 - kSwingQuarter);
    const std::int32_t a0 = trunc16(wrapMul(swingAt(quarter), a.swingAmplitude) >> 10);
    const std::uint16_t direction = a0 < a.swingAngle ? 1 : 0;
    if (direction != a.swingDirection && a.param2 != 0)
        playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(a.param2), kTriggerStart);
    a.swingDirection = direction;
    a.swingAngle = static_cast<std::int16_t>(a0);
    swingNode(nodes[0], a0);
    a.transform = swingTransform(a.angle, a0, a.angleZ);
    a.transformOrigin = a.pos;

    a.swingIndex = a.swingIndex > 355 ? a.swingIndex - 356 : a.swingIndex + kSwingIndexStep;
    a.swingAmplitude = wrapSub(a.swingAmplitude, (a.swingIndex & 0x2) == 0 ? 1 : 2);
    if (a.swingAmplitude < a.param)
        a.swingAmplitude = a.param;
    if (a.swingAmplitude > kSwingMaxAmplitude)
        a.swingAmplitude = kSwingMaxAmplitude;

    // The reach of the chain's end: the segment below the last node carried
    // up the chain, then turned by the whole pendulum.
    std::int32_t y = a.segmentLength, z = 0;
    for (std::size_t j = last; j >= 1; --j) {
        const PoseNode& n = nodes[j];
        const std::int32_t c = cosOf(n.angles[0]), sn = sinOf(n.angles[0]);
        const std::int32_t ny = trunc16(wrapAdd(rotSum12(c, y, -sn, z), n.translation[1]));
        const std::int32_t nz = trunc16(wrapAdd(rotSum12(sn, y, c, z), n.translation[2]));
        y = ny;
        z = nz;
    }
    const OrlMatrix16& t = a.transform;
    const std::int32_t ex = rotSum12(t[1], y, t[2], z);
    const std::int32_t ey = rotSum12(t[4], y, t[5], z);
    const std::int32_t ez = rotSum12(t[7], y, t[8], z);
    const auto sq = [](std::int32_t v) {
        return static_cast<std::uint32_t>(v) * static_cast<std::uint32_t>(v);
    };
    a.radiusSq = sq(ex) + sq(ez) + sq(a.margin);
    // The root of a 32-bit square is at most 65536 (which keeps 0 in 16 bits).
    a.radius = static_cast<std::uint16_t>(doubleRootHalfEven(a.radiusSq));
    a.boxMaxY = trunc16(ey);
    if (ez >= 0) {
        a.boxMaxZ = static_cast<std::int16_t>(a.radius);
        a.boxMinZ = 0;
    } else {
        a.boxMinZ = trunc16(-std::int32_t{a.radius});
        a.boxMaxZ = 0;
    }
}

}  // namespace tn::game
