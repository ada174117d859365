/*
 * Scales a colour's intensity in hue, saturation and intensity form and converts the result back
 * to bytes, keeping the game's constants and clamping so that its results come out the same. Grey
 * colours skip the hue maths, and every channel is truncated, not rounded, on the way back.
 */
#include "scene/rk/colour_adjust.h"

#include <cmath>

namespace tn {
namespace {

constexpr double kByteToUnit = 0.00392156862745098;  // 1/255
constexpr double kRadToDeg = 57.29577951;
// The first hue sector uses the single-precision value of pi/180, the other
// two the double 0.017453293; both are part of the game's result.
constexpr double kDegToRadFirst = 0.01745329238474369;
constexpr double kDegToRad = 0.017453293;

// Clamps only from above; negative values are passed through.
double atMostOne(double v) {
    return v > 1.0 ? 1.0 : v;
}

// Truncation means 0.5 becomes 127, not 128.
std::uint8_t toByte(double v) {
    if (!(v > 0.0))
        return 0;  // negative and NaN
    if (v > 1.0)
        v = 1.0;
    return static_cast<std::uint8_t>(static_cast<int>(v * 255.0));
}

}  // namespace

void colourAdjust(std::uint8_t* rgb, double factor) {
    const double r = rgb[0] * kByteToUnit;
    const double g = rgb[1] * kByteToUnit;
    const double b = rgb[2] * kByteToUnit;
    const double s = r + g + b;
    const double intensity = atMostOne(s * (1.0 / 3.0));

    double red = 0.0, green = 0.0, blue = 0.0;
    // Equal channels have no hue, so the scaled intensity is used for all three. For example,
    // (200, 200, 200) with factor 2 clamps to 1.0 and returns (255, 255, 255).
    if (r == g && g == b) {
        red = green = blue = atMostOne(intensity * factor);
    } else {
        const double mu = std::fmin(r, std::fmin(g, b));
        // Rounding can push the cosine slightly outside [-1, 1], and the clamps keep acos defined.
        double c = (r - 0.5 * g - 0.5 * b) / std::sqrt((r - b) * (g - b) + (r - g) * (r - g));
        if (c < -1.0)
            c = -1.0;
        if (c > 1.0)
            c = 1.0;
        double hue = std::acos(c) * kRadToDeg;
        // acos only yields 0..180 degrees, so colours with more blue than green are mirrored into
        // 180..360.
        if (b > g)
            hue = 360.0 - hue;
        const double m = atMostOne(intensity * factor);
        // A factor of 0 makes every non-grey colour black here.
        if (m == 0.0) {
            red = green = blue = 0.0;
        } else {
            // Channels that are not all equal make s greater than 0, so the division is defined.
            const double sat = atMostOne(1.0 - (3.0 / s) * mu);
            if (sat == 0.0) {
                red = green = blue = m;
            } else {
                const double t = (1.0 - sat) / 3.0;
                const double k = 3.0 * m;
                // Each 120-degree sector gives the largest weight w to its own primary and t to
                // the channel opposite it.
                if (hue <= 120.0) {
                    const double w =
                        (sat * std::cos(kDegToRadFirst * hue) / std::cos(kDegToRadFirst * (60.0 - hue)) +
                         1.0) /
                        3.0;
                    red = k * w;
                    green = k * (1.0 - w - t);
                    blue = k * t;
                } else if (hue <= 240.0) {
                    const double h = hue - 120.0;
                    const double w =
                        (sat * std::cos(kDegToRad * h) / std::cos(kDegToRad * (60.0 - h)) + 1.0) / 3.0;
                    red = k * t;
                    green = k * w;
                    blue = k * (1.0 - w - t);
                } else {
                    const double h = hue - 240.0;
                    const double w =
                        (sat * std::cos(kDegToRad * h) / std::cos(kDegToRad * (60.0 - h)) + 1.0) / 3.0;
                    red = k * (1.0 - t - w);
                    green = k * t;
                    blue = k * w;
                }
            }
        }
    }
    rgb[0] = toByte(red);
    rgb[1] = toByte(green);
    rgb[2] = toByte(blue);
}

}  // namespace tn
