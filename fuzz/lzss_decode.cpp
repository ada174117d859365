// Fuzzes the LZSS decoder with a small output cap.
#include <cstdint>

#include "data/error.h"
#include "data/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tn::LzssStats st;
        tn::lzssDecode(data, size, &st, std::size_t{1} << 24);
    } catch (const tn::FormatError&) {
    }
    return 0;
}
