// The effects pass of the second world: the level effect's streaks (a box of
// rain or snow that travels with the camera) and the particles of the twenty
// emitters. The pass only moves them and writes draw items for the engine;
// nothing here collides or touches actors.
//
// Projection: the view looks from `camEye` toward `camLookA`; a point's depth
// is its distance along that forward axis. Streaks are projected onto a
// screen 400 units per unit of right axis and 250 per unit of up axis at
// depth 1; particles only need depths, the engine projects their points.
#include <algorithm>
#include <cmath>

#include "game/fixed.h"
#include "game/random.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Level effect flags.
constexpr std::uint32_t kStreaksMade = 0x1;
constexpr std::uint32_t kEffectActive = 0x2;
constexpr std::uint32_t kOffAtZero = 0x4;
constexpr std::uint32_t kMadeMark = 0x8;
constexpr std::uint32_t kOneShot = 0x10;

// The streak box: x and z within ±750, y within ±512, centred 1200 units
// in front of the eye. Streaks closer than this depth are not drawn.
constexpr std::int32_t kBoxHalfXZ = 750;
constexpr std::int32_t kBoxHalfY = 512;
constexpr double kBoxDistance = 1200.0;
// A streak is drawn only when its depth less 300 is above 199.
constexpr double kStreakDepthBase = 300.0;
constexpr double kStreakDepthMargin = 199.0;
constexpr double kScreenX = 400.0;
constexpr double kScreenY = 250.0;
constexpr std::array<std::uint8_t, 3> kStreakHead{0xef, 0xef, 0xff};
constexpr std::array<std::uint8_t, 3> kStreakTail{0x80, 0x80, 0x80};

// A particle is drawn (and a point sprite animated) only beyond these
// depths; a line also needs its far end at kLineEndDepth or more.
constexpr double kParticleNearDepth = 139.0;
constexpr double kLineEndDepth = 140.0;
constexpr double kQuadNearDepth = 149.0;
// A particle passes to the follow-up emitter only from this age on.
constexpr std::int8_t kPassAge = 3;
constexpr std::uint8_t kNoFollowUp = 255;

struct View {
    V3 eye;
    std::array<double, 3> f{0.0, 0.0, 1.0};
    std::array<double, 3> r{};
    std::array<double, 3> u{};

    std::array<double, 3> rel(const V3& p) const {
        return {static_cast<double>(std::int64_t{p.x} - eye.x),
                static_cast<double>(std::int64_t{p.y} - eye.y),
                static_cast<double>(std::int64_t{p.z} - eye.z)};
    }
    static double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }
    double depth(const V3& p) const { return dot(f, rel(p)); }
};

View makeView(const V3& eye, const V3& look) {
    View v;
    v.eye = eye;
    const double dx = static_cast<double>(std::int64_t{look.x} - eye.x);
    const double dy = static_cast<double>(std::int64_t{look.y} - eye.y);
    const double dz = static_cast<double>(std::int64_t{look.z} - eye.z);
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Coinciding points give no direction: look along +z then.
    if (len > 0.0)
        v.f = {dx / len, dy / len, dz / len};
    // Looking straight up or down leaves no horizontal direction; the floor
    // on h keeps the axes finite (they collapse to 0 instead).
    const double h = std::max(std::hypot(v.f[0], v.f[2]), 1e-9);
    v.r = {v.f[2] / h, 0.0, -v.f[0] / h};
    v.u = {v.f[1] * v.r[2] - v.f[2] * v.r[1], v.f[2] * v.r[0] - v.f[0] * v.r[2],
           v.f[0] * v.r[1] - v.f[1] * v.r[0]};
    return v;
}

// A screen coordinate: nearest, halves away from zero, within 16 bits.
std::int16_t screenCoord(double v) {
    return saturate16(roundHalfAway64(v));
}

// The signed byte one above `age`: 127 wraps to -128.
std::int8_t nextAge(std::int8_t age) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(age + 1));
}

V3 toV3(const std::array<std::int16_t, 3>& v) {
    return {v[0], v[1], v[2]};
}

// A particle position, carried through the anchor frame when the emitter's
// particles live in it.
V3 placed(const PartTransform& f, bool inFrame, const std::array<std::int16_t, 3>& p) {
    return inFrame ? add(transformVector(f.m, toV3(p)), f.t) : toV3(p);
}

