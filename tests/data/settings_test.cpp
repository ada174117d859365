/*
 * Tests the settings record's text form: parsing with line-numbered warnings, the typed value
 * parsers, formatting, the pre-save check, and saving and loading files. Most tests build an
 * expected record from the defaults or from changedSettings(), turn it into text with
 * formatSettings, and compare what parseSettings or loadSettings gives back, warnings included,
 * word for word. runCases drives the table tests, each starting from a default record. File tests
 * run in a TempDir or an IsolatedHome, so configDir() and the target paths never touch the real
 * home. A final test has Python's configparser read the saved text to confirm another reader sees
 * the same keys and values.
 */
#include "data/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/folders.h"
#include "support/tools.h"

namespace tn {

// Lets GoogleTest show a record that differs as its file text.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "\n" << formatSettings(s);
}

namespace {

using test::IsolatedHome;
using test::TempDir;

// The exact text formatSettings writes for a default record: the header line first, then the known
// keys in a fixed order, then the bind.* keys in byte order. ConfigparserReadsTheSameValues strips
// kSettingsHeader from its front, so the header must stay the first line here. It holds 36 setting
// lines plus 14 bindings, the 50 lines that test counts.
const std::string kDefaultsText =
    "# tovrin settings (written by tovrin-launcher; see docs/LAUNCHER.md). CLI flags override.\n"
    "orl_root = \n"
    "rk_root = \n"
    "renderer = gl\n"
    "fidelity = enhanced\n"
    "width = 1280\n"
    "height = 720\n"
    "fullscreen = false\n"
    "fov = 60\n"
    "msaa = 4\n"
    "vsync = true\n"
    "shadows = rt_ao\n"
    "reflections = true\n"
    "water = enhanced\n"
    "upscaling = off\n"
    "frame_generation = false\n"
    "stick_camera = true\n"
    "camera_speed = 52\n"
    "camera_invert = false\n"
    "jump_buffer = 4\n"
    "hud_edges = true\n"
    "haze = 100\n"
    "title_logo = 85\n"
    "push_r = 50\n"
    "music_volume = 100\n"
    "sfx_volume = 100\n"
    "orl_pad_preset = 0\n"
    "orl_fog_distance = 2\n"
    "orl_renderer = 2\n"
    "orl_language = 0\n"
    "orl_joy_buttons = 3,1,0,2,4,6,5,7\n"
    "rk_brightness = 1\n"
    "rk_renderer = 2\n"
    "rk_details = 2\n"
    "rk_language = 0\n"
    "update_url = \n"
    "mods = \n"
    "bind.action = R\n"
    "bind.camera_left = Q\n"
    "bind.camera_right = W\n"
    "bind.crouch = S\n"
    "bind.down = Down\n"
    "bind.jump = D\n"
    "bind.kick = F\n"
    "bind.left = Left\n"
    "bind.look = A\n"
    "bind.right = Right\n"
    "bind.roll = E\n"
    "bind.select = Tab\n"
    "bind.start = Return\n"
    "bind.up = Up\n";

// A record with every field moved off its default.
Settings changedSettings() {
    // Each value here differs from its default in kDefaultsText, so a round trip that dropped or
    // swapped any field would show up as a difference.
    Settings s;
    // The UTF-8 bytes and the '#' after the '=' check that values are kept byte for byte and that
    // a '#' inside a value does not start a comment.
    s.orlRoot = "/games/\xc3\x96rlimar # not a comment";
    s.rkRoot = "/mnt/rk disc/";
    s.renderer = "vk";
    s.fidelity = "original";
    s.width = 1920;
    s.height = 1080;
    s.fullscreen = true;
    s.fov = 90.5f;
    s.msaa = 8;
    s.vsync = false;
    s.shadows = "map";
    s.reflections = false;
    s.water = "cartoon";
    s.upscaling = "fsr_balanced";
    s.frameGeneration = true;
    s.stickCamera = false;
    s.cameraSpeed = 200;
    s.cameraInvert = true;
    s.jumpBuffer = 0;
    s.hudEdges = false;
    s.haze = 0;
    s.titleLogo = 50;
    s.pushR = 120;
    s.musicVolume = 0;
    s.sfxVolume = 37;
    s.orlPadPreset = 3;
    s.orlFogDistance = 0;
    s.orlRenderer = 1;
    s.orlLanguage = 5;
    // 254 is used because TypedValues shows 255 is refused while 254 is taken.
    s.orlJoyButtons = {254, 0, 1, 2, 3, 4, 5, 6};
    s.rkBrightness = 0.3f;
    s.rkRenderer = 1;
    s.rkDetails = 0;
    s.rkLanguage = 6;
    s.bindings["jump"] = "Space";
    s.bindings["select"] = "Escape";
    s.updateUrl = "https://example.org/tovrin/manifest.json?channel=beta";
    s.mods = {"hd-textures", "better_water", "z"};
    // "Width" differs from the known "width" only by case, so it is kept as an unknown key.
    // "engine.extra" holds '=' and ';' in its value, and "empty" has an empty value; all three
    // must survive a round trip.
    s.otherKeys = {{"Width", "800"}, {"engine.extra", "a = b ; c"}, {"empty", ""}};
    return s;
}

// What every key of changedSettings() must read as, from any reader.
const std::map<std::string, std::string> kChangedValues = {
    {"orl_root", "/games/\xc3\x96rlimar # not a comment"},
    {"rk_root", "/mnt/rk disc/"},
    {"renderer", "vk"},
    {"fidelity", "original"},
    {"width", "1920"},
    {"height", "1080"},
    {"fullscreen", "true"},
    {"fov", "90.5"},
    {"msaa", "8"},
    {"vsync", "false"},
    {"shadows", "map"},
    {"reflections", "false"},
    {"water", "cartoon"},
    {"upscaling", "fsr_balanced"},
    {"frame_generation", "true"},
    {"stick_camera", "false"},
    {"camera_speed", "200"},
    {"camera_invert", "true"},
    {"jump_buffer", "0"},
    {"hud_edges", "false"},
    {"haze", "0"},
    {"title_logo", "50"},
    {"push_r", "120"},
    {"music_volume", "0"},
    {"sfx_volume", "37"},
    {"orl_pad_preset", "3"},
    {"orl_fog_distance", "0"},
    {"orl_renderer", "1"},
    {"orl_language", "5"},
    {"orl_joy_buttons", "254,0,1,2,3,4,5,6"},
    {"rk_brightness", "0.3"},
    {"rk_renderer", "1"},
    {"rk_details", "0"},
    {"rk_language", "6"},
    {"update_url", "https://example.org/tovrin/manifest.json?channel=beta"},
    {"mods", "hd-textures,better_water,z"},
    {"bind.action", "R"},
    {"bind.camera_left", "Q"},
    {"bind.camera_right", "W"},
    {"bind.crouch", "S"},
    {"bind.down", "Down"},
    {"bind.jump", "Space"},
    {"bind.kick", "F"},
    {"bind.left", "Left"},
    {"bind.look", "A"},
    {"bind.right", "Right"},
    {"bind.roll", "E"},
    {"bind.select", "Escape"},
    {"bind.start", "Return"},
    {"bind.up", "Up"},
    {"Width", "800"},
    {"engine.extra", "a = b ; c"},
    {"empty", ""},
};

// Clears the vector first, so it holds only the warnings of this text whatever parseSettings does
// with entries already present.
Settings parse(std::string_view text, std::vector<std::string>& warnings) {
    warnings.clear();
    return parseSettings(text, &warnings);
}

// The three texts are an empty view, the header alone and the full default text; each must parse
// to a default record with no warning.
TEST(Settings, Defaults) {
    const Settings s;
    EXPECT_EQ(s.renderer, "gl");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.fov, 60.0f);
    EXPECT_EQ(s.bindings.size(), 14u);
    EXPECT_EQ(s.bindings.at("start"), "Return");
    // 36 setting keys and 14 binding actions make the 50 lines of kDefaultsText.
    EXPECT_EQ(settingKeys().size(), 36u);
    EXPECT_EQ(bindingActions().size(), 14u);
    EXPECT_EQ(formatSettings(s), kDefaultsText);

