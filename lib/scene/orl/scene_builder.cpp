// The first game's scene builder: textures, entity assets, sprites, texture
// links, then (scene_entities.cpp) world models, actors, props and templates,
// then the summary notes.
#include "scene/orl/scene_builder.h"

#include <fmt/format.h>

#include <utility>

#include "data/error.h"
#include "data/level_script.h"
#include "data/tim.h"
#include "scene/orl/models.h"
#include "scene/orl/scene_build.h"
#include "scene/orl/sprite_model.h"

namespace tn {

namespace orl_build {

// True for script chunks of any of the three actor chunk types. Link building, entity placement
// and template lookup all use this same test.
bool isEntityChunk(const LevelScriptEntry& e) {
    return e.kind == kLevelScriptChunk &&
           (e.type == kChunkActorA || e.type == kChunkActorB || e.type == kChunkActorC);
}

// Returns the first tag with that number in the entry's tag order, or null. Later tags with the
// same number are never seen through this helper.
const LevelScriptTag* firstTag(const LevelScriptEntry& e, std::uint8_t tag) {
    for (const LevelScriptTag& t : e.tags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// Reads a little-endian 16-bit word at byte `at` of the tag value, or nothing when the word would
// run past the end. The size check comes first so the subtraction cannot wrap. For a 4-byte value,
// at 2 reads bytes 2 and 3, while at 3 gives nothing.
std::optional<std::uint16_t> valueU16(const LevelScriptTag& t, std::size_t at) {
    if (t.value.size() < 2 || t.value.size() - 2 < at)
        return std::nullopt;
    return loadU16LE(t.value.data() + at);
}

// Same bounds rule as valueU16, applied to a 32-bit word. An 8-byte value allows at from 0 through
// 4.
std::optional<std::uint32_t> valueU32(const LevelScriptTag& t, std::size_t at) {
    if (t.value.size() < 4 || t.value.size() - 4 < at)
        return std::nullopt;
    return loadU32LE(t.value.data() + at);
}

// Collects the first word of each asset-key tag in tag order, keeping duplicates and skipping tags
// shorter than two bytes. Callers that take the first key of a role depend on this order.
std::vector<std::uint16_t> assetKeys(const LevelScriptEntry& e) {
    std::vector<std::uint16_t> keys;
    for (const LevelScriptTag& t : e.tags)
        if (t.tag == kTagAssetKey)
            if (auto k = valueU16(t, 0))
                keys.push_back(*k);
    return keys;
}

// Looks for a state-key tag whose first signed word is 2. Only if none exists does it look for one
// whose first word is 1. It returns that tag's second signed word.
std::optional<std::int16_t> stateKey(const LevelScriptEntry& e) {
    for (std::int16_t wanted : {std::int16_t{2}, std::int16_t{1}})
        for (const LevelScriptTag& t : e.tags)
            if (t.tag == kTagStateKey && valueI16(t, 0) == wanted)
                return valueI16(t, 2);
    return std::nullopt;
}

// Adds to a running total of bytes handed to the decoders and throws once the total passes
// kDecodePasses times the section 4 size. When section 4 is smaller than kDecodeFloor, the floor
// is used instead, so a tiny section still gets a usable allowance.
void Build::chargeDecode(std::uint64_t bytes) {
    decodedBytes += bytes;
    const std::uint64_t section = section4.size() < kDecodeFloor ? kDecodeFloor : section4.size();
    if (decodedBytes > kDecodePasses * section)
        throw FormatError(fmt::format("buildOrlScene: blocks decoded exceed {} times section 4 (0x{:x})",
                                      kDecodePasses, section4.size()));
}

namespace {

// Matches one exact chunk type among script chunks.
bool isChunk(const LevelScriptEntry& e, std::uint8_t type) {
    return e.kind == kLevelScriptChunk && e.type == type;
}

// Step 3: every TIM that chunks 0x29 list, in script order.
void decodeTextures(Build& b, std::vector<std::string>& timNotes) {
    Scene& scene = b.scene;
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isChunk(e, kChunkTextures))
            continue;
        for (const LevelScriptTag& t : e.tags) {
            if (t.tag != kTagTexture)
                continue;
            // The tag value holds the TIM's offset in section 3 at +0 and its texture id at +4. A
            // tag too short for both is skipped without being counted.
            const auto offset = valueU32(t, 0);
            const auto id = valueU32(t, 4);
            if (!offset || !id)
                continue;
            // timCount counts every attempted TIM, including ones that fail or repeat an id.
            scene.timCount += 1;
            const auto textureId = static_cast<std::int32_t>(*id);
            try {
                Texture tex = decodeTim(b.section3.data(), b.section3.size(), *offset,
                                        fmt::format("{}/tex/{}", scene.level, textureId));
                // The first successful decode of an id claims the next slot in scene.textures. A
                // later TIM with the same id is still decoded but then dropped. A failed decode
                // claims no slot, so a later tag with that id can still fill it.
                if (b.ctx.textureSlots.try_emplace(*id, static_cast<std::int32_t>(scene.textures.size()))
                        .second)
                    scene.textures.push_back(std::move(tex));
            } catch (const FormatError& err) {
                // Only FormatError is caught. The failure is counted and kept as a note, and the
                // remaining TIMs still load.
                scene.timFailures += 1;
                timNotes.push_back(fmt::format("texture {}: {}", textureId, err.what()));
            }
        }
    }
}

// Step 4: the assets that chunks 0x22 name by key.
void collectAssets(Build& b) {
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isChunk(e, kChunkAsset))
            continue;
        const LevelScriptTag* roleTag = firstTag(e, kTagRole);
        if (!roleTag)
            continue;
        // The role tag carries the asset's role at +0 and its key at +2. A chunk without a
        // readable pair is skipped.
        const auto role = valueU16(*roleTag, 0);
        const auto key = valueU16(*roleTag, 2);
        if (!role || !key)
            continue;
        std::optional<BlockRef> model;
        // All three kinds are tried in this order, and each readable one overwrites
        // entityAssets[key], so a clip tag wins over a sprite tag, which wins over a model tag.
        // The model block instead takes the first non-clip kind, preferring a model tag over a
        // sprite tag.
        for (std::uint8_t tag : {kTagModel, kTagSprite, kTagClip}) {
            const LevelScriptTag* t = firstTag(e, tag);
            if (!t)
                continue;
            const auto offset = valueU32(*t, 0);
            const auto length = valueU32(*t, 4);
            if (!offset || !length)
                continue;
            b.entityAssets[*key] = {*role, tag, *offset, *length};
            if (tag != kTagClip && !model)
                model = BlockRef{*offset, *length};
        }
        // modelBlocks gets an entry only when a model or sprite tag was readable. A later chunk
        // with the same key replaces the entries in both maps.
        if (model)
            b.modelBlocks[*key] = *model;
    }
}

// Resolves a texture id to its slot in scene.textures, writing -1 to index when the id never
// decoded. The returned pointer is valid only while scene.textures does not grow, which holds once
// step 3 is done.
Texture const* textureOf(const Build& b, std::uint32_t id, std::int32_t& index) {
    auto it = b.ctx.textureSlots.find(id);
    index = it == b.ctx.textureSlots.end() ? -1 : it->second;
    return index >= 0 ? &b.scene.textures[static_cast<std::size_t>(index)] : nullptr;
}

// Step 6: sprite models, their texture id lists and their frames.
void buildSprites(Build& b) {
    for (const auto& [key, asset] : b.entityAssets) {
        if (asset.assetTag != kTagSprite)
            continue;
        // Charged before parsing, so an oversized running total fails before the block is read.
        b.chargeDecode(asset.length);
        const std::vector<SpritePart> parts =
            parseSpriteModel(b.section4.data(), b.section4.size(), asset.offset, asset.length);
        // Each sprite key resets its list. Frames and textureIds stay parallel, one per sprite
        // part, including parts whose texture did not decode (textureIndex -1).
        SpriteList& list = b.spriteLists[key];
        list = {asset.role, {}};
        std::vector<SpriteFrame>& frames = b.scene.spriteSeqs[key];
        for (const SpritePart& part : parts) {
            list.textureIds.push_back(part.textureId);
            SpriteFrame f;
            const Texture* tex = textureOf(b, part.textureId, f.textureIndex);
            // transparent is 1 only when the part's texture decoded and has hasTransparent set.
            const std::uint8_t transparent = tex && tex->hasTransparent ? 1 : 0;
            // Semi-transparent parts take blend and alpha from the low byte of their tpage. Other
            // parts get alpha 255 and a blend equal to transparent.
            if (part.flags & kOrlFlagSemiTransparent) {
                const OrlBlend m = orlSemiTransparency(static_cast<std::uint8_t>(part.tpage));
                f.blend = m.blend;
                f.alpha = m.alpha;
            } else {
                f.blend = transparent;
                f.alpha = 255;
            }
            // The use blend follows the texture-use bits in a fixed precedence: no entry or bit
            // 0x10 first, then 0x01, 0x02 and 0x04, and add at alpha 64 when none is set. For
            // example, 0x03 gives half blend at 128, while 0x11 gives the plain case.
            auto use = b.textureUse.find(part.textureId);
            if (use == b.textureUse.end() || (use->second & 0x10)) {
                f.useBlend = transparent;
                f.useAlpha = 255;
            } else if (use->second & 0x01) {
                f.useBlend = kBlendHalf, f.useAlpha = 128;
            } else if (use->second & 0x02) {
                f.useBlend = kBlendAdd, f.useAlpha = 255;
            } else if (use->second & 0x04) {
                f.useBlend = kBlendSubtract, f.useAlpha = 255;
            } else {
                f.useBlend = kBlendAdd, f.useAlpha = 64;
            }
            frames.push_back(f);
        }
    }
}

// Step 8: the first chunk 0x08 with tag27 68 picks the sprite of role 8.
void pickTextureSlotsA(Build& b) {
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isChunk(e, kChunkActorB) || !e.hasTag27 || e.tag27 != 68)
            continue;
        // Only the first key that has a sprite list of role kRoleSprite fills the slots. Once
        // textureSlotsA is non-empty, the remaining keys are skipped.
        for (std::uint16_t key : assetKeys(e)) {
            auto it = b.spriteLists.find(key);
            if (!b.scene.textureSlotsA.empty() || it == b.spriteLists.end() || it->second.role != kRoleSprite)
                continue;
            for (std::uint16_t id : it->second.textureIds) {
                std::int32_t index = -1;
                // An id with no decoded TIM still pushes -1, so textureSlotsA lines up one to one
                // with the sprite's textureIds.
                textureOf(b, id, index);
                b.scene.textureSlotsA.push_back(index);
            }
        }
        // Returns after the first matching chunk even when none of its keys filled anything, so
        // later chunks are never consulted.
        return;
    }
}

