// The release line and the shortening of a probe's travel.
#include "game/rk/release_path.h"

#include <algorithm>

#include "game/fixed.h"
#include "game/rk/actor.h"
#include "game/rk/rkm/numeric.h"

namespace tn::game {
namespace {

constexpr std::int32_t kSmallRadius = 80;
constexpr std::int32_t kSmallKeepOff = 40;
constexpr std::int32_t kMaxKeepOff = 80;

// Rounded length of a vector of 16-bit components; the squares are summed in
// 64 bits, so no sum turns negative.
std::int32_t lengthOf(const V3& v) {
    const std::int64_t x = v.x, y = v.y, z = v.z;
    return rootHalfEven(x * x + y * y + z * z);
}

}  // namespace

RkReleaseLine releaseLine(const RkActor& carrier, const RkActor& released) {
    RkReleaseLine line;
    // y grows downward: boxLow.y is the carrier's bottom, boxHigh.y its top.
    const std::int32_t a = trunc16(wrapSub(released.position.y, carrier.position.y));
    const std::int32_t m =
        std::max<std::int32_t>(std::min<std::int32_t>(a, carrier.boxLow[1]), carrier.boxHigh[1]);
    line.start = {trunc16(carrier.position.x), trunc16(wrapAdd(carrier.position.y, m)),
                  trunc16(carrier.position.z)};
    const V3 d = {trunc16(wrapSub(released.position.x, carrier.position.x)), trunc16(a - m),
                  trunc16(wrapSub(released.position.z, carrier.position.z))};
    const std::int32_t length = std::max(lengthOf(d), 1);
    line.keepOff = released.radius < kSmallRadius ? kSmallKeepOff
                                                  : std::min<std::int32_t>(released.radius / 2, kMaxKeepOff);
    const std::int64_t factor = (std::int64_t{line.keepOff} + length) * 4096 / length;
    line.delta = {saturate16((d.x * factor) >> 12), saturate16((d.y * factor) >> 12),
                  saturate16((d.z * factor) >> 12)};
    return line;
}

V3 shortenedTravel(const V3& travelled, std::int32_t keepOff) {
    const std::int32_t length = lengthOf(travelled);
    if (length < keepOff || length <= 0)
        return {};
    const std::int64_t factor = (std::int64_t{length} - keepOff) * 4096 / length;
    return {static_cast<std::int32_t>((travelled.x * factor) >> 12),
            static_cast<std::int32_t>((travelled.y * factor) >> 12),
            static_cast<std::int32_t>((travelled.z * factor) >> 12)};
}

}  // namespace tn::game
