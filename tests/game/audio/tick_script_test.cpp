// Tick scripts: requests, emitter positions, pause and resume per tick, and
// the exact commands that the mixer must find in the queue after each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "audio_fixture.h"
#include "game/audio/world_audio.h"

namespace tn::game {
namespace {

using testing::Cmd;
using testing::drain;
using testing::Emitters;
using testing::makeBank;
using testing::makeSound;
using testing::pause;
using testing::play;
using testing::resume;
using testing::setVolume;
using testing::stop;

// Sound ids of the fixture level.
enum : std::int16_t {
    kBlip = 10,       // one-shot, 3 ticks at 22050 Hz, positional
    kHumFollow = 11,  // looping, 2-tick intro, follows its emitter
    kBroken = 12,     // its bank entry failed to parse
    kLongLow = 13,    // one-shot of 60 ticks, note 72, fixed volume 100
    kSpeech = 14,     // speech sound 1, fixed volume 100
    kHum = 15,        // the same loop, not following, released with its owner
    kNoSound = 16,    // table entry with sound 0
    kPastBanks = 17,  // table entry naming sound 200
    kHum2Follow = 18,
    kHum3Follow = 19,
    kBlipAdded = 20,  // positional pair plus 50
    kNoEntry = 21,    // index past the effects table
    kHum2 = 22,
    kHum3 = 23,
    kBlipRange = 24,  // second game: silent from 8192
    kBlipLow = 25,    // the blip at note 72
};

WorldAudio fixtureWorld(bool secondGame) {
    WorldAudio audio(secondGame);
    const AiffSound hum = makeSound(4410, 22050, 1470, 4410);
    audio.bank = makeBank({makeSound(2205, 22050), hum, AiffSound{}, makeSound(22050, 11025), hum, hum});
    audio.speech = makeBank({makeSound(22050, 22050)});
    // The second game's worked volumes use table volume 127; the first game's 27.
    const std::uint8_t tv = secondGame ? 127 : 27;
    audio.tableA.resize(32);
    audio.tableA[0] = {1, 0, tv, 0, 60, 0};
    audio.tableA[1] = {2, 0, tv, 0, 60, 0};
    audio.tableA[2] = {3, 0, tv, 0, 60, 0};
    audio.tableA[3] = {4, 0, 0, 0, 72, 0};
    audio.tableA[4] = {5, 0, tv, 0, 60, 0};
    audio.tableA[5] = {6, 0, tv, 0, 60, 0};
    audio.tableA[6] = {1, 0, tv, 0, 72, 0};
    audio.tableA[16] = {0, 0, tv, 0, 60, 0};
    audio.tableA[17] = {200, 0, tv, 0, 60, 0};
    audio.tableB = {{1, 0, 100, 0, 60, 0}};
    audio.defs = {
        {kBlip, 0, 0, 0, 0, 0, 0},
        {kHumFollow, 0, 1, kSoundFollowEmitter, 0, 0, 0},
        {kBroken, 0, 2, 0, 0, 0, 0},
        {kLongLow, 0, 3, kSoundFixedVolume, 100, 0, 0},
        {kSpeech, 0, 0, kSoundSpeech | kSoundFixedVolume, 100, 0, 0},
        {kHum, 0, 1, kSoundOwnerRelease, 0, 0, 0},
        {kNoSound, 1, 0, 0, 0, 0, 0},
        {kPastBanks, 1, 1, 0, 0, 0, 0},
        {kHum2Follow, 0, 4, kSoundFollowEmitter, 0, 0, 0},
        {kHum3Follow, 0, 5, kSoundFollowEmitter, 0, 0, 0},
        {kBlipAdded, 0, 0, kSoundAddVolume, 50, 0, 0},
        {kNoEntry, 2, 0, 0, 0, 0, 0},
        {kHum2, 0, 4, 0, 0, 0, 0},
        {kHum3, 0, 5, 0, 0, 0, 0},
        {kBlipRange, 0, 0, kSoundRange, 0, 0, 8192},
        {kBlipLow, 0, 6, 0, 0, 0, 0},
    };
    return audio;
}

constexpr V3 kEye{0, 0, 0};
constexpr V3 kTarget{0, 0, 1000};
constexpr V3 kHalfway{0, 0, 3048};  // 2048 behind the target: (63, 63)
constexpr V3 kSide{1000, 0, 0};     // 90 degrees right, 1250 away: (0, 88)
constexpr V3 kFar{0, 0, 6000};      // out of the default range

struct Action {
    enum Kind { Start, Stop, Release, Place, Pause, Resume } kind;
    int owner = 0;
    std::int16_t id = 0;
    V3 position{};
};
Action start(int owner, std::int16_t id) {
    return {Action::Start, owner, id};
}
Action stopReq(int owner, std::int16_t id) {
    return {Action::Stop, owner, id};
}
Action release(int owner) {
    return {Action::Release, owner};
}
Action place(int owner, V3 p) {
    return {Action::Place, owner, 0, p};
}
Action pauseAll() {
    return {Action::Pause};
}
Action resumeAll() {
    return {Action::Resume};
}

// One step: the actions in order, then (unless update is false) one update
// with the fixed camera; then the queue must hold exactly `expect`.
struct Tick {
    std::vector<Action> actions;
    std::vector<Cmd> expect;
    bool update = true;
    std::function<void(const WorldAudio&)> check = {};
};
Tick between(std::vector<Action> actions, std::vector<Cmd> expect) {
    return {std::move(actions), std::move(expect), false};
}

void runScript(WorldAudio& audio, const std::vector<Tick>& script, Emitters& emitters) {
    std::uint32_t seed = 0;
    const EmitterCallback callback = emitters.callback();
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Tick& step = script[i];
        SCOPED_TRACE(fmt::format("step {} (tick {} before it)", i + 1, audio.tick));
        for (const Action& a : step.actions) {
            switch (a.kind) {
                case Action::Start:
                    audio.triggerSound(a.owner, a.id, kTriggerStart, seed);
                    break;
                case Action::Stop:
                    audio.triggerSound(a.owner, a.id, kTriggerStop, seed);
                    break;
                case Action::Release:
                    audio.releaseOwner(a.owner);
                    break;
                case Action::Place:
                    emitters.positions[a.owner] = a.position;
                    break;
                case Action::Pause:
                    audio.pauseAll();
                    break;
                case Action::Resume:
                    audio.resumeAll();
                    break;
            }
        }
        if (step.update)
            audio.update(kEye, kTarget, callback);
        EXPECT_EQ(drain(audio), step.expect);
        if (step.check)
            step.check(audio);
    }
}

bool allVoicesFree(const WorldAudio& audio) {
    for (const SoundVoice& v : audio.voices)
        if (v.flags != 0)
            return false;
    return true;
}

// First game. No position: (100, 100) gives -657; at the target (127, 127)
// -24; halfway (63, 63) -1524; out of range (0, 0) -2977.
TEST(OrlTickScript, OneShotAndFollowedLoop) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    runScript(audio,
              {
                  {{start(1, kBlip), place(2, kTarget), start(2, kHumFollow)},
                   {play(10, 22050, -657, 0), play(20, 22050, -24, 0)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.voices[0].flags, kVoiceActive | kVoicePlaying);
                       EXPECT_EQ(a.voices[1].pair(), volumePair(127, 127));
                       EXPECT_EQ(a.loops, (std::vector<LoopTracker>{{2, 0, 2, false}}));
                       EXPECT_EQ(a.channels.size(), 3u);
                   }},
                  {{}, {setVolume(20, -24)}},
                  // The intro has played: the loop moves to slot 1, still named 20.
                  {{place(2, kHalfway)},
                   {setVolume(20, -1524)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.channels[2].slots[0].state, kSlotFree);
                       EXPECT_EQ(a.channels[2].slots[1].state, kSlotLooping);
                       EXPECT_TRUE(a.loops[0].introDone);
                   }},
                  // The blip has run out; the hum left the range and is asked to stop.
                  {{place(2, kFar)},
                   {},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.voices[0].flags, 0);
                       EXPECT_EQ(a.voices[1].flags, kVoiceActive | kVoiceStop);
                   }},
                  {{},
                   {stop(20)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_TRUE(allVoicesFree(a));
                       EXPECT_TRUE(a.loops.empty());
                       EXPECT_FALSE(a.isPlaying(kHumFollow, 0));
                   }},
                  {{}, {}},
              },
              emitters);
    EXPECT_EQ(audio.tick, 6u);
}

