#pragma once
// Node names of a level's world file: "{index}#{name}", the world mesh index
// in decimal digits before the first '#', as the world export names them.
// The world import replaces mesh {index} with the node's meshes; validation
// checks the index against the level.
#include <optional>
#include <string>
#include <string_view>

#include "data/ascii.h"

namespace tn::mods {

// The index digits of a world node name; none for a name of another form.
inline std::optional<std::string_view> worldNodeDigits(std::string_view name) {
    std::size_t digits = 0;
    while (digits < name.size() && isAsciiDigit(name[digits]))
        ++digits;
    if (digits == 0 || digits == name.size() || name[digits] != '#')
        return std::nullopt;
    return name.substr(0, digits);
}

// The index that the digits give. Digits past unsigned long throw std::stoul's
// std::out_of_range ("stoul"): the import refuses such a world file whole.
inline unsigned long worldNodeIndex(std::string_view digits) {
    return std::stoul(std::string(digits));
}

}  // namespace tn::mods
