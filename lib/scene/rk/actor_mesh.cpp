/*
 * Decodes an actor mesh block into an ActorModel and supplies the bounds-checked little-endian
 * reads that actor data uses. buildRkActorMesh reads the object table twice. The first pass checks
 * point counts against the block size and decides slot mode, which is on when any point has a
 * nonzero slot word; the second pass builds each object's points with their slots and records
 * which object first owns each unshared slot. Textured primitives are then read, their texture ids
 * resolved by a TextureResolver, and their vertices appended to one mesh per distinct object,
 * texture, link, blend and sidedness.
 */
#include "scene/rk/actor_mesh.h"

#include <fmt/format.h>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/rk/primitive_format.h"

namespace tn {
namespace {

// The object table starts at byte 8 with 8 bytes per object, each point takes 8 bytes, and a slot
// word keeps the slot in its low 15 bits and the shared flag in bit 15.
constexpr std::uint64_t kObjectTable = 8;
constexpr std::uint64_t kObjectEntrySize = 8;
constexpr std::uint64_t kPointSize = 8;
constexpr std::uint16_t kSlotMask = 0x7fff;
constexpr std::uint16_t kSharedBit = 0x8000;

struct ObjectRange {
    std::uint32_t offset = 0;  // points offset + 8, a 32-bit sum as the game computes it
    std::uint32_t count = 0;
};

// The texture of one texture id: a scene texture found by name, else the
// current frame of the last texture link with that id.
struct ResolvedTexture {
    // Indices into scene.textures and scene.textureLinks; -1 means none.
    std::int32_t texture = -1;
    std::int32_t link = -1;
};

// Built once per buildRkActorMesh call. Results, misses included, are cached per id in cache_,
// which is indexed directly by the texture id.
class TextureResolver {
  public:
    explicit TextureResolver(const Scene& scene) : scene_(scene) {
        // emplace keeps the first texture of a given name.
        for (std::size_t i = 0; i < scene.textures.size(); ++i)
            byName_.emplace(scene.textures[i].name, static_cast<std::int32_t>(i));
        for (std::size_t i = 0; i < scene.textureLinks.size(); ++i) {
            const TextureLink& link = scene.textureLinks[i];
            std::int32_t texture = -1;
            // A link whose current frame lies outside its frame slots resolves to texture -1.
            if (link.currentFrame < link.frameSlots.size())
                texture = link.frameSlots[link.currentFrame];
            // Assignment means the last link with a given id wins.
            links_[link.id] = {texture, static_cast<std::int32_t>(i)};
        }
        // -3 marks an id not yet looked up, distinct from -1, which means it was looked up and
        // nothing was found.
        cache_.fill({-3, -1});
    }

    ResolvedTexture resolve(std::uint16_t id) {
        ResolvedTexture& r = cache_[id];
        if (r.texture != -3)
            return r;
        r = {-1, -1};
        // A named texture takes precedence over a link; for level "a" and id 42 the name looked up
        // is "a/tex/42", and such a texture carries link -1.
        const auto named = byName_.find(fmt::format("{}/tex/{}", scene_.level, id));
        if (named != byName_.end()) {
            r.texture = named->second;
        } else if (const auto l = links_.find(id); l != links_.end()) {
            r = l->second;
        }
        // A texture index that the scene does not hold cannot be drawn.
        if (r.texture >= 0 && static_cast<std::size_t>(r.texture) >= scene_.textures.size())
            r.texture = -1;
        return r;
    }

  private:
    const Scene& scene_;
    std::unordered_map<std::string, std::int32_t> byName_;
    std::map<std::uint32_t, ResolvedTexture> links_;
    std::array<ResolvedTexture, 0x1000> cache_{};
};

using MeshKey = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::uint8_t, std::uint8_t>;

}  // namespace

// Adds r.base() so the reported offsets are relative to the reader's base; the third parameter is
// not used.
std::string rkActorPastEnd(const ByteReader& r, std::uint64_t offset, std::uint64_t) {
    return fmt::format("rk actor: read at 0x{:x} past end 0x{:x}", r.base() + offset, r.base() + r.size());
}

ByteReader rkActorReader(const std::uint8_t* bytes, std::uint64_t size) {
    return ByteReader(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)), "rk actor",
                      rkActorPastEnd);
}

// Example: halves 0x5678 at offset and 0x1234 at offset + 2 give 0x12345678.
std::uint32_t readActorU32(const ByteReader& r, std::uint64_t offset) {
    const std::uint32_t lo = r.u16At(offset);
    const std::uint32_t hi = r.u16At(offset + 2);
    return lo | (hi << 16);
}

std::uint16_t readActorU16(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset) {
    return rkActorReader(bytes, size).u16At(offset);
}

