/*
 * Counts a decoded section's items by parsing it whole with tn::parseLevelScript, leaving the
 * parser's exceptions to the caller.
 */
#include "gamefiles/level_script_items.h"

#include "data/level_script.h"

namespace tovrin {

std::uint32_t levelScriptItemCount(const std::vector<std::uint8_t>& section, int dialect) {
    const tn::LevelScript script = tn::parseLevelScript(section.data(), section.size(), dialect);
    return static_cast<std::uint32_t>(script.entries.size());
}

}  // namespace tovrin
