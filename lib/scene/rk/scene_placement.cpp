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

// Bit 0x20 of byte 0 of the sky tag: the dome's meshes are still parsed, then removed, and their
// triangles are taken off the scene's triangle count.
constexpr std::uint8_t kSkyDropped = 0x20;
// Bit 0x02 of byte 7 of the draw-flags tag: the dome's meshes get skyDistance kSkyDistance instead
// of 0.
constexpr std::uint8_t kSkyFar = 0x02;
constexpr float kSkyDistance = 64000.0f;
// Scale values are fixed point with 4096 as 1.0, so a stored 2048 gives 0.5 and 8192 gives 2.0.
constexpr float kScaleUnit = 4096.0f;

void placeWorldModel(Builder& b, const RkChunk& chunk) {
    // A world chunk without a model tag places nothing and takes no world number.
    const RkTagValue model = chunk.findTag(kRkTagModel);
    if (!model.present())
        return;
    if (const RkTagValue a = chunk.findTag(kRkTagAngles); a.present()) {
        const ByteReader angles = a.reader();
        // Only the low 12 bits of each angle are tested, so 0 and 0x1000 both pass; any other bits
        // set make the whole build fail.
        if ((angles.u16At(0) & 0xfff) != 0 || (angles.u16At(2) & 0xfff) != 0 ||
            (angles.u16At(4) & 0xfff) != 0) {
            throw FormatError(
                fmt::format("world chunk at 0x{:x}: non-identity rotation unsupported", chunk.offset));
        }
    }
    RkTransform t;
    if (const RkTagValue s = chunk.findTag(kRkTagScale); s.present()) {
        // World models take one uniform scale from the first u16, while props read three signed
        // values.
        t.sx = t.sy = t.sz = static_cast<float>(s.reader().u16At(0)) / kScaleUnit;
    }
    if (const RkTagValue p = chunk.findTag(kRkTagPosition); p.present()) {
        const ByteReader position = p.reader();
        t.tx = position.i16At(0);
        t.ty = position.i16At(4);
        t.tz = position.i16At(8);
    }
    // Resolves the {offset, size} model reference inside the section recorded on this chunk.
    const std::span<const std::uint8_t> block = b.block(chunk, model);
    Scene& scene = *b.ctx.scene;
    // The counter goes up before parsing, so the first world model is named "world1".
    ++scene.worldModelCount;
    // The flag is set only for the length of this parse, so other octree parses see it false.
    b.ctx.inWorldModel = true;
    parseOctreeModel(b.ctx, block.data(), block.size(), t, fmt::format("world{}", scene.worldModelCount));
    b.ctx.inWorldModel = false;
}

