#pragma once
// Synthetic scenes for the glTF export: textures named "{level}/tex/{id}",
// world meshes (one of them without indices) and actor models of every kind
// the export treats apart, placed by actors. Plus the PNG files that the
// texture export would write, so that exported materials point at real images.
#include <filesystem>
#include <string>

#include "scene/scene.h"

namespace tn::test {

// Textures: 0 "{level}/tex/117" (2 x 2), 1 "{level}/tex/5" (1 x 1).
// World meshes: 0 "w0" (texture 0, a quad), 1 "w1" (no indices), 2 "w2"
// (untextured, half-transparent, double-sided, one triangle).
// Actor models:
//   0 id 10: chain of 3 nodes; clips 3 (resolution 2, 9 frames, links of 100),
//     7 (resolution 4, 5 frames, links of 300) and 9 (no frames); placed by an actor playing 99 (no such
//     clip), then one playing 7.
//   1 id 11: meshes and clip 1 but no base pose frames (a pose without nodes).
//   2 id 12: objects but no meshes.
//   3 id 13: chain of 2 nodes textured with texture 1 (cut-out); the player
//     (first game: player byte set; second game: entity id 2).
Scene makeExportScene(GameId game, const std::string& level = "L01A");

// Writes a small PNG at <outputRoot>/<texture key>.png for every texture of
// the scene that has an override key.
void writeTexturePngs(const Scene& scene, const std::filesystem::path& outputRoot);

}  // namespace tn::test
