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
#include "data/level_script.h"
#include "game/audio/sound_table.h"
#include "game/orl/section_slice.h"
#include "game/orl/tag_value.h"
#include "game/orl/world.h"
#include "scene/orl/sprite_model.h"

namespace tn::game {
namespace {

using orl::TagValue;

constexpr int kScriptSection = 1;
constexpr int kBankSection = 3;
constexpr int kDataSection = 4;
constexpr std::array<int, kOrlLanguages> kLanguageSection = {6, 5, 7, 8, 9, 10};

constexpr std::size_t kLanguagePairsSize = 48;  // six {offset, length} pairs
constexpr std::uint8_t kPlayerClass = 1;        // tag 0x13 byte of the player entity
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

std::span<const std::uint8_t> valueOf(const LevelScriptTag& t) {
    return {t.value.data(), t.value.size()};
}

const LevelScriptTag* firstTag(const LevelScriptEntry& e, std::uint8_t tag) {
    for (const LevelScriptTag& t : e.tags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

std::vector<std::uint8_t> sectionBytes(const BzeFile& level, int id) {
    const int index = level.findSection(id);
    if (index < 0)
        return {};
    return level.sectionData(static_cast<std::size_t>(index));
}

OrlStateRecord readState(const TagValue& v) {
    OrlStateRecord s;
    s.id = v.i16(0);
    for (std::size_t k = 0; k < kOrlStateSteps; ++k)
        s.steps[k] = v.i16(2 + 2 * k);
    return s;
}

OrlStepRecord readStep(const TagValue& v) {
    OrlStepRecord s;
    s.id = v.u16(0);
    s.animId = v.u16(2);
    s.animMode = v.u16(4);
    s.ruleId = v.i16(8);
    s.flagsA = v.u32(12);
    s.flagsB = v.u32(16);
    s.speed = v.i16(20);
    s.value = v.u16(22);
    s.rate = v.i16(24);
    s.amplitude = v.i16(26);
    s.playerState = v.i16(28);
    return s;
}

OrlRuleRecord readRule(const TagValue& v) {
    OrlRuleRecord r;
    r.id = v.i16(0);
    r.secondId = v.i16(2);
    r.flagsMask = v.u32(4);
    r.flags2Mask = v.u32(8);
    for (std::size_t k = 0; k < r.script.size(); ++k)
        r.script[k] = v.u8(12 + k);
    r.ruleFlags = v.u32(20);
    r.valueA = v.u32(24);
    r.valueB = v.u32(28);
    return r;
}

OrlPartRecord readPartRecord(const TagValue& v) {
    OrlPartRecord p;
    p.id = v.i16(0);
    p.action = v.u8(2);
    p.mode = v.u8(3);
    p.frame = v.u16(4);
    for (std::size_t k = 0; k < 4; ++k)
        p.script[k] = v.u8(6 + k);
    // Bytes 10 and 11 widened to 16 bits each, little-endian.
    p.script[4] = v.u8(10);
    p.script[5] = 0;
    p.script[6] = v.u8(11);
    p.script[7] = 0;
    return p;
}

OrlPlayerStep readPlayerStep(const TagValue& v) {
    OrlPlayerStep s;
    s.id = v.i16(0);
    s.animation = v.i16(2);
    s.animMode = v.i16(4);
    s.moveFlags = v.u32(8);
    s.modeFlags = v.u32(12);
    s.moves = v.i16(16);
    s.speed = v.i16(18);
    s.jumpHeight = v.i16(20);
    s.jumpRate = v.i16(22);
    return s;
}

// Four zero bytes, then the 24 tag bytes with value bytes 6..7 and 16..17
// exchanged.
void appendPlayerStepBlock(std::vector<std::uint8_t>& out, const TagValue& v) {
    std::array<std::uint8_t, kOrlPlayerStepBlock> b{};
    for (std::size_t k = 0; k < 24; ++k)
        b[4 + k] = v.u8(k);
    std::swap(b[4 + 6], b[4 + 16]);
    std::swap(b[4 + 7], b[4 + 17]);
    out.insert(out.end(), b.begin(), b.end());
}

OrlPlayerMove readPlayerMove(const TagValue& v) {
    OrlPlayerMove m;
    m.group = v.i16(0);
    m.buttonsAll = v.u16(2);
    m.buttonsAny = v.u16(4);
    m.heldAction = v.i16(6);
    m.next = v.i16(8);
    for (std::size_t k = 0; k < m.script.size(); ++k)
        m.script[k] = v.u8(10 + k);
    m.polarity = v.i16(20);
    m.heldMask = v.u32(24);
    m.ridingMask = v.u32(28);
    m.flagMask = v.u32(32);
    m.statusMask = v.u32(36);
    return m;
}

// The construction-time tables of the model descriptors (chunk 0x22).
struct Descriptors {
    std::map<std::uint16_t, std::int16_t> kind;
    std::map<std::uint16_t, std::vector<SpritePart>> spriteParts;
    std::set<std::uint16_t> spriteModels;
    std::map<std::uint16_t, OrlTemplatePart> parts;
    std::map<std::uint16_t, OrlFlipbook> flipbooks;
};

// A template with the reference list (tags 0x0f) it had in its chunk.
struct PendingTemplate {
    std::vector<std::int16_t> refs;
};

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
    std::vector<std::uint8_t> section1_, section3_, section4_, languageSection_;
    bool hasSection3_ = false;
    std::map<std::uint32_t, const SceneActor*> sceneActors_;
    Descriptors d_;
    std::vector<PendingTemplate> pending_;
    bool havePlayer_ = false;
    std::vector<std::int16_t> playerRefs_;
};

const SceneActor* Builder::sceneActorAt(std::int32_t offset) const {
    const auto it = sceneActors_.find(static_cast<std::uint32_t>(offset));
    return it == sceneActors_.end() ? nullptr : it->second;
}

void Builder::run() {
    const int s1 = level_.findSection(kScriptSection);
    const int s4 = level_.findSection(kDataSection);
    if (s1 < 0 || s4 < 0)
        throw FormatError("OrlWorld: needs sections 1 and 4");
    section1_ = level_.sectionData(static_cast<std::size_t>(s1));
    section4_ = level_.sectionData(static_cast<std::size_t>(s4));
    const LevelScript script = parseLevelScript(section1_.data(), section1_.size(), 0);

    if (w_.scene != nullptr)
        for (const SceneActor& a : w_.scene->actors)
            sceneActors_[a.source] = &a;  // a later actor of the same chunk wins

    hasSection3_ = level_.findSection(kBankSection) >= 0;
    section3_ = sectionBytes(level_, kBankSection);
    languageSection_ = sectionBytes(level_, kLanguageSection[w_.language]);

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
                        const TagValue v(valueOf(t));
                        w_.musicZones.push_back({v.u8(0), v.u8(1), v.u8(2)});
                    }
                break;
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
    postPass();

    if (!havePlayer_)
        throw FormatError("OrlWorld: no player entity (tag 0x13 == 1)");
    if (w_.heightfield.zones.empty())
        throw FormatError("OrlWorld: no chunk 0x36 collision heightfield");
    const auto state1 = std::find_if(w_.playerStates.begin(), w_.playerStates.end(),
                                     [](const OrlPlayerState& s) { return s.id == 1; });
    const bool stepFound = state1 != w_.playerStates.end() &&
                           std::any_of(w_.playerSteps.begin(), w_.playerSteps.end(),
                                       [&](const OrlPlayerStep& s) { return s.id == state1->steps[0]; });
    if (!stepFound)
        throw FormatError("OrlWorld: player tables lack state 1");
}

void Builder::sounds(const LevelScriptEntry& e) {
    const std::span<const std::uint8_t> s3(section3_), s4(section4_), lang(languageSection_);
    for (const LevelScriptTag& t : e.tags) {
        const std::span<const std::uint8_t> v = valueOf(t);
        switch (t.tag) {
            case 0x04:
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

void Builder::entity(const LevelScriptEntry& e) {
    const LevelScriptTag* cls = firstTag(e, 0x13);
    const bool isPlayer =
        cls != nullptr && TagValue(valueOf(*cls)).u8(0) == kPlayerClass && e.type != kSpawnableChunk;
    if (isPlayer) {
        if (!havePlayer_)
            playerEntity(e);  // a second player entity is skipped entirely
        return;
    }
    templateEntity(e);
}

void Builder::playerEntity(const LevelScriptEntry& e) {
    havePlayer_ = true;
    const auto first = [&](std::uint8_t tag) -> std::optional<TagValue> {
        if (const LevelScriptTag* t = firstTag(e, tag))
            return TagValue(valueOf(*t));
        return std::nullopt;
    };
    if (const LevelScriptTag* t = firstTag(e, 0x10)) {
        const std::span<const std::uint8_t> v = valueOf(*t);
        w_.playerStart = tagV3(&v);
    } else {
        w_.playerStart = tagV3(nullptr);
    }
    w_.playerStartAngle = first(0x11) ? first(0x11)->i16(2) : std::int16_t{0};
    if (auto v = first(0x27))
        w_.player.tag = v->i16(0);
    if (auto v = first(0x1f))
        w_.player.zone = v->u8(0);
    if (auto v = first(0x46))
        w_.playerDrawParam = v->i16(0);
    if (auto v = first(0x38))
        w_.contactMargin = v->i16(0);
    if (const SceneActor* a = sceneActorAt(e.offset);
        a != nullptr && a->modelIndex < w_.scene->actorModels.size())
        w_.playerModel = &w_.scene->actorModels[a->modelIndex];

    for (const LevelScriptTag& t : e.tags) {
        const TagValue v(valueOf(t));
        switch (t.tag) {
            case 0x0f:
                playerRefs_.push_back(v.i16(0));
                break;
            case 0x1c:
            case 0x42:
                w_.defaultPlayerTop = v.i16(2);
                break;
            case 0x32:
                w_.playerStates.push_back(readState(v));
                break;
            case 0x34:
                w_.playerSteps.push_back(readPlayerStep(v));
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

void Builder::templateEntity(const LevelScriptEntry& e) {
    OrlTemplate t;
    PendingTemplate p;
    t.chunkType = e.type;
    if (const LevelScriptTag* cls = firstTag(e, 0x13))
        t.actorType = TagValue(valueOf(*cls)).u8(0);
    for (const LevelScriptTag& tag : e.tags) {
        const TagValue v(valueOf(tag));
        switch (tag.tag) {
            case 0x27:
                t.tag = v.i16(0);
                break;
            case 0x10:
                t.position = {v.i32(0), v.i32(4), v.i32(8)};
                break;
            case 0x11:
                t.angles = {v.i16(0), v.i16(2), v.i16(4)};
                break;
            case 0x12:
                t.scale = {v.i32(0), v.i32(4), v.i32(8)};
                break;
            case 0x16:
                t.flags = v.u32(0);
                t.options = v.u32(4);
                // Only what the chunk and the script have shown so far counts: the
                // reference ids before this tag and descriptors before this chunk.
                if (!p.refs.empty() && d_.spriteModels.count(static_cast<std::uint16_t>(p.refs.front())) != 0)
                    t.flags |= kSpriteFlag;
                break;
            case 0x15:
                t.classByte = v.u8(0);
                break;
            case 0x1e:
                t.param = v.i16(0);
                break;
            case 0x1d:
                t.param2 = v.i16(0);
                break;
            case 0x1b:
                t.box[0] = v.i16(0);
                t.box[1] = v.i16(2);
                t.box[2] = v.i16(4);
                break;
            case 0x1c:
            case 0x42:
                t.box[3] = v.i16(0);
                t.box[4] = v.i16(2);
                t.box[5] = v.i16(4);
                t.radius = tag.tag == 0x1c ? v.u16(6) : std::uint16_t{0};
                break;
            case 0x38:
                t.margin = v.i16(0);
                break;
            case 0x3a:
                t.cull = {v.u16(0), v.u16(2)};
                break;
            case 0x1f:
                t.zone = v.u8(0);
                break;
            case 0x46:
                t.drawParam = v.i16(0);
                break;
            case 0x0b:
                t.textureId = v.u16(0);
                break;
            case 0x0f:
                p.refs.push_back(v.i16(0));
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
    if (const SceneActor* a = sceneActorAt(e.offset);
        a != nullptr && a->modelIndex < w_.scene->actorModels.size()) {
        // A scene built from another level may name models it does not have;
        // such a template is left without a model.
        t.modelIndex = static_cast<std::int32_t>(a->modelIndex);
        t.animId = static_cast<std::uint16_t>(a->animId);
    }
    w_.templates.push_back(std::move(t));
    pending_.push_back(std::move(p));
}

void Builder::trigger(const LevelScriptEntry& e) {
    OrlTrigger t;
    if (const LevelScriptTag* g = firstTag(e, 0x10)) {
        const TagValue v(valueOf(*g));
        t.x = v.i32(0);
        t.y = v.i32(4);
        t.z = v.i32(8);
    }
    if (const LevelScriptTag* g = firstTag(e, 0x11))
        t.angle = TagValue(valueOf(*g)).i16(2);
    if (const LevelScriptTag* g = firstTag(e, 0x1c)) {
        const TagValue v(valueOf(*g));
        t.width = v.i16(0);
        t.height = v.i16(2);
        t.depth = v.i16(4);
    }
    if (const LevelScriptTag* g = firstTag(e, 0x1f))
        t.zone = TagValue(valueOf(*g)).u8(0);
    if (const LevelScriptTag* g = firstTag(e, 0x16))
        t.flags = TagValue(valueOf(*g)).u32(0);
    for (const LevelScriptTag& g : e.tags)
        if (g.tag == 0x33) {
            OrlTriggerAction a;
            const TagValue v(valueOf(g));
            for (std::size_t k = 0; k < a.bytes.size(); ++k)
                a.bytes[k] = v.u8(k);
            t.actions.push_back(a);
        }
    w_.triggers.push_back(std::move(t));
}

void Builder::descriptor(const LevelScriptEntry& e) {
    const LevelScriptTag* head = firstTag(e, 0x27);
    if (head == nullptr)
        return;
    const TagValue hv(valueOf(*head));
    const std::int16_t kind = hv.i16(0);
    const std::uint16_t id = hv.u16(2);
    d_.kind[id] = kind;

    if (const LevelScriptTag* sprite = firstTag(e, 0x40)) {
        const TagValue v(valueOf(*sprite));
        d_.spriteParts[id] = parseSpriteModel(section4_.data(), section4_.size(), v.u32(0), v.u32(4));
    }
    std::uint8_t lastBlockTag = 0;
    auto list = std::make_shared<OrlPartList>();
    for (const LevelScriptTag& t : e.tags) {
        if (t.tag == 0x24 || t.tag == 0x25 || t.tag == 0x3f || t.tag == 0x40)
            lastBlockTag = t.tag;
        const TagValue v(valueOf(t));
        if (t.tag == 0x28)
            list->colours.push_back({v.u8(0), v.u8(1), v.u8(2), 0});
        else if (t.tag == 0x0d)
            list->records.push_back(readPartRecord(v));
    }
    if (lastBlockTag == 0x40)
        d_.spriteModels.insert(id);
    if (!list->colours.empty() || !list->records.empty())
        d_.parts[id] = OrlTemplatePart{kind, std::move(list)};

    if (const LevelScriptTag* fb = firstTag(e, 0x3f)) {
        const TagValue v(valueOf(*fb));
        const std::uint64_t count = v.u16(0);
        const std::uint64_t offset = v.u32(4);
        const std::uint64_t size = section4_.size();
        if (offset > size || (size - offset) / 2 < count)
            throw FormatError("OrlWorld: flipbook list outside section 4");
        auto frames = std::make_shared<std::vector<std::uint16_t>>();
        frames->reserve(count);
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::size_t at = static_cast<std::size_t>(offset + 2 * k);
            frames->push_back(static_cast<std::uint16_t>(section4_[at] | (section4_[at + 1] << 8)));
        }
        d_.flipbooks[id] = OrlFlipbook{kind, std::move(frames)};
    }
}

void Builder::ground(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x37);
    if (t == nullptr)
        return;
    const TagValue v(valueOf(*t));
    const std::uint64_t offset = v.u32(0);
    const std::uint64_t length = v.u32(4);
    if (offset > section4_.size() || section4_.size() - offset < length)
        throw FormatError("OrlWorld: chunk 0x36 block outside section 4");
    w_.heightfield = parseHeightfield(section4_.data() + offset, static_cast<std::size_t>(length));
}

void Builder::camera(const LevelScriptEntry& e) {
    if (const LevelScriptTag* t = firstTag(e, 0x2b)) {
        const std::span<const std::uint8_t> v = valueOf(*t);
        w_.cameraStart = tagV3(&v);
    }
    if (const LevelScriptTag* t = firstTag(e, 0x3c))
        w_.heightLimit = TagValue(valueOf(*t)).i16(0);
}

void Builder::replay(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x48);
    if (t == nullptr)
        return;
    const auto b = sectionSlice(std::span<const std::uint8_t>(section3_), valueOf(*t), false, w_.language);
    if (b.size() < 2)
        return;
    w_.replayInput.reserve(w_.replayInput.size() + b.size() / 2);
    for (std::size_t k = 0; k + 1 < b.size(); k += 2)
        w_.replayInput.push_back(static_cast<std::uint16_t>(b[k] | (b[k + 1] << 8)));
}

void Builder::text(const LevelScriptEntry& e) {
    const LevelScriptTag* t = firstTag(e, 0x4a);
    if (!hasSection3_ || t == nullptr)
        return;
    const TagValue v(valueOf(*t));
    const std::uint64_t offset = v.u32(w_.language * 8u);
    const std::uint64_t length = v.u32(w_.language * 8u + 4);
    if (offset > section3_.size() || section3_.size() - offset < length)
        throw FormatError("OrlWorld: chunk 0x49 text outside section 3");
    const auto from = section3_.begin() + static_cast<std::ptrdiff_t>(offset);
    w_.messageText.assign(from, from + static_cast<std::ptrdiff_t>(length));
}

void Builder::postPass() {
    for (std::size_t i = 0; i < w_.templates.size(); ++i) {
        OrlTemplate& t = w_.templates[i];
        const std::vector<std::int16_t>& refs = pending_[i].refs;
        for (const std::int16_t ref : refs) {
            const auto id = static_cast<std::uint16_t>(ref);
            if (const auto fb = d_.flipbooks.find(id); fb != d_.flipbooks.end())
                t.flipbooks.push_back(fb->second);
            if (const auto part = d_.parts.find(id); part != d_.parts.end())
                t.parts.push_back(part->second);
        }
        // Only the first id whose descriptor is a sprite kind is considered.
        for (const std::int16_t ref : refs) {
            const auto id = static_cast<std::uint16_t>(ref);
            const auto k = d_.kind.find(id);
            if (k == d_.kind.end() || k->second != kSpriteDescriptorKind)
                continue;
            const auto sp = d_.spriteParts.find(id);
            if (sp != d_.spriteParts.end() && !sp->second.empty()) {
                t.spriteModelId = id;
                t.spritePartCount =
                    static_cast<std::uint16_t>(std::min<std::size_t>(sp->second.size(), 0xffff));
                t.spriteWidth = sp->second.front().entryWord12;
                t.spriteHeight = sp->second.front().entryWord14;
            }
            break;
        }
    }
    for (const std::int16_t ref : playerRefs_)
        if (const auto part = d_.parts.find(static_cast<std::uint16_t>(ref)); part != d_.parts.end())
            w_.playerParts.push_back(part->second);
}

}  // namespace

std::span<const std::uint8_t> sectionSlice(std::span<const std::uint8_t> section,
                                           std::span<const std::uint8_t> value, bool byLanguage,
                                           unsigned language) {
    if (value.size() < 4)
        return section.first(0);
    const TagValue v(value);
    std::size_t at = 0;
    if (byLanguage && value.size() >= kLanguagePairsSize && language < kOrlLanguages)
        at = language * 8u;
    const std::uint64_t offset = v.u32(at);
    const std::uint64_t length = v.has(at + 4, 4) ? v.u32(at + 4) : 0;
    if (offset > section.size() || section.size() - offset < length)
        return {};
    return section.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

V3 tagV3(const std::span<const std::uint8_t>* value) {
    if (value == nullptr)
        return {};
    const TagValue v(*value);
    return {v.i32(0), v.i32(4), v.i32(8)};
}

OrlWorld::OrlWorld(const BzeFile& level, const Scene* sceneArg, unsigned languageArg) {
    reset();
    scene = sceneArg;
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

void OrlWorld::placePlayer(V3 start, std::int16_t angle, std::int16_t zone) {
    const std::int16_t keepTag = player.tag;
    playerStart = start;
    playerStartAngle = angle;
    counters[0] = 3;
    counters[1] = 6;  // health
    counters[2] = 6;  // maximum health

    player = OrlPlayer{};  // every field to its start value, the pose released
    player.tag = keepTag;
    player.pos = start;
    player.angle = angle;
    player.zone = zone;

    const std::uint16_t keepZone = camera.zone;
    camera = OrlCamera{};
    camera.zone = keepZone;
    camera.eye = cameraStart;
    camera.eyeSave = cameraStart;

    actors.clear();
    actors.shrink_to_fit();
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].chunkType != kSpawnableChunk)
            actors.push_back(makeActor(i));
    activeActors.resize(actors.size());
    for (std::size_t i = 0; i < actors.size(); ++i)
        activeActors[i] = static_cast<std::uint32_t>(i);
    updateOrder.clear();
    actorCapacity = 0;
    reserveActors();
}

}  // namespace tn::game
