#include "app/settings_io.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <string>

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

// The keys of a binding cell as they go into the record: a control character
// (a pasted tab or line break) becomes a space, since settings.ini cannot
// hold one and the writer would refuse the whole file over it (and a save on
// close would then drop every other change silently); then white space goes
// from both ends. Inner spaces stay as typed.
QString bindingKeys(const QTableWidgetItem* cell) {
    if (cell == nullptr)
        return {};
    QString keys = cell->text();
    for (QChar& c : keys)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return keys.trimmed();
}

// Whether settings.ini can hold the mod id in its comma-separated list. A mod
// folder may be named anything; one whose name the list cannot carry (a
// comma, a control character) is left out of the load order, rather than
// making the writer refuse the whole file on every save.
bool storableModId(const std::string& id) {
    if (id.empty())
        return false;
    for (const char c : id) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ',' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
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
    std::erase_if(s.mods, [](const std::string& id) { return !storableModId(id); });

    // Bindings: the keys as typed, without white space at their ends; an
    // empty cell drops the action's line, so the engine falls back to the
    // action's default key (an empty cell never unbinds).
    for (int row = 0; row < bindingsTable->rowCount(); ++row) {
        const QTableWidgetItem* header = bindingsTable->verticalHeaderItem(row);
        if (header == nullptr)
            continue;
        const std::string action = header->text().toStdString();
        const QString keys = bindingKeys(bindingsTable->item(row, 0));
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
