#pragma once
// Lengths of the music cues: per language, the length in samples (44100 Hz)
// of cues 2..65, which follow each other in that language's music stream.
//
// Only the first language's row and the start of the second are known here.
// The other entries are the host's to supply (measured from each language's
// own stream) through OrlWorld::setCueLengths; until then an entry reads the
// first language's value for that cue, so cues keep their rough length and
// place.
#include <array>
#include <cstdint>

namespace tn::game {

inline constexpr std::size_t kOrlCueCount = 64;  // cues 2..65
inline constexpr unsigned kOrlFirstCue = 2;
inline constexpr unsigned kOrlLastCue = 65;
inline constexpr std::uint32_t kOrlCueRate = 44100;

using OrlCueRow = std::array<std::uint32_t, kOrlCueCount>;
using OrlCueLengths = std::array<OrlCueRow, 6>;

inline constexpr OrlCueRow kOrlCueRowFirstLanguage = {
    77197,   90406,   88204,   805166, 1102502, 1716648, 971506, 1878373, 1240976, 383501,  753510,
    1006069, 447489,  1232039, 353492, 1130107, 884945,  581247, 1421654, 936905,  606247,  453214,
    230665,  346839,  318239,  247099, 189021,  199949,  191106, 187893,  272622,  1502372, 4183086,
    623438,  1076876, 92746,   99267,  286484,  204502,  298573, 187581,  196015,  197146,  430963,
    339479,  212750,  126887,  186525, 112542,  275479,  196248, 369126,  325794,  318488,  664293,
    237626,  389965,  354743,  378819, 390353,  411233,  431813, 346088,  310430};

// The first cues of the second language, which differ slightly from the first's.
inline constexpr std::array<std::uint32_t, 6> kOrlCueRowSecondLanguageStart = {77176,  90406,   88201,
                                                                               805166, 1102502, 1716648};

// The table the world starts with: the known values, the first row's elsewhere.
OrlCueLengths defaultOrlCueLengths();

}  // namespace tn::game