TEST(OrlTickScript, PitchSpeechSideAndAddedVolume) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    runScript(audio,
              {
                  {{start(3, kLongLow), start(4, kSpeech), place(5, kSide), start(5, kBlip),
                    place(6, kHalfway), start(6, kBlipAdded), start(7, kBlipAdded)},
                   {
                       play(40, 5512, -1149, 0),  // 11025 Hz at note 72: 5512.5, ties to even
                       play(70, 22050, -657, 0),  // speech sound 1 follows the 6 effects
                       play(10, 22050, -1969, -2063), play(11, 22050, -352, 0),  // (63, 63) + 50 = (113, 113)
                       play(12, 22050, -657, 0),                                 // no position: no addition
                   }},
              },
              emitters);
    // Fixed-volume definitions do not ask the emitter; the flags reach it whole.
    EXPECT_EQ(emitters.asked, (std::vector<std::pair<int, std::uint16_t>>{
                                  {5, 0}, {6, kSoundAddVolume}, {7, kSoundAddVolume}}));
    EXPECT_EQ(audio.commands.size(), 0u);
}

TEST(OrlTickScript, OutOfRangeStillStartsAndFollowedLoopStops) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    runScript(audio,
              {
                  {{place(1, kFar), start(1, kBlip), start(1, kHumFollow)},
                   {play(10, 22050, -2977, 0), play(20, 22050, -2977, 0)}},
                  {{}, {}},
                  {{}, {stop(20)}},
              },
              emitters);
}

