/*
 * Decodes first-game model blocks that lie in section 4 of a level, and gathers which textures
 * those blocks use. parseOrlModel checks a block's placement and magic, builds its vertex list
 * with readVertices, then walks each object's primitive records: cell markers relabel what
 * follows, world quads go to the current quad group, vertex blocks replace the active vertices for
 * the rest of their object, and primitive groups go to decodeOrlPrimitives. With ctx.model set,
 * readVertices also fills the actor model's point groups and slot count. ctx.worldMode holds the
 * block's mode only during parseOrlModel and gets its old value back on return or throw.
 * collectOrlTextureUse walks the blocks that level-script chunk tags point at and returns use
 * flags per texture id, decoding no geometry.
 */
#include "scene/orl/models.h"

#include <fmt/format.h>

#include <bit>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/error.h"

namespace tn {

namespace {

// The block's vertex list. World mode appends every vertex; otherwise the list
// is indexed by point slot and a shared vertex averages with an earlier write.
std::vector<Point3> readVertices(OrlDecodeContext& ctx, const ByteReader& r, std::uint64_t objects,
                                 bool worldMode) {
    // In slot mode the list is indexed by point slot; written marks the slots set so far, so that
    // a shared vertex averages only with a real earlier write and not with the zero fill of
    // resize.
    std::vector<Point3> list;
    std::vector<std::uint8_t> written;
    std::uint64_t total = 0;
    for (std::uint64_t k = 0; k < objects; ++k) {
        const std::uint64_t entry = kOrlObjectTableAt + kOrlObjectEntrySize * k;
        // Vertex offsets in the object table count from the start of the table, not from the start
        // of the block.
        const std::uint64_t at = kOrlObjectTableAt + std::uint64_t{r.u32At(entry + kOrlObjectVertexOffset)};
        const std::uint64_t count = r.u32At(entry + kOrlObjectVertexCount);
        // Objects may point at the same bytes, so need alone does not bound the work: the sum of
        // vertex bytes over all objects is capped at kOrlBlockReuse times the block size.
        r.need(at, kOrlVertexRecordSize * count);
        total += kOrlVertexRecordSize * count;
        if (total > kOrlBlockReuse * r.size())
            r.fail(kOrlObjectTableAt, total);
        // Safe to index: parseOrlModel sizes ctx.model->objects to the object count before calling
        // here.
        std::vector<ModelPoint>* points = ctx.model ? &ctx.model->objects[k] : nullptr;
        if (points)
            points->reserve(count);
        if (worldMode)
            list.reserve(list.size() + count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t v = at + kOrlVertexRecordSize * i;
            const Point3 p{std::bit_cast<float>(r.u32At(v)), std::bit_cast<float>(r.u32At(v + 4)),
                           std::bit_cast<float>(r.u32At(v + 8))};
            if (worldMode) {
                list.push_back(p);
                continue;
            }
            const std::uint16_t word = r.u16At(v + 12);
            // The word after x, y and z holds the point slot in its kOrlSlotMask bits and the
            // shared flag in kOrlSlotShared.
            const std::uint16_t slot = word & kOrlSlotMask;
            const bool shared = (word & kOrlSlotShared) != 0;
            if (points)
                points->push_back({p[0], p[1], p[2], slot, static_cast<std::uint8_t>(shared)});
            // The list grows to the highest slot seen plus one, leaving unwritten slots at zero;
            // slots 0 and 5 alone give 6 entries.
            if (list.size() <= slot) {
                list.resize(std::size_t{slot} + 1, Point3{});
                written.resize(std::size_t{slot} + 1, 0);
            }
            Point3& e = list[slot];
            // Pairwise, not a true mean: a first write of x = 1 and a shared x = 3 give 2, and a
            // further shared x = 6 then gives 4, the same rule ActorModel::posePoints uses.
            if (shared && written[slot]) {
                for (int c = 0; c < 3; ++c)
                    e[c] = (e[c] + p[c]) * 0.5f;
            } else {
                e = p;
            }
            written[slot] = 1;
        }
    }
    // pointSlots is the slot list's length, so posing produces one position per slot index up to
    // the highest used.
    if (ctx.model && !worldMode)
        ctx.model->pointSlots = static_cast<std::uint32_t>(list.size());
    return list;
}

void worldQuad(OrlDecodeContext& ctx, const ByteReader& r, std::uint64_t p, std::span<const Point3> vertices,
               const OrlTransform& transform) {
    // Four corner indices sit at +8 to +14 and the two values at +16 and +18; a single index past
    // the active vertices drops the whole quad. The caller calls this only when ctx.group is not
    // -1.
    const std::uint16_t valueA = r.u16At(p + 16);
    const std::uint16_t valueB = r.u16At(p + 18);
    std::array<std::uint16_t, 4> index{};
    for (int i = 0; i < 4; ++i) {
        index[i] = r.u16At(p + 8 + 2 * static_cast<std::uint64_t>(i));
        if (index[i] >= vertices.size())
            return;  // dropped silently
    }
    WorldQuad q;
    q.valueA = valueA;
    q.valueB = valueB;
    for (int i = 0; i < 4; ++i)
        q.corners[i] = transform.apply(vertices[index[i]]);
    ctx.scene.quadGroups[static_cast<std::size_t>(ctx.group)].quads.push_back(q);
}

}  // namespace

void parseOrlModel(OrlDecodeContext& ctx, const std::uint8_t* section, std::uint64_t sectionSize,
                   std::uint64_t offset, std::uint64_t length, const OrlTransform& transform,
                   std::uint32_t& objectNumber, bool worldMode, std::string_view label) {
    // The whole block must lie inside the section before any byte is read; every later offset is
    // relative to the block start.
    if (!orlBlockInside(offset, length, sectionSize))
        throw FormatError(
            fmt::format("model 0x{:x}+0x{:x} outside section 4 (0x{:x})", offset, length, sectionSize));
    const ByteReader r(section + offset, static_cast<std::size_t>(length), "model");
    const std::uint32_t magic = r.u32At(0);
    if (magic != kOrlModelMagic)
        throw FormatError(fmt::format("model 0x{:x}: magic 0x{:x}", offset, magic));
    const std::uint64_t objects = r.u32At(kOrlObjectCountAt);
    r.need(kOrlObjectTableAt, kOrlObjectEntrySize * objects);

    // Restores ctx.worldMode on every exit, including the FormatError throws below.
    struct ModeScope {
        OrlDecodeContext& c;
        std::uint8_t saved;
        ~ModeScope() { c.worldMode = saved; }
    } scope{ctx, ctx.worldMode};
    ctx.worldMode = worldMode ? 1 : 0;
    // A fresh decode for the actor model: one empty point group per object, and no meshes left
    // from an earlier block.
    if (ctx.model) {
        ctx.model->objects.assign(static_cast<std::size_t>(objects), {});
        ctx.modelMeshes.clear();
    }

    const std::vector<Point3> blockVertices = readVertices(ctx, r, objects, worldMode);

    OrlWalkBudget budget(r);
    std::string currentLabel(label);
    std::vector<Point3> blockOfObject;  // a 0x44 vertex block, active for the rest of its object
    for (std::uint64_t k = 0; k < objects; ++k) {
        const std::uint64_t entry = kOrlObjectTableAt + kOrlObjectEntrySize * k;
        std::uint64_t p = kOrlObjectTableAt + std::uint64_t{r.u32At(entry + kOrlObjectPrimitiveOffset)};
        // Signed: a group may consume more than what is left.
        std::int64_t remaining = r.u32At(entry + kOrlObjectPrimitiveCount);
        // For an actor model objectNumber is the object's index; otherwise it carries on from the
        // caller's value and each world cell adds one, the final value returned through the
        // reference.
        if (ctx.model)
            objectNumber = static_cast<std::uint32_t>(k);
        std::span<const Point3> active = blockVertices;
        while (remaining > 0) {
            const std::uint16_t count = r.u16At(p + kOrlRecordCount);
            const std::uint8_t flags = r.u8At(p + kOrlRecordFlags);
            const std::uint8_t type = r.u8At(p + kOrlRecordType);
            const OrlRecordShape shape = orlRecordShape(type);
            switch (shape.kind) {
                case OrlRecordKind::single:
                    budget.visit(p, shape.size);
                    // A cell marker in world mode counts a new cell scene-wide and relabels the
                    // primitives after it; with label "L01" and the third cell of the scene the
                    // label becomes "L01/cell3".
                    if (worldMode && (type == kOrlCellA || type == kOrlCellB)) {
                        objectNumber += 1;
                        ctx.scene.cellCount += 1;
                        currentLabel = fmt::format("{}/cell{}", label, ctx.scene.cellCount);
                    } else if (worldMode && type == kOrlWorldQuad && ctx.group != -1) {
                        worldQuad(ctx, r, p, active, transform);
                    }
                    p += shape.size;
                    remaining -= 1;
                    break;
                case OrlRecordKind::vertexBlock: {
                    // Actor models take their vertices from point slots only, so a vertex block in
                    // one is refused.
                    if (ctx.model)
                        throw FormatError(
                            fmt::format("actor model 0x{:x}: vertex block unsupported", offset));
                    // A header of shape.size bytes then count entries of x, y, z floats; these
                    // become the active vertices until the object ends, and the next object starts
                    // again from blockVertices.
                    const std::uint64_t bytes = shape.size + kOrlVertexBlockEntry * count;
                    r.need(p, bytes);
                    budget.visit(p, bytes);
                    blockOfObject.resize(count);
                    for (std::uint64_t i = 0; i < count; ++i) {
                        const std::uint64_t v = p + shape.size + kOrlVertexBlockEntry * i;
                        blockOfObject[i] = {std::bit_cast<float>(r.u32At(v)),
                                            std::bit_cast<float>(r.u32At(v + 4)),
                                            std::bit_cast<float>(r.u32At(v + 8))};
                    }
                    active = blockOfObject;
                    p += bytes;
                    remaining -= 1;
                    break;
                }
                case OrlRecordKind::group: {
                    // With count 0 neither p nor remaining would move and the loop would never
                    // end.
                    if (count == 0)
                        throw FormatError(
                            fmt::format("model 0x{:x}: empty primitive group at 0x{:x}", offset, p));
                    const std::uint64_t bytes = std::uint64_t{shape.size} * count;
                    budget.visit(p, bytes);
                    // Group types with no descriptor are still stepped over and counted, just not
                    // decoded.
                    if (const OrlPrimitiveDescriptor* d = findOrlDescriptor(type)) {
                        r.need(p, bytes);
                        // The double-sided flag of the group header applies to every record in the
                        // group.
                        const std::uint8_t doubleSided = (flags & kOrlFlagDoubleSided) ? 1 : 0;
                        for (std::uint64_t i = 0; i < count; ++i)
                            decodeOrlPrimitives(ctx, r, p + shape.size * i, *d, active, transform,
                                                objectNumber, currentLabel, doubleSided);
                    }
                    p += bytes;
                    remaining -= count;
                    break;
                }
                // An unknown type has no known size, so the walk cannot step past it.
                case OrlRecordKind::unknown:
                    throw FormatError(fmt::format("model 0x{:x}: unknown primitive type 0x{:02x} at 0x{:x}",
                                                  offset, type, p));
            }
        }
    }
}

// Each texture id maps to a mask: 0x10 for opaque use, or for a semi-transparent record 1 shifted
// by bits 5 and 6 of its tpage byte; tpage 0x40 gives (0x40 >> 5) & 3 = 2 and so 0x04.
std::map<std::uint16_t, std::uint8_t> collectOrlTextureUse(const std::uint8_t* section,
                                                           std::uint64_t sectionSize,
                                                           const LevelScript& script) {
    constexpr std::uint8_t kUseOpaque = 0x10;
    std::map<std::uint16_t, std::uint8_t> use;
    // Walking a block twice adds nothing: use flags only accumulate.
    std::set<std::pair<std::uint64_t, std::uint64_t>> walked;

    const auto mask = [](std::uint8_t flags, std::uint8_t tpage) -> std::uint8_t {
        if (flags & kOrlFlagSemiTransparent)
            return static_cast<std::uint8_t>(1u << ((tpage >> 5) & 3));
        return kUseOpaque;
    };
    const auto walkBlock = [&](std::uint64_t offset, std::uint64_t length) {
        const ByteReader r(section + offset, static_cast<std::size_t>(length), "model");
        OrlWalkBudget budget(r);
        const auto onGroup = [&](std::uint8_t type, std::uint16_t count, std::uint64_t p,
                                 std::uint64_t size) {
            const OrlPrimitiveDescriptor* d = findOrlDescriptor(type);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t rec = p + size * i;
                // These two types keep their texture id at +4 and always count as opaque.
                if (type == 0x4a || type == 0x4e) {
                    use[r.u16At(rec + 4)] |= kUseOpaque;
                } else if (type == kOrlSpriteGroup || (d && d->uvOffsets[0] != 0)) {
                    // Sprite entries and the flat-textured types 0x34-0x40.
                    const std::uint64_t tpageAt = type == kOrlSpriteGroup ? 6 : d->tpageOffset;
                    const std::uint64_t texAt = type == kOrlSpriteGroup ? 10 : d->texOffset;
                    const std::uint8_t flags = r.u8At(rec + kOrlRecordFlags);
                    const std::uint8_t m = mask(flags, r.u8At(rec + tpageAt));
                    use[r.u16At(rec + texAt)] |= m;
                }
            }
        };
        // An unknown or empty group ends this block's walk.
        walkOrlPrimitiveGroups(r, budget, onGroup, [](std::uint8_t, std::uint64_t) {});
    };

    // Only chunk entries of type 0x20 or 0x22 are read, through tag 0x24 or, for type 0x22, tag
    // 0x40; the tag's first eight bytes give the block offset and length in little-endian order.
    // Short tags and blocks outside the section are skipped, and a repeated offset and length pair
    // is walked once.
    for (const LevelScriptEntry& e : script.entries) {
        if (e.kind != kLevelScriptChunk || (e.type != 0x20 && e.type != 0x22))
            continue;
        for (const LevelScriptTag& t : e.tags) {
            if (t.tag != 0x24 && !(e.type == 0x22 && t.tag == 0x40))
                continue;
            if (t.value.size() < 8)
                continue;
            const std::uint64_t offset = loadU32LE(t.value.data());
            const std::uint64_t length = loadU32LE(t.value.data() + 4);
            if (!orlBlockInside(offset, length, sectionSize))
                continue;
            if (!walked.emplace(offset, length).second)
                continue;
            walkBlock(offset, length);
        }
    }
    return use;
}

}  // namespace tn
