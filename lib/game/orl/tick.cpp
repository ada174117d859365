// One tick of the first world: menus and pad, the camera choice, the world
// step (culling, update order, the player, actor removal), the sound voices,
// the music cue and the music choice.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "game/orl/player_flags.h"
#include "game/orl/world.h"

namespace tn::game {
namespace {

// Source bits of the latch's mapping slots, in slot order.
constexpr std::array<std::uint16_t, 8> kMappingSources = {0x80, 0x20, 0x10, 0x40, 0x04, 0x01, 0x08, 0x02};
// A mapping slot that holds this value is a jump slot; the same bit is forced into the latch's
// held and pressed words while a buffered jump is pending.
constexpr std::uint16_t kJumpButton = 0x40;

// Player flags the tick reads.
constexpr std::uint32_t kPlayerJumpArc = 0x1;

// Actor bits of the world step.
constexpr std::uint16_t kCullZone = 0x01;
constexpr std::uint16_t kCullDistance = 0x02;
constexpr std::uint16_t kCullView = 0x20;
// With this cull bit, an actor culled by distance or zone is still updated; without it, the actor
// is skipped for the tick.
constexpr std::uint16_t kCullStillUpdate = 0x40;
// With this bit or kCullStillUpdate, an actor outside the view cone is still updated, only marked
// as culled; with neither, it is skipped.
constexpr std::uint16_t kCullOutsideUpdate = 0x80;
constexpr std::uint32_t kCulled = 0x100;            // flags2: not drawn this tick
constexpr std::uint32_t kFinishWithParent = 0x400;  // flags2
constexpr std::uint32_t kAgesFrozen = 0x1000;       // flags2
// Dormant actors are left out of the step entirely: no visibility reset, no update, no ageing.
constexpr std::uint32_t kDormant = 0x40;            // optionFlags
// While a menu is open, only actors with this bit are updated by updatePass.
constexpr std::uint32_t kMenuActive = 0x40000000;   // optionFlags
// An actor with this bit stays visible in a zone that the visibility list marks hidden.
constexpr std::uint32_t kVisibleHidden = 0x10000;   // kindFlags

// Clears every HUD slot's visibility. It is used when a menu closes or opens and when an exit is
// requested.
void hideHud(std::array<OrlHudSlot, kOrlHudSlots>& slots) {
    for (OrlHudSlot& s : slots)
        s.visible = 0;
}

// Player states that end a pending buffered jump. They are tested only when the step changed the
// player's state.
bool jumpCancelState(std::int16_t s) {
    return s == 7 || s == 8 || s == 9 || s == 26 || s == 72 || s == 78;
}

}  // namespace

void OrlWorld::tick(const PadInput& pad) {
    ++tickCount;
    // Menu and cue states are taken before the pad handling changes them, so the latch and the
    // jump buffer see the state the tick started in.
    const std::uint8_t menuAtStart = menuState();
    const std::uint8_t cueAtStart = cueState();

    // With a menu open, pause asks it to close (state 2); otherwise pause becomes a request that
    // is resolved after the world step. A locked menu or a pending status request ignores pause.
    if (pad.pause != 0 && menuLock == 0 && statusRequest == 0) {
        if (menuState() != 0)
            menuState() = 2;
        else
            pauseRequest = 1;
    }
    bool busy = false;
    if (pad.status != 0 && menuLock == 0) {
        // A status press while a cue plays or a transition runs is refused and only reported as
        // busy through statusPress.
        if (cueState() != 0 || counters[kOrlTransitionCounter] != 0) {
            busy = true;
        } else if (pauseRequest != 0) {
            pauseRequest = 0;  // pause and status together ask for nothing
            if (menuState() != 0)
                menuState() = 2;
        } else if (menuState() != 0) {
            menuState() = 2;
        } else {
            statusRequest = 1;
        }
    }
    // A busy press reports 2; otherwise 2 times the pad's status value, so an unpressed status
    // reports 0.
    statusPress = busy ? std::uint8_t{2} : static_cast<std::uint8_t>(2u * pad.status);
    keyPressed = pad.keyCode;
    buttonPressed = pad.padButton;

    // The latch reads the level's recorded input while the replay counter is set.
    const std::size_t words = replayInput.size();
    // A replay position past the end clamps to an empty span instead of pointing outside the
    // recorded words.
    const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(replayPos, words));
    std::span<const std::uint16_t> span(replayInput.data() + from, words - from);
    const bool replaying = counters[kOrlReplayCounter] != 0;
    const bool menuOpen = menuAtStart != 0;
    padLatch.update(pad, menuOpen, (player.flags & kPlayerDying) != 0 || exitRequest >= 0,
                    replaying ? &span : nullptr, cueAtStart != 0 && cueAtStart != 4);
    // The latch consumes words from the front of the span, so the new position is the number
    // consumed in total. For example, with 100 words and position 40, if the latch takes 3 words,
    // 57 remain and the position becomes 43.
    if (replaying)
        replayPos = words - span.size();

