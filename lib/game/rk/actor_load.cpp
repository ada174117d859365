// Actor loading during construction: base chains, filling actors from their
// chunks, and the models built from the level's resources.
#include "game/rk/actor_load.h"

#include "game/rk/world.h"

namespace tn::game {

std::vector<const RkChunk*> baseChain(const RkChunk& own, const RkChunkIndex&, const RkChunkIndex&) {
    return {&own};
}

void buildActorFromChunks(RkActor&, std::span<const RkChunk* const>,
                          std::map<std::uint16_t, ScriptProgram>&) {}

std::vector<std::uint16_t> resourceList(const RkChunk&) {
    return {};
}

std::shared_ptr<ActorModel> buildActorModel(const RkChunk&, RkActorLoad&) {
    return {};
}

void collectSpawnReferences(const ScriptProgram&, std::set<std::uint16_t>&) {}

std::array<bool, 2> RkWorld::loadPlacedActors(const RkSection1&, RkActorLoad&) {
    return {false, false};
}

void RkWorld::buildTemplates(RkActorLoad&) {}
void RkWorld::loadEntityResources(const RkSection1&, RkActorLoad&) {}
void RkWorld::loadKindTwelveModels(RkActorLoad&) {}
void RkWorld::loadVariants(const RkActor&, RkActorLoad&) {}
void RkWorld::loadAllVariants(RkActorLoad&) {}
void RkWorld::buildVariantModel(std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::uint8_t,
                                RkActorLoad&) {}
void RkWorld::loadClipPrograms(const ActorModel&, std::span<const RkChunk* const>, const RkResourceIndex&) {}

}  // namespace tn::game
