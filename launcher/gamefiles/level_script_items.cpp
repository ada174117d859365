#include "gamefiles/level_script_items.h"

#include "data/error.h"

#if __has_include("data/level_script.h")
#include "data/level_script.h"
#define TOVRIN_HAVE_LEVEL_SCRIPT 1
#endif

namespace tovrin {

std::uint32_t levelScriptItemCount(const std::vector<std::uint8_t>& section, int dialect) {
#ifdef TOVRIN_HAVE_LEVEL_SCRIPT
    const auto script = tn::parseLevelScript(section.data(), section.size(), dialect);
    return static_cast<std::uint32_t>(script.entries.size());
#else
    (void)section;
    (void)dialect;
    throw tn::FormatError("levelscript: parser not built");
#endif
}

}  // namespace tovrin