    std::uint16_t mask = 0;
    // Collects the source bits of every slot mapped to jump. For example, if slots 0 and 5 are
    // jump, the mask is 0x80 | 0x01 = 0x81.
    for (std::size_t k = 0; k < kMappingSources.size(); ++k)
        if (padLatch.mapping[k] == kJumpButton)
            mask |= kMappingSources[k];
    const bool down = (pad.buttons & mask) != 0;
    // jumpBuffer 0 turns buffering off. With a menu open or a replay running, the buffer is
    // emptied but the held state is still tracked, so a button held through them does not count as
    // a fresh press afterwards.
    if (jumpBuffer == 0) {
        jumpBufferLeft = 0;
        if (!menuOpen)
            chooseCamera();
    } else if (menuOpen) {
        jumpBufferLeft = 0;
        jumpHeldLast = down;
    } else if (replaying) {
        jumpBufferLeft = 0;
        jumpHeldLast = down;
        chooseCamera();
    } else {
        // A fresh press loads jumpBuffer + 1. The press tick itself injects nothing, because the
        // real press is in the latch. For example, with jumpBuffer 3 the counter goes 4, 3, 2, 1,
        // 0, and the jump is injected on the ticks that leave 3, 2 and 1, if the player is
        // grounded and not in a jump arc.
        if (down && jumpHeldLast == 0) {
            jumpBufferLeft = static_cast<std::uint8_t>(jumpBuffer + 1);
        } else if (jumpBufferLeft != 0) {
            --jumpBufferLeft;
            if (jumpBufferLeft != 0 && (player.flags & kPlayerGrounded) != 0 &&
                (player.flags & kPlayerJumpArc) == 0) {
                padLatch.held |= kJumpButton;
                padLatch.pressed |= kJumpButton;
            }
        }
        jumpHeldLast = down;
        chooseCamera();
    }
    // The state before the step, so that only a state entered during this tick cancels the buffer.
    const std::int16_t before = player.state;

    step();

    if (jumpBufferLeft != 0 && player.state != before && jumpCancelState(player.state))
        jumpBufferLeft = 0;

    // Voice owners are actor index + 2. The callback fills the position and returns false for a
    // voice on a live actor. Flag 0x100 offsets the voice by the translation of the actor's first
    // pose node.
    audio.update(camera.eye, camera.target, [this](int owner, std::uint16_t flags, V3& position) {
        if (owner < 2)
            return true;  // the world's own and the player's voices are not placed
        const auto index = static_cast<std::size_t>(owner - 2);
        if (index >= actors.size() || actors[index].free != 0)
            return true;  // a voice that outlived its actor's slot
        const OrlActor& a = actors[index];
        position = a.pos;
        if ((flags & 0x100) != 0 && !a.pose.nodes.empty()) {
            const auto& t = a.pose.nodes.front().translation;
            position = {position.x + t[0], position.y + t[1], position.z + t[2]};
        }
        return false;
    });

    partCamera();
    updateHud();
    stepMusicCue();

