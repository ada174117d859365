// Construction of the first world from a level: the walk over the level
// script of section 1, the post-pass that hands descriptor parts and
// flipbooks to the templates, the checks, and the player placement.
//
// Section 4 holds the blocks that chunks point at ({u32 offset; u32 length}
// values): sound tables, sprite models, flipbook lists, the ground block.
// Section 3 holds the effects bank, recorded input and message text; the
// language section (6, 5, 7, 8, 9, 10 for languages 0..5) the speech.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "data/aiff.h"
#include "data/endian.h"
#include "data/level_script.h"
#include "game/audio/sound_table.h"
#include "game/orl/section_slice.h"
#include "game/orl/world.h"
#include "game/tag_fields.h"
#include "scene/orl/sprite_model.h"

namespace tn::game {
namespace {

constexpr int kScriptSection = 1;
constexpr int kBankSection = 3;
constexpr int kDataSection = 4;
// Indexed by the constructor's clamped language, so language 0 reads section 6 and language 1
// reads section 5.
constexpr std::array<int, kOrlLanguages> kLanguageSection = {6, 5, 7, 8, 9, 10};

// sectionSlice uses a per-language pair only when the tag value holds all six pairs of 8 bytes;
// shorter values always use the first pair.
constexpr std::size_t kLanguagePairsSize = 48;  // six {offset, length} pairs
// An entity chunk is the player only when the first byte of its first tag 0x13 equals this value
// and the chunk type is not kSpawnableChunk.
constexpr std::uint8_t kPlayerClass = 1;        // tag 0x13 byte of the player entity
// Chunk type 8 entities never become the player, and placePlayer creates no starting actor for
// templates of this chunk type.
constexpr std::uint8_t kSpawnableChunk = 8;
constexpr std::int16_t kSpriteDescriptorKind = 8;  // descriptor kind of a sprite model
constexpr std::uint32_t kSpriteFlag = 0x200000;    // template flag: drawn as a sprite

// Chunk types the walk reads.
enum : std::uint8_t {
    kChunkSounds = 0x00,
    kChunkMusicZones = 0x05,
    kChunkEntityA = 0x07,
    kChunkEntityB = 0x08,
    kChunkTrigger = 0x09,
    kChunkEntityC = 0x0a,
    kChunkDescriptor = 0x22,
    kChunkGround = 0x36,
    kChunkCamera = 0x3b,
    kChunkReplay = 0x47,
    kChunkText = 0x49,
};

// Returns a view into the tag's own bytes, so it is valid only while the parsed script that owns
// the tag is alive.
std::span<const std::uint8_t> valueOf(const LevelScriptTag& t) {
    return {t.value.data(), t.value.size()};
}

// Scans tags in script order and returns the first match, so later tags with the same number are
// ignored by callers that use this; returns nullptr if none matches.
const LevelScriptTag* firstTag(const LevelScriptEntry& e, std::uint8_t tag) {
    for (const LevelScriptTag& t : e.tags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// Returns an empty vector for an absent section, so an absent section and an empty one look the
// same here; run keeps hasSection3_ for that distinction.
std::vector<std::uint8_t> sectionBytes(const BzeFile& level, int id) {
    const int index = level.findSection(id);
    if (index < 0)
        return {};
    return level.sectionData(static_cast<std::size_t>(index));
}

// The id is at byte 0 and step k at byte 2 + 2k, so step 3 is read from bytes 8..9.
OrlStateRecord readState(TagBytes v) {
    OrlStateRecord s;
    s.id = tagI16OrZero(v, 0);
    for (std::size_t k = 0; k < kOrlStateSteps; ++k)
        s.steps[k] = tagI16OrZero(v, 2 + 2 * k);
    return s;
}

// Fixed little-endian offsets. Bytes 6..7 and 10..11 of the value are not read.
OrlStepRecord readStep(TagBytes v) {
    OrlStepRecord s;
    s.id = tagU16OrZero(v, 0);
    s.animId = tagU16OrZero(v, 2);
    s.animMode = tagU16OrZero(v, 4);
    s.ruleId = tagI16OrZero(v, 8);
    s.flagsA = tagU32OrZero(v, 12);
    s.flagsB = tagU32OrZero(v, 16);
    s.speed = tagI16OrZero(v, 20);
    s.value = tagU16OrZero(v, 22);
    s.rate = tagI16OrZero(v, 24);
    s.amplitude = tagI16OrZero(v, 26);
    s.playerState = tagI16OrZero(v, 28);
    return s;
}

// The script bytes run one per slot from byte 12, and ruleFlags follows at byte 20.
OrlRuleRecord readRule(TagBytes v) {
    OrlRuleRecord r;
    r.id = tagI16OrZero(v, 0);
    r.secondId = tagI16OrZero(v, 2);
    r.flagsMask = tagU32OrZero(v, 4);
    r.flags2Mask = tagU32OrZero(v, 8);
    for (std::size_t k = 0; k < r.script.size(); ++k)
        r.script[k] = tagU8OrZero(v, 12 + k);
    r.ruleFlags = tagU32OrZero(v, 20);
    r.valueA = tagU32OrZero(v, 24);
    r.valueB = tagU32OrZero(v, 28);
    return r;
}

// The 8-byte script is built from value bytes 6..11. The first four are copied as they are, and
// the last two become the low bytes of two 16-bit words.
OrlPartRecord readPartRecord(TagBytes v) {
    OrlPartRecord p;
    p.id = tagI16OrZero(v, 0);
    p.action = tagU8OrZero(v, 2);
    p.mode = tagU8OrZero(v, 3);
    p.frame = tagU16OrZero(v, 4);
    for (std::size_t k = 0; k < 4; ++k)
        p.script[k] = tagU8OrZero(v, 6 + k);
    // Bytes 10 and 11 widened to 16 bits each, little-endian.
    p.script[4] = tagU8OrZero(v, 10);
    p.script[5] = 0;
    p.script[6] = tagU8OrZero(v, 11);
    p.script[7] = 0;
    return p;
}

// Bytes 6..7 are not read here. appendPlayerStepBlock keeps them in the block form, at a swapped
// position.
OrlPlayerStep readPlayerStep(TagBytes v) {
    OrlPlayerStep s;
    s.id = tagI16OrZero(v, 0);
    s.animation = tagI16OrZero(v, 2);
    s.animMode = tagI16OrZero(v, 4);
    s.moveFlags = tagU32OrZero(v, 8);
    s.modeFlags = tagU32OrZero(v, 12);
    s.moves = tagI16OrZero(v, 16);
    s.speed = tagI16OrZero(v, 18);
    s.jumpHeight = tagI16OrZero(v, 20);
    s.jumpRate = tagI16OrZero(v, 22);
    return s;
}

// Four zero bytes, then the 24 tag bytes with value bytes 6..7 and 16..17
// exchanged.
void appendPlayerStepBlock(std::vector<std::uint8_t>& out, TagBytes v) {
    // The block starts zeroed, so its four leading bytes and anything past block byte 27 stay
    // zero, as do bytes for a tag value shorter than 24.
    std::array<std::uint8_t, kOrlPlayerStepBlock> b{};
    for (std::size_t k = 0; k < 24; ++k)
        b[4 + k] = tagU8OrZero(v, k);
    // After the swaps, tag bytes 6..7 sit at block offsets 20..21 and tag bytes 16..17 sit at
    // 10..11.
    std::swap(b[4 + 6], b[4 + 16]);
    std::swap(b[4 + 7], b[4 + 17]);
    out.insert(out.end(), b.begin(), b.end());
}

// The button masks are at bytes 2 and 4. The script bytes start at byte 10, polarity is at 20, and
// four 32-bit masks follow from byte 24.
OrlPlayerMove readPlayerMove(TagBytes v) {
    OrlPlayerMove m;
    m.group = tagI16OrZero(v, 0);
    m.buttonsAll = tagU16OrZero(v, 2);
    m.buttonsAny = tagU16OrZero(v, 4);
    m.heldAction = tagI16OrZero(v, 6);
    m.next = tagI16OrZero(v, 8);
    for (std::size_t k = 0; k < m.script.size(); ++k)
        m.script[k] = tagU8OrZero(v, 10 + k);
    m.polarity = tagI16OrZero(v, 20);
    m.heldMask = tagU32OrZero(v, 24);
    m.ridingMask = tagU32OrZero(v, 28);
    m.flagMask = tagU32OrZero(v, 32);
    m.statusMask = tagU32OrZero(v, 36);
    return m;
}

// The construction-time tables of the model descriptors (chunk 0x22).
struct Descriptors {
    // Kind from bytes 0..1 of tag 0x27. postPass matches it against kSpriteDescriptorKind.
    std::map<std::uint16_t, std::int16_t> kind;
    // Parts parsed from the section 4 block named by the descriptor's first tag 0x40.
    std::map<std::uint16_t, std::vector<SpritePart>> spriteParts;
    // Ids whose last block tag (0x24, 0x25, 0x3f or 0x40) in tag order was 0x40.
    std::set<std::uint16_t> spriteModels;
    // Present only for descriptors that had at least one 0x28 colour or 0x0d part record.
    std::map<std::uint16_t, OrlTemplatePart> parts;
    std::map<std::uint16_t, OrlFlipbook> flipbooks;
};

// A template with the reference list (tags 0x0f) it had in its chunk.
struct PendingTemplate {
    std::vector<std::int16_t> refs;
};

// Each world construction uses one Builder. run walks the chunks of section 1 in script order,
// then postPass resolves template references against descriptors gathered over the whole script,
// and finally run checks the result.
class Builder {
  public:
    Builder(OrlWorld& w, const BzeFile& level) : w_(w), level_(level) {}

    void run();

  private:
    void sounds(const LevelScriptEntry& e);
    void entity(const LevelScriptEntry& e);
    void playerEntity(const LevelScriptEntry& e);
    void templateEntity(const LevelScriptEntry& e);
    void trigger(const LevelScriptEntry& e);
    void descriptor(const LevelScriptEntry& e);
    void ground(const LevelScriptEntry& e);
    void camera(const LevelScriptEntry& e);
    void replay(const LevelScriptEntry& e);
    void text(const LevelScriptEntry& e);
    void postPass();
    const SceneActor* sceneActorAt(std::int32_t offset) const;

    OrlWorld& w_;
    const BzeFile& level_;
    // Copies of the section bytes, so spans and slices taken from them stay valid for the whole
    // build.
    std::vector<std::uint8_t> section1_, section3_, section4_, languageSection_;
    // Kept apart from section3_ because sectionBytes returns the same empty vector for a missing
    // section as for an empty one.
    bool hasSection3_ = false;
    // Maps a chunk's offset in section 1 to the scene actor built from that chunk. This map is how
    // templates and the player find their models.
    std::map<std::uint32_t, const SceneActor*> sceneActors_;
    Descriptors d_;
    std::vector<PendingTemplate> pending_;
    // Set by the first player entity. Later player entities are skipped.
    bool havePlayer_ = false;
    // Reference ids from the player's 0x0f tags. They are resolved to parts in postPass.
    std::vector<std::int16_t> playerRefs_;
};

// Returns null when the scene has no actor for the chunk at this offset, or when there is no
// scene.
const SceneActor* Builder::sceneActorAt(std::int32_t offset) const {
    const auto it = sceneActors_.find(static_cast<std::uint32_t>(offset));
    return it == sceneActors_.end() ? nullptr : it->second;
}

void Builder::run() {
    const int s1 = level_.findSection(kScriptSection);
    const int s4 = level_.findSection(kDataSection);
    // Only sections 1 and 4 are mandatory. Sections 3 and the language section may be absent, and
    // reads from them then see empty bytes.
    if (s1 < 0 || s4 < 0)
        throw FormatError("OrlWorld: needs sections 1 and 4");
    section1_ = level_.sectionData(static_cast<std::size_t>(s1));
    section4_ = level_.sectionData(static_cast<std::size_t>(s4));
    const LevelScript script = parseLevelScript(section1_.data(), section1_.size(), 0);

    // Without a scene, the map stays empty, so no template gets a model and playerModel stays
    // null.
    if (w_.scene != nullptr)
        for (const SceneActor& a : w_.scene->actors)
            sceneActors_[a.source] = &a;  // a later actor of the same chunk wins

    hasSection3_ = level_.findSection(kBankSection) >= 0;
    section3_ = sectionBytes(level_, kBankSection);
    // w_.language was clamped to 0..5 by the constructor before run, so this index stays inside
    // the table.
    languageSection_ = sectionBytes(level_, kLanguageSection[w_.language]);

    // Only chunk entries are built. Chunks of unlisted types fall through to the default case and
    // are ignored.
    for (const LevelScriptEntry& e : script.entries) {
        if (e.kind != kLevelScriptChunk)
            continue;
        switch (e.type) {
            case kChunkSounds:
                sounds(e);
                break;
            case kChunkMusicZones:
                for (const LevelScriptTag& t : e.tags)
                    if (t.tag == 0x06 && w_.musicZones.size() < kOrlMaxMusicZones) {
                        const TagBytes v(valueOf(t));
                        w_.musicZones.push_back({tagU8OrZero(v, 0), tagU8OrZero(v, 1), tagU8OrZero(v, 2)});
                    }
                break;
            // All three entity chunk types go through entity, which chooses between the player and
            // an ordinary template.
            case kChunkEntityA:
            case kChunkEntityB:
            case kChunkEntityC:
                entity(e);
                break;
            case kChunkTrigger:
                trigger(e);
                break;
            case kChunkDescriptor:
                descriptor(e);
                break;
            case kChunkGround:
                ground(e);
                break;
            case kChunkCamera:
                camera(e);
                break;
            case kChunkReplay:
                replay(e);
                break;
            case kChunkText:
                text(e);
                break;
            default:
                break;
        }
    }
    // Runs after the full walk, so template references to descriptors that appear later in the
    // script still resolve. This is unlike the sprite flag decided at tag 0x16.
    postPass();

    // The build fails unless there was a player entity, a ground heightfield with zones, and a
    // player state with id 1.
    if (!havePlayer_)
        throw FormatError("OrlWorld: no player entity (tag 0x13 == 1)");
    if (w_.heightfield.zones.empty())
        throw FormatError("OrlWorld: no chunk 0x36 collision heightfield");
    // The first state with id 1 is used. Its first step must name a 0x34 step id; for example,
    // steps[0] = 5 needs a player step with id 5.
    const auto state1 = std::find_if(w_.playerStates.begin(), w_.playerStates.end(),
                                     [](const OrlPlayerState& s) { return s.id == 1; });
    const bool stepFound = state1 != w_.playerStates.end() &&
                           std::any_of(w_.playerSteps.begin(), w_.playerSteps.end(),
                                       [&](const OrlPlayerStep& s) { return s.id == state1->steps[0]; });
    if (!stepFound)
        throw FormatError("OrlWorld: player tables lack state 1");
}

// Later tags of the same kind replace earlier results. Tables 0x01 and 0x4c and banks 0x02 and
// 0x4d come from sections 4, 3 and the language section, and only the 0x4c and 0x4d tags pick a
// per-language pair.
void Builder::sounds(const LevelScriptEntry& e) {
    const std::span<const std::uint8_t> s3(section3_), s4(section4_), lang(languageSection_);
    for (const LevelScriptTag& t : e.tags) {
        const std::span<const std::uint8_t> v = valueOf(t);
        switch (t.tag) {
            case 0x04:
                // The raw tag bytes are passed on without a section lookup, and each 0x04 tag adds
                // one definition.
                w_.audio.addSoundDef(v.data(), v.size());
                break;
            case 0x01: {
                const auto b = sectionSlice(s4, v, false, w_.language);
                w_.audio.tableA = readSoundTable(b.data(), b.size());
                break;
            }
            case 0x02: {
                const auto b = sectionSlice(s3, v, false, w_.language);
                w_.audio.bank = loadSoundBank(b.data(), b.size(), 0);
                break;
            }
            case 0x4c: {
                const auto b = sectionSlice(lang, v, true, w_.language);
                w_.audio.tableB = readSoundTable(b.data(), b.size());
                break;
            }
            case 0x4d: {
                const auto b = sectionSlice(lang, v, true, w_.language);
                w_.audio.speech = loadSoundBank(b.data(), b.size(), 0);
                break;
            }
            default:
                break;
        }
    }
}

// The player test needs the class byte and a chunk type other than 8. Everything else, including
// class 1 in a chunk of type 8, becomes a template.
void Builder::entity(const LevelScriptEntry& e) {
    const LevelScriptTag* cls = firstTag(e, 0x13);
    const bool isPlayer =
        cls != nullptr && tagU8OrZero(valueOf(*cls), 0) == kPlayerClass && e.type != kSpawnableChunk;
    if (isPlayer) {
        if (!havePlayer_)
            playerEntity(e);  // a second player entity is skipped entirely
        return;
    }
    templateEntity(e);
}

// For single-valued fields the first tag wins. The 0x32, 0x34 and 0x35 lists collect every such
// tag in order.
void Builder::playerEntity(const LevelScriptEntry& e) {
    havePlayer_ = true;
    // Returns a view of the first tag with that number, or nothing when the chunk lacks it.
    const auto first = [&](std::uint8_t tag) -> std::optional<TagBytes> {
        if (const LevelScriptTag* t = firstTag(e, tag))
            return valueOf(*t);
        return std::nullopt;
    };
    // Without tag 0x10 the start position is the zero vector that tagV3 returns for null.
    if (const LevelScriptTag* t = firstTag(e, 0x10)) {
        const std::span<const std::uint8_t> v = valueOf(*t);
        w_.playerStart = tagV3(&v);
    } else {
        w_.playerStart = tagV3(nullptr);
    }
    // Bytes 2..3 hold the middle of the three 16-bit angles, in the same layout templateEntity
    // reads for tag 0x11.
    w_.playerStartAngle = first(0x11) ? tagI16OrZero(*first(0x11), 2) : std::int16_t{0};
    if (auto v = first(0x27))
        w_.player.tag = tagI16OrZero(*v, 0);
    if (auto v = first(0x1f))
        w_.player.zone = tagU8OrZero(*v, 0);
    if (auto v = first(0x46))
        w_.playerDrawParam = tagI16OrZero(*v, 0);
    if (auto v = first(0x38))
        w_.contactMargin = tagI16OrZero(*v, 0);
    // The pointer goes into the scene's model list, so it stays valid only while that scene lives.
    // The bounds check rejects an out-of-range modelIndex.
    if (const SceneActor* a = sceneActorAt(e.offset);
        a != nullptr && a->modelIndex < w_.scene->actorModels.size())
        w_.playerModel = &w_.scene->actorModels[a->modelIndex];

    for (const LevelScriptTag& t : e.tags) {
        const TagBytes v(valueOf(t));
        switch (t.tag) {
            case 0x0f:
                playerRefs_.push_back(tagI16OrZero(v, 0));
                break;
            case 0x1c:
            case 0x42:
                // For the player only bytes 2..3 are kept, and the last 0x1c or 0x42 tag wins.
                w_.defaultPlayerTop = tagI16OrZero(v, 2);
                break;
            case 0x32:
                w_.playerStates.push_back(readState(v));
                break;
            case 0x34:
                w_.playerSteps.push_back(readPlayerStep(v));
                // Both forms are appended together, so playerSteps[k] and block k of
                // playerStepBytes describe the same step.
                appendPlayerStepBlock(w_.playerStepBytes, v);
                break;
            case 0x35:
                w_.playerMoves.push_back(readPlayerMove(v));
                break;
            default:
                break;
        }
    }
}

// Scalar fields take the last tag of their number. States, steps, rules and references accumulate
// in tag order.
void Builder::templateEntity(const LevelScriptEntry& e) {
    OrlTemplate t;
    PendingTemplate p;
    t.chunkType = e.type;
    // The actor type comes from the first 0x13 tag. A chunk without one keeps the default of
    // OrlTemplate.
    if (const LevelScriptTag* cls = firstTag(e, 0x13))
        t.actorType = tagU8OrZero(valueOf(*cls), 0);
    for (const LevelScriptTag& tag : e.tags) {
        const TagBytes v(valueOf(tag));
        switch (tag.tag) {
            case 0x27:
                t.tag = tagI16OrZero(v, 0);
                break;
            case 0x10:
                t.position = {tagI32OrZero(v, 0), tagI32OrZero(v, 4), tagI32OrZero(v, 8)};
                break;
            case 0x11:
                t.angles = {tagI16OrZero(v, 0), tagI16OrZero(v, 2), tagI16OrZero(v, 4)};
                break;
            case 0x12:
                t.scale = {tagI32OrZero(v, 0), tagI32OrZero(v, 4), tagI32OrZero(v, 8)};
                break;
            case 0x16:
                t.flags = tagU32OrZero(v, 0);
                t.options = tagU32OrZero(v, 4);
                // Only what the chunk and the script have shown so far counts: the
                // reference ids before this tag and descriptors before this chunk.
                if (!p.refs.empty() && d_.spriteModels.count(static_cast<std::uint16_t>(p.refs.front())) != 0)
                    t.flags |= kSpriteFlag;
                break;
            case 0x15:
                t.classByte = tagU8OrZero(v, 0);
                break;
            case 0x1e:
                t.param = tagI16OrZero(v, 0);
                break;
            case 0x1d:
                t.param2 = tagI16OrZero(v, 0);
                break;
            case 0x1b:
                t.box[0] = tagI16OrZero(v, 0);
                t.box[1] = tagI16OrZero(v, 2);
                t.box[2] = tagI16OrZero(v, 4);
                break;
            case 0x1c:
            case 0x42:
                t.box[3] = tagI16OrZero(v, 0);
                t.box[4] = tagI16OrZero(v, 2);
                t.box[5] = tagI16OrZero(v, 4);
                // Only 0x1c carries a radius at bytes 6..7. A later 0x42 tag clears it back to
                // zero.
                t.radius = tag.tag == 0x1c ? tagU16OrZero(v, 6) : std::uint16_t{0};
                break;
            case 0x38:
                t.margin = tagI16OrZero(v, 0);
                break;
            case 0x3a:
                t.cull = {tagU16OrZero(v, 0), tagU16OrZero(v, 2)};
                break;
            case 0x1f:
                t.zone = tagU8OrZero(v, 0);
                break;
            case 0x46:
                t.drawParam = tagI16OrZero(v, 0);
                break;
            case 0x0b:
                t.textureId = tagU16OrZero(v, 0);
                break;
            case 0x0f:
                p.refs.push_back(tagI16OrZero(v, 0));
                break;
            case 0x32:
                t.states.push_back(readState(v));
                break;
            case 0x30:
                t.steps.push_back(readStep(v));
                break;
            case 0x31:
                t.rules.push_back(readRule(v));
                break;
            default:
                break;
        }
    }
    // The model is found through the chunk's offset in section 1, as recorded in sceneActors_.
    if (const SceneActor* a = sceneActorAt(e.offset);
        a != nullptr && a->modelIndex < w_.scene->actorModels.size()) {
        // A scene built from another level may name models it does not have;
        // such a template is left without a model.
        t.modelIndex = static_cast<std::int32_t>(a->modelIndex);
        t.animId = static_cast<std::uint16_t>(a->animId);
    }
    // The template and its pending references are pushed together, so their indices stay aligned
    // for postPass.
    w_.templates.push_back(std::move(t));
    pending_.push_back(std::move(p));
}

// Each scalar field comes from the first tag of its number, with unset fields left at their
// defaults. Every 0x33 tag adds one action, in order.
void Builder::trigger(const LevelScriptEntry& e) {
    OrlTrigger t;
    if (const LevelScriptTag* g = firstTag(e, 0x10)) {
        const TagBytes v(valueOf(*g));
        t.x = tagI32OrZero(v, 0);
        t.y = tagI32OrZero(v, 4);
        t.z = tagI32OrZero(v, 8);
    }
    if (const LevelScriptTag* g = firstTag(e, 0x11))
        t.angle = tagI16OrZero(valueOf(*g), 2);
    if (const LevelScriptTag* g = firstTag(e, 0x1c)) {
        const TagBytes v(valueOf(*g));
        t.width = tagI16OrZero(v, 0);
        t.height = tagI16OrZero(v, 2);
        t.depth = tagI16OrZero(v, 4);
    }
    if (const LevelScriptTag* g = firstTag(e, 0x1f))
        t.zone = tagU8OrZero(valueOf(*g), 0);
    if (const LevelScriptTag* g = firstTag(e, 0x16))
        t.flags = tagU32OrZero(valueOf(*g), 0);
    for (const LevelScriptTag& g : e.tags)
        if (g.tag == 0x33) {
            OrlTriggerAction a;
            const TagBytes v(valueOf(g));
            // Bytes past the end of a short tag value are filled by tagU8OrZero.
            for (std::size_t k = 0; k < a.bytes.size(); ++k)
                a.bytes[k] = tagU8OrZero(v, k);
            t.actions.push_back(a);
        }
    w_.triggers.push_back(std::move(t));
}

// A chunk without tag 0x27 has no id and is ignored entirely.
void Builder::descriptor(const LevelScriptEntry& e) {
    const LevelScriptTag* head = firstTag(e, 0x27);
    if (head == nullptr)
        return;
    const TagBytes hv(valueOf(*head));
    const std::int16_t kind = tagI16OrZero(hv, 0);
    const std::uint16_t id = tagU16OrZero(hv, 2);
    d_.kind[id] = kind;

    // The first 0x40 tag gives the offset at bytes 0..3 and the length at bytes 4..7 of the sprite
    // model in section 4.
    if (const LevelScriptTag* sprite = firstTag(e, 0x40)) {
        const TagBytes v(valueOf(*sprite));
        d_.spriteParts[id] =
            parseSpriteModel(section4_.data(), section4_.size(), tagU32OrZero(v, 0), tagU32OrZero(v, 4));
    }
    // Only the last block tag counts. For example, tags 0x40 then 0x3f leave the id out of
    // spriteModels, even though its sprite parts were parsed.
    std::uint8_t lastBlockTag = 0;
    // Shared, so every template that references this id holds the same list.
    auto list = std::make_shared<OrlPartList>();
    for (const LevelScriptTag& t : e.tags) {
        if (t.tag == 0x24 || t.tag == 0x25 || t.tag == 0x3f || t.tag == 0x40)
            lastBlockTag = t.tag;
        const TagBytes v(valueOf(t));
        if (t.tag == 0x28)
            list->colours.push_back({tagU8OrZero(v, 0), tagU8OrZero(v, 1), tagU8OrZero(v, 2), 0});
        else if (t.tag == 0x0d)
            list->records.push_back(readPartRecord(v));
    }
    // Because templateEntity checks this set at tag 0x16 during the walk, a descriptor that
    // appears after its template cannot set the sprite flag.
    if (lastBlockTag == 0x40)
        d_.spriteModels.insert(id);
    if (!list->colours.empty() || !list->records.empty())
        d_.parts[id] = OrlTemplatePart{kind, std::move(list)};

    if (const LevelScriptTag* fb = firstTag(e, 0x3f)) {
        const TagBytes v(valueOf(*fb));
        // The frame count is at bytes 0..1 and the offset into section 4 is at bytes 4..7. Bytes
        // 2..3 are not read.
        const std::uint64_t count = tagU16OrZero(v, 0);
        const std::uint64_t offset = tagU32OrZero(v, 4);
        const std::uint64_t size = section4_.size();
        // The check is done in 64 bits and divides instead of multiplying, so it cannot overflow.
        // With size 100 and offset 96, at most 2 frames fit, and a count of 3 throws.
        if (offset > size || (size - offset) / 2 < count)
            throw FormatError("OrlWorld: flipbook list outside section 4");
        auto frames = std::make_shared<std::vector<std::uint16_t>>();
        frames->reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::size_t at = static_cast<std::size_t>(offset + 2 * k);
            frames->push_back(loadU16LE(section4_.data() + at));
        }
        d_.flipbooks[id] = OrlFlipbook{kind, std::move(frames)};
    }
}

// Only the first 0x37 tag is read. A later ground chunk replaces the heightfield built by an
// earlier one.
void Builder::ground(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x37);
    if (t == nullptr)
        return;
    const TagBytes v(valueOf(*t));
    const std::uint64_t offset = tagU32OrZero(v, 0);
    const std::uint64_t length = tagU32OrZero(v, 4);
    // The bounds test subtracts instead of adding, so a huge offset plus length cannot wrap around
    // past the check.
    if (offset > section4_.size() || section4_.size() - offset < length)
        throw FormatError("OrlWorld: chunk 0x36 block outside section 4");
    w_.heightfield = parseHeightfield(section4_.data() + offset, static_cast<std::size_t>(length));
}

// Each field is set only when its tag is present, so an absent tag keeps the value reset gave:
// zero start, and a height limit of 0x7fff.
void Builder::camera(const LevelScriptEntry& e) {
    if (const LevelScriptTag* t = firstTag(e, 0x2b)) {
        const std::span<const std::uint8_t> v = valueOf(*t);
        w_.cameraStart = tagV3(&v);
    }
    if (const LevelScriptTag* t = firstTag(e, 0x3c))
        w_.heightLimit = tagI16OrZero(valueOf(*t), 0);
}

// Replay chunks append, so several of them concatenate into one input stream.
void Builder::replay(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x48);
    if (t == nullptr)
        return;
    const auto b = sectionSlice(std::span<const std::uint8_t>(section3_), valueOf(*t), false, w_.language);
    // A slice that is out of range or shorter than one word adds nothing.
    if (b.size() < 2)
        return;
    w_.replayInput.reserve(w_.replayInput.size() + b.size() / 2);
    // Reads 16-bit little-endian words. A trailing odd byte is dropped.
    for (std::size_t k = 0; k + 1 < b.size(); k += 2)
        w_.replayInput.push_back(loadU16LE(b.data() + k));
}

// Message text is taken from section 3 only when that section exists. A later text chunk replaces
// the earlier text.
void Builder::text(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x4a);
    if (!hasSection3_ || t == nullptr)
        return;
    const TagBytes v(valueOf(*t));
    // The language selects an 8-byte pair. For language 2 the offset comes from bytes 16..19 and
    // the length from bytes 20..23.
    const std::uint64_t offset = tagU32OrZero(v, w_.language * 8u);
    const std::uint64_t length = tagU32OrZero(v, w_.language * 8u + 4);
    if (offset > section3_.size() || section3_.size() - offset < length)
        throw FormatError("OrlWorld: chunk 0x49 text outside section 3");
    const auto from = section3_.begin() + static_cast<std::ptrdiff_t>(offset);
    w_.messageText.assign(from, from + static_cast<std::ptrdiff_t>(length));
}