TEST(OrlTickScript, ElevenOneShotsAndAStopForAll) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    std::vector<Action> eleven;
    std::vector<Cmd> ten;
    for (int owner = 1; owner <= 11; ++owner)
        eleven.push_back(start(owner, kBlip));
    for (int slot = 0; slot < 10; ++slot)
        ten.push_back(play(10 + slot, 22050, -657, 0));
    std::vector<Cmd> stops;
    for (int slot = 0; slot < 10; ++slot)
        stops.push_back(stop(10 + slot));
    runScript(audio,
              {
                  {eleven, ten, true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.voices[10].flags, kVoiceActive | kVoicePlaying);  // no slot
                   }},
                  // Owner 3's stop ends every instance of the sound. Voices 0 and 1
                  // were checked before it and stay a tick longer; the later ones
                  // find slot 0 free and are freed.
                  {{stopReq(3, kBlip)},
                   stops,
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_TRUE(a.voices[0].active());
                       EXPECT_TRUE(a.voices[1].active());
                       for (std::size_t i = 2; i < kVoiceCount; ++i)
                           EXPECT_FALSE(a.voices[i].active()) << i;
                   }},
                  {{}, {}, true, [](const WorldAudio& a) { EXPECT_TRUE(allVoicesFree(a)); }},
              },
              emitters);
}

