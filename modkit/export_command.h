#pragma once
// `tovrin-modkit export`: a level's textures (PNG), models with animations
// (glTF), sound effects and speech (WAV), or a game's music (WAV), written in
// the folder layout that mods use for their override files:
//
//   textures/<game>/<level>/<id>.png
//   models/<game>/...                     glTF files, world, "<level>-ids.txt"
//   sounds/<game>/<level>/<n>.wav         sound effects, n = place in the bank
//   sounds/<game>/<level>_speech/<n>.wav  speech
//   music/<game>/<track>.wav              every .xa file of Datas/track
//
// <game> is "orl" or "rk"; <level> and <track> are lower-cased.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/durable.h"
#include "modkit/level_loader.h"

namespace tn::modkit {

// The accepted values of --what, compared exactly.
inline constexpr std::array<std::string_view, 5> kExportKinds = {"textures", "models", "sounds", "music",
                                                                 "all"};
bool isExportKind(std::string_view what);

// Files a step could not write (the step goes on with the next file).
using FailedFiles = std::vector<std::filesystem::path>;

// Writes the level's sound-effect bank and speech bank as WAV files; returns
// how many were written. Sounds without channels or samples are skipped and
// leave a gap in the numbering. Banks come from the level's world, or, when
// no world can be built, the effects bank from section 3 of the container.
// Each file is flushed as it is written, or, with `deferred`, noted there for
// its owner to flush. `afterWorld`, when given, is called once the world has
// given its banks (or could not be built), before the container's bank is
// decoded: the command releases the scene there.
std::uint64_t exportSounds(bool rk, const LoadedLevel& level, const std::string& levelName,
                           const std::filesystem::path& out, FailedFiles* failed = nullptr,
                           DeferredFlush* deferred = nullptr, const std::function<void()>& afterWorld = {});

// Decodes every .xa file directly inside <root>/Datas/track (case ignored)
// and writes it as a stereo 44100 Hz WAV file; returns how many were written.
// Flushing as for exportSounds.
std::uint64_t exportMusic(bool rk, const std::filesystem::path& root, const std::filesystem::path& out,
                          FailedFiles* failed = nullptr, DeferredFlush* deferred = nullptr);

// The whole command after the option check (game, level and out present,
// --what one of kExportKinds). Prints its count lines and returns the exit
// status: 0, or 1 when the level is not found or a file could not be written.
// Every file is renamed into place as it is written; the export is flushed
// to disk once, at its end (all its files, then their folders up to the
// output folder), before the last line. A file or folder that cannot be
// flushed is named like a file that could not be written and fails the run.
int runExport(const OptionMap& options);

// The same with another flush for the end (tests record through it).
int runExport(const OptionMap& options, const DeferredFlush::Sync& sync);

}  // namespace tn::modkit
