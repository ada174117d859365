#include "app/settings_io.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include "app/launcher.h"
#include "app/paths.h"
#include "gamefiles/saves.h"

namespace tovrin {

bool settingsFileUnreadable(const std::vector<std::string>& loadWarnings) {
    for (const std::string& warning : loadWarnings)
        if (!warning.starts_with("line "))
            return true;
    return false;
}

namespace {

// A combo without a current item (a value no item carries; the loader lets
// none through) keeps the record's value rather than storing nothing.
void collectText(const QComboBox* combo, std::string& target) {
    if (combo->currentIndex() >= 0)
        target = combo->currentData().toString().toStdString();
}

void collectInt(const QComboBox* combo, std::int32_t& target) {
    if (combo->currentIndex() >= 0)
        target = combo->currentData().toInt();
}

}  // namespace

void Launcher::collectSettings() {
    tn::Settings& s = settings;
    collectText(rendererCombo, s.renderer);
    collectText(fidelityCombo, s.fidelity);
    s.width = widthSpin->value();
    s.height = heightSpin->value();
    s.fullscreen = fullscreenCheck->isChecked();
    s.vsync = vsyncCheck->isChecked();
    s.fov = static_cast<float>(fovSpin->value());
    collectInt(msaaCombo, s.msaa);
    collectText(shadowsCombo, s.shadows);
    s.reflections = reflectionsCheck->isChecked();
    collectText(waterCombo, s.water);
    collectText(upscalingCombo, s.upscaling);
    s.frameGeneration = frameGenerationCheck->isChecked();
    s.hudEdges = hudEdgesCheck->isChecked();
    s.haze = hazeSpin->value();
    s.titleLogo = titleLogoSpin->value();
    s.pushR = pushSpin->value();
    s.stickCamera = stickCameraCheck->isChecked();
    s.cameraInvert = cameraInvertCheck->isChecked();
    s.cameraSpeed = cameraSpeedSpin->value();
    s.jumpBuffer = jumpBufferSpin->value();
    s.musicVolume = musicSlider->value();
    s.sfxVolume = effectsSlider->value();
    collectEnabledMods();  // the ticked rows of the Mods table, in table order

    // Bindings: the keys as typed, without white space at their ends; an
    // empty cell drops the action's line, so the engine falls back to the
    // action's default key (an empty cell never unbinds).
    for (int row = 0; row < bindingsTable->rowCount(); ++row) {
        const QTableWidgetItem* header = bindingsTable->verticalHeaderItem(row);
        if (header == nullptr)
            continue;
        const std::string action = header->text().toStdString();
        const QTableWidgetItem* cell = bindingsTable->item(row, 0);
        const QString keys = cell == nullptr ? QString() : cell->text().trimmed();
        if (keys.isEmpty())
            s.bindings.erase(action);
        else
            s.bindings[action] = keys.toStdString();
    }
}

bool Launcher::saveSettings() {
    collectSettings();
    const std::filesystem::path path = settingsPath();
    const std::string error = tn::saveSettingsFile(settings, path);
    if (!error.empty()) {
        statusBar()->showMessage(toQString(error), kSaveStatusMs);
        return false;
    }
    // The file now holds what the window holds: closing may save again.
    settingsUnreadable = false;
    statusBar()->showMessage(QStringLiteral("Saved ") + toQString(path.native()), kSaveStatusMs);
    return true;
}

void Launcher::closeEvent(QCloseEvent* event) {
    collectSettings();
    // A settings.ini that exists but could not be read still holds the user's
    // values; the window only has defaults in their place. Only an explicit
    // save may replace it.
    if (!settingsUnreadable)
        (void)tn::saveSettingsFile(settings, settingsPath());
    QMainWindow::closeEvent(event);
}

}  // namespace tovrin
