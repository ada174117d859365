/*
 * Turns the glTF channels that target part<N> nodes into one TOD clip. Each usable channel becomes
 * a ChannelTrack over accessor data that AccessorCache reads once and charges against one value
 * budget. Each frame is then sampled at its time: rotations become Euler angles at 4096 per turn,
 * and scale and translation become rounded integers. Before the new packets of a frame, the base
 * clip's packets of that frame are copied, with driven flag bits cleared from the coordinate
 * packets of driven parts. Tracks keep pointers into the cache's std::map, whose elements do not
 * move while it lives.
 */
#include "mods/anim_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gltf/json_numbers.h"
#include "gltf/node_transforms.h"

namespace tn::mods {

namespace {

using nlohmann::json;

// TOD coordinate-packet flags of the three channel paths.
constexpr std::uint8_t kDriveRotation = 0x2;
constexpr std::uint8_t kDriveScale = 0x4;
constexpr std::uint8_t kDriveTranslation = 0x8;
// All three path flags together. A base coordinate packet left with none of them after clearing
// the driven bits is dropped.
constexpr std::uint8_t kDriveMask = kDriveRotation | kDriveScale | kDriveTranslation;

// Key times are in seconds; frame f is sampled at f * frameTicks / 30 seconds.
constexpr float kTicksPerSecond = 30.0f;
// 2π in single precision: an angle in radians maps to radians * 4096 / kTwoPi units.
constexpr float kTwoPi = 6.2831855f;

// One accessor's decoded values; shared by every track that names it.
struct AccessorData {
    std::vector<float> values;
    // Components per element, as readAccessor reports them for the accessor's type.
    int components = 0;
};

// One channel ready to sample. part is the part number, also the TOD object id. times and values
// point into AccessorCache entries, so a track must not outlive the cache.
struct ChannelTrack {
    int part = 0;
    std::uint8_t bit = 0;  // kDrive...
    const std::vector<float>* times = nullptr;
    const std::vector<float>* values = nullptr;
    int components = 0;
    bool step = false;
    bool cubic = false;
};

// Components of an accessor type, for the size estimate made before a read;
// types the reader does not know count as one (the reader rejects them).
std::uint64_t typeComponents(const json& accessor) {
    // A missing or non-string type counts as one component.
    const auto it = accessor.find("type");
    if (it == accessor.end() || !it->is_string())
        return 1;
    static const std::map<std::string, std::uint64_t, std::less<>> kTypes = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
    const auto t = kTypes.find(it->get_ref<const std::string&>());
    return t == kTypes.end() ? 1 : t->second;
}

// Reads tracks' accessors once each, within one budget of values for the file.
class AccessorCache {
  public:
    explicit AccessorCache(const Gltf& document) : document_(document) {}

    // Null when the budget would be exceeded.
    const AccessorData* get(std::uint64_t index) {
        // An accessor already read returns its entry and is not charged again, so two tracks
        // sharing a time accessor pay for it once.
        if (const auto it = cache_.find(index); it != cache_.end())
            return &it->second;
        const json& accessor = gltfElement(document_.json, "accessors", index);
        // An accessor that is not an object, or has no numeric count, is read without being
        // charged.
        if (accessor.is_object()) {
            const auto count = accessor.find("count");
            if (count != accessor.end() && count->is_number()) {
                const std::uint64_t n = jsonIndex(*count);
                const std::uint64_t c = typeComponents(accessor);
                // Divides the remaining budget rather than multiplying n * c, which could wrap.
                // Example: used_ = 2^24 - 10 and c = 4 leave room for 10 / 4 = 2 elements, so n =
                // 3 is refused.
                if (n > (kMaxImportedValues - used_) / c)
                    return nullptr;
                used_ += n * c;
            }
        }
        AccessorData data;
        data.values = readAccessor(document_, index, data.components);
        return &cache_.emplace(index, std::move(data)).first->second;
    }