std::uint16_t readActorU16(const std::uint8_t* bytes, std::uint64_t size) {
    return readActorU16(bytes, size, 0);
}

std::uint32_t readActorU32(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset) {
    return readActorU32(rkActorReader(bytes, size), offset);
}

ActorModel buildRkActorMesh(const Scene& scene, const std::uint8_t* block, std::uint64_t size) {
    const ByteReader r = rkActorReader(block, size);
    ActorModel model;
    const std::uint16_t objectCount = r.u16At(2);
    const std::uint32_t prims = readActorU32(r, 4);
    // A block with no objects returns an empty model before the object table is read, but the
    // header reads above still require 8 bytes.
    if (objectCount == 0) {
        model.pointSlots = 0;
        return model;
    }

    // First pass: the point lists, and whether any point carries a slot word.
    // Every point needs 8 bytes of its own, so an object table that points
    // many entries at one list cannot make more points than the block holds.
    const std::uint64_t maxPoints = size / kPointSize;
    std::vector<ObjectRange> ranges;
    ranges.reserve(objectCount);
    std::uint64_t totalPoints = 0;
    bool slotMode = false;
    for (std::uint64_t i = 0; i < objectCount; ++i) {
        const std::uint64_t entry = kObjectTable + kObjectEntrySize * i;
        const std::uint32_t count = readActorU32(r, entry + 4);
        const std::uint32_t offset = readActorU32(r, entry) + 8u;  // wraps as the game's sum
        for (std::uint64_t k = 0; k < count; ++k) {
            // Each slot word read is bounds-checked, so a wrapped or oversized offset throws at
            // its first point.
            if (r.u16At(offset + kPointSize * k + 6) != 0)
                slotMode = true;
        }
        totalPoints += count;
        // Two objects that point 20 points each at the same list in a 0x100-byte block reach 40 >
        // 32 and throw.
        if (totalPoints > maxPoints) {
            throw FormatError(
                fmt::format("rk actor: {} points in a block of 0x{:x} bytes", totalPoints, size));
        }
        ranges.push_back({offset, count});
    }

    // Second pass: the points with their slots.
    std::vector<std::int32_t> owners;  // slot -> first object that writes it unshared, -1 none
    std::uint64_t earlierPoints = 0;
    model.objects.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        auto& points = model.objects.emplace_back();
        points.reserve(ranges[i].count);
        bool objectHasSlots = false;
        for (std::uint64_t k = 0; k < ranges[i].count; ++k) {
            if (r.u16At(ranges[i].offset + kPointSize * k + 6) != 0)
                objectHasSlots = true;
        }
        for (std::uint64_t k = 0; k < ranges[i].count; ++k) {
            const std::uint64_t at = ranges[i].offset + kPointSize * k;
            const std::uint16_t word = r.u16At(at + 6);
            ModelPoint p;
            p.x = static_cast<float>(r.i16At(at));
            p.y = static_cast<float>(r.i16At(at + 2));
            p.z = static_cast<float>(r.i16At(at + 4));
            // In slot mode, object 0 and any object with a nonzero slot word take slots from their
            // words, and the other objects' points get kNoSlot. Without slot mode, slots run on
            // across objects: counts 3 and 2 give slots 0..2 and 3..4, and pointSlots is 5.
            if (slotMode && (i == 0 || objectHasSlots)) {
                p.slot = static_cast<std::uint16_t>(word & kSlotMask);
                p.shared = (word & kSharedBit) ? 1 : 0;
                if (!p.shared) {
                    // owners grows to slot + 1 entries filled with -1; an unshared slot 5 first
                    // met in object 2 leaves owners[5] = 2.
                    if (owners.size() < static_cast<std::size_t>(p.slot) + 1)
                        owners.resize(p.slot + 1u, -1);
                    if (owners[p.slot] == -1)
                        owners[p.slot] = static_cast<std::int32_t>(i);
                }
            } else if (slotMode) {
                p.slot = kNoSlot;
                p.shared = 0;
            } else {
                p.slot = static_cast<std::uint16_t>(earlierPoints + k);
                p.shared = 0;
            }
            points.push_back(p);
        }
        earlierPoints += ranges[i].count;
    }
    // In slot mode the count is one past the highest unshared slot; slots reached only by shared
    // points do not raise it.
    model.pointSlots =
        slotMode ? static_cast<std::uint32_t>(owners.size()) : static_cast<std::uint32_t>(totalPoints);

    TextureResolver textures(scene);

    const std::uint64_t p = prims;
    const std::array<RkPrimitiveGroup, 4> groups = readRkPrimitiveGroups(r, p);

    std::map<MeshKey, std::size_t> meshIndex;
    for (const RkPrimitiveGroup& g : groups) {
        for (std::uint64_t k = 0; k < g.count; ++k) {
            const std::uint64_t rec = g.start + g.recordSize * k;
            // The whole record lies inside the block; a short one is reported
            // at its last 16-bit field.
            r.need(rec + g.recordSize - 2, 2);
            const std::uint8_t flagsA = r.u8At(rec);
            const std::uint8_t flagsB = r.u8At(rec + 1);
            const auto id = static_cast<std::uint16_t>(r.u16At(rec + 2) & kRkTextureIdMask);

            // Primitives whose texture resolves to nothing are dropped without error.
            const ResolvedTexture tex = textures.resolve(id);
            if (tex.texture < 0)
                continue;

            std::array<std::uint16_t, 4> index{};
            if (flagsB & kRkWideIndices) {
                for (std::uint64_t j = 0; j < 4; ++j)
                    index[j] = r.u16At(rec + kRkRecordIndices + 2 * j);
            } else {
                for (std::uint64_t j = 0; j < 4; ++j)
                    index[j] = r.u8At(rec + kRkRecordIndices + j);
            }
            // Only the indices the primitive uses are checked; each must name a point slot below
            // pointSlots.
            for (unsigned j = 0; j < g.vertices; ++j) {
                if (index[j] >= model.pointSlots) {
                    throw FormatError(fmt::format("rk actor: primitive at 0x{:x} indexes slot >= {}", rec,
                                                  model.pointSlots));
                }
            }

            // A semi-transparent primitive takes its blend and alpha from its page byte; any other
            // blends only when its texture has transparent texels, at full alpha.
            const RkBlendAlpha ba =
                (flagsA & kRkSemiTransparent)
                    ? rkSemiTransparency(r.u8At(rec + kRkRecordPage))
                    : RkBlendAlpha{
                          static_cast<std::uint8_t>(scene.textures[tex.texture].hasTransparent ? 1 : 0), 255};

            // A primitive belongs to the object that owns the slot of its first vertex, or to
            // object 0 when there is no slot mode or no owner.
            std::uint32_t object = 0;
            if (slotMode && index[0] < owners.size() && owners[index[0]] >= 0)
                object = static_cast<std::uint32_t>(owners[index[0]]);
            const std::uint8_t doubleSided = (flagsB & kRkDoubleSided) ? 1 : 0;

            const MeshKey key{object, tex.texture, tex.link, ba.blend, doubleSided};
            // Meshes are created in the order their keys are first met, and meshIndex maps each
            // key to its position in model.meshes.
            auto [it, added] = meshIndex.try_emplace(key, model.meshes.size());
            if (added) {
                ActorModelMesh& m = model.meshes.emplace_back();
                m.textureIndex = tex.texture;
                m.linkIndex = tex.link;
                m.blend = ba.blend;
                m.doubleSided = doubleSided;
                m.objectIndex = object;
            }
            ActorModelMesh& mesh = model.meshes[it->second];

            const Texture& t = scene.textures[tex.texture];
            const auto w = static_cast<float>(t.width);
            const auto h = static_cast<float>(t.height);
            const auto s0 = static_cast<std::uint32_t>(mesh.vertices.size());
            // Vertex positions are not filled here; vertexSlots, parallel to vertices, ties each
            // vertex to its point slot. Without texture coordinates, the corners come from
            // kRkFullCorners.
            for (unsigned j = 0; j < g.vertices; ++j) {
                MeshVertex v;
                std::uint8_t cu = kRkFullCorners[j][0], cv = kRkFullCorners[j][1];
                if (!(flagsB & kRkNoTexCoords)) {
                    cu = r.u8At(rec + kRkRecordUv[j]);
                    cv = r.u8At(rec + kRkRecordUv[j] + 1);
                }
                v.u = rkTexCoordU(cu, w);
                v.v = rkTexCoordV(cv, h);
                // With per-vertex colour, vertex j reads its colour at +4 + 4j; otherwise every
                // vertex uses the colour at +4.
                const std::uint64_t c = rec + 4 + ((flagsA & kRkPerVertexColour) ? 4u * j : 0u);
                v.r = r.u8At(c);
                v.g = r.u8At(c + 1);
                v.b = r.u8At(c + 2);
                v.a = ba.alpha;
                mesh.vertices.push_back(v);
                mesh.vertexSlots.push_back(index[j]);
            }
            // Vertices 0..3 become triangles (0, 2, 1) and, for a quad, (1, 2, 3).
            mesh.indices.insert(mesh.indices.end(), {s0, s0 + 2, s0 + 1});
            if (g.vertices == 4)
                mesh.indices.insert(mesh.indices.end(), {s0 + 1, s0 + 2, s0 + 3});
        }
    }
    return model;
}

}  // namespace tn