    std::vector<std::string> warnings;
    for (std::string_view text : {std::string_view(), kSettingsHeader, std::string_view(kDefaultsText)}) {
        EXPECT_EQ(parse(text, warnings), Settings()) << text;
        EXPECT_TRUE(warnings.empty()) << text;
    }
}

// One row: the file text, how the record differs from the defaults, and the
// exact warnings.
struct ParseCase {
    std::string text;
    // A null change means the expected record is the defaults, which is also how the tests state
    // that a refused value left a field unchanged or reset.
    std::function<void(Settings&)> change;
    // Compared exactly and in order, so a wording change in a parser warning must be made here
    // too.
    std::vector<std::string> warnings;
};

// Each case starts from a fresh default record, so a change function only names the fields it
// expects to differ.
void runCases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        Settings expected;
        if (c.change)
            c.change(expected);
        std::vector<std::string> warnings;
        EXPECT_EQ(parse(c.text, warnings), expected);
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST(Settings, LineStructure) {
    runCases({
        {"width", nullptr, {"line 1: expected key = value"}},
        {"= 5", nullptr, {"line 1: empty key"}},
        {" \t= 5\r", nullptr, {"line 1: empty key"}},
        {"\n\n# width = 9\n  ; x\n\t\nwidth\nheight = 300",
         [](Settings& s) { s.height = 300; },
         {"line 6: expected key = value"}},
        {"width = 800\nwidth = abc",
         [](Settings& s) { s.width = 800; },
         {"line 2: bad value for width: 'abc'"}},
        {"width = 800\nwidth = 900", [](Settings& s) { s.width = 900; }, {}},
        {"update_url = x?a=b", [](Settings& s) { s.updateUrl = "x?a=b"; }, {}},
        {"update_url = x\nupdate_url =", nullptr, {}},
        {"orl_root = /g/orl # not a comment", [](Settings& s) { s.orlRoot = "/g/orl # not a comment"; }, {}},
        {"rk_root = /g/rk\nrk_root =", nullptr, {}},
        {"  \t width\t=\t 800 \r", [](Settings& s) { s.width = 800; }, {}},
        {"Width = 800", [](Settings& s) { s.otherKeys["Width"] = "800"; }, {}},
        {"a = 1\nb =\na = 2",
         [](Settings& s) {
             // For unknown keys a later line replaces an earlier one, and an empty value is stored
             // rather than dropped.
             s.otherKeys["a"] = "2";
             s.otherKeys["b"] = "";
         },
         {}},
        {"x = 1\nheight\n= 2\nwidth = 1\nfov = 31",
         [](Settings& s) {
             s.otherKeys["x"] = "1";
             s.fov = 31.0f;
         },
         {"line 2: expected key = value", "line 3: empty key", "line 4: bad value for width: '1'"}},
    });
}

