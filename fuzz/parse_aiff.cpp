// Fuzzes the sound-bank splitter and the AIFF parser in both sample forms.
// The input is taken as bank data and, whole, as one AIFF file.
#include <cstdint>
#include <exception>

#include "data/aiff.h"
#include "data/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int adpcm : {0, 1}) {
        tn::AiffBankStats stats;
        const tn::SoundBank bank = tn::loadSoundBank(data, size, adpcm, &stats);
        // The budgets hold before the work: no walk or decode past them.
        if (stats.walkSteps > tn::kAiffBankMaxWalkStepsPerByte * size ||
            stats.samplesDecoded > tn::kAiffBankMaxSamplesPerByte * size)
            __builtin_trap();
        std::uint64_t total = 0;
        for (const tn::AiffSound& s : *bank) {
            // The loop invariant the voices rely on.
            if (s.loopEnd != 0 && (s.loopStart >= s.loopEnd || s.loopEnd > s.frames()))
                __builtin_trap();
            total += s.samples.size();
        }
        // Repeated table entries cannot multiply the output past the budget.
        if (total > tn::kAiffBankMaxSamplesPerByte * size)
            __builtin_trap();
        try {
            const tn::AiffSound s = tn::parseAiff(data, size, adpcm);
            if (s.channels != 1 && s.channels != 2)
                __builtin_trap();
        } catch (const tn::FormatError&) {
        }
    }
    return 0;
}
