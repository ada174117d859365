#pragma once
// The Controls page's list of game controllers, as lines of text.
#include <QStringList>

#include "app/gamepads.h"

namespace tovrin {

// One line per controller, "<name>  (id <id>)" in SDL's order ("unknown
// gamepad" for one without a name); with none, the single line
// "No gamepad detected." or, when the subsystem is down,
// "SDL gamepad support unavailable.".
QStringList gamepadLines(const gamepads::GamepadList& list);

}  // namespace tovrin