TEST(Settings, TypedValues) {
    runCases({
        // Integers: optional "-", digits only, i32, inclusive range.
        {"width = 0800", [](Settings& s) { s.width = 800; }, {}},
        {"width = 320\nheight = 16384",
         [](Settings& s) {
             // 320 and 16384 are the inclusive ends of the width and height range; 319 and 16385
             // just outside are refused below.
             s.width = 320;
             s.height = 16384;
         },
         {}},
        {"width = 319", nullptr, {"line 1: bad value for width: '319'"}},
        {"width = 16385", nullptr, {"line 1: bad value for width: '16385'"}},
        {"width = +800", nullptr, {"line 1: bad value for width: '+800'"}},
        {"width = 8 00", nullptr, {"line 1: bad value for width: '8 00'"}},
        {"width = 99999999999", nullptr, {"line 1: bad value for width: '99999999999'"}},
        {"width =", nullptr, {"line 1: bad value for width: ''"}},
        {"jump_buffer = -0", [](Settings& s) { s.jumpBuffer = 0; }, {}},
        {"jump_buffer = -1", nullptr, {"line 1: bad value for jump_buffer: '-1'"}},
        {"rk_renderer = 0", nullptr, {"line 1: bad value for rk_renderer: '0'"}},
        // msaa: 0 or a power of two; any refusal resets it to 4.
        {"msaa = 2\nmsaa = 3", nullptr, {"line 2: bad value for msaa: '3'"}},
        {"msaa = 1", nullptr, {"line 1: bad value for msaa: '1'"}},
        {"msaa = 16", nullptr, {"line 1: bad value for msaa: '16'"}},
        {"msaa = 0\nmsaa = x", nullptr, {"line 2: bad value for msaa: 'x'"}},
        {"msaa = 0", [](Settings& s) { s.msaa = 0; }, {}},
        {"msaa = 8", [](Settings& s) { s.msaa = 8; }, {}},
        // Floats: one number as from_chars reads it, NaN outside every range.
        {"fov = 6e1", [](Settings& s) { s.fov = 60.0f; }, {}},
        {"fov = 120\nrk_brightness = 0.25",
         [](Settings& s) {
             // fov takes 33.5 and 120 but refuses 29.99, so its lower bound lies between those
             // two.
             s.fov = 120.0f;
             s.rkBrightness = 0.25f;
         },
         {}},
        {"fov = 33.5", [](Settings& s) { s.fov = 33.5f; }, {}},
        {"fov = nan", nullptr, {"line 1: bad value for fov: 'nan'"}},
        {"fov = inf", nullptr, {"line 1: bad value for fov: 'inf'"}},
        {"fov = +60", nullptr, {"line 1: bad value for fov: '+60'"}},
        {"fov = 60x", nullptr, {"line 1: bad value for fov: '60x'"}},
        {"fov = 29.99", nullptr, {"line 1: bad value for fov: '29.99'"}},
        {"fov = 1e39", nullptr, {"line 1: bad value for fov: '1e39'"}},
        {"rk_brightness = 0.2", nullptr, {"line 1: bad value for rk_brightness: '0.2'"}},
        // Booleans and names match exactly.
        {"fullscreen = TRUE", nullptr, {"line 1: bad value for fullscreen: 'TRUE'"}},
        {"fullscreen = yes", [](Settings& s) { s.fullscreen = true; }, {}},
        {"vsync = off\nreflections = 0", [](Settings& s) { s.vsync = s.reflections = false; }, {}},
        {"renderer = vk\nshadows = off",
         [](Settings& s) {
             // Names are checked against a fixed list per key; "GL" fails where "gl" would pass
             // because matching is by exact bytes.
             s.renderer = "vk";
             s.shadows = "off";
         },
         {}},
        {"renderer = GL", nullptr, {"line 1: bad value for renderer: 'GL'"}},
        {"upscaling = native_aa ", [](Settings& s) { s.upscaling = "native_aa"; }, {}},
        // The joystick buttons change only when all eight pieces pass.
        {"orl_joy_buttons = 1, 2,3,4,5,6,7,8",
         [](Settings& s) { s.orlJoyButtons = {1, 2, 3, 4, 5, 6, 7, 8}; },
         {}},
        {"orl_joy_buttons = 1,2,3,4,5,6,7",
         nullptr,
         {"line 1: bad value for orl_joy_buttons: '1,2,3,4,5,6,7'"}},
        {"orl_joy_buttons = 1,2,3,4,5,6,7,8,9",
         nullptr,
         {"line 1: bad value for orl_joy_buttons: '1,2,3,4,5,6,7,8,9'"}},
        {"orl_joy_buttons = 1,2,3,4,5,6,7,255",
         nullptr,
         {"line 1: bad value for orl_joy_buttons: '1,2,3,4,5,6,7,255'"}},
        {"orl_joy_buttons = 1,2,3,4,5,6,7,8,",
         nullptr,
         {"line 1: bad value for orl_joy_buttons: '1,2,3,4,5,6,7,8,'"}},
        {"orl_joy_buttons =", nullptr, {"line 1: bad value for orl_joy_buttons: ''"}},
        {"orl_joy_buttons = 0,0,0,0,0,0,0,254\norl_joy_buttons = 1,2",
         [](Settings& s) { s.orlJoyButtons = {0, 0, 0, 0, 0, 0, 0, 254}; },
         {"line 2: bad value for orl_joy_buttons: '1,2'"}},
        // Mods: trimmed pieces, empty ones dropped, a later line replaces.
        {"mods = a,,b , ",
         [](Settings& s) {
             // "a,,b , " splits into "a", "", "b " and " "; trimming and dropping empty pieces
             // leaves {"a", "b"}.
             s.mods = {"a", "b"};
         },
         {}},
        {"mods = x\nmods =", nullptr, {}},
        {"mods = x\nmods = y, z",
         [](Settings& s) {
             // The second line replaces the list rather than adding to it, so "x" is gone.
             s.mods = {"y", "z"};
         },
         {}},
        // Bindings: a known action and a non-empty key name.
        {"bind.jump = Space", [](Settings& s) { s.bindings["jump"] = "Space"; }, {}},
        {"bind.fly = X", nullptr, {"line 1: bad value for bind.fly: 'X'"}},
        {"bind.jump =", nullptr, {"line 1: bad value for bind.jump: ''"}},
        {"bind. = X", nullptr, {"line 1: bad value for bind.: 'X'"}},
        {"bind.Jump = X", nullptr, {"line 1: bad value for bind.Jump: 'X'"}},
    });
}

