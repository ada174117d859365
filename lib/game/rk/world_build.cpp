// Construction of the second game's world from a level container and its
// scene. The steps run in a fixed order; the ones that read level tables
// (sound set-up, header values, zones, point records, resource tables,
// message text) live here, the actor and model steps in the actor loader.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "data/aiff.h"
#include "data/endian.h"
#include "game/audio/sound_table.h"
#include "game/rk/actor_flags.h"
#include "game/rk/program_collect.h"
#include "game/rk/tag_fields.h"
#include "game/rk/world.h"
#include "game/rk/world_load.h"

namespace tn::game {

namespace {

// Section numbers in the level container: section 1 holds the chunk list that readSection1 parses,
// and sections 3 and 4 hold the sound bank and sound table that sound chunks slice into.
constexpr int kSection1 = 1;
constexpr int kSoundBankSection = 3;
constexpr int kSoundTableSection = 4;
// Languages run 0..6. The constructor turns any other value, whether from the caller or from a
// save block, into 0.
constexpr std::uint8_t kLanguageCount = 7;
// The section holding each language's speech: index = language.
constexpr std::array<int, kLanguageCount> kLanguageSections{6, 5, 7, 8, 9, 10, 11};
// Each language's entry in a per-language reference array is 8 bytes, so language L reads bytes
// 8L..8L+7. For example, language 2 needs a tag of at least 24 bytes.
constexpr std::size_t kLanguageRefSize = 8;

// Tag 22: bit 0x04 of byte 3 (the player-character bit of the kind flags)
// and of byte 5 (the pad-1 bit of the move flags).
constexpr std::size_t kPlayerMarkMinSize = 8;
// The same mask is tested on both bytes, and a chunk counts only when both bits are set.
constexpr std::uint8_t kPlayerMarkBit = 0x04;

// Zone model: u32 portal-list offset at 12, the zone box at 28..39.
constexpr std::size_t kZoneModelMinSize = 40;
// The offset at 12 is measured from the start of the zone model, and zero means the zone has no
// portal list.
constexpr std::size_t kZonePortalOffsetAt = 12;
// Three signed 16-bit corner values sit at 28, 30 and 32, then three unsigned sizes at 34, 36 and
// 38. That ends at byte 39, which is why the model must be at least 40 bytes.
constexpr std::size_t kZoneBoxAt = 28;
// Each portal record has a target byte at offset 3 and 6-byte points (three i16 values) from
// offset 4.
constexpr std::size_t kZonePortalSize = 36;
// Zone chunks whose index is 50 or more are skipped rather than rejected.
constexpr std::size_t kZoneCount = 50;

// Resource table: entries of 16 bytes from base + 18.
constexpr std::uint64_t kFrameTableFirst = 18;
// Record k of a frame table starts at base + 18 + 16k. For example, with base 4, record 2 starts
// at byte 54.
constexpr std::uint64_t kFrameRecordSize = 16;
// A shorter frame-pairs tag is treated as absent, because readResourceTables builds the list
// reference from byte 4 of the tag.
constexpr std::uint64_t kFramePairsMinTag = 12;  // u16 count, 2 bytes, an 8-byte reference

constexpr std::size_t kFirstFreeSlot = 17;  // slots 0..16 are never handed out
// slotLimit is the header's u16 at offset 6 plus this value, so a header value of 20 gives a limit
// of 25.
constexpr std::uint32_t kSlotLimitExtra = 5;
// Written into the first field of every message frame state whenever message text is loaded.
constexpr std::uint8_t kMessageIdle = 32;
// Both countdown variables start at 25 in every newly built world, whether or not a save block was
// given.
constexpr std::uint8_t kVarCountdownA = 102, kVarCountdownB = 103, kVarCountdownStart = 25;

// Save values of a world that got no save block.
constexpr std::uint8_t kFreshLives = 3;
// These values are used only when no save block is given; a given save block keeps its own lives
// and health.
constexpr std::uint8_t kFreshHealth = 6;

// An actor of this class that also has the camera-track move flag puts "camera track path" into
// unsupported.
constexpr std::uint16_t kCameraTrackClass = 14;

// Chunks the actor steps work on: placed entities and templates. Only these are checked for the
// player mark in firstPass.
bool isActorChunk(std::uint8_t type) {
    return rkIsPlacedEntity(type) || type == kRkChunkTemplate;
}

// A missing section becomes an empty span, so the sound steps slice no bytes instead of
// dereferencing null.
std::span<const std::uint8_t> spanOf(const std::vector<std::uint8_t>* bytes) {
    return bytes == nullptr ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(*bytes);
}

// The entry of language L in a per-language reference array, or nothing when
// the array does not reach it.
std::optional<std::span<const std::uint8_t>> languageRef(const RkTagValue& tag, std::uint8_t language) {
    const std::span<const std::uint8_t> v = tagBytes(tag);
    // The returned span starts at the language's entry and runs to the end of the array, so
    // callers reading a reference always have at least 8 bytes.
    const std::size_t at = std::size_t{language} * kLanguageRefSize;
    if (v.size() < at + kLanguageRefSize)
        return std::nullopt;
    return v.subspan(at);
}

// Stores the value little-endian at byte offset at of the save block, which needs room for two
// bytes from there.
void putU16(RkSaveData& save, std::size_t at, std::uint16_t v) {
    storeU16LE(&save[at], v);
}

// Writes the fixed direction masks two bytes apart from directionsAt, then the chosen preset's
// button masks from buttonsAt. This makes each player's pad map in the save follow the preset
// byte, whatever the save held before.
void putPadMap(RkSaveData& save, std::size_t directionsAt, std::size_t buttonsAt, std::uint8_t preset) {
    for (std::size_t i = 0; i < kRkDirectionMasks.size(); ++i)
        putU16(save, directionsAt + 2 * i, kRkDirectionMasks[i]);
    const auto& masks = rkButtonPreset(preset);
    for (std::size_t i = 0; i < masks.size(); ++i)
        putU16(save, buttonsAt + 2 * i, masks[i]);
}

// Steps that read the level's own tables, on one world and one load.
class WorldBuilder {
  public:
    // Holds only references, so the builder may be used only while the constructor's local load
    // exists.
    WorldBuilder(RkWorld& w, RkWorldLoad& load) : w_(w), load_(load) {}

