// The Controls page: the binding table from the record, "Restore defaults",
// bindings collected into settings.ini (trimmed, an empty cell dropping its
// line), the Enhanced-mode options, and the controller list through the
// game-controller layer with SDL's virtual controllers.
#include "app/controls_page.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <QHeaderView>
#include <QPushButton>

#include "data/folders.h"
#include "launcher_access.h"
#include "support/tools.h"

namespace tovrin {
namespace {

using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::writeText;

// Checks the launcher's Controls page through LauncherTest, which reaches its widgets and its
// settings record. Each test builds a Launcher inside an IsolatedHome, so settings.ini is absent
// unless a test writes one first. The binding tests compare the table with kActions and kDefaults
// row by row, so both arrays must keep the table's row order. The gamepad tests feed gamepadLines
// fixed lists, then attach SDL virtual controllers and press Refresh gamepads. kActions holds the
// expected vertical header text of rows 0 to 13.
const char* const kActions[] = {"up",     "down", "left",   "right", "camera_left", "camera_right", "roll",
                                "action", "look", "crouch", "jump",  "kick",        "select",       "start"};
// The default key for each action, index for index with kActions: row 7 (action) is R and row 11
// (kick) is F, which the save test relies on.
const char* const kDefaults[] = {"Up", "Down", "Left", "Right", "Q", "W",   "E",
                                 "R",  "A",    "S",    "D",     "F", "Tab", "Return"};

// A row without an item gives "<no item>", so a missing cell shows up as a mismatch in the list
// comparison instead of a null dereference.
QStringList cells(QTableWidget* table) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, 0) ? table->item(row, 0)->text() : QStringLiteral("<no item>"));
    return texts;
}

// The array length is part of the parameter type, so only a 14-entry table such as kDefaults
// compiles here.
QStringList listOf(const char* const (&texts)[14]) {
    QStringList list;
    for (const char* t : texts)
        list << t;
    return list;
}

// With no settings.ini, every value here is the record's default: 14 rows in one stretched "Keys"
// column, and the Enhanced-mode options.
TEST(ControlsPage, TableShowsTheRecordsBindings) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    QTableWidget* table = t.bindingsTable();
    ASSERT_EQ(table->rowCount(), 14);
    ASSERT_EQ(table->columnCount(), 1);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Keys");
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    for (int row = 0; row < 14; ++row)
        EXPECT_EQ(table->verticalHeaderItem(row)->text(), kActions[row]);
    EXPECT_EQ(cells(table), listOf(kDefaults));

    EXPECT_TRUE(t.stickCameraCheck()->isChecked());
    EXPECT_FALSE(t.cameraInvertCheck()->isChecked());
    EXPECT_EQ(t.cameraSpeedSpin()->value(), 52);
    EXPECT_EQ(t.jumpBufferSpin()->text(), "4 ticks before landing");
    EXPECT_EQ(t.gamepadList()->maximumHeight(), 110);
}

