#pragma once
// The launcher's own version: the window title, the About page, the hand-off
// and the checks against installed releases all use this one text.
namespace tovrin {

inline constexpr char RUNNING_VERSION[] = "0.12.4";

}  // namespace tovrin