    // Parses section 1 into the chunk list that firstPass, readZones and readMessageText all walk,
    // so it must run before them.
    void readSection1() {
        // Step 2 already failed for a container without section 1, with
        // "rk collision: no section 1", so the lookup cannot miss here.
        const std::vector<std::uint8_t>* bytes = load_.cache.find(kSection1);
        if (bytes == nullptr)
            throw FormatError("rk collision: no section 1");
        load_.section1 = parseRkSection1(bytes->data(), bytes->size(), kRkJSection);
    }

    // Needs load_.language to be set first, because the speech section is chosen by language; each
    // missing section yields an empty span.
    void readSoundSections() {
        load_.section3 = spanOf(load_.cache.find(kSoundBankSection));
        load_.section4 = spanOf(load_.cache.find(kSoundTableSection));
        load_.languageSection = spanOf(load_.cache.find(kLanguageSections[load_.language]));
    }

    // One walk over section 1 that does several jobs for each chunk: sound set-up, indexing by
    // asset id, the player mark, the resource map, header values, program collection and point
    // records. Sound chunks slice sections 3, 4 and the language section, so readSoundSections
    // must run first.
    void firstPass() {
        for (const RkChunk& c : load_.section1.chunks) {
            if (c.type == kRkChunkSound)
                readSoundChunk(c);
            const RkTagValue entity = c.findTag(kRkTagAssetId);
            const std::span<const std::uint8_t> id = tagBytes(entity);
            // emplace keeps the first chunk seen for a repeated asset id and ignores later ones.
            if (entity.present()) {
                if (c.type == kRkChunkTemplate)
                    load_.templateChunks.emplace(tagU16OrZero(id, 0), &c);
                else if (rkIsPlacedEntity(c.type))
                    load_.placedChunks.emplace(tagU16OrZero(id, 0), &c);
            }
            if (isActorChunk(c.type)) {
                const std::span<const std::uint8_t> flags = tagBytes(c.findTag(kRkTagFlags));
                // The last matching actor chunk decides tag22Flag: 1 for a template and 0 for a
                // placed entity. If no chunk matches, the value is left untouched.
                if (flags.size() >= kPlayerMarkMinSize && (flags[3] & kPlayerMarkBit) != 0 &&
                    (flags[5] & kPlayerMarkBit) != 0)
                    w_.tag22Flag = c.type == kRkChunkTemplate ? 1 : 0;
            }
            // Resources are keyed by the u16 at byte 2 of the asset id, with the kind taken from
            // the i16 at byte 0. A repeated key is overwritten, so the last asset chunk wins.
            if (c.type == kRkChunkAsset && entity.present())
                load_.resources[tagU16OrZero(id, 2)] =
                    RkResource{tagI16OrZero(id, 0), &c, c.findTag(kRkTagClip), c.findTag(kRkTagModel)};
            if (c.type == kRkChunkLevelHeader)
                readLevelHeader(c);
            // Program collection runs for every chunk type except templates and assets, including
            // sound, header and point chunks.
            if (c.type != kRkChunkTemplate && c.type != kRkChunkAsset)
                collectPrograms(c, nullptr, w_.programs);
            if (c.type == kRkChunkPoint)
                readPoint(c);
        }
    }

