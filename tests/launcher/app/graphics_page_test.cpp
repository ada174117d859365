// The Graphics & audio page: what a fresh settings file shows, the ranges of
// the boxes, the "Off" texts, the resolution presets, and values from a file
// carried through the widgets back into settings.ini.
#include "app/graphics_page.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>

#include "data/folders.h"
#include "launcher_access.h"
#include "support/tools.h"

namespace tovrin {
namespace {

using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::writeText;

// Tests the Graphics & audio page. It checks the texts shown for a fresh settings file, the
// clamping and "Off" text of each spin box, the resolution presets and the key labels of the form
// rows. It also carries values from settings.ini through the widgets and back to the file.
// itemTexts lists a combo's items in order, so a whole item table compares in one expectation.
// Every test runs in an IsolatedHome, so the Launcher reads either no file or only the one a test
// writes before building the window.
QStringList itemTexts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Spin boxes are compared through text(), which includes the prefix, suffix or special text the
// page gives them, not just the number.
TEST(GraphicsPage, FreshSettingsShowTheDefaults) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    struct Shown {
        const char* widget;
        QString text;
        const char* expected;
    };
    const Shown shown[] = {
        {"renderer", t.rendererCombo()->currentText(), "OpenGL 4.6"},
        {"fidelity", t.fidelityCombo()->currentText(), "Enhanced (filtering, MSAA, Hor+)"},
        {"width", t.widthSpin()->text(), "1280"},
        {"height", t.heightSpin()->text(), "720"},
        {"field of view", t.fovSpin()->text(), "60.00° vertical at 4:3"},
        {"msaa", t.msaaCombo()->currentText(), "4×"},
        {"shadows", t.shadowsCombo()->currentText(), "Ray-traced + AO"},
        {"water", t.waterCombo()->currentText(), "Enhanced (refraction, shore foam, reflections, waves)"},
        {"upscaling", t.upscalingCombo()->currentText(), "Off"},
        {"haze", t.hazeSpin()->text(), "100 % (Orlimar levels 1A, 1B, 1D)"},
        {"title logo", t.titleLogoSpin()->text(), "85 % of its depth (100: as the original)"},
        {"push", t.pushSpin()->text(), "50 units"},
        {"presets", t.presetsCombo()->currentText(), "Presets…"},
    };
    for (const Shown& s : shown)
        EXPECT_EQ(s.text.toStdString(), s.expected) << s.widget;

    struct Ticked {
        QCheckBox* box;
        const char* text;
        bool ticked;
    };
    const Ticked ticks[] = {
        {t.fullscreenCheck(), "Fullscreen", false},
        {t.vsyncCheck(), "Vertical sync", true},
        {t.reflectionsCheck(), "Ray-traced reflections (water, ice, polished floors)", true},
        {t.frameGenerationCheck(), "FSR frame generation", false},
        {t.hudEdgesCheck(), "HUD counters at the screen edges (Enhanced, wide screens)", true},
    };
    for (const Ticked& c : ticks) {
        EXPECT_EQ(c.box->text().toStdString(), c.text);
        EXPECT_EQ(c.box->isChecked(), c.ticked) << c.text;
    }
    EXPECT_EQ(t.musicSlider()->value(), 100);
    EXPECT_EQ(t.effectsSlider()->value(), 100);
    EXPECT_EQ(t.musicSlider()->orientation(), Qt::Horizontal);