  private:
    const Gltf& document_;
    std::map<std::uint64_t, AccessorData> cache_;
    std::uint64_t used_ = 0;
};

// Nearest integer, halves away from zero, held to the 32-bit range; a value
// that is not a number (a broken key) gives 0 rather than an undefined value.
std::int32_t roundToInt(float v) {
    if (std::isnan(v))
        return 0;
    const float r = std::round(v);
    // 2^31 is exact as a float, and INT32_MAX rounds up to it as a float, so values at or above
    // 2^31 go to the maximum.
    if (r >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The keys around time t: {k - 1, k, u} with u the fraction between them, or
// {k, k, 0} when t lies at or outside an end (or the track holds one key).
struct KeySpan {
    std::size_t a = 0;
    std::size_t b = 0;
    float u = 0.0f;
};

// Callers only call this with non-empty times; front() and back() need at least one key.
KeySpan findKeys(const ChannelTrack& track, float t) {
    const std::vector<float>& times = *track.times;
    const std::size_t n = times.size();
    if (t <= times.front())
        return {0, 0, 0.0f};
    if (t >= times.back())
        return {n - 1, n - 1, 0.0f};
    // Times out of order make the search land anywhere; keep k inside [1, n - 1].
    std::size_t k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    k = std::clamp<std::size_t>(k, 1, n - 1);
    // A step track holds key k - 1 until the next key time.
    if (track.step)
        return {k - 1, k - 1, 0.0f};
    // The 1e-9 floor keeps two equal key times from dividing by zero.
    const float u = (t - times[k - 1]) / std::max(1e-9f, times[k] - times[k - 1]);
    return {k - 1, k, u};
}

// Index of the first value of key k: the middle of the (in-tangent, value,
// out-tangent) triple of a cubic track.
std::size_t keyOffset(const ChannelTrack& track, std::size_t k, std::size_t stride) {
    // Example: a cubic rotation track (stride 4) at key 2 reads from 4 * 7 = 28, skipping the
    // in-tangent at 24..27. The tangents are never read, so cubic tracks are blended linearly
    // between key values.
    return stride * (track.cubic ? k * 3 + 1 : k);
}

float sampleComponent(const ChannelTrack& track, float t, std::size_t i) {
    if (track.times->empty())
        return 0.0f;
    const KeySpan s = findKeys(track, t);
    const std::size_t stride = static_cast<std::size_t>(track.components);
    // valuesCoverKeys has checked that every key's values exist, so these indexes stay inside
    // values for i < 3.
    const float va = (*track.values)[i + keyOffset(track, s.a, stride)];
    if (s.a == s.b)
        return va;
    const float vb = (*track.values)[i + keyOffset(track, s.b, stride)];
    return va + (vb - va) * s.u;
}

std::array<float, 4> sampleQuaternion(const ChannelTrack& track, float t) {
    if (track.times->empty())
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const KeySpan s = findKeys(track, t);
    const auto key = [&](std::size_t k) {
        const std::size_t o = keyOffset(track, k, 4);
        const std::vector<float>& v = *track.values;
        return std::array<float, 4>{v[o], v[o + 1], v[o + 2], v[o + 3]};
    };
    const std::array<float, 4> qa = key(s.a);
    if (s.a == s.b)
        return qa;
    std::array<float, 4> qb = key(s.b);
    // q and -q are the same rotation. Flipping qb when the dot product is negative blends along
    // the shorter arc. The blend is not renormalised here; quaternionToMatrix normalises it.
    const float dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    if (dot < 0.0f)
        for (float& c : qb)
            c = -c;
    std::array<float, 4> q{};
    for (std::size_t c = 0; c < 4; ++c)
        q[c] = qa[c] + (qb[c] - qa[c]) * s.u;
    return q;
}

// Angles (4096 per turn) of R = Rx(ax) * Ry(ay) * Rz(az). A quaternion of
// zero length, or one whose matrix is not finite, has no direction: it gives
// no rotation instead of undefined angles.
std::array<std::int32_t, 3> quaternionAngles(const std::array<float, 4>& q) {
    const float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The negated comparison also catches a NaN length.
    if (!(len2 > 0.0f) || !std::isfinite(len2))
        return {0, 0, 0};
    const std::array<float, 9> m = quaternionToMatrix(q);
    if (!std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); }))
        return {0, 0, 0};
    // With R = Rx * Ry * Rz, the first row of m is (cos ay cos az, -cos ay sin az, sin ay). So c
    // is |cos ay|, and ay comes from m[2] against it.
    const float c = std::hypot(m[0], m[1]);
    const float ay = std::atan2(m[2], c);
    float ax = 0.0f;
    float az = 0.0f;
    // Near ay = ±90° (c ≤ 1e-4), x and z rotate about the same axis. az stays zero, and the whole
    // twist goes to ax, with its sign chosen by the sign of m[2].
    if (c > 1e-4f) {
        ax = std::atan2(-m[5], m[8]);
        az = std::atan2(-m[1], m[0]);
    } else {
        ax = m[2] > 0.0f ? std::atan2(m[3], m[4]) : std::atan2(-m[3], m[4]);
    }
    // Example: a quarter turn (π/2) gives 1024.
    return {roundToInt(ax * 4096.0f / kTwoPi), roundToInt(ay * 4096.0f / kTwoPi),
            roundToInt(az * 4096.0f / kTwoPi)};
}

std::uint8_t pathBit(std::string_view path) {
    if (path == "rotation")
        return kDriveRotation;
    if (path == "scale")
        return kDriveScale;
    if (path == "translation")
        return kDriveTranslation;
    // Other paths, such as morph weights, give 0 and their channels are skipped.
    return 0;
}

const char* pathName(std::uint8_t bit) {
    // Only called with one of the three flags; anything other than rotation or scale prints as
    // translation.
    return bit == kDriveRotation ? "rotation" : bit == kDriveScale ? "scale" : "translation";
}

// Whether the values cover every key: a rotation reads four per key, a
// translation or scale `components` (at least three) per key, three times as
// many for a cubic track.
bool valuesCoverKeys(const ChannelTrack& track) {
    // Example: a linear translation of 3 components and 10 keys needs 30 values; as a cubic track
    // it needs 90. A rotation always needs 4 per key, whatever its components.
    const std::uint64_t keys = track.times->size();
    const std::uint64_t perKey =
        (track.cubic ? 3u : 1u) *
        (track.bit == kDriveRotation ? 4u : static_cast<std::uint64_t>(track.components));
    // A translation or scale of fewer than three components is accepted only when it has no keys,
    // because the sampler reads three components.
    if (track.bit != kDriveRotation && track.components < 3)
        return keys == 0;
    return track.values->size() / perKey >= keys;
}

}  // namespace

