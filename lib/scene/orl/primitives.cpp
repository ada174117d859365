/*
 * Turns the drawn primitive records of section-4 model blocks into mesh vertices and triangles.
 * orlRecordShape tells the block walkers how far each record type spans in the primitive stream,
 * and findOrlDescriptor gives the field offsets of the eight drawn types. For each record,
 * decodeOrlPrimitives resolves its texture, picks a blend, and finds or creates the mesh for its
 * key through the maps in OrlDecodeContext. It then appends transformed vertices and triangle
 * indices to that mesh, so records with equal keys share one mesh across calls. linkHasTransparent
 * keeps a per-link cache in the same context.
 */
#include "scene/orl/primitives.h"

#include <fmt/format.h>

#include "data/error.h"

namespace tn {

namespace {

// Fields in order: type, stride, vertex count, vertex index offsets, uv offsets, tex offset, tpage
// offset, colour offsets. A zero first uv offset means the type has no uv, and a zero tex offset
// means it is untextured; 0x34 and 0x38 point every corner at colour 16.
constexpr OrlPrimitiveDescriptor kDescriptors[] = {
    {0x34, 24, 3, {20, 22, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 16, 16, 0}},
    {0x38, 28, 4, {20, 22, 24, 26}, {4, 8, 12, 14}, 6, 10, {16, 16, 16, 16}},
    {0x3c, 32, 3, {28, 30, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 20, 24, 0}},
    {0x40, 40, 4, {32, 34, 36, 38}, {4, 8, 12, 14}, 6, 10, {16, 20, 24, 28}},
    {0x48, 24, 3, {16, 18, 20, 0}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 0}},
    {0x4a, 28, 3, {20, 22, 24, 0}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 0}},
    {0x4c, 28, 4, {20, 22, 24, 26}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 16}},
    {0x4e, 32, 4, {24, 26, 28, 30}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 20}},
};

// Texture coordinates of the corners when a record carries none.
constexpr float kCornerUv[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};

}  // namespace

// A linear search of the eight entries, returning a pointer into the static table.
const OrlPrimitiveDescriptor* findOrlDescriptor(std::uint8_t type) {
    for (const auto& d : kDescriptors)
        if (d.type == type)
            return &d;
    return nullptr;
}

OrlRecordShape orlRecordShape(std::uint8_t type) {
    using K = OrlRecordKind;
    // Drawn types fall through to default, so their group stride is the descriptor stride; any
    // other type returns kind unknown with size 0, which the walkers treat as a bad group.
    switch (type) {
        case 0x00:
        case 0x04:
            return {K::single, 16};
        case 0x08:
        case 0x0c:
            return {K::single, 56};
        case 0x10:
            return {K::single, 20};
        case 0x44:
            // Only the 4-byte header; the walker adds 12 bytes per vertex of the header count.
            return {K::vertexBlock, 4};
        case 0x14:
        case 0x64:
            return {K::group, 16};
        case 0x18:
        case 0x24:
            return {K::group, 20};
        case 0x1c:
        case 0x28:
            return {K::group, 24};
        case 0x20:
            return {K::group, 28};
        case 0x2c:
            return {K::group, 32};
        case 0x30:
            return {K::group, 36};
        default:
            if (const OrlPrimitiveDescriptor* d = findOrlDescriptor(type))
                return {K::group, d->stride};
            return {};
    }
}

OrlBlend orlSemiTransparency(std::uint8_t tpage) {
    // Example: tpage 0x40 gives (0x40 >> 5) & 3 = 2, so subtract at alpha 255; mode 0 is half
    // blend at alpha 128, and mode 3 is additive at alpha 64.
    switch ((tpage >> 5) & 3) {
        case 0:
            return {kBlendHalf, 128};
        case 1:
            return {kBlendAdd, 255};
        case 2:
            return {kBlendSubtract, 255};
        default:
            return {kBlendAdd, 64};
    }
}

