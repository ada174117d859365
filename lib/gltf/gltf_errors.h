#pragma once
// The error rule of the glTF layer: every failure on a document is a
// tn::FormatError whose message starts with "glTF: " (the binary container's
// own faults with "glb: "). The layer's own checks name the element and member
// that failed; whatever the JSON library or the standard library still throws
// is turned into the same error where a public function of the layer is
// entered (withGltfErrors), so callers never see a third-party exception.
// Failing to read the document file itself stays readFile's error, and memory
// exhaustion stays std::bad_alloc.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "data/error.h"

namespace tn {

// The JSON library's message without its "[json.exception.type_error.302] " tag.
inline std::string jsonErrorText(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with('[')) {
        const std::size_t close = text.find("] ");
        if (close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// Runs f, turning the JSON library's exceptions and the standard library's
// logic errors into FormatError "glTF: {their text}".
template <typename F>
decltype(auto) withGltfErrors(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const nlohmann::json::exception& e) {
        throw FormatError("glTF: " + jsonErrorText(e));
    } catch (const std::logic_error& e) {  // out_of_range, invalid_argument, length_error, domain_error
        throw FormatError(std::string("glTF: ") + e.what());
    }
}

}  // namespace tn
