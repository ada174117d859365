// Fuzzes the second world's tick: a small world whose actors and templates
// carry programs made from the input, ticked 100 times with pads from the
// input (fewer once a tick spends the whole command budget); each tick
// first runs one of the programs on one actor. Input: a
// byte of actor count (low three bits), a byte of program count, then
// program commands of 21 bytes (letter index, 20-byte operand), then 6-byte
// pad records (buttons of both pads, stick x and y, analog flag, options),
// reused in turn. The world stands in a closed room (walls at +-400, floor
// at y = 400), so that its moves, camera and line-of-sight casts have a
// level to meet. Nothing may throw, ids stay unique, slot bits stay owned,
// the fade level stays within 0..4096.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/rk_collision_writer.h"

namespace {

constexpr std::array<std::uint8_t, 18> kLetters{'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
                                                'W', 'Y', 'Z', '[', ']', '^', '_', '`', 'a'};
constexpr std::size_t kCommand = 21;
constexpr std::size_t kPad = 6;
constexpr int kTicks = 100;
constexpr std::int16_t kRoomHalf = 400;

// Built once: every run reads the same block.
const std::vector<std::uint8_t>& tickRoom() {
    static const std::vector<std::uint8_t> block = tn::test::rkBoxRoom(kRoomHalf).write();
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < 2)
        return 0;
    RkBodyRegistry::instance().reset();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(tickRoom().data(), tickRoom().size());
    w.slotLimit = 40;
    w.actorSerial = 10;
    const std::size_t commands = std::min<std::size_t>(data[1], (size - 2) / kCommand);
    std::vector<ScriptCommand> list;
    for (std::size_t i = 0; i < commands; ++i) {
        const std::uint8_t* at = data + 2 + i * kCommand;
        ScriptCommand c;
        c.letter = kLetters[at[0] % kLetters.size()];
        std::memcpy(c.operand.data(), at + 1, c.operand.size());
        list.push_back(c);
    }
    // Programs 1..4 take every fourth command from their index on.
    std::array<ScriptProgram, 4> programs;
    for (std::size_t i = 0; i < list.size(); ++i)
        programs[i % 4].commands.push_back(list[i]);
    for (ScriptProgram& p : programs)
        linkScriptJumps(p);
    auto equip = [&](RkActor& a) {
        for (std::uint16_t id = 1; id <= 4; ++id)
            a.programs[id] = programs[id - 1];
        a.states.resize(3);
        for (std::uint16_t s = 0; s < 3; ++s)
            a.states[s].id = static_cast<std::uint16_t>(100 + s);
        a.states[1].motionFlags = 0x18;
        a.states[2].stateFlags = 0x100000;
        a.states[2].target = 8;
        a.transitions.push_back({1, {100, 101, 102, 0, 0}});
        a.transitions.push_back({2, {102, 0xfff0, 0, 0, 0}});
        a.eventProgram = 1;
        a.eventWords = {0x2000, 0x80, 0};
    };
    for (std::uint16_t key : {24, 29, 50, 60}) {
        RkActor& t = w.actorTemplates[key];
        t.entityId = static_cast<std::int16_t>(key);
        t.kindFlags = 0x8000;
        equip(t);
    }
    for (RkActor& p : w.players) {
        p.present = 1;
        equip(p);
    }
    for (int i = 0; i < (data[0] & 7); ++i)
        w.spawnActor(static_cast<std::uint16_t>(i & 1 ? 50 : 60), V3{i * 40, 0, 0}, 0);

    const std::size_t padStart = 2 + commands * kCommand;
    const std::size_t pads = (size - padStart) / kPad;
    for (int t = 0; t < kTicks; ++t) {
        PadInput p1, p2;
        if (pads > 0) {
            const std::uint8_t* at = data + padStart + (static_cast<std::size_t>(t) % pads) * kPad;
            p1.buttons = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
            p2.buttons = static_cast<std::uint16_t>(at[1] << 8 | at[0]);
            p1.stickX = at[2];
            p1.stickY = at[3];
            p1.analog = at[4] & 1;
            w.save[164] = at[5] & 0x10;
            const auto& actors = w.activeActors();
            RkActor* a = actors[at[5] % actors.size()];
            const std::uint32_t r = w.runProgram(*a, static_cast<std::uint16_t>(1 + (at[4] >> 1) % 4));
            if (isStateResult(r))
                w.changeState(*a, r);
        }
        w.tick(p1, p2);

        std::vector<std::int32_t> ids;
        std::size_t slots = 0;
        for (const RkActor* a : w.activeActors()) {
            ids.push_back(a->id);
            if (a->slot >= 0) {
                ++slots;
                if (static_cast<std::size_t>(a->slot) >= w.slotsUsed.size() ||
                    !w.slotsUsed[static_cast<std::size_t>(a->slot)])
                    std::abort();
            }
        }
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
            std::abort();
        if (static_cast<std::size_t>(std::count(w.slotsUsed.begin(), w.slotsUsed.end(), true)) != slots)
            std::abort();
        if (w.fadeLevel < 0 || w.fadeLevel > 4096)
            std::abort();
        // A tick that spent the whole command budget was cut short as it
        // must be; later ticks would only spend it again (millions of
        // commands each), which tells nothing new and stalls the fuzzer.
        if (w.unsupported.count("script budget") != 0)
            break;
    }
    return 0;
}