Tod importAnimations(const Gltf& document, const Tod* base, std::string& error) {
    const json& doc = document.json;
    // value copies the array. A document that is not an object, or that lacks the member, gives an
    // empty array; a member present as null stays null and is caught next.
    const json animations = doc.is_object() ? doc.value("animations", json::array()) : json::array();
    if (animations.is_null() || animations.empty()) {
        error = "no animation in the file";
        return {};
    }

    // Node index -> part number, from node names.
    const std::map<int, int> parts = findPartNodes(doc);
    AccessorCache accessors(document);
    std::vector<ChannelTrack> tracks;
    float endTime = 0.0f;

    const auto fail = [&](std::string text) {
        error = std::move(text);
        return Tod{};
    };

    for (const json& animation : animations) {
        const json channels = animation.value("channels", json::array());
        for (const json& channel : channels) {
            // A channel without "target" throws the JSON library's error.
            const json& target = channel.at("target");
            if (!target.is_object() || !target.contains("node"))
                continue;
            const auto part = parts.find(jsonInt(target.at("node")));
            // Object ids are 16-bit and count from 1; any other part number
            // would drive a node it does not name.
            if (part == parts.end() || part->second < 1 || part->second > 0xffff)
                continue;
            // A sampler index past the array throws the JSON library's error.
            const json& sampler = animation.at("samplers").at(jsonIndex(channel.at("sampler")));
            const std::string& path = target.at("path").get_ref<const std::string&>();
            const std::uint8_t bit = pathBit(path);
            if (bit == 0)
                continue;

            ChannelTrack track;
            track.part = part->second;
            track.bit = bit;
            const std::uint64_t input = jsonIndex(sampler.at("input"));
            const std::uint64_t output = jsonIndex(sampler.at("output"));
            const AccessorData* times = accessors.get(input);
            // The output accessor is fetched only when the input fitted the budget.
            const AccessorData* values = times ? accessors.get(output) : nullptr;
            if (!times || !values)
                return fail(
                    fmt::format("the animation's accessors hold more than {} values", kMaxImportedValues));
            track.times = &times->values;
            track.values = &values->values;
            track.components = values->components;
            const std::string interpolation = sampler.value("interpolation", std::string("LINEAR"));
            track.step = interpolation == "STEP";
            track.cubic = interpolation == "CUBICSPLINE";

            // Non-finite times would make endTime and the key search meaningless, so the whole
            // import is refused.
            if (!std::all_of(track.times->begin(), track.times->end(),
                             [](float t) { return std::isfinite(t); }))
                return fail("a key time of the animation is not a finite number");
            if (!valuesCoverKeys(track))
                return fail(fmt::format("the {} track of part{} has {} values, too few for {} keys",
                                        pathName(bit), track.part, track.values->size(),
                                        track.times->size()));
            // The last key time is taken as the track's end; for sorted times it is the largest.
            if (!track.times->empty())
                endTime = std::max(endTime, track.times->back());
            tracks.push_back(track);
        }
    }
    if (tracks.empty())
        return fail("the animation drives no part<N> node");

    // Resolution is at least 2, and frameTicks is half of it by integer division. Example:
    // resolution 4 gives 2 ticks per frame, so a 2 s animation spans 30 * 2 / 2 = 30 frame steps,
    // which makes 31 frames.
    const std::uint16_t resolution = base ? std::max<std::uint16_t>(base->resolution, 2) : 2;
    const float frameTicks = static_cast<float>(resolution / 2);
    const float span = kTicksPerSecond * endTime / frameTicks;
    // The negated comparison also refuses NaN. Below 65534.5, lround gives at most 65534, so
    // frames stay within kMaxImportedFrames.
    if (!(span < static_cast<float>(kMaxImportedFrames) - 0.5f))
        return fail(fmt::format("the animation lasts more than {} frames", kMaxImportedFrames));
    // Even a zero-length animation yields two frames.
    const std::uint32_t frames =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(std::lround(span)) + 1, 2);
    // Dividing instead of multiplying keeps the check from overflowing.
    if (tracks.size() > kMaxImportedSamples / frames)
        return fail(fmt::format("the animation needs {} samples ({} tracks over {} frames), more than {}",
                                static_cast<std::uint64_t>(tracks.size()) * frames, tracks.size(), frames,
                                kMaxImportedSamples));

    // Part number -> driven flags, and the part's tracks in the order met.
    std::map<int, std::uint8_t> driven;
    std::map<int, std::vector<const ChannelTrack*>> partTracks;
    for (const ChannelTrack& track : tracks) {
        // Every part gets the OR of its tracks' flags. Two tracks of one path on the same part
        // both run, and the later one's values win.
        driven[track.part] |= track.bit;
        partTracks[track.part].push_back(&track);
    }

    Tod out;
    out.resolution = resolution;
    out.frameStarts.reserve(frames + 1);
    out.frameStarts.push_back(0);
    // Base frames past the new length are dropped. Frames past the base get only the generated
    // packets.
    const std::size_t baseFrames = base ? base->frameCount() : 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        if (f < baseFrames) {
            const std::size_t first = base->frameStarts[f];
            // The clamp keeps a frame start past the packet list from reading outside it.
            const std::size_t last = std::min<std::size_t>(base->frameStarts[f + 1], base->packets.size());
            for (std::size_t p = first; p < last; ++p) {
                TodPacket packet = base->packets[p];
                if (packet.type == kTodCoordinate) {
                    const auto d = driven.find(packet.objectId);
                    if (d != driven.end()) {
                        // Only the driven bits are removed, so the base packet keeps driving the
                        // part's other paths, and it comes before the new packet in the frame.
                        packet.flags = static_cast<std::uint8_t>(packet.flags & ~d->second);
                        if ((packet.flags & kDriveMask) == 0)
                            continue;
                    }
                }
                out.packets.push_back(packet);
            }
        }
        // Times are in seconds, matching the glTF key times.
        const float t = static_cast<float>(f) * frameTicks / kTicksPerSecond;
        for (const auto& [part, flags] : driven) {
            TodPacket packet;
            packet.objectId = static_cast<std::uint16_t>(part);
            packet.type = kTodCoordinate;
            packet.flags = flags;
            for (const ChannelTrack* track : partTracks[part]) {
                if (track->bit == kDriveRotation) {
                    // values[0..2] hold the angles, [3..5] the scale times 4096 (1.0 gives 4096),
                    // and [6..8] the translation.
                    const std::array<std::int32_t, 3> a = quaternionAngles(sampleQuaternion(*track, t));
                    std::copy(a.begin(), a.end(), packet.values.begin());
                } else {
                    const std::size_t at = track->bit == kDriveScale ? 3 : 6;
                    const float factor = track->bit == kDriveScale ? 4096.0f : 1.0f;
                    for (std::size_t i = 0; i < 3; ++i)
                        packet.values[at + i] = roundToInt(sampleComponent(*track, t, i) * factor);
                }
            }
            out.packets.push_back(packet);
        }
        // frameStarts[f + 1] is the end of frame f and the start of frame f + 1.
        out.frameStarts.push_back(static_cast<std::uint32_t>(out.packets.size()));
    }
    return out;
}

}  // namespace tn::mods