    // Menu changes happen only while level counter 0 is zero. A closing menu (state 2) finishes
    // unless locked. A new menu opens only with no fade, no cue, no transition, and the camera not
    // in a part shot unless it is scripted.
    if (levelCounters[0] == 0) {
        if (menuState() == 2 && menuLock == 0) {
            menuState() = 0;
            hideHud(hudSlots);
        } else if (menuState() == 0 && fadeKind == 0 &&
                   ((camera.flags & (kCamPart | kCamPartAwake)) == 0 || (camera.flags & kCamScript1) != 0) &&
                   cueState() == 0 && counters[kOrlTransitionCounter] == 0 &&
                   (statusRequest != 0 || pauseRequest != 0)) {
            hideHud(hudSlots);
            if (statusRequest != 0) {
                openStatusMenu();
                // Counter 12 is the menu state counter, so this write also sets menuState() to 1.
                levelCounters[16] = 1;
                levelCounters[12] = 1;
                levelCounters[13] = 0;
                levelCounters[14] = 1;
                levelCounters[15] = 0;
            } else {
                // A pause opens menu state 3, which chooseMusic treats like the status menu and
                // holds the music.
                menuState() = 3;
            }
        }
    }
    // A pending exit closes any menu and cue, whatever was decided above.
    if (exitRequest >= 0) {
        menuState() = 0;
        cueState() = 0;
        hideHud(hudSlots);
    }
    chooseMusic();
    // Both requests last for this tick only; a press that could not be served is dropped.
    pauseRequest = statusRequest = 0;

    // The value before advancing is kept for the host. As a signed byte, negative values and 1..29
    // advance by 2 each tick, while 0 and 30 or more stay. For example, 255 (-1) goes 1, 3, …, 29,
    // 31 and stops; 28 stops at 30.
    transitionCopy = counters[kOrlTransitionCounter];
    const auto t = static_cast<std::int8_t>(counters[kOrlTransitionCounter]);
    if (t < 0 || (t >= 1 && t <= 29))
        counters[kOrlTransitionCounter] = static_cast<std::uint8_t>(t + 2);
    updateFade();
}

