// The player's state setter, damage, death, respawn and step sounds.
#include <gtest/gtest.h>

#include "game/orl/player_flags.h"
#include "player_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlStepRecord;

// State 1 plays step 1 (hurtable), state 3 plays step 3 (not hurtable, clears
// the jump flags on entry), state 4's first entry ends the list.
std::unique_ptr<game::OrlWorld> healthWorld() {
    // Step 1 carries move flag 0x4000 and step 3 mode flag 0x800. Their other fields are left at
    // the helper's defaults.
    return buildWorld(playerLevel({orlPlayerState(1, {1}), orlPlayerState(3, {3}), orlPlayerState(4, {}),
                                   playerStep(1, 0x4000), playerStep(3, 0, 0x800)}));
}

// findPlayerState returns a state's first step record, here step 3 with mode flag 0x800. It
// returns null for state 2, which the level does not define.
TEST(PlayerState, FindsStepRecordsAndSetsStates) {
    auto w = healthWorld();
    ASSERT_NE(w->findPlayerState(3), nullptr);
    EXPECT_EQ(w->findPlayerState(3)->modeFlags, 0x800u);
    EXPECT_EQ(w->findPlayerState(2), nullptr);

    auto& p = w->player;
    // Entering state 3 clears 0x1, 0x8 and 0x200 of these and keeps 0x2. It also zeroes step,
    // animation and lean and sets turnLeft to -1.
    p.flags = 0x1 | 0x8 | 0x200 | 0x2;
    p.lean = 40;
    p.step = 2;
    p.animation = 9;
    w->turnLeft = 100;
    w->setPlayerState(3);
    EXPECT_EQ(p.state, 3);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.animation, 0);
    EXPECT_EQ(p.lean, 0);
    EXPECT_EQ(p.flags, 0x2u);
    EXPECT_EQ(w->turnLeft, -1);

    // State 4 exists but its first step record does not: entered, flags kept.
    p.flags = 0x1;
    w->turnLeft = 7;
    w->setPlayerState(4);
    EXPECT_EQ(p.state, 4);
    EXPECT_EQ(p.flags, 0x1u);
    EXPECT_EQ(w->turnLeft, -1);

    // Unknown: noted as an unsigned 16-bit number, nothing else changes.
    w->setPlayerState(0xfff3);
    EXPECT_EQ(p.state, 4);
    // 0xfff3 read as unsigned 16 bits is 65523. The player stays in state 4.
    EXPECT_TRUE(w->unsupported.contains("state 65523"));

    // Dying: the setter is off.
    p.flags = game::kPlayerDying;
    // With kPlayerDying set the setter changes nothing, so the state stays 4.
    w->setPlayerState(1);
    EXPECT_EQ(p.state, 4);
}

