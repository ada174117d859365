// Placing the second game's static models: world models (chunks 0x20), rigid
// props and sky domes named by placed entities (chunks 7, 10, 99), and the sky
// domes that no entity holds.
#include <fmt/format.h>
#include <cmath>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/pose.h"
#include "scene/rk/packed_tod.h"
#include "scene/rk/scene_builder_internal.h"

namespace tn::rkbuild {
namespace {

constexpr std::uint8_t kChunkWorld = 0x20;
constexpr std::uint8_t kTagPosition = 0x10;
constexpr std::uint8_t kTagAngles = 0x11;
constexpr std::uint8_t kTagScale = 0x12;
constexpr std::uint8_t kTagModel = 0x24;
constexpr std::uint8_t kTagAssetId = 0x27;
constexpr std::uint8_t kTagAssetKey = 0x0f;
constexpr std::uint8_t kTagSky = 0x39;
constexpr std::uint8_t kTagDraw = 0x16;
constexpr std::uint8_t kSkyDropped = 0x20;
constexpr std::uint8_t kSkyFar = 0x02;
constexpr float kSkyDistance = 64000.0f;
constexpr float kScaleUnit = 4096.0f;

std::int16_t i16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool isPlacedEntity(std::uint8_t type) {
    return type == 7 || type == 10 || type == 99;
}

void placeWorldModel(Builder& b, const RkChunk& chunk) {
    const RkTagValue model = chunk.findTag(kTagModel);
    if (!model.present())
        return;
    if (const RkTagValue a = chunk.findTag(kTagAngles); a.present()) {
        if ((u16(a.data) & 0xfff) != 0 || (u16(a.data + 2) & 0xfff) != 0 || (u16(a.data + 4) & 0xfff) != 0) {
            throw FormatError(
                fmt::format("world chunk at 0x{:x}: non-identity rotation unsupported", chunk.offset));
        }
    }
    RkTransform t;
    if (const RkTagValue s = chunk.findTag(kTagScale); s.present()) {
        t.sx = t.sy = t.sz = static_cast<float>(u16(s.data)) / kScaleUnit;
    }
    if (const RkTagValue p = chunk.findTag(kTagPosition); p.present()) {
        t.tx = i16(p.data);
        t.ty = i16(p.data + 4);
        t.tz = i16(p.data + 8);
    }
    const std::span<const std::uint8_t> block = b.block(chunk, model);
    Scene& scene = *b.ctx.scene;
    ++scene.worldModelCount;
    b.ctx.inWorldModel = true;
    parseOctreeModel(b.ctx, block.data(), block.size(), t, fmt::format("world{}", scene.worldModelCount));
    b.ctx.inWorldModel = false;
}

// A sky dome: an octree placed at the entity's height, posed by frame 0 of the
// entity's class-1 and class-11 clips, then kept as sky meshes (or dropped).
void placeSkyDome(Builder& b, const RkChunk& chunk, ModelAsset& asset, RkTransform t) {
    Scene& scene = *b.ctx.scene;
    asset.held = true;
    const RkTagValue sky = chunk.findTag(kTagSky);
    t.tx = 0.0f;
    t.tz = 0.0f;
    t.ty = (sky.data && sky.length >= 4) ? static_cast<float>(i16(sky.data + 2)) : 0.0f;

    Pose pose;
    for (const std::int16_t role : {kRoleBaseClip, kRoleSkyClip}) {
        for (const RkTag& tag : chunk.tags) {
            if (tag.tag != kTagAssetKey)
                continue;
            const auto it = b.clipAssets.find(u16(tag.data));
            if (it == b.clipAssets.end() || it->second.role != role)
                continue;
            const Tod clip = parsePackedTod(it->second.block.data(), it->second.block.size());
            if (clip.frameCount() >= 1)
                pose.applyPackedFrame(clip, 0);
            if (clip.frameCount() >= 2) {
                scene.notes.push_back(
                    fmt::format("sky dome at 0x{:x}: {}-frame class-{} animation, frame 0 only", chunk.offset,
                                clip.frameCount(), role));
            }
        }
    }
    Mat3 m = kIdentity3;
    if (!pose.nodes.empty()) {
        const PoseNode& n = pose.nodes[0];
        const auto x = static_cast<float>(n.translation[0]);
        const auto y = static_cast<float>(n.translation[1]);
        const auto z = static_cast<float>(n.translation[2]);
        t.tx += t.cos * x + t.sin * z;
        t.ty += y;
        t.tz += t.cos * z - t.sin * x;
        m = n.matrix;
    }

    const std::size_t first = scene.worldMeshes.size();
    parseOctreeModel(b.ctx, asset.block.data(), asset.block.size(), t, fmt::format("sky{}", chunk.offset));
    // The new meshes' keys name buckets of this dome only (every model and
    // leaf takes a new number), so no later lookup reaches them after the cut.

    if (m != kIdentity3) {
        for (std::size_t i = first; i < scene.worldMeshes.size(); ++i) {
            for (MeshVertex& v : scene.worldMeshes[i].vertices) {
                const float dx = v.x - t.tx, dy = -v.y - t.ty, dz = -v.z - t.tz;
                const float e = t.cos * dx - t.sin * dz;
                const float f = t.sin * dx + t.cos * dz;
                const float X = m[0] * e + m[1] * dy + m[2] * f;
                const float Y = m[3] * e + m[4] * dy + m[5] * f;
                const float Z = m[6] * e + m[7] * dy + m[8] * f;
                v.x = t.cos * X + t.sin * Z + t.tx;
                v.y = -(Y + t.ty);
                v.z = -(t.cos * Z - t.sin * X + t.tz);
            }
        }
    }

    if (sky.data && sky.length >= 2 && (sky.data[0] & kSkyDropped)) {
        for (std::size_t i = first; i < scene.worldMeshes.size(); ++i)
            scene.triangleCount -= scene.worldMeshes[i].indices.size() / 3;
    } else {
        const RkTagValue draw = chunk.findTag(kTagDraw);
        const float distance =
            (draw.data && draw.length >= 8 && (draw.data[7] & kSkyFar)) ? kSkyDistance : 0.0f;
        for (std::size_t i = first; i < scene.worldMeshes.size(); ++i) {
            ModelMesh& mesh = scene.worldMeshes[i];
            mesh.sky = 1;
            mesh.skyDistance = distance;
            scene.skyMeshes.push_back(std::move(mesh));
        }
    }
    scene.worldMeshes.resize(first);
}

void placeEntity(Builder& b, const RkChunk& chunk) {
    const RkTagValue pos = chunk.findTag(kTagPosition);
    if (!pos.present())
        return;
    Scene& scene = *b.ctx.scene;
    const auto x = static_cast<float>(i16(pos.data));
    const auto y = static_cast<float>(i16(pos.data + 4));
    const auto z = static_cast<float>(i16(pos.data + 8));
    const RkTagValue angles = chunk.findTag(kTagAngles);
    const float yaw = angles.present() ? angleRadians(i16(angles.data + 2)) : 0.0f;

    if (const RkTagValue id = chunk.findTag(kTagAssetId); id.present()) {
        const std::uint16_t entity = u16(id.data);
        if (entity == 2 || entity == 3) {
            if (entity == 2 && !scene.hasPlayerStart) {
                scene.playerStart = {x, -y, -z};
                scene.playerYaw = -yaw;
                scene.hasPlayerStart = true;
            }
            b.players += fmt::format("{}{} (id {}) at ({}, {}, {})", b.players.empty() ? "" : ", ",
                                     entity == 2 ? "Lepo" : "Vork", entity, x, y, z);
        }
    }

    std::size_t matches = 0;
    std::size_t asset = 0;
    for (const RkTag& tag : chunk.tags) {
        if (tag.tag != kTagAssetKey)
            continue;
        if (auto it = b.modelByKey.find(u16(tag.data)); it != b.modelByKey.end()) {
            ++matches;
            asset = it->second;
        }
    }
    if (matches != 1)
        return;

    RkTransform t;
    t.tx = x;
    t.ty = y;
    t.tz = z;
    t.cos = std::cos(yaw);
    t.sin = std::sin(yaw);
    ModelAsset& m = b.modelAssets[asset];
    if (m.sky) {
        placeSkyDome(b, chunk, m, t);
        return;
    }
    const std::uint16_t objects = ByteReader(m.block, "actor model").u16At(2);
    if (objects == 1) {
        if (const RkTagValue s = chunk.findTag(kTagScale); s.present()) {
            t.sx = static_cast<float>(i16(s.data)) / kScaleUnit;
            t.sy = static_cast<float>(i16(s.data + 4)) / kScaleUnit;
            t.sz = static_cast<float>(i16(s.data + 8)) / kScaleUnit;
        }
        ++scene.rigidPropCount;
        parseRkActorModel(b.ctx, m.block.data(), m.block.size(), t,
                          fmt::format("prop{}@{:x}", scene.rigidPropCount, chunk.offset));
    } else if (objects > 1) {
        ++scene.skippedEntities;
    }
}

}  // namespace

void placeModels(Builder& b) {
    for (const RkChunk& chunk : b.section1.chunks) {
        if (chunk.type == kChunkWorld) {
            placeWorldModel(b, chunk);
        } else if (isPlacedEntity(chunk.type)) {
            placeEntity(b, chunk);
        }
    }
}

void drawUnheldSkyDomes(Builder& b, int& count) {
    for (ModelAsset& asset : b.modelAssets) {
        if (!asset.sky || asset.held)
            continue;
        ++count;
        parseOctreeModel(b.ctx, asset.block.data(), asset.block.size(), RkTransform{},
                         fmt::format("sky_origin{}", count));
    }
}

}  // namespace tn::rkbuild