    // Each world chunk with both a zone number and a model reference fills zone slot index. A
    // later chunk with the same index resets the box and appends further portals to that zone.
    void readZones() {
        for (const RkChunk& c : load_.section1.chunks) {
            if (c.type != kRkChunkWorld)
                continue;
            const RkTagValue number = c.findTag(kRkTagZone);
            const RkTagValue modelRef = c.findTag(kRkTagModel);
            if (!number.present() || !modelRef.present())
                continue;
            const std::uint16_t index = tagU16OrZero(tagBytes(number), 0);
            if (index >= kZoneCount)
                continue;
            // Throws when the chunk's section is missing or the reference leaves it. A reference
            // under 2 bytes gives an empty view, which then fails the size check below.
            const ByteView model = load_.assetBytes(c, modelRef);
            if (model.size < kZoneModelMinSize)
                throw FormatError("rk world: zone model too short");
            const std::span<const std::uint8_t> m(model.data, static_cast<std::size_t>(model.size));
            Zone& zone = w_.zones[index];
            zone.present = 1;
            for (std::size_t i = 0; i < 3; ++i) {
                // For example, corner x, y and z come from bytes 28, 30 and 32, and the sizes from
                // 34, 36 and 38.
                zone.corner[i] = tagI16OrZero(m, kZoneBoxAt + 2 * i);
                zone.size[i] = tagU16OrZero(m, kZoneBoxAt + 6 + 2 * i);
            }
            readPortals(m, zone);
        }
    }

    // Relies on firstPass having filled load_.resources. Only resources with a sprite table or a
    // long enough frame-pairs tag get an entry.
    void readResourceTables() {
        for (const auto& [id, res] : load_.resources) {
            const RkTagValue table = res.chunk->findTag(kRkTagSprite);
            const RkTagValue pairs = res.chunk->findTag(kRkTagFramePairs);
            const bool hasPairs = pairs.present() && pairs.length >= kFramePairsMinTag;
            if (!table.present() && !hasPairs)
                continue;
            ResourceTable& entry = w_.resourceTables[id];
            entry.kind = res.kind;
            if (table.present())
                readFrameTable(*res.chunk, table, entry);
            if (hasPairs) {
                const ByteView list =
                    load_.assetBytes(*res.chunk, RkTagValue{pairs.data + 4, pairs.length - 4});
                // The count is clamped to the whole pairs the list actually holds. For example, a
                // count of 10 over a 7-byte list gives 3 pairs.
                const std::uint64_t n =
                    std::min<std::uint64_t>(tagU16OrZero(tagBytes(pairs), 0), list.size / 2);
                entry.frameList.reserve(entry.frameList.size() + static_cast<std::size_t>(n));
                for (std::uint64_t i = 0; i < n; ++i)
                    entry.frameList.emplace_back(list.data[2 * i], list.data[2 * i + 1]);
            }
            entry.programs = collectProgramList(*res.chunk);
        }
    }

