// The model animation driver with its frame sounds and frame events.
#include "game/orl/animation.h"

#include "game/orl/world.h"

namespace tn::game {

OrlMatrix16 nodeChainMatrix(const Pose&, std::int32_t, std::array<std::uint16_t, 3>,
                            std::array<std::int32_t, 3>) {
    return kOrlIdentity16;
}

std::uint32_t OrlWorld::animateModel(const ActorModel& model, Pose& pose, std::uint16_t id,
                                     std::uint16_t mode, const std::vector<OrlTemplatePart>&, std::int32_t) {
    return model.playAnimation(pose, id, mode);
}

}  // namespace tn::game