// Every guard makes hurtPlayer return 0 and leaves health (counters[1]) at its starting 6. The
// actor's hit fields and the player's contact tag stay unchanged. The first five refusals leave
// the actor's flags at 0, while the two step checks come after the actor has been marked with
// 0x8000.
TEST(PlayerHurt, RefusedWhileProtected) {
    struct Case {
        const char* name;
        void (*setup)(game::OrlWorld&);
        std::uint32_t actorFlags;  // 0x8000 once the actor touched a hurtable step's player
    };
    const Case cases[] = {
        {"invulnerable", [](game::OrlWorld& w) { w.invulnerable = 1; }, 0},
        {"exit requested", [](game::OrlWorld& w) { w.exitRequest = 0; }, 0},
        {"no-damage counter", [](game::OrlWorld& w) { w.levelCounters[3] = 1; }, 0},
        {"dying", [](game::OrlWorld& w) { w.player.flags = game::kPlayerDying; }, 0},
        {"input locked", [](game::OrlWorld& w) { w.player.flags = game::kPlayerLocked; }, 0},
        {"step not hurtable", [](game::OrlWorld& w) { w.player.state = 3; }, 0x8000},
        {"step unresolved", [](game::OrlWorld& w) { w.player.step = 5; }, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = healthWorld();
        c.setup(*w);
        OrlActor a;
        a.tag = 12;
        EXPECT_EQ(w->hurtPlayer(a, nullptr), 0);
        EXPECT_EQ(a.flags, c.actorFlags);
        EXPECT_EQ(a.hitBy, 0);
        EXPECT_EQ(a.flags2, 0u);
        EXPECT_EQ(w->counters[1], 6);
        EXPECT_EQ(w->player.contactTag, 0);
    }
}

TEST(PlayerHurt, DamageRows) {
    struct Case {
        const char* name;
        bool withHit;
        std::uint32_t hitFlags;  // the step's flags A: its low byte is the flag byte
        std::uint16_t damage;
        std::uint32_t actorKind, actorFlags;
        std::uint8_t health;
        std::uint8_t healthAfter;
        bool hurt;  // health taken: hurt flag and 30 ticks
        std::uint32_t flags2;
    };
    // No hit record takes 1. Flag byte 0x20 fixes the damage at 1, but 0x2000 has a zero low byte,
    // so damage 5 is capped at 2. Kind 0x10000000 takes 1 when the actor has flag 1 and the capped
    // amount otherwise. Damage 0 and 0xfffd (-3 signed) take nothing. Health 1 minus 2 wraps to
    // 0xff. A landed hit always adds 0x4000 to flags2, plus 0x2000 once health ends at 0 or below,
    // even when nothing was taken.
    const Case cases[] = {
        {"no hit record", false, 0, 0, 0, 0, 6, 5, true, 0x4000},
        {"fixed damage bit", true, 0x20, 5, 0, 0, 6, 5, true, 0x4000},
        {"flag byte only counts its low byte", true, 0x2000, 5, 0, 0, 6, 4, true, 0x4000},
        {"kind 0x10000000 with flag 1", true, 0, 5, 0x10000000, 0x1, 6, 5, true, 0x4000},
        {"kind 0x10000000 without flag 1", true, 0, 5, 0x10000000, 0, 6, 4, true, 0x4000},
        {"damage 1", true, 0, 1, 0, 0, 6, 5, true, 0x4000},
        {"damage capped at 2", true, 0, 5, 0, 0, 6, 4, true, 0x4000},
        {"damage 0", true, 0, 0, 0, 0, 6, 6, false, 0x4000},
        {"negative damage", true, 0, 0xfffd, 0, 0, 6, 6, false, 0x4000},
        {"health reaches 0", true, 0, 2, 0, 0, 2, 0, true, 0x6000},
        {"health below 0 as a signed byte", true, 0, 2, 0, 0, 1, 0xff, true, 0x6000},
        {"health already 0, nothing taken", true, 0, 0, 0, 0, 0, 0, false, 0x6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = healthWorld();
        w->counters[1] = c.health;
        OrlActor a;
        a.tag = 12;
        a.kindFlags = c.actorKind;
        a.flags = c.actorFlags;
        OrlStepRecord hit;
        hit.flagsA = c.hitFlags;
        hit.value = c.damage;
        // Each row lands: the actor gains 0x8000 and hitBy 1, and its tag becomes the player's
        // contact tag.
        EXPECT_EQ(w->hurtPlayer(a, c.withHit ? &hit : nullptr), 1);
        EXPECT_EQ(w->counters[1], c.healthAfter);
        EXPECT_EQ(a.flags, c.actorFlags | 0x8000u);
        EXPECT_EQ(a.hitBy, 1);
        EXPECT_EQ(a.flags2, c.flags2);
        EXPECT_EQ(w->player.contactTag, 12);
        // The hurt flag and 30 ticks of invulnerability come only when health actually fell.
        EXPECT_EQ(w->player.flags, c.hurt ? game::kPlayerHurt : 0u);
        EXPECT_EQ(w->invulnerable, c.hurt ? 30 : 0);
    }
}

// Actor 0 is type 34 and actor 1 another type. Every case reuses both, so their flags and links
// are reset at the top of each.
TEST(PlayerDeath, KillLetsGoOfLinks) {
    auto w = buildWorld([] {
        auto l = playerLevel({orlPlayerState(1, {1}), playerStep(1, 0)});
        l.entity(orlEntity(0x07, {orlClass(34)}));  // 0: a type-34 actor
        l.entity(orlEntity(0x07, {orlClass(5)}));   // 1: another actor
        return l;
    }());
    ASSERT_EQ(w->actors.size(), 2u);
    struct Case {
        const char* name;
        std::int32_t platform, carrier, pole, held;
        std::uint32_t flagsAfter;
    };
    // Killing always drops 0x10000 and adds kPlayerDying. 0x4 and 0x10 survive only when the
    // player is on no platform, carrier or pole, so holding an actor alone does not make the
    // player fall.
    const std::uint32_t start = 0x4 | 0x10 | 0x10000 | 0x2;
    const Case cases[] = {
        {"standing free: frozen in place", -1, -1, -1, -1, 0x2 | 0x4 | 0x10 | game::kPlayerDying},
        {"on a platform: falls", 1, -1, -1, -1, 0x2 | game::kPlayerDying},
        {"carried: falls", -1, 1, -1, -1, 0x2 | game::kPlayerDying},
        {"on a pole: falls", -1, -1, 1, -1, 0x2 | game::kPlayerDying},
        {"holding type 34", -1, -1, -1, 0, 0x2 | 0x4 | 0x10 | game::kPlayerDying},
        {"holding another type", -1, -1, -1, 1, 0x2 | 0x4 | 0x10 | game::kPlayerDying},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& a : w->actors) {
            a.flags = 0x800;
            a.parent = -1;
            a.child = -1;
            a.linkNode = 3;
        }
        auto& p = w->player;
        p.flags = start;
        p.platform = c.platform;
        p.carrier = c.carrier;
        p.carrierNode = 2;
        p.pole = c.pole;
        p.held = c.held;
        if (c.held >= 0)
            w->actors[static_cast<std::size_t>(c.held)].parent = -2;
        if (c.carrier >= 0)
            w->actors[static_cast<std::size_t>(c.carrier)].child = -2;
        p.step = 3;
        w->invulnerable = 12;
        w->turnLeft = 5;
        w->killPlayer(40);
        EXPECT_EQ(p.state, 40);
        EXPECT_EQ(p.step, 0);
        // Besides the state, the kill resets step, invulnerability and turnLeft, then all four
        // links and the carrier node.
        EXPECT_EQ(w->invulnerable, 0);
        EXPECT_EQ(w->turnLeft, -1);
        EXPECT_EQ(p.flags, c.flagsAfter);
        EXPECT_EQ(p.platform, -1);
        EXPECT_EQ(p.carrier, -1);
        EXPECT_EQ(p.carrierNode, -1);
        EXPECT_EQ(p.pole, -1);
        EXPECT_EQ(p.held, -1);
        if (c.carrier >= 0) {
            EXPECT_EQ(w->actors[static_cast<std::size_t>(c.carrier)].child, -1);
        }
        if (c.held >= 0) {
            const auto& h = w->actors[static_cast<std::size_t>(c.held)];
            EXPECT_EQ(h.parent, -1);
            EXPECT_EQ(h.linkNode, -1);
            // A released actor loses 0x800 and gains 0x1000, and a type-34 actor also gains 0x100.
            EXPECT_EQ(h.flags, c.held == 0 ? 0x1100u : 0x1000u);
        }
        EXPECT_EQ(w->counters[1], 6);  // the caller sets the health
    }
}

// Carrier 7 and held 1000 name no actor in this world, so the kill only resets the player's own
// links.
TEST(PlayerDeath, KillWithStaleLinksTouchesNoActor) {
    auto w = healthWorld();
    auto& p = w->player;
    p.carrier = 7;
    p.held = 1000;
    p.platform = -5;
    w->killPlayer(2);
    EXPECT_EQ(p.carrier, -1);
    EXPECT_EQ(p.held, -1);
    EXPECT_EQ(p.platform, -1);
    // -5 counts as set: the player falls rather than freezing.
    EXPECT_EQ(p.flags & 0x4, 0u);
}

TEST(PlayerDeath, RespawnPutsThePlayerBack) {
    auto w = healthWorld();
    auto& p = w->player;
    w->respawnPoint = {1000, -50, 2000};
    w->respawnAngle = 1024 + 65536;  // kept as its low 16 bits
    // With every flag set, the check sees each bit cleared. State, step, animation and platform
    // are left as they were.
    p.flags = 0xffffffff;
    p.pole = 0;
    p.platform = 3;
    p.state = 9;
    p.step = 2;
    p.animation = 4;
    w->counters[1] = 0;
    w->camera.flags = 0;
    w->respawnPlayer();
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.pole, -1);
    EXPECT_EQ(p.platform, 3);  // not touched
    EXPECT_EQ(p.pos.x, 1000);
    EXPECT_EQ(p.pos.y, -50);
    EXPECT_EQ(p.pos.z, 2000);
    EXPECT_EQ(p.angle, 1024);
    // Respawn also gives 30 ticks of invulnerability and restores health to 6.
    EXPECT_EQ(w->invulnerable, 30);
    EXPECT_EQ(w->counters[1], 6);
    EXPECT_EQ(p.state, 9);
    EXPECT_EQ(p.step, 2);
    EXPECT_EQ(p.animation, 4);
    // Facing +x: the eye 100 behind (x - 100) and 400 above, the target 400 above.
    EXPECT_EQ(w->camera.eye.x, 900);
    EXPECT_EQ(w->camera.eye.y, -450);
    EXPECT_EQ(w->camera.eye.z, 2000);
    EXPECT_EQ(w->camera.target.x, 1000);
    EXPECT_EQ(w->camera.target.y, -450);
    EXPECT_EQ(w->camera.target.z, 2000);
    EXPECT_EQ(w->camera.yaw, 1024 + 2048);
    EXPECT_EQ(w->camera.flags, 0x40u);
}