TEST(OrlTickScript, LoopPairsTrackersAndRelease) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    runScript(audio,
              {
                  {{start(1, kHum)}, {play(20, 22050, -657, 0)}},
                  // The same owner again: nothing; another owner: the next pair.
                  {{start(1, kHum), start(2, kHum)}, {play(22, 22050, -657, 0)}},
                  // Pair 0's loop now lives in slot 1: owner 6 finds no pair. Sound 5
                  // fills the tenth tracker; an eleventh loop does not start.
                  {{start(3, kHum), start(4, kHum), start(5, kHum), start(6, kHum), start(7, kHum2),
                    start(8, kHum2), start(9, kHum2), start(10, kHum2), start(11, kHum2), start(12, kHum3)},
                   {play(24, 22050, -657, 0), play(26, 22050, -657, 0), play(28, 22050, -657, 0),
                    play(50, 22050, -657, 0), play(52, 22050, -657, 0), play(54, 22050, -657, 0),
                    play(56, 22050, -657, 0), play(58, 22050, -657, 0)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.loops.size(), kMaxLoops);
                       EXPECT_EQ(a.voices[6].flags, kVoiceActive | kVoicePlaying);  // owner 6, no pair
                       EXPECT_EQ(a.voices[12].flags,
                                 kVoiceActive | kVoicePlaying);  // owner 12, no tracker room
                   }},
                  {{stopReq(1, kHum)},
                   {stop(20)},
                   true,
                   [](const WorldAudio& a) { EXPECT_EQ(a.loops.size(), 9u); }},
                  // A loop that never started stops without a command; release asks
                  // owner 2's loop (flag 0x0010) to stop, which this update carries out.
                  {{stopReq(12, kHum3), release(2)},
                   {stop(22)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.loops.size(), 8u);
                       EXPECT_EQ(a.loops.front(), (LoopTracker{2, 4, 3, true}));
                       EXPECT_TRUE(a.isPlaying(kHum, 1));  // owner 1's second request, playing without a slot
                   }},
              },
              emitters);
}

// Requests whose sound can never play are released at once: they cannot use
// up the 24 voices.
TEST(OrlTickScript, UnplayableRequestsReleaseTheirVoices) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second game" : "first game");
        WorldAudio audio = fixtureWorld(second);
        Emitters emitters;
        std::vector<Tick> script;
        for (const std::int16_t id : {kBroken, kNoSound, kPastBanks, kNoEntry}) {
            std::vector<Action> full;
            for (int owner = 1; owner <= 24; ++owner)
                full.push_back(start(owner, id));
            script.push_back({full, {}, true, [](const WorldAudio& a) { EXPECT_TRUE(allVoicesFree(a)); }});
        }
        script.push_back(
            {{start(1, kLongLow)}, {play(40, second ? 11025 : 5512, second ? -3000 : -1149, 0)}});
        runScript(audio, script, emitters);
        EXPECT_EQ(audio.channels.size(), 5u);
    }
}

TEST(OrlTickScript, SoundsPastTheChannelsAreReleased) {
    WorldAudio audio(false);
    audio.bank = makeBank(std::vector<AiffSound>(130, makeSound(100, 22050)));
    audio.tableA = {{127, 0, 27, 0, 60, 0}, {128, 0, 27, 0, 60, 0}};
    audio.defs = {{1, 0, 0, 0, 0, 0, 0}, {2, 0, 1, 0, 0, 0, 0}};
    std::uint32_t seed = 0;
    audio.triggerSound(5, 2, kTriggerStart, seed);
    audio.triggerSound(5, 1, kTriggerStart, seed);
    audio.update(kEye, kTarget, nullptr);
    EXPECT_EQ(drain(audio), (std::vector<Cmd>{play(1270, 22050, -657, 0)}));
    EXPECT_FALSE(audio.voices[0].active());
    EXPECT_EQ(audio.channels.size(), 128u);
}

// Second game. No position with table volume 127: -1170; at the target -660;
// halfway -1860; out of range -10000.
TEST(RkTickScript, FollowedLoopRestartsEverySecondTick) {
    WorldAudio audio = fixtureWorld(true);
    Emitters emitters;
    runScript(audio,
              {
                  {{place(2, kTarget), start(2, kHumFollow)}, {play(20, 22050, -660, 0)}},
                  {{},
                   {setVolume(20, -660)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.voices[0].flags, kVoiceActive | kVoicePlaying | kVoiceStart);
                   }},
                  // The start handling runs again: new pair, nothing queued.
                  {{place(2, kHalfway)},
                   {},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.voices[0].pair(), volumePair(63, 63));
                       EXPECT_EQ(a.voices[0].flags, kVoiceActive | kVoicePlaying);
                       EXPECT_EQ(a.loops.size(), 1u);
                   }},
                  {{}, {setVolume(20, -1860)}},
                  {{}, {}},
                  // Out of range the loop is silenced, not stopped.
                  {{place(2, kFar)}, {setVolume(20, -10000)}},
                  {{}, {}},
                  {{}, {setVolume(20, -10000)}},
                  {{stopReq(2, kHumFollow)},
                   {stop(20)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_TRUE(allVoicesFree(a));
                       EXPECT_TRUE(a.loops.empty());
                   }},
              },
              emitters);
}