void OrlWorld::step() {
    // Making room before any update lets spawns during the tick append without moving the actor
    // records.
    reserveActors();
    spawnedActors.clear();
    scriptEvents.clear();
    glyphRuns.clear();

    const bool menuOpen = menuState() != 0;
    // Frozen means a part shot whose awake bit is clear.
    const bool frozen = (camera.flags & (kCamPart | kCamPartAwake)) == kCamPart;

    const std::int64_t eyeSum = std::int64_t{camera.eye.x} + camera.eye.y + camera.eye.z;
    // When the eye's coordinates sum to zero, distance culling measures from the player instead.
    const V3 ref = eyeSum == 0 ? player.pos : camera.eye;
    const double dx = static_cast<double>(camera.target.x) - camera.eye.x;
    const double dz = static_cast<double>(camera.target.z) - camera.eye.z;
    // Floored at 1 so that the divisions below stay finite when eye and target share x and z.
    const double len = std::max(std::sqrt(dx * dx + dz * dz), 1.0);

    // Group 0 holds type 21; group 1 holds kindFlags 0x20000; group 2 holds kindFlags 0x8; group 3
    // holds the rest. Groups 0 to 2 update before the player and group 3 after it, each in reverse
    // of its order in activeActors.
    std::array<std::vector<std::uint64_t>, 4> groups;
    for (const std::uint32_t index : activeActors) {
        if (index >= actors.size())
            continue;
        OrlActor& a = actors[index];
        a.updated = 0;
        if (a.free != 0 || (a.optionFlags & kDormant) != 0)
            continue;
        a.inView = 1;
        a.farAway = 0;
        a.flags2 &= ~kCulled;
        const auto idx = static_cast<std::int32_t>(index);
        // These actors are never culled: tag 5, the player's platform or pole, actors with no cull
        // bits, and type 20.
        const bool noCull =
            a.tag == 5 || idx == player.platform || idx == player.pole || a.cullFlags == 0 || a.type == 20;
        if (!noCull) {
            bool culled = false;
            bool skip = false;
            const auto cullFar = [&] {
                a.flags2 |= kCulled;
                a.inView = 0;
                a.farAway = 1;
                culled = true;
                skip = (a.cullFlags & kCullStillUpdate) == 0;
            };
            if ((a.cullFlags & kCullDistance) != 0) {
                std::array<std::int64_t, 3> d = {std::llabs(std::int64_t{a.pos.x} - ref.x),
                                                 std::llabs(std::int64_t{a.pos.y} - ref.y),
                                                 std::llabs(std::int64_t{a.pos.z} - ref.z)};
                std::sort(d.begin(), d.end());
                // An estimate of distance: the largest axis gap plus a quarter of the other two.
                // For example, gaps 30, 40 and 100 give 100 + (70 >> 2) = 117.
                const std::int64_t dist = d[2] + ((d[0] + d[1]) >> 2);
                if (std::int64_t{a.cullDistance} < dist)
                    cullFar();
            }
            if (skip)
                continue;
            if (!culled && (a.cullFlags & kCullZone) != 0) {
                // On the first tick the zone visibility is not known yet, so zone-culled actors
                // count as far away. Without a valid list, no zone culling happens.
                if (tickCount <= 1) {
                    cullFar();
                } else if (visibleZonesValid != 0) {
                    const auto z =
                        std::find_if(visibleZones.begin(), visibleZones.end(), [&](const ZoneVisibility& v) {
                            return v.zone == static_cast<std::uint16_t>(a.zone);
                        });
                    if (z == visibleZones.end() || (z->hidden != 0 && (a.kindFlags & kVisibleHidden) == 0))
                        cullFar();
                }
            }
            if (skip)
                continue;
            if (!culled && (a.cullFlags & kCullView) != 0) {
                const double ax = static_cast<double>(a.pos.x) - camera.eye.x;
                const double az = static_cast<double>(a.pos.z) - camera.eye.z;
                // f is the distance ahead along the camera's horizontal direction, and s the
                // signed distance to the side. Both are projected at scale 400 and widened by the
                // box radius r. For example, f = 800, s = 600 and r = 100 give 300 − 50 = 250,
                // which is inside a half width of 256.
                const double f = (dx * ax + dz * az) / len;
                bool outside = f <= 0.0;
                if (!outside) {
                    const double s = (ax * dz - az * dx) / len;
                    const int r = std::max({std::abs(int{a.boxMinX}), std::abs(int{a.boxMaxX}),
                                            std::abs(int{a.boxMinZ}), std::abs(int{a.boxMaxZ})});
                    outside = std::fabs(s * 400.0 / f) - r * 400.0 / f > viewHalfWidth;
                }
                if (outside) {
                    // Outside the view and without an update bit, the actor is neither updated nor
                    // placed in the update order; updated stays 0.
                    if ((a.cullFlags & (kCullStillUpdate | kCullOutsideUpdate)) == 0)
                        continue;
                    a.flags2 |= kCulled;
                    a.inView = 0;
                }
            }
        }
        if (a.type != 20 && (a.type == 16 || a.type == 36)) {
            // Types 16 and 36 are updated even when out of view but are marked as culled, so they
            // are not drawn.
            a.flags2 |= kCulled;  // never drawn, always updated
            a.inView = a.farAway = 0;
        }
        a.updated = 1;
        const std::size_t g = a.type == 21                   ? 0
                              : (a.kindFlags & 0x20000) != 0 ? 1
                              : (a.kindFlags & 0x8) != 0     ? 2
                                                             : 3;
        groups[g].push_back(index);
    }
    updateOrder.clear();
    // The published order is the groups in order, each reversed, which is also the order of the
    // passes below, with the player updated between groups 2 and 3.
    for (const auto& g : groups)
        updateOrder.insert(updateOrder.end(), g.rbegin(), g.rend());

    for (std::size_t g = 0; g < 3; ++g)
        for (auto it = groups[g].rbegin(); it != groups[g].rend(); ++it)
            updatePass(static_cast<std::size_t>(*it), menuOpen, frozen);

    // A carrier slot that was freed is dropped before it is read.
    if (player.carrier >= 0 && !liveActor(player.carrier))
        player.carrier = kOrlNoLink;
    if (player.carrier >= 0) {
        // The position is taken from the carrier before the player's update and again afterwards,
        // so the player ends the tick at its local point on the carrier as the carrier now stands.
        player.pos = linkPoint(player.carrier, player.carrierNode, player.local);
        player.angle = attachedHeading(4096);
        player.zone = actors[static_cast<std::size_t>(player.carrier)].zone;
        if (!menuOpen)
            updatePlayer();
        if (liveActor(player.carrier))
            player.pos = linkPoint(player.carrier, player.carrierNode, player.local);
        if (!menuOpen && !frozen)
            ++player.age;
    } else if (!menuOpen) {
        updatePlayer();
        if (!frozen)
            ++player.age;
    }

    for (auto it = groups[3].rbegin(); it != groups[3].rend(); ++it)
        updatePass(static_cast<std::size_t>(*it), menuOpen, frozen);

    // Actors spawned by these are updated in the same tick, and so are the
    // actors those spawn, for kOrlSpawnGenerations generations: a template
    // that spawns itself and removes itself frees the slot its copy takes
    // next, and would otherwise never let the tick end. Later generations are
    // updated from the next tick on.
    std::size_t begin = 0;
    // Each generation updates the spawns appended by the previous one, from begin up to the size
    // at the start of the generation; spawns made during it start the next generation.
    for (int generation = 0; generation < kOrlSpawnGenerations && begin < spawnedActors.size();
         ++generation) {
        const std::size_t end = spawnedActors.size();
        for (std::size_t k = begin; k < end; ++k)
            updatePass(static_cast<std::size_t>(spawnedActors[k]), menuOpen, frozen);
        begin = end;
    }
    // Spawns past the last generation stay in activeActors and are first updated next tick.
    spawnedActors.clear();
}