TEST(Settings, WindowsLineEndingsReadTheSame) {
    const std::string lf = "width = 800\nbind.jump = Space\nfoo = bar\nmods = a,b\nheight = x\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::vector<std::string> w1, w2;
    // Separate warning vectors let the two runs be compared as wholes.
    EXPECT_EQ(parse(lf, w1), parse(crlf, w2));
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(w1, std::vector<std::string>{"line 5: bad value for height: 'x'"});
}

TEST(Settings, ValueParsers) {
    struct IntCase {
        std::string_view text;
        std::int32_t min, max;
        bool ok;
        std::int32_t value;
    } ints[] = {
        {"0", 0, 0, true, 0},
        {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
        {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"-2147483649", INT32_MIN, INT32_MAX, false, 0},
        {"000000000000000000000042", 0, 100, true, 42},
        {"-", INT32_MIN, INT32_MAX, false, 0},
        {"", INT32_MIN, INT32_MAX, false, 0},
        {" 1", INT32_MIN, INT32_MAX, false, 0},
        {"1 ", INT32_MIN, INT32_MAX, false, 0},
        {"0x10", INT32_MIN, INT32_MAX, false, 0},
        {"--1", INT32_MIN, INT32_MAX, false, 0},
        {"5", 6, 9, false, 0},
        {"10", 6, 9, false, 0},
    };
    // The target starts at 12345, a value no case expects, so any write on a failed parse would
    // show.
    for (const IntCase& c : ints) {
        std::int32_t v = 12345;
        EXPECT_EQ(parseInt(c.text, v, c.min, c.max), c.ok) << c.text;
        // A refused text must leave the target untouched, not zeroed.
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }

    // These four spellings, in lower case only, read as true.
    for (std::string_view t : {"1", "on", "yes", "true"}) {
        bool b = false;
        EXPECT_TRUE(parseBool(t, b) && b) << t;
    }
    for (std::string_view t : {"0", "no", "off", "false"}) {
        bool b = true;
        EXPECT_TRUE(parseBool(t, b) && !b) << t;
    }
    // Upper case, other words, a leading blank or another digit are refused, and b keeps its
    // earlier value.
    for (std::string_view t : {"", "True", "ON", "2", " yes", "y"}) {
        bool b = true;
        EXPECT_FALSE(parseBool(t, b)) << t;
        EXPECT_TRUE(b);
    }

    // parseEnum needs the whole name with its exact case: "Map" and the prefix "ma" both fail and
    // leave the target as it was.
    const std::string_view names[] = {"off", "map"};
    std::string target = "before";
    EXPECT_FALSE(parseEnum("Map", target, names));
    EXPECT_FALSE(parseEnum("ma", target, names));
    EXPECT_EQ(target, "before");
    EXPECT_TRUE(parseEnum("map", target, names));
    EXPECT_EQ(target, "map");

    // Each line is "key = value\n"; an empty value still keeps the blank after '='.
    std::string out;
    writeSettingLine(out, "a", "text");
    writeSettingLine(out, "b", -7);
    writeSettingLine(out, "c", std::string());
    EXPECT_EQ(out, "a = text\nb = -7\nc = \n");
}

TEST(Settings, RoundTripKeepsEverything) {
    const Settings s = changedSettings();
    // Unknown keys are written after the bindings in byte order, so "Width" (upper case 'W') comes
    // before "empty" and "engine.extra".
    const std::string text = formatSettings(s);
    // Unknown keys come after the bindings, in byte order.
    EXPECT_TRUE(text.ends_with("bind.up = Up\nWidth = 800\nempty = \nengine.extra = a = b ; c\n")) << text;
    std::vector<std::string> warnings;
    // Parsing the written text must give back every field, unknown keys included, with no warning.
    EXPECT_EQ(parse(text, warnings), s);
    EXPECT_TRUE(warnings.empty());

    // Floats are written in their shortest exact form.
    Settings f;
    f.rkBrightness = 0.25f;
    // 33.333332f is written as "33.333332", the fewest digits that read back to the same float.
    f.fov = 33.333332f;
    EXPECT_NE(formatSettings(f).find("\nfov = 33.333332\n"), std::string::npos);
    EXPECT_NE(formatSettings(f).find("\nrk_brightness = 0.25\n"), std::string::npos);
    EXPECT_EQ(parse(formatSettings(f), warnings), f);
}

TEST(Settings, SaveAndLoad) {
    IsolatedHome home;
    const auto target = configDir() / "settings.ini";
    const Settings s = changedSettings();
    // An empty string means success; saving also creates the missing config folders.
    ASSERT_EQ(saveSettingsFile(s, target), "");  // creates the folders
    EXPECT_EQ(test::readText(target), formatSettings(s));
    std::vector<std::string> warnings;
    EXPECT_EQ(loadSettings(target, &warnings), s);
    EXPECT_TRUE(warnings.empty());
    // Nothing but the target is left in the folder.
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(target.parent_path()))
        files.push_back(e.path());
    EXPECT_EQ(files, std::vector<std::filesystem::path>{target});

    // Warnings of a hand-edited file come through loadSettings.
    test::writeText(target, "width = 999\nheight = 1\n");
    const Settings loaded = loadSettings(target, &warnings);
    EXPECT_EQ(loaded.width, 999);
    EXPECT_EQ(warnings, std::vector<std::string>{"line 2: bad value for height: '1'"});
}

