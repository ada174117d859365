// One tick of the second world, the pads, the pause and the music cue.
#include <algorithm>
#include <unordered_set>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// Pad bits that go through the button map, in the order of its entries.
constexpr std::array<std::uint16_t, 8> kMappedBits{0x0080, 0x0020, 0x0010, 0x0040,
                                                   0x0004, 0x0001, 0x0008, 0x0002};

constexpr std::uint16_t kPauseMenuKey = 29;

bool isPlayer(const RkWorld& w, const RkActor* a) {
    return a == &w.players[0] || a == &w.players[1];
}

}  // namespace

std::uint8_t padAxis(unsigned value) {
    const unsigned v = value & 0xffu;
    if (v >= 102 && v <= 152)
        return 128;
    if (v >= 153)
        return static_cast<std::uint8_t>(std::min(128u + std::min((255u * v - 38658u) / 204u, 128u), 255u));
    if (v == 0)
        return 1;
    // 255·v − 26112 is negative here; C++ division truncates toward zero.
    const int d = (255 * static_cast<int>(v) - 26112) / 204;
    return static_cast<std::uint8_t>(128 + d);
}

void RkPadState::update(const PadInput& pad, std::uint16_t edgeMask, const std::uint8_t* map,
                        std::size_t mapBytes, bool paused) {
    prevHeld = held;
    prevRaw = raw;
    std::uint16_t b = pad.buttons;
    int x = 128, y = 128;
    if (pad.analog != 0) {
        x = padAxis(pad.stickX);
        y = padAxis(pad.stickY);
        if (x <= 15)
            b |= kPadLeft;
        else if (x >= 201)
            b |= kPadRight;
        if (y <= 15)
            b |= kPadUp;
        else if (y >= 201)
            b |= kPadDown;
    }
    raw = b;
    const bool digital = pad.analog == 0 || (b & kPadDirections) != 0;
    if (paused && digital) {
        held = b;
    } else {
        std::uint16_t mapped = b & 0xff00;
        for (std::size_t k = 0; k < kMappedBits.size(); ++k) {
            // Entry k occupies bytes 2k and 2k + 1 of the map.
            if (!(b & kMappedBits[k]) || map == nullptr || mapBytes < 2 * k + 2)
                continue;
            mapped |= loadU16LE(map + 2 * k);
        }
        held = mapped;
    }
    pressed = held & static_cast<std::uint16_t>(~(prevHeld & edgeMask));
    if (digital) {
        axisX = (b & kPadLeft) ? -128 : (b & kPadRight) ? 127 : 0;
        axisY = (b & kPadUp) ? 127 : (b & kPadDown) ? -128 : 0;
        return;
    }
    // Analog: x and y lie in 16..200, so the axes fit a signed byte.
    std::uint16_t d = 0;
    if (x <= 76)
        d |= kPadLeft;
    else if (x >= 178)
        d |= kPadRight;
    if (y <= 76)
        d |= kPadUp;
    else if (y >= 178)
        d |= kPadDown;
    pressed |= d;
    held |= d;
    raw |= d;
    axisX = static_cast<std::int8_t>(x <= 76 ? (x - 77) * 128 / 78 : x >= 178 ? (x - 178) * 128 / 78 : 0);
    axisY = static_cast<std::int8_t>(y <= 76    ? -((y - 77) * 128 / 78)
                                     : y >= 178 ? -((y - 178) * 128 / 78)
                                                : 0);
}

void RkWorld::stepMusic() {
    switch (musicState()) {
        case 8:
            varBank.set(kRkVarMusicState, 2);
            break;
        case 2:
            musicDone = 0;
            musicTimed = musicStreamed == 0 ? 1 : 0;
            musicStartTick = tickCount;
            if (musicStreamed != 0)
                musicTrack = musicRequest;
            varBank.set(kRkVarMusicState, 4);
            break;
        case 4:
            if (musicTimed != 0) {
                const std::uint64_t ms = static_cast<std::uint64_t>(tickCount - musicStartTick) * 1000u / 30u;
                if (ms > 135)
                    varBank.set(kRkVarMusicState, 0);
            } else if (musicDone != 0) {
                varBank.set(kRkVarMusicState, 0);
            }
            break;
        case 0:
            if (musicStreamed != 0)
                musicTrack = -1;
            break;
        default:
            break;
    }
}

