#pragma once
// The result of one collision move of an actor.
#include "game/v3.h"

namespace tn::game {

struct RkActor;

struct RkMoveResult {
    V3 moved;                   // the displacement the sweep achieved; the caller applies it
    RkActor* ground = nullptr;  // the actor whose body the mover ended up on
};

}  // namespace tn::game
