#pragma once
// The tests' view of the main window: its members by name (the window makes
// this struct its friend), and small helpers for driving it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QThreadPool>
#include <functional>

#include "app/launcher.h"
#include "window_driver.h"

namespace tovrin {

struct LauncherTest {
    explicit LauncherTest(Launcher& window) : w(window) {}
    Launcher& w;

    tn::Settings& settings() { return w.settings; }
    std::function<InstallReport(const std::filesystem::path&)>& inspector() { return w.gameInspector; }
    Launcher* operator->() { return &w; }

    QString status() { return w.statusBar()->currentMessage(); }

    // The settings pages' widgets.
    QComboBox* rendererCombo() { return w.rendererCombo; }
    QComboBox* fidelityCombo() { return w.fidelityCombo; }
    QComboBox* msaaCombo() { return w.msaaCombo; }
    QComboBox* shadowsCombo() { return w.shadowsCombo; }
    QComboBox* upscalingCombo() { return w.upscalingCombo; }
    QComboBox* waterCombo() { return w.waterCombo; }
    QComboBox* presetsCombo() { return w.presetsCombo; }
    QSpinBox* widthSpin() { return w.widthSpin; }
    QSpinBox* heightSpin() { return w.heightSpin; }
    QSpinBox* cameraSpeedSpin() { return w.cameraSpeedSpin; }
    QSpinBox* jumpBufferSpin() { return w.jumpBufferSpin; }
    QSpinBox* hazeSpin() { return w.hazeSpin; }
    QSpinBox* titleLogoSpin() { return w.titleLogoSpin; }
    QSpinBox* pushSpin() { return w.pushSpin; }
    QDoubleSpinBox* fovSpin() { return w.fovSpin; }
    QCheckBox* fullscreenCheck() { return w.fullscreenCheck; }
    QCheckBox* vsyncCheck() { return w.vsyncCheck; }
    QCheckBox* reflectionsCheck() { return w.reflectionsCheck; }
    QCheckBox* frameGenerationCheck() { return w.frameGenerationCheck; }
    QCheckBox* hudEdgesCheck() { return w.hudEdgesCheck; }
    QCheckBox* stickCameraCheck() { return w.stickCameraCheck; }
    QCheckBox* cameraInvertCheck() { return w.cameraInvertCheck; }
    QSlider* musicSlider() { return w.musicSlider; }
    QSlider* effectsSlider() { return w.effectsSlider; }
    QTableWidget* bindingsTable() { return w.bindingsTable; }
    QListWidget* gamepadList() { return w.gamepadList; }
    QTableWidget* modsTable() { return w.modsTable; }
    QTextBrowser* modDetails() { return w.modDetails; }
    // The mod validation's task (empty: the real one).
    std::function<std::vector<tn::mods::Issue>(tn::mods::Info, tn::Settings)>& modValidator() {
        return w.modValidator;
    }

    // Every background check has ended and its handler has run (each handler
    // schedules its watcher's deletion; deferred deletions are flushed here).
    void settle() {
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(test::runUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return w.findChildren<QFutureWatcherBase*>().isEmpty();
        }));
    }

    // The bottom bar's button with this text.
    QPushButton* button(const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

}  // namespace tovrin