bool OrlDecodeContext::linkHasTransparent(std::int32_t linkIndex) {
    const auto i = static_cast<std::size_t>(linkIndex);
    // The cache grows to the current link count with -1 meaning not yet computed, so links added
    // after an earlier call still get a slot; linkIndex must index scene.textureLinks.
    if (linkTransparent_.size() < scene.textureLinks.size())
        linkTransparent_.resize(scene.textureLinks.size(), -1);
    if (linkTransparent_[i] < 0) {
        bool any = false;
        // A link counts as transparent when any of its frame textures has transparent pixels.
        for (std::int32_t slot : scene.textureLinks[i].frameSlots)
            any = any || scene.textures[static_cast<std::size_t>(slot)].hasTransparent;
        linkTransparent_[i] = any ? 1 : 0;
    }
    return linkTransparent_[i] == 1;
}

void decodeOrlPrimitives(OrlDecodeContext& ctx, const ByteReader& reader, std::uint64_t record,
                         const OrlPrimitiveDescriptor& d, std::span<const Point3> vertices,
                         const OrlTransform& transform, std::uint32_t objectNumber, std::string_view label,
                         std::uint8_t doubleSided) {
    Scene& scene = ctx.scene;

    // 1. Texture: a decoded TIM, a texture link, or neither (dropped).
    std::int32_t textureIndex = -1;
    std::int32_t linkIndex = -1;
    std::uint32_t linkId = 0;
    if (d.texOffset != 0) {
        const std::uint32_t id = reader.u16At(record + d.texOffset);
        // An id is looked up among decoded textures before links, so an id present in both
        // resolves to the texture.
        if (auto t = ctx.textureSlots.find(id); t != ctx.textureSlots.end()) {
            textureIndex = t->second;
        } else if (auto l = ctx.linkSlots.find(id); l != ctx.linkSlots.end()) {
            linkIndex = l->second;
            const TextureLink& link = scene.textureLinks[static_cast<std::size_t>(linkIndex)];
            linkId = link.id;
            // The link's current frame supplies the texture whose size scales the uvs.
            textureIndex = link.frameSlots[link.currentFrame];
            scene.linkFaces += 1;
        } else {
            // An id that is neither texture nor link is counted and remembered, and the record
            // draws nothing.
            scene.unknownTextureFaces += 1;
            scene.unknownTextureWorldFaces += ctx.worldMode;
            ctx.unknownIds.insert(id);
            return;
        }
    }
    const Texture* texture =
        textureIndex >= 0 ? &scene.textures[static_cast<std::size_t>(textureIndex)] : nullptr;

    // 2. Blend and alpha.
    OrlBlend blend;
    // Untextured records keep the default blend 0 at alpha 255.
    if (texture) {
        if (reader.u8At(record + kOrlRecordFlags) & kOrlFlagSemiTransparent) {
            blend = orlSemiTransparency(reader.u8At(record + d.tpageOffset));
        } else {
            const bool transparent =
                linkIndex >= 0 ? ctx.linkHasTransparent(linkIndex) : texture->hasTransparent;
            blend.blend = transparent ? kBlendCutout : kBlendOpaque;
        }
    }

    // 3. The mesh of the record's key.
    const auto textureName = [&] {
        return linkIndex >= 0 ? fmt::format("link{}", linkId) : fmt::format("tex{}", textureIndex);
    };
    const std::string_view suffix = doubleSided ? "/2s" : "";
    ModelMesh* mesh = nullptr;
    std::vector<std::uint16_t>* vertexSlots = nullptr;
    if (ctx.model) {
        const OrlModelMeshKey key{objectNumber, textureIndex, linkIndex, blend.blend, doubleSided};
        // The stored value is the index the new mesh will take after push_back, so a mesh is
        // created only for the first record of each key.
        auto [it, added] = ctx.modelMeshes.try_emplace(key, ctx.model->meshes.size());
        if (added) {
            ActorModelMesh m;
            m.name = fmt::format("{}/obj{}/{}{}", label, objectNumber, textureName(), suffix);
            m.textureIndex = textureIndex;
            m.linkIndex = linkIndex;
            m.blend = blend.blend;
            m.doubleSided = doubleSided;
            m.objectIndex = objectNumber;
            ctx.model->meshes.push_back(std::move(m));
        }
        ActorModelMesh& m = ctx.model->meshes[it->second];
        mesh = &m;
        vertexSlots = &m.vertexSlots;
    } else {
        // Quad groups split meshes only in world mode; props use -1.
        const std::int16_t group = ctx.worldMode ? ctx.group : std::int16_t{-1};
        // Folding a link into the slot as -2 - index keeps it apart from textures and from -1:
        // link 0 gives -2, link 3 gives -5.
        const std::int32_t slot = linkIndex >= 0 ? -2 - linkIndex : textureIndex;
        const OrlSceneMeshKey key{objectNumber, slot, blend.blend, doubleSided, group};
        auto [it, added] = ctx.sceneMeshes.try_emplace(key, scene.worldMeshes.size());
        if (added) {
            ModelMesh m;
            m.name = fmt::format("{}/{}{}", label, textureName(), suffix);
            m.textureIndex = textureIndex;
            m.linkIndex = linkIndex;
            m.blend = blend.blend;
            m.doubleSided = doubleSided;
            m.group = group;
            scene.worldMeshes.push_back(std::move(m));
        }
        mesh = &scene.worldMeshes[it->second];
    }

    // 4. Vertices.
    const auto base = static_cast<std::uint32_t>(mesh->vertices.size());
    // Without a texture, width and height of 1 put every uv at 0.5.
    const float w = texture ? static_cast<float>(texture->width) : 1.0f;
    const float h = texture ? static_cast<float>(texture->height) : 1.0f;
    for (unsigned i = 0; i < d.vertexCount; ++i) {
        const std::uint16_t index = reader.u16At(record + d.vertexOffsets[i]);
        if (index >= vertices.size())
            throw FormatError(fmt::format("{}: vertex index {} >= {} in primitive at 0x{:x}", label, index,
                                          vertices.size(), record));
        const Point3 p = transform.apply(vertices[index]);
        float u = kCornerUv[i][0];
        float v = kCornerUv[i][1];
        // Types without uvs use the fixed corner uvs of kCornerUv.
        if (d.uvOffsets[0] != 0) {
            u = static_cast<float>(reader.u8At(record + d.uvOffsets[i])) / 255.0f;
            v = static_cast<float>(reader.u8At(record + d.uvOffsets[i] + 1)) / 255.0f;
        }
        MeshVertex mv;
        mv.x = p[0];
        mv.y = p[1];
        mv.z = p[2];
        // Byte uvs map to texel centres with v flipped: for w = h = 256, u = 0 gives 0.5/256 and u
        // = 1 gives 255.5/256, while v = 0 gives 255.5/256.
        mv.u = ((w - 1.0f) * u + 0.5f) / w;
        mv.v = ((1.0f - v) * (h - 1.0f) + 0.5f) / h;
        const auto colour = reader.bytesAt(record + d.colourOffsets[i], 3);
        mv.r = colour[0];
        mv.g = colour[1];
        mv.b = colour[2];
        mv.a = blend.alpha;
        mesh->vertices.push_back(mv);
        // In model form, each output vertex records its source vertex index in the same order.
        if (vertexSlots)
            vertexSlots->push_back(index);
    }

    // 5. Triangles: (b, b+2, b+1), and for a quad also (b+1, b+2, b+3).
    mesh->indices.insert(mesh->indices.end(), {base, base + 2, base + 1});
    if (d.vertexCount == 4)
        mesh->indices.insert(mesh->indices.end(), {base + 1, base + 2, base + 3});

    // Only scene-form records are counted: a triangle adds one triangle, and a quad adds two.
    if (!ctx.model) {
        scene.primitiveCount += 1;
        scene.triangleCount += d.vertexCount - 2u;
    }
}

}  // namespace tn
