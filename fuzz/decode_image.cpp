// Fuzzes the image decoder of mods (PNG and JPEG): every input either
// decodes to a complete RGBA image or fails with a reason; the sanitizers
// catch anything the decoder does wrong on the way.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "mods/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure;
    const tn::Texture t = tn::mods::decodeImage(std::span(data, size), "fuzz", &failure);
    if (t.rgba.empty()) {
        if (failure.empty())
            std::abort();  // a failure always says why
    } else if (t.width <= 0 || t.height <= 0 ||
               t.rgba.size() != static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4) {
        std::abort();
    }
    return 0;
}