TEST(Settings, LoadMissingOrUnreadable) {
    TempDir dir;
    std::vector<std::string> warnings;
    // Missing, also below a regular file: defaults, no warning.
    test::writeText(dir / "file", "x");
    // A missing file gives defaults without a warning, and so does a path that runs through a
    // regular file.
    for (const auto& p :
         {dir / "settings.ini", dir / "nodir" / "settings.ini", dir / "file" / "settings.ini"}) {
        warnings.clear();
        EXPECT_EQ(loadSettings(p, &warnings), Settings()) << p;
        EXPECT_TRUE(warnings.empty()) << p;
    }
    // The warnings argument may be left out.
    EXPECT_EQ(loadSettings(dir / "settings.ini"), Settings());
    // There but not readable as a file: defaults with a warning.
    std::filesystem::create_directory(dir / "settings.ini");
    warnings.clear();
    EXPECT_EQ(loadSettings(dir / "settings.ini", &warnings), Settings());
    EXPECT_EQ(warnings, std::vector<std::string>{"cannot read " + (dir / "settings.ini").native() +
                                                 ": not a regular file"});
}

TEST(Settings, SaveFailuresLeaveTheTarget) {
    TempDir dir;
    // The parent is a regular file: the temporary file cannot be created.
    test::writeText(dir / "file", "x");
    // The temporary file is named after the target plus ".tmp" and the process id, so the error
    // names that file, not the target.
    const auto blocked = dir / "file" / "settings.ini";
    EXPECT_EQ(saveSettingsFile(Settings(), blocked),
              fmt::format("cannot write {}.tmp{}", blocked.native(), ::getpid()));

    // The target is a folder: the rename fails, the temporary file is removed.
    const auto folder = dir / "settings.ini";
    std::filesystem::create_directories(folder / "inside");
    // The temporary file is written, but renaming it over a folder fails; the folder and its
    // contents must stay.
    EXPECT_EQ(saveSettingsFile(Settings(), folder), "cannot replace " + folder.native());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    // A failed rename must not leave the temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(fmt::format("{}.tmp{}", folder.native(), ::getpid())));
}