TEST(RkTickScript, EleventhFollowedLoopIsRetried) {
    WorldAudio audio = fixtureWorld(true);
    Emitters emitters;
    std::vector<Action> ten;
    std::vector<Cmd> plays;
    for (int owner = 1; owner <= 5; ++owner)
        ten.push_back(start(owner, kHum));
    for (int owner = 6; owner <= 10; ++owner)
        ten.push_back(start(owner, kHum2));
    for (int slot = 0; slot < 10; slot += 2)
        plays.push_back(play(20 + slot, 22050, -1170, 0));
    for (int slot = 0; slot < 10; slot += 2)
        plays.push_back(play(50 + slot, 22050, -1170, 0));
    ten.push_back(start(11, kHum3Follow));
    runScript(audio,
              {
                  {ten, plays},
                  // Following: the volume goes to the sound's slots in use (none yet).
                  {{}, {}},
                  {{stopReq(1, kHum)},
                   {stop(20), play(60, 22050, -1170, 0)},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.loops.size(), kMaxLoops);
                       EXPECT_EQ(a.loops.back(), (LoopTracker{6, 0, 11, false}));
                   }},
                  {{}, {setVolume(60, -1170)}},
              },
              emitters);
}

TEST(RkTickScript, RangeRuleByGame) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second game" : "first game");
        WorldAudio audio = fixtureWorld(second);
        Emitters emitters;
        // 4096 behind the target: silent at the default range, halfway at 8192
        // (only the second game reads the definition's range).
        const V3 p{0, 0, 5096};
        runScript(
            audio,
            {{{place(1, p), start(1, kBlipRange), start(1, kBlip)},
              {play(10, 22050, second ? -1860 : -2977, 0), play(11, 22050, second ? -10000 : -2977, 0)}}},
            emitters);
    }
}

// Pause and resume in the first game: a one-shot, a loop in its intro and a
// pitched one-shot; then the loop in its loop.
TEST(OrlTickScript, PauseAndResume) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    runScript(audio,
              {
                  {{start(1, kBlip), start(2, kHum), start(3, kLongLow)},
                   {play(10, 22050, -657, 0), play(20, 22050, -657, 0), play(40, 5512, -1149, 0)}},
                  {{}, {}},
                  between({pauseAll()}, {pause(10), pause(20), pause(40)}),
                  between({pauseAll()}, {}),
                  // While paused the one-shots' voices see slot 0 paused and end;
                  // the loop's intro does not advance.
                  {{},
                   {},
                   true,
                   [](const WorldAudio& a) {
                       EXPECT_EQ(a.paused, (std::vector<std::uint16_t>{1, 2, 4}));
                       EXPECT_EQ(a.channels[1].slots[0].length, 66150u - 22050u);
                       EXPECT_EQ(a.channels[4].slots[0].length, 661500u - 5512u);
                       EXPECT_FALSE(a.voices[0].active());
                       EXPECT_TRUE(a.voices[1].active());
                       EXPECT_FALSE(a.voices[2].active());
                       EXPECT_FALSE(a.loops[0].introDone);
                   }},
                  between({resumeAll()}, {resume(10), resume(40), resume(20)}),
                  // The intro is measured from the resume tick (3): done at tick 5.
                  {{}, {}, true, [](const WorldAudio& a) { EXPECT_FALSE(a.loops[0].introDone); }},
                  {{}, {}, true, [](const WorldAudio& a) { EXPECT_TRUE(a.loops[0].introDone); }},
                  // A looping slot is paused under its pair's first slot; the
                  // blip resumed at tick 3 has just run out and is left alone.
                  between({pauseAll()}, {pause(20), pause(40)}),
                  between({resumeAll()}, {resume(40), resume(20)}),
                  between({resumeAll()}, {}),
              },
              emitters);
    EXPECT_EQ(audio.channels[2].slots[1].state, kSlotLooping);
    EXPECT_EQ(audio.channels[2].slots[1].start, 5u);
}