    // If the first message chunk has neither text tag, or its array is too short for the language,
    // the world's text and frame states stay as they were.
    void readMessageText() {
        for (const RkChunk& c : load_.section1.chunks) {
            if (c.type != kRkChunkMessage)
                continue;
            RkTagValue refs = c.findTag(kRkTagMessageText);
            if (!refs.present())
                refs = c.findTag(kRkTagMessageTextB);
            if (const auto ref = languageRef(refs, load_.language)) {
                const ByteView text = load_.assetBytes(c, RkTagValue{ref->data(), ref->size()});
                w_.messageText.assign(text.data, text.data + text.size);
                for (auto& frame : w_.messageFrameState)
                    frame.first = kMessageIdle;
            }
            return;  // only the first message chunk counts
        }
    }

  private:
    // Each recognised tag replaces its audio table or bank, so a later tag of the same kind, in
    // this chunk or a later sound chunk, wins. Sound definitions are added instead of replaced.
    void readSoundChunk(const RkChunk& c) {
        WorldAudio& audio = w_.audio;
        for (const RkTag& t : c.tags) {
            const std::span<const std::uint8_t> value = tagBytes(t);
            switch (t.tag) {
                case kRkTagSoundDef:
                    audio.addSoundDef(value.data(), value.size());
                    break;
                case kRkTagSoundTable: {
                    // The tag's bytes locate a slice of section 4, and sectionSlice is given the
                    // span read in readSoundSections.
                    const ByteView b = sectionSlice(load_.section4, value);
                    audio.tableA = readSoundTable(b.data, static_cast<std::size_t>(b.size));
                    break;
                }
                case kRkTagSoundBank: {
                    const ByteView b = sectionSlice(load_.section3, value);
                    audio.bank = loadSoundBank(b.data, static_cast<std::size_t>(b.size), 1);
                    break;
                }
                case kRkTagSpeechTable:
                    // Speech references come from the per-language array and are sliced from the
                    // language's own section rather than from section 3 or 4.
                    if (const auto ref = languageRef({t.data, t.length}, load_.language)) {
                        const ByteView b = sectionSlice(load_.languageSection, *ref);
                        audio.tableB = readSoundTable(b.data, static_cast<std::size_t>(b.size));
                    }
                    break;
                case kRkTagSpeechBank:
                    if (const auto ref = languageRef({t.data, t.length}, load_.language)) {
                        const ByteView b = sectionSlice(load_.languageSection, *ref);
                        audio.speech = loadSoundBank(b.data, static_cast<std::size_t>(b.size), 1);
                    }
                    break;
                default:
                    break;
            }
        }
    }

    // Fields are read at fixed byte offsets inside each tag. Each tag is optional, and a missing
    // one leaves the world's earlier values in place.
    void readLevelHeader(const RkChunk& c) {
        if (const RkTagValue v = c.findTag(kRkTagHeaderWords); v.present()) {
            const std::span<const std::uint8_t> f = tagBytes(v);
            w_.edgeMask = tagU16OrZero(f, 12);
            w_.engineWordA = tagU16OrZero(f, 0);
            w_.engineWordB = tagU16OrZero(f, 10);
        }
        if (const RkTagValue v = c.findTag(kRkTagHeaderLimits); v.present()) {
            const std::span<const std::uint8_t> f = tagBytes(v);
            w_.proxyPoolSize = tagU16OrZero(f, 28);
            w_.activeLimit = tagI16OrZero(f, 12);
            w_.markLimit = tagI16OrZero(f, 32);
            w_.claimCount = tagU16OrZero(f, 30);
            w_.slotLimit = static_cast<std::int32_t>(tagU16OrZero(f, 6) + kSlotLimitExtra);
        }
    }

