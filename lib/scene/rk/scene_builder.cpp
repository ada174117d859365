/*
 * Builds a Scene for one level from the chunks of section 1 of a three-word BZE file. buildRkScene
 * parses section 1, sets size-based caps, and then runs its passes in a fixed order: the header
 * value, textures (which fill ctx.timSlots), assets (sprite sequences, clips and model blocks
 * keyed by asset key), slot lists and texture links, model placement, unheld sky domes, and
 * finally the summary notes. Each later pass resolves ids through maps that the earlier passes
 * filled, so reordering the calls would leave texture slots at -1 or sequences unfound. Builder
 * carries the shared state from pass to pass: the section cache, the asset maps and the link
 * counters.
 */
#include "scene/rk/scene_builder.h"

#include <fmt/format.h>
#include <unordered_map>

#include "data/byte_reader.h"
#include "data/error.h"
#include "data/tim.h"
#include "scene/rk/colour_adjust.h"
#include "scene/rk/primitive_format.h"
#include "scene/rk/scene_builder_internal.h"

// Section 1 chunks that the builder reads (values little-endian):
//   0x3a level header     0x3c: i16 at 2
//   0x28 TIM list         every tag: u32 offset in the chunk's section, u32 word (bits 0..11 id)
//   0x22 asset entry      0x27: i16 role, u16 key; 0x25 clip, 0x3f sprite sequence, 0x24 model blocks
//   0x08 entity template  0x27: u16 template type; every 0x0f: u16 asset key
//   7, 8, 10, 99          0x13 link kind; 0x0f asset keys; 0x0b link ids; 0x41 start frame, period
//   0x20 world model      0x24 block, 0x11 angles, 0x12 scale, 0x10 position
//   7, 10, 99 entities    0x10 position, 0x11 yaw at 2, 0x12 scale, 0x27 entity id, 0x39, 0x16
//
// Sprite sequence block: u32 o at 4; u16 n at o+2; n records of 16 bytes from
// o+12: +2 flags (0x08 semi-transparent), +3 type 0x64, +6 texture page word,
// +10 texture word.

