// The full-screen fade of the second world and the transition timer.
//
// fadeState bits: 0x01 uncovering, 0x02 covering, 0x04 start uncovering from
// full cover, 0x08 start covering from clear, 0x10 / 0x20 end after this
// step, 0x40 coloured (and after uncovering, cover again).
#include <algorithm>

#include "game/fixed.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

constexpr std::size_t kVarFadeHold = 35;
constexpr std::size_t kVarKeepLevel = 708;
constexpr std::int16_t kFull = 4096;
constexpr std::int16_t kPausedLevel = 3584;

}  // namespace

void RkWorld::updateFade() {
    std::uint8_t& timer = save[kRkSaveTransitionTimer];
    fadeTimerSeen = timer;
    if (frameStep != 0 && ((timer >= 1 && timer <= 15) || timer >= 128))
        timer = static_cast<std::uint8_t>(timer + 2);  // 254 becomes 0

    auto clear = [this] {
        fadeState = 0;
        fadeLevel = 0;
        fadeRgb = {0, 0, 0};
    };
    if (fadeState == 0) {
        if (varBank.get(kVarKeepLevel) != 0)
            return;
        if (pauseState() != 0) {
            fadeLevel = kPausedLevel;
            return;
        }
        clear();
        return;
    }
    if (fadeState & 0x04) {
        fadeState = 1;
        fadeStep = 256;
        fadeProgress = 0;
        fadeLevel = kFull;
        return;
    }
    if (fadeState & 0x08) {
        fadeState = 2;
        fadeStep = 256;
        fadeProgress = kFull;
        fadeLevel = 0;
        return;
    }
    if (varBank.get(kVarFadeHold) == 0) {
        if (fadeState & 0x02) {
            if (fadeProgress > 0) {
                fadeLevel = trunc16(kFull - fadeProgress);
                fadeProgress = trunc16(fadeProgress - fadeStep);
            } else {
                fadeProgress = 0;
                fadeLevel = kFull;
                if (fadeState & 0x40) {
                    clear();
                    return;
                }
            }
        } else if (fadeState & 0x01) {
            if (fadeProgress <= 4095) {
                fadeLevel = trunc16(kFull - fadeProgress);
                fadeProgress = trunc16(fadeProgress + fadeStep);
            } else {
                fadeProgress = kFull;
                fadeLevel = 0;
                if (!(fadeState & 0x40)) {
                    clear();
                    return;
                }
                fadeState = static_cast<std::uint8_t>((fadeState & ~3u) | 2u);
            }
        }
    }
    if (fadeState & 0x30)
        clear();
}

std::uint32_t RkWorld::fadeColour() const {
    if (fadeState == 0)
        return 0;
    // The level of a fade started by hand may lie outside 0..4096; the colour
    // is computed on the clamped level so that no channel wraps.
    const std::uint32_t level = static_cast<std::uint32_t>(std::clamp<int>(fadeLevel, 0, kFull));
    if ((fadeState & 0x40) && (fadeRgb[0] | fadeRgb[1] | fadeRgb[2]) != 0) {
        std::uint32_t out = 0xff000000u;
        for (unsigned i = 0; i < 3; ++i)
            out |= ((level * fadeRgb[i] * 255u + 0x800000u) >> 24) << (8 * i);
        return out;
    }
    const std::uint32_t g = std::min<std::uint32_t>((4096u - level) >> 4, 255u);
    const std::uint32_t alpha = g == 255 ? 0u : 255u;
    return g | g << 8 | g << 16 | alpha << 24;
}

}  // namespace tn::game
