/*
 * Applies the active mod set to one actor model in four steps, each on the model as the step
 * before left it: swaps to another scene model or to a glTF model file, a model file for one of
 * the model's own keys, animation clip files, then clip aliases. Swapping to a scene model copies
 * its geometry and clips, turning packed clips into plain per-frame packets. Each clip keeps the
 * destination's bounding-box records for frames the destination has. Failures become message
 * lines, which are written to standard error at the end.
 */
#include "mods/model_swaps.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "gltf/gltf.h"
#include "gltf/model_keys.h"
#include "mods/anim_import.h"
#include "mods/model_import.h"

namespace tn::mods {

namespace {

// Coordinate packets of a baked clip carry rotation, scale and translation.
constexpr std::uint8_t kAllCoordinates = 0x2 | 0x4 | 0x8;
// Clip ids fit 16 bits, so any larger digit run counts as no id.
constexpr std::int32_t kMaxClipId = 0xffff;

// Packets [first, last) of frame f, held inside the packet list whatever the
// frame starts say.
std::pair<std::size_t, std::size_t> frameRange(const Tod& tod, std::size_t f) {
    // Both ends are clamped to the packet list and the range is never reversed, e.g. starts 4 then
    // 2 give [4,4); frameStarts needs at least f+2 entries.
    const std::size_t first = std::min<std::size_t>(tod.frameStarts[f], tod.packets.size());
    const std::size_t last = std::min<std::size_t>(tod.frameStarts[f + 1], tod.packets.size());
    return {first, std::max(first, last)};
}

// Returns a plain clip either way, as a fresh bake or a copy.
Tod plainClip(const ActorModel& model, const Tod& clip) {
    return clip.packed ? bakePackedClip(model, clip) : clip;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Leading decimal digits of `text` as a clip id, -1 without a digit or past
// 65535 (long digit runs stop counting as soon as they pass it).
std::int32_t leadingClipId(std::string_view text) {
    std::int32_t n = -1;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            break;
        // "0042" gives 42, "12ab" gives 12, "" gives -1, and "70000" gives -1 at its fifth digit,
        // so n never overflows.
        n = (n < 0 ? 0 : n) * 10 + (ch - '0');
        if (n > kMaxClipId)
            return -1;
    }
    return n;
}

// Clip `id` of the model becomes `tod` (its place and id kept), or is appended.
void storeClip(ActorModel& model, std::uint16_t id, Tod tod) {
    // A negative result means the model has no clip with that id.
    const int at = model.findAnimation(id);
    if (at >= 0)
        model.animations[static_cast<std::size_t>(at)].tod = std::move(tod);
    else
        model.animations.push_back({id, std::move(tod)});
}

void importModelFile(Scene* target, const Scene& scene, ActorModel& model, std::uint16_t poseClip,
                     const std::filesystem::path& path, const std::string& label,
                     std::vector<std::string>& messages) {
    const Gltf document = loadGltf(path);
    importModel(target, scene, model, poseClip, document, messages, label);
}

void applySwaps(Scene* target, const Scene& scene, ActorModel& model, const std::vector<std::string>& keys,
                std::uint16_t poseClip, const ModSet& set, std::vector<std::string>& messages) {
    const std::string game(gameText(scene.game));
    const std::string prefix = game + ":";
    for (const Info& mod : set.mods) {
        for (const auto& [key, value] : mod.swap) {
            // Only swap keys "{game}:{K}" whose K is one of this model's keys apply; several
            // matching swaps apply in order, each on the result of the last.
            if (!startsWith(key, prefix) ||
                std::find(keys.begin(), keys.end(), std::string_view(key).substr(prefix.size())) ==
                    keys.end())
                continue;
            // The target may be written with or without the game prefix.
            const std::string targetText = startsWith(value, prefix) ? value.substr(prefix.size()) : value;

            // The scene's models named by the target, in their state now
            // (earlier models already carry their own mods).
            const ActorModel* match = nullptr;
            // The first scene model that lists the target among its keys wins.
            for (std::size_t i = 0; i < scene.actorModels.size() && !match; ++i) {
                const std::vector<std::string> k = modelKeys(scene, i);
                if (std::find(k.begin(), k.end(), targetText) != k.end())
                    match = &scene.actorModels[i];
            }
            const std::filesystem::path* file = set.find(fmt::format("models/{}/{}", game, targetText));
            // A scene model is preferred over a file; a match that is this model itself falls
            // through to the file.
            if (match && match != &model) {
                copyModel(model, *match);
                messages.push_back(fmt::format("mods: {} swapped {} -> {}", mod.id, key, value));
            } else if (file) {
                // A failed import becomes a message and the loop goes on to the next swap.
                try {
                    importModelFile(target, scene, model, poseClip, *file, targetText, messages);
                    messages.push_back(
                        fmt::format("mods: {} swapped {} -> model {}", mod.id, key, targetText));
                } catch (const std::exception& e) {
                    messages.push_back(fmt::format("mods: {}: {}", file->string(), e.what()));
                }
            } else {
                messages.push_back(
                    fmt::format("mods: {}: swap target '{}' is neither a model of {} nor models/{}/{}.gltf",
                                mod.id, value, scene.level, game, targetText));
            }
            // The override is logged whether the swap succeeded or not.
            set.logOverride(fmt::format("swap/{}/{}", key, value));
        }
    }
}

// Only the first key that has a file is used; the return after it means a failed import does not
// fall back to later keys.
void applyModelFile(Scene* target, const Scene& scene, ActorModel& model,
                    const std::vector<std::string>& keys, std::uint16_t poseClip, const ModSet& set,
                    std::vector<std::string>& messages) {
    const std::string_view game = gameText(scene.game);
    for (const std::string& key : keys) {
        const std::string fileKey = fmt::format("models/{}/{}", game, key);
        const std::filesystem::path* file = set.find(fileKey);
        if (!file)
            continue;
        try {
            importModelFile(target, scene, model, poseClip, *file, key, messages);
            set.logOverride(fileKey);
        } catch (const std::exception& e) {
            messages.push_back(fmt::format("mods: {}: {}", file->string(), e.what()));
        }
        return;
    }
}

void applyAnimationFiles(const Scene& scene, ActorModel& model, const std::vector<std::string>& keys,
                         const ModSet& set, std::vector<std::string>& messages) {
    const std::string_view game = gameText(scene.game);
    // Clip ids taken across all keys, so the first file for an id wins.
    std::set<std::int32_t> handled;
    for (const std::string& key : keys) {
        for (const std::string& fileKey : set.keysWithPrefix(fmt::format("animations/{}/{}/", game, key))) {
            const std::int32_t id = clipIdOfKey(fileKey);
            // A failed file still claims its id, so that a file further down
            // the precedence never shows through a broken one.
            if (id < 0 || !handled.insert(id).second)
                continue;
            const std::filesystem::path* file = set.find(fileKey);
            if (!file)
                continue;
            const auto clipId = static_cast<std::uint16_t>(id);
            try {
                // The model's existing clip with this id, in plain form, is handed to
                // importAnimations as its base.
                std::optional<Tod> base;
                if (const int at = model.findAnimation(clipId); at >= 0)
                    base = plainClip(model, model.animations[static_cast<std::size_t>(at)].tod);
                const Gltf document = loadGltf(*file);
                std::string error;
                Tod clip = importAnimations(document, base ? &*base : nullptr, error);
                // A reported error skips this file, and its id stays claimed.
                if (!error.empty()) {
                    messages.push_back(fmt::format("mods: {}: {}", file->string(), error));
                    continue;
                }
                storeClip(model, clipId, std::move(clip));
                set.logOverride(fileKey);
            } catch (const std::exception& e) {
                messages.push_back(fmt::format("mods: {}: {}", file->string(), e.what()));
            }
        }
    }
}

// An alias "{game}:{key}:{id}..." copies the model's clip named by source to that id, using the
// clips as the file steps left them.
void applyAliases(const Scene& scene, ActorModel& model, const std::vector<std::string>& keys,
                  const ModSet& set, std::vector<std::string>& messages) {
    const std::string_view game = gameText(scene.game);
    for (const Info& mod : set.mods) {
        for (const auto& [alias, source] : mod.anims) {
            for (const std::string& key : keys) {
                const std::string prefix = fmt::format("{}:{}:", game, key);
                if (!startsWith(alias, prefix))
                    continue;
                // E.g. "12walk" after the prefix gives clip 12.
                const std::int32_t id = leadingClipId(std::string_view(alias).substr(prefix.size()));
                if (id < 0)
                    continue;
                const int from = model.findAnimation(source);
                if (from < 0) {
                    messages.push_back(fmt::format("mods: {}: anim alias {} -> {}: no clip {}", mod.id, alias,
                                                   source, source));
                    continue;
                }
                // Copied first because storeClip may append to animations, which can move the
                // source clip.
                Tod copy = model.animations[static_cast<std::size_t>(from)].tod;
                storeClip(model, static_cast<std::uint16_t>(id), std::move(copy));
                set.logOverride("anims/" + alias);
            }
        }
    }
}

}  // namespace

// E.g. "animations/g/k/12_run.gltf" gives 12; a key without a slash is read whole.
std::int32_t clipIdOfKey(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    return leadingClipId(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

void applyModelSwaps(Scene* target, const Scene& scene, ActorModel& model,
                     const std::vector<std::string>& keys, std::uint16_t poseClip, const ModSet& set,
                     std::vector<std::string>& messages) {
    applySwaps(target, scene, model, keys, poseClip, set, messages);
    applyModelFile(target, scene, model, keys, poseClip, set, messages);
    applyAnimationFiles(scene, model, keys, set, messages);
    applyAliases(scene, model, keys, set, messages);
}

void applyModsToModel(const Scene& scene, ActorModel& model) {
    const ModSet& set = activeModSet();
    if (set.mods.empty())
        return;
    // The model's first clip poses it for the import; 0 when the model has no clips.
    const std::uint16_t poseClip = model.animations.empty() ? 0 : model.animations.front().id;
    const std::vector<std::string> keys = modelIds(scene, model);
    std::vector<std::string> messages;
    // With no target scene, only images whose texture the scene already holds are used.
    applyModelSwaps(nullptr, scene, model, keys, poseClip, set, messages);
    for (const std::string& m : messages) {
        const std::string line = fmt::format("tovrin: {}\n", m);
        // Flushed at once: a standard error redirected to a file is buffered,
        // and a full disk only shows when the buffer is written.
        if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0)
            throw std::system_error(std::make_error_code(std::errc::io_error),
                                    "tovrin: cannot write a mod message");
    }
}

// The destination takes the source's points, objects, meshes, base pose and clips, but keeps its
// id and basePoseId.
void copyModel(ActorModel& destination, const ActorModel& source) {
    std::vector<Animation> clips;
    clips.reserve(source.animations.size() + destination.animations.size());
    for (const Animation& s : source.animations) {
        Tod tod = plainClip(source, s.tod);
        // A clip both models have takes the source's motion with the destination's box records.
        if (const int d = destination.findAnimation(s.id); d >= 0)
            mergeFrameRecords(
                tod, plainClip(destination, destination.animations[static_cast<std::size_t>(d)].tod));
        clips.push_back({s.id, std::move(tod)});
    }
    // A source without clips leaves the destination with no clips at all.
    if (!source.animations.empty()) {
        // Computed once: every clip that only the destination has plays the
        // source's first clip.
        const Tod first = plainClip(source, source.animations.front().tod);
        for (const Animation& d : destination.animations) {
            if (source.findAnimation(d.id) >= 0)
                continue;
            Tod tod = first;
            mergeFrameRecords(tod, plainClip(destination, d.tod));
            clips.push_back({d.id, std::move(tod)});
        }
    }
    const std::uint16_t id = destination.id;
    const std::uint16_t word = destination.basePoseId;
    destination.pointSlots = source.pointSlots;
    destination.objects = source.objects;
    destination.meshes = source.meshes;
    destination.basePose = source.basePose;
    destination.animations = std::move(clips);
    destination.id = id;
    destination.basePoseId = word;
}

// Plays each frame of a packed clip on a pose and writes it out plainly: an object packet when a
// node's shown object changes, a full coordinate packet per node per frame, and a box packet when
// the box changes.
Tod bakePackedClip(const ActorModel& model, const Tod& clip) {
    Tod out;
    out.resolution = clip.resolution;
    out.frameStarts.push_back(0);

    Pose pose;
    std::vector<std::int32_t> shown;  // object index each base node showed last
    // Frame 0 of the base pose gives the starting objects; with no base frame, baseNodes is 0 and
    // no node packets are written.
    if (model.basePose.frameCount() >= 1) {
        pose.applyFrame(model.basePose, 0);
        if (!pose.nodes.empty())
            pose.nodes[0].parent = -1;
        for (const PoseNode& n : pose.nodes)
            shown.push_back(n.objectIndex);
    }
    const std::size_t baseNodes = shown.size();

    bool recordWritten = false;
    std::array<std::uint16_t, 7> lastRecord{};
    for (std::size_t f = 0; f < clip.frameCount(); ++f) {
        pose.applyFrame(clip, f);
        const std::size_t live = std::min(baseNodes, pose.nodes.size());
        for (std::size_t c = 0; c < live; ++c) {
            const PoseNode& node = pose.nodes[c];
            // Packet object ids count nodes from 1.
            const auto objectId = static_cast<std::uint16_t>(c + 1);
            if (node.objectIndex != shown[c]) {
                TodPacket p;
                p.objectId = objectId;
                p.type = kTodObjectId;
                // Stored plus one, so object index -1 is written as 0.
                p.values[0] = node.objectIndex + 1;
                out.packets.push_back(p);
                shown[c] = node.objectIndex;
            }
            TodPacket p;
            p.objectId = objectId;
            p.type = kTodCoordinate;
            p.flags = kAllCoordinates;
            for (std::size_t i = 0; i < 3; ++i) {
                p.values[i] = node.angles[i];
                p.values[3 + i] = node.scale[i];
                p.values[6 + i] = node.translation[i];
            }
            out.packets.push_back(p);
        }
        // Only the first six box values are compared, though all seven are written and remembered.
        if (pose.boxSet &&
            (!recordWritten || !std::equal(lastRecord.begin(), lastRecord.begin() + 6, pose.box.begin()))) {
            TodPacket p;
            p.type = kTodBox;
            for (std::size_t i = 0; i < 6; ++i)
                p.values[i] = static_cast<std::int16_t>(pose.box[i]);
            p.values[6] = pose.box[6];
            out.packets.push_back(p);
            lastRecord = pose.box;
            recordWritten = true;
        }
        out.frameStarts.push_back(static_cast<std::uint32_t>(out.packets.size()));
    }
    return out;
}

// Per frame, keeps the clip's non-box packets and takes box packets from other; frames past
// other's end get no box.
void mergeFrameRecords(Tod& clip, const Tod& other) {
    std::vector<TodPacket> packets;
    std::vector<std::uint32_t> starts{0};
    const std::size_t frames = clip.frameCount();
    starts.reserve(frames + 1);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto [first, last] = frameRange(clip, f);
        for (std::size_t k = first; k < last; ++k)
            if (clip.packets[k].type != kTodBox)
                packets.push_back(clip.packets[k]);
        if (f < other.frameCount()) {
            const auto [oFirst, oLast] = frameRange(other, f);
            for (std::size_t k = oFirst; k < oLast; ++k)
                if (other.packets[k].type == kTodBox)
                    packets.push_back(other.packets[k]);
        }
        starts.push_back(static_cast<std::uint32_t>(packets.size()));
    }
    // An empty clip ends with no frame starts rather than a lone 0.
    if (frames == 0)
        starts.clear();
    clip.packets = std::move(packets);
    clip.frameStarts = std::move(starts);
    clip.packed = false;
}

}  // namespace tn::mods
