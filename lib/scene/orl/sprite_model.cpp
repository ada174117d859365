/*
 * Reads a sprite model block from section 4 into a list of sprite parts. The block must first lie
 * inside the section, or the call throws. walkOrlPrimitiveGroups then visits its groups under an
 * OrlWalkBudget. Only groups of type kOrlSpriteGroup contribute, giving one part per entry in walk
 * order. Any group the walker reports as bad aborts the parse with a FormatError.
 */
#include "scene/orl/sprite_model.h"

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/orl/models.h"

namespace tn {

std::vector<SpritePart> parseSpriteModel(const std::uint8_t* section, std::uint64_t sectionSize,
                                         std::uint64_t offset, std::uint64_t length) {
    if (!orlBlockInside(offset, length, sectionSize))
        throw FormatError(fmt::format("sprite model 0x{:x} outside section 4", offset));
    const ByteReader r(section + offset, static_cast<std::size_t>(length), "sprite model");
    OrlWalkBudget budget(r);
    std::vector<SpritePart> parts;
    // The callback's fourth argument is unused.
    const auto onGroup = [&](std::uint8_t type, std::uint16_t count, std::uint64_t p, std::uint64_t) {
        if (type != kOrlSpriteGroup)
            return;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Entries lie kOrlSpriteEntrySize bytes apart from the group's start p, and each field
            // is read at a fixed offset within its entry.
            const std::uint64_t e = p + kOrlSpriteEntrySize * i;
            SpritePart part;
            part.flags = r.u8At(e + 2);
            part.tpage = r.i16At(e + 6);
            part.entryByte8 = r.u8At(e + 8);
            part.entryByte9 = r.u8At(e + 9);
            part.textureId = r.u16At(e + 10);
            part.entryWord12 = r.u16At(e + 12);
            part.entryWord14 = r.u16At(e + 14);
            parts.push_back(part);
        }
    };
    const auto onBadGroup = [&](std::uint8_t type, std::uint64_t) {
        throw FormatError(fmt::format("sprite model 0x{:x}: bad group 0x{:02x}", offset, type));
    };
    walkOrlPrimitiveGroups(r, budget, onGroup, onBadGroup);
    return parts;
}

}  // namespace tn
