// Fuzzes the second world's message text interpreter on a blank world:
//   u8 request count (at most 8), u8 options, then per request u8 message
//   number and u8 mode, then the message text (the rest: offset table and
//   instructions)
// Options: bit 0 pauses, bit 1 sets the box lift byte, bit 2 the two-pad
// byte of control names, bits 4..5 the shown page. Mode: bits 0..1 the
// priority (0..3), bit 2 starts the message through a message actor instead
// of running it, bits 4..7 the first pad's buttons (page turning). The text
// is held in a buffer of exactly its size, so that a read past it is an
// AddressSanitizer report. After the requests the queue is flushed and every
// message actor is updated for a few ticks. The output must keep its bounds:
// every glyph names its code's glyph (the page arrows carry code 0), at most
// five box rectangles plus one background per run, at most five queued.
#include <cstdint>
#include <span>

#include "game/rk/world.h"

namespace {

constexpr std::size_t kMaxRequests = 8;
constexpr int kActorTicks = 4;

bool arrow(const tn::game::Glyph& g) {
    return g.code == 0 && g.glyph >= 133 && g.glyph <= 136 && (g.x == 205 || g.x == 215);
}

void check(const tn::game::RkWorld& w, std::size_t runs) {
    for (const tn::game::Glyph& g : w.glyphs)
        if (g.glyph == 0 || (g.glyph != tn::game::rkGlyphNumber(g.code) && !arrow(g)))
            __builtin_trap();
    if (w.textBoxes.size() > 5 + runs || w.messageQueue.size() > tn::game::kRkMessageQueueSize)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    if (in.size() < 2)
        return 0;
    const std::size_t count = std::min<std::size_t>(in[0] % (kMaxRequests + 1), (in.size() - 2) / 2);
    const std::uint8_t options = in[1];
    const std::span<const std::uint8_t> requests = in.subspan(2, 2 * count);
    const std::span<const std::uint8_t> text = in.subspan(2 + 2 * count);

    tn::game::RkWorld w(tn::game::RkWorld::Blank{});
    tn::game::RkActor t;
    t.entityId = 24;
    t.actorClass = 31;
    w.actorTemplates[24] = t;
    w.messageText.assign(text.begin(), text.end());
    w.messageText.shrink_to_fit();
    w.varBank.set(tn::game::kRkVarPauseState, options & 1);
    w.save[tn::game::kRkSaveTransitionTimer] = (options >> 1) & 1;
    w.save[41] = static_cast<std::uint8_t>(options & 4 ? 0x10 : 0);
    w.varBank.set(tn::game::kRkVarShownPage, (options >> 4) & 3);

    std::size_t runs = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t message = requests[2 * k];
        const std::uint8_t mode = requests[2 * k + 1];
        const auto priority = static_cast<std::int16_t>(mode & 3);
        w.pads[0].held = static_cast<std::uint16_t>((mode & 0xf0) << 8);
        if (mode & 4)
            w.startMessage(message, priority);
        else
            w.runMessage(nullptr, message, priority);
        ++runs;
        check(w, runs);
    }
    w.flushMessageQueue();
    runs += tn::game::kRkMessageQueueSize;
    check(w, runs);
    for (int tick = 0; tick < kActorTicks; ++tick) {
        w.glyphs.clear();
        w.textBoxes.clear();
        runs = 0;
        for (tn::game::RkActor& a : w.actors) {
            w.updateMessageActor(a);
            ++a.routineTicks;
            ++runs;
        }
        w.flushMessageQueue();
        check(w, runs + tn::game::kRkMessageQueueSize);
    }
    return 0;
}
