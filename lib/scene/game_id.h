#pragma once
// The game a level belongs to. The text forms name folders and keys everywhere.
#include <cstdint>
#include <string_view>

namespace tn {

enum class GameId : std::uint8_t {
    orl = 0,  // the first game
    rk = 1,   // the second game
};

// "orl" for the first game, "rk" for any other value.
std::string_view gameText(GameId game);
// Text read back: "orl" gives the first game, any other text the second.
GameId gameFromText(std::string_view text);

}  // namespace tn