// Resolves each template's references in the order they appeared. A duplicated reference id adds
// its flipbook and part twice.
void Builder::postPass() {
    for (std::size_t i = 0; i < w_.templates.size(); ++i) {
        OrlTemplate& t = w_.templates[i];
        const std::vector<std::int16_t>& refs = pending_[i].refs;
        for (const std::int16_t ref : refs) {
            const auto id = static_cast<std::uint16_t>(ref);
            // An id may supply both a flipbook and a part, and ids with neither are skipped.
            if (const auto fb = d_.flipbooks.find(id); fb != d_.flipbooks.end())
                t.flipbooks.push_back(fb->second);
            if (const auto part = d_.parts.find(id); part != d_.parts.end())
                t.parts.push_back(part->second);
        }
        // Only the first id whose descriptor is a sprite kind is considered.
        for (const std::int16_t ref : refs) {
            const auto id = static_cast<std::uint16_t>(ref);
            const auto k = d_.kind.find(id);
            // The break below runs even when this first sprite-kind id has no parts, so such a
            // template gets no sprite fields.
            if (k == d_.kind.end() || k->second != kSpriteDescriptorKind)
                continue;
            const auto sp = d_.spriteParts.find(id);
            if (sp != d_.spriteParts.end() && !sp->second.empty()) {
                t.spriteModelId = id;
                // The count is capped at 0xffff so it fits the 16-bit field.
                t.spritePartCount =
                    static_cast<std::uint16_t>(std::min<std::size_t>(sp->second.size(), 0xffff));
                // Width and height come from the first part only.
                t.spriteWidth = sp->second.front().entryWord12;
                t.spriteHeight = sp->second.front().entryWord14;
            }
            break;
        }
    }
    // The player takes only parts from its references. It gets no flipbooks and no sprite fields.
    for (const std::int16_t ref : playerRefs_)
        if (const auto part = d_.parts.find(static_cast<std::uint16_t>(ref)); part != d_.parts.end())
            w_.playerParts.push_back(part->second);
}

}  // namespace

