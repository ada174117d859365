// Fuzzes single actor-program commands on a small second-game world: the
// players, a few list actors with parents, states and transitions, three
// templates and three collision surfaces. Input: a byte of actor count (low
// three bits), then records of 22 bytes: the letter (an index into the
// command letters), the actor that runs it, and a 20-byte operand. Nothing
// may throw, and the world's invariants the commands touch stay sound.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"

namespace {

constexpr std::array<std::uint8_t, 21> kLetters{'N', 'O', 'P', 'Q',  'R', 'S', 'T', 'U', 'V', 'W', 'X',
                                                'Y', 'Z', '[', '\\', ']', '^', '_', '`', 'a', 0};
constexpr std::size_t kRecord = 22;
constexpr int kMaxCommands = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tn::game;
    if (size < 1)
        return 0;
    RkBodyRegistry::instance().reset();
    {
        RkWorld w(RkWorld::Blank{});
        const int count = data[0] & 7;
        for (int i = 0; i < count; ++i) {
            RkActor& a = w.actors.emplace_back();
            a.id = 2 + i;
            a.serial = static_cast<std::uint32_t>(i + 1);
            a.entityId = static_cast<std::int16_t>(40 + (i & 1));
            a.actorClass = static_cast<std::uint16_t>(i == 0 ? 33 : i);
            a.parentId = i == 0 ? 0 : (i == 1 ? 2 : -1);
            a.parentPart = i == 0 ? 0 : -1;
            a.attachPartIndex = i & 1 ? 0 : -1;
            a.pose.nodes.resize(2);
            a.states.resize(2);
            a.states[1].id = 1;
            a.transitions.push_back({1, {0, 1, 0, 0, 0}});
            a.boxes.resize(2);
            a.slot = -1;
        }
        w.nextActorId = 2 + count;
        w.actorSerial = static_cast<std::uint32_t>(count + 1);
        w.activeCacheOwner = nullptr;
        for (std::uint16_t key : {24, 29, 50})
            w.actorTemplates[key].actorClass = static_cast<std::uint16_t>(key == 50 ? 14 : 0);
        w.collision.surfaces.resize(3);
        w.collision.polygons.resize(2);
        w.collision.polygons[1].surface = 7;
        w.audio.defs.push_back({});

        std::size_t at = 1;
        for (int n = 0; n < kMaxCommands && size - at >= kRecord; ++n, at += kRecord) {
            ScriptCommand c;
            c.letter = kLetters[data[at] % kLetters.size()];
            std::memcpy(c.operand.data(), data + at + 2, c.operand.size());
            const auto& list = w.activeActors();
            RkActor* actor = list[data[at + 1] % list.size()];
            w.resetScriptBudget();
            (void)w.execCommand(*actor, c);
        }
        // Ids stay unique and every slot an actor holds is marked used.
        std::vector<std::int32_t> ids;
        for (const RkActor* a : w.activeActors()) {
            ids.push_back(a->id);
            if (a->slot >= 0 && (static_cast<std::size_t>(a->slot) >= w.slotsUsed.size() ||
                                 !w.slotsUsed[static_cast<std::size_t>(a->slot)]))
                std::abort();
        }
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
            std::abort();
        if (w.particlePool > kRkParticlePool)
            std::abort();
    }
    RkBodyRegistry::instance().reset();
    return 0;
}
