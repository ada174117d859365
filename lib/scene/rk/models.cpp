#include "scene/rk/models.h"

#include <fmt/format.h>

#include "data/error.h"
#include "scene/rk/primitive_format.h"

namespace tn {
namespace {

// Node references are counted from kOctreeBase; each node takes 20 bytes, each point 8, each
// primitive 28 and each UV record 12.
constexpr std::uint64_t kOctreeBase = 24;
constexpr std::uint64_t kNodeSize = 20;
constexpr std::uint64_t kOctreePointSize = 8;
constexpr std::uint64_t kOctreePrimitiveSize = 28;
constexpr std::uint64_t kUvRecordSize = 12;
constexpr int kMaxOctreeDepth = 16;
constexpr std::int32_t kFarCoordinate = 32000;

// Octree primitive flags A: both of these must be set, kMustBeClearA clear.
constexpr std::uint8_t kMustBeSetA = 0x04 | 0x20;
constexpr std::uint8_t kMustBeClearA = 0x40;
constexpr std::uint8_t kQuad = 0x08;
// Flags B: a triangle must not have this bit.
constexpr std::uint8_t kTriangleMustBeClearB = 0x20;

// Called when a model takes its number. Mesh keys name buckets of one model
// (its own number and those of its leaves, all new), so no later primitive
// looks up a key of an earlier model: the map holds one model's meshes, and
// a lookup costs the same in a large level as in a small one.
void forgetEarlierMeshKeys(RkBuildContext& ctx) {
    ctx.meshSlots.clear();
}

class OctreeWalk {
  public:
    OctreeWalk(RkBuildContext& ctx, const std::uint8_t* block, std::uint64_t length,
               const RkTransform& transform, const std::string& name)
        : ctx_(ctx), reader_(block, length, "octree model"), transform_(transform), name_(name) {}

    // The UV table offset sits at byte 8. Up to three roots are walked: the tree at the base, one
    // at base + u32 at 0, and one at base + u32 at 4 that is walked without drawing. The visited
    // flags span all three walks, so a node reachable from two roots throws.
    void run() {
        reader_.need(8, 4);
        uvTable_ = reader_.u32At(8);
        // The model number is taken before any leaf, so each leaf's number comes after it.
        modelNumber_ = static_cast<std::uint32_t>(ctx_.modelCounter++);
        forgetEarlierMeshKeys(ctx_);
        visited_.assign(reader_.size(), 0);
        walk(kOctreeBase, 0, true);
        if (const std::uint32_t b = reader_.u32At(0); b != 0)
            walk(kOctreeBase + b, 0, true);
        if (const std::uint32_t c = reader_.u32At(4); c != 0)
            walk(kOctreeBase + c, 0, false);
    }

  private:
    // Depths 0 through 16 are allowed. The visited check also breaks cycles, because a node
    // reached again throws instead of recursing.
    void walk(std::uint64_t node, int depth, bool drawing) {
        if (depth > kMaxOctreeDepth) {
            throw FormatError(fmt::format("{}: octree deeper than 16 at 0x{:x}", name_, node));
        }
        reader_.need(node, kNodeSize);
        if (visited_[node])
            throw FormatError(fmt::format("{}: octree node 0x{:x} reached twice", name_, node));
        visited_[node] = 1;
        const std::uint8_t kind = reader_.u8At(node + 2);
        if (kind == 1) {
            // Inner nodes hold eight child words at +16, and 0 means no child; a word of 3 names
            // the node at 24 + 12 = 36.
            for (std::uint64_t c = 0; c < 8; ++c) {
                const std::uint16_t ref = reader_.u16At(node + 16 + 2 * c);
                if (ref != 0)
                    walk(kOctreeBase + 4u * ref, depth + 1, drawing);
            }
        } else if (kind == 0) {
            leaf(node, drawing);
        } else {
            throw FormatError(fmt::format("{}: octree node 0x{:x} kind {}", name_, node, kind));
        }
    }

