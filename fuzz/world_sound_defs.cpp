// Fuzzes the level's sound definition records and sound tables, then drives a
// world's voices with them: requests, updates with extreme emitter positions,
// pause and resume. The record must keep its bounds and every play command
// must name a real sound.
//
// Input: u8 flags (bit 0: second game), then three blocks each preceded by a
// u16 length (definition records, effects table, speech table), then 4-byte
// operations {op, owner, id (i16)}.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "game/audio/world_audio.h"

namespace {

using namespace tn::game;

// A cursor over the fuzz input. Reads past the end give 0 instead of failing, so pos never passes
// size.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    std::size_t left() const { return size - pos; }
    std::uint8_t u8() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    // Reads a u16 length and clamps it to the bytes left. For example, a length of 500 with 120
    // bytes left yields 120 bytes and leaves pos at size.
    std::pair<const std::uint8_t*, std::size_t> block() {
        std::size_t n = u16();
        if (n > left())
            n = left();
        const std::uint8_t* p = data + pos;
        pos += n;
        return {p, n};
    }
};

// Builds a mono, 16-bit, silent sound of the given frame count, with the loop points stored
// unchecked.
tn::AiffSound sound(std::uint32_t frames, std::uint32_t rate, std::uint32_t loopStart,
                    std::uint32_t loopEnd) {
    tn::AiffSound s;
    s.channels = 1;
    s.bits = 16;
    s.sampleRate = rate;
    s.samples.assign(frames, 0);
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    return s;
}

// True only when s points at an entry inside bank or speech and that entry has samples, so the
// empty third bank entry never counts as owned.
bool ownsSound(const WorldAudio& audio, const tn::AiffSound* s) {
    for (const tn::SoundBank& bank : {audio.bank, audio.speech}) {
        if (!bank)
            continue;
        for (const tn::AiffSound& entry : *bank)
            if (&entry == s)
                return !entry.samples.empty();
    }
    return false;
}

void checkRecord(const WorldAudio& audio) {
    if (audio.channels.size() > kMaxSoundNumber + 1 || audio.loops.size() > kMaxLoops)
        std::abort();
    if (audio.defs.size() > (audio.secondGame ? kRkMaxSoundDefs : kOrlMaxSoundDefs))
        std::abort();
    // No two neighbouring paused entries may be equal.
    for (std::size_t i = 1; i < audio.paused.size(); ++i)
        if (audio.paused[i] == audio.paused[i - 1])
            std::abort();
    for (const AudioCommand& c : audio.commands) {
        // A slot must be at least 10, and slot / 10 must name a sound number up to
        // kMaxSoundNumber. For example, slots 10 to 19 give sound 1.
        if (c.kind > kAudioResume || c.slot < 10 || c.slot / 10 > static_cast<std::int32_t>(kMaxSoundNumber))
            std::abort();
        // Play commands, and only play commands, carry a sound pointer.
        if ((c.kind == kAudioPlay) != (c.sound != nullptr))
            std::abort();
        if (c.sound != nullptr && !ownsSound(audio, c.sound))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const bool second = (in.u8() & 1) != 0;
    WorldAudio audio(second);
    // Four entries: a one-shot sound, a sound looped from frame 10 to its end, an empty sound, and
    // a one-frame sound at rate 1.
    audio.bank = std::make_shared<std::vector<tn::AiffSound>>(std::vector<tn::AiffSound>{
        sound(100, 22050, 0, 0), sound(3000, 11025, 10, 3000), tn::AiffSound{}, sound(1, 1, 0, 0)});
    audio.speech = std::make_shared<std::vector<tn::AiffSound>>(
        std::vector<tn::AiffSound>{sound(5000, 44100, 0, 0), sound(40, 8000, 39, 40)});

    const auto [defs, defsSize] = in.block();
    const std::size_t recordSize = second ? kRkSoundDefSize : kOrlSoundDefSize;
    // Records are cut at recordSize, and the last piece keeps its short length. For example, 50
    // bytes with 16-byte records give 16, 16, 16 and 2.
    for (std::size_t at = 0; at < defsSize; at += recordSize) {
        const std::size_t n = defsSize - at < recordSize ? defsSize - at : recordSize;
        audio.addSoundDef(defs + at, n);
    }
    const auto [tableA, tableASize] = in.block();
    audio.tableA = readSoundTable(tableA, tableASize);
    const auto [tableB, tableBSize] = in.block();
    audio.tableB = readSoundTable(tableB, tableBSize);
    // A table may hold at most one entry per 8 input bytes.
    if (audio.tableA.size() > tableASize / 8 || audio.tableB.size() > tableBSize / 8)
        std::abort();

    // Owners divisible by 4 return true and leave p as it was. Owner 3 gets x = INT_MAX and z =
    // 51. Owner 5 gets x = -500 and z = ~INT_MAX, which is INT_MIN.
    const EmitterCallback emitter = [](int owner, std::uint16_t flags, V3& p) {
        if (owner % 4 == 0)
            return true;
        const std::int32_t edge = (owner & 1) != 0 ? INT_MAX : INT_MIN;
        p = {owner % 3 == 0 ? edge : owner * 300 - 2000, flags & 0x7f, owner % 5 == 0 ? ~edge : owner * 17};
        return false;
    };
    // The three views are the origin, the integer extremes, and an eye equal to its target.
    const V3 eyes[] = {{0, 0, 0}, {INT_MIN, INT_MAX, INT_MIN}, {100, -50, -4000}};
    const V3 targets[] = {{0, 0, 1000}, {INT_MAX, INT_MIN, INT_MAX}, {100, -50, -4000}};
    std::uint32_t seed = 1;
    std::size_t ticks = 0;
    // Each operation takes four bytes, and a tail shorter than that is ignored.
    while (in.left() >= 4) {
        const std::uint8_t op = in.u8();
        const int owner = in.u8();
        const auto id = static_cast<std::int16_t>(in.u16());
        // For op 9, 9 % 6 = 3 runs an update, and 9 / 6 % 3 = 1 picks the extreme view.
        switch (op % 6) {
            case 0:
                audio.triggerSound(owner, id, kTriggerStart | (op & 0x80 ? kTriggerStop : 0), seed);
                break;
            case 1:
                audio.triggerSound(owner, id, kTriggerStop, seed);
                break;
            case 2:
                audio.releaseOwner(owner);
                break;
            case 3: {
                const std::size_t view = static_cast<std::size_t>(op / 6) % 3;
                audio.update(eyes[view], targets[view], emitter);
                ++ticks;
                break;
            }
            case 4:
                audio.pauseAll();
                break;
            default:
                audio.resumeAll();
                break;
        }
        (void)audio.isPlaying(id, owner);
        checkRecord(audio);
        // Clearing the commands makes each check see only the commands of one operation.
        audio.commands.clear();
    }
    for (int i = 0; i < 4; ++i)
        audio.update(eyes[0], targets[0], emitter);
    checkRecord(audio);
    // Only update calls count here: the updates counted in the loop plus the four closing ones
    // must equal tick.
    if (audio.tick != ticks + 4)
        std::abort();
    return 0;
}