    // Every point chunk adds exactly one record, even when none of its tags are present.
    void readPoint(const RkChunk& c) {
        PointRecord p;
        const std::span<const std::uint8_t> pos = tagBytes(c.findTag(kRkTagPosition));
        // Position components are read 4 bytes apart, while angles and box values are read 2 bytes
        // apart.
        p.position = {tagI16OrZero(pos, 0), tagI16OrZero(pos, 4), tagI16OrZero(pos, 8)};
        const std::span<const std::uint8_t> ang = tagBytes(c.findTag(kRkTagAngles));
        const std::span<const std::uint8_t> box = tagBytes(c.findTag(kRkTagBoxHigh));
        for (std::size_t i = 0; i < 3; ++i)
            p.angles[i] = tagI16OrZero(ang, 2 * i);
        p.width = tagI16OrZero(box, 0);
        p.height = tagI16OrZero(box, 2);
        p.depth = tagI16OrZero(box, 4);
        const std::span<const std::uint8_t> flags = tagBytes(c.findTag(kRkTagFlags));
        // The flags tag holds two 32-bit fields: the first is kept as a signed value, the second
        // as raw bits.
        p.flags = static_cast<std::int32_t>(tagU32HalvesOrZero(flags, 0));
        p.bits = tagU32HalvesOrZero(flags, 4);
        collectPointPrograms(c, p.programs);
        w_.points.push_back(std::move(p));
    }

    void readPortals(std::span<const std::uint8_t> m, Zone& zone) {
        const std::uint64_t at = tagU32HalvesOrZero(m, kZonePortalOffsetAt);
        if (at == 0)
            return;
        const std::uint64_t size = m.size();
        // Checks that the 4-byte count fits in the model and, below, that count whole 36-byte
        // records fit after it. For example, a 100-byte model with the list at 40 has 56 bytes
        // past the count, which is room for one record.
        if (at > size || size - at < 4)
            throw FormatError("rk world: zone portal list outside its model");
        const std::uint64_t count = tagU32HalvesOrZero(m, at);
        if (count > (size - at - 4) / kZonePortalSize)
            throw FormatError("rk world: zone portal list outside its model");
        // Every record lies inside the model; the total over all chunks is
        // held to the level's budget.
        const std::uint64_t kept = portalsAllowed(count);
        zone.portals.reserve(zone.portals.size() + static_cast<std::size_t>(kept));
        for (std::uint64_t k = 0; k < kept; ++k) {
            const std::uint64_t r = at + 4 + k * kZonePortalSize;
            ZonePortal portal;
            // Byte 3 of each record is read as a signed target.
            portal.target = static_cast<std::int8_t>(tagU8OrZero(m, r + 3));
            for (std::size_t i = 0; i < portal.points.size(); ++i) {
                const std::uint64_t q = r + 4 + 6 * i;
                portal.points[i] = {tagI16OrZero(m, q), tagI16OrZero(m, q + 2), tagI16OrZero(m, q + 4)};
            }
            zone.portals.push_back(portal);
        }
    }

    // Several zone chunks may name one model: without a cap, N chunks that
    // each name a model of M portals would make N·M records from N + M
    // bytes of level. A level's portal records cannot outnumber the bytes of
    // its sections over the record size; past that, portals are dropped and
    // the drop is reported in `unsupported`.
    std::uint64_t portalsAllowed(std::uint64_t count) {
        // The budget is computed once, at the first portal list, from the summed actual sizes of
        // all container sections, and every later zone then draws on it. For example, 3600 bytes
        // allow 100 portal records in total.
        if (!portalBudget_) {
            std::uint64_t bytes = 0;
            for (const BzeSection& s : load_.file.sections)
                bytes += s.actualSize;
            portalBudget_ = bytes / kZonePortalSize;
        }
        const std::uint64_t n = std::min(count, *portalBudget_);
        *portalBudget_ -= n;
        if (n < count)
            w_.unsupported.insert("zone portals past the level's size");
        return n;
    }