// checkSettings returns an empty string or the first reason the text would not read back as the
// same record. saveSettingsFile prefixes that reason with "cannot save <path>: " and writes
// nothing. Control characters are shown as \x and two lowercase hex digits.
TEST(Settings, SaveRefusesTextThatWouldNotReadBack) {
    struct Case {
        std::function<void(Settings&)> change;
        std::string why;
    } cases[] = {
        {[](Settings& s) { s.orlRoot = "/a\nwidth = 1"; },
         "value of orl_root holds a control character: '/a\\x0awidth = 1'"},
        {[](Settings& s) { s.rkRoot = "/a\rb"; }, "value of rk_root holds a control character: '/a\\x0db'"},
        {[](Settings& s) { s.updateUrl = "https://x/\x7f"; },
         "value of update_url holds a control character: 'https://x/\\x7f'"},
        {[](Settings& s) { s.renderer = "gl\n"; }, "value of renderer holds a control character: 'gl\\x0a'"},
        {[](Settings& s) { s.bindings["jump"] = "Sp\tace"; },
         "value of bind.jump holds a control character: 'Sp\\x09ace'"},
        {[](Settings& s) { s.bindings["jump"] = ""; }, "key name of bind.jump is empty"},
        {[](Settings& s) { s.bindings["fly"] = "X"; }, "binding action 'fly' is not known"},
        {[](Settings& s) { s.otherKeys["k"] = "v\nwidth = 1"; },
         "value of k holds a control character: 'v\\x0awidth = 1'"},
        {[](Settings& s) { s.otherKeys["k\n"] = "v"; }, "key 'k\\x0a' holds a control character"},
        {[](Settings& s) { s.otherKeys[""] = "v"; }, "an unknown key is empty"},
        {[](Settings& s) { s.otherKeys["a=b"] = "v"; }, "key 'a=b' holds '='"},
        {[](Settings& s) { s.otherKeys["#k"] = "v"; }, "key '#k' starts a comment"},
        {[](Settings& s) { s.otherKeys[";k"] = "v"; }, "key ';k' starts a comment"},
        {[](Settings& s) { s.otherKeys[" k"] = "v"; }, "key ' k' has blanks at its ends"},
        {[](Settings& s) { s.otherKeys["width"] = "1"; }, "unknown key 'width' names a known key"},
        {[](Settings& s) { s.otherKeys["bind.jump"] = "X"; }, "unknown key 'bind.jump' names a known key"},
        {[](Settings& s) {
             s.mods = {"a", "b,c"};
         },
         "mod id 'b,c' holds a comma"},
        {[](Settings& s) { s.mods = {"a\nb"}; }, "mod id 'a\\x0ab' holds a control character"},
        {[](Settings& s) {
             s.mods = {"a", ""};
         },
         "a mod id is empty"},
    };
    TempDir dir;
    const auto target = dir / "settings.ini";
    // Existing text that every refused save must leave as it is.
    test::writeText(target, "user's file\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Settings s;
        c.change(s);
        EXPECT_EQ(checkSettings(s), c.why);
        EXPECT_EQ(saveSettingsFile(s, target), "cannot save " + target.native() + ": " + c.why);
        EXPECT_EQ(test::readText(target), "user's file\n");
    }
    // Both the defaults and the fully changed record pass the check, so checkSettings rejects only
    // the cases above.
    EXPECT_EQ(checkSettings(Settings()), "");
    EXPECT_EQ(checkSettings(changedSettings()), "");
}

