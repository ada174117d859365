#pragma once
// The one place where the inventory calls the level-script parser.
#include <cstdint>
#include <vector>

namespace tovrin {

// Parses a decoded section 1 as a level script in the given dialect (0 the
// first game, 1 the second) and returns its number of items. Throws the
// parser's tn::FormatError ("levelscript: ...").
std::uint32_t levelScriptItemCount(const std::vector<std::uint8_t>& section, int dialect);

}  // namespace tovrin