TEST(OrlTickScript, ResumeRestartsWhenSlotZeroIsSpent) {
    WorldAudio audio = fixtureWorld(false);
    Emitters emitters;
    // Note 72 plays the blip at 11025 Hz (6 ticks); slots 0..2 start at tick 1,
    // slot 3 at tick 2. At tick 7 only slot 3 still plays.
    runScript(audio,
              {
                  {{start(1, kBlipLow), start(2, kBlipLow), start(3, kBlipLow)},
                   {play(10, 11025, -657, 0), play(11, 11025, -657, 0), play(12, 11025, -657, 0)}},
                  {{start(4, kBlipLow)}, {play(13, 11025, -657, 0)}},
                  {},
                  {},
                  {},
                  {},
                  {{}, {}, true, [](const WorldAudio& a) { EXPECT_TRUE(allVoicesFree(a)); }},
                  between({pauseAll()}, {pause(13)}),
                  // Slot 0 decides: spent, so the sound starts again from its
                  // beginning in slot 0 at its own rate; slot 3 is stopped.
                  between({resumeAll()}, {play(10, 22050, -657, 0), stop(13)}),
              },
              emitters);
    EXPECT_EQ(audio.channels[1].slots[0], (AudioSlot{kSlotTimed, 7, 66150, 22050, -657, 0}));
    EXPECT_TRUE(audio.paused.empty());
}

TEST(RkTickScript, PauseResumeAndDisabled) {
    WorldAudio audio = fixtureWorld(true);
    Emitters emitters;
    runScript(audio,
              {
                  between({resumeAll()}, {}),  // nothing paused
                  {{start(1, kBlip), start(2, kHum)}, {play(10, 22050, -1170, 0), play(20, 22050, -1170, 0)}},
                  {{}, {}},
                  {{}, {}},
                  between({pauseAll()}, {pause(10), pause(20)}),  // the loop lives in slot 1
                  // A stop while paused frees the loop's slots; resume then has
                  // only the blip to continue.
                  {{stopReq(2, kHum)}, {stop(20)}},
                  between({resumeAll()}, {resume(10)}),
              },
              emitters);

    audio.enabled = false;
    const std::uint32_t tick = audio.tick;
    std::uint32_t seed = 0;
    audio.triggerSound(1, kBlip, kTriggerStart, seed);
    audio.update(kEye, kTarget, nullptr);
    audio.pauseAll();
    audio.resumeAll();
    EXPECT_EQ(audio.tick, tick);
    EXPECT_TRUE(audio.commands.empty());
    EXPECT_TRUE(audio.paused.empty());
}

TEST(WorldAudio, SetChannelVolumeSinglesAndPairs) {
    WorldAudio audio(false);
    audio.channels.resize(3);
    auto& slots = audio.channels[2].slots;
    slots[1].state = kSlotLooping;
    slots[4].state = kSlotTimed;
    slots[9].state = kSlotPaused;
    audio.setChannelVolume(2, true, -300);
    EXPECT_EQ(drain(audio),
              (std::vector<Cmd>{setVolume(20, -300), setVolume(24, -300), setVolume(28, -300)}));
    EXPECT_EQ(slots[0].volume, -300);
    EXPECT_EQ(slots[5].volume, -300);
    EXPECT_EQ(slots[2].volume, 0);
    audio.setChannelVolume(2, false, -400);
    EXPECT_EQ(drain(audio),
              (std::vector<Cmd>{setVolume(21, -400), setVolume(24, -400), setVolume(29, -400)}));
    EXPECT_EQ(slots[0].volume, -300);
    audio.setChannelVolume(3, false, -400);  // no such channel
    EXPECT_TRUE(audio.commands.empty());
}

}  // namespace
}  // namespace tn::game
