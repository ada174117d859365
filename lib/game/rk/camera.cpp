// The second world's follow camera.
#include "game/rk/world.h"

namespace tn::game {

std::int64_t vecLength(std::int64_t, std::int64_t, std::int64_t) {
    return 0;
}

V3 rotateOffset(std::int32_t, std::int32_t, V3) {
    return {};
}

void RkWorld::cameraStep() {
    unsupported.insert("cameraStep");
}

void RkWorld::updateCamera() {
    unsupported.insert("updateCamera");
}

void RkWorld::resetCamera(const RkActor&) {
    unsupported.insert("resetCamera");
}

void RkWorld::placeBehind(const RkActor&) {
    unsupported.insert("placeBehind");
}

void RkWorld::snapBehind(const RkActor&) {
    unsupported.insert("snapBehind");
}

bool RkWorld::lookMode(RkActor&) {
    unsupported.insert("lookMode");
    return false;
}

void RkWorld::shakeStep() {
    unsupported.insert("shakeStep");
}

}  // namespace tn::game