// Step 9: flipbook lists of chunks 0x22.
void collectFlipbooks(Build& b) {
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isChunk(e, kChunkAsset))
            continue;
        const LevelScriptTag* roleTag = firstTag(e, kTagRole);
        const LevelScriptTag* listTag = firstTag(e, kTagFlipbook);
        // Requiring at least 8 bytes guarantees that the count and list reads below succeed.
        if (!roleTag || !listTag || listTag->value.size() < 8)
            continue;
        const auto role = valueU16(*roleTag, 0);
        const auto key = valueU16(*roleTag, 2);
        if (!role || !key)
            continue;
        // The list holds count two-byte entries starting at section 4 offset list, so it spans 2 *
        // count bytes. Unlike a bad TIM, a list outside section 4 fails the whole build.
        const std::uint32_t count = *valueU16(*listTag, 0);
        const std::uint32_t list = *valueU32(*listTag, 4);
        if (!orlBlockInside(list, 2u * count, b.section4.size()))
            throw FormatError(fmt::format("flipbook list 0x{:x} outside section 4", list));
        // A later chunk with the same key replaces the flipbook.
        b.flipbooks[*key] = {*role, list, 2u * count};
    }
}

// The flipbook that replaces a link's frames, if any (step 10, other links).
const Flipbook* findFlipbook(const Build& b, const LevelScriptEntry& e,
                             const std::vector<std::uint16_t>& keys) {
    const auto state = stateKey(e);
    if (!state)
        return nullptr;
    for (const LevelScriptTag& t : e.tags) {
        // Each state-value tag whose first signed word equals the state names a role at +2. The
        // entity's keys are then searched in order for the first flipbook of that role.
        if (t.tag != kTagStateValue || valueI16(t, 0) != *state)
            continue;
        const auto role = valueI16(t, 2);
        for (std::uint16_t key : keys) {
            auto it = b.flipbooks.find(key);
            if (it == b.flipbooks.end() || static_cast<std::int16_t>(it->second.role) != role)
                continue;
            if (it->second.bytes > 0)
                return &it->second;
            break;  // the first list of that role is empty: try the next state tag
        }
    }
    return nullptr;
}