    void leaf(std::uint64_t node, bool drawing) {
        const std::uint16_t pointCount = reader_.u16At(node + 16);
        const std::uint16_t primCount = reader_.u16At(node + 18);
        const std::uint64_t pointsAt = node + kNodeSize;
        // One check covers the leaf's points and primitives together.
        reader_.need(pointsAt, pointCount * kOctreePointSize + primCount * kOctreePrimitiveSize);

        // ctx_.points is resized for each leaf, so primitive indices refer to this leaf's points
        // only.
        ctx_.points.resize(pointCount);
        far_.assign(pointCount, 0);
        for (std::uint64_t k = 0; k < pointCount; ++k) {
            const std::uint64_t at = pointsAt + kOctreePointSize * k;
            const std::int16_t x = reader_.i16At(at);
            const std::int16_t y = reader_.i16At(at + 2);
            const std::int16_t z = reader_.i16At(at + 4);
            ctx_.points[k] = transform_.apply(x, y, z);
            const auto mag = [](std::int16_t v) { return v < 0 ? -static_cast<std::int32_t>(v) : v; };
            // The far test uses the raw coordinates before the transform and ignores z. mag widens
            // to 32 bits, so -32768 yields 32768.
            far_[k] = (mag(x) > kFarCoordinate || mag(y) > kFarCoordinate) ? 1 : 0;
        }
        const auto leafNumber = static_cast<std::uint32_t>(ctx_.modelCounter++);
        Scene& scene = *ctx_.scene;

        for (std::uint64_t q = 0; q < primCount; ++q) {
            const std::uint64_t at = pointsAt + pointCount * kOctreePointSize + q * kOctreePrimitiveSize;
            const std::uint8_t flagsA = reader_.u8At(at);
            const std::uint8_t flagsB = reader_.u8At(at + 1);
            const bool quad = flagsA & kQuad;
            // A primitive must have both required A bits and not the forbidden one. A triangle
            // must also lack the B bit, and no primitive may combine missing texture coordinates
            // with semi-transparency.
            const bool valid = (flagsA & kMustBeSetA) == kMustBeSetA && !(flagsA & kMustBeClearA) &&
                               (quad || !(flagsB & kTriangleMustBeClearB)) &&
                               !((flagsB & kRkNoTexCoords) && (flagsA & kRkSemiTransparent));
            if (!valid) {
                ++scene.invalidPrimitives;
                continue;
            }
            RkPrimitiveUv uv;
            std::uint64_t page = 0;
            if (!(flagsB & kRkNoTexCoords)) {
                if (uvTable_ == 0) {
                    throw FormatError(
                        fmt::format("{}: primitive at 0x{:x} needs the absent UV table", name_, at));
                }
                // The UV record is the table offset plus the word at +26. Its four corners sit at
                // +0, +4, +8 and +10, and its page byte at +6.
                const std::uint64_t u = static_cast<std::uint64_t>(uvTable_) + reader_.u16At(at + 26);
                reader_.need(u, kUvRecordSize);
                uv.present = true;
                uv.at[0] = u;
                uv.at[1] = u + 4;
                uv.at[2] = u + 8;
                uv.at[3] = u + 10;
                page = u + 6;
            }
            // Counted for every valid primitive, far and undrawn ones included.
            ++scene.octreeVisits;

            const unsigned n = quad ? 4 : 3;
            std::array<std::uint16_t, 4> index{};
            bool usesFar = false;
            // All four index bytes at +20 are read even for triangles.
            for (unsigned k = 0; k < 4; ++k)
                index[k] = reader_.u8At(at + 20 + k);
            for (unsigned k = 0; k < n; ++k) {
                if (index[k] < pointCount && far_[index[k]])
                    usesFar = true;
            }
            // Far and undrawn primitives still resolve their texture, so the missing-id counters
            // and ctx_.missingIds stay complete, and have their indices checked; they are then
            // counted and skipped.
            if (usesFar || !drawing) {
                rkTextureSlot(ctx_, reader_.u16At(at + 2) & kRkTextureIdMask);
                for (unsigned k = 0; k < n; ++k) {
                    if (index[k] >= ctx_.points.size()) {
                        throw FormatError(fmt::format("{}: vertex index {} >= {} in primitive at 0x{:x}",
                                                      name_, index[k], ctx_.points.size(), at));
                    }
                }
                if (drawing) {
                    ++scene.farVertexPrimitives;
                } else {
                    ++ctx_.farLodFaces;
                }
                continue;
            }
            decodeRkPrimitives(ctx_, reader_, at, n, index, uv, page, modelNumber_, leafNumber, name_);
        }
    }

