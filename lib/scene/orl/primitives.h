#pragma once
// Primitive records of the first game's section-4 model blocks and the state
// that turns them into meshes.
//
// Every record starts with a 4-byte header:
//   +0 u16 count   (vertex count of a 0x44 vertex block; record count of a group)
//   +2 u8  flags   bit 1 double-sided (a group takes it from its first record),
//                  bit 3 semi-transparent (per record)
//   +3 u8  type
// Singles consume one unit of an object's primitive count, a group of `count`
// records of one stride consumes `count`.
//
// The drawn types (offsets inside the record; a colour offset points at r, g, b,
// a uv offset at u, v; tex is the u16 texture id; tpage is the byte whose bits
// 5-6 give the semi-transparency mode):
//   type size verts  vertex index  uv           tex tpage colours
//   0x34  24   3     20 22 14      4 8 12        6   10   16 (all)
//   0x38  28   4     20 22 24 26   4 8 12 14     6   10   16 (all)
//   0x3c  32   3     28 30 14      4 8 12        6   10   16 20 24
//   0x40  40   4     32 34 36 38   4 8 12 14     6   10   16 20 24 28
//   0x48  24   3     16 18 20      -             -   -    4 8 12
//   0x4a  28   3     20 22 24      -             4   6    8 12 16
//   0x4c  28   4     20 22 24 26   -             -   -    4 8 12 16
//   0x4e  32   4     24 26 28 30   -             4   6    8 12 16 20
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "data/byte_reader.h"
#include "scene/pose_math.h"
#include "scene/scene.h"

namespace tn {

// One drawn primitive type: 17 bytes, offsets inside the record (0 = none for
// the uv and tex offsets).
struct OrlPrimitiveDescriptor {
    std::uint8_t type;
    std::uint8_t stride;
    std::uint8_t vertexCount;
    std::array<std::uint8_t, 4> vertexOffsets;
    std::array<std::uint8_t, 4> uvOffsets;
    std::uint8_t texOffset;
    std::uint8_t tpageOffset;
    std::array<std::uint8_t, 4> colourOffsets;
};
static_assert(sizeof(OrlPrimitiveDescriptor) == 17);

// The descriptor of a drawn type, or nullptr.
const OrlPrimitiveDescriptor* findOrlDescriptor(std::uint8_t type);

inline constexpr std::uint8_t kOrlFlagDoubleSided = 0x02;
inline constexpr std::uint8_t kOrlFlagSemiTransparent = 0x08;

// Record header fields.
inline constexpr std::uint64_t kOrlRecordCount = 0;
inline constexpr std::uint64_t kOrlRecordFlags = 2;
inline constexpr std::uint64_t kOrlRecordType = 3;

// How a record type sits in the primitive stream.
enum class OrlRecordKind : std::uint8_t { unknown, single, vertexBlock, group };
struct OrlRecordShape {
    OrlRecordKind kind = OrlRecordKind::unknown;
    std::uint8_t size = 0;  // single: record size; group: stride; vertex block: header size
};
OrlRecordShape orlRecordShape(std::uint8_t type);

inline constexpr std::uint8_t kOrlCellA = 0x00;
inline constexpr std::uint8_t kOrlCellB = 0x04;
inline constexpr std::uint8_t kOrlWorldQuad = 0x10;
inline constexpr std::uint8_t kOrlVertexBlock = 0x44;
inline constexpr std::uint8_t kOrlSpriteGroup = 0x64;
inline constexpr std::uint64_t kOrlVertexBlockEntry = 12;  // three f32 per vertex of a 0x44 record

// Semi-transparency mode (bits 5-6 of a tpage byte) as blend and vertex alpha.
struct OrlBlend {
    std::uint8_t blend = 0;
    std::uint8_t alpha = 255;
};
OrlBlend orlSemiTransparency(std::uint8_t tpage);

// Scale, a turn about the vertical axis, translation, then the turn into scene
// space: p -> (sx*px*cos + sz*pz*sin + tx, -(sy*py + ty), -(sz*pz*cos - sx*px*sin + tz)).
struct OrlTransform {
    float sx = 1.0f, sy = 1.0f, sz = 1.0f;
    float tx = 0.0f, ty = 0.0f, tz = 0.0f;
    float cos = 1.0f, sin = 0.0f;

    Point3 apply(const Point3& p) const {
        const float x = sx * p[0];
        const float z = sz * p[2];
        return {x * cos + z * sin + tx, -(sy * p[1] + ty), -(z * cos - x * sin + tz)};
    }
};

// Key of a shared scene mesh: object or cell number, texture slot (index, -1
// none, -2 - link index for a link), blend, double-sided, quad group.
using OrlSceneMeshKey = std::tuple<std::uint32_t, std::int32_t, std::uint8_t, std::uint8_t, std::int16_t>;
// Key of an actor model mesh: object number, texture index, link index, blend, double-sided.
using OrlModelMeshKey = std::tuple<std::uint32_t, std::int32_t, std::int32_t, std::uint8_t, std::uint8_t>;

// What the scene builder hands to the model decoders, one per build.
struct OrlDecodeContext {
    explicit OrlDecodeContext(Scene& s) : scene(s) {}

    Scene& scene;
    std::map<std::uint32_t, std::int32_t> textureSlots;  // texture id -> texture index
    std::map<std::uint32_t, std::int32_t> linkSlots;     // link id -> link index
    std::set<std::uint32_t> unknownIds;                  // texture ids that were neither
    std::map<OrlSceneMeshKey, std::size_t> sceneMeshes;  // -> index in scene.worldMeshes
    ActorModel* model = nullptr;                         // the model being filled; null: scene form
    std::map<OrlModelMeshKey, std::size_t> modelMeshes;  // meshes of `model` by key
    std::uint8_t worldMode = 0;
    std::int16_t group = -1;

    // Whether some frame texture of a link has transparent pixels (cached; links
    // do not change once models are decoded).
    bool linkHasTransparent(std::int32_t linkIndex);

  private:
    std::vector<std::int8_t> linkTransparent_;
};

// Decodes one record of a drawn type at `record` (block offset) into the mesh
// its key selects. `vertices` is the active vertex list (game space).
void decodeOrlPrimitives(OrlDecodeContext& ctx, const ByteReader& reader, std::uint64_t record,
                         const OrlPrimitiveDescriptor& descriptor, std::span<const Point3> vertices,
                         const OrlTransform& transform, std::uint32_t objectNumber, std::string_view label,
                         std::uint8_t doubleSided);

}  // namespace tn
