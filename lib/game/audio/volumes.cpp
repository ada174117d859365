#include "game/audio/volumes.h"

#include <algorithm>
#include <cmath>

namespace tn::game {
namespace {

// 4096 angle units per turn over the radians of atan2, as each game's code
// wrote the constant.
constexpr double kOrlAngleScale = 651.89865;
constexpr double kRkAngleScale = 651.8986469230359;

// atan2 scaled to 4096ths of a turn, rounded half to even (the default
// rounding mode of nearbyint).
std::int64_t bearing(std::int64_t dx, std::int64_t dz, double scale) {
    return static_cast<std::int64_t>(
        std::nearbyint(std::atan2(static_cast<double>(dx), static_cast<double>(dz)) * scale));
}

}  // namespace

std::uint16_t positionalVolumes(const V3& emitter, const V3& eye, const V3& target, int range,
                                bool secondGame) {
    // The games took these differences in 32 bits; 64 bits keep them exact
    // for positions at the ends of the coordinate range.
    const auto absDiff = [](std::int32_t a, std::int32_t b) {
        const std::int64_t d = std::int64_t{a} - b;
        return d < 0 ? -d : d;
    };
    const std::int64_t dx = absDiff(emitter.x, target.x);
    const std::int64_t dy = absDiff(emitter.y, target.y);
    const std::int64_t dz = absDiff(emitter.z, target.z);
    const std::int64_t hi = std::max(dx, dy);
    const std::int64_t lo = std::min(dx, dy);
    const std::int64_t d = dz < hi ? hi + ((dz + lo) >> 2) : dz + ((hi + lo) >> 2);
    if (d >= range)
        return volumePair(0, 0);

    const double scale = secondGame ? kRkAngleScale : kOrlAngleScale;
    const std::int64_t aE = bearing(std::int64_t{emitter.x} - eye.x, std::int64_t{emitter.z} - eye.z, scale);
    const std::int64_t aT = bearing(std::int64_t{target.x} - eye.x, std::int64_t{target.z} - eye.z, scale);
    std::int64_t t = aE - aT;
    if (t > 2048)
        t -= 4096;
    else if (t < -2048)
        t += 4096;

    // 0 <= d < range, so v lies in 0..127.
    const std::int64_t v = 127 - (d * 128) / range;
    std::int64_t a = v;
    std::int64_t b = v;
    if (t >= 0) {
        if (t > 1024)
            t = 2048 - t;
        a = v - ((t * v) >> 10);
    } else {
        if (t < -1024)
            t = -2048 - t;
        b = v + ((t * v) >> 10);  // arithmetic shift: rounds toward minus infinity
    }
    return volumePair(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
}

std::int32_t orlVoiceVolume(std::uint16_t pair, std::uint8_t tableVolume, int master) {
    const std::int64_t avg = (std::int64_t{volumeA(pair)} + volumeB(pair)) >> 1;
    const std::int64_t m = std::min<std::int64_t>(std::int64_t{tableVolume} + 100, 127);
    const std::int64_t u = ((avg * master) / 100 * m) >> 7;
    return static_cast<std::int32_t>(((u - 127) * 3000) >> 7);
}

std::int32_t rkVoiceVolume(std::uint16_t pair, std::uint8_t tableVolume, int master) {
    if (master == 0 || pair == 0)
        return kSilentVolume;
    const std::int64_t avg = (std::int64_t{volumeA(pair)} + volumeB(pair)) >> 1;
    const std::int64_t vb = (std::int64_t{tableVolume} * 100) / 127;
    const std::int64_t mv = (std::int64_t{master} * 100) >> 7;
    const std::int64_t u = ((mv * vb) / 100 * avg) / 127;
    return static_cast<std::int32_t>(std::min<std::int64_t>(0, (u - 100) * 30));
}

std::uint32_t pitchShiftRate(std::uint32_t sampleRate, std::uint8_t note) {
    const double r =
        std::nearbyint(static_cast<double>(sampleRate) * std::pow(2.0, 5.0 - note * 0.08333333333333333));
    if (r >= 100.0 && r <= 100000.0)
        return static_cast<std::uint32_t>(r);
    return sampleRate;
}

}  // namespace tn::game
