// The hidden key sequence and the hidden button sequences.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::matchKeySequence(std::span<const char, 256>) {
    unsupported.insert("matchKeySequence");
}

void RkWorld::matchButtonSequences() {
    unsupported.insert("matchButtonSequences");
}

}  // namespace tn::game
