#include "mods/validate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/ascii.h"
#include "data/error.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "data/unique_fd.h"
#include "gltf/gltf.h"
#include "gltf/json_numbers.h"
#include "gltf/model_keys.h"
#include "gltf/node_transforms.h"
#include "mods/image.h"
#include "mods/mods_folder.h"
#include "mods/override_key.h"
#include "mods/world_node.h"

namespace tn::mods {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kModJsonFile = "mod.json";

// A WAV file opens with a RIFF header: "RIFF", u32 size, "WAVE".
constexpr std::size_t kRiffHeaderSize = 12;

// Start values of the running position bounds of a model.
constexpr float kNoMaximum = -1e30f;
constexpr float kNoMinimum = 1e30f;

// Calls the provider, or gives null without one. Game text "orl" is the first
// game, any other text the second.
struct SceneLookup {
    SceneProvider provider = nullptr;
    void* context = nullptr;

    const Scene* operator()(std::string_view game, const std::string& level) const {
        if (!provider)
            return nullptr;
        return provider(context, game == "orl" ? GameId::orl : GameId::rk, level);
    }
};

// What one file of the walk is checked with.
struct FileContext {
    const SceneLookup& lookup;
    std::vector<Issue>& issues;
    fs::path path;                   // the file to read: links resolved, inside the mod folder
    std::string text;                // its path relative to the mod folder, '/'-separated, as on disk
    std::string key;                 // its override key
    std::vector<std::string> parts;  // the key split at every '/'

    void add(std::string message, bool error) const { issues.push_back({text, std::move(message), error}); }
};

std::vector<std::string> splitKey(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = key.find('/', start);
        parts.emplace_back(key.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return isAsciiDigit(c); });
}

// ---- mod.json ---------------------------------------------------------------

// The "id" that mod.json gives, when it is a string. The description was read
// once already (loadInfo); whatever goes wrong reading it again here is that
// reader's finding, so every failure is silent.
void checkIdKey(const Info& info, std::vector<Issue>& issues) {
    try {
        const fs::path file = info.folder / kModJsonFile;
        // Only a regular file of the size loadInfo accepts is read: a FIFO
        // would block the open, and a huge file would be read whole.
        std::error_code ec;
        const fs::file_status st = fs::status(file, ec);
        if (ec || !fs::is_regular_file(st))
            return;
        const std::uintmax_t size = fs::file_size(file, ec);
        if (ec || size > kMaxModJsonSize)
            return;
        const std::vector<std::uint8_t> bytes = readFile(file);
        const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/true,
                                     /*ignore_comments=*/false);
        if (!doc.is_object())
            return;
        const auto it = doc.find("id");
        if (it == doc.end() || !it->is_string())
            return;
        const std::string& id = it->get_ref<const std::string&>();
        if (id != info.id)
            issues.push_back(
                {std::string(kModJsonFile),
                 fmt::format("id '{}' differs from the folder name '{}' (the folder name is used)", id,
                             info.id),
                 false});
    } catch (const std::exception&) {
    }
}

void checkFolderName(const Info& info, std::vector<Issue>& issues) {
    const bool good = !info.id.empty() && std::all_of(info.id.begin(), info.id.end(), [](char c) {
        return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
    });
    if (!good)
        issues.push_back(
            {std::string(kModJsonFile), "id should only use letters, digits, '-', '_' and '.'", false});
}

void checkSwapKeys(const Info& info, std::vector<Issue>& issues) {
    // The text after the colon may be empty: "orl:" names no model, which the
    // swap simply never matches.
    for (const auto& entry : info.swap) {
        const std::string& key = entry.first;
        if (!key.starts_with("orl:") && !key.starts_with("rk:"))
            issues.push_back({std::string(kModJsonFile),
                              fmt::format("swap key '{}' must be orl:<id> or rk:<id>", key), true});
    }
}

// ---- textures and sounds ------------------------------------------------------

