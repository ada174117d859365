// Fuzzes the second world playing a level: a fuzzed level (placed actors
// with their classes, state records and programs, templates, the collision
// block) is built as the engine builds it and ticked 200 times with fuzzed
// pads, so every class routine, the generic routine, state motion and the
// collision moves run on hostile records. Input:
//   u8 n, n pad records of 6 bytes (buttons of pad 1 high and low byte,
//   stick x, stick y, analog flag, options byte: 0x10 second pad in use),
//   then the level as rk_world takes it (u16 n1, u16 n3, section 1,
//   section 3, the rest section 4; section 6 repeats section 3).
// The level's faults are tn::FormatError from the constructor; once built,
// nothing may leave `tick`, ids stay unique and each held slot bit is set
// and held once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_container.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

namespace {

constexpr std::size_t kPadRecord = 6;
constexpr int kTicks = 200;

void checkInvariants(tn::game::RkWorld& w) {
    // A built world holds set slot bits that no actor owns (reserved slots,
    // template chunks), so only ownership is checked: every slot an actor
    // holds is set and held by no other actor.
    std::vector<std::int32_t> ids, slots;
    for (const tn::game::RkActor* a : w.activeActors()) {
        ids.push_back(a->id);
        if (a->slot >= 0) {
            slots.push_back(a->slot);
            if (static_cast<std::size_t>(a->slot) >= w.slotsUsed.size() ||
                !w.slotsUsed[static_cast<std::size_t>(a->slot)])
                std::abort();
        }
    }
    for (std::vector<std::int32_t>* v : {&ids, &slots}) {
        std::sort(v->begin(), v->end());
        if (std::adjacent_find(v->begin(), v->end()) != v->end())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < 1)
        return 0;
    const std::size_t pads = std::min<std::size_t>(data[0], (size - 1) / kPadRecord);
    const std::uint8_t* padBytes = data + 1;
    const std::size_t levelStart = 1 + pads * kPadRecord;
    if (size - levelStart < 4)
        return 0;
    RkBodyRegistry::instance().reset();
    tn::Scene scene;
    std::unique_ptr<RkWorld> world;
    try {
        const tn::BzeFile file =
            tn::parseBze(tn::fuzz::rkLevelContainer(data + levelStart, size - levelStart));
        try {
            scene = tn::buildRkScene(file, "F", 1.0);
            tn::loadRkActors(scene, file);
        } catch (const tn::FormatError&) {
            scene = tn::Scene{};
        }
        world = std::make_unique<RkWorld>(file, &scene, nullptr, 0);
    } catch (const tn::FormatError&) {
        return 0;
    }
    RkWorld& w = *world;
    for (int t = 0; t < kTicks; ++t) {
        PadInput p1, p2;
        if (pads > 0) {
            const std::uint8_t* at = padBytes + (static_cast<std::size_t>(t) % pads) * kPadRecord;
            p1.buttons = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
            p1.stickX = at[2];
            p1.stickY = at[3];
            p1.analog = at[4] & 1;
            p2.buttons = static_cast<std::uint16_t>(at[1] << 8 | at[0]);
            p2.stickX = at[3];
            p2.stickY = at[2];
            p2.analog = (at[4] >> 1) & 1;
            w.save[164] = static_cast<std::uint8_t>(at[5] & 0x10);
        }
        w.tick(p1, p2);
        checkInvariants(w);
        // A tick that spent the whole command budget was cut short as it
        // must be; later ones would only spend it again.
        if (w.unsupported.count("script budget") != 0)
            break;
    }
    return 0;
}
