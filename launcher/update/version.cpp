/*
 * Converts version text to three bounded integer parts and back; parseVersion splits on dots, and
 * parsePart accepts only the digit form that formatVersion prints.
 */
#include "update/version.h"

#include <fmt/format.h>

#include "data/ascii.h"

namespace tovrin::update {

namespace {

constexpr std::int32_t kPartMax = 2147483647;

// One part: digits only, no leading zero unless the part is "0", value in range.
std::optional<std::int32_t> parsePart(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    if (part.size() > 1 && part[0] == '0')
        return std::nullopt;
    std::int32_t value = 0;
    for (char c : part) {
        if (!tn::isAsciiDigit(c))
            return std::nullopt;
        const std::int32_t digit = c - '0';
        // Tests for overflow before multiplying, so value stays within kPartMax; for "2147483648"
        // the last digit fails because 214748364 > (2147483647 - 8) / 10 = 214748363.
        if (value > (kPartMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<Version> parseVersion(std::string_view text) {
    std::int32_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const auto part = parsePart(text.substr(0, dot));
        if (!part)
            return std::nullopt;
        parts[i] = *part;
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

std::string formatVersion(const Version& v) {
    return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

}  // namespace tovrin::update
