// The level's trigger zones: boxes whose actions run for the player or an
// actor inside them. Only the first zone that holds the object is processed.
//
// A trigger action as the level stores it (32 bytes, little-endian):
//   0 i32 tag        the object tag it applies to
//   4 i32 flagMask   0, or bits of which one must be set in the object's flags
//   8 8-byte script  condition tested when byte 0 is non-zero, action run when byte 3 is
//  16 u32 effects    the bits handled below
//  20 i32 value, 24 i32 value2, 28 i32 value3: a number, or a point
#include <fmt/format.h>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/orl/level_script_item.h"
#include "game/orl/player_flags.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kSetState = 0x80000000;
constexpr std::uint32_t kTeleportPlayer = 0x800;
constexpr std::uint32_t kMoveObject = 0x40000000;
constexpr std::uint32_t kExit = 0x80000;
constexpr std::uint32_t kKill = 0x200000;
constexpr std::uint32_t kCheckpoint = 0x400000;
constexpr std::uint32_t kRespawnPoint = 0x100000;
constexpr std::uint32_t kRemoveObject = 0x10000;
constexpr std::uint32_t kSound = 0x200;
constexpr std::uint32_t kEnterState = 0x2000;
constexpr std::uint32_t kCameraAt = 0x40;
constexpr std::uint32_t kUnsupported = 0x800000;
constexpr std::uint32_t kZoneGoOn = 0x8000;

// Zone flags.
constexpr std::uint32_t kZoneAxisAligned = 0x1;
constexpr std::uint32_t kZoneAnyGround = 0x2;

// Tag 6 marks actions that remove actors that ask for it and that the player
// passes over.
constexpr std::int32_t kRemovalTag = 6;
constexpr std::uint32_t kRemovableByZone = 0x2;  // actor optionFlags

// Player and actor flag bits.
constexpr std::uint32_t kGrounded = 0x2;
constexpr std::uint32_t kStateClear = 0x1 | 0x8 | 0x200 | 0x2000000 | 0x4000000;

// Bytes of a player step block read by the state-keeping test: the
// animation at +6 and +7, the mode byte at +8.
constexpr std::int64_t kBlockAnimation = 6;
constexpr std::int64_t kBlockMode = 8;
constexpr std::uint8_t kModeKeepsAnimation = 0x40;

struct Action {
    std::int32_t tag = 0;
    std::int32_t flagMask = 0;
    OrlScriptItem script{};
    std::uint32_t effects = 0;
    V3 point{};  // value, value2, value3

    explicit Action(const OrlTriggerAction& a) {
        const auto u32 = [&](std::size_t at) { return loadU32LE(a.bytes.data() + at); };
        tag = static_cast<std::int32_t>(u32(0));
        flagMask = static_cast<std::int32_t>(u32(4));
        for (std::size_t k = 0; k < script.size(); ++k)
            script[k] = a.bytes[8 + k];
        effects = u32(16);
        point = {static_cast<std::int32_t>(u32(20)), static_cast<std::int32_t>(u32(24)),
                 static_cast<std::int32_t>(u32(28))};
    }
    std::int32_t value() const { return point.x; }
};

bool holds(const OrlTrigger& t, const OrlBody& o, std::int32_t top) {
    if ((t.flags & kZoneAnyGround) == 0 && t.zone != o.zone)
        return false;
    const std::int32_t dy = trunc16(wrapSub(o.pos.y, t.y));
    if (dy + top > 0 || dy < t.height)
        return false;
    std::int32_t dx = trunc16(wrapSub(o.pos.x, t.x));
    std::int32_t dz = trunc16(wrapSub(o.pos.z, t.z));
    if ((t.flags & kZoneAxisAligned) == 0) {
        // 16-bit deltas times table entries (|v| <= 4096) fit in 32 bits.
        const std::int32_t c = cosOf(t.angle), s = sinOf(t.angle);
        const std::int32_t rx = trunc16((dx * c - dz * s) >> 12);
        const std::int32_t rz = trunc16((dx * s + dz * c) >> 12);
        dx = rx;
        dz = rz;
    }
    return dx >= 0 && dx <= t.width && dz >= 0 && dz <= t.depth;
}

}  // namespace

std::uint8_t OrlWorld::playerStepByte(std::int64_t offset) const {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= playerStepBytes.size())
        return 0;
    return playerStepBytes[static_cast<std::size_t>(offset)];
}

