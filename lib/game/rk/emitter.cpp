#include "game/rk/emitter.h"

namespace tn::game {

namespace {

void rampSteps(RampChannel& c, std::uint8_t total) {
    // The operands are 16-bit and 8-bit values, so neither difference nor
    // quotient can overflow 32 bits.
    const std::int32_t first = std::int32_t{c.middle} - c.start;
    const std::int32_t second = std::int32_t{c.end} - c.middle;
    const std::int32_t rest = std::int32_t{total} - c.middleFrame;
    c.firstStep = static_cast<std::int16_t>(c.middleFrame == 0 ? 0 : first / c.middleFrame);
    c.secondStep = static_cast<std::int16_t>(rest == 0 ? 0 : second / rest);
}

}  // namespace

void computeRampSteps(Emitter& emitter, int mode) {
    if (mode < 0) {
        for (RampChannel& c : emitter.channels)
            rampSteps(c, emitter.totalFrames);
    } else if (mode < static_cast<int>(emitter.channels.size())) {
        rampSteps(emitter.channels[static_cast<std::size_t>(mode)], emitter.totalFrames);
    }
}

}  // namespace tn::game
