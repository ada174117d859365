#pragma once
// A small world for the level-script tests: the player and three plain
// actors tagged 1, 2 and 3, and a way to write a script item.
#include <memory>

#include "world_fixture.h"

namespace tn::test {

// A set-up or check that does nothing.
inline const auto kNone = [](game::OrlWorld&, game::OrlBody&) {};

inline std::unique_ptr<game::OrlWorld> scriptWorld() {
    OrlLevelWriter w = worldLevel();
    for (std::int16_t tag = 1; tag <= 3; ++tag)
        w.entity(orlEntity(0x07, {orlTagId(tag)}));
    return buildWorld(w);
}

// condition, A, B, action, X, Y as the 8 bytes of an item.
inline game::OrlScriptItem item(std::uint8_t condition, std::uint8_t a = 0, std::uint8_t b = 0,
                                std::uint8_t action = 0, std::uint16_t x = 0, std::uint16_t y = 0) {
    return {condition,
            a,
            b,
            action,
            static_cast<std::uint8_t>(x),
            static_cast<std::uint8_t>(x >> 8),
            static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(y >> 8)};
}

inline game::OrlScriptItem action(std::uint8_t op, std::uint16_t x = 0, std::uint16_t y = 0) {
    return item(0, 0, 0, op, x, y);
}

}  // namespace tn::test
