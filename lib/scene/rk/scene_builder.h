#pragma once
// Builds a tn::Scene from one second-game level container: the TIM textures
// (palette colours adjusted by a factor), sprite sequences and slot lists,
// animated texture links, world models, sky domes, rigid props, the player
// start, counters and summary notes. Skinned actors are left to loadRkActors.
#include <string>

#include "data/bze.h"
#include "scene/scene.h"

namespace tn {

// Throws tn::FormatError on any malformed chunk stream, block or model; a TIM
// that fails to decode only becomes a note.
Scene buildRkScene(const BzeFile& file, const std::string& level, double colourFactor);

}  // namespace tn
