// Fuzzes the version parser. The grammar has exactly one spelling per version,
// so every accepted text must print back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto v = tovrin::update::parseVersion(text)) {
        if (v->major < 0 || v->minor < 0 || v->patch < 0)
            std::abort();
        if (tovrin::update::formatVersion(*v) != text)
            std::abort();
    }
    return 0;
}
