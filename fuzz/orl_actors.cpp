// Fuzzes the first world's actor behaviours: a small level (see
// orl_world_input.h) whose entity templates come from the input, then ticks
// with pads from the input. After the level part:
//   u8 template count (at most 8), then per template
//     u8 actor type, u8 class, u8 spawnable (bit 0), u32 flags, u32 options,
//     i16 param, i16 param2, 6 × i16 box, u16 radius, i16 margin, i16 tag,
//     u8 counts: states (low 2 bits), steps (bits 2-3), rules (bits 4-5),
//        parts (bits 6-7), each up to 3, then their records:
//     state  12 bytes: i16 id, 5 × i16 step ids
//     step   32 bytes: u16 id, anim id, anim mode, i16 rule id, u32 flags A,
//                      u32 flags B, i16 speed, u16 value, i16 rate,
//                      i16 amplitude, i16 player state (then 6 unread)
//     rule   32 bytes: i16 id, i16 second id, u32 flags mask, u32 flags2
//                      mask, 8 script bytes, u32 rule flags, u32 A, u32 B
//     part    2 + 12 bytes: i16 kind, then one frame event: i16 id, u8
//                      action, u8 mode, u16 frame, 6 script bytes
//   then u8 placements (at most 16), each u8 template, i16 x, i16 y, i16 z,
//   and the rest: pads, 4 bytes a tick (at most 120 ticks).
// Reads past the end give 0. Non-spawnable templates get an actor at their
// position; placements spawn more. After every tick the world's indexes and
// the live-actor cap must hold.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "game/orl/world.h"
#include "orl_world_input.h"

namespace {

constexpr std::size_t kMaxTemplates = 8;
constexpr std::size_t kMaxPlacements = 16;
constexpr std::size_t kMaxTicks = 120;
constexpr std::size_t kPadBytes = 4;

// A little-endian cursor that reads 0 past the end.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : (++at, std::uint8_t{0}); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
    std::span<const std::uint8_t> rest() const {
        return at < bytes.size() ? bytes.subspan(at) : std::span<const std::uint8_t>{};
    }
};

tn::game::OrlTemplate readTemplate(Cursor& c) {
    tn::game::OrlTemplate t;
    t.actorType = c.u8();
    t.classByte = c.u8();
    t.chunkType = (c.u8() & 1) != 0 ? 8 : 7;
    t.flags = c.u32();
    t.options = c.u32();
    t.param = c.i16();
    t.param2 = c.i16();
    for (std::int16_t& b : t.box)
        b = c.i16();
    t.radius = c.u16();
    t.margin = c.i16();
    t.tag = c.i16();
    const std::uint8_t counts = c.u8();
    for (int k = 0; k < (counts & 3); ++k) {
        tn::game::OrlStateRecord s;
        s.id = c.i16();
        for (std::int16_t& step : s.steps)
            step = c.i16();
        t.states.push_back(s);
    }
    for (int k = 0; k < (counts >> 2 & 3); ++k) {
        tn::game::OrlStepRecord s;
        s.id = c.u16();
        s.animId = c.u16();
        s.animMode = c.u16();
        s.ruleId = c.i16();
        s.flagsA = c.u32();
        s.flagsB = c.u32();
        s.speed = c.i16();
        s.value = c.u16();
        s.rate = c.i16();
        s.amplitude = c.i16();
        s.playerState = c.i16();
        for (int skip = 0; skip < 6; ++skip)
            c.u8();
        t.steps.push_back(s);
    }
    for (int k = 0; k < (counts >> 4 & 3); ++k) {
        tn::game::OrlRuleRecord r;
        r.id = c.i16();
        r.secondId = c.i16();
        r.flagsMask = c.u32();
        r.flags2Mask = c.u32();
        for (std::uint8_t& b : r.script)
            b = c.u8();
        r.ruleFlags = c.u32();
        r.valueA = c.u32();
        r.valueB = c.u32();
        t.rules.push_back(r);
    }
    for (int k = 0; k < (counts >> 6 & 3); ++k) {
        const std::int16_t kind = c.i16();
        auto list = std::make_shared<tn::game::OrlPartList>();
        tn::game::OrlPartRecord e;
        e.id = c.i16();
        e.action = c.u8();
        e.mode = c.u8();
        e.frame = c.u16();
        for (std::size_t b = 0; b < 6; ++b)
            e.script[b] = c.u8();
        list->records.push_back(e);
        list->colours.push_back({c.u8(), c.u8(), c.u8(), 0});
        t.parts.emplace_back(kind, std::move(list));
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::fuzz::OrlWorldInput> in = tn::fuzz::orlWorldInput(data, size);
    if (!in || in->rest.empty())
        return 0;
    tn::game::OrlWorld& w = *in->world;
    Cursor c{in->rest};
    const std::size_t templates = c.u8() % (kMaxTemplates + 1);
    const std::size_t first = w.templates.size();
    for (std::size_t k = 0; k < templates; ++k)
        w.templates.push_back(readTemplate(c));
    // The level's own actors, then one per placed template, as construction
    // makes them.
    for (std::size_t k = first; k < w.templates.size(); ++k) {
        if (w.templates[k].chunkType == 8 || w.actors.size() >= w.actorCapacity)
            continue;
        w.actors.push_back(w.makeActor(k));
        w.activeActors.push_back(static_cast<std::uint32_t>(w.actors.size() - 1));
    }
    const std::size_t placements = c.u8() % (kMaxPlacements + 1);
    for (std::size_t k = 0; k < placements && templates > 0; ++k) {
        const std::size_t t = first + c.u8() % templates;
        const tn::game::V3 at{c.i16(), c.i16(), c.i16()};
        w.spawnFromTemplate(static_cast<std::uint16_t>(w.templates[t].tag), at, 0);
    }
    if (!w.checkInvariants().empty())
        __builtin_trap();

    const std::span<const std::uint8_t> pads = c.rest();
    const std::size_t ticks = std::min(kMaxTicks, pads.size() / kPadBytes);
    for (std::size_t t = 0; t < ticks; ++t) {
        const std::uint8_t* p = pads.data() + kPadBytes * t;
        tn::game::PadInput pad;
        pad.buttons = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        pad.stickX = p[2];
        pad.stickY = p[3];
        pad.analog = 1;
        w.tick(pad);
        std::size_t live = 0;
        for (const tn::game::OrlActor& a : w.actors)
            live += a.free == 0;
        if (!w.checkInvariants().empty() || live > tn::game::kOrlMaxActors)
            __builtin_trap();
        // The host leaves menus, exits and death behind.
        w.menuState() = 0;
        w.exitRequest = -1;
        if ((w.player.flags & 0x1000000) != 0 && t % 16 == 15)
            w.respawnPlayer();
        w.audio.commands.clear();
    }
    return 0;
}
