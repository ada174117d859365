// The camera director: an invisible actor whose rules place the camera's
// scripted eye and target points.
#include "game/orl/world.h"

namespace tn::game {

void OrlWorld::updateCameraDirector(std::size_t) {}

}  // namespace tn::game
