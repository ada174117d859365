#pragma once
// Shared by the material and model import: strict readers of the JSON members
// they index by.
//
// The JSON library converts silently where a document is wrong (true reads
// as 1, 1.9 as 1, -1 as a huge unsigned, and a float past the integer range
// is undefined behaviour), so a number or a boolean that indexes something is
// checked to be a non-negative integer first and refused with our own error.
// Everything else passes through as its source throws it: the JSON library's
// errors (a missing member, a member of another type), the glTF layer's and
// the standard library's ("stoi", range checks of lookups). The callers
// report them with their own text.
#include <cstdint>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/error.h"

namespace tn::mods::detail {

// A member that indexes something: a JSON integer of at least 0. A value that
// is neither a number nor a boolean fails with the JSON library's type error.
inline std::uint64_t indexValue(const nlohmann::json& v, std::string_view what) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (!v.is_number() && !v.is_boolean())
        return v.get<std::uint64_t>();  // throws the library's type error
    throw FormatError(fmt::format("glTF: {} is not a non-negative integer", what));
}

// A required member of an object (the JSON library's error when it is missing
// or the value is not an object).
inline std::uint64_t indexMember(const nlohmann::json& object, const char* name, std::string_view what) {
    return indexValue(object.at(name), fmt::format("{} {}", what, name));
}

}  // namespace tn::mods::detail
