/*
 * Reads and writes the "key = value" settings text, driven by one table (kKeys) that pairs each
 * key with a member pointer, a type and its limits. parseSettings splits the text into lines,
 * skips blank lines and '#' or ';' comments, and hands each pair to applyLine. applyLine tries the
 * table first, then binding keys with kBindingPrefix, and keeps anything else in otherKeys so that
 * it survives a save. formatSettings writes the table in its order, then the bindings and the
 * other keys. checkSettings refuses values that would not read back the same, and saveSettingsFile
 * runs it before writing.
 */
#include "data/settings.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "data/file_io.h"

namespace tn {

namespace {

// These lists are the only values a Name key accepts; parseEnum compares them exactly, so "GL" is
// refused.
constexpr std::string_view kRendererNames[] = {"gl", "vk"};
constexpr std::string_view kFidelityNames[] = {"original", "enhanced"};
constexpr std::string_view kShadowNames[] = {"off", "map", "rt", "rt_ao"};
constexpr std::string_view kWaterNames[] = {"original", "enhanced", "cartoon"};
constexpr std::string_view kUpscalingNames[] = {"off", "fsr_quality", "fsr_balanced", "fsr_performance",
                                                "native_aa"};

constexpr SettingKey pathKey(std::string_view key, std::filesystem::path Settings::*f) {
    return {key, SettingType::Path, f};
}
constexpr SettingKey nameKey(std::string_view key, std::string Settings::*f,
                             std::span<const std::string_view> names) {
    return {.key = key, .type = SettingType::Name, .field = f, .names = names};
}
constexpr SettingKey intKey(std::string_view key, std::int32_t Settings::*f, std::int32_t min,
                            std::int32_t max) {
    return {.key = key, .type = SettingType::Int, .field = f, .min = min, .max = max};
}
constexpr SettingKey boolKey(std::string_view key, bool Settings::*f) {
    return {key, SettingType::Bool, f};
}
constexpr SettingKey floatKey(std::string_view key, float Settings::*f, float min, float max) {
    return {.key = key, .type = SettingType::Float, .field = f, .minFloat = min, .maxFloat = max};
}

// findKey returns the first entry with a key, and formatSettings writes the keys in this order.
// Each entry's field must hold the member pointer that its type's case asks for with std::get;
// another alternative throws std::bad_variant_access when that case runs.
const SettingKey kKeys[] = {
    pathKey("orl_root", &Settings::orlRoot),
    pathKey("rk_root", &Settings::rkRoot),
    nameKey("renderer", &Settings::renderer, kRendererNames),
    nameKey("fidelity", &Settings::fidelity, kFidelityNames),
    intKey("width", &Settings::width, 320, 16384),
    intKey("height", &Settings::height, 200, 16384),
    boolKey("fullscreen", &Settings::fullscreen),
    floatKey("fov", &Settings::fov, 30.0f, 120.0f),
    {.key = "msaa",
     .type = SettingType::Int,
     .field = &Settings::msaa,
     .min = 0,
     .max = 8,
     .powerOfTwo = true},
    boolKey("vsync", &Settings::vsync),
    nameKey("shadows", &Settings::shadows, kShadowNames),
    boolKey("reflections", &Settings::reflections),
    nameKey("water", &Settings::water, kWaterNames),
    nameKey("upscaling", &Settings::upscaling, kUpscalingNames),
    boolKey("frame_generation", &Settings::frameGeneration),
    boolKey("stick_camera", &Settings::stickCamera),
    intKey("camera_speed", &Settings::cameraSpeed, 10, 200),
    boolKey("camera_invert", &Settings::cameraInvert),
    intKey("jump_buffer", &Settings::jumpBuffer, 0, 8),
    boolKey("hud_edges", &Settings::hudEdges),
    intKey("haze", &Settings::haze, 0, 100),
    intKey("title_logo", &Settings::titleLogo, 50, 100),
    intKey("push_r", &Settings::pushR, 0, 120),
    intKey("music_volume", &Settings::musicVolume, 0, 100),
    intKey("sfx_volume", &Settings::sfxVolume, 0, 100),
    intKey("orl_pad_preset", &Settings::orlPadPreset, 0, 3),
    intKey("orl_fog_distance", &Settings::orlFogDistance, 0, 2),
    intKey("orl_renderer", &Settings::orlRenderer, 0, 2),
    intKey("orl_language", &Settings::orlLanguage, 0, 5),
    {.key = "orl_joy_buttons",
     .type = SettingType::IntList,
     .field = &Settings::orlJoyButtons,
     .min = 0,
     .max = 254},
    floatKey("rk_brightness", &Settings::rkBrightness, 0.25f, 2.0f),
    intKey("rk_renderer", &Settings::rkRenderer, 1, 2),
    intKey("rk_details", &Settings::rkDetails, 0, 2),
    intKey("rk_language", &Settings::rkLanguage, 0, 6),
    {"update_url", SettingType::Text, &Settings::updateUrl},
    {"mods", SettingType::List, &Settings::mods},
};

// Each action is paired with its default key name. The Settings constructor seeds bindings from
// this list, and isAction accepts only these names.
constexpr BindingAction kActions[] = {
    {"up", "Up"},          {"down", "Down"}, {"left", "Left"},  {"right", "Right"},  {"camera_left", "Q"},
    {"camera_right", "W"}, {"roll", "E"},    {"action", "R"},   {"look", "A"},       {"crouch", "S"},
    {"jump", "D"},         {"kick", "F"},    {"select", "Tab"}, {"start", "Return"},
};

// '\r' counts as blank, so CRLF line endings are trimmed away with the rest.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Calls fn(piece) for each piece of `s` split at every ','; stops early (and
// returns false) when fn does.
template <typename Fn>
bool forEachPiece(std::string_view s, Fn&& fn) {
    // "a,,b" gives "a", "" and "b"; an empty string still gives one empty piece, because the first
    // call happens before the search result is checked.
    for (;;) {
        const std::size_t comma = s.find(',');
        if (!fn(s.substr(0, comma)))
            return false;
        if (comma == std::string_view::npos)
            return true;
        s.remove_prefix(comma + 1);
    }
}

bool parseFloat(std::string_view text, float& target, float min, float max) {
    float v = 0.0f;
    const char* end = text.data() + text.size();
    // from_chars takes no leading '+' or whitespace, and the ptr check refuses trailing text such
    // as "1.5x".
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (ec != std::errc{} || ptr != end)
        return false;
    if (!(v >= min && v <= max))
        return false;  // NaN fails too
    target = v;
    return true;
}

bool parseIntList(std::string_view text, std::array<std::int32_t, 8>& target, std::int32_t min,
                  std::int32_t max) {
    // Values go to a local copy first, so a refused list leaves the target as it was.
    std::array<std::int32_t, 8> values{};
    std::size_t count = 0;
    const bool ok = forEachPiece(text, [&](std::string_view piece) {
        if (count == values.size()) {
            ++count;  // a ninth piece
            return false;
        }
        return parseInt(trim(piece), values[count++], min, max);
    });
    // Exactly eight pieces are needed: "1,2" stops with a count of 2, and a ninth piece makes fn
    // return false.
    if (!ok || count != values.size())
        return false;
    target = values;
    return true;
}

bool isZeroOrPowerOfTwo(std::int32_t v) {
    // v & (v - 1) clears the lowest set bit, leaving zero only for a power of two; v >= 2 shuts
    // out 1. For msaa this means 0, 2, 4 and 8 pass and 1, 3 and 6 fail.
    return v == 0 || (v >= 2 && (v & (v - 1)) == 0);
}

// Applies a value to a known key; false when the value is refused.
bool applyValue(Settings& s, const SettingKey& k, std::string_view value) {
    switch (k.type) {
        case SettingType::Path:
            // Paths and text are stored as given, with no check; checkSettings looks at them only
            // when saving.
            s.*std::get<std::filesystem::path Settings::*>(k.field) = std::string(value);
            return true;
        case SettingType::Text:
            s.*std::get<std::string Settings::*>(k.field) = std::string(value);
            return true;
        case SettingType::Name:
            // parseEnum leaves the field untouched when the name is not in the list.
            return parseEnum(value, s.*std::get<std::string Settings::*>(k.field), k.names);
        case SettingType::Int: {
            std::int32_t& field = s.*std::get<std::int32_t Settings::*>(k.field);
            std::int32_t v = 0;
            if (parseInt(value, v, k.min, k.max) && (!k.powerOfTwo || isZeroOrPowerOfTwo(v))) {
                field = v;
                return true;
            }
            // A refused power-of-two key goes back to the default of a fresh Settings rather than
            // keeping an earlier line's value. "msaa = 4" followed by "msaa = 3" leaves the
            // default, not 4. Other refused ints keep what they held.
            if (k.powerOfTwo)
                field = Settings().*std::get<std::int32_t Settings::*>(k.field);
            return false;
        }
        case SettingType::Bool:
            return parseBool(value, s.*std::get<bool Settings::*>(k.field));
        case SettingType::Float:
            return parseFloat(value, s.*std::get<float Settings::*>(k.field), k.minFloat, k.maxFloat);
        case SettingType::IntList:
            return parseIntList(value, s.*std::get<std::array<std::int32_t, 8> Settings::*>(k.field), k.min,
                                k.max);
        case SettingType::List: {
            auto& list = s.*std::get<std::vector<std::string> Settings::*>(k.field);
            // The list is cleared, so a later "mods" line replaces an earlier one. Empty pieces
            // are dropped: "a, ,b" gives {"a", "b"}.
            list.clear();
            forEachPiece(value, [&](std::string_view piece) {
                piece = trim(piece);
                if (!piece.empty())
                    list.emplace_back(piece);
                return true;
            });
            return true;
        }
    }
    // Reached only for a type value that no case names.
    return false;
}

// Linear search over the table; the first entry with the key wins.
const SettingKey* findKey(std::string_view key) {
    for (const SettingKey& k : kKeys)
        if (k.key == key)
            return &k;
    return nullptr;
}

bool isAction(std::string_view action) {
    for (const BindingAction& a : kActions)
        if (a.action == action)
            return true;
    return false;
}

// Applies one "key = value" line; false when the value is refused.
bool applyLine(Settings& s, std::string_view key, std::string_view value) {
    if (const SettingKey* k = findKey(key))
        return applyValue(s, *k, value);
    // Binding keys are tried only after the table. An unknown action or an empty key name is
    // refused and stores nothing.
    if (key.starts_with(kBindingPrefix)) {
        const std::string_view action = key.substr(kBindingPrefix.size());
        if (!isAction(action) || value.empty())
            return false;
        s.bindings[std::string(action)] = std::string(value);
        return true;
    }
    // Unknown keys are kept verbatim for formatSettings to write back; a repeated key keeps its
    // last value.
    s.otherKeys[std::string(key)] = std::string(value);
    return true;
}

}  // namespace

// Every action starts with its default key, so a file that binds only some actions leaves the rest
// bound.
Settings::Settings() {
    for (const BindingAction& a : kActions)
        bindings.emplace(a.action, a.defaultKey);
}

std::span<const SettingKey> settingKeys() {
    return kKeys;
}
std::span<const BindingAction> bindingActions() {
    return kActions;
}

bool parseInt(std::string_view text, std::int32_t& target, std::int32_t min, std::int32_t max) {
    // Only one leading '-' is taken; '+' or a second '-' fails the digit check below.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // Accumulate the magnitude in 64 bits and stop as soon as it leaves the
    // i32 range, so any number of leading zeros or digits is safe.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // kLimit is 2^31 so that "-2147483648" passes here. "2147483648" also passes this step and
        // is then refused by max, which an int32 cannot exceed.
        if (magnitude > kLimit)
            return false;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < min || v > max)
        return false;
    // The target is written only on success; every refusal leaves it as it was.
    target = static_cast<std::int32_t>(v);
    return true;
}