// Bit 0x08 follows player flag 0x10000. Bit 0x10 needs status 0x4, a pressed word above 0x0fff and
// step id 139 all at once. Trace rows 2, 4 and 6 each lack one of these and lose the bit.
TEST(PlayerSounds, FollowTheGlideFlagAndTheCarryStep) {
    auto w = healthWorld();
    struct Row {
        std::uint32_t flags, status;
        std::uint16_t pressed;
        std::int16_t id;
        std::uint8_t bits;
    };
    // Rows run in order on one world: each changes what the previous left.
    const Row rows[] = {
        {0x10000, 0, 0, 1, 0x08},    {0x10000, 0x4, 0x1000, 139, 0x18},
        {0, 0x4, 0x0fff, 139, 0x00},  // 0x0fff is not above 0x0fff
        {0, 0x4, 0x8000, 139, 0x10}, {0, 0x4, 0x8000, 138, 0x00},
        {0, 0x4, 0x8000, 139, 0x10}, {0, 0x0, 0x8000, 139, 0x00},
    };
    int i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(i++);
        w->player.flags = r.flags;
        w->player.status() = r.status;
        w->padLatch.pressed = r.pressed;
        w->updatePlayerSounds(r.id);
        EXPECT_EQ(w->soundBits, r.bits);
    }
}

