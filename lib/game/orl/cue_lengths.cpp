#include "game/orl/cue_lengths.h"

#include <numeric>

namespace tn::game {

// The first language's stream holds 36102560 samples of cues in all.
static_assert(std::accumulate(kOrlCueRowFirstLanguage.begin(), kOrlCueRowFirstLanguage.end(),
                              std::uint64_t{0}) == 36102560);

OrlCueLengths defaultOrlCueLengths() {
    OrlCueLengths t{};
    t.fill(kOrlCueRowFirstLanguage);
    for (std::size_t k = 0; k < kOrlCueRowSecondLanguageStart.size(); ++k)
        t[1][k] = kOrlCueRowSecondLanguageStart[k];
    return t;
}

}  // namespace tn::game
