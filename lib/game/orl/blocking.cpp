// Which solid actor blocks a move, and which one holds a point.
#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/world.h"

namespace tn::game {

// The pointer aims into the template's steps vector and stays valid only while that vector is not
// resized. It is null for a bad template index, a negative step or a step past the list.
const OrlStepRecord* OrlWorld::currentStep(const OrlActor& a) const {
    if (a.templateIndex < 0 || static_cast<std::size_t>(a.templateIndex) >= templates.size() || a.step < 0)
        return nullptr;
    const OrlTemplate& t = templates[static_cast<std::size_t>(a.templateIndex)];
    if (static_cast<std::size_t>(a.step) >= t.steps.size())
        return nullptr;
    return &t.steps[static_cast<std::size_t>(a.step)];
}

// Because up is compared with target before the negative test, a negative target such as the
// player link is still found when it is the parent of a live actor on the chain. Any dead actor
// ends the walk with false.
bool OrlWorld::parentChainReaches(std::int32_t from, std::int32_t target) const {
    std::int32_t at = from;
    // Links come from level data and script actions and may loop.
    for (int depth = 0; depth < kOrlMaxLinkDepth; ++depth) {
        if (!liveActor(at))
            return false;
        const std::int32_t up = actors[static_cast<std::size_t>(at)].parent;
        if (up == target)
            return true;
        if (up < 0)
            return false;
        at = up;
    }
    return false;
}

// Returns the index of the solid actor that blocks moving mover by offset, or -1 with offset left
// as given. On a hit, offset x and z hold the pushed-out move and y holds the height answer of the
// chosen actor. key names the mover as either the player link or an actor index.
std::int32_t OrlWorld::blockingActor(const OrlBody& mover, std::int32_t key, std::int16_t margin,
                                     std::uint16_t radius, const std::array<std::int16_t, 6>& box,
                                     std::uint32_t mask, V3& offset) const {
    // Candidate distances are measured from this x/z point the move aims at.
    const V3 target{wrapAdd(mover.pos.x, offset.x), 0, wrapAdd(mover.pos.z, offset.z)};
    std::int32_t skipA = kOrlNoLink, skipB = kOrlNoLink, skipC = kOrlNoLink;
    // The player ignores whatever bears it, taking the carrier first, then the platform, then the
    // pole. An actor ignores itself, its parent and its child.
    if (key == kOrlPlayerLink) {
        skipA = player.carrier != kOrlNoLink    ? player.carrier
                : player.platform != kOrlNoLink ? player.platform
                                                : player.pole;
    } else {
        skipA = key;
        if (liveActor(key)) {
            skipB = actors[static_cast<std::size_t>(key)].parent;
            skipC = actors[static_cast<std::size_t>(key)].child;
        }
    }

    std::int32_t chosen = -1;
    std::uint32_t best = 0xffffffffu;
    std::int32_t height = 0;
    // Every candidate that pushOutOfActor reports alters offset, even one that is not chosen. A
    // firm candidate replaces offset, and any other averages with it.
    const auto scan = [&](bool secondPass) {
        for (const std::uint64_t order : updateOrder) {
            if (order >= actors.size())
                continue;
            const std::int32_t i = static_cast<std::int32_t>(order);
            const OrlActor& a = actors[order];
            if (a.free != 0 || (a.flags & kOrlRemove) != 0 || !solidClass(a) || (a.kindFlags & mask) == 0)
                continue;
            if (secondPass && (a.kindFlags & kOrlKindFirm) == 0)
                continue;
            if (i == skipA || i == skipB || i == skipC)
                continue;
            // Actors hanging from the mover through parent links never block it; for the player,
            // neither does an actor holding the player as its child.
            if (key == kOrlPlayerLink ? (a.child == kOrlPlayerLink || parentChainReaches(i, kOrlPlayerLink))
                                      : parentChainReaches(i, key))
                continue;
            V3 pushed = offset;
            std::int32_t answer = 0;
            if (!pushOutOfActor(mover, margin, radius, box, a, pushed, &answer))
                continue;
            const std::uint32_t m = squareSum16(wrapSub(target.x, a.pos.x), wrapSub(target.z, a.pos.z));
            if (chosen < 0) {
                offset = pushed;
                chosen = i;
                best = m;
                height = answer;
                continue;
            }
            const OrlActor& c = actors[static_cast<std::size_t>(chosen)];
            if ((a.kindFlags & kOrlKindFirm) != 0) {
                offset = pushed;
            } else {
                // Halfway between the two moves, e.g. pushed.x 40 and offset.x 20 give 30; the sum
                // is taken in 64 bits so it cannot overflow.
                offset.x = trunc16((std::int64_t{pushed.x} + offset.x) >> 1);
                offset.z = trunc16((std::int64_t{pushed.z} + offset.z) >> 1);
                offset.y = trunc16((std::int64_t{pushed.y} + offset.y) >> 1);
            }
            const bool candWalk = (a.kindFlags & kOrlKindWalkOn) != 0,
                       chosenWalk = (c.kindFlags & kOrlKindWalkOn) != 0;
            // A candidate is weighed for the choice only if it is nearer than the chosen one or
            // either of them is walk-on.
            if (!(m < best || candWalk || chosenWalk))
                continue;
            const bool candFirm = (a.kindFlags & kOrlKindFirm) != 0,
                       chosenFirm = (c.kindFlags & kOrlKindFirm) != 0;
            bool replace = false;
            // A firm choice never yields to a non-firm one. A walk-on candidate wins if the choice
            // is not walk-on or if it is nearer. Against a firm choice, a candidate wins only
            // without the no-push-out flag and while the choice is not walk-on. Otherwise the
            // candidate wins whenever the choice is not walk-on.
            if (chosenFirm && !candFirm)
                replace = false;
            else if (candWalk)
                replace = !chosenWalk || m < best;
            else if (chosenFirm)
                replace = (a.kindFlags & kOrlKindNoPushOut) == 0 && !chosenWalk;
            else
                replace = !chosenWalk;
            if (replace) {
                chosen = i;
                best = m;
                height = answer;
            }
        }
    };
    // When the first pass settles on a non-firm actor, a second pass over firm actors alone pushes
    // offset again and may take over the choice.
    scan(false);
    if (chosen < 0)
        return -1;
    if ((actors[static_cast<std::size_t>(chosen)].kindFlags & kOrlKindFirm) == 0)
        scan(true);
    // The height comes from the last accepted choice, not from the last actor that pushed.
    offset.y = height;
    return chosen;
}

// Returns the first match in update order, or -1. key is skipped, as is any actor whose kind has
// none of mask's bits or any of excluded's bits. Removal marks are not tested here.
std::int32_t OrlWorld::actorContaining(V3 point, std::uint32_t mask, std::uint32_t excluded,
                                       std::int32_t key) const {
    for (const std::uint64_t order : updateOrder) {
        if (order >= actors.size())
            continue;
        const OrlActor& a = actors[order];
        const std::int32_t i = static_cast<std::int32_t>(order);
        if (a.free != 0 || i == key || !solidClass(a) || (a.kindFlags & mask) == 0 ||
            (a.kindFlags & excluded) != 0)
            continue;
        if (a.contains(point.x, point.y, point.z))
            return i;
    }
    return -1;
}

}  // namespace tn::game