void applyFlipbook(Build& b, TextureLink& link, const Flipbook& book) {
    // The link's resolved frames are moved aside and become the table the flipbook indexes.
    // buildLinks drops links with no frames before calling this, so old is never empty and the
    // modulo below cannot divide by zero.
    const std::vector<std::int32_t> old = std::move(link.frameSlots);
    link.frameSlots.clear();
    const std::uint64_t cap = kFlipbookSlotsPerSectionByte * b.section4.size();
    // Each two-byte entry is a frame index followed by a duration. A duration of 0 counts as 1,
    // and the frame index wraps modulo the old frame count. With old = {5, 9} and entries (0,3),
    // (1,0), (3,2), the result is {5,5,5,9,9,9}.
    for (std::uint32_t i = 0; i + 1 < book.bytes; i += 2) {
        const std::uint8_t frame = b.section4[book.list + i];
        const std::uint8_t duration = b.section4[book.list + i + 1];
        const unsigned copies = duration == 0 ? 1 : duration;
        // flipbookSlots accumulates across every link in the build, so the cap limits total
        // expansion over all flipbooks, not each list.
        b.flipbookSlots += copies;
        if (b.flipbookSlots > cap)
            throw FormatError(fmt::format("flipbook list 0x{:x} outside section 4", book.list));
        link.frameSlots.insert(link.frameSlots.end(), copies, old[frame % old.size()]);
    }
    // Flipbook links get period 1, against 256 for timed links and 2 for plain cycles.
    link.period = 1;
}

