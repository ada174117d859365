#pragma once
// The first game's section-4 model blocks (world models, props, actor and
// template models), in the layout of the PlayStation TMD format with this
// game's own vertex and primitive records. Offsets count from the block start:
//
//   +0   u32 magic 0x41
//   +4   u32 flags (not read)
//   +8   u32 object count n
//   +12  n x 28-byte object entries:
//          +0 u32 vertex offset, +4 u32 vertex count, +8/+12 not read,
//          +16 u32 primitive offset, +20 u32 primitive count, +24 not read
//        (both offsets count from byte 12 of the block)
//   vertex record (16 bytes): f32 x, y, z (game space), u16 slot word
//        (bits 0-14 point slot, bit 15 shared), u16 not read
//   primitive stream: records back to back (scene/orl/primitives.h)
#include <cstdint>
#include <map>
#include <string_view>

#include "data/byte_reader.h"
#include "data/level_script.h"
#include "scene/orl/primitives.h"

namespace tn {

inline constexpr std::uint32_t kOrlModelMagic = 0x41;
inline constexpr std::uint64_t kOrlObjectCountAt = 8;
inline constexpr std::uint64_t kOrlObjectTableAt = 12;  // also the base of vertex and primitive offsets
inline constexpr std::uint64_t kOrlObjectEntrySize = 28;
inline constexpr std::uint64_t kOrlObjectVertexOffset = 0;
inline constexpr std::uint64_t kOrlObjectVertexCount = 4;
inline constexpr std::uint64_t kOrlObjectPrimitiveOffset = 16;
inline constexpr std::uint64_t kOrlObjectPrimitiveCount = 20;
inline constexpr std::uint64_t kOrlVertexRecordSize = 16;
inline constexpr std::uint16_t kOrlSlotMask = 0x7fff;
inline constexpr std::uint16_t kOrlSlotShared = 0x8000;

// The objects of one block may point at the same vertex records or primitive
// records, but together they never visit more than this many times the block's
// bytes: a block of 1 MB cannot ask for billions of points.
inline constexpr std::uint64_t kOrlBlockReuse = 4;

// Counts the bytes of a block that the walks over its objects visit and fails,
// with the reader's past-end message counted from the object table, once they
// exceed kOrlBlockReuse times the block.
class OrlWalkBudget {
  public:
    explicit OrlWalkBudget(const ByteReader& reader) : reader_(reader) {}
    // A record of `bytes` at `offset` (inside the block) is visited.
    void visit(std::uint64_t offset, std::uint64_t bytes) {
        const std::uint64_t inside = reader_.size() - offset;
        used_ += bytes < inside ? bytes : inside;
        if (used_ > kOrlBlockReuse * reader_.size())
            reader_.fail(kOrlObjectTableAt, used_);
    }

  private:
    const ByteReader& reader_;
    std::uint64_t used_ = 0;
};

// Walks the primitive records of every object of the block read by `r`,
// counting each visit against `budget`. Single records and vertex blocks are
// stepped over; onGroup(type, count, at, entrySize) sees each primitive group
// (its bytes already counted). An unknown record type or an empty group ends
// the walk after onBadGroup(type, at) (which may throw instead).
template <class OnGroup, class OnBadGroup>
void walkOrlPrimitiveGroups(const ByteReader& r, OrlWalkBudget& budget, OnGroup&& onGroup,
                            OnBadGroup&& onBadGroup) {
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
            if (shape.kind == OrlRecordKind::unknown || count == 0) {
                onBadGroup(type, p);
                return;
            }
            const std::uint64_t bytes = std::uint64_t{shape.size} * count;
            budget.visit(p, bytes);
            onGroup(type, count, p, std::uint64_t{shape.size});
            p += bytes;
            remaining -= count;
        }
    }
}

// Decodes the model block at [offset, offset + length) of section 4 into scene
// meshes (ctx.model null: world geometry or a prop, in scene space) or into
// the objects and meshes of ctx.model (model form). objectNumber is updated:
// the object index in model form, the cell counter in world mode. `label` is
// the base name of the meshes. Throws tn::FormatError.
void parseOrlModel(OrlDecodeContext& ctx, const std::uint8_t* section, std::uint64_t sectionSize,
                   std::uint64_t offset, std::uint64_t length, const OrlTransform& transform,
                   std::uint32_t& objectNumber, bool worldMode, std::string_view label);

// Use flags per texture id of the level's model blocks: bits 0-3 some primitive
// uses the texture with semi-transparency mode 0-3, bit 4 some primitive uses
// it opaque. Blocks outside section 4 are passed over.
std::map<std::uint16_t, std::uint8_t> collectOrlTextureUse(const std::uint8_t* section,
                                                           std::uint64_t sectionSize,
                                                           const LevelScript& script);

// Whether [offset, offset + length) lies inside a section of `size` bytes.
inline bool orlBlockInside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && size - offset >= length;
}

}  // namespace tn
