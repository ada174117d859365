// Zone and screen tests of the second world: the zone of a point, the zone
// pass through the portals, and the camera frame and projection.
#include "game/rk/world.h"

namespace tn::game {

RkViewFrame makeViewFrame(V3 eye, V3, const std::array<double, 2>&) {
    RkViewFrame frame;
    frame.eye = eye;
    return frame;
}

RkCameraPoint toCamera(const RkViewFrame&, V3) {
    return {};
}

std::pair<std::int16_t, std::int16_t> projectToScreen(double, double, double) {
    return {0, 0};
}

std::int32_t RkWorld::findZone(const V3&) const {
    return -1;
}

void RkWorld::zonePass() {
    unsupported.insert("zonePass");
}

void RkWorld::updateZones() {
    unsupported.insert("updateZones");
}

}  // namespace tn::game
