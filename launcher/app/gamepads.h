#pragma once
// The launcher's only contact with SDL: bringing its game-controller
// subsystem up and down and listing the controllers it sees. SDL 3 when the
// build found it, else SDL 2; the rest of the launcher never includes SDL.
#include <optional>
#include <string>
#include <vector>

namespace tovrin::gamepads {

struct Gamepad {
    std::optional<std::string> name;  // none when SDL has no name for it
    long long id = 0;                 // SDL's instance id (SDL 2 counts from 0)
};

struct GamepadList {
    bool up = false;  // whether the game-controller subsystem is initialised
    std::vector<Gamepad> pads;
};

// Sets the hint that keeps SDL from installing signal handlers, then
// initialises the game-controller subsystem. The result is not reported here;
// list() tells whether the subsystem came up.
void start();

// The controllers SDL sees now (after refreshing its state); empty and not
// up when the subsystem is not initialised.
GamepadList list();

// Shuts SDL down entirely.
void quit();

}  // namespace tovrin::gamepads
