// The "Graphics & audio" page: video, graphics and sound values of the
// settings record in editable widgets. Nothing is disabled or checked against
// another value: the "(Vulkan)" rows stay editable with OpenGL, and the
// engine ignores what its renderer does not use.
#include "app/graphics_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSize>
#include <QSlider>
#include <QSpinBox>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "app/launcher.h"
#include "app/look.h"

namespace tovrin {

namespace {

// Linear search over the key table. An unknown key throws std::logic_error, which points to a
// mistake in the page code rather than in settings.ini.
const tn::SettingKey& keyOf(std::string_view key) {
    for (const tn::SettingKey& k : tn::settingKeys())
        if (k.key == key)
            return k;
    throw std::logic_error("no settings key " + std::string(key));
}

// Items are added in the given order, with the text shown and the value stored as user data. The
// current item is then chosen by matching `value` against that data.
QComboBox* settingCombo(std::initializer_list<ComboItem> items, const QVariant& value) {
    auto* combo = new QComboBox;
    for (const ComboItem& item : items)
        combo->addItem(QString::fromUtf8(item.text), item.value);
    selectByData(combo, value);
    return combo;
}

// Wraps the setting as a QString inside a QVariant, so it compares equal to the QString data of
// the combo items in findData.
QVariant text(const std::string& value) {
    return QString::fromStdString(value);
}

QCheckBox* settingCheck(const char* label, bool ticked) {
    auto* check = new QCheckBox(QString::fromUtf8(label));
    check->setChecked(ticked);
    return check;
}

// The presets of the resolution row; the letter x, not the sign, in their texts.
constexpr QSize kPresets[] = {{640, 480},   {800, 600},   {1280, 720}, {1600, 900},
                              {1920, 1080}, {2560, 1440}, {3840, 2160}};

}  // namespace

// The range is set before the value, because QSpinBox starts at 0..99 and would clamp a value such
// as 1920 down to 99.
QSpinBox* settingSpinBox(int min, int max, int value, const char* suffix, const char* specialValueText) {
    auto* spin = new QSpinBox;
    spin->setRange(min, max);
    spin->setValue(value);
    spin->setSuffix(QString::fromUtf8(suffix));
    // A null pointer means the minimum shows as a plain number.
    if (specialValueText != nullptr)
        spin->setSpecialValueText(QString::fromUtf8(specialValueText));
    return spin;
}

// With widgetResizable, the content follows the viewport's width and scrolls vertically when
// taller than it. Autofill is switched off on both the viewport and the content, since either
// would paint over the backdrop.
QWidget* scrolledPage(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// QSlider clamps a value outside 0..100 to the nearer end.
QSlider* volumeSlider(int value) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(value);
    return slider;
}

IntRange settingRange(std::string_view key) {
    const tn::SettingKey& k = keyOf(key);
    return {k.min, k.max};
}

// findData returns -1 when no item matches, and setCurrentIndex(-1) clears the selection.
void selectByData(QComboBox* combo, const QVariant& value) {
    combo->setCurrentIndex(combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Every widget is built from the current settings and stored in a Launcher member. Creation order
// differs from the order of the form's rows, which are added at the end.
QWidget* Launcher::graphicsPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const tn::Settings& s = settings;

    // The stored values are exact strings: a renderer other than "gl" or "vk" leaves the combo
    // with no selection.
    rendererCombo = settingCombo({{"OpenGL 4.6", "gl"}, {"Vulkan", "vk"}}, text(s.renderer));
    fidelityCombo = settingCombo(
        {{"Enhanced (filtering, MSAA, Hor+)", "enhanced"}, {"Original (nearest, 4:3)", "original"}},
        text(s.fidelity));
    // MSAA items carry int data, with 0 meaning "Off". A stored value such as 16 matches no item
    // and leaves the combo empty.
    msaaCombo = new QComboBox;
    msaaCombo->addItem(QStringLiteral("Off"), 0);
    for (int samples : {2, 4, 8})
        msaaCombo->addItem(QStringLiteral("%1\u00d7").arg(samples), samples);
    selectByData(msaaCombo, s.msaa);
    shadowsCombo = settingCombo(
        {{"Off", "off"}, {"Shadow map", "map"}, {"Ray-traced", "rt"}, {"Ray-traced + AO", "rt_ao"}},
        text(s.shadows));
    waterCombo = settingCombo({{"Enhanced (refraction, shore foam, reflections, waves)", "enhanced"},
                               {"Cartoon (toon-shaded, same effects)", "cartoon"},
                               {"Original", "original"}},
                              text(s.water));
    upscalingCombo = settingCombo({{"Off", "off"},
                                   {"FSR Quality", "fsr_quality"},
                                   {"FSR Balanced", "fsr_balanced"},
                                   {"FSR Performance", "fsr_performance"},
                                   {"FSR Native AA", "native_aa"}},
                                  text(s.upscaling));

    const IntRange width = settingRange("width");
    const IntRange height = settingRange("height");
    widthSpin = new QSpinBox;
    widthSpin->setRange(width.min, width.max);
    widthSpin->setValue(s.width);
    heightSpin = new QSpinBox;
    heightSpin->setRange(height.min, height.max);
    heightSpin->setValue(s.height);
    // Item 0 is a heading with no data; presets occupy indexes 1 to 7 and carry QSize data.
    presetsCombo = new QComboBox;
    presetsCombo->addItem(QStringLiteral("Presets\u2026"));
    for (const QSize& size : kPresets)
        presetsCombo->addItem(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), size);
    // activated fires only when the user picks an item. The programmatic reset to index 0 in
    // applyResolutionPreset therefore does not call it again.
    connect(presetsCombo, &QComboBox::activated, this, [this](int index) { applyResolutionPreset(index); });

    fullscreenCheck = settingCheck("Fullscreen", s.fullscreen);
    vsyncCheck = settingCheck("Vertical sync", s.vsync);
    reflectionsCheck = settingCheck("Ray-traced reflections (water, ice, polished floors)", s.reflections);
    frameGenerationCheck = settingCheck("FSR frame generation", s.frameGeneration);
    hudEdgesCheck = settingCheck("HUD counters at the screen edges (Enhanced, wide screens)", s.hudEdges);

    // The float bounds come straight from the key entry. The value is set after the range, because
    // QDoubleSpinBox's default range of 0..99.99 would clamp it otherwise.
    const tn::SettingKey& fov = keyOf("fov");
    fovSpin = new QDoubleSpinBox;
    fovSpin->setRange(fov.minFloat, fov.maxFloat);
    fovSpin->setSuffix(QStringLiteral("\u00b0 vertical at 4:3"));
    fovSpin->setValue(s.fov);

    const IntRange haze = settingRange("haze");
    const IntRange titleLogo = settingRange("title_logo");
    const IntRange push = settingRange("push_r");
    // Haze and push show "Off" at their minimum. The title logo depth has no special text.
    hazeSpin = settingSpinBox(haze.min, haze.max, s.haze, " % (Orlimar levels 1A, 1B, 1D)", "Off");
    titleLogoSpin =
        settingSpinBox(titleLogo.min, titleLogo.max, s.titleLogo, " % of its depth (100: as the original)");
    pushSpin = settingSpinBox(push.min, push.max, s.pushR, " units", "Off");
    musicSlider = volumeSlider(s.musicVolume);
    effectsSlider = volumeSlider(s.sfxVolume);

    // Width, the multiplication sign, height and the preset list share a single form row.
    auto* resolution = new QHBoxLayout;
    resolution->addWidget(widthSpin);
    resolution->addWidget(new QLabel(QStringLiteral("\u00d7")));
    resolution->addWidget(heightSpin);
    resolution->addWidget(presetsCombo);

    form->addRow(QStringLiteral("Renderer"), rendererCombo);
    form->addRow(QStringLiteral("Fidelity"), fidelityCombo);
    form->addRow(QStringLiteral("Resolution"), resolution);
    form->addRow(QString(), fullscreenCheck);
    form->addRow(QString(), vsyncCheck);
    form->addRow(QStringLiteral("Field of view"), fovSpin);
    form->addRow(QStringLiteral("Anti-aliasing (MSAA)"), msaaCombo);
    form->addRow(QStringLiteral("Shadows (Vulkan)"), shadowsCombo);
    form->addRow(QString(), reflectionsCheck);
    form->addRow(QStringLiteral("Water (Vulkan)"), waterCombo);
    form->addRow(QStringLiteral("Upscaling (Vulkan)"), upscalingCombo);
    form->addRow(QString(), frameGenerationCheck);
    form->addRow(QString(), hudEdgesCheck);
    form->addRow(QStringLiteral("Ground haze (Vulkan)"), hazeSpin);
    form->addRow(QStringLiteral("Title logo depth"), titleLogoSpin);
    form->addRow(QStringLiteral("Pushed stone clearance"), pushSpin);
    form->addRow(QStringLiteral("Music volume"), musicSlider);
    form->addRow(QStringLiteral("Effects volume"), effectsSlider);
    markFormKeys(form);
    return scrolledPage(page);
}

// Index 0 is the "Presets…" heading, so it and any negative index do nothing. Each spin box clamps
// the preset to its own range; for example, 3840 becomes the width maximum if that maximum is
// lower.
void Launcher::applyResolutionPreset(int index) {
    if (index <= 0)
        return;
    const QSize size = presetsCombo->itemData(index).toSize();
    widthSpin->setValue(size.width());
    heightSpin->setValue(size.height());
    presetsCombo->setCurrentIndex(0);  // reads "Presets…" again; the same preset works twice
}

}  // namespace tovrin