// Step 10: texture links of the entity chunks.
void buildLinks(Build& b) {
    Scene& scene = b.scene;
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isEntityChunk(e))
            continue;
        const std::vector<std::uint16_t> keys = assetKeys(e);
        // A link set is timed when any class tag's first byte equals kClassTimedLinks, wherever
        // that tag sits.
        bool timed = false;
        for (const LevelScriptTag& t : e.tags)
            if (t.tag == kTagClass && !t.value.empty() && t.value[0] == kClassTimedLinks)
                timed = true;
        // current follows the most recent asset-key tag that names a sprite list, in tag order, so
        // each link tag uses the sprite named before it. Link tags that come before any such key
        // are skipped.
        const SpriteList* current = nullptr;
        for (const LevelScriptTag& t : e.tags) {
            if (t.tag == kTagAssetKey) {
                if (auto k = valueU16(t, 0))
                    if (auto it = b.spriteLists.find(*k); it != b.spriteLists.end())
                        current = &it->second;
                continue;
            }
            if (t.tag != kTagLink || !current)
                continue;
            const auto id = valueU16(t, 0);
            if (!id)
                continue;
            // Timed entities ignore that order and use the first key of role kRoleSprite. With no
            // such key the link is skipped, and current stays null, so following link tags are
            // skipped too until another asset-key tag sets it.
            if (timed) {
                current = nullptr;
                for (std::uint16_t key : keys) {
                    auto it = b.spriteLists.find(key);
                    if (it != b.spriteLists.end() && it->second.role == kRoleSprite) {
                        current = &it->second;
                        break;
                    }
                }
                if (!current)
                    continue;
            }
            TextureLink link;
            link.id = *id;
            // sourceSlots keeps -1 for undecoded ids so it stays parallel to textureIds, while
            // frameSlots holds only resolved slots. Each miss is counted for the notes.
            for (std::uint16_t texId : current->textureIds) {
                std::int32_t index = -1;
                textureOf(b, texId, index);
                link.sourceSlots.push_back(index);
                if (index >= 0)
                    link.frameSlots.push_back(index);
                else
                    b.missingFrames += 1;
            }
            // A link with no resolved frame is dropped entirely.
            if (link.frameSlots.empty())
                continue;
            if (timed) {
                const LevelScriptTag* timing = nullptr;
                // The last timing tag of either kind wins.
                for (const LevelScriptTag& x : e.tags)
                    if (x.tag == kTagTiming || x.tag == kTagTimingB)
                        timing = &x;
                link.currentFrame = 0;
                link.period = 256;
                // The timing value needs at least 5 bytes: the word at +0 picks the starting frame
                // modulo the frame count, and byte 4 sets the period, with 0 meaning 256. With 3
                // frames, word 7 and byte 0, this gives currentFrame 1 and period 256.
                if (timing && timing->value.size() >= 5) {
                    link.currentFrame =
                        *valueU16(*timing, 0) % static_cast<std::uint32_t>(link.frameSlots.size());
                    link.period = timing->value[4] == 0 ? 256u : timing->value[4];
                }
            } else if (const Flipbook* book = findFlipbook(b, e, keys)) {
                applyFlipbook(b, link, *book);
            } else {
                link.period = 2;
                link.plainCycle = 1;
            }
            // Link ids stay unique in scene.textureLinks. A later link with an existing id
            // replaces the earlier one in place and keeps its index in ctx.linkSlots.
            auto [slot, added] =
                b.ctx.linkSlots.try_emplace(link.id, static_cast<std::int32_t>(scene.textureLinks.size()));
            if (added)
                scene.textureLinks.push_back(std::move(link));
            else
                scene.textureLinks[static_cast<std::size_t>(slot->second)] = std::move(link);
        }
    }
}