    // The asset starts with a table base at 4, and a u16 record count sits at base + 2.
    void readFrameTable(const RkChunk& c, const RkTagValue& ref, ResourceTable& entry) {
        const ByteView asset = load_.assetBytes(c, ref);
        const std::span<const std::uint8_t> a(asset.data, static_cast<std::size_t>(asset.size));
        // The base is a 32-bit field at 4 (its low half only for 6 or 7 bytes).
        const std::uint64_t base = a.size() >= 6 ? tagU32HalvesOrZero(a, 4) : 0;
        // The count at base + 2 must lie inside the asset; otherwise the entry gets no frames and
        // no zero-frame count.
        if (a.size() < base + 4)
            return;
        const std::uint64_t count = tagU16OrZero(a, base + 2);
        // A record that starts past the asset's end reads as all zero; only
        // their number is kept, so a tiny asset claiming 65535 records costs
        // no memory.
        std::uint64_t k = 0;
        for (; k < count; ++k) {
            const std::uint64_t r = base + kFrameTableFirst + k * kFrameRecordSize;
            // The loop stops at the first record whose start lies outside the asset, and every
            // later record is counted below.
            if (r >= a.size())
                break;
            entry.frames.push_back(
                {tagU16OrZero(a, r), tagU16OrZero(a, r + 4), tagU16OrZero(a, r + 6), tagU16OrZero(a, r + 8)});
        }
        // Counts the records that were not read. For example, a count of 5 with two records inside
        // the asset adds 3.
        entry.zeroFrames += static_cast<std::uint32_t>(count - k);
    }