bool parseBool(std::string_view text, bool& target) {
    // Only these exact lowercase words: "True" or "YES" is refused.
    if (text == "1" || text == "on" || text == "yes" || text == "true") {
        target = true;
        return true;
    }
    if (text == "0" || text == "no" || text == "off" || text == "false") {
        target = false;
        return true;
    }
    return false;
}

bool parseEnum(std::string_view text, std::string& target, std::span<const std::string_view> allowed) {
    for (std::string_view name : allowed) {
        if (name == text) {
            target = std::string(text);
            return true;
        }
    }
    return false;
}

// The result starts from defaults, and each bad line only adds a 1-based warning when warnings is
// not null. Parsing always goes on to the end.
Settings parseSettings(std::string_view text, std::vector<std::string>* warnings) {
    Settings s;
    const auto warn = [&](std::size_t line, std::string_view message) {
        if (warnings)
            warnings->push_back(fmt::format("line {}: {}", line, message));
    };
    std::size_t lineNumber = 0;
    for (;;) {
        ++lineNumber;
        const std::size_t nl = text.find('\n');
        // With no further newline, substr(0, npos) takes the rest, so a last line without '\n' is
        // still read.
        const std::string_view line = trim(text.substr(0, nl));
        if (!line.empty() && line.front() != '#' && line.front() != ';') {
            // The first '=' splits, so a value may hold '=': "update_url = a=b" gives key
            // "update_url" and value "a=b".
            const std::size_t eq = line.find('=');
            if (eq == std::string_view::npos) {
                warn(lineNumber, "expected key = value");
            } else {
                const std::string_view key = trim(line.substr(0, eq));
                const std::string_view value = trim(line.substr(eq + 1));
                if (key.empty())
                    warn(lineNumber, "empty key");
                else if (!applyLine(s, key, value))
                    warn(lineNumber, fmt::format("bad value for {}: '{}'", key, value));
            }
        }
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return s;
}

void writeSettingLine(std::string& out, std::string_view key, const char* value) {
    fmt::format_to(std::back_inserter(out), "{} = {}\n", key, value);
}
void writeSettingLine(std::string& out, std::string_view key, int value) {
    fmt::format_to(std::back_inserter(out), "{} = {}\n", key, value);
}
void writeSettingLine(std::string& out, std::string_view key, const std::string& value) {
    fmt::format_to(std::back_inserter(out), "{} = {}\n", key, value);
}

std::string formatSettings(const Settings& s) {
    // The output starts with kSettingsHeader and then has one line per table key, even for values
    // left at their defaults.
    std::string out(kSettingsHeader);
    for (const SettingKey& k : kKeys) {
        switch (k.type) {
            case SettingType::Path:
                writeSettingLine(out, k.key,
                                 (s.*std::get<std::filesystem::path Settings::*>(k.field)).native());
                break;
            case SettingType::Name:
            case SettingType::Text:
                writeSettingLine(out, k.key, s.*std::get<std::string Settings::*>(k.field));
                break;
            case SettingType::Int:
                writeSettingLine(out, k.key, s.*std::get<std::int32_t Settings::*>(k.field));
                break;
            case SettingType::Bool:
                // These words are ones parseBool reads back.
                writeSettingLine(out, k.key, s.*std::get<bool Settings::*>(k.field) ? "true" : "false");
                break;
            case SettingType::Float:
                // {fmt} prints the shortest text that reads back as the same float.
                writeSettingLine(out, k.key, fmt::format("{}", s.*std::get<float Settings::*>(k.field)));
                break;
            case SettingType::IntList:
                // Eight numbers joined by ',' are exactly what parseIntList needs to read back.
                writeSettingLine(
                    out, k.key,
                    fmt::format(
                        "{}", fmt::join(s.*std::get<std::array<std::int32_t, 8> Settings::*>(k.field), ",")));
                break;
            case SettingType::List:
                // Mod ids joined by ','; an id holding a comma would split on reading, which is
                // why checkSettings refuses one.
                writeSettingLine(
                    out, k.key,
                    fmt::format("{}",
                                fmt::join(s.*std::get<std::vector<std::string> Settings::*>(k.field), ",")));
                break;
        }
    }
    for (const auto& [action, key] : s.bindings)
        writeSettingLine(out, std::string(kBindingPrefix) + action, key);
    for (const auto& [key, value] : s.otherKeys)
        writeSettingLine(out, key, value);
    return out;
}

namespace {

// Covers '\n', '\r' and '\t' as well as DEL. A newline in a value would break the line format when
// written.
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool hasControl(std::string_view s) {
    for (char c : s)
        if (isControl(c))
            return true;
    return false;
}

// Text for a message: control characters as \xNN, so the message itself stays
// on one line.
std::string shown(std::string_view s) {
    std::string out;
    for (char c : s) {
        // "a\nb" is shown as "a\x0ab".
        if (isControl(c))
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

std::string checkValue(std::string_view key, std::string_view value) {
    if (hasControl(value))
        return fmt::format("value of {} holds a control character: '{}'", key, shown(value));
    return {};
}

}  // namespace

// Returns the first problem found as a message, or an empty string when every value would come
// back unchanged after formatting and parsing.
std::string checkSettings(const Settings& s) {
    for (const SettingKey& k : kKeys) {
        std::string why;
        switch (k.type) {
            case SettingType::Path:
                why = checkValue(k.key, (s.*std::get<std::filesystem::path Settings::*>(k.field)).native());
                break;
            case SettingType::Name:
            case SettingType::Text:
                why = checkValue(k.key, s.*std::get<std::string Settings::*>(k.field));
                break;
            case SettingType::List:
                for (const std::string& id : s.*std::get<std::vector<std::string> Settings::*>(k.field)) {
                    // An empty id is dropped when the list is read, so it would not come back.
                    if (id.empty())
                        return "a mod id is empty";
                    if (hasControl(id))
                        return fmt::format("mod id '{}' holds a control character", shown(id));
                    if (id.find(',') != std::string::npos)
                        return fmt::format("mod id '{}' holds a comma", id);
                }
                break;
            case SettingType::Int:
            case SettingType::Bool:
            case SettingType::Float:
            case SettingType::IntList:
                break;
        }
        if (!why.empty())
            return why;
    }
    for (const auto& [action, keyName] : s.bindings) {
        if (!isAction(action))
            return fmt::format("binding action '{}' is not known", shown(action));
        if (keyName.empty())
            return fmt::format("key name of {}{} is empty", kBindingPrefix, action);
        // The key name is checked like any value; a control character in it would break its line.
        if (std::string why = checkValue(std::string(kBindingPrefix) + action, keyName); !why.empty())
            return why;
    }
    for (const auto& [key, value] : s.otherKeys) {
        // An unknown key must come back from the reader as the same unknown key.
        if (key.empty())
            return "an unknown key is empty";
        // Tabs and '\r' count as control characters and are refused here. That leaves only spaces
        // for the blank check below, although trim on reading would strip all three.
        if (hasControl(key))
            return fmt::format("key '{}' holds a control character", shown(key));
        if (key.find('=') != std::string::npos)
            return fmt::format("key '{}' holds '='", key);
        // A key starting with '#' or ';' would be read back as a comment line and lost.
        if (key.front() == '#' || key.front() == ';')
            return fmt::format("key '{}' starts a comment", key);
        if (key.front() == ' ' || key.back() == ' ')
            return fmt::format("key '{}' has blanks at its ends", key);
        // Such a key would be read back into the table or the bindings instead of otherKeys.
        if (findKey(key) || key.starts_with(kBindingPrefix))
            return fmt::format("unknown key '{}' names a known key", key);
        if (std::string why = checkValue(key, value); !why.empty())
            return why;
    }
    return {};
}

Settings loadSettings(const std::filesystem::path& path, std::vector<std::string>* warnings) {
    // Only a file that is not there yields silent defaults: one that is there
    // but cannot be read must not look empty, or a caller would save the
    // defaults over it.
    const auto fail = [&](std::string message) {
        if (warnings)
            warnings->push_back(std::move(message));
        return Settings();
    };
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    // A missing path reports the not_found type and is tested before ec, so it yields defaults and
    // is not taken as a read error.
    if (st.type() == std::filesystem::file_type::not_found)
        return Settings();
    if (ec)
        return fail(fmt::format("cannot read {}: {}", path.native(), ec.message()));
    // Refusing anything but a regular file before reading keeps a folder or device from being read
    // as settings.
    if (!std::filesystem::is_regular_file(st))
        return fail(fmt::format("cannot read {}: not a regular file", path.native()));
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFile(path);
    } catch (const std::runtime_error& e) {
        return fail(e.what());
    }
    // The bytes are viewed as text without a copy; parse warnings are appended after any from
    // above.
    return parseSettings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                         warnings);
}

std::string saveSettingsFile(const Settings& settings, const std::filesystem::path& target) {
    // Nothing is written when the check fails; the caller gets the reason prefixed with the
    // target. Otherwise the result is whatever writeFileAtomic returns.
    if (std::string why = checkSettings(settings); !why.empty())
        return fmt::format("cannot save {}: {}", target.native(), why);
    return writeFileAtomic(target, formatSettings(settings));
}

}  // namespace tn