// Runs after every other step so the counters are final. It writes the summary line first, then
// the link line when links exist, then the unknown-texture line when such faces were counted, and
// last the TIM failures in decode order, moved out of timNotes.
void writeNotes(Build& b, std::vector<std::string>& timNotes) {
    Scene& s = b.scene;
    s.notes.push_back(fmt::format(
        "{} world models, {} cells, {} rigid props (placement Inferred), {} TOD actors ({} models), {} "
        "multi-object entities skipped",
        s.worldModelCount, s.cellCount, s.rigidPropCount, s.actors.size(), s.actorModels.size(),
        s.skippedEntities));
    if (!s.textureLinks.empty())
        s.notes.push_back(fmt::format("{} texture links (animated, TEXTURE_GAP.md) drive {} faces{}",
                                      s.textureLinks.size(), s.linkFaces,
                                      b.missingFrames > 0
                                          ? fmt::format("; {} link frames have no TIM", b.missingFrames)
                                          : std::string()));
    if (s.unknownTextureFaces > 0)
        s.notes.push_back(
            fmt::format("{} faces reference {} texture ids that are neither TIMs nor links: not drawn (as "
                        "the original's alias 0)",
                        s.unknownTextureFaces, s.unknownTextureIds.size()));
    for (std::string& n : timNotes)
        s.notes.push_back(std::move(n));
}

}  // namespace
}  // namespace orl_build

Scene buildOrlScene(const BzeFile& bze, const std::string& level) {
    using namespace orl_build;
    // Only the container layout without threeWord is accepted.
    if (bze.threeWord)
        throw FormatError("buildOrlScene: not a Orlimar BZE");
    const int index1 = bze.findSection(1);
    const int index3 = bze.findSection(3);
    const int index4 = bze.findSection(4);
    // Section 1 holds the level script and is required. Sections 3 and 4 are optional and become
    // empty buffers when absent.
    if (index1 < 0)
        throw FormatError("buildOrlScene: no section 1");
    const std::vector<std::uint8_t> section1 = bze.sectionData(static_cast<std::size_t>(index1));
    const LevelScript script = parseLevelScript(section1.data(), section1.size(), 0);
    const std::vector<std::uint8_t> section3 =
        index3 >= 0 ? bze.sectionData(static_cast<std::size_t>(index3)) : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t> section4 =
        index4 >= 0 ? bze.sectionData(static_cast<std::size_t>(index4)) : std::vector<std::uint8_t>{};

    Scene scene;
    scene.game = GameId::orl;
    scene.level = level;
    scene.colourScale = 1.9921875f;
    scene.engineFactor = 0.8333333f;

    // Build keeps references to scene, script and both sections, all locals that outlive it. The
    // steps below share state through it, and their order matters.
    Build b(scene, script, section3, section4);
    std::vector<std::string> timNotes;
    // Textures come first because sprites and links resolve ids through ctx.textureSlots. Entity
    // assets and texture use must exist before sprites are built, and sprite lists and flipbooks
    // before links.
    decodeTextures(b, timNotes);
    collectAssets(b);
    b.textureUse = collectOrlTextureUse(section4.data(), section4.size(), script);
    buildSprites(b);
    // The last level-value tag of a level chunk sets headerValueA to its first signed word divided
    // by 4, truncated toward zero, so -7 gives -1.
    for (const LevelScriptEntry& e : script.entries) {
        if (e.kind != kLevelScriptChunk || e.type != kChunkLevel)
            continue;
        for (const LevelScriptTag& t : e.tags)
            if (t.tag == kTagLevelValue)
                if (auto v = valueI16(t, 0))
                    scene.headerValueA = static_cast<std::int16_t>(*v / 4);
    }
    pickTextureSlotsA(b);
    collectFlipbooks(b);
    buildLinks(b);
    placeEntities(b);
    buildTemplates(b);
    // Copied after placement and templates, the last steps that hand ctx to the model decoder.
    scene.unknownTextureIds.assign(b.ctx.unknownIds.begin(), b.ctx.unknownIds.end());
    writeNotes(b, timNotes);
    return scene;
}

}  // namespace tn