// The anchor's translation plus the emitter's turned origin, kept as 16 bits.
std::array<std::int16_t, 3> anchorStart(const PartTransform& f, const Emitter& e) {
    return {trunc16(std::int64_t{f.t.x} + e.turnedOrigin[0]),
            trunc16(std::int64_t{f.t.y} + e.turnedOrigin[1]),
            trunc16(std::int64_t{f.t.z} + e.turnedOrigin[2])};
}

// Frame counters: a frame is held frameDelay + 1 ticks, frames run 0 to
// resourceByte.
void advanceFrame(Particle& p, const Emitter& e) {
    p.frameTick = static_cast<std::uint8_t>(p.frameTick + 1);
    if (p.frameTick > e.frameDelay) {
        p.frameTick = 0;
        p.frame = static_cast<std::uint8_t>(p.frame + 1);
        if (p.frame > e.resourceByte)
            p.frame = 0;
    }
}

// Size and second value ramps; returns the spin (channel 1 at this age).
std::int16_t advanceRamps(Particle& p, const Emitter& e) {
    const RampChannel& spin = e.channels[0];
    const RampChannel& size = e.channels[1];
    const RampChannel& second = e.channels[2];
    const std::int32_t age = p.age;
    p.size = trunc16(std::int32_t{p.size} + (age <= size.middleFrame ? size.firstStep : size.secondStep));
    p.secondValue = trunc16(std::int32_t{p.secondValue} +
                            (age <= second.middleFrame ? second.firstStep : second.secondStep));
    if (p.secondValue < 0)
        p.secondValue = 0;
    if (age <= spin.middleFrame)
        return trunc16(std::int32_t{spin.start} + age * spin.firstStep);
    return trunc16(std::int32_t{spin.middle} + (age - spin.middleFrame) * spin.secondStep);
}

// velocity + pull − velocity·damping/4096, per axis, kept as 16 bits.
void damp(Particle& p, const V3& pull, std::int16_t extraB) {
    const std::array<std::int32_t, 3> q{pull.x, pull.y, pull.z};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int32_t v = p.velocity[i];
        p.velocity[i] = trunc16(std::int64_t{v} + q[i] - ((v * extraB) >> 12));
    }
}

}  // namespace

Particle* RkWorld::allocParticle(std::size_t emitter) {
    if (emitter >= emitters.size())
        return nullptr;
    if (particlePool > 0) {
        --particlePool;
    } else {
        // Recycling: the oldest particle of the lowest emitter that has any
        // gives its place (and its pool unit) to the new one.
        auto donor = std::find_if(emitters.begin(), emitters.end(),
                                  [](const Emitter& e) { return !e.particles.empty(); });
        if (donor == emitters.end())
            return nullptr;
        donor->particles.erase(donor->particles.begin());
    }
    std::vector<Particle>& list = emitters[emitter].particles;
    list.emplace_back();
    return &list.back();
}

