#pragma once
// settings.ini: everything the user sets, as "key = value" lines.
//
//   # tovrin settings (written by tovrin-launcher; see docs/LAUNCHER.md). CLI flags override.
//   orl_root = /path/to/game        <- the known keys, always in table order
//   ...
//   mods = first,second             <- enabled mods in load order
//   bind.action = R                 <- the 14 key bindings, by action name
//   Some_unknown = kept             <- keys we do not know, written back as read
//
// The reader is tolerant: it never fails, it keeps the previous value of any
// refused line and reports "line {}: {}" warnings. The writer emits a fixed
// order; saving goes through a temporary file and a rename.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tn {

struct Settings {
    // Every default of the key table and the 14 default key bindings.
    Settings();

    std::filesystem::path orlRoot;
    std::filesystem::path rkRoot;
    std::string renderer = "gl";
    std::string fidelity = "enhanced";
    std::int32_t width = 1280;
    std::int32_t height = 720;
    bool fullscreen = false;
    float fov = 60.0f;
    std::int32_t msaa = 4;
    bool vsync = true;
    std::string shadows = "rt_ao";
    bool reflections = true;
    std::string water = "enhanced";
    std::string upscaling = "off";
    bool frameGeneration = false;
    bool stickCamera = true;
    std::int32_t cameraSpeed = 52;
    bool cameraInvert = false;
    std::int32_t jumpBuffer = 4;
    bool hudEdges = true;
    std::int32_t haze = 100;
    std::int32_t titleLogo = 85;
    std::int32_t pushR = 50;
    std::int32_t musicVolume = 100;
    std::int32_t sfxVolume = 100;
    std::int32_t orlPadPreset = 0;
    std::int32_t orlFogDistance = 2;
    std::int32_t orlRenderer = 2;
    std::int32_t orlLanguage = 0;
    std::array<std::int32_t, 8> orlJoyButtons{3, 1, 0, 2, 4, 6, 5, 7};
    float rkBrightness = 1.0f;
    std::int32_t rkRenderer = 2;
    std::int32_t rkDetails = 2;
    std::int32_t rkLanguage = 0;

    std::map<std::string, std::string> bindings;  // action -> key name, not interpreted here
    std::string updateUrl;
    std::vector<std::string> mods;                 // enabled mod ids in load order
    std::map<std::string, std::string> otherKeys;  // unknown keys, kept for rewriting

    bool operator==(const Settings&) const = default;
};

// --- The key table (one place for every key: the reader, the writer and the
// launcher's pages all work from it) ---

enum class SettingType : std::uint8_t {
    Path,     // any text, stored as a path
    Name,     // one of `names`, matched exactly
    Int,      // decimal in min..max
    Bool,     // 1/on/yes/true or 0/no/off/false
    Float,    // one number in minFloat..maxFloat
    IntList,  // exactly 8 comma-separated ints, each in min..max
    Text,     // any text
    List,     // comma-separated ids, empty pieces dropped
};

using SettingField =
    std::variant<std::filesystem::path Settings::*, std::string Settings::*, std::int32_t Settings::*,
                 bool Settings::*, float Settings::*, std::array<std::int32_t, 8> Settings::*,
                 std::vector<std::string> Settings::*>;

struct SettingKey {
    std::string_view key;
    SettingType type;
    SettingField field;
    std::int32_t min = 0;  // Int; IntList per piece
    std::int32_t max = 0;
    float minFloat = 0.0f;  // Float
    float maxFloat = 0.0f;
    std::span<const std::string_view> names{};  // Name
    bool powerOfTwo = false;  // Int: also 0 or a power of two >= 2; a refused value resets the default
};

// The 36 plain keys in write order (the bindings and unknown keys follow them).
std::span<const SettingKey> settingKeys();

// The prefix of key-binding keys: "bind." + action.
inline constexpr std::string_view kBindingPrefix = "bind.";

struct BindingAction {
    std::string_view action;
    std::string_view defaultKey;
};
// The 14 actions that accept a binding, with their default keys.
std::span<const BindingAction> bindingActions();

// The first line that the writer emits.
inline constexpr std::string_view kSettingsHeader =
    "# tovrin settings (written by tovrin-launcher; see docs/LAUNCHER.md). CLI flags override.\n";

// --- Reading ---

// Parses the file's text (any encoding; works on bytes). Never fails: each
// refused line adds "line {}: {}" to `warnings` when it is given.
Settings parseSettings(std::string_view text, std::vector<std::string>* warnings = nullptr);

// Reads the file whole and parses it. A missing file yields the defaults with
// no warning. A file that exists but cannot be read (a folder, no permission,
// a read error) also yields the defaults, but with a warning "cannot read {}:
// {}", so that no caller mistakes it for an empty file and saves the defaults
// over the user's settings.
Settings loadSettings(const std::filesystem::path& path, std::vector<std::string>* warnings = nullptr);

// Value checks used by the reader; each leaves the target untouched on failure.
// An optional "-" and one or more decimal digits, fitting i32, in min..max.
bool parseInt(std::string_view text, std::int32_t& target, std::int32_t min, std::int32_t max);
// "1", "on", "yes", "true" / "0", "no", "off", "false" (case-sensitive).
bool parseBool(std::string_view text, bool& target);
// Stores the text when it is exactly one of the allowed names.
bool parseEnum(std::string_view text, std::string& target, std::span<const std::string_view> allowed);

// --- Writing ---

// The whole file text: header, the 36 keys in table order, the bindings and
// the unknown keys in byte-wise key order.
std::string formatSettings(const Settings& settings);

// Appends "{key} = {value}\n".
void writeSettingLine(std::string& out, std::string_view key, const char* value);
void writeSettingLine(std::string& out, std::string_view key, int value);
void writeSettingLine(std::string& out, std::string_view key, const std::string& value);

// Empty when formatSettings(settings) reads back as the same record as far as
// the file's line structure goes; otherwise why not: a control character
// (a line break among them) in a path, name, address, key, key name or value,
// a comma in a mod id or an empty one, an unknown binding action or an empty
// key name, an unknown key that is empty, holds "=", starts a comment, has
// blanks at its ends or names a known key.
std::string checkSettings(const Settings& settings);

// Writes formatSettings(settings) to "<target>.tmp<pid>", flushes it to disk
// and renames it over the target (parent folders are created). Returns "" on
// success, "cannot save {target}: {why}" when checkSettings refuses the
// record, "cannot write {temporary}" or "cannot replace {target}"; the target
// is then untouched.
std::string saveSettingsFile(const Settings& settings, const std::filesystem::path& target);

}  // namespace tn