bool RkWorld::playMusic(std::uint8_t track) {
    musicRequest = track;
    if (musicTrack == track && musicState() != 0)
        return false;
    varBank.set(kRkVarMusicState, 2);
    musicTrack = track;
    return true;
}

bool RkWorld::soundPosition(int owner, std::uint16_t, V3& position) {
    if (owner >= 0 && owner <= 2)
        return true;
    for (RkActor* a : activeActors()) {
        if (static_cast<std::int64_t>(a->id) + 1 == owner) {
            position = a->position;
            return false;
        }
    }
    position = camLookA;
    position.x = wrapAdd(position.x, 0x100000);
    return false;
}

void RkWorld::updatePause() {
    const bool start = ((pads[0].pressed | pads[1].pressed) & kPadStart) != 0;
    if (pauseBlocked != 0) {
        // Set by the lives command and class routines: no pause step.
    } else if (pauseLatch != 0) {
        if (!start)
            pauseLatch = 0;
    } else if (varBank.get(0) == 0) {
        const std::uint8_t state = pauseState();
        if (state == 1) {
            audio.pauseAll();
        } else if (state == 2) {
            pauseLatch = 1;
            varBank.set(kRkVarPauseState, 0);
            audio.resumeAll();
        } else if (start && save[159] == 0 && save[138] == 0) {
            varBank.set(kRkVarPauseState, 1);
            if (RkActor* menu = spawnActor(kPauseMenuKey, V3{}, 0))
                menu->moveFlags |= (pads[0].pressed & kPadStart) ? 0x400u : 0x800u;
            audio.pauseAll();
        }
    }
    pausedForHost = pauseState() != 0 ? 1 : 0;
    if (pauseState() == 0)
        pauseValueShown = pauseValue;
}

void RkWorld::tick(const PadInput& pad1, const PadInput& pad2) {
    resetScriptBudget();
    spawnBudget = kRkSpawnBudgetPerTick;

    // 1, 2: sound voices, then the music cue.
    audio.update(camEye, camLookA, [this](int owner, std::uint16_t flags, V3& position) {
        return soundPosition(owner, flags, position);
    });
    stepMusic();
    // 3: the text and glyph lists of the last tick are emptied (message
    // text and text boxes).
    glyphs.clear();
    textBoxes.clear();

    // 4: pads. The second pad counts only with the second-pad option.
    const bool pausedNow = pauseState() != 0;
    pads[0].update(pad1, edgeMask, &save.bytes[kRkSaveButtonMapP1], 16, pausedNow);
    if (save[kRkSaveOptions] & kRkOptionSecondPad)
        pads[1].update(pad2, edgeMask, &save.bytes[kRkSaveButtonMapP2], 16, pausedNow);
    else
        pads[1] = RkPadState{};

    // 5, 6.
    save[kRkSaveTickMark] = 3;
    summonResult = 0;
    frameStep = tickCount != 0 ? 2 : 0;
    tickPlayer = activePlayer;
    for (std::uint8_t& t : playerTimers)
        if (t > 63 && (t & 0x3c) != 0x3c)
            ++t;

    // 7: pause.
    updatePause();

    // 8: the follow camera (reset on the first tick).
    tickCamera();

    // 9: message-frame motions.
    runMessageFrames();

    // 10: the actor pass.
    actorPass();

    // 11: player control.
    updatePlayerControl();

    // 12: zone tests.
    updateZones();

    // 13, 14: the class routines of the players (P first), then of every
    // other present actor. The list is fetched for every index: routines
    // spawn.
    const unsigned p = static_cast<unsigned>(tickPlayer) & 1u;
    for (unsigned i : {p, 1u - p})
        if (players[i].present != 0)
            routineGate(players[i]);
    for (std::size_t i = 0; i < activeActors().size(); ++i) {
        RkActor* a = activeActors()[i];
        if (isPlayer(*this, a) || a->present == 0)
            continue;
        routineGate(*a);
    }

    // 15.
    players[0].flagsA &= ~kRkFlagsACameraHeld;
    players[1].flagsA &= ~kRkFlagsACameraHeld;

    // 16: the HUD.
    updateHud();

    // 16: queued message requests.
    flushMessageQueue();

    // 17: the part-attached camera.
    if (frameStep != 0)
        partCameraPass();

    // 18: the zone pass.
    zonePass();

    // 18: the effects pass.
    updateEffects();

    // 18: the shadow pass.
    collectShadows();

    // 19 to 22.
    removeFinished();
    for (const RkActor& pl : players)
        save[pl.entityId == 2 ? kRkSaveHealthP1 : kRkSaveHealthP2] = static_cast<std::uint8_t>(pl.health);
    ++tickCount;  // unsigned: wraps
    updateFade();
}

