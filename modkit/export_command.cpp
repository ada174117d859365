#include "modkit/export_command.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "data/aiff.h"
#include "data/file_io.h"
#include "data/music_stream.h"
#include "data/paths.h"
#include "data/wav_writer.h"
#include "game/audio/world_audio.h"
#include "gltf/level_export.h"
#include "modkit/level_world.h"
#include "modkit/output.h"
#include "mods/texture_export.h"

namespace tn::modkit {

namespace fs = std::filesystem;

namespace {

// The container section that holds a level's sound-effect bank.
constexpr int kSoundBankSection = 3;

// Music is decoded in steps of this many units (one unit is one byte of the
// ADPCM stream, which gives one stereo frame).
constexpr std::uint64_t kMusicReadUnits = std::uint64_t{1} << 20;
constexpr std::uint32_t kMusicRate = 44100;
constexpr int kMusicChannels = 2;
constexpr int kSpeechChannels = 1;

// A WAV file's RIFF size is a 32-bit field: 36 bytes of header chunks plus the
// data, and every byte of a stream decodes to two 16-bit samples (4 bytes).
// Longer tracks cannot be written, so they are not decoded either.
constexpr std::uint64_t kWavHeaderAfterRiffSize = 36;
constexpr std::uint64_t kMaxTrackBytes =
    (std::numeric_limits<std::uint32_t>::max() - kWavHeaderAfterRiffSize) / 4;

// Where one bank of sounds goes.
struct ExportBank {
    SoundBank bank;
    std::string folder;  // relative to the output folder
};

void noteFailure(FailedFiles* failed, const fs::path& path) {
    if (failed != nullptr)
        failed->push_back(path);
}

// The file a step writes: `relative` is made from the level name, a bank
// position or a track's file name, and must stay below the output folder by
// its text. Folders the user linked inside the output folder are the user's
// choice and are written through, as for textures and models. A name that
// would leave the folder is noted as not written.
std::optional<fs::path> fileBelow(const fs::path& out, const std::string& relative, FailedFiles* failed) {
    std::optional<fs::path> path = joinBelow(out, relative);
    if (!path)
        noteFailure(failed, out / relative);
    return path;
}

// The extension as the file name shows it: from the last dot on, none when
// the only dot is the first character (".xa" is a hidden file, not a track).
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

std::string stemOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// One line per file that could not be written (or flushed); true when there
// were such files.
bool printFailures(const FailedFiles& failed) {
    for (const fs::path& path : failed)
        printErr("tovrin-modkit: cannot write {}", path.native());
    return !failed.empty();
}

// Prints the count line of a step, then its failures; true when there were any.
bool printStep(const std::string& countLine, const FailedFiles& failed) {
    printOut("{}", countLine);
    return printFailures(failed);
}

// writeWav, leaving the flush to `deferred` when one is given.
bool writeWavFile(const fs::path& path, int channels, std::uint32_t sampleRate,
                  const std::vector<std::int16_t>& samples, std::uint32_t loopStart, std::uint32_t loopEnd,
                  DeferredFlush* deferred) {
    if (deferred == nullptr)
        return writeWav(path, channels, sampleRate, samples.data(), samples.size(), loopStart, loopEnd);
    try {
        const std::vector<std::uint8_t> bytes =
            buildWav(channels, sampleRate, samples.data(), samples.size(), loopStart, loopEnd);
        return !bytes.empty() && writeFileAtomic(path, bytes, deferred).empty();
    } catch (const std::exception&) {
        return false;  // out of memory or a folder error, as writeWav reports them
    }
}

}  // namespace

bool isExportKind(std::string_view what) {
    return std::find(kExportKinds.begin(), kExportKinds.end(), what) != kExportKinds.end();
}

namespace {

// The banks of the level's world, moved out of it (the world itself is not
// kept); nullopt when no world can be built.
std::optional<game::WorldAudio> worldAudio(bool rk, const LoadedLevel& level) {
    try {
        if (std::optional<LevelWorld> world = buildLevelWorld(rk, level); world && world->audio != nullptr)
            return std::move(*world->audio);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Without a world: the effects bank straight from the container, no speech.
game::WorldAudio containerAudio(bool rk, const BzeFile& bze) {
    // Errors of this road (a corrupt compressed section) are the command's.
    game::WorldAudio audio;
    if (const int index = bze.findSection(kSoundBankSection); index >= 0) {
        const std::vector<std::uint8_t> data = bze.sectionData(static_cast<std::size_t>(index));
        audio.bank = loadSoundBank(data.data(), data.size(), rk ? 1 : 0);
    }
    return audio;
}

// Writes both banks of `audio` as WAV files; returns how many were written.
std::uint64_t writeSounds(bool rk, const game::WorldAudio& audio, const std::string& levelName,
                          const fs::path& out, FailedFiles* failed, DeferredFlush* deferred) {
    const std::string folder = fmt::format("sounds/{}/{}", gameWord(rk), toLower(levelName));
    const ExportBank banks[] = {{audio.bank, folder}, {audio.speech, folder + "_speech"}};
    std::uint64_t count = 0;
    for (const ExportBank& entry : banks) {
        if (!entry.bank)
            continue;
        for (std::size_t n = 0; n < entry.bank->size(); ++n) {
            const AiffSound& sound = (*entry.bank)[n];
            if (sound.channels == 0 || sound.samples.empty())
                continue;  // a sound that did not parse keeps its number free
            const std::optional<fs::path> path =
                fileBelow(out, fmt::format("{}/{}.wav", entry.folder, n), failed);
            if (!path)
                continue;
            if (writeWavFile(*path, sound.channels, sound.sampleRate, sound.samples, sound.loopStart,
                             sound.loopEnd, deferred))
                ++count;
            else
                noteFailure(failed, *path);
        }
    }
    return count;
}

}  // namespace

std::uint64_t exportSounds(bool rk, const LoadedLevel& level, const std::string& levelName,
                           const fs::path& out, FailedFiles* failed, DeferredFlush* deferred,
                           const std::function<void()>& afterWorld) {
    std::optional<game::WorldAudio> audio = worldAudio(rk, level);
    if (afterWorld)
        afterWorld();
    if (!audio)
        audio = containerAudio(rk, level.bze);
    return writeSounds(rk, *audio, levelName, out, failed, deferred);
}

std::uint64_t exportMusic(bool rk, const fs::path& root, const fs::path& out, FailedFiles* failed,
                          DeferredFlush* deferred) {
    const fs::path tracks = findChildNoCase(findChildNoCase(root, "Datas"), "track");
    std::uint64_t count = 0;
    std::error_code ec;
    fs::directory_iterator it(tracks, ec);
    if (ec)
        return 0;  // no track folder: nothing to export
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        if (toLower(extensionOf(name)) != ".xa")
            continue;
        // The stream refuses anything but a regular file ("cannot open"),
        // so a FIFO named like a track cannot block the export.
        MusicStream stream(entry, isSpeechPath(entry) ? 1 : 0);
        const std::optional<fs::path> target =
            fileBelow(out, fmt::format("music/{}/{}.wav", gameWord(rk), toLower(stemOf(name))), failed);
        if (!target)
            continue;
        const fs::path& path = *target;
        if (stream.length() > kMaxTrackBytes) {
            noteFailure(failed, path);
            continue;
        }
        std::vector<std::int16_t> samples;
        samples.reserve(static_cast<std::size_t>(stream.length()) * 2);
        while (stream.read(kMusicReadUnits, samples) != 0) {
        }
        const int channels = stream.mono() ? kSpeechChannels : kMusicChannels;
        if (writeWavFile(path, channels, kMusicRate, samples, 0, 0, deferred))
            ++count;
        else
            noteFailure(failed, path);
    }
    if (ec)
        throw fs::filesystem_error("cannot list folder", tracks, ec);
    return count;
}

int runExport(const OptionMap& options) {
    return runExport(options, &DeferredFlush::syncToDisk);
}

int runExport(const OptionMap& options, const DeferredFlush::Sync& sync) {
    const bool rk = options.at("game") == "rk";
    const auto what = options.find("what");
    const std::string kind = what != options.end() ? what->second : "all";
    const std::string& levelName = options.at("level");
    const fs::path root = resolveGameRoot(rk, options);
    const std::string& outText = options.at("out");
    const fs::path out(outText);
    bool anyFailed = false;
    // Every file of the export is flushed once, at the end: a file that does
    // not reach the disk is reported as not written.
    DeferredFlush deferred(out, sync);
    const auto flush = [&] { return printFailures(deferred.flush()); };

    if (kind == "music") {
        FailedFiles failed;
        const std::uint64_t n = exportMusic(rk, root, out, &failed, &deferred);
        anyFailed |= printStep(fmt::format("music: {} files", n), failed);
        anyFailed |= flush();
        return anyFailed ? 1 : 0;
    }

    std::unique_ptr<LoadedLevel> level = loadLevel(rk, root, levelName);
    if (!level) {
        printErr("tovrin-modkit: {}.bze not found under {}/Datas/bze", levelName, root.native());
        return 1;
    }
    const bool textures = kind == "textures" || kind == "models" || kind == "all";
    const bool models = kind == "models" || kind == "all";
    const bool sounds = kind == "sounds" || kind == "all";

    if (textures) {
        FailedFiles failed;
        const std::uint64_t n = mods::exportTextures(level->scene, out, &failed, &deferred);
        anyFailed |= printStep(fmt::format("textures: {} files", n), failed);
    }
    if (models) {
        // The second game's world builds actor models of its own; they are
        // exported beside the scene's and must outlive the export.
        std::optional<LevelWorld> world;
        if (rk) {
            try {
                world = buildRkWorld(*level);
            } catch (const std::exception&) {
                world.reset();  // no world: the scene's own models still go out
            }
        }
        const std::vector<const ActorModel*> extra =
            world ? world->actorModels : std::vector<const ActorModel*>{};
        FailedFiles failed;
        const std::uint64_t n =
            exportModels(level->scene, out, extra.data(), extra.size(), &failed, deferred);
        world.reset();
        anyFailed |= printStep(fmt::format("models + animations: {} files", n), failed);
    }
    if (sounds) {
        // The world is the scene's last reader: once it has given its banks
        // (or could not be built) the scene goes, before the container's
        // bank is decoded and the sounds are written, so that the step does
        // not hold both. The scene is many small blocks, which the allocator
        // keeps for reuse; the decoder's buffers are large and mapped anew,
        // so the freed pages are handed back first.
        FailedFiles failed;
        const std::uint64_t n = exportSounds(rk, *level, levelName, out, &failed, &deferred, [&] {
            level->scene = Scene{};
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
        });
        anyFailed |= printStep(fmt::format("sounds: {} files", n), failed);
    }
    anyFailed |= flush();
    printOut("written under {}", outText);
    return anyFailed ? 1 : 0;
}

}  // namespace tn::modkit