namespace tn {
namespace rkbuild {
namespace {

// Template types whose sprite sequence fills scene.textureSlotsA and textureSlotsB.
constexpr std::uint16_t kSlotListA = 24;
constexpr std::uint16_t kSlotListB = 31;
// Table links get a full id-to-slot table; timed links read their start frame and period from the
// timing tag.
constexpr int kLinkKindTable = 2;
constexpr int kLinkKindTimed = 20;
// Texture ids have 12 bits, so masking with kTextureIds - 1 keeps bits 0..11.
constexpr std::uint32_t kTextureIds = 0x1000;
constexpr std::uint8_t kSpriteRecordType = 0x64;
constexpr std::uint64_t kSpriteRecordSize = 16;
// An octree block whose low 24 bits at 24 hold this mark is a sky dome.
constexpr std::uint64_t kSkyMarkAt = 24;
// Compared only with the low 24 bits of the u32 at offset 24; the top byte is ignored.
constexpr std::uint32_t kSkyMark = 0x1ffff;

// Returns -1 for an id whose TIM is absent and also for one whose TIM failed to decode, since
// failed TIMs never enter timSlots.
std::int32_t timSlot(const Builder& b, std::uint32_t id) {
    const auto it = b.ctx.timSlots.find(id);
    return it == b.ctx.timSlots.end() ? -1 : it->second;
}

void readHeaderValue(Builder& b) {
    for (const RkChunk& chunk : b.section1.chunks) {
        const RkTagValue v = chunk.findTag(kRkTagHeaderValue);
        // The length check ensures the i16 at offset 2 is inside the tag. If several level headers
        // qualify, the last one wins.
        if (chunk.type == kRkChunkLevelHeader && v.data && v.length >= 4)
            b.ctx.scene->headerValueB = v.reader().i16At(2);
    }
}

// Palette colours are brightened by the factor; each distinct colour once.
void adjustPaletteColours(Texture& tex, double factor) {
    // Caches the result per packed RGB value, so colourAdjust runs once for each distinct colour.
    // Byte 3 (alpha) is left untouched.
    std::unordered_map<std::uint32_t, std::uint32_t> done;
    // The i + 4 <= size test skips a trailing partial pixel rather than reading past the buffer.
    for (std::size_t i = 0; i + 4 <= tex.rgba.size(); i += 4) {
        std::uint8_t* px = &tex.rgba[i];
        const std::uint32_t key = px[0] | (px[1] << 8) | (static_cast<std::uint32_t>(px[2]) << 16);
        auto [it, added] = done.try_emplace(key, 0);
        if (added) {
            std::uint8_t rgb[3] = {px[0], px[1], px[2]};
            colourAdjust(rgb, factor);
            it->second = rgb[0] | (rgb[1] << 8) | (static_cast<std::uint32_t>(rgb[2]) << 16);
        }
        px[0] = static_cast<std::uint8_t>(it->second);
        px[1] = static_cast<std::uint8_t>(it->second >> 8);
        px[2] = static_cast<std::uint8_t>(it->second >> 16);
    }
}

void readTextures(Builder& b, const std::string& level, double factor) {
    Scene& scene = *b.ctx.scene;
    for (const RkChunk& chunk : b.section1.chunks) {
        if (chunk.type != kRkChunkTimList)
            continue;
        for (const RkTag& tag : chunk.tags) {
            const ByteReader entry = tag.reader();
            const std::uint32_t p = entry.u32At(0);
            const std::uint32_t id = entry.u32At(4) & (kTextureIds - 1);
            // Each TIM list entry is counted here, whether or not it decodes.
            ++scene.timCount;
            try {
                const std::span<const std::uint8_t> sec = rkSection(b.cache, chunk.section);
                Texture tex = decodeTim(sec.data(), sec.size(), p, fmt::format("{}/tex/{}", level, id));
                // The 32-bit word at p + 4 is read only after decodeTim succeeds. need throws if
                // it lies outside the section, and that failure is counted like a decode failure.
                const ByteReader flags(sec, "tim");
                flags.need(static_cast<std::uint64_t>(p) + 4, 4);
                const std::uint32_t word =
                    flags.u16At(static_cast<std::uint64_t>(p) + 4) |
                    (static_cast<std::uint32_t>(flags.u16At(static_cast<std::uint64_t>(p) + 6)) << 16);
                // The palette is brightened only when bits 1 and 2 of that word are both clear.
                if ((word & 6) == 0)
                    adjustPaletteColours(tex, factor);
                // The first TIM with a given id takes the slot. Later duplicates are decoded and
                // adjusted but then dropped, and the slot is the index the texture is about to
                // get.
                if (b.ctx.timSlots.try_emplace(id, static_cast<std::int32_t>(scene.textures.size())).second) {
                    scene.textures.push_back(std::move(tex));
                }
            } catch (const FormatError& e) {
                ++scene.timFailures;
                b.timFailures.push_back(fmt::format("texture {}: {}", id, e.what()));
            }
        }
    }
}

void readSpriteSequence(Builder& b, std::uint16_t key, std::int16_t role,
                        std::span<const std::uint8_t> block) {
    // operator[] creates the asset for a new key. A repeated key reuses the existing one, and
    // clear() replaces its id list.
    SpriteAsset& asset = b.spriteAssets[key];
    asset.role = role;
    asset.ids.clear();
    const ByteReader r(block, "sprite sequence");
    const std::uint64_t o = r.u32At(4);
    const std::uint16_t n = r.u16At(o + 2);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Records are 16 bytes from o + 12; record 2, for example, starts at o + 44.
        const std::uint64_t rec = o + 12 + kSpriteRecordSize * i;
        if (r.u8At(rec + 3) != kSpriteRecordType) {
            throw FormatError(fmt::format("sprite sequence record {} at 0x{:x}: type is not 0x64", i, rec));
        }
        const std::uint8_t flags = r.u8At(rec + 2);
        const std::uint8_t page = r.u8At(rec + 6);
        const std::uint32_t id = r.u16At(rec + 10) & (kTextureIds - 1);
        asset.ids.push_back(id);
        // Every role records its ids for links and slot lists, but only sprite-role sequences
        // produce drawable frames.
        if (role == kRoleSprite) {
            SpriteFrame f;
            f.textureIndex = timSlot(b, id);
            // Frames without flag 0x08 use blend 1 and alpha 255. With the flag set, bits 5..6 of
            // the page byte choose the mode.
            RkBlendAlpha ba{1, 255};
            if (flags & 0x08)
                ba = rkSemiTransparency(page);
            f.blend = f.useBlend = ba.blend;
            f.alpha = f.useAlpha = ba.alpha;
            b.ctx.scene->spriteSeqs[key].push_back(f);
        }
    }
}

void readAssets(Builder& b) {
    for (const RkChunk& chunk : b.section1.chunks) {
        if (chunk.type != kRkChunkAsset)
            continue;
        const RkTagValue id = chunk.findTag(kRkTagAssetId);
        const bool hasId = id.present();
        // Without a 0x27 tag, role and key default to 0. Clips and sprites are then skipped, while
        // a model block is still stored, just without a key.
        const std::int16_t role = hasId ? id.reader().i16At(0) : std::int16_t{0};
        const std::uint16_t key = hasId ? id.reader().u16At(2) : std::uint16_t{0};
        if (const RkTagValue clip = chunk.findTag(kRkTagClip); clip.present() && hasId) {
            b.clipAssets[key] = {role, b.block(chunk, clip)};
        }
        if (const RkTagValue sprite = chunk.findTag(kRkTagSprite); sprite.present() && hasId) {
            readSpriteSequence(b, key, role, b.block(chunk, sprite));
        }
        if (const RkTagValue model = chunk.findTag(kRkTagModel); model.present()) {
            ModelAsset asset;
            asset.block = b.block(chunk, model);
            const ByteReader bytes(asset.block, "octree model");
            // fits guards a block shorter than 28 bytes, which is never treated as a sky dome.
            asset.sky = bytes.fits(kSkyMarkAt, 4) && (bytes.u32At(kSkyMarkAt) & 0xffffff) == kSkyMark;
            if (asset.sky)
                ++b.ctx.scene->skyDomeCount;
            b.modelAssets.push_back(asset);
            if (hasId)
                b.modelByKey[key] = b.modelAssets.size() - 1;
        }
    }
}

void fillSlotLists(Builder& b) {
    Scene& scene = *b.ctx.scene;
    for (const RkChunk& chunk : b.section1.chunks) {
        if (chunk.type != kRkChunkTemplate)
            continue;
        const RkTagValue id = chunk.findTag(kRkTagAssetId);
        if (!id.present())
            continue;
        // The template's type is the u16 at offset 0 of its 0x27 tag, not the role/key pair used
        // by asset chunks.
        const std::uint16_t type = id.reader().u16At(0);
        std::vector<std::int32_t>* list = type == kSlotListA   ? &scene.textureSlotsA
                                          : type == kSlotListB ? &scene.textureSlotsB
                                                               : nullptr;
        if (!list)
            continue;
        for (const RkTag& tag : chunk.tags) {
            // Once the list holds entries, every later asset key is skipped, so only the first
            // sprite-role sequence among all templates of that type fills it.
            if (tag.tag != kRkTagAssetKey || !list->empty())
                continue;
            const auto it = b.spriteAssets.find(tag.reader().u16At(0));
            if (it == b.spriteAssets.end() || it->second.role != kRoleSprite)
                continue;
            for (const std::uint32_t tex : it->second.ids)
                list->push_back(timSlot(b, tex));
        }
    }
}

void makeLink(Builder& b, const RkChunk& chunk, int kind, std::uint32_t linkId, const SpriteAsset& seq) {
    Scene& scene = *b.ctx.scene;
    TextureLink link;
    link.id = linkId;
    for (const std::uint32_t id : seq.ids) {
        const std::int32_t slot = timSlot(b, id);
        if (slot >= 0) {
            link.frameSlots.push_back(slot);
        } else {
            // Frames with no TIM are dropped and counted. If none are left, no link is made and
            // the id keeps no slot.
            ++b.linkFramesWithoutTim;
        }
    }
    if (link.frameSlots.empty())
        return;
    const RkTagValue timing = chunk.findTag(kRkTagLinkTiming);
    if (kind == kLinkKindTimed && timing.present()) {
        const ByteReader t = timing.reader();
        // The start frame wraps modulo the frame count: a u16 of 7 with 3 frames starts at frame
        // 1.
        link.currentFrame = t.u16At(0) % static_cast<std::uint32_t>(link.frameSlots.size());
        // A period byte of 0 becomes 0xffffffff; any other byte becomes byte + 1, so 4 gives 5.
        link.period = t.u8At(4) == 0 ? 0xffffffffu : t.u8At(4) + 1u;
        link.plainCycle = 0;
    } else {
        link.currentFrame = 0;
        link.period = 2;
        link.plainCycle = 1;
        if (kind == kLinkKindTable) {
            // The table holds all 0x1000 ids, each mapped to its TIM slot or -1.
            link.sourceSlots.resize(kTextureIds);
            for (std::uint32_t i = 0; i < kTextureIds; ++i)
                link.sourceSlots[i] = timSlot(b, i);
        }
    }
    // Every link chunk may name the same long sequence; the entries that
    // links take are capped relative to the level's size.
    const std::uint64_t entries = link.frameSlots.size() + link.sourceSlots.size();
    // Comparing against the remaining room avoids overflow in linkEntries + entries. linkEntries
    // never passes the cap, so the subtraction cannot wrap.
    if (entries > b.linkEntryCap - b.linkEntries) {
        throw FormatError(
            fmt::format("buildRkScene: texture links need more than {} entries", b.linkEntryCap));
    }
    b.linkEntries += entries;

    // A repeated link id replaces the earlier link in place and keeps its index.
    if (auto it = b.ctx.linkSlots.find(linkId); it != b.ctx.linkSlots.end()) {
        scene.textureLinks[static_cast<std::size_t>(it->second)] = std::move(link);
    } else {
        b.ctx.linkSlots[linkId] = static_cast<std::int32_t>(scene.textureLinks.size());
        scene.textureLinks.push_back(std::move(link));
    }
}

void readLinks(Builder& b) {
    for (const RkChunk& chunk : b.section1.chunks) {
        if (!rkIsLinkSource(chunk.type))
            continue;
        const RkTagValue kindTag = chunk.findTag(kRkTagLinkKind);
        // Chunks without a link kind tag get kind -1 and are handled like the non-table, untimed
        // case.
        const int kind = kindTag.present() ? kindTag.reader().u8At(0) : -1;
        const SpriteAsset* current = nullptr;
        // Tags are read in order. Each known asset key sets the current sequence (unknown keys
        // leave it as it was), and each link id builds a link from it.
        for (const RkTag& tag : chunk.tags) {
            if (tag.tag == kRkTagAssetKey) {
                if (auto it = b.spriteAssets.find(tag.reader().u16At(0)); it != b.spriteAssets.end())
                    current = &it->second;
            } else if (tag.tag == kRkTagLinkId && current) {
                const SpriteAsset* seq = current;
                // Timed links ignore the current sequence and use the chunk's first sprite-role
                // sequence. If there is none, the link id is skipped.
                if (kind == kLinkKindTimed) {
                    seq = nullptr;
                    for (const RkTag& k : chunk.tags) {
                        if (k.tag != kRkTagAssetKey)
                            continue;
                        auto it = b.spriteAssets.find(k.reader().u16At(0));
                        if (it != b.spriteAssets.end() && it->second.role == kRoleSprite) {
                            seq = &it->second;
                            break;
                        }
                    }
                    if (!seq)
                        continue;
                }
                makeLink(b, chunk, kind, tag.reader().u16At(0), *seq);
            }
        }
    }
}

void addSummary(Builder& b, int unheldSkyDomes) {
    Scene& s = *b.ctx.scene;
    std::vector<std::string>& notes = s.notes;
    notes.push_back(
        fmt::format("{} world models, {} sky domes ({} not held by an entity: drawn at the origin, "
                    "Inferred), {} rigid props "
                    "(placement Inferred), {} skinned actors skipped (Research Required)",
                    s.worldModelCount, s.skyDomeCount, unheldSkyDomes, s.rigidPropCount, s.skippedEntities));
    if (!b.players.empty())
        notes.push_back("Players (identity Inferred): " + b.players);
    if (s.invalidPrimitives != 0) {
        notes.push_back(
            fmt::format("{} primitives fail CheckPrimValidity: skipped as in the game", s.invalidPrimitives));
    }
    if (s.farVertexPrimitives != 0) {
        notes.push_back(fmt::format(
            "{} primitives use a vertex beyond model x/y +-32000: skipped as in the game (0x408990)",
            s.farVertexPrimitives));
    }
    if (b.ctx.farLodFaces != 0) {
        notes.push_back(fmt::format("{} far-LOD faces (octree tree C, DETAILS < 2 only) decoded, not drawn",
                                    b.ctx.farLodFaces));
    }
    if (!s.textureLinks.empty()) {
        notes.push_back(fmt::format("{} texture links (animated, TEXTURE_GAP.md) drive {} faces{}",
                                    s.textureLinks.size(), s.linkFaces,
                                    b.linkFramesWithoutTim != 0
                                        ? fmt::format("; {} link frames have no TIM", b.linkFramesWithoutTim)
                                        : std::string()));
    }
    if (s.unknownTextureFaces != 0) {
        notes.push_back(
            fmt::format("{} faces reference {} texture ids that are neither TIMs nor links: not drawn "
                        "(as the original)",
                        s.unknownTextureFaces, s.unknownTextureIds.size()));
    }
    // Texture failure messages come after the counts, in the order the TIMs were read.
    notes.insert(notes.end(), b.timFailures.begin(), b.timFailures.end());
}

}  // namespace

std::span<const std::uint8_t> Builder::block(const RkChunk& chunk, const RkTagValue& ref) {
    const std::span<const std::uint8_t> sec = rkSection(cache, chunk.section);
    // The reference is {u32 offset, u32 size}, so fewer than 8 bytes is rejected before rkBlock
    // reads it.
    if (ref.length < 8)
        throw FormatError(
            fmt::format("buildRkScene: block reference in chunk at 0x{:x} too short", chunk.offset));
    return rkBlock(sec.data(), sec.size(), ref.data, chunk.section);
}

}  // namespace rkbuild

