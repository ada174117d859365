#pragma once
// The second game's static geometry: octree models (the world, sky domes) and
// actor-model blocks placed as rigid props, decoded into scene meshes.
//
// Octree model block:
//   +0  u32 tree B root (0 none; node at 24 + value)
//   +4  u32 tree C root, far level of detail (0 none; node at 24 + value)
//   +8  u32 UV table offset (0 none)        +12 12 bytes not read
//   +24 root node of tree A
// Node at N (20 bytes at least): +2 u8 kind (1 branch, 0 leaf);
//   branch: +16 8 x u16 child references r, child node at 24 + 4r (0 none)
//   leaf:   +16 u16 point count P, +18 u16 primitive count Q,
//           +20 P points (i16 x, y, z, 2 bytes), then Q primitives of 28 bytes:
//           u8 flags A, u8 flags B, u16 texture word, 16 bytes colours,
//           4 point indices, 2 bytes, u16 UV record offset (from the UV table)
// UV record (12 bytes): u,v 0; 2 bytes; u,v 1; u16 texture page word; u,v 2; u,v 3
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "data/byte_reader.h"
#include "scene/rk/section_cache.h"
#include "scene/scene.h"

namespace tn {

// Meshes are shared by primitives with the same key.
struct RkMeshKey {
    std::uint32_t bucket = 0;
    std::int32_t slot = 0;  // texture index, or -2 - link index
    std::uint8_t blend = 0;
    std::uint8_t doubleSided = 0;

    auto operator<=>(const RkMeshKey&) const = default;
};

// Places a block's points: X = x*sx, Z = z*sz, then a turn (cos, sin) about
// the vertical axis and the translation, then into scene space (y, z negated).
struct RkTransform {
    float sx = 1.0f, sy = 1.0f, sz = 1.0f;
    float tx = 0.0f, ty = 0.0f, tz = 0.0f;
    float cos = 1.0f, sin = 0.0f;

    Point3 apply(float x, float y, float z) const {
        const float bx = x * sx;
        const float bz = z * sz;
        return {bx * cos + bz * sin + tx, -(y * sy + ty), -(bz * cos - bx * sin + tz)};
    }
};

// Working state of one scene build.
struct RkBuildContext {
    Scene* scene = nullptr;
    std::map<std::uint32_t, std::int32_t> timSlots;   // texture id -> texture index
    std::map<std::uint32_t, std::int32_t> linkSlots;  // link id -> link index
    std::set<std::uint32_t> missingIds;               // ids neither a TIM nor a link
    std::map<RkMeshKey, std::uint64_t> meshSlots;     // key -> index in worldMeshes
    std::int32_t modelCounter = 0;                    // one per model and one per octree leaf
    bool inWorldModel = false;
    std::uint64_t farLodFaces = 0;
    std::vector<Point3> points;  // the transformed points of the model or leaf being decoded

    // Decoded primitives may not exceed this many: a level that places one
    // block many times cannot grow the scene beyond a multiple of its size.
    std::uint64_t primitiveBudget = UINT64_MAX;
};

// Texture slot of a primitive's texture id: >= 0 a texture index, -2 - i link
// i, -1 none. Counts link faces and unknown texture faces (and their ids).
std::int32_t rkTextureSlot(RkBuildContext& ctx, std::uint32_t textureId);

// The decoded bytes of a section that a chunk names; throws
// "buildRkScene: section {} referenced but absent".
std::span<const std::uint8_t> rkSection(RkSectionCache& cache, std::uint32_t id);

// The block {u32 offset, u32 size} at `ref` inside a section; throws
// "block 0x{:x}+0x{:x} outside section {} (0x{:x})" unless it lies inside.
std::span<const std::uint8_t> rkBlock(const std::uint8_t* section, std::uint64_t length,
                                      const std::uint8_t* ref, std::uint32_t sectionId);

// Where the texture coordinates and page word of one primitive lie.
struct RkPrimitiveUv {
    bool present = false;
    std::uint64_t at[4] = {};  // u, v bytes of vertices 0..3
};

// Decodes one primitive whose points are ctx.points into the scene's world meshes.
// Opaque and cut-out faces go to bucket A, semi-transparent ones to bucket B.
void decodeRkPrimitives(RkBuildContext& ctx, const ByteReader& block, std::uint64_t at, unsigned vertices,
                        const std::array<std::uint16_t, 4>& indices, const RkPrimitiveUv& uv,
                        std::uint64_t pageAt, std::uint32_t bucketA, std::uint32_t bucketB,
                        const std::string& name);

void parseOctreeModel(RkBuildContext& ctx, const std::uint8_t* block, std::uint64_t length,
                      const RkTransform& transform, const std::string& name);
void parseRkActorModel(RkBuildContext& ctx, const std::uint8_t* block, std::uint64_t length,
                       const RkTransform& transform, const std::string& name);

}  // namespace tn
