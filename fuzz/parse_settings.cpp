// Fuzzes the settings reader and checks that whatever it accepts is written in
// a form that reads back as the same record, without warnings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    const tn::Settings first = tn::parseSettings(text, &warnings);
    const std::string written = tn::formatSettings(first);
    std::vector<std::string> again;
    const tn::Settings second = tn::parseSettings(written, &again);
    if (!(second == first) || !again.empty() || tn::formatSettings(second) != written)
        std::abort();
    (void)tn::checkSettings(first);
    return 0;
}
