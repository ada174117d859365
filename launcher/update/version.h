#pragma once
// Release version numbers: three decimal parts "major.minor.patch", each in
// 0..2147483647, no leading zeros, no sign, no suffix. Ordered part by part.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::update {

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;

    friend auto operator<=>(const Version&, const Version&) = default;
};

// Empty when the text is not exactly three valid parts separated by ".".
std::optional<Version> parseVersion(std::string_view text);

std::string formatVersion(const Version& v);

}  // namespace tovrin::update
