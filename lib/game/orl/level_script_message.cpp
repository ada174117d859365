// The message text is laid out by its own code, still to come: until then a
// message shows nothing and reports no result.
#include "game/orl/world.h"

namespace tn::game {

std::uint32_t OrlWorld::showMessage(std::uint16_t, OrlActor*) {
    return 0;
}

}  // namespace tn::game
