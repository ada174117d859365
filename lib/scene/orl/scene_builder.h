#pragma once
// The first game's scene builder: one parsed level container becomes a
// tn::Scene with its textures (section 3 TIMs listed by the level script),
// sprite frame lists, texture links, world models, rigid props, actor models
// with their TOD clips, placed actors, template models, the player start,
// counters and summary notes.
#include <string>

#include "data/bze.h"
#include "scene/scene.h"

namespace tn {

// Throws tn::FormatError ("buildOrlScene: not a Orlimar BZE", "buildOrlScene: no
// section 1", the level-script, model, sprite, TOD and flipbook failures). A TIM
// that fails to decode is counted and noted, and the build goes on.
Scene buildOrlScene(const BzeFile& bze, const std::string& level);

}  // namespace tn
