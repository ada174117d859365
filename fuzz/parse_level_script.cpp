// Fuzzes the level script parser in both dialects (the first input byte picks one).
#include <cstdint>

#include "data/error.h"
#include "data/level_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int flag = data[0] == 1 ? 1 : 0;
    try {
        tn::LevelScript s = tn::parseLevelScript(data + 1, size - 1, flag);
        if (s.entries.empty() || s.endOffset > size - 1)
            __builtin_trap();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
