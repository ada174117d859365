// Trigger boxes of the second world: level boxes (type-9 point records) that
// run a program for an actor standing in them, and depth zones that tell the
// actor how deep it stands.
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

constexpr std::uint32_t kBoxNotRotated = 0x1;    // PointRecord::flags
constexpr std::uint32_t kBoxDepthZone = 0x1000;  // PointRecord::bits

// Program-entry selectors besides entity ids.
constexpr std::int16_t kSelectorFinisher = 21;  // also entity 21
constexpr std::int16_t kSelectorAny = 10;
constexpr std::int16_t kSelectorActive = 8;
constexpr std::int16_t kSelectorOther = 9;

// What the walk over a box's program list found for the actor.
struct BoxMatch {
    const SelectorProgram* entry = nullptr;
    bool finish = false;  // the actor is finished and the whole call ends
};

}  // namespace

std::uint32_t RkWorld::runTriggerBoxes(RkActor& actor) {
    if (pauseBlocked != 0 || points.empty())
        return kNoScript;
    const bool wide = (actor.kindFlags & kRkKindPlayerCharacter) != 0;
    const bool active = &actor == &activePlayerActor();
    const bool other = &actor == &otherPlayerActor();
    auto wideMatch = [&](std::int16_t s) {
        return wide &&
               (s == kSelectorAny || (s == kSelectorActive && active) || (s == kSelectorOther && other));
    };
    auto match = [&](const PointRecord& box) {
        BoxMatch m;
        const bool finisher = (actor.moveFlags & kRkMoveFinishedBySelector21) != 0;
        if (actor.entityId == kSelectorFinisher) {
            if (finisher) {
                m.finish = true;
                return m;
            }
            for (const SelectorProgram& e : box.programs) {
                if (e.selector == kSelectorFinisher || wideMatch(e.selector)) {
                    m.entry = &e;
                    break;
                }
            }
            return m;
        }
        for (const SelectorProgram& e : box.programs) {
            if (e.selector == kSelectorFinisher) {
                if (finisher) {
                    m.finish = true;
                    return m;
                }
                continue;
            }
            if (e.selector == actor.entityId || wideMatch(e.selector)) {
                m.entry = &e;
                break;
            }
        }
        return m;
    };

    std::uint32_t result = kNoScript;
    // By index: the box list never changes after construction, but programs
    // run in between and an index cannot dangle.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (actor.flagsA & kRkFlagsAFinished)
            return result;
        const PointRecord& box = points[i];
        if (!insidePointBox(actor, box))
            continue;
        const BoxMatch m = match(box);
        if (m.finish) {
            actor.flagsA |= kRkFlagsAFinished;
            return kNoScript;
        }
        if (m.entry == nullptr)
            continue;
        if (box.bits & kBoxDepthZone) {
            actor.flagsB |= kRkFlagsBInDepthZone;
            actor.zoneDepth = trunc16(static_cast<std::int64_t>(actor.position.y) -
                                      (static_cast<std::int64_t>(box.position.y) + box.height));
        }
        const std::uint32_t r = runScript(actor, m.entry->program);
        if (isStateResult(r))
            result = r;
    }
    return result;
}

std::vector<std::array<V3, 4>> RkWorld::triggerBoxOutlines() const {
    std::vector<std::array<V3, 4>> out;
    for (const PointRecord& box : points) {
        if (!(box.bits & kBoxDepthZone))
            continue;
        // The box's x axis is (b, a) and its z axis (c, d) in the ground
        // plane, 1.0 = 4096.
        std::int32_t b = 4096, a = 0, c = 0, d = 4096;
        if (!(static_cast<std::uint32_t>(box.flags) & kBoxNotRotated)) {
            const std::int32_t sA = sinOf(4096 - box.angles[0]), cA = cosAtAbs(4096 - box.angles[0]);
            const std::int32_t sB = sinOf(4096 - box.angles[1]), cB = cosAtAbs(4096 - box.angles[1]);
            const std::int32_t sC = sinOf(4096 - box.angles[2]), cC = cosAtAbs(4096 - box.angles[2]);
            // Table entries and their products >> 12 stay within ±4096.
            b = (trunc16(cB) * cC) >> 12;
            a = ((cC * trunc16((sB * cA) >> 12)) >> 12) - ((trunc16(-sA) * sC) >> 12);
            c = -sB;
            d = (cB * cA) >> 12;
        }
        const std::int32_t w = box.width, e = box.depth;
        const std::int32_t x = box.position.x, z = box.position.z;
        const std::int32_t l = wrapAdd(box.position.y, box.height);
        // |b·w + c·e| < 2^30: the sums fit 32 bits.
        out.push_back({V3{x, l, z}, V3{wrapAdd(x, (b * w) >> 12), l, wrapAdd(z, (a * w) >> 12)},
                       V3{wrapAdd(x, (b * w + c * e) >> 12), l, wrapAdd(z, (a * w + d * e) >> 12)},
                       V3{wrapAdd(x, (c * e) >> 12), l, wrapAdd(z, (d * e) >> 12)}});
    }
    return out;
}

}  // namespace tn::game