void RkWorld::routineGate(RkActor& a) {
    const bool paused = pauseState() != 0;
    if (paused && !(a.moveFlags & kRkMoveRunsWhilePaused))
        return;
    if (!(a.flagsA & kRkFlagsAFinished)) {
        runClassRoutine(a);
        if (!((a.flagsC & kRkFlagsCNoRoutineTicks) && !paused))
            ++a.routineTicks;
    }
    if ((a.flagsA & kRkFlagsAFinished) && !isPlayer(*this, &a) && a.slot >= 0) {
        releaseSlot(a);
    }
}

void RkWorld::releaseSlot(RkActor& a) {
    if (a.slot >= 0 && static_cast<std::size_t>(a.slot) < slotsUsed.size())
        slotsUsed[static_cast<std::size_t>(a.slot)] = false;
    a.slot = -1;
}

void RkWorld::removeFinished() {
    const std::vector<RkActor*> snapshot = activeActors();
    std::vector<RkActor*> removed;
    bool skip = false;
    for (RkActor* a : snapshot) {
        const bool player = isPlayer(*this, a);
        const bool finished = (a->flagsA & kRkFlagsAFinished) != 0;
        if (a->slot >= 0 || player) {
            if (skip) {
                skip = false;
                continue;
            }
            if (!finished || player)
                continue;
            skip = true;
        } else {
            if (!finished)
                continue;
            skip = false;
        }
        removeActor(*a);
        removed.push_back(a);
    }
    if (removed.empty())
        return;
    const std::unordered_set<const RkActor*> gone(removed.begin(), removed.end());
    // The last program's actor is remembered between ticks; it must not
    // name a destroyed actor.
    if (gone.count(scriptActor) != 0)
        scriptActor = nullptr;
    actors.remove_if([&](const RkActor& a) { return gone.count(&a) != 0; });
    // The cache held the removed actors: drop it, not only mark it stale.
    activeCache.clear();
    activeCacheOwner = nullptr;
}

void RkWorld::removeActor(RkActor& a) {
    if (a.eventWords[0] & 0x2000)
        runEventScript(a, 0, 0, 0);
    // A fresh copy: event programs of the children may spawn.
    const std::vector<RkActor*> children = activeActors();
    for (RkActor* c : children) {
        if (c->parentId != a.id || c == &a)
            continue;
        if (c->actorClass == 33)
            c->flagsA |= kRkFlagsAFinished;
        c->flagsA &= ~0x208u;
        c->flagsB |= 0x80u;
        detachActor(*c);
        if (c->eventWords[1] & 0x80)
            runEventScript(*c, 0, 0x80, 0);
    }
    if (heldActorId == a.id)
        heldActorId = -1;
    audio.releaseOwner(wrapAdd(a.id, 1));
    releaseBody(a);
    claimCount = wrapAdd(claimCount, a.claimed);
    a.claimed = 0;
    releaseSlot(a);
}

}  // namespace tn::game
