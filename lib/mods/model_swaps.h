#pragma once
// Everything a mod set does to one actor model, in four passes that each see
// the result of the one before:
//   1. swaps ("swap" of mod.json, "<game>:<model key>" -> "<target>"): the
//      model becomes a copy of the scene model that the target names, or
//      takes the geometry of the mod file models/<game>/<target>;
//   2. the model file models/<game>/<key> of the first model key that has one;
//   3. animation files animations/<game>/<key>/<clip id>...: the first file of
//      each clip id over the model keys in order gives that clip;
//   4. animation aliases ("anims", "<game>:<model key>:<clip>" -> clip): the
//      clip becomes a copy of another clip of the model.
// The model keys are in order of precedence: level id, player names, content id.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_set.h"
#include "scene/actor_model.h"
#include "scene/scene.h"

namespace tn::mods {

// Applies the set's swaps, model file, animation files and aliases to `model`.
// Images of imported model files go to `target` (none: only images the scene
// already holds are used). Every problem becomes one "mods: ..." line in
// `messages`; nothing escapes but exceptions not derived from std::exception.
void applyModelSwaps(Scene* target, const Scene& scene, ActorModel& model,
                     const std::vector<std::string>& keys, std::uint16_t poseClip, const ModSet& set,
                     std::vector<std::string>& messages);

// Applies the process-wide active set to a model that a world built outside
// the scene (keys: its level id and content id; pose clip: its first clip),
// and writes each message to standard error as "tovrin: {}". A failed write
// throws std::system_error (an I/O error). The active set is read and its
// logged keys written without a lock: the caller keeps other threads off the
// active set meanwhile.
void applyModsToModel(const Scene& scene, ActorModel& model);

// Makes `destination` a copy of `source` (geometry, base pose, clips in plain
// form) that keeps its own id and base-pose word, plays the source's motions
// under its own clip ids, and keeps its own frame records in those clips.
void copyModel(ActorModel& destination, const ActorModel& source);

// A plain clip equal in motion to the packed clip `clip` of `model`: per frame
// a full coordinate packet for every node that the base pose creates, an
// object packet where a node changes object, and a frame-record packet where
// the record changes.
Tod bakePackedClip(const ActorModel& model, const Tod& clip);

// Replaces the frame records (type-9 packets) of `clip`, frame by frame, with
// those of `other` (none past its end); the clip becomes plain.
void mergeFrameRecords(Tod& clip, const Tod& other);

// The clip id at the start of the last segment of an animation file's
// override key (leading decimal digits), or -1 when it does not start with a
// digit or the number passes 65535.
std::int32_t clipIdOfKey(std::string_view key);

}  // namespace tn::mods
