// The sound record as a world fills it (definitions, tables, banks) and the
// requests its logic makes: start, stop, release and the playing test.
#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "game/audio/world_audio.h"
#include "support/aiff_writer.h"
#include "support/sound_table_writer.h"

namespace tn::game {
namespace {

using testing::makeBank;
using testing::makeSound;
using Bytes = std::vector<std::uint8_t>;

TEST(SoundDef, DecodesBothRecordForms) {
    // In the second game's record, the second field times 16 plus the third gives the table index,
    // 3 * 16 + 15 = 63.
    const SoundDef rk{-2, 3, 15, 0x4612, 0x1234, 0x0180, 0x2000};
    WorldAudio second(true);
    Bytes record = test::soundDefRecord(rk, true);
    ASSERT_EQ(record.size(), kRkSoundDefSize);
    // addSoundDef reads only the first kRkSoundDefSize bytes of a longer record.
    record.push_back(0xee);  // a longer record: the surplus is not read
    second.addSoundDef(record.data(), record.size());
    ASSERT_EQ(second.defs.size(), 1u);
    EXPECT_EQ(second.defs[0], rk);
    EXPECT_EQ(second.defs[0].tableIndex(), 3u * 16 + 15);

    // The first game's record has 8-bit volume and chance and no range.
    WorldAudio first(false);
    record = test::soundDefRecord(rk, false);
    ASSERT_EQ(record.size(), kOrlSoundDefSize);
    first.addSoundDef(record.data(), record.size());
    ASSERT_EQ(first.defs.size(), 1u);
    // Only the low byte of volume and chance is kept (0x1234 gives 0x34, 0x0180 gives 0x80), and
    // the range stays 0.
    EXPECT_EQ(first.defs[0], (SoundDef{-2, 3, 15, 0x4612, 0x34, 0x80, 0}));
}

TEST(SoundDef, IgnoresShortRecordsAndRecordsPastTheLimit) {
    struct Case {
        bool secondGame;
        std::size_t recordSize;
        std::size_t limit;
    };
    // Record sizes are 8 bytes in the first game and 12 in the second; the limits are 128 and 162
    // definitions.
    for (const Case c : {Case{false, 8, 128}, Case{true, 12, 162}}) {
        SCOPED_TRACE(c.secondGame ? "second game" : "first game");
        WorldAudio audio(c.secondGame);
        // One byte under the record size is dropped whole, and so is a null record of size 0.
        const Bytes shortRecord(c.recordSize - 1, 0x11);
        audio.addSoundDef(shortRecord.data(), shortRecord.size());
        audio.addSoundDef(nullptr, 0);
        EXPECT_TRUE(audio.defs.empty());
        // One record more than the limit is offered; the last one is dropped, so the last kept id
        // is limit - 1.
        for (std::size_t i = 0; i < c.limit + 1; ++i) {
            SoundDef def;
            def.id = static_cast<std::int16_t>(i);
            const Bytes record = test::soundDefRecord(def, c.secondGame);
            audio.addSoundDef(record.data(), record.size());
        }
        ASSERT_EQ(audio.defs.size(), c.limit);
        EXPECT_EQ(audio.defs.back().id, static_cast<std::int16_t>(c.limit - 1));
    }
}

TEST(SoundTable, TakesWholeRecordsThatAreThere) {
    std::vector<SoundTableEntry> entries(48);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {static_cast<std::uint16_t>(i + 1),     static_cast<std::uint16_t>(0xa000 + i),
                      static_cast<std::uint8_t>(i),          0xb5,
                      static_cast<std::uint8_t>(60 + i % 5), 0xc7};
    struct Case {
        const char* name;
        Bytes data;
        std::size_t expected;
    };
    // The table is a 4-byte count followed by records of 16 entries each. The result holds 16
    // entries for each record that is both counted and fully present: count 2 gives 32, and count
    // 5 or UINT32_MAX over 3 records gives 48.
    const Bytes three = test::soundTable(entries, 3);
    Bytes cut = three;
    // The damaged third record is dropped, leaving two records of 16, 32 entries.
    cut.pop_back();  // the third record is one byte short
    const Case cases[] = {
        {"3 bytes", Bytes{3, 0, 0}, 0},
        {"count only", Bytes{1, 0, 0, 0}, 0},
        {"count 0", test::soundTable(entries, 0), 0},
        {"count 5 over 3 records", test::soundTable(entries, 5), 48},
        {"count UINT32_MAX", test::soundTable(entries, UINT32_MAX), 48},
        {"count 2 of 3", test::soundTable(entries, 2), 32},
        {"partial record", cut, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = readSoundTable(c.data.data(), c.data.size());
        ASSERT_EQ(table.size(), c.expected);
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(table[i], entries[i]);
    }
    EXPECT_TRUE(readSoundTable(nullptr, 0).empty());
}

TEST(WorldAudio, StartsAsBothWorldsSetIt) {
    const WorldAudio audio(true);
    EXPECT_TRUE(audio.secondGame);
    EXPECT_TRUE(audio.enabled);
    EXPECT_EQ(audio.masterVolume, 100);
    EXPECT_EQ(audio.tick, 0u);
    for (const SoundVoice& v : audio.voices)
        EXPECT_EQ(v, (SoundVoice{0, 0, -1, 0, 0}));
    // A default channel's slots start free; the last slot is checked as a sample.
    EXPECT_EQ(AudioChannel().slots[9], (AudioSlot{kSlotFree, 0, 0, 1, 0, 0}));
}

TEST(WorldAudio, NumbersEffectsThenSpeech) {
    WorldAudio audio;
    std::vector<AiffSound> effects;
    for (std::uint32_t i = 0; i < 10; ++i)
        effects.push_back(makeSound(100 + i, 22050));
    effects[4] = AiffSound{};  // failed to parse
    audio.bank = makeBank(effects);
    audio.speech = makeBank(
        {makeSound(500, 11025), makeSound(501, 11025), makeSound(502, 11025), makeSound(503, 11025)});
    // Sound 0 names nothing. Numbers 1..10 are the effects bank at index n - 1, and 11 onwards
    // continue into the speech bank. An entry that failed to parse, or a number past both banks,
    // gives nullptr, and UINT32_MAX does not wrap back into range.
    EXPECT_EQ(audio.sound(0), nullptr);
    EXPECT_EQ(audio.sound(1), &(*audio.bank)[0]);
    EXPECT_EQ(audio.sound(5), nullptr);
    EXPECT_EQ(audio.sound(6), &(*audio.bank)[5]);
    EXPECT_EQ(audio.sound(10), &(*audio.bank)[9]);
    EXPECT_EQ(audio.sound(11), &(*audio.speech)[0]);
    EXPECT_EQ(audio.sound(14), &(*audio.speech)[3]);
    EXPECT_EQ(audio.sound(15), nullptr);
    EXPECT_EQ(audio.sound(UINT32_MAX), nullptr);

    audio.bank = nullptr;  // a null effects bank counts as empty
    // With no effects bank, speech numbering starts at 1.
    EXPECT_EQ(audio.sound(1), &(*audio.speech)[0]);
    audio.speech = nullptr;
    EXPECT_EQ(audio.sound(1), nullptr);
}

// Two definitions share id 5; id 6 is a chance sound, id 7 released with its owner.
WorldAudio requestRecord(bool secondGame) {
    WorldAudio audio(secondGame);
    // Definition ids 8 and 9 are chance sounds with chance 0 and 256, marking both ends of the
    // roll.
    audio.defs = {{5, 0, 0, 0, 0, 0, 0},
                  {5, 0, 1, 0, 0, 0, 0},
                  {6, 0, 2, kSoundChance, 0, 1, 0},
                  {7, 0, 3, kSoundOwnerRelease, 0, 0, 0},
                  {8, 0, 4, kSoundChance, 0, 0, 0},
                  {9, 0, 5, kSoundChance, 0, 256, 0}};
    return audio;
}

TEST(WorldAudio, StartRequestTakesFirstFreeVoiceAndFirstDefinition) {
    WorldAudio audio = requestRecord(false);
    std::uint32_t seed = 99;
    // Voice 0 is busy, so the request takes voice 1, which records owner 4 and the first of the
    // two id-5 definitions.
    audio.voices[0].flags = kVoiceActive | kVoicePlaying;
    audio.triggerSound(4, 5, kTriggerStart, seed);
    EXPECT_EQ(audio.voices[1], (SoundVoice{kVoiceActive | kVoiceStart, 4, 0, 0, 0}));
    audio.triggerSound(4, 42, kTriggerStart, seed);  // no definition: dropped
    EXPECT_FALSE(audio.voices[2].active());
    // Start and stop in one request set both voice flags.
    audio.triggerSound(3, 5, kTriggerStart | kTriggerStop, seed);
    EXPECT_EQ(audio.voices[2].flags, kVoiceActive | kVoiceStart | kVoiceStop);
    EXPECT_EQ(seed, 99u);  // only chance sounds roll

    // Owner 1 fills the other 21 voices, leaving all 24 in use.
    for (std::size_t i = 3; i < kVoiceCount; ++i)
        audio.triggerSound(1, 7, kTriggerStart, seed);
    const auto before = audio.voices;
    // The request is dropped before the chance roll, so the seed stays 99 even though id 8 is a
    // chance sound.
    audio.triggerSound(1, 8, kTriggerStart, seed);  // all 24 busy: dropped, no roll
    EXPECT_EQ(audio.voices, before);
    EXPECT_EQ(seed, 99u);
}

TEST(WorldAudio, ChanceSoundsRollTheSeed) {
    WorldAudio audio = requestRecord(false);
    // Seed 0 becomes 2531011, whose bits 16..30 give 38: chance 0 plays,
    // chance 1 (threshold 128) skips.
    std::uint32_t seed = 0;
    audio.triggerSound(1, 8, kTriggerStart, seed);
    EXPECT_EQ(seed, 2531011u);
    EXPECT_TRUE(audio.voices[0].active());
    seed = 0;
    audio.triggerSound(1, 6, kTriggerStart, seed);
    EXPECT_EQ(seed, 2531011u);
    EXPECT_FALSE(audio.voices[1].active());

    // The generator wraps in 32 bits; chance 256 always skips.
    std::uint32_t expected = 0xffffffffu;
    seed = expected;
    for (int i = 0; i < 200; ++i) {
        audio.triggerSound(1, 9, kTriggerStart, seed);
        expected = expected * 214013u + 2531011u;
        ASSERT_EQ(seed, expected);
    }
    // None of the 200 chance-256 requests took a voice.
    EXPECT_FALSE(audio.voices[1].active());
}

TEST(WorldAudio, StopRequestPrefersTheOwnersVoice) {
    WorldAudio audio = requestRecord(false);
    std::uint32_t seed = 0;
    audio.triggerSound(3, 5, kTriggerStart, seed);
    audio.triggerSound(7, 5, kTriggerStart, seed);
    // A stop from the owner whose start is still pending replaces that voice's start flag with
    // stop; owner 3's voice is left alone.
    audio.triggerSound(7, 5, kTriggerStop, seed);
    EXPECT_EQ(audio.voices[0].flags, kVoiceActive | kVoiceStart);
    EXPECT_EQ(audio.voices[1].flags, kVoiceActive | kVoiceStop);

    // Owner 9 plays nothing of id 5: the first voice of that id stops instead.
    audio.triggerSound(9, 5, kTriggerStop, seed);
    EXPECT_EQ(audio.voices[0].flags, kVoiceActive | kVoiceStop);
    audio.voices[0].flags = kVoiceActive | kVoicePlaying;
    audio.voices[1].flags = 0;
    // Voice 1 is now free, so owner 7's stop falls back to voice 0, owner 3's.
    audio.triggerSound(7, 5, kTriggerStop, seed);  // only owner 3 plays it
    EXPECT_EQ(audio.voices[0].flags, kVoiceActive | kVoiceStop);

    const auto before = audio.voices;
    audio.triggerSound(3, 6, kTriggerStop, seed);  // no voice of that id
    audio.triggerSound(3, 5, 0, seed);             // neither bit
    // Bit 0x4 is neither start nor stop, so the request changes nothing.
    audio.triggerSound(3, 5, 0x4, seed);
    EXPECT_EQ(audio.voices, before);
}

TEST(WorldAudio, PlayingTest) {
    WorldAudio audio = requestRecord(false);
    std::uint32_t seed = 0;
    audio.triggerSound(3, 5, kTriggerStart, seed);
    // Owner 0 matches a voice of any owner; a pending start already counts as playing.
    EXPECT_TRUE(audio.isPlaying(5, 0));
    EXPECT_TRUE(audio.isPlaying(5, 3));
    EXPECT_FALSE(audio.isPlaying(5, 4));
    EXPECT_FALSE(audio.isPlaying(7, 0));
    audio.voices[0].flags = kVoiceActive | kVoicePlaying;
    EXPECT_TRUE(audio.isPlaying(5, 0));
    audio.triggerSound(3, 5, kTriggerStop, seed);  // only a stop request left
    // A voice left with only a stop request no longer counts, whether asked for any owner or for
    // its own.
    EXPECT_FALSE(audio.isPlaying(5, 0));
    EXPECT_FALSE(audio.isPlaying(5, 3));
}

TEST(WorldAudio, ReleaseOwnerByGame) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second game" : "first game");
        WorldAudio audio = requestRecord(second);
        std::uint32_t seed = 0;
        audio.triggerSound(3, 7, kTriggerStart, seed);  // voice 0: not started yet
        audio.triggerSound(3, 7, kTriggerStart, seed);  // voice 1: playing
        audio.voices[1].flags = kVoiceActive | kVoicePlaying;
        audio.triggerSound(3, 5, kTriggerStart, seed);  // voice 2: no release flag
        audio.triggerSound(4, 7, kTriggerStart, seed);  // voice 3: another owner
        // Only voices of owner 3 whose definition has kSoundOwnerRelease are released, so voices 2
        // and 3 keep their start requests.
        audio.releaseOwner(3);
        // The first game drops an unstarted request at once; the second asks it to stop.
        EXPECT_EQ(audio.voices[0].flags, second ? kVoiceActive | kVoiceStop : 0);
        EXPECT_EQ(audio.voices[1].flags, kVoiceActive | kVoiceStop);
        EXPECT_EQ(audio.voices[2].flags, kVoiceActive | kVoiceStart);
        EXPECT_EQ(audio.voices[3].flags, kVoiceActive | kVoiceStart);
        if (!second) {
            // The first game cleared voice 0's flags entirely, so update has nothing to send for
            // it.
            audio.update({}, {}, nullptr);  // the freed voice queues nothing
            EXPECT_TRUE(audio.commands.empty());
        }
    }
}

// A world fills its record from level bytes: records, tables and an AIFF bank.
TEST(WorldAudio, FilledFromLevelData) {
    WorldAudio audio(false);
    // Definition 20 uses effects table index 1; definition 21 carries kSoundSpeech and uses speech
    // table index 0.
    for (const SoundDef& def : {SoundDef{20, 0, 1, 0, 0, 0, 0}, SoundDef{21, 0, 0, kSoundSpeech, 0, 0, 0}}) {
        const Bytes record = test::soundDefRecord(def, false);
        audio.addSoundDef(record.data(), record.size());
    }
    const std::vector<SoundTableEntry> effects = {{0, 0, 0, 0, 0, 0}, {2, 0, 27, 0, 60, 0}};
    const std::vector<SoundTableEntry> speech = {{1, 0, 27, 0, 60, 0}};
    const Bytes tableA = test::soundTable(effects);
    const Bytes tableB = test::soundTable(speech);
    audio.tableA = readSoundTable(tableA.data(), tableA.size());
    audio.tableB = readSoundTable(tableB.data(), tableB.size());
    test::AiffLayout aiff;
    aiff.frames = 300;
    aiff.sampleRate = 8000;
    aiff.sampleData = Bytes(600, 0x01);
    const Bytes file = test::writeAiff(aiff);
    Bytes broken = file;
    // The byte 8 into COMM is the first field of its body, so speech sound 1 becomes an unreadable
    // file while effects sound 2 stays valid.
    broken[test::findAiffChunk(broken, "COMM") + 8] = 7;  // 7 channels
    const Bytes bank = test::aiffBank({file, file});
    const Bytes speechBank = test::aiffBank({broken, file});
    audio.bank = loadSoundBank(bank.data(), bank.size(), 0);
    audio.speech = loadSoundBank(speechBank.data(), speechBank.size(), 0);
    ASSERT_EQ(audio.bank->size(), 2u);

    std::uint32_t seed = 0;
    audio.triggerSound(1, 20, kTriggerStart, seed);
    audio.triggerSound(1, 21, kTriggerStart, seed);  // speech sound 1 failed to parse
    // Only definition 20 queues a play: its command points at the second effects file and carries
    // that file's 8000 Hz rate.
    audio.update({}, {}, nullptr);
    ASSERT_EQ(audio.commands.size(), 1u);
    EXPECT_EQ(audio.commands[0], (AudioCommand{kAudioPlay, 20, &(*audio.bank)[1], 8000, -657, 0}));
    EXPECT_EQ(audio.commands[0].sound->samples.size(), 300u);
    // The speech request whose sound failed to parse left voice 1 free and queued nothing.
    EXPECT_FALSE(audio.voices[1].active());
}

}  // namespace
}  // namespace tn::game