Scene buildRkScene(const BzeFile& file, const std::string& level, double colourFactor) {
    using namespace rkbuild;
    if (!file.threeWord)
        throw FormatError("buildRkScene: not a Rakhavel BZE");
    const int index = file.findSection(1);
    if (index < 0)
        throw FormatError("buildRkScene: no section 1");

    Scene scene;
    Builder b(file);
    b.ctx.scene = &scene;
    b.section1Bytes = file.sectionData(static_cast<std::size_t>(index));
    b.section1 = parseRkSection1(b.section1Bytes.data(), b.section1Bytes.size(), kRkJSection);

    // Caps against levels that instantiate one block over and over: the
    // decoded primitives and the entries of all texture links grow at most
    // with the size of the level.
    const std::uint64_t levelBytes = file.bytes.size();
    // For a 1 MiB level, the primitive budget is 2 * 1048576 + 65536 = 2162688 and the link entry
    // cap is 4 * 1048576 + 1048576 = 5242880.
    b.ctx.primitiveBudget = 2 * levelBytes + (1u << 16);
    b.linkEntryCap = 4 * levelBytes + (1u << 20);

    scene.game = GameId::rk;
    scene.level = level;
    scene.colourScale = 1.9921875f;

    readHeaderValue(b);
    // readTextures must run before readAssets, because sprite frames look up TIM slots as they are
    // read.
    readTextures(b, level, colourFactor);
    readAssets(b);
    fillSlotLists(b);
    readLinks(b);
    placeModels(b);
    int unheldSkyDomes = 0;
    // The count of sky domes drawn here is passed back through the out-parameter for the summary.
    drawUnheldSkyDomes(b, unheldSkyDomes);
    // missingIds is a set, so the scene gets each unknown id once, in ascending order.
    scene.unknownTextureIds.assign(b.ctx.missingIds.begin(), b.ctx.missingIds.end());
    addSummary(b, unheldSkyDomes);
    return scene;
}

}  // namespace tn