    RkWorld& w_;
    RkWorldLoad& load_;
    // Stays empty until the first zone with a portal list is read.
    std::optional<std::uint64_t> portalBudget_;
};

}  // namespace

// Resolves a tag reference to bytes of the chunk's own section. It throws when the section is
// missing or the range leaves it, and a reference under 2 bytes gives a zero-length view at the
// section's start.
ByteView RkWorldLoad::assetBytes(const RkChunk& chunk, const RkTagValue& ref) {
    const std::vector<std::uint8_t>* section = cache.find(chunk.section);
    if (section == nullptr)
        throw FormatError(fmt::format("rk world: section {} absent", chunk.section));
    const std::span<const std::uint8_t> v = tagBytes(ref);
    if (v.size() < 2)
        return {section->data(), 0};
    const SectionRef r = readSectionRef(v);
    // The test is written as a subtraction so that offset + size is never computed and cannot
    // overflow.
    if (r.offset > section->size() || section->size() - r.offset < r.size)
        throw FormatError("rk world: asset outside its section");
    return {section->data() + r.offset, r.size};
}

// Works only during construction; once construction ends, load_ is null and every call throws.
ByteView RkWorld::assetBytes(const RkChunk& chunk, const RkTagValue& ref) {
    if (load_ == nullptr)
        throw FormatError(fmt::format("rk world: section {} absent", chunk.section));
    return load_->assetBytes(chunk, ref);
}

RkWorld::~RkWorld() = default;

RkWorld::RkWorld(const BzeFile& level, const Scene* scene, const RkSaveData* saveBlock, int language)
    : RkWorld(Blank{}) {
    // A shared empty scene, so the later steps can read scene fields without null checks.
    static const Scene kNoScene;
    if (scene == nullptr)
        scene = &kNoScene;
    RkWorldLoad load(level, scene);
    load_ = &load;
    // The load and everything decoded for it go when construction ends; the
    // world keeps no pointer into them.
    struct Detach {
        RkWorld* w;
        // Runs both on normal return and when a step throws, so load_ never outlives the local
        // load.
        ~Detach() { w->load_ = nullptr; }
    } detach{this};
    WorldBuilder b(*this, load);

    collision = RkCollision::load(level);
    b.readSection1();
    std::uint8_t lang = static_cast<std::uint8_t>(language & 0xff);
    // A save block's language byte overrides the language argument.
    if (saveBlock != nullptr)
        lang = (*saveBlock)[kRkSaveLanguage];
    load.language = lang < kLanguageCount ? lang : 0;
    b.readSoundSections();
    audio.secondGame = true;
    audio.masterVolume = 128;
    b.firstPass();
    b.readZones();
    b.readResourceTables();
    // Slots 0..16 are marked used before any actor is loaded.
    slotsUsed.assign(kFirstFreeSlot, true);

    RkActorLoad actorLoad{*scene, load.placedChunks, load.templateChunks, load.resources,
                          [&load](const RkChunk& c, RkTagValue ref) { return load.assetBytes(c, ref); }};
    // found records whether each of the two required entities was seen; the check waits until
    // slotsUsed has been sized.
    const std::array<bool, 2> found = loadPlacedActors(load.section1, actorLoad);

    // Grows slotsUsed with free slots up to slotLimit and never shrinks it. For example, a limit
    // of 25 over 17 entries adds slots 17..24 as free.
    if (slotLimit != kSlotLimitUnset && slotLimit > 0 &&
        slotsUsed.size() < static_cast<std::size_t>(slotLimit))
        slotsUsed.resize(static_cast<std::size_t>(slotLimit), false);
    if (!found[0] || !found[1])
        throw FormatError("rk world: Lepo (id 2) and Vork (id 3) entities required");
    for (auto& [id, program] : programs)
        linkScriptJumps(program);

    buildTemplates(actorLoad);
    // Template chains empty and refill the world programs they meet after
    // the linking above; they are linked again so that every program of the
    // world has its jumps set (linking is idempotent).
    for (auto& [id, program] : programs)
        linkScriptJumps(program);
    // Copies each resource's kind into the world, because load.resources is gone once construction
    // ends.
    for (const auto& [id, res] : load.resources)
        resourceKinds[id] = res.kind;
    loadEntityResources(load.section1, actorLoad);
    loadKindTwelveModels(actorLoad);
    loadAllVariants(actorLoad);

    const auto tracksCamera = [](const RkActor& a) {
        return a.actorClass == kCameraTrackClass && (a.moveFlags & kRkMoveCameraTrack) != 0;
    };
    // Both players and every template are checked; a single match is enough to record the feature.
    bool track = tracksCamera(players[0]) || tracksCamera(players[1]);
    for (const auto& [key, t] : actorTemplates)
        track = track || tracksCamera(t);
    if (track)
        unsupported.insert("camera track path");

    b.readMessageText();

    // Slots past the scene's texture list are treated like a negative slot.
    textureSizes.reserve(scene->textureSlotsB.size());
    // Builds one size per entry of textureSlotsB, in order, so a slot's index keeps lining up with
    // its size.
    for (const std::int32_t slot : scene->textureSlotsB) {
        if (slot < 0 || static_cast<std::uint64_t>(slot) >= scene->textures.size()) {
            // For example, slot -1, or a slot equal to the texture count, gets a 1 by 1 size.
            textureSizes.push_back({1, 1});
        } else {
            const Texture& t = scene->textures[static_cast<std::size_t>(slot)];
            textureSizes.push_back({static_cast<std::int16_t>(t.width), static_cast<std::int16_t>(t.height)});
        }
    }

    if (saveBlock != nullptr) {
        save = *saveBlock;
    } else {
        save[kRkSaveFresh] = 1;
        save[kRkSaveLives] = kFreshLives;
        save[kRkSaveHealthP1] = kFreshHealth;
        save[kRkSaveHealthP2] = kFreshHealth;
    }
    // Written back, so the save always holds the clamped language that was actually loaded.
    save[kRkSaveLanguage] = load.language;
    putPadMap(save, kRkSaveDirectionsP1, kRkSaveButtonMapP1, save[kRkSavePresetP1]);
    putPadMap(save, kRkSaveDirectionsP2, kRkSaveButtonMapP2, save[kRkSavePresetP2]);

    // Player health always comes from the save, which is either the given block or the fresh
    // values above.
    players[0].health = save[kRkSaveHealthP1];
    players[1].health = save[kRkSaveHealthP2];
    varBank.set(kVarCountdownA, kVarCountdownStart);
    varBank.set(kVarCountdownB, kVarCountdownStart);
    musicSaveByte = save[kRkSaveMusic];
    // The Vork option bit picks player 1 for both tickPlayer and activePlayer; otherwise both are
    // 0.
    tickPlayer = activePlayer = (save[kRkSaveOptions] & kRkOptionVork) != 0 ? 1 : 0;
}

}  // namespace tn::game