// Sound 13 starts with bit 0x08 and sound 27 with bit 0x10. Pressed 0x2000 is above 0x0fff, so the
// carry step qualifies.
TEST(PlayerSounds, StartAndStopForThePlayer) {
    auto w = healthWorld();
    w->audio.defs.push_back(game::SoundDef{.id = 13});
    w->audio.defs.push_back(game::SoundDef{.id = 27});
    w->player.flags = 0x10000;
    w->updatePlayerSounds(1);
    EXPECT_TRUE(w->audio.isPlaying(13, 1));
    EXPECT_FALSE(w->audio.isPlaying(27, 1));
    w->player.status() = 0x4;
    w->padLatch.pressed = 0x2000;
    w->updatePlayerSounds(139);
    EXPECT_TRUE(w->audio.isPlaying(27, 1));
    w->player.flags = 0;
    w->updatePlayerSounds(139);
    // Clearing the glide flag stops 13 only. 27 keeps playing until the step id is no longer 139.
    EXPECT_FALSE(w->audio.isPlaying(13, 1));
    EXPECT_TRUE(w->audio.isPlaying(27, 1));
    w->updatePlayerSounds(140);
    EXPECT_FALSE(w->audio.isPlaying(27, 1));
}

}  // namespace
}  // namespace tn::test