void checkTexture(const FileContext& f) {
    const std::vector<std::string>& parts = f.parts;
    if (parts.size() != 4 || parts[3].empty() || !allDigits(parts[3])) {
        f.add("expected textures/<game>/<level|common>/<texture id>.png", true);
        return;
    }
    std::string failure;
    const Texture image = loadImage(f.path, &failure);
    if (image.rgba.empty()) {
        f.add("bad PNG: " + (failure.empty() ? std::string("cannot read") : failure), true);
        return;
    }
    if (parts[2] == "common")
        return;  // common textures apply to any level that has the id
    const Scene* scene = f.lookup(parts[1], parts[2]);
    if (!scene)
        return;
    for (const Texture& t : scene->textures)
        if (textureKey(*scene, t) == f.key)
            return;
    // Compared as text, as the loader looks it up: 012.png is not texture 12.
    f.add(fmt::format("unknown texture id {} in {}", parts[3], parts[2]), false);
}

// The first bytes of a regular file, at most `n`; fewer when the file is
// shorter, none when it cannot be opened or is not a regular file. Only the
// header of a sound is examined, so a large file is not read whole. The open
// does not block: a FIFO put in the file's place after the walk looked at it
// is refused by its type instead of waiting for a writer.
std::vector<std::uint8_t> readHead(const fs::path& path, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    UniqueFd f(openForReading(path));
    if (f.fd < 0)
        return bytes;
    struct stat st {};
    if (!statRegular(f.fd, st))
        return bytes;
    bytes.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(f.fd, bytes.data() + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

void checkSound(const FileContext& f) {
    const std::vector<std::string>& parts = f.parts;
    // A layout error does not end the check: the header is examined too.
    if (parts.size() != 4 || parts[3].empty() || !allDigits(parts[3]))
        f.add("expected sounds/<game>/<level>/<index>.wav", true);
    const std::vector<std::uint8_t> head = readHead(f.path, kRiffHeaderSize);
    if (head.size() < kRiffHeaderSize || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        f.add("not a RIFF/WAVE file", true);
}

// ---- glTF files ---------------------------------------------------------------

// A top-level array of the document: missing or null counts as empty.
const json& arrayMember(const json& document, const char* name) {
    static const json kEmpty = json::array();
    const auto it = document.find(name);
    if (it == document.end() || it->is_null())
        return kEmpty;
    if (!it->is_array())
        throw FormatError(fmt::format("glTF: {} is not an array", name));
    return *it;
}

// A member that indexes something or counts something: an unsigned integer
// as written (a negative or fractional number names nothing).
std::uint64_t unsignedValue(const json& value, std::string_view what) {
    const std::uint64_t v = jsonIndex(value);
    if (!value.is_number_integer() || v == kInvalidAccessorIndex)
        throw FormatError(fmt::format("glTF: {} is not an unsigned integer", what));
    return v;
}

// The world file of a level: one node "<index>#<name>" per world mesh that it
// replaces.
void checkWorld(const FileContext& f, const json& document) {
    const std::string& level = f.parts[2];
    const Scene* scene = f.lookup(f.parts[1], level);
    std::uint64_t counted = 0;
    for (const json& node : arrayMember(document, "nodes")) {
        const std::string name = node.value("name", std::string());
        const std::optional<std::string_view> digits = worldNodeDigits(name);
        if (!digits)
            continue;
        ++counted;
        if (!scene)
            continue;
        // Digits past unsigned long throw, as they make the import refuse the
        // whole file: the caller reports "cannot read glTF: stoul".
        const std::uint64_t meshes = scene->worldMeshes.size();
        if (worldNodeIndex(*digits) >= meshes)
            f.add(fmt::format("node {}: {} has only {} meshes", name, level, meshes), false);
    }
    if (counted == 0)
        f.add("no '<index>#<name>' nodes: keep the exported world node names", true);
}

// Triangles and position bounds of one mesh.
struct MeshStats {
    std::uint64_t triangles = 0;
    float maximum = kNoMaximum;
    float minimum = kNoMinimum;
};

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

MeshStats meshStats(const Gltf& gltf, std::uint64_t meshIndex) {
    const json& mesh = gltfElement(gltf.json, "meshes", meshIndex);
    if (!mesh.is_object())
        throw FormatError(fmt::format("glTF: mesh {} is not an object", meshIndex));
    MeshStats stats;
    for (const json& primitive : arrayMember(mesh, "primitives")) {
        const std::uint64_t position =
            unsignedValue(primitive.at("attributes").at("POSITION"), "POSITION accessor");
        int components = 0;
        const std::vector<float> values = readAccessor(gltf, position, components);
        if (primitive.is_object() && primitive.contains("indices")) {
            const std::uint64_t indices = unsignedValue(primitive["indices"], "indices accessor");
            const json& accessor = gltfElement(gltf.json, "accessors", indices);
            stats.triangles =
                saturatingAdd(stats.triangles, unsignedValue(accessor.at("count"), "accessor count") / 3);
        } else {
            stats.triangles = saturatingAdd(stats.triangles, values.size() / 9);
        }
        // x, y and z alike, as stored (no node transform): the export writes
        // game units.
        for (const float v : values) {
            stats.maximum = std::max(stats.maximum, v);
            stats.minimum = std::min(stats.minimum, v);
        }
    }
    return stats;
}

// The part numbers that the names give, for numbers from 1: the export names
// pose node k "part{k+1}", so "part0" drives nothing and is left out.
std::set<int> partNumbers(const json& document) {
    std::set<int> numbers;
    for (const auto& entry : findPartNodes(document))
        if (entry.second >= 1)
            numbers.insert(entry.second);
    return numbers;
}

std::string missingParts(const std::set<int>& numbers) {
    std::string text = "missing part nodes:";
    std::uint64_t listed = 0;
    std::uint64_t unlisted = 0;
    // 64 bits: the number after INT_MAX must not overflow.
    std::int64_t expected = 1;
    for (const int n : numbers) {
        for (; expected < n; ++expected) {
            // Naming the rest one by one could take 2^31 steps: count the run.
            if (listed == kMaxListedPartGaps) {
                unlisted += static_cast<std::uint64_t>(n - expected);
                break;
            }
            text += fmt::format(" part{}", expected);
            ++listed;
        }
        expected = static_cast<std::int64_t>(n) + 1;
    }
    if (unlisted > 0)
        text += fmt::format(" and {} more", unlisted);
    return text;
}

void checkModelOrAnimation(const FileContext& f, const Gltf& gltf) {
    const json& document = gltf.json;
    const bool animation = f.parts[0] == "animations";

    const std::set<int> parts = partNumbers(document);
    bool objectMesh = false;
    for (const json& mesh : arrayMember(document, "meshes")) {
        const std::string name = mesh.value("name", std::string());
        if (name.size() >= 6 && name.starts_with("object"))
            objectMesh = true;
    }
    if (parts.empty() && (animation || !objectMesh)) {
        f.add("no part<N> nodes: animations cannot drive this file (keep the exported node names)", true);
        return;
    }
    // Numbers are 1 and up, so the largest equals the count exactly when none
    // is missing.
    const int largest = parts.empty() ? 0 : *parts.rbegin();
    if (static_cast<std::uint64_t>(largest) != parts.size())
        f.add(missingParts(parts), false);

    if (animation) {
        const auto it = document.find("animations");
        const bool none =
            it == document.end() || it->is_null() || ((it->is_array() || it->is_object()) && it->empty());
        if (none)
            f.add("no animation in the file", true);
        // The file name is the clip id, digits only ("40_run" is refused
        // although the import would read clip 40 from it).
        if (f.parts.size() <= 3 || !allDigits(f.parts.back()))
            f.add("expected animations/<game>/<model id>/<anim id>.gltf (anim id = number)", true);
        return;
    }

    // A mesh drawn by several nodes counts once per node, but its accessors
    // are decoded once.
    std::map<std::uint64_t, MeshStats> seen;
    std::uint64_t triangles = 0;
    float maximum = kNoMaximum;
    float minimum = kNoMinimum;
    for (const json& node : arrayMember(document, "nodes")) {
        if (!node.is_object() || !node.contains("mesh"))
            continue;
        const std::uint64_t meshIndex = unsignedValue(node["mesh"], "node mesh");
        auto it = seen.find(meshIndex);
        if (it == seen.end())
            it = seen.emplace(meshIndex, meshStats(gltf, meshIndex)).first;
        triangles = saturatingAdd(triangles, it->second.triangles);
        maximum = std::max(maximum, it->second.maximum);
        minimum = std::min(minimum, it->second.minimum);
    }
    if (triangles > kMaxModelTriangles)
        f.add(fmt::format("{} triangles: more than {} may slow the game down", triangles, kMaxModelTriangles),
              false);
    if (maximum > minimum) {
        const float extent = maximum - minimum;
        if (extent > kMaxModelExtent || extent < kMinModelExtent)
            f.add(
                fmt::format("scale looks off: mesh extent {:.1f} units (originals are PS1 units, ~100..2000 "
                            "for a character)",
                            extent),
                false);
    }
}

// A model, world or animation file. Whatever the glTF layer, the JSON library
// or the standard library throws while it is read becomes one error; findings
// made before it stay.
void checkGltf(const FileContext& f) {
    try {
        const Gltf gltf = loadGltf(f.path);
        const bool world = f.parts[0] != "animations" && f.parts.size() == 4 && f.parts[3] == "world";
        if (world)
            checkWorld(f, gltf.json);
        else
            checkModelOrAnimation(f, gltf);
    } catch (const std::exception& e) {
        f.add(fmt::format("cannot read glTF: {}", e.what()), true);
    }
}

// ---- the walk -------------------------------------------------------------------

bool isDocumentationFile(const fs::path& relative) {
    const std::string stem = toLower(relative.stem().string());
    return stem == "readme" || stem == "license";
}

void checkFile(const Info& info, const SceneLookup& lookup, std::vector<Issue>& issues, const fs::path& base,
               const fs::directory_entry& entry) {
    // The type (links followed) and the resolved path are not guarded: a
    // file-system failure here (a link loop, say) leaves validate as the
    // library's filesystem_error, which the caller reports.
    if (!fs::is_regular_file(entry.status()))
        return;
    const std::string text = entry.path().lexically_relative(info.folder).generic_string();
    const fs::path resolved = fs::weakly_canonical(entry.path());
    if (!isBelow(resolved, base)) {
        // A link out of the mod folder: the loader gives it no key, and
        // nothing outside the folder is read.
        issues.push_back({text, "ignored: not a known override path (see docs/MODDING.md)", false});
        return;
    }
    // Classified by the path of the file itself, as the loader registers it:
    // for a link that is its target's place in the folder.
    const fs::path relative = resolved.lexically_relative(base);
    const std::string generic = relative.generic_string();
    if (generic == kModJsonFile || isDocumentationFile(relative))
        return;

    FileContext f{lookup, issues, resolved, text, overrideKey(relative), {}};
    const std::string top = toLower(generic.substr(0, generic.find('/')));
    if (f.key.empty()) {
        // Buffers and images of glTF files live beside them.
        if (top != "models" && top != "animations")
            f.add("ignored: not a known override path (see docs/MODDING.md)", false);
        return;
    }
    f.parts = splitKey(f.key);
    const std::string& game = f.parts[1];
    if (game != "orl" && game != "rk") {
        f.add("second folder must be orl or rk", true);
        return;
    }
    if (info.game != "both" && game != info.game)
        f.add(fmt::format("file for {} in a {} mod", game, info.game), false);

    if (top == "textures") {
        checkTexture(f);
    } else if (top == "sounds") {
        checkSound(f);
    } else if (top == "music") {
        if (f.parts.size() != 3)
            f.add("expected music/<game>/<track>.ogg|wav", true);
    } else {
        checkGltf(f);  // models and animations: the only other tops with keys
    }
}

}  // namespace

std::vector<Issue> validate(const Info& info, SceneProvider provider, void* context) {
    std::vector<Issue> issues;
    const SceneLookup lookup{provider, context};

    if (!info.error.empty())
        issues.push_back({std::string(kModJsonFile), info.error, true});
    checkIdKey(info, issues);
    checkFolderName(info, issues);

    // Files are judged by their place after resolving links, against the
    // folder resolved the same way. A folder that cannot be resolved cannot
    // be listed either: the walk finds nothing.
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(info.folder, ec);
    if (!ec)
        walkModFolder(info.folder, [&](const fs::directory_entry& entry) {
            checkFile(info, lookup, issues, base, entry);
        });

    checkSwapKeys(info, issues);
    return issues;
}

}  // namespace tn::mods
