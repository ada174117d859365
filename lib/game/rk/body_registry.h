#pragma once
// The body registry: the one home, per process, of the movement bodies of
// the world being simulated. It maps actor ids to bodies, keeps a private
// copy of that world's collision block with a view into it, the proxy pool,
// the body lists handed to a sweep and the pairs that tie each body to its
// actor, and the movement mathematics' working state (the polygon list with
// its ledge offsets, and three sweep records).
//
// One world at a time: the registry remembers the world and the generation
// it was built for and rebuilds when another world (or a new world at the
// address of a destroyed one) synchronises. A rebuild resets every piece of
// working state, so a run never depends on the worlds run before it.
//
// Syncs are cheap for actors that did not change: each body keeps the
// inputs of its stored rotation and the rotation it was given, and is found
// by id through a flat table instead of the map. Every copied member is still
// copied on every sync, so a body always reads as its actor does at the
// moment of the sync, whoever changed the actor.
//
// One thread at a time: entering through `Use` from a second thread while
// another holds it throws std::logic_error instead of corrupting state.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/records.h"

namespace tn::game {

class RkWorld;
struct RkActor;

// What a body's stored rotation was last built from, and what it became. A
// body whose actor still gives the same inputs, and whose rotation nobody
// changed since, keeps it instead of building it again.
struct RkMatrixInputs {
    bool valid = false;
    bool attached = false;
    std::array<std::int16_t, 3> angles{};
    std::array<std::int16_t, 3> scale{};
    std::array<std::int32_t, 3> offset{};  // position, or the attachment offset
    std::int16_t attachYaw = 0;
    bool rotateXZ = false;
    rkm::MATRIX built{};
};

// A body and the registry's notes about it; the body comes first so that the
// registry can hand out its address.
struct RkBodySlot {
    rkm::Body body;
    RkMatrixInputs matrix;
};

struct RkBodyPair {
    RkActor* actor = nullptr;
    rkm::Body* body = nullptr;
};

class RkBodyRegistry {
  public:
    // The process's registry.
    static RkBodyRegistry& instance();

    // Holds the registry for the calling thread for its lifetime; nests on
    // one thread. A second thread entering meanwhile gets std::logic_error
    // "rk body registry: used by two threads at once".
    class Use {
      public:
        Use();
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    // A fresh generation number (the first is 1), atomically.
    static std::uint64_t nextGeneration();

    // Drops every body, the block copy and the working state, as at program
    // start (tests use it to start from a known registry).
    void reset();
    // Makes the registry belong to `world` (copy of its collision block,
    // proxies sized from its pool size, no bodies, working state reset).
    void rebuild(const RkWorld& world);

    // The body of actor id `id`, created on first use.
    RkBodySlot& slotFor(std::uint32_t id) {
        if (!checkWithoutShortcuts && id < byId.size() && byId[id] != nullptr)
            return *byId[id];
        return createSlot(id);
    }

    // The pair whose body is `body`, or null.
    const RkBodyPair* pairOf(const rkm::Body* body) const;
    // The pair whose actor is `actor`, or null.
    const RkBodyPair* pairOf(const RkActor* actor) const;

    // A sweep context over the registry's state for the given frame step and
    // speed bank.
    rkm::SweepContext context(std::int32_t frameStep, const RkVarBank* speedBank);

    const RkWorld* world = nullptr;
    std::uint64_t generation = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<RkBodySlot>> bodies;
    // The same slots indexed by id for ids below kDirectIds (actor ids are
    // small slot-derived numbers); null where no body exists yet.
    static constexpr std::uint32_t kDirectIds = 4096;
    std::vector<RkBodySlot*> byId;
    std::vector<std::uint8_t> blockCopy;
    rkm::CollisionView view;
    bool hasView = false;  // false for a world without collision data
    std::vector<rkm::BodyProxy> proxies;
    rkm::ProxyPool pool;
    std::vector<rkm::Body*> solidBodies{nullptr};
    std::vector<rkm::Body*> presentBodies{nullptr};
    std::vector<RkBodyPair> pairs;
    std::size_t moverPair = SIZE_MAX;  // index in `pairs` of the latest sync's mover
    RkWorld* currentWorld = nullptr;
    rkm::PolygonList polygonList;
    std::array<rkm::Sweep, 3> sweeps{};
    // The active actors as a sync walks them (kept to reuse its storage).
    std::vector<RkActor*> order;
    // Active actors by id for the sync in progress: an entry counts only
    // while its stamp is the sync's.
    struct IndexEntry {
        RkActor* actor = nullptr;
        std::uint32_t stamp = 0;
    };
    std::vector<IndexEntry> actorIndex;
    std::uint32_t indexStamp = 0;
    // Block copies that were proved and viewed for earlier rebuilds (at most
    // kKeptBlocks, latest first): a rebuild for a world whose block has the
    // same bytes takes one back instead of copying and proving it again, so
    // that worlds taking turns do not re-read their collision data.
    struct ProvedBlock {
        std::vector<std::uint8_t> bytes;
        rkm::CollisionView view;
    };
    static constexpr std::size_t kKeptBlocks = 2;
    std::vector<ProvedBlock> keptBlocks;
    // Self-check switch, off in play: on, every sync finds every body in the
    // map and builds every stored rotation afresh, and every rebuild proves
    // its block copy, as a registry without the notes above would. A check
    // runs the same moves both ways and compares; results must not differ.
    bool checkWithoutShortcuts = false;

  private:
    RkBodyRegistry();
    RkBodySlot& createSlot(std::uint32_t id);
    static std::atomic<std::uint64_t> generationCounter_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

}  // namespace tn::game
