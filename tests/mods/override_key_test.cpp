#include "mods/override_key.h"

#include <gtest/gtest.h>

#include <string>

namespace tn::mods {
namespace {

TEST(OverrideKey, Table) {
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        // Counted files: path without the last extension, lower-cased.
        {"Textures/ORL/L01A/12.PNG", "textures/orl/l01a/12"},
        {"textures/orl/common/5.png", "textures/orl/common/5"},
        {"textures/foo.png", "textures/foo"},  // depth is not checked here
        {"textures/orl/l01a/a.b.png", "textures/orl/l01a/a.b"},
        {"models/orl/l01a/12.gltf", "models/orl/l01a/12"},
        {"MODELS/rk/Lepo.GLB", "models/rk/lepo"},
        {"models/rk/r02/world.glb", "models/rk/r02/world"},
        {"animations/orl/lepo/40.gltf", "animations/orl/lepo/40"},
        {"animations/orl/l01a/12/5_walk.glb", "animations/orl/l01a/12/5_walk"},
        {"sounds/orl/l01a/3.wav", "sounds/orl/l01a/3"},
        {"music/rk/track1.ogg", "music/rk/track1"},
        {"music/rk/Track1.WAV", "music/rk/track1"},
        // Bytes above 0x7f are not letters and stay as they are.
        {"textures/orl/\xc3\x89T\xc3\xa9.png", "textures/orl/\xc3\x89t\xc3\xa9"},
        // Not override files.
        {"textures.png", ""},  // top of the mod folder
        {"mod.json", ""},
        {"readme.txt", ""},
        {"LICENSE", ""},
        {"models/orl/m1.png", ""},
        {"sounds/orl/l01a/3.ogg", ""},  // only .wav under sounds
        {"music/rk/track1.mp3", ""},
        {"textures/orl/l01a/12.jpg", ""},
        {"textures/orl/l01a/.png", ""},  // a leading dot is no extension
        {"textures/orl/l01a/12", ""},
        {"textures/orl/l01a/12.png.bak", ""},
        {"docs/textures/x.png", ""},
        {"texture/orl/x.png", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(overrideKey(c.path), c.key);
    }
}

}  // namespace
}  // namespace tn::mods
