/*
 * A part reads its frame sounds from its own copy once one is taken, otherwise from the shared
 * descriptor, or from an empty list when there is no descriptor.
 */
#include "game/orl/records.h"

namespace tn::game {
namespace {
const OrlPartList kNoParts;
}  // namespace

const std::vector<std::array<std::uint8_t, 4>>& OrlTemplatePart::colours() const {
    if (hasOwn_)
        return own_;
    return list ? list->colours : kNoParts.colours;
}

std::vector<std::array<std::uint8_t, 4>>& OrlTemplatePart::ownColours() const {
    // Without a descriptor, the own copy stays empty but is still marked as taken.
    if (!hasOwn_) {
        if (list)
            own_ = list->colours;
        hasOwn_ = true;
    }
    return own_;
}

const std::vector<OrlPartRecord>& OrlTemplatePart::records() const {
    return list ? list->records : kNoParts.records;
}

}  // namespace tn::game
