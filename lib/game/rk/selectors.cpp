// Actor selectors and state changes: the two operations that turn program
// words into actors and program results into state records.
#include <fmt/format.h>

#include "game/rk/world.h"

namespace tn::game {

RkActor* RkWorld::selectActor(RkActor&, std::uint32_t selector) {
    unsupported.insert(fmt::format("selector{:#x}", selector));
    return nullptr;
}

int RkWorld::changeState(RkActor&, std::uint32_t code) {
    unsupported.insert(fmt::format("state{:#x}", code));
    return 0;
}

}  // namespace tn::game
