#include "game/orl/records.h"

namespace tn::game {
namespace {
const OrlPartList kNoParts;
}  // namespace

const std::vector<std::array<std::uint8_t, 4>>& OrlTemplatePart::colours() const {
    return list ? list->colours : kNoParts.colours;
}

const std::vector<OrlPartRecord>& OrlTemplatePart::records() const {
    return list ? list->records : kNoParts.records;
}

}  // namespace tn::game
