// The main window: navigation, heading, bottom bar, About page and the
// settings warnings, built from a settings file in a fresh home folder.
#include "app/launcher.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolButton>

#include "data/folders.h"
#include "support/tools.h"

namespace tovrin {
namespace {

using tn::test::IsolatedHome;
using tn::test::writeText;

// Collects the text of each tool button named "nav" as the button stores it, with "&&" still
// doubled, so the first test can compare the whole list, Quit included.
QStringList navTexts(Launcher& window) {
    QStringList texts;
    for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("nav")))
        texts << b->text();
    return texts;
}

// Returns the first nav button whose stored text matches exactly, so callers pass "Graphics &&
// audio" rather than the text shown on screen; it returns null when nothing matches, which the
// callers check before clicking.
QToolButton* navButton(Launcher& window, const QString& text) {
    for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("nav")))
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(LauncherWindow, FramesTheEightPagesWithNavigation) {
    IsolatedHome home;
    // A long home folder: its settings path must not widen the window.
    tn::test::ScopedEnv env{{"XDG_CONFIG_HOME", (home.home() / std::string(300, 'x')).string()}};
    Launcher window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "tovrin launcher 0.12.4");
    EXPECT_EQ(window.size(), QSize(1000, 700));
    // The window opens at 1000 wide, and a minimum hint of at most 1000 shows that the label with
    // the 300-character path does not force it wider.
    EXPECT_LE(window.minimumSizeHint().width(), 1000);
    // configDir is read after XDG_CONFIG_HOME is set, so this path contains the long run of x's,
    // and a label must hold exactly this text.
    const QString path = QString::fromStdString(tn::configDir().string()) + "/settings.ini";
    QLabel* pathLabel = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == path)
            pathLabel = label;
    ASSERT_NE(pathLabel, nullptr);
    EXPECT_GT(pathLabel->width(), 100);  // clipped, but there

    // "&" doubled on the buttons so that it shows instead of making a mnemonic.
    EXPECT_EQ(navTexts(window), QStringList({"Games", "Graphics && audio", "Controls", "Saves", "Mods",
                                             "Logs", "Updates", "About", "Quit"}));
    auto* heading = window.findChild<QLabel*>(QStringLiteral("heading"));
    auto* pages = window.findChild<QStackedWidget*>();
    ASSERT_TRUE(heading && pages);
    EXPECT_EQ(pages->count(), 8);
    EXPECT_TRUE(navButton(window, "Games")->isChecked());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(heading->text(), "Games");

    // Each step gives the nav text as stored, the stacked page index it should select, and the
    // heading, which shows a single "&". For example, "Graphics && audio" selects page 1 with the
    // heading "Graphics & audio", and About selects page 7, the last of pages 0 to 7.
    struct Step {
        const char* button;
        int page;
        const char* heading;
    };
    const Step steps[] = {
        {"Graphics && audio", 1, "Graphics & audio"},
        {"About", 7, "About"},
        {"Mods", 4, "Mods"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        QToolButton* b = navButton(window, s.button);
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_TRUE(b->isChecked());
        // Games was checked at the start, so seeing it unchecked after every click shows that only
        // one nav button is checked at a time.
        EXPECT_FALSE(navButton(window, "Games")->isChecked());
        EXPECT_EQ(pages->currentIndex(), s.page);
        EXPECT_EQ(heading->text(), s.heading);
    }

    // An unnamed lookup is expected to find the game selector, with the collection menu followed
    // by the two games.
    auto* combo = window.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Collection menu");
    EXPECT_EQ(combo->itemText(1), "Lepo Hopkin: Orlimar");
    EXPECT_EQ(combo->itemText(2), "Lepo Hopkin & Vork: Rakhavel");
    auto* play = window.findChild<QPushButton*>(QStringLiteral("play"));
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->isDefault());
    EXPECT_EQ(play->text(), "Play");
}

TEST(LauncherWindow, QuitClosesAndNeverStaysChecked) {
    IsolatedHome home;
    Launcher window;
    window.show();
    QToolButton* quit = navButton(window, "Quit");
    ASSERT_NE(quit, nullptr);
    // Quit has no page, so it is not checkable: clicking it hides the window while Games stays the
    // checked button.
    EXPECT_FALSE(quit->isCheckable());
    quit->click();
    EXPECT_FALSE(quit->isChecked());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(navButton(window, "Games")->isChecked());
}

TEST(LauncherWindow, ShowsTheSettingsPathAsPlainTextAndTheLastWarning) {
    IsolatedHome home;
    // A home folder name that looks like HTML must show as written.
    tn::test::ScopedEnv env{{"XDG_CONFIG_HOME", (home.home() / "<b>cfg</b>").string()}};
    writeText(tn::configDir() / "settings.ini", "width = wide\nno equals sign\nheight = 600\n");
    Launcher window;
    window.show();

    // The expected path is written out in full, XDG_CONFIG_HOME then "tovrin" then settings.ini,
    // so the HTML-like folder name must appear literally.
    const QString path =
        QString::fromStdString((home.home() / "<b>cfg</b>" / "tovrin" / "settings.ini").string());
    QLabel* pathLabel = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == path)
            pathLabel = label;
    ASSERT_NE(pathLabel, nullptr);
    EXPECT_EQ(pathLabel->textFormat(), Qt::PlainText);
    // At the bottom left, and given room.
    EXPECT_GT(pathLabel->width(), 100);
    // A left edge under 40 and a top below 600, in a window 700 high, place the label in the
    // bottom-left corner.
    EXPECT_LT(pathLabel->mapTo(&window, QPoint(0, 0)).x(), 40);
    EXPECT_GT(pathLabel->mapTo(&window, QPoint(0, 0)).y(), 600);

    // Each warning replaces the one before: the second one stays.
    EXPECT_EQ(window.statusBar()->currentMessage(), "settings.ini line 2: expected key = value");
}

TEST(LauncherWindow, AboutPageShowsVersionAndReleaseNotes) {
    IsolatedHome home;
    Launcher window;
    auto* about = window.findChild<QTextBrowser*>();
    ASSERT_NE(about, nullptr);
    const QString text = about->toPlainText();
    EXPECT_TRUE(
        text.startsWith("tovrin 0.12.4 — native Linux engine for Lepo Hopkin: Orlimar and Lepo Hopkin & "
                        "Vork: Rakhavel. Requires your own original game data."))
        << text.left(200).toStdString();
    // The compiled-in notes follow: their first heading.
    EXPECT_TRUE(text.contains("Release notes"));
    // The text shown in place of absent notes must not appear, so the notes really were built in.
    EXPECT_FALSE(text.contains("CHANGELOG.md missing"));
}

}  // namespace
}  // namespace tovrin