void RkWorld::updateEffects() {
    effectItems.clear();
    const View view = makeView(camEye, camLookA);

    // The level effect.
    RkLevelEffect& le = levelEffect;
    if (le.flags & kEffectActive) {
        bool draw = true;
        bool oneShot = false;
        if (!(le.flags & kStreaksMade)) {
            le.streaks.assign(le.full, RkStreak{});
            for (RkStreak& s : le.streaks) {
                s.isNew = 1;
                const auto r1 = static_cast<std::int32_t>(randomDraw(randomState) & 0x7fff);
                const auto r2 = static_cast<std::int32_t>(randomDraw(randomState) & 0x3ff);
                const auto r3 = static_cast<std::int32_t>(randomDraw(randomState) & 0x7fff);
                s.offset = {static_cast<std::int16_t>(kBoxHalfXZ - r1 % (2 * kBoxHalfXZ)),
                            static_cast<std::int16_t>(kBoxHalfY - r2),
                            static_cast<std::int16_t>(kBoxHalfXZ - r3 % (2 * kBoxHalfXZ))};
            }
            le.flags |= kStreaksMade | kMadeMark;
            le.lastLook = camLookA;
        }
        if (le.current != le.goal) {
            le.current = static_cast<std::uint16_t>(le.current < le.goal ? le.current + 1 : le.current - 1);
            if ((le.flags & kOffAtZero) && le.current == 0) {
                // Off; the streaks stay made for the next time.
                le.flags = kStreaksMade;
                draw = false;
            }
        }
        if (draw) {
            oneShot = (le.flags & kOneShot) != 0;
            le.flags &= ~kOneShot;
            const std::array<std::int16_t, 3> d{
                trunc16(std::int64_t{le.offsetA} - (std::int64_t{camLookA.x} - le.lastLook.x)),
                trunc16(std::int64_t{le.offsetB} - (std::int64_t{camLookA.y} - le.lastLook.y)),
                trunc16(std::int64_t{le.offsetC} - (std::int64_t{camLookA.z} - le.lastLook.z))};
            le.lastLook = camLookA;
            const V3 centre{roundHalfAway32(view.eye.x + kBoxDistance * view.f[0]),
                            roundHalfAway32(view.eye.y + kBoxDistance * view.f[1]),
                            roundHalfAway32(view.eye.z + kBoxDistance * view.f[2])};
            const std::size_t n = std::min<std::size_t>(le.current, le.streaks.size());
            for (std::size_t i = 0; i < n; ++i) {
                RkStreak& s = le.streaks[i];
                s.previous = s.current;
                bool wrapped = false;
                const std::array<std::int32_t, 3> half{kBoxHalfXZ, kBoxHalfY, kBoxHalfXZ};
                for (std::size_t a = 0; a < 3; ++a) {
                    std::int16_t o = trunc16(std::int32_t{s.offset[a]} + d[a]);
                    if (o > half[a]) {
                        o = trunc16(std::int32_t{o} - 2 * half[a]);
                        wrapped = true;
                    } else if (o < -half[a]) {
                        o = trunc16(std::int32_t{o} + 2 * half[a]);
                        wrapped = true;
                    }
                    s.offset[a] = o;
                }
                const V3 w = add(centre, toV3(s.offset));
                const std::array<double, 3> rel = view.rel(w);
                const double depth = std::max(View::dot(view.f, rel), 1.0);
                s.current = {screenCoord(kScreenX * View::dot(view.r, rel) / depth),
                             screenCoord(kScreenY * View::dot(view.u, rel) / depth)};
                if (wrapped || s.isNew != 0 || oneShot) {
                    s.isNew = 0;
                    s.previous = s.current;
                } else {
                    // The tail follows the head by at most the streak limit.
                    for (std::size_t a = 0; a < 2; ++a) {
                        std::int32_t prev = s.previous[a];
                        const std::int32_t cur = s.current[a];
                        if (prev > cur + le.streakLimit)
                            prev = cur + le.streakLimit;
                        if (prev < cur - le.streakLimit)
                            prev = cur - le.streakLimit;
                        s.previous[a] = trunc16(prev);
                    }
                }
                if (depth - kStreakDepthBase > kStreakDepthMargin) {
                    EffectItem& item = effectItems.emplace_back();
                    item.kind = kEffectLine;
                    item.points[0] = w;
                    item.points[1] = w;
                    item.tail = {trunc16(std::int32_t{s.previous[0]} - s.current[0]),
                                 trunc16(std::int32_t{s.previous[1]} - s.current[1])};
                    item.firstColour = kStreakHead;
                    item.secondColour = kStreakTail;
                }
            }
        }
    }

    // The emitters, in index order.
    for (std::size_t ei = 0; ei < emitters.size(); ++ei) {
        Emitter& e = emitters[ei];
        if (e.particles.empty())
            continue;
        PartTransform frame;
        if (e.emitMode & (kEmitRestartAtAnchor | kEmitAnchorFrame))
            frame = partMatrix(findActor(e.sourceActor), e.sourcePart);
        const bool inFrame = (e.emitMode & kEmitAnchorFrame) != 0;
        const V3 pull = inFrame ? transformVector(frame.m, toV3(e.pull)) : toV3(e.pull);
        std::array<std::int16_t, 3> carried{};
        if (const RkActor* source = findActor(e.emittingActor))
            carried = {trunc16(source->velocity[0]), trunc16(source->velocity[1]),
                       trunc16(source->velocity[2])};
        const bool carry = (e.emitMode & kEmitCarryVelocity) != 0;
        const std::int16_t resource = trunc16(e.resource);

        std::size_t i = 0;
        while (i < e.particles.size()) {
            Particle& p = e.particles[i];
            p.age = nextAge(p.age);
            // Signed age against the unsigned lifetime: a lifetime above 127
            // is never reached, the age wraps instead.
            if (std::int32_t{p.age} >= std::int32_t{e.totalFrames}) {
                e.particles.erase(e.particles.begin() + static_cast<std::ptrdiff_t>(i));
                ++particlePool;
                continue;
            }
            if (e.emitMode & kEmitQuads) {
                if (p.age >= 0) {
                    if (p.age == 0 && (e.emitMode & kEmitRestartAtAnchor))
                        p.position = anchorStart(frame, e);
                    // Quads move in the ground plane only: y and vy stay.
                    p.position[0] = trunc16(std::int32_t{p.position[0]} + (p.velocity[0] >> 5) +
                                            (carry ? carried[0] >> 4 : 0));
                    p.position[2] = trunc16(std::int32_t{p.position[2]} + (p.velocity[2] >> 5) +
                                            (carry ? carried[2] >> 4 : 0));
                    const std::int32_t vy = p.velocity[1];
                    damp(p, pull, e.extraB);
                    p.velocity[1] = static_cast<std::int16_t>(vy);
                    advanceFrame(p, e);
                    const std::int16_t spin = advanceRamps(p, e);
                    const V3 q = placed(frame, inFrame, p.position);
                    const std::int32_t s = p.size;
                    const std::int32_t a = trunc16((-(sinOf(spin) * s)) >> 12);
                    const std::int32_t b = trunc16((s * cosOf(spin)) >> 12);
                    const std::array<V3, 4> corners{
                        V3{wrapAdd(q.x, a), q.y, wrapAdd(q.z, b)}, V3{wrapAdd(q.x, b), q.y, wrapSub(q.z, a)},
                        V3{wrapSub(q.x, b), q.y, wrapAdd(q.z, a)}, V3{wrapSub(q.x, a), q.y, wrapSub(q.z, b)}};
                    double deepest = view.depth(corners[0]);
                    for (const V3& c : corners)
                        deepest = std::max(deepest, view.depth(c));
                    if (deepest > kQuadNearDepth && e.resource >= 0) {
                        EffectItem& item = effectItems.emplace_back();
                        item.kind = kEffectQuad;
                        std::copy(corners.begin(), corners.end(), item.points.begin() + 2);
                        item.resource = resource;
                        item.frame = (e.emitMode & kEmitFrameZero) ? 0 : p.tag;
                    }
                }
                ++i;
                continue;
            }
            if (e.flagC != kNoFollowUp && p.position[1] >= e.passHeight && p.age >= kPassAge) {
                // The particle passes to the follow-up emitter.
                const std::array<std::int16_t, 3> at = p.position;
                e.particles.erase(e.particles.begin() + static_cast<std::ptrdiff_t>(i));
                ++particlePool;
                const bool wasLast = i == e.particles.size();
                if (e.flagC < emitters.size()) {
                    const Emitter& next = emitters[e.flagC];
                    if (Particle* np = allocParticle(e.flagC)) {
                        np->position = at;
                        np->tag = next.particleMark;
                        np->size = next.channels[1].start;
                        np->secondValue = next.channels[2].start;
                    }
                    // The new particle waits for the next tick.
                    if (e.flagC == ei && wasLast)
                        break;
                }
                continue;
            }
            if (p.age >= 0) {
                if (p.age == 0 && (e.emitMode & kEmitRestartAtAnchor))
                    p.position = anchorStart(frame, e);
                const V3 drawn = placed(frame, inFrame, p.position);
                for (std::size_t a = 0; a < 3; ++a)
                    p.position[a] = trunc16(std::int32_t{p.position[a]} + (p.velocity[a] >> 5) +
                                            (carry ? carried[a] >> 4 : 0));
                damp(p, pull, e.extraB);
                if (view.depth(drawn) > kParticleNearDepth) {
                    if (e.emitMode & kEmitLines) {
                        const V3 ahead = placed(frame, inFrame, p.position);
                        if (view.depth(ahead) >= kLineEndDepth) {
                            EffectItem& item = effectItems.emplace_back();
                            item.kind = kEffectLine;
                            item.points[0] = drawn;
                            item.points[1] = ahead;
                            item.firstColour = e.colourB;
                            item.secondColour = e.colourA;
                        }
                    } else {
                        advanceFrame(p, e);
                        const std::int16_t spin = advanceRamps(p, e);
                        if (e.resource >= 0) {
                            EffectItem& item = effectItems.emplace_back();
                            item.kind = kEffectSprite;
                            item.points[0] = drawn;
                            item.size = p.size;
                            item.spin = spin;
                            item.resource = resource;
                            item.frame = (e.emitMode & kEmitFrameZero) ? 0 : p.tag;
                        }
                    }
                }
            }
            ++i;
        }
    }
}

}  // namespace tn::game
