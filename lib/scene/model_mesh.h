#pragma once
// One drawable mesh in the scene form: world geometry in scene space, or a draw
// item of a posed model. The model form (ActorModelMesh) derives from it.
#include <cstdint>
#include <string>
#include <vector>

namespace tn {

// 24 bytes: position, texture coordinates, colour bytes with 128 = full brightness.
struct MeshVertex {
    float x = 0.0f;  // scene space for scene meshes, model space for model meshes
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;  // 255 opaque; 128 or 64 for the semi-transparent modes
};
static_assert(sizeof(MeshVertex) == 24);

// Blend modes of a mesh.
inline constexpr std::uint8_t kBlendOpaque = 0;
inline constexpr std::uint8_t kBlendCutout = 1;
inline constexpr std::uint8_t kBlendHalf = 2;
inline constexpr std::uint8_t kBlendAdd = 3;
inline constexpr std::uint8_t kBlendSubtract = 4;

struct ModelMesh {
    std::string name;
    std::int32_t textureIndex = -1;  // index into Scene::textures, -1 none
    std::uint8_t blend = 0;          // kBlend...
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangle list into vertices
    std::uint8_t doubleSided = 0;        // 1: both faces are drawn
    std::int32_t linkIndex = -1;         // index into Scene::textureLinks, -1 none
    std::int16_t group = -1;             // quad group of the world chunk, -1 none
    std::uint8_t engineByte = 0;         // the engine program's own; builders leave it 0
    std::uint8_t sky = 0;                // 1 for a second-game sky mesh
    float skyDistance = 0.0f;            // sky meshes: 64000.0 or 0.0
    float engineValue = 0.0f;            // the engine program's own; builders leave it 0
};

}  // namespace tn
