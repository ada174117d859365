#pragma once
// Animation files of mods: the glTF animations of one document turned into one
// TOD clip of an actor model.
//
// The document has the form the model export writes: one node "part{N}" per
// pose node (N = pose node index + 1, also the TOD object id that drives the
// node), and channels on the translation, rotation and scale of those nodes in
// the model's own units and axes. Every animation of the file feeds the same
// clip; the clip runs at 30 world ticks per second and lasts as long as its
// longest track. Over a base clip (the model's clip of the same id, already in
// plain form) every packet that the document does not drive is carried over.
//
// A mod file is outside input, so the import refuses, with an error text,
// what would make it read past an accessor or build a clip without bound.
#include <cstdint>
#include <string>

#include "gltf/gltf.h"
#include "scene/tod.h"

namespace tn::mods {

// Most frames of an imported clip. Playback counts frames in 16 bits, and 65535
// frames are more than half an hour even at the shortest frame length.
constexpr std::uint32_t kMaxImportedFrames = 65535;
// Most track samples (frames times tracks) one import computes; bounds both
// the work and the packets of the clip (at most one packet per track and frame).
constexpr std::uint64_t kMaxImportedSamples = 1ull << 22;
// Most floats that the accessors of one file's tracks may hold together (each
// distinct accessor counted once), checked before they are read.
constexpr std::uint64_t kMaxImportedValues = 1ull << 24;

// Builds clip data from the document's animations. `base` is the clip that
// the result replaces (null for a new clip). On an expected failure `error`
// receives the reason and the result is an empty clip:
//   "no animation in the file"
//   "the animation drives no part<N> node"
//   "a key time of the animation is not a finite number"
//   "the animation lasts more than {kMaxImportedFrames} frames"
//   "the animation needs {} samples ({} tracks over {} frames), more than {}"
//   "the animation's accessors hold more than {kMaxImportedValues} values"
//   "the {path} track of part{N} has {} values, too few for {} keys"
// Errors of the JSON library and of the glTF layer pass to the caller.
Tod importAnimations(const Gltf& document, const Tod* base, std::string& error);

}  // namespace tn::mods