    // Items in table order; "×" in the sample counts, the letter x in presets.
    EXPECT_EQ(itemTexts(t.msaaCombo()), QStringList({"Off", "2×", "4×", "8×"}));
    // Preset items use the letter x and MSAA items the multiplication sign. Index 0 of the presets
    // is the title item, not a size.
    EXPECT_EQ(itemTexts(t.presetsCombo()), QStringList({"Presets…", "640x480", "800x600", "1280x720",
                                                        "1600x900", "1920x1080", "2560x1440", "3840x2160"}));
    EXPECT_EQ(itemTexts(t.upscalingCombo()),
              QStringList({"Off", "FSR Quality", "FSR Balanced", "FSR Performance", "FSR Native AA"}));
    EXPECT_EQ(itemTexts(t.waterCombo()), QStringList({"Enhanced (refraction, shore foam, reflections, waves)",
                                                      "Cartoon (toon-shaded, same effects)", "Original"}));
    EXPECT_EQ(itemTexts(t.shadowsCombo()),
              QStringList({"Off", "Shadow map", "Ray-traced", "Ray-traced + AO"}));
}

// The long form scrolls inside its page: the window still opens at 1000 x 700.
TEST(GraphicsPage, WindowStillFitsItsSize) {
    IsolatedHome home;
    Launcher window;
    // Showing the window lets the layouts settle before sizes are read. A minimum size hint within
    // 1000 x 700 means the long form scrolls inside its page instead of enlarging the window.
    window.show();
    EXPECT_LE(window.minimumSizeHint().width(), 1000);
    EXPECT_LE(window.minimumSizeHint().height(), 700);
    EXPECT_EQ(window.size(), QSize(1000, 700));
}

TEST(GraphicsPage, RangesAndOffTexts) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    struct Range {
        const char* name;
        QSpinBox* spin;
        int min, max;
        const char* atMin;  // text shown at the minimum
    };
    const Range ranges[] = {
        {"width", t.widthSpin(), 320, 16384, "320"},
        {"height", t.heightSpin(), 200, 16384, "200"},
        {"haze", t.hazeSpin(), 0, 100, "Off"},
        {"title logo", t.titleLogoSpin(), 50, 100, "50 % of its depth (100: as the original)"},
        {"push", t.pushSpin(), 0, 120, "Off"},
        {"camera speed", t.cameraSpeedSpin(), 10, 200, "10 per tick at full tilt (L2 / R2: 38)"},
        {"jump buffer", t.jumpBufferSpin(), 0, 8, "Off"},
    };
    // setValue clamps out-of-range values to the box's limits; for haze, 101 leaves 100 and -1
    // leaves 0, which shows "Off". Boxes with a special text show it only at the minimum, and one
    // step above shows the number again.
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        r.spin->setValue(r.max + 1);
        EXPECT_EQ(r.spin->value(), r.max);
        r.spin->setValue(r.min - 1);
        EXPECT_EQ(r.spin->value(), r.min);
        EXPECT_EQ(r.spin->text().toStdString(), r.atMin);
        r.spin->setValue(r.min + 1);  // one above: the number again
        EXPECT_FALSE(r.spin->text().startsWith("Off"));
    }
    // The field of view is a floating-point box, clamped to 30 through 120.
    t.fovSpin()->setValue(121);
    EXPECT_EQ(t.fovSpin()->value(), 120.0);
    t.fovSpin()->setValue(29);
    EXPECT_EQ(t.fovSpin()->value(), 30.0);
    // Both volume sliders are clamped to 0 through 100.
    t.musicSlider()->setValue(101);
    EXPECT_EQ(t.musicSlider()->value(), 100);
    t.effectsSlider()->setValue(-1);
    EXPECT_EQ(t.effectsSlider()->value(), 0);

    // No row is tied to the renderer: with OpenGL every Vulkan row stays open.
    EXPECT_EQ(t.rendererCombo()->currentText(), "OpenGL 4.6");
    for (QWidget* w :
         std::initializer_list<QWidget*>{t.shadowsCombo(), t.waterCombo(), t.upscalingCombo(), t.hazeSpin(),
                                         t.reflectionsCheck(), t.frameGenerationCheck()})
        EXPECT_TRUE(w->isEnabled());
}

TEST(GraphicsPage, PresetsFillTheSizeAndReturnToTheirTitle) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    QComboBox* presets = t.presetsCombo();
    struct Pick {
        int index;
        int width, height;
    };
    // Index 0 changes nothing; the same preset works twice in a row.
    const Pick picks[] = {{6, 2560, 1440}, {0, 2560, 1440}, {1, 640, 480}, {1, 640, 480}, {7, 3840, 2160}};
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.index);
        if (p.index == 1)
            t.widthSpin()->setValue(999);  // the second pick of 640x480 must still apply
        presets->setCurrentIndex(p.index);
        // setCurrentIndex does not emit activated, so the test emits it by hand, as a user's pick
        // would. The page then copies the item's size into the boxes and resets the combo to its
        // title item.
        emit presets->activated(p.index);
        EXPECT_EQ(t.widthSpin()->value(), p.width);
        EXPECT_EQ(t.heightSpin()->value(), p.height);
        EXPECT_EQ(presets->currentIndex(), 0);
        EXPECT_EQ(presets->currentText(), "Presets…");
    }
    // The title item carries no size, which is why picking it leaves width and height alone. Item
    // 3 stores 1280 x 720 as a QSize.
    EXPECT_FALSE(presets->itemData(0).isValid());
    EXPECT_EQ(presets->itemData(3).toSize(), QSize(1280, 720));
}

TEST(GraphicsPage, FormLabelsCarryTheKeyName) {
    IsolatedHome home;
    Launcher window;
    QStringList keys;
    // Collects the text of every form label named key; each row title below must be among them.
    for (QLabel* label : window.findChildren<QLabel*>(QStringLiteral("key")))
        keys << label->text();
    for (const char* row :
         {"Renderer", "Fidelity", "Resolution", "Field of view", "Anti-aliasing (MSAA)", "Shadows (Vulkan)",
          "Water (Vulkan)", "Upscaling (Vulkan)", "Ground haze (Vulkan)", "Title logo depth",
          "Pushed stone clearance", "Music volume", "Effects volume", "Camera speed", "Jump buffer"})
        EXPECT_TRUE(keys.contains(row)) << row;
}