void OrlWorld::updatePass(std::size_t index, bool menuOpen, bool frozen) {
    if (index >= actors.size() || actors[index].free != 0)
        return;
    if (menuOpen && (actors[index].optionFlags & kMenuActive) == 0)
        return;
    // An actor already flagged for removal is not updated, but it is still aged and then removed
    // below.
    if ((actors[index].flags & kOrlRemove) == 0) {
        updateActor(index);
        // The update may have spawned; the record stays in place (capacity
        // reserved) but is read again through the index.
        OrlActor& a = actors[index];
        // The index is read again because the update may have pushed actors. Type 14 and actors
        // flagged for removal do not follow their parent.
        if (a.parent != kOrlNoLink && a.type != 14 && (a.flags & kOrlRemove) == 0)
            followParent(index, {});
    }
    OrlActor& a = actors[index];
    // Ageing continues with a menu open (only menu-active actors reach here then) or when not
    // frozen. Type 32 and kAgesFrozen actors age even while frozen.
    if (menuOpen || !frozen || a.type == 32 || (a.flags2 & kAgesFrozen) != 0)
        ++a.age;
    if ((a.flags & kOrlRemove) != 0)
        removeActor(index);
}

void OrlWorld::removeActor(std::size_t index) {
    const auto i = static_cast<std::int32_t>(index);
    actors[index].free = 1;
    // Owner index + 2 matches the voice owners of the audio callback in tick.
    audio.releaseOwner(i + 2);
    // Erasing from the lists does not disturb the step, which walks its own local group copies.
    std::erase(activeActors, static_cast<std::uint32_t>(index));
    std::erase(updateOrder, static_cast<std::uint64_t>(index));
    if (player.platform == i) {
        player.flags &= ~std::uint32_t{0x4 | 0x10};
        player.platform = kOrlNoLink;
    }
    if (player.pole == i)
        releasePole();
    if (player.held == i)
        player.held = kOrlNoLink;
    OrlActor& a = actors[index];
    // The parent's child link is cleared only if it still names this actor.
    if (a.parent >= 0 && static_cast<std::size_t>(a.parent) < actors.size() &&
        actors[static_cast<std::size_t>(a.parent)].child == i)
        actors[static_cast<std::size_t>(a.parent)].child = kOrlNoLink;
    a.parent = kOrlNoLink;
    for (OrlActor& other : actors) {
        if (other.free != 0 || other.parent != i)
            continue;
        if ((other.flags2 & kFinishWithParent) != 0) {
            // A child flagged here that has already had its pass this tick is removed only at its
            // next pass.
            other.flags |= kOrlRemove;  // removed when its own turn comes
        } else {
            other.parent = kOrlNoLink;
            // Bits 0x4 and 0x10 are cleared, and 0x2 and 0x200 are set on a child that is let go.
            other.flags = (other.flags & ~std::uint32_t{0x216}) | 0x202;
        }
    }
}

