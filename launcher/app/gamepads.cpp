/*
 * Wraps SDL's game-controller subsystem, built against SDL 3 when TOVRIN_SDL3 is defined and SDL 2
 * otherwise. start brings the subsystem up and list copies the controllers it currently sees into
 * plain structures that hold no SDL types. quit shuts all of SDL down. list reports `up` as false
 * whenever the subsystem is not initialised, whether start was never called or failed.
 */
#include "app/gamepads.h"

#ifdef TOVRIN_SDL3
#include <SDL3/SDL.h>
#else
#include <SDL.h>
#endif

namespace tovrin::gamepads {

namespace {

// Building a std::string from a null pointer is undefined, so a null name becomes an empty
// optional instead.
std::optional<std::string> nameOf(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

}  // namespace

#ifdef TOVRIN_SDL3

void start() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_GAMEPAD);
}

GamepadList list() {
    GamepadList result;
    result.up = SDL_WasInit(SDL_INIT_GAMEPAD) != 0;
    if (!result.up)
        return result;
    SDL_UpdateGamepads();
    int count = 0;
    // SDL 3 hands back an array that the caller must free with SDL_free. A null array leaves the
    // result up but with no pads.
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    if (ids == nullptr)
        return result;
    for (int i = 0; i < count; ++i)
        result.pads.push_back({nameOf(SDL_GetGamepadNameForID(ids[i])), static_cast<long long>(ids[i])});
    SDL_free(ids);
    return result;
}

#else

void start() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_Init(SDL_INIT_GAMECONTROLLER);
}

GamepadList list() {
    GamepadList result;
    result.up = SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
    if (!result.up)
        return result;
    SDL_GameControllerUpdate();
    // This count covers every joystick; those that SDL does not treat as game controllers are
    // skipped below.
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (!SDL_IsGameController(index))
            continue;
        // -1: the device went away between the count and this call. 0 is a
        // real id in SDL 2.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (id < 0)
            continue;
        result.pads.push_back({nameOf(SDL_GameControllerNameForIndex(index)), static_cast<long long>(id)});
    }
    return result;
}

#endif

void quit() {
    SDL_Quit();
}

}  // namespace tovrin::gamepads
