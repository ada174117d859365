// The game-controller layer against SDL's virtual joysticks: what SDL reports
// is handed on as (name, id) pairs, and a subsystem that is down says so.
#include "app/gamepads.h"

#include <gtest/gtest.h>

#include <SDL.h>

namespace tovrin {
namespace {

// Attaches a virtual game controller with a name (or none); returns SDL's
// device index.
int attachPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST(LauncherGamepads, ListsVirtualControllersAndReportsTheSubsystem) {
    gamepads::start();
    gamepads::GamepadList none = gamepads::list();
    EXPECT_TRUE(none.up);
    EXPECT_TRUE(none.pads.empty());

    const int first = attachPad("Pad <b>One</b>");
    const int second = attachPad("Second & pad");
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0) << SDL_GetError();

    const gamepads::GamepadList two = gamepads::list();
    EXPECT_TRUE(two.up);
    ASSERT_EQ(two.pads.size(), 2u);
    EXPECT_EQ(two.pads[0].name, "Pad <b>One</b>");
    EXPECT_EQ(two.pads[1].name, "Second & pad");
    // SDL 2 numbers instances from 0 in order of arrival in a fresh process.
    EXPECT_EQ(two.pads[0].id, 0);
    EXPECT_EQ(two.pads[1].id, 1);

    gamepads::quit();
    const gamepads::GamepadList down = gamepads::list();
    EXPECT_FALSE(down.up);
    EXPECT_TRUE(down.pads.empty());
}

}  // namespace
}  // namespace tovrin
