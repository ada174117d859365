// The Games page: one framed section per game with its card (a click chooses
// the game for Play) and the status of its configured folder, checked in the
// background.
#include "app/games_page.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "app/game_status.h"
#include "app/import_wizard.h"
#include "app/launcher.h"
#include "app/paths.h"

namespace tovrin {

namespace {

// Card texts by slot, index 0 for the first game, matching GAME_TITLES, gameCards and gameStatus.
const std::array<const char*, 2> kShortTitles = {"Orlimar", "Rakhavel"};

}  // namespace

InstallReport refreshGamesTask(const std::filesystem::path& root) {
    return inspectGameFolder(root);
}

QWidget* Launcher::gamesPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // Two slots. `game` indexes the title tables and the gameCards and gameStatus arrays.
    for (int game = 0; game < 2; ++game) {
        const QString title = QString::fromUtf8(GAME_TITLES[static_cast<std::size_t>(game)]);
        // The ampersand is doubled so the group box shows it literally instead of taking it as a
        // mnemonic: "A & B" becomes "A && B".
        auto* box = new QGroupBox(QString(title).replace(u'&', QStringLiteral("&&")));
        auto* row = new QHBoxLayout(box);

        auto* card = new QToolButton;
        card->setObjectName(QStringLiteral("card"));
        card->setText(QString::fromLatin1(kShortTitles[static_cast<std::size_t>(game)]));
        card->setToolTip(QStringLiteral("Play starts %1").arg(title));
        card->setCheckable(true);
        // The 176 x 132 icon sits inside a fixed 188 x 144 button, leaving 12 pixels in each
        // direction.
        card->setIconSize(QSize(176, 132));
        card->setFixedSize(188, 144);
        connect(card, &QToolButton::clicked, this, [this, game] { gameCardClicked(game); });

        auto* status = new QLabel;
        status->setObjectName(QStringLiteral("status"));
        status->setTextFormat(Qt::PlainText);  // report texts carry folder names
        status->setTextInteractionFlags(Qt::TextSelectableByMouse);
        status->setWordWrap(true);

        row->addWidget(card);
        row->addWidget(status, 1);
        column->addWidget(box);
        // Kept so that updateGameCards and refreshGames can reach the card and the label later.
        gameCards[static_cast<std::size_t>(game)] = card;
        gameStatus[static_cast<std::size_t>(game)] = status;
    }
    auto* importButton = new QPushButton(QStringLiteral("Import original games\u2026"));
    connect(importButton, &QPushButton::clicked, this, &Launcher::importGamesClicked);
    column->addWidget(importButton, 0, Qt::AlignLeft);
    column->addStretch();
    return page;
}

void Launcher::gameCardClicked(int game) {
    // Combo index 0 means no game, and game g is index g + 1. Clicking the card of the current
    // choice resets the combo to 0. For example, game 1 with the combo at 2 goes to 0; with the
    // combo at 0, it goes to 2.
    const int choice = game + 1;
    playCombo->setCurrentIndex(playCombo->currentIndex() == choice ? 0 : choice);
    // The combo's change already set the cards; a click that did not change
    // it (none can today) still leaves the card's check matching the choice.
    updateGameCards();
}

// A card is checked exactly when the combo points at its game. A null card, before the page
// exists, is skipped.
void Launcher::updateGameCards() {
    for (int game = 0; game < 2; ++game)
        if (QToolButton* card = gameCards[static_cast<std::size_t>(game)])
            card->setChecked(playCombo->currentIndex() == game + 1);
}

void Launcher::refreshGames() {
    // The roots are copied from settings, so a later change to settings does not affect the checks
    // started here.
    const std::array<std::filesystem::path, 2> roots = {settings.orlRoot, settings.rkRoot};
    for (int game = 0; game < 2; ++game) {
        const auto slot = static_cast<std::size_t>(game);
        // A check still running for an earlier root must not overwrite what
        // this call shows, whichever finishes last.
        const std::uint64_t generation = ++gamesGeneration[slot];
        const std::filesystem::path& root = roots[slot];
        if (root.empty()) {
            gameStatus[slot]->setText(QStringLiteral("Not imported. Run the import wizard."));
            continue;
        }
        gameStatus[slot]->setText(QStringLiteral("Checking ") + toQString(root.native()) +
                                  QStringLiteral(" \u2026"));
        // The watcher is parented to the Launcher and released by refreshGamesFinished through
        // deleteLater.
        auto* watcher = new QFutureWatcher<GameCheck>(this);
        connect(watcher, &QFutureWatcherBase::finished, this,
                [this, game, generation, watcher] { refreshGamesFinished(game, generation, watcher); });
        // The task captures its own copies of the inspector and the root. Exceptions become error
        // text inside the task, so the future normally carries a GameCheck.
        watcher->setFuture(QtConcurrent::run([inspect = gameInspector, root]() -> GameCheck {
            try {
                return GameCheck{inspect(root), {}};
            } catch (const std::exception& e) {
                return GameCheck{{}, e.what()};
            } catch (...) {
                return GameCheck{{}, "unknown error"};
            }
        }));
    }
}

void Launcher::importGamesClicked() {
    // A cancelled wizard returns false and leaves nothing to save. On acceptance, the roots it
    // wrote are saved, the style is reapplied and both games are checked again.
    if (!runImportWizard(this, settings.orlRoot, settings.rkRoot, ImportTools{gameInspector, {}}))
        return;
    saveSettings();
    applyStyle();
    refreshGames();
}

void Launcher::refreshGamesFinished(int game, std::uint64_t generation, QFutureWatcher<GameCheck>* watcher) {
    // deleteLater runs first, so the watcher is freed on every path, including the
    // stale-generation return.
    watcher->deleteLater();
    const auto slot = static_cast<std::size_t>(game);
    if (generation != gamesGeneration[slot])
        return;  // a newer check of this game has started since
    GameCheck check;
    // result() can still throw, for example when an exception escaped the task; the handlers below
    // turn it into error text.
    try {
        check = watcher->result();
    } catch (const std::exception& e) {  // QUnhandledException included
        check.error = e.what();
    } catch (...) {
        check.error = "unknown error";
    }
    // Any error text wins over the report, even when a report is present.
    gameStatus[slot]->setText(check.error.empty() ? gameStatusText(check.report, game)
                                                  : gameCheckFailedText(check.error));
}

}  // namespace tovrin
