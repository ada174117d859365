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
    const std::uint64_t objects = r.u32At(kOrlObjectCountAt);
    for (std::uint64_t k = 0; k < objects; ++k) {
        const std::uint64_t entry = kOrlObjectTableAt + kOrlObjectEntrySize * k;
        std::uint64_t p = kOrlObjectTableAt + std::uint64_t{r.u32At(entry + kOrlObjectPrimitiveOffset)};
        // Signed: a group may consume more than what is left.
        std::int64_t remaining = r.u32At(entry + kOrlObjectPrimitiveCount);
        while (remaining > 0) {
            const std::uint16_t count = r.u16At(p + kOrlRecordCount);
            const std::uint8_t type = r.u8At(p + kOrlRecordType);
            const OrlRecordShape shape = orlRecordShape(type);
            if (shape.kind == OrlRecordKind::single || shape.kind == OrlRecordKind::vertexBlock) {
                const std::uint64_t bytes = shape.kind == OrlRecordKind::single
                                                ? shape.size
                                                : shape.size + kOrlVertexBlockEntry * count;
                budget.visit(p, bytes);
                p += bytes;
                remaining -= 1;
                continue;
            }
            if (shape.kind == OrlRecordKind::unknown || count == 0)
                throw FormatError(fmt::format("sprite model 0x{:x}: bad group 0x{:02x}", offset, type));
            const std::uint64_t bytes = std::uint64_t{shape.size} * count;
            budget.visit(p, bytes);
            if (type == kOrlSpriteGroup) {
                for (std::uint64_t i = 0; i < count; ++i) {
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
            }
            p += bytes;
            remaining -= count;
        }
    }
    return parts;
}

}  // namespace tn
