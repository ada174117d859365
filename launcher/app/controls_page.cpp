// The Controls page: the engine's keyboard bindings (SDL key names, stored as
// typed), four camera and jump options of the Enhanced mode, and the game
// controllers SDL sees (information only; the engine maps them itself).
#include "app/controls_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/graphics_page.h"
#include "app/launcher.h"
#include "app/look.h"
#include "app/paths.h"

namespace tovrin {

namespace {

// Cap in pixels on the gamepad list's height; beyond a few lines the list scrolls instead of
// growing.
constexpr int kGamepadListHeight = 110;

}  // namespace

// Each pad gives one line, in the list's order, with a missing name replaced. The empty check runs
// after the loop, so `up` matters only when no pad produced a line: up with no pads gives "No
// gamepad detected.", and not up gives the unavailable line.
QStringList gamepadLines(const gamepads::GamepadList& list) {
    QStringList lines;
    for (const gamepads::Gamepad& pad : list.pads)
        lines << QStringLiteral("%1  (id %2)")
                     .arg(pad.name ? toQString(*pad.name) : QStringLiteral("unknown gamepad"))
                     .arg(static_cast<unsigned long long>(pad.id));
    if (lines.isEmpty())
        lines << (list.up ? QStringLiteral("No gamepad detected.")
                          : QStringLiteral("SDL gamepad support unavailable."));
    return lines;
}

// The widgets are built from the current settings and kept in Launcher members.
// restoreDefaultBindings and refreshGamepads work on those members later, so they need this page
// to have been built first. The page is returned wrapped by scrolledPage.
QWidget* Launcher::controlsPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    const tn::Settings& s = settings;

    column->addWidget(new QLabel(QStringLiteral(
        "Keyboard bindings: SDL key names, comma-separated for several keys (e.g. \"Space,D\"). Defaults are "
        "the original game's.")));

    // One row per action, in the order bindingActions gives. The row's vertical header carries the
    // action name, which restoreDefaultBindings reads back as its lookup key.
    const std::span<const tn::BindingAction> actions = tn::bindingActions();
    bindingsTable = new QTableWidget(static_cast<int>(actions.size()), 1);
    bindingsTable->setHorizontalHeaderLabels({QStringLiteral("Keys")});
    bindingsTable->horizontalHeader()->setStretchLastSection(true);
    for (std::size_t row = 0; row < actions.size(); ++row) {
        const std::string action(actions[row].action);
        bindingsTable->setVerticalHeaderItem(static_cast<int>(row), new QTableWidgetItem(toQString(action)));
        // An action with no stored binding still gets a cell item, holding empty text.
        const auto bound = s.bindings.find(action);
        bindingsTable->setItem(
            static_cast<int>(row), 0,
            new QTableWidgetItem(bound == s.bindings.end() ? QString() : toQString(bound->second)));
    }
    column->addWidget(bindingsTable);

    auto* restore = new QPushButton(QStringLiteral("Restore defaults"));
    // The button writes default texts into the table cells only; nothing is saved here.
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaultBindings(); });
    column->addWidget(restore, 0, Qt::AlignLeft);

    column->addWidget(new QLabel(QStringLiteral(
        "Connected gamepads (SDL standard layout; the game maps them like a PlayStation pad):")));
    gamepadList = new QListWidget;
    gamepadList->setMaximumHeight(kGamepadListHeight);
    column->addWidget(gamepadList);
    auto* refresh = new QPushButton(QStringLiteral("Refresh gamepads"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshGamepads(); });
    column->addWidget(refresh, 0, Qt::AlignLeft);

    column->addWidget(new QLabel(QStringLiteral("Enhanced mode only:")));
    auto* form = new QFormLayout;
    stickCameraCheck = new QCheckBox(QStringLiteral("Right stick turns the Orlimar camera (like L2 / R2)"));
    stickCameraCheck->setChecked(s.stickCamera);
    cameraInvertCheck = new QCheckBox(QStringLiteral("Invert"));
    cameraInvertCheck->setChecked(s.cameraInvert);
    // settingRange throws std::logic_error when the key is not in the key table, so a mistyped key
    // fails while the page is built.
    const IntRange speed = settingRange("camera_speed");
    cameraSpeedSpin = new QSpinBox;
    cameraSpeedSpin->setRange(speed.min, speed.max);
    // The value is set after the range, because QSpinBox's default range of 0..99 would clamp it
    // otherwise.
    cameraSpeedSpin->setValue(s.cameraSpeed);
    cameraSpeedSpin->setSuffix(QStringLiteral(" per tick at full tilt (L2 / R2: 38)"));
    const IntRange jump = settingRange("jump_buffer");
    jumpBufferSpin = new QSpinBox;
    jumpBufferSpin->setRange(jump.min, jump.max);
    jumpBufferSpin->setValue(s.jumpBuffer);
    // The "Off" text replaces the number whenever the spin box sits at jump.min.
    jumpBufferSpin->setSpecialValueText(QStringLiteral("Off"));
    jumpBufferSpin->setSuffix(QStringLiteral(" ticks before landing"));
    form->addRow(QString(), stickCameraCheck);
    form->addRow(QString(), cameraInvertCheck);
    form->addRow(QStringLiteral("Camera speed"), cameraSpeedSpin);
    form->addRow(QStringLiteral("Jump buffer"), jumpBufferSpin);
    markFormKeys(form);
    column->addLayout(form);

    // gamepadList was created above; this fills it once when the page is built, and the Refresh
    // button repeats it.
    refreshGamepads();
    return scrolledPage(page);
}

// A default-constructed tn::Settings supplies the bindings. Each row is matched by its header
// text: a row without a header is skipped, and an action missing from the defaults gets empty
// text.
void Launcher::restoreDefaultBindings() {
    const tn::Settings defaults;
    for (int row = 0; row < bindingsTable->rowCount(); ++row) {
        const QTableWidgetItem* header = bindingsTable->verticalHeaderItem(row);
        if (header == nullptr)
            continue;
        const auto key = defaults.bindings.find(header->text().toStdString());
        const QString text = key == defaults.bindings.end() ? QString() : toQString(key->second);
        // The existing cell item is reused; if the row has none, a new one is created.
        if (QTableWidgetItem* cell = bindingsTable->item(row, 0))
            cell->setText(text);
        else
            bindingsTable->setItem(row, 0, new QTableWidgetItem(text));
    }
}

// Clears the list and asks SDL again, so it shows controllers plugged in or removed since the last
// refresh.
void Launcher::refreshGamepads() {
    gamepadList->clear();
    gamepadList->addItems(gamepadLines(gamepads::list()));
}

}  // namespace tovrin
