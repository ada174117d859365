// The message text interpreter of the second world.
#include "game/rk/world.h"

namespace tn::game {

std::int32_t RkWorld::runMessage(RkActor*, std::uint16_t, std::int16_t) {
    unsupported.insert("runMessage");
    return 0;
}

std::int32_t RkWorld::startMessage(std::uint16_t, std::int16_t) {
    unsupported.insert("startMessage");
    return 0;
}

void RkWorld::updateMessageActor(RkActor&) {
    unsupported.insert("updateMessageActor");
}

void RkWorld::flushMessageQueue() {
    unsupported.insert("flushMessageQueue");
}

void RkWorld::layoutBoxText(MessageRun&, std::span<const std::uint8_t>, std::int16_t) {}
void RkWorld::finishTextLine(MessageRun&, TextAlign, bool) {}
void RkWorld::closeTextBox(MessageRun&) {}

}  // namespace tn::game
