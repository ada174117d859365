#include "scene/rk/section_cache.h"

#include <limits>

namespace tn {

// Looks in the map first; on a miss it asks the container for the section's index, decodes it and
// keeps it.
const std::vector<std::uint8_t>* RkSectionCache::find(std::uint32_t id) {
    if (auto it = sections_.find(id); it != sections_.end())
        return &it->second;
    // Ids beyond int range cannot reach findSection, so they return null and are not cached.
    if (id > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return nullptr;
    const int index = file_.findSection(static_cast<int>(id));
    if (index < 0)
        return nullptr;
    return &sections_.emplace(id, file_.sectionData(static_cast<std::size_t>(index))).first->second;
}

}  // namespace tn