// Values from a file appear in the widgets, combos found by their stored
// value; saving writes the values back (numbers, not item texts), keeps what
// no page edits, and loads back as the same record.
TEST(GraphicsPage, ValuesTravelFromFileToWidgetsAndBack) {
    IsolatedHome home;
    const auto file = tn::configDir() / "settings.ini";
    // The file moves every graphics key off its default, written with 1 and 0 for booleans. It
    // adds orl_language and a key the settings table does not know.
    writeText(
        file,
        "renderer = vk\nfidelity = original\nwidth = 2560\nheight = 1080\nfullscreen = 1\nfov = 75\n"
        "msaa = 8\nvsync = 0\nshadows = map\nreflections = 0\nwater = cartoon\nupscaling = native_aa\n"
        "frame_generation = 1\nhud_edges = 0\nhaze = 0\ntitle_logo = 50\npush_r = 0\nmusic_volume = 35\n"
        "sfx_volume = 0\norl_language = 4\nZ_hand_written = yes\n");
    Launcher window;
    LauncherTest t(window);
    // Each combo is set by finding its stored value: vk shows Vulkan, original shows the Original
    // fidelity, and native_aa shows FSR Native AA.
    EXPECT_EQ(t.rendererCombo()->currentText(), "Vulkan");
    EXPECT_EQ(t.fidelityCombo()->currentText(), "Original (nearest, 4:3)");
    EXPECT_EQ(t.msaaCombo()->currentText(), "8×");
    EXPECT_EQ(t.shadowsCombo()->currentText(), "Shadow map");
    EXPECT_EQ(t.waterCombo()->currentText(), "Cartoon (toon-shaded, same effects)");
    EXPECT_EQ(t.upscalingCombo()->currentText(), "FSR Native AA");
    // haze and push_r at 0 sit at their minimum, so both boxes show their "Off" text.
    EXPECT_EQ(t.hazeSpin()->text(), "Off");
    EXPECT_EQ(t.pushSpin()->text(), "Off");
    EXPECT_EQ(t.musicSlider()->value(), 35);
    EXPECT_EQ(t.effectsSlider()->value(), 0);

    // Three edits are made before saving: a fractional field of view, MSAA off and a new width.
    t.fovSpin()->setValue(59.5);
    t.msaaCombo()->setCurrentIndex(0);  // "Off"
    t.widthSpin()->setValue(1920);
    ASSERT_TRUE(window.saveSettings());

    // Booleans come back as true and false though the file had 1 and 0, and combos come back as
    // stored values, not item texts. Keys that no page edits, orl_language and Z_hand_written, are
    // carried over unchanged.
    const std::string text = readText(file);
    for (const char* line : {"\nrenderer = vk\n",
                             "\nfidelity = original\n",
                             "\nwidth = 1920\n",
                             "\nheight = 1080\n",
                             "\nfullscreen = true\n",
                             "\nfov = 59.5\n",
                             "\nmsaa = 0\n",
                             "\nvsync = false\n",
                             "\nshadows = map\n",
                             "\nreflections = false\n",
                             "\nwater = cartoon\n",
                             "\nupscaling = native_aa\n",
                             "\nframe_generation = true\n",
                             "\nhud_edges = false\n",
                             "\nhaze = 0\n",
                             "\ntitle_logo = 50\n",
                             "\npush_r = 0\n",
                             "\nmusic_volume = 35\n",
                             "\nsfx_volume = 0\n",
                             "\norl_language = 4\n",
                             "\nZ_hand_written = yes\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    std::vector<std::string> warnings;
    // No warnings means every written line parsed. The unknown key is kept in otherKeys.
    const tn::Settings back = tn::loadSettings(file, &warnings);
    EXPECT_TRUE(warnings.empty());
    // 59.5 is exactly representable as a float, so plain equality holds.
    EXPECT_EQ(back.fov, 59.5f);
    EXPECT_EQ(back.msaa, 0);
    EXPECT_EQ(back.renderer, "vk");
    EXPECT_EQ(back.otherKeys.at("Z_hand_written"), "yes");

    // Saved twice more, the hand-written lines are still there.
    ASSERT_TRUE(window.saveSettings());
    window.close();
    // The file is read after close(), so a save made on closing is covered too.
    const std::string again = readText(file);
    EXPECT_NE(again.find("\norl_language = 4\n"), std::string::npos);
    EXPECT_NE(again.find("\nZ_hand_written = yes\n"), std::string::npos);
}

}  // namespace
}  // namespace tovrin