// Clearing a cell drops the action's line, and loading binds the action to its
// default again. "Restore defaults" refills every cell and nothing else.
TEST(ControlsPage, ClearedCellDropsTheLineAndRestoreDefaultsRefills) {
    IsolatedHome home;
    const auto file = tn::configDir() / "settings.ini";
    // The file sets jump_buffer to 0, which must show "Off", inverts the camera, and rebinds jump
    // (row 10) to Space. Every other binding comes from the defaults.
    writeText(file, "jump_buffer = 0\ncamera_invert = 1\nbind.jump = Space\n");
    {
        Launcher window;
        LauncherTest t(window);
        EXPECT_EQ(t.jumpBufferSpin()->text(), "Off");
        EXPECT_TRUE(t.cameraInvertCheck()->isChecked());
        QTableWidget* table = t.bindingsTable();
        EXPECT_EQ(table->item(10, 0)->text(), "Space");
        table->item(11, 0)->setText("");               // kick
        table->item(10, 0)->setText("  Space , D\t");  // jump: ends trimmed, inside kept
        table->item(8, 0)->setText(" ");               // look: blank counts as empty
        // Saving collects the table first. The empty kick cell and the blank look cell leave no
        // bind line, jump loses only its outer white space, and action keeps R.
        ASSERT_TRUE(window.saveSettings());
        const std::string text = readText(file);
        EXPECT_EQ(text.find("bind.kick"), std::string::npos) << text;
        EXPECT_EQ(text.find("bind.look"), std::string::npos) << text;
        EXPECT_NE(text.find("\nbind.jump = Space , D\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nbind.action = R\n"), std::string::npos) << text;
        // Each pattern has a newline on both sides, so it matches a whole line and not a key that
        // merely ends in the same text.
        EXPECT_NE(text.find("\njump_buffer = 0\n"), std::string::npos) << text;
    }
    // Loading starts from the defaults: the dropped actions are bound again.
    const tn::Settings back = tn::loadSettings(file);
    EXPECT_EQ(back.bindings.at("kick"), "F");
    EXPECT_EQ(back.bindings.at("jump"), "Space , D");

    Launcher window;
    LauncherTest t(window);
    // The record's kick is set to X directly, to show that Restore defaults refills the table
    // alone.
    t.settings().bindings["kick"] = "X";
    QTableWidget* table = t.bindingsTable();
    table->item(11, 0)->setText("");
    table->item(0, 0)->setText("W");
    t.stickCameraCheck()->setChecked(false);
    t.cameraSpeedSpin()->setValue(77);
    t.jumpBufferSpin()->setValue(2);
    t.button("Restore defaults")->click();
    EXPECT_EQ(cells(table), listOf(kDefaults));
    EXPECT_FALSE(t.stickCameraCheck()->isChecked());  // only the bindings go back
    EXPECT_EQ(t.cameraSpeedSpin()->value(), 77);
    EXPECT_EQ(t.jumpBufferSpin()->value(), 2);
    EXPECT_EQ(t.settings().bindings.at("kick"), "X");  // the record waits for the next collect
    // Collecting copies the table into the record, so only now does kick become F. The camera
    // speed and stick camera set above stay as they were.
    window.collectSettings();
    EXPECT_EQ(t.settings().bindings.at("kick"), "F");
    EXPECT_EQ(t.settings().cameraSpeed, 77);
    EXPECT_FALSE(t.settings().stickCamera);
}

TEST(ControlsPage, GamepadLinesFromTheLayersResult) {
    struct Case {
        const char* name;
        gamepads::GamepadList list;
        QStringList lines;
    };
    const Case cases[] = {
        {"none, subsystem up", {true, {}}, {"No gamepad detected."}},
        {"subsystem down", {false, {}}, {"SDL gamepad support unavailable."}},
        {"no name", {true, {{std::nullopt, 7}}}, {"unknown gamepad  (id 7)"}},
        {"two", {true, {{"Pad <b>", 3}, {"Other", 12}}}, {"Pad <b>  (id 3)", "Other  (id 12)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gamepadLines(c.list), c.lines) << c.name;
}

// Gives the controller the full axis and button counts of a game controller. Returns its instance
// id, which the page prints; the device index only locates it.
SDL_JoystickID attachPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    return SDL_JoystickGetDeviceInstanceID(index);
}

QStringList listed(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// gamepads::start brings the subsystem up. The list is read when the page is built and on Refresh
// gamepads, so attaching pads changes nothing until the click.
TEST(ControlsPage, ListsVirtualControllersInSdlsOrder) {
    IsolatedHome home;
    gamepads::start();
    Launcher window;
    LauncherTest t(window);
    EXPECT_EQ(listed(t.gamepadList()), QStringList({"No gamepad detected."}));

    const SDL_JoystickID first = attachPad("First pad");
    const SDL_JoystickID second = attachPad("Second <pad>");
    // Not listed until asked.
    EXPECT_EQ(listed(t.gamepadList()), QStringList({"No gamepad detected."}));
    t.button("Refresh gamepads")->click();
    EXPECT_EQ(listed(t.gamepadList()), QStringList({QStringLiteral("First pad  (id %1)").arg(first),
                                                    QStringLiteral("Second <pad>  (id %1)").arg(second)}));

    // Once the subsystem is shut down, a refresh reports it as unavailable instead of showing an
    // empty list.
    gamepads::quit();
    t.button("Refresh gamepads")->click();
    EXPECT_EQ(listed(t.gamepadList()), QStringList({"SDL gamepad support unavailable."}));
}

}  // namespace
}  // namespace tovrin
