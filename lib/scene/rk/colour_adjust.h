#pragma once
// Scales the intensity of an RGB colour the way the second game brightens its
// palette textures: RGB to hue, saturation and intensity, intensity times the
// factor, and back, in double precision.
#include <cstdint>

namespace tn {

// Rewrites rgb[0..2] in place. With factor 1.0 a colour need not come back
// unchanged: every channel is truncated on the way back.
void colourAdjust(std::uint8_t* rgb, double factor);

}  // namespace tn