    RkBuildContext& ctx_;
    ByteReader reader_;
    const RkTransform& transform_;
    const std::string& name_;
    std::uint32_t uvTable_ = 0;
    std::uint32_t modelNumber_ = 0;
    std::vector<std::uint8_t> visited_;  // one flag per byte offset of the block
    std::vector<std::uint8_t> far_;      // per leaf point: beyond +-32000 in x or y
};

}  // namespace

// Returns a texture index when the id is 0 or above, -1 for an unknown id, and -2 - link index for
// a link, so link 3 gives -5. Texture ids take precedence over link ids.
std::int32_t rkTextureSlot(RkBuildContext& ctx, std::uint32_t textureId) {
    if (auto t = ctx.timSlots.find(textureId); t != ctx.timSlots.end())
        return t->second;
    if (auto l = ctx.linkSlots.find(textureId); l != ctx.linkSlots.end()) {
        ++ctx.scene->linkFaces;
        return -2 - l->second;
    }
    ++ctx.scene->unknownTextureFaces;
    if (ctx.inWorldModel)
        ++ctx.scene->unknownTextureWorldFaces;
    ctx.missingIds.insert(textureId);
    return -1;
}

std::span<const std::uint8_t> rkSection(RkSectionCache& cache, std::uint32_t id) {
    const std::vector<std::uint8_t>* bytes = cache.find(id);
    if (!bytes)
        throw FormatError(fmt::format("buildRkScene: section {} referenced but absent", id));
    return *bytes;
}

// The reference holds a u32 offset and a u32 size; the span points into the section bytes and is
// valid only as long as they are.
std::span<const std::uint8_t> rkBlock(const std::uint8_t* section, std::uint64_t length,
                                      const std::uint8_t* ref, std::uint32_t sectionId) {
    const ByteReader r(ref, 8, "block reference");
    const std::uint64_t offset = r.u32At(0);
    const std::uint64_t size = r.u32At(4);
    const ByteReader sec(section, static_cast<std::size_t>(length), "section");
    if (!sec.fits(offset, size)) {
        throw FormatError(
            fmt::format("block 0x{:x}+0x{:x} outside section {} (0x{:x})", offset, size, sectionId, length));
    }
    return sec.bytesAt(offset, size);
}

// Opaque primitives go to bucketA and semi-transparent ones to bucketB; the octree passes its
// model and leaf numbers, while actor models pass one number for both. Indices are checked before
// the unknown-texture return, so a bad index throws even when the texture is unknown.
void decodeRkPrimitives(RkBuildContext& ctx, const ByteReader& block, std::uint64_t at, unsigned vertices,
                        const std::array<std::uint16_t, 4>& indices, const RkPrimitiveUv& uv,
                        std::uint64_t pageAt, std::uint32_t bucketA, std::uint32_t bucketB,
                        const std::string& name) {
    Scene& scene = *ctx.scene;
    const std::uint8_t flagsA = block.u8At(at);
    const std::uint8_t flagsB = block.u8At(at + 1);
    const std::uint32_t id = block.u16At(at + 2) & kRkTextureIdMask;

    const std::int32_t slot = rkTextureSlot(ctx, id);
    for (unsigned k = 0; k < vertices; ++k) {
        if (indices[k] >= ctx.points.size()) {
            throw FormatError(fmt::format("{}: vertex index {} >= {} in primitive at 0x{:x}", name,
                                          indices[k], ctx.points.size(), at));
        }
    }
    if (slot == -1)
        return;

    const TextureLink* link = slot <= -2 ? &scene.textureLinks[static_cast<std::size_t>(-2 - slot)] : nullptr;
    // A link draws with its current frame and stores its link index.
    const std::int32_t texture = link ? link->frameSlots[link->currentFrame]
                                      : slot;  // the builder keeps currentFrame inside frameSlots

    RkBlendAlpha ba;
    std::uint32_t bucket = bucketA;
    if (flagsA & kRkSemiTransparent) {
        ba = rkSemiTransparency(block.u8At(pageAt));
        bucket = bucketB;
    } else if (link) {
        for (const std::int32_t f : link->frameSlots) {
            if (scene.textures[static_cast<std::size_t>(f)].hasTransparent)
                ba.blend = 1;
        }
    } else {
        ba.blend = scene.textures[static_cast<std::size_t>(slot)].hasTransparent ? 1 : 0;
    }
    const std::uint8_t doubleSided = (flagsB & kRkDoubleSided) ? 1 : 0;

    // The budget is checked before the primitive adds anything, so no partial mesh is left behind.
    if (scene.primitiveCount >= ctx.primitiveBudget) {
        throw FormatError(fmt::format("{}: more than {} primitives in one level", name, ctx.primitiveBudget));
    }

    // Mesh names use the model name with the link id or texture slot, plus "/2s" when
    // double-sided; name "m" with slot 7, double-sided, gives "m/tex7/2s".
    const RkMeshKey key{bucket, slot, ba.blend, doubleSided};
    auto [it, added] = ctx.meshSlots.try_emplace(key, scene.worldMeshes.size());
    if (added) {
        ModelMesh& m = scene.worldMeshes.emplace_back();
        const char* suffix = doubleSided ? "/2s" : "";
        m.name = link ? fmt::format("{}/link{}{}", name, link->id, suffix)
                      : fmt::format("{}/tex{}{}", name, slot, suffix);
        m.textureIndex = texture;
        m.linkIndex = link ? -2 - slot : -1;
        m.blend = ba.blend;
        m.doubleSided = doubleSided;
    }
    ModelMesh& mesh = scene.worldMeshes[it->second];
    const Texture& tex = scene.textures[static_cast<std::size_t>(texture)];
    const auto w = static_cast<float>(tex.width);
    const auto h = static_cast<float>(tex.height);
    const auto s0 = static_cast<std::uint32_t>(mesh.vertices.size());
    for (unsigned k = 0; k < vertices; ++k) {
        MeshVertex v;
        const Point3& p = ctx.points[indices[k]];
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        std::uint8_t cu = kRkFullCorners[k][0], cv = kRkFullCorners[k][1];
        if (uv.present) {
            cu = block.u8At(uv.at[k]);
            cv = block.u8At(uv.at[k] + 1);
        }
        v.u = rkTexCoordU(cu, w);
        v.v = rkTexCoordV(cv, h);
        const std::uint64_t c = at + 4 + ((flagsA & kRkPerVertexColour) ? 4u * k : 0u);
        v.r = block.u8At(c);
        v.g = block.u8At(c + 1);
        v.b = block.u8At(c + 2);
        v.a = ba.alpha;
        mesh.vertices.push_back(v);
    }
    // Same winding as the actor meshes: (0, 2, 1), and for quads also (1, 2, 3).
    mesh.indices.insert(mesh.indices.end(), {s0, s0 + 2, s0 + 1});
    if (vertices == 4)
        mesh.indices.insert(mesh.indices.end(), {s0 + 1, s0 + 2, s0 + 3});
    ++scene.primitiveCount;
    scene.triangleCount += vertices - 2;
}

void parseOctreeModel(RkBuildContext& ctx, const std::uint8_t* block, std::uint64_t length,
                      const RkTransform& transform, const std::string& name) {
    OctreeWalk(ctx, block, length, transform, name).run();
}

// The header holds the primitive offset at 4, the point offset at u32 at 8 plus 8, and the point
// count at 12. Each record's wide-index flag must match whether its group uses kRkLongRecord
// records, or the model throws. One model number serves both buckets, so semi-transparency does
// not split meshes here.
void parseRkActorModel(RkBuildContext& ctx, const std::uint8_t* block, std::uint64_t length,
                       const RkTransform& transform, const std::string& name) {
    const ByteReader r(block, length, "actor model");
    const std::uint64_t prims = r.u32At(4);
    const std::uint64_t pointsAt = static_cast<std::uint64_t>(r.u32At(8)) + 8;
    const std::uint64_t pointCount = r.u32At(12);
    r.need(pointsAt, pointCount * 8);
    ctx.points.resize(pointCount);
    for (std::uint64_t k = 0; k < pointCount; ++k) {
        const std::uint64_t at = pointsAt + 8 * k;
        ctx.points[k] = transform.apply(r.i16At(at), r.i16At(at + 2), r.i16At(at + 4));
    }

    const std::array<RkPrimitiveGroup, 4> groups = readRkPrimitiveGroups(r, prims);
    const auto modelNumber = static_cast<std::uint32_t>(ctx.modelCounter++);
    forgetEarlierMeshKeys(ctx);

    for (const RkPrimitiveGroup& g : groups) {
        r.need(g.start, g.count * g.recordSize);
        for (std::uint64_t i = 0; i < g.count; ++i) {
            const std::uint64_t at = g.start + g.recordSize * i;
            const std::uint8_t flagsB = r.u8At(at + 1);
            const bool wide = flagsB & kRkWideIndices;
            if (wide != (g.recordSize == kRkLongRecord)) {
                throw FormatError(fmt::format(
                    "{}: primitive at 0x{:x}: index width flag does not match record size", name, at));
            }
            std::array<std::uint16_t, 4> index{};
            for (std::uint64_t k = 0; k < 4; ++k)
                index[k] = wide ? r.u16At(at + kRkRecordIndices + 2 * k) : r.u8At(at + kRkRecordIndices + k);
            RkPrimitiveUv uv;
            if (!(flagsB & kRkNoTexCoords)) {
                uv.present = true;
                for (std::size_t k = 0; k < 4; ++k)
                    uv.at[k] = at + kRkRecordUv[k];
            }
            decodeRkPrimitives(ctx, r, at, g.vertices, index, uv, at + kRkRecordPage, modelNumber,
                               modelNumber, name);
        }
    }
}

}  // namespace tn