// Python's configparser, set up for "key = value" lines without sections,
// reads our file as the same keys and values.
std::map<std::string, std::string> readWithConfigparser(const std::string& text) {
    // configparser needs a section, so "[s]" is put in front of the text. optionxform = str keeps
    // key case, so "Width" and "width" stay distinct. interpolation=None leaves '%' alone, and
    // strict=False allows repeated keys. newline='' keeps any '\r' in the text.
    test::requireTool("python3");
    TempDir dir;
    test::writeText(dir / "settings.ini", text);
    test::writeText(dir / "read.py",
                    "import configparser, json, sys\n"
                    "text = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
                    "cp = configparser.ConfigParser(delimiters=('=',), interpolation=None, strict=False)\n"
                    "cp.optionxform = str\n"
                    "cp.read_string('[s]\\n' + text)\n"
                    "print(json.dumps(dict(cp['s'])))\n");
    // Both paths are shell-quoted because the temporary folder may contain blanks or other shell
    // characters.
    const auto r = test::runCommand("python3 " + test::shellQuote((dir / "read.py").native()) + " " +
                                    test::shellQuote((dir / "settings.ini").native()));
    EXPECT_EQ(r.exitCode, 0);
    // The script prints the section as one JSON object, read back here as a map of strings.
    return nlohmann::json::parse(r.out).get<std::map<std::string, std::string>>();
}

// The changed record must read as kChangedValues, including the '#' in orl_root and the '=' and
// ';' in the unknown value.
TEST(Settings, ConfigparserReadsTheSameValues) {
    IsolatedHome home;
    const auto target = configDir() / "settings.ini";
    ASSERT_EQ(saveSettingsFile(changedSettings(), target), "");
    EXPECT_EQ(readWithConfigparser(test::readText(target)), kChangedValues);

    // The defaults: every line of the expected text, split at " = ".
    std::map<std::string, std::string> defaults;
    // Each line is split at its first " = ": for "orl_root = " the value starts at the line's end
    // and is empty.
    std::string_view rest = kDefaultsText;
    rest.remove_prefix(kSettingsHeader.size());
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        const std::size_t eq = line.find(" = ");
        defaults[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 3));
        rest.remove_prefix(line.size() + 1);
    }
    // 50 keys: 36 settings and 14 bindings, each on its own line after the header.
    ASSERT_EQ(defaults.size(), 50u);
    ASSERT_EQ(saveSettingsFile(Settings(), target), "");
    EXPECT_EQ(readWithConfigparser(test::readText(target)), defaults);
}

}  // namespace
}  // namespace tn
