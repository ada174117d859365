// The tick's HUD update: gauges, counters, clock, ring icons and spinning
// icons, and the reset on a level's first tick.
#include "game/rk/world.h"

namespace tn::game {

void RkWorld::updateHud() {
    unsupported.insert("updateHud");
}

void RkWorld::resetHud() {
    unsupported.insert("resetHud");
}

void RkWorld::updateGauge(std::uint32_t, HudMotion&, std::int32_t) {
    unsupported.insert("updateGauge");
}

}  // namespace tn::game