void OrlWorld::chooseMusic() {
    // Status and pause menus hold the music. Below volume 50, the requests keep their previous
    // values.
    if (levelCounters[0] == 0 && (menuState() == 1 || menuState() == 3)) {
        musicHeld = 1;
        return;
    }
    musicHeld = 0;
    if (musicVolume < 50)
        return;
    const auto ambientOfCurrent = [&]() -> std::uint8_t {
        if (musicZoneIndex < 0 || static_cast<std::size_t>(musicZoneIndex) >= musicZones.size())
            return 0;
        return musicZones[static_cast<std::size_t>(musicZoneIndex)].ambient;
    };
    if (cueState() != 0) {
        ambientRequest = ambientOfCurrent();
        musicRequest = 0;
        return;
    }
    const auto found = std::find_if(musicZones.begin(), musicZones.end(), [&](const OrlMusicZone& z) {
        return std::int32_t{z.zone} == std::int32_t{player.zone};
    });
    // A zone without a music entry resets the track and requests only the current entry's ambient.
    if (found == musicZones.end()) {
        currentTrack = 0;
        ambientRequest = ambientOfCurrent();
        musicRequest = 0;
        return;
    }
    OrlMusicZone& z = *found;
    // No switch happens in the same zone, or when the current track is both the entry's track and
    // its ambient. Then, if no fade runs and nothing is pending, the ambient is requested as the
    // track.
    if (std::int32_t{z.zone} == lastMusicZone || (currentTrack == z.track && currentTrack == z.ambient)) {
        ambientRequest = ambientOfCurrent();
        if (fadeKind != 0)
            musicRequest = 0;
        else if (musicRequest == 0)
            currentTrack = musicRequest = ambientRequest;
        return;
    }
    lastMusicZone = z.zone;
    // Track numbers past the last track play track 39 (40 itself is kept).
    if (z.track > 40)
        z.track = 39;
    if (z.ambient > 40)
        z.ambient = 39;
    musicZoneIndex = static_cast<std::int32_t>(found - musicZones.begin());
    currentTrack = musicRequest = z.track;
    ambientRequest = z.ambient;
    // A fade suppresses the request. Track 0 plays the ambient as the track.
    if (fadeKind != 0)
        musicRequest = 0;
    else if (z.track == 0)
        currentTrack = musicRequest = z.ambient;
}

std::string OrlWorld::checkInvariants() const {
    const std::size_t n = actors.size();
    std::vector<std::uint8_t> seen(n, 0);
    // Each active index must be in range, not free, and listed once.
    for (const std::uint32_t i : activeActors) {
        if (i >= n)
            return fmt::format("active actor {} outside {} actors", i, n);
        if (actors[i].free != 0)
            return fmt::format("active actor {} is free", i);
        if (seen[i]++ != 0)
            return fmt::format("active actor {} listed twice", i);
    }
    for (const std::uint64_t i : updateOrder)
        if (i >= n)
            return fmt::format("update order names {} of {} actors", i, n);
    for (std::size_t i = 0; i < n; ++i) {
        const OrlActor& a = actors[i];
        for (const std::int32_t link : {a.parent, a.child})
            if (link < kOrlPlayerLink || (link >= 0 && static_cast<std::size_t>(link) >= n))
                return fmt::format("actor {} links to {} of {} actors", i, link, n);
        // A live actor that is not pending removal must not hang on a free slot.
        if (a.free == 0 && (a.flags & kOrlRemove) == 0 && a.parent >= 0 &&
            actors[static_cast<std::size_t>(a.parent)].free != 0)
            return fmt::format("actor {} hangs on free slot {}", i, a.parent);
    }
    // The camera's focus and lock and the grab candidate are requests that
    // may name anything (the level script sets them); they are checked where
    // they are used. The player's links are set by the world from real slots.
    for (const std::int32_t link : {player.platform, player.carrier, player.held, player.pole})
        if (link < -1 || (link >= 0 && static_cast<std::size_t>(link) >= n))
            return fmt::format("world link {} outside {} actors", link, n);
    // reserveActors never sets the capacity below the actor count, so a level that places more
    // than the cap passes the second test.
    if (n > actorCapacity)
        return fmt::format("{} actors past the capacity {}", n, actorCapacity);
    if (actorCapacity > std::max(kOrlMaxActors, n))
        return fmt::format("capacity {} past the cap", actorCapacity);
    return {};
}

}  // namespace tn::game
