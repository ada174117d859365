#include "game/trig.h"

#include <cmath>
#include <numbers>

namespace tn::game {
namespace {

// 2048/π: a half turn in angle units per radian.
constexpr double kUnitsPerRadian = 651.8986469044033;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

enum class Wave { cosine, sine };

std::array<std::int32_t, kAngleSteps> makeTable(Wave wave) {
    std::array<std::int32_t, kAngleSteps> t{};
    for (int i = 0; i < kAngleSteps; ++i) {
        // Same order of operations as the games' table: (2π × i) / 4096 in
        // double, the function value times 4096, truncated toward zero.
        const double radians = kTwoPi * static_cast<double>(i) / static_cast<double>(kAngleSteps);
        const double v = (wave == Wave::cosine ? std::cos(radians) : std::sin(radians)) * 4096.0;
        t[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::trunc(v));
    }
    return t;
}

}  // namespace

const std::array<std::int32_t, kAngleSteps> cosTable = makeTable(Wave::cosine);
const std::array<std::int32_t, kAngleSteps> sinTable = makeTable(Wave::sine);

int angleFromDelta(int a, int b) {
    // nearbyint rounds in the current mode; the worlds run in the default
    // (to nearest, ties to even), and |result| <= 2048 always fits an int.
    const double r = std::atan2(static_cast<double>(a), static_cast<double>(b)) * kUnitsPerRadian;
    return static_cast<int>(std::nearbyint(r));
}

}  // namespace tn::game