void OrlWorld::keepOrResetPlayerState(std::uint16_t id) {
    std::size_t from = 0;
    while (from < playerStates.size() && static_cast<std::uint16_t>(playerStates[from].id) != id)
        ++from;
    if (from == playerStates.size())
        return;
    // The first step id of the state is used as a byte offset into the step
    // blocks; an id that points outside them reads zeros.
    const std::int64_t s = playerStates[from].steps[0];
    const auto animation = static_cast<std::uint16_t>(playerStepByte(s + kBlockAnimation) |
                                                      playerStepByte(s + kBlockAnimation + 1) << 8);
    const std::uint8_t mode = playerStepByte(s + kBlockMode);
    bool keep = false;
    for (std::size_t k = from; k < playerStates.size(); ++k) {
        if (playerStates[k].id != player.state)
            continue;
        if (player.step < kOrlStateSteps) {
            const OrlPlayerStep* rec = findPlayerState(playerStates[k].steps[player.step]);
            keep = rec != nullptr && (mode & kModeKeepsAnimation) != 0 &&
                   static_cast<std::uint16_t>(rec->animation) == animation;
        }
        break;
    }
    if (!keep) {
        player.state = 0;  // falls back to state 1 at the next update
        player.animation = 0;
    }
    player.flags &= ~kStateClear;
}

void OrlWorld::runTriggerZones(OrlBody& object, OrlActor* actor) {
    if (exitRequest >= 0)
        return;
    const std::int32_t top = actor != nullptr ? actor->boxMinY : playerTop();
    const OrlTrigger* zone = nullptr;
    for (const OrlTrigger& t : triggers)
        if (holds(t, object, top)) {
            zone = &t;
            break;
        }
    if (zone == nullptr)
        return;
    const std::int32_t index = orl_script::subjectIndex(*this, actor);
    const int owner = index >= 0 ? index + 2 : 1;
    const std::vector<OrlTriggerAction>& actions = zone->actions;

    std::size_t i = 0;
    while (i < actions.size()) {
        const Action a(actions[i]);
        if (object.tag == kRemovalTag || (a.tag == kRemovalTag && actor != nullptr)) {
            if (actor != nullptr && (actor->optionFlags & kRemovableByZone) != 0) {
                actor->flags |= kOrlRemove;
                return;
            }
        }
        if (a.tag == kRemovalTag && actor == nullptr) {
            while (i < actions.size() && Action(actions[i]).tag == kRemovalTag)
                ++i;
            continue;
        }
        ++i;
        if (object.tag != a.tag ||
            (a.flagMask != 0 && (object.flags & static_cast<std::uint32_t>(a.flagMask)) == 0))
            continue;
        if (a.script[0] != 0 && !evalCondition(a.script, actor))
            continue;
        if (a.script[3] != 0)
            runAction(a.script, actor);

        const std::uint32_t e = a.effects;
        if ((e & kSetState) != 0)
            setPlayerState(static_cast<std::uint16_t>(a.value()));
        if ((e & kTeleportPlayer) != 0) {
            player.pos = a.point;
            detachPlayer();
            placeCamera(player.pos);
        }
        if ((e & kMoveObject) != 0) {
            object.pos = a.point;
            if (actor == nullptr && (player.platform != kOrlNoLink || player.pole != kOrlNoLink)) {
                player.platform = player.pole = kOrlNoLink;
                player.flags =
                    (player.flags & ~(kPlayerAttached | kPlayerOnPlatform)) | kGrounded | kPlayerFalling;
            }
        }
        if ((e & kExit) != 0)
            exitRequest = a.value();
        if ((e & kKill) != 0) {
            killPlayer(static_cast<std::uint16_t>(a.value()));
            counters[kOrlHealthCounter] = 0;
        }
        if ((e & kCheckpoint) != 0)
            checkpointValue = a.value();
        if ((e & kRespawnPoint) != 0) {
            respawnPoint = a.point;
            respawnAngle = player.angle;
        }
        if ((e & kRemoveObject) != 0) {
            object.flags |= kOrlRemove;
            return;
        }
        if ((e & kSound) != 0)
            audio.triggerSound(owner, static_cast<std::int16_t>(a.value()), kTriggerStart, rngSeed);
        if ((e & kEnterState) != 0) {
            if (actor != nullptr) {
                enterState(*actor, static_cast<std::int16_t>(a.value()));
                actor->flags &= ~kStateClear;
            } else {
                keepOrResetPlayerState(static_cast<std::uint16_t>(a.value()));
            }
        }
        if ((e & kCameraAt) != 0)
            placeCamera(a.point);
        if ((e & kUnsupported) != 0)
            unsupported.insert("trigger flag 0x800000");
        if ((e & kZoneGoOn) == 0)
            return;
    }
}

}  // namespace tn::game