// A value shorter than 4 bytes gives an empty slice. The per-language pair is used only when
// byLanguage is set, the value holds all six pairs and the language is valid; otherwise the first
// pair is used. For example, language 3 with a 48-byte value reads the offset at 24 and the length
// at 28.
std::span<const std::uint8_t> sectionSlice(std::span<const std::uint8_t> section,
                                           std::span<const std::uint8_t> value, bool byLanguage,
                                           unsigned language) {
    if (value.size() < 4)
        return section.first(0);
    const TagBytes v = value;
    std::size_t at = 0;
    if (byLanguage && value.size() >= kLanguagePairsSize && language < kOrlLanguages)
        at = language * 8u;
    const std::uint64_t offset = tagU32OrZero(v, at);
    // A value with only an offset gives a zero-length slice at that offset.
    const std::uint64_t length = tagHas(v, at + 4, 4) ? tagU32OrZero(v, at + 4) : 0;
    // An out-of-range pair yields an empty span instead of throwing, so callers then parse zero
    // bytes.
    if (offset > section.size() || section.size() - offset < length)
        return {};
    return section.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// Null yields the zero vector. Otherwise three 32-bit components are read from bytes 0, 4 and 8.
V3 tagV3(const std::span<const std::uint8_t>* value) {
    if (value == nullptr)
        return {};
    const TagBytes v = *value;
    return {tagI32OrZero(v, 0), tagI32OrZero(v, 4), tagI32OrZero(v, 8)};
}

// The scene is set before the build because run reads it. placePlayer runs last because it needs
// the templates, cameraStart and the player's zone and tag filled in by the build.
OrlWorld::OrlWorld(const BzeFile& level, const Scene* sceneArg, unsigned languageArg) {
    reset();
    scene = sceneArg;
    // Out-of-range languages fall back to 0 and are never rejected.
    language = static_cast<std::uint8_t>(languageArg < kOrlLanguages ? languageArg : 0);
    Builder(*this, level).run();
    placePlayer(playerStart, playerStartAngle, player.zone);
}

void OrlWorld::reset() {
    // Every member back to its declared initial value; the tables built from
    // the level are emptied (the destructor of the old values releases them).
    const Scene* keepScene = scene;
    language = 0;
    heightfield = Heightfield{};
    playerStates.clear();
    playerSteps.clear();
    playerStepBytes.clear();
    playerMoves.clear();
    triggers.clear();
    templates.clear();
    actors.clear();
    // shrink_to_fit releases the old capacity, and placePlayer does the same again before
    // rebuilding.
    actors.shrink_to_fit();
    player = OrlPlayer{};
    camera = OrlCamera{};
    visibleZones.clear();
    visibleZonesValid = 0;
    scriptEvents.clear();
    padLatch = PadLatch{};
    jumpBuffer = jumpBufferLeft = jumpHeldLast = 0;
    counters.fill(0);
    levelCounters.fill(0);
    tickCount = 0;
    textureFrames.clear();
    viewHalfWidth = 256.0;
    exitRequest = -1;
    audio = WorldAudio{};
    unsupported.clear();
    rngSeed = 1;
    playMode = -1;
    hudSlots.fill(OrlHudSlot{});
    fadeKind = 0;
    fadeSpeed = fadeProgress = fadeLevel = 0;
    fadeRgb.fill(0);
    transitionCopy = 0;
    optionMask = 0;
    scriptFlag = 0;
    musicZones.clear();
    musicRequest = ambientRequest = musicHeld = 0;
    menuCounters.fill(MenuCounter{});
    menuLock = 0;
    effectsVolume = musicVolume = 100;
    savedEffectsVolume = savedMusicVolume = 0;
    screenWidth = 640;
    screenHeight = 480;
    screenFlag = 0;
    screenOptionA = screenOptionB = 2;
    modeAvailable.fill(0);
    maxWidth = maxHeight = 0;
    settingsChanged = 0;
    heightLimit = 0x7fff;
    messageText.clear();
    glyphRuns.clear();
    keyNames = {"F", "S", "A", "D", "E", "W", "R", "Q"};
    keyBindings = {33, 31, 30, 32, 18, 17, 19, 16};
    buttonBindings = {3, 1, 0, 2, 4, 6, 5, 7};
    textFlag = 0;
    replayInput.clear();
    statusPress = keyPressed = 0;
    buttonPressed = 0xff;
    replayPos = 0;
    editWidth = editHeight = editOptionA = editOptionB = 0;
    editFlag = 0;
    playerModel = nullptr;
    // The scene pointer survives reset, and all other members are reinitialised.
    scene = keepScene;
    playerStart = {};
    playerStartAngle = 0;
    cameraStart = {};
    soundBits = 0;
    slideSound = 0;
    grabCandidate = -1;
    playerParts.clear();
    slide.fill(0);
    slope.fill(0);
    slideBlend = 2048;
    turnLeft = -1;
    cameraYaw = 0;
    rateCarry = rateAccumulator = rateLastHeight = 0;
    lastGood = {};
    invulnerable = 0;
    respawnPoint = {};
    respawnAngle = checkpointValue = checkpointOverride = cameraHold = 0;
    playerDrawParam = 0;
    bounceAmplitude = bounceSpeed = bouncePhase = bounceTimer = 0;
    contactMargin = defaultPlayerTop = 0;
    activeActors.clear();
    updateOrder.clear();
    spawnedActors.clear();
    cameraFocus = cameraLock = -1;
    shakeSpeed = 0;
    shakeAmplitude = 0;
    shakePhase = 0;
    messageResult = 0;
    cueNumber = 0;
    cueStart = cueMillis = 0;
    currentTrack = 0;
    musicZoneIndex = -1;
    lastMusicZone = 65535;
    savedTrack = 0;
    pauseRequest = statusRequest = 0;
    shownCounterA = shownCounterB = shownCounterC = 255;
    shownHealth = -1;
    hudTimers.fill(0);
    spinLevel = 0;
    spinAngle = 0;
    actorCapacity = 0;
}

// Resets the player and camera to their start state and recreates the actors from the templates.
// The player's tag and the camera's zone are carried over.
void OrlWorld::placePlayer(V3 start, std::int16_t angle, std::int16_t zone) {
    const std::int16_t keepTag = player.tag;
    playerStart = start;
    playerStartAngle = angle;
    counters[0] = 3;
    counters[1] = 6;  // health
    counters[2] = 6;  // maximum health

    // The tag is saved above because this assignment clears it along with every other field.
    player = OrlPlayer{};  // every field to its start value, the pose released
    player.tag = keepTag;
    player.pos = start;
    player.angle = angle;
    player.zone = zone;

    const std::uint16_t keepZone = camera.zone;
    camera = OrlCamera{};
    camera.zone = keepZone;
    // The eye and its saved copy both start at the camera chunk's position, or at the zero vector
    // when that chunk was missing.
    camera.eye = cameraStart;
    camera.eyeSave = cameraStart;

    actors.clear();
    actors.shrink_to_fit();
    // Templates from chunk type 8 get no actor, so actor indices can differ from template indices.
    // For templates of chunk types 7, 8 and 10, actors are made for templates 0 and 2.
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].chunkType != kSpawnableChunk)
            actors.push_back(makeActor(i));
    // Every actor starts active, as the identity list 0..n-1.
    activeActors.resize(actors.size());
    for (std::size_t i = 0; i < actors.size(); ++i)
        activeActors[i] = static_cast<std::uint32_t>(i);
    updateOrder.clear();
    // Zeroed before reserveActors so capacity is computed afresh from the rebuilt actor list.
    actorCapacity = 0;
    reserveActors();
}

}  // namespace tn::game