// A sky dome: an octree placed at the entity's height, posed by frame 0 of the
// entity's class-1 and class-11 clips, then kept as sky meshes (or dropped).
void placeSkyDome(Builder& b, const RkChunk& chunk, ModelAsset& asset, RkTransform t) {
    Scene& scene = *b.ctx.scene;
    // Marked before parsing, so drawUnheldSkyDomes skips this asset even when its meshes end up
    // dropped.
    asset.held = true;
    const RkTagValue sky = chunk.findTag(kRkTagSky);
    // The dome ignores the entity's horizontal position and its y. It sits at x = z = 0 and at the
    // sky tag's height, or at 0 when that tag has fewer than 4 bytes.
    t.tx = 0.0f;
    t.tz = 0.0f;
    t.ty = (sky.data && sky.length >= 4) ? static_cast<float>(sky.reader().i16At(2)) : 0.0f;

    Pose pose;
    // The base-class clip is applied before the sky-class clip, each on the same pose. Every asset
    // key of the entity that names a clip of that role adds its frame 0.
    for (const std::int16_t role : {kRoleBaseClip, kRoleSkyClip}) {
        for (const RkTag& tag : chunk.tags) {
            if (tag.tag != kRkTagAssetKey)
                continue;
            const auto it = b.clipAssets.find(tag.reader().u16At(0));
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
    // Stays identity when no clip gave the pose a node, and then the vertex pass below is skipped.
    Mat3 m = kIdentity3;
    if (!pose.nodes.empty()) {
        const PoseNode& n = pose.nodes[0];
        const auto x = static_cast<float>(n.translation[0]);
        const auto y = static_cast<float>(n.translation[1]);
        const auto z = static_cast<float>(n.translation[2]);
        // The root node's offset is turned by the entity's yaw before it is added. With yaw 0 (cos
        // 1, sin 0) it adds x to tx and z to tz unchanged.
        t.tx += t.cos * x + t.sin * z;
        t.ty += y;
        t.tz += t.cos * z - t.sin * x;
        m = n.matrix;
    }

    // Index of this dome's first mesh, so the passes below touch only the meshes this parse
    // appends.
    const std::size_t first = scene.worldMeshes.size();
    parseOctreeModel(b.ctx, asset.block.data(), asset.block.size(), t, fmt::format("sky{}", chunk.offset));
    // The new meshes' keys name buckets of this dome only (every model and
    // leaf takes a new number), so no later lookup reaches them after the cut.

    if (m != kIdentity3) {
        // Undoes the stored y/z negation, moves the vertex into the dome's unrotated local frame,
        // applies the root matrix, then rotates, offsets and negates it back.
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

    // The sky tag must hold at least 2 bytes for the drop bit to count.
    if (sky.data && sky.length >= 2 && (sky.reader().u8At(0) & kSkyDropped)) {
        for (std::size_t i = first; i < scene.worldMeshes.size(); ++i)
            scene.triangleCount -= scene.worldMeshes[i].indices.size() / 3;
    } else {
        const RkTagValue draw = chunk.findTag(kRkTagDrawFlags);
        // The draw-flags tag needs all 8 bytes, or the dome stays at distance 0.
        const float distance =
            (draw.data && draw.length >= 8 && (draw.reader().u8At(7) & kSkyFar)) ? kSkyDistance : 0.0f;
        for (std::size_t i = first; i < scene.worldMeshes.size(); ++i) {
            ModelMesh& mesh = scene.worldMeshes[i];
            mesh.sky = 1;
            mesh.skyDistance = distance;
            // The moved-from entries are left in worldMeshes only until the resize below.
            scene.skyMeshes.push_back(std::move(mesh));
        }
    }
    // Cuts worldMeshes back to its size before the dome in both branches, so dome meshes never
    // stay among the world meshes.
    scene.worldMeshes.resize(first);
}

void placeEntity(Builder& b, const RkChunk& chunk) {
    const RkTagValue pos = chunk.findTag(kRkTagPosition);
    // Without a position the entity is skipped entirely: no player start, no summary entry, no
    // model.
    if (!pos.present())
        return;
    Scene& scene = *b.ctx.scene;
    const ByteReader position = pos.reader();
    const auto x = static_cast<float>(position.i16At(0));
    const auto y = static_cast<float>(position.i16At(4));
    const auto z = static_cast<float>(position.i16At(8));
    const RkTagValue angles = chunk.findTag(kRkTagAngles);
    // Yaw is the second angle (offset 2); with no angles tag it is 0.
    const float yaw = angles.present() ? angleRadians(angles.reader().i16At(2)) : 0.0f;

    if (const RkTagValue id = chunk.findTag(kRkTagAssetId); id.present()) {
        const std::uint16_t entity = id.reader().u16At(0);
        if (entity == 2 || entity == 3) {
            // Only the first id-2 entity in stream order sets the start. Its y, z and yaw are
            // negated into scene axes, while the summary keeps the raw values.
            if (entity == 2 && !scene.hasPlayerStart) {
                scene.playerStart = {x, -y, -z};
                scene.playerYaw = -yaw;
                scene.hasPlayerStart = true;
            }
            b.players += fmt::format("{}{} (id {}) at ({}, {}, {})", b.players.empty() ? "" : ", ",
                                     entity == 2 ? "Lepo" : "Vork", entity, x, y, z);
        }
    }

    // A model is placed only when exactly one asset key names a model. Zero or several matches
    // place nothing and count nothing.
    std::size_t matches = 0;
    std::size_t asset = 0;
    for (const RkTag& tag : chunk.tags) {
        if (tag.tag != kRkTagAssetKey)
            continue;
        if (auto it = b.modelByKey.find(tag.reader().u16At(0)); it != b.modelByKey.end()) {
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
    // Sky assets go to placeSkyDome, which replaces this transform's position.
    if (m.sky) {
        placeSkyDome(b, chunk, m, t);
        return;
    }
    // The u16 at offset 2 of the model block counts its objects. A count of 0 places nothing and
    // is not counted as skipped.
    const std::uint16_t objects = ByteReader(m.block, "actor model").u16At(2);
    if (objects == 1) {
        if (const RkTagValue s = chunk.findTag(kRkTagScale); s.present()) {
            const ByteReader scale = s.reader();
            // Per-axis signed scale, e.g. -4096 gives -1.0 on that axis.
            t.sx = static_cast<float>(scale.i16At(0)) / kScaleUnit;
            t.sy = static_cast<float>(scale.i16At(4)) / kScaleUnit;
            t.sz = static_cast<float>(scale.i16At(8)) / kScaleUnit;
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
    // One pass in stream order, so world and entity numbering and the first player start follow
    // the stream.
    for (const RkChunk& chunk : b.section1.chunks) {
        if (chunk.type == kRkChunkWorld) {
            placeWorldModel(b, chunk);
        } else if (rkIsPlacedEntity(chunk.type)) {
            placeEntity(b, chunk);
        }
    }
}

// Must run after placeModels, because `held` is set there. `count` is in/out and numbers these
// domes; each is drawn at the origin with a default transform.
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
