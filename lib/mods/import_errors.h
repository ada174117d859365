#pragma once
// Shared by the material and model import: the one error type they throw for
// a malformed document, and strict readers of the JSON members they index by.
//
// The JSON library converts silently where a document is wrong (true reads
// as 1, 1.9 as 1, -1 as a huge unsigned), so every index is checked to be a
// non-negative integer first. Whatever the JSON library or the standard
// library still throws (a missing member, a member of another type, a range
// check) is turned into tn::FormatError "glTF: {their text}" where the import
// is entered, so callers catch one type.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/error.h"

namespace tn::mods::detail {

// The JSON library's message without its "[json.exception.type_error.302] " tag.
inline std::string_view jsonMessage(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos)
            return what.substr(end + 2);
    }
    return what;
}

template <typename F>
decltype(auto) withImportErrors(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const FormatError&) {
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(fmt::format("glTF: {}", jsonMessage(e.what())));
    } catch (const std::logic_error& e) {  // out_of_range, invalid_argument, length_error
        throw FormatError(fmt::format("glTF: {}", e.what()));
    }
}

// A member that indexes something: a JSON integer of at least 0.
inline std::uint64_t indexValue(const nlohmann::json& v, std::string_view what) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    throw FormatError(fmt::format("glTF: {} is not a non-negative integer", what));
}

// A required member of an object (the JSON library's error when it is missing
// or the value is not an object).
inline std::uint64_t indexMember(const nlohmann::json& object, const char* name, std::string_view what) {
    return indexValue(object.at(name), fmt::format("{} {}", what, name));
}

}  // namespace tn::mods::detail
