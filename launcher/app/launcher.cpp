/*
 * Builds the launcher's main window. The constructor loads settings.ini, builds every page in
 * NAV_PAGES, pairs each one with a checkable navigation button whose group id is the page's stack
 * index, and lays out the column, the panel and the bottom bar over the backdrop. applyStyle then
 * dresses these widgets with pictures and a font from the configured game folders, so it must run
 * after they exist; importGamesClicked runs it again after an import.
 */
#include "app/launcher.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/games_page.h"
#include "app/look.h"
#include "app/paths.h"
#include "app/settings_io.h"
#include "app/text.h"
#include "app/version.h"
#include "gamefiles/saves.h"

namespace tovrin {

const std::array<const char*, 2> GAME_TITLES = {"Lepo Hopkin: Orlimar", "Lepo Hopkin & Vork: Rakhavel"};

// This order is both the navigation column's order and the page stack's order, and the first entry
// is the page shown at start.
const std::array<Launcher::NavPage, 8> Launcher::NAV_PAGES = {{
    {&Launcher::gamesPage, "Play2", "Games"},
    {&Launcher::graphicsPage, "Video", "Graphics & audio"},
    {&Launcher::controlsPage, "Controls", "Controls"},
    {&Launcher::savesPage, "LoadGame", "Saves"},
    {&Launcher::modsTab, "Play1", "Mods"},
    {&Launcher::logsPage, "Load", "Logs"},
    {&Launcher::updatesTab, "Config", "Updates"},
    {&Launcher::aboutPage, "Language", "About"},
}};

namespace {

constexpr int kStatusMs = 10000;

// Button texts read "&" as a mnemonic marker; doubling shows it.
QString literalButtonText(const char* title) {
    return QString::fromUtf8(title).replace(u'&', QStringLiteral("&&"));
}

}  // namespace

// The game check starts as refreshGamesTask, which the refreshGames call at the end of the
// constructor already uses.
Launcher::Launcher() : gameInspector(refreshGamesTask) {
    std::vector<std::string> warnings;
    // Load problems come back as warnings, not failures; the window keeps whatever record
    // loadSettings returns and reports the warnings at the end.
    settings = tn::loadSettings(settingsPath(), &warnings);
    // An address the Updates page would replace by the built-in one is not
    // kept: the next save stores none.
    if (manifestUrl(settings.updateUrl) == DEFAULT_MANIFEST_URL)
        settings.updateUrl.clear();
    settingsUnreadable = settingsFileUnreadable(warnings);

    statusBar();  // the shared message line of all pages, there from the start
    setWindowTitle(QStringLiteral("tovrin launcher %1").arg(QString::fromLatin1(RUNNING_VERSION)));

    playCombo = new QComboBox;
    playCombo->addItem(QStringLiteral("Collection menu"));
    for (const char* title : GAME_TITLES)
        playCombo->addItem(QString::fromUtf8(title));

    pages = new QStackedWidget;
    pageHeading = new QLabel;
    pageHeading->setTextFormat(Qt::PlainText);
    pageHeading->setObjectName(QStringLiteral("heading"));

    auto* navColumn = new QVBoxLayout;
    navColumn->setSpacing(2);
    auto* navGroup = new QButtonGroup(this);
    navGroup->setExclusive(true);

    // Every page is built first, through the pointer-to-member in each row, so built[i] matches
    // NAV_PAGES[i] in the loop below.
    std::vector<QWidget*> built;
    for (const NavPage& page : NAV_PAGES)
        built.push_back((this->*page.build)());

    for (std::size_t i = 0; i < NAV_PAGES.size(); ++i) {
        const NavPage& page = NAV_PAGES[i];
        QToolButton* button = navButton(literalButtonText(page.title));
        button->setCheckable(true);
        navButtons.emplace_back(button, QString::fromLatin1(page.iconBase));
        // addWidget returns the stack index, which is reused as the button's group id, so
        // navGroup->button(0) below is the first page's button.
        const int index = pages->addWidget(built[i]);
        navGroup->addButton(button, index);
        navColumn->addWidget(button);
        const QString title = QString::fromUtf8(page.title);
        // The heading gets the title unescaped, with a single &, and pageHeading shows plain text;
        // only the button text doubles it.
        connect(button, &QToolButton::clicked, this, [this, index, title] {
            pages->setCurrentIndex(index);
            pageHeading->setText(title);
        });
    }
    navColumn->addStretch();
    // Quit is neither checkable nor in navGroup, so it never becomes the selected page; close()
    // goes through closeEvent, which saves.
    QToolButton* quit = navButton(QStringLiteral("Quit"));
    navButtons.emplace_back(quit, QStringLiteral("Quit"));
    navColumn->addWidget(quit);
    connect(quit, &QToolButton::clicked, this, &QWidget::close);

    auto* saveButton = new QPushButton(QStringLiteral("Save settings"));
    playButton = new QPushButton(QStringLiteral("Play"));
    playButton->setObjectName(QStringLiteral("play"));
    playButton->setDefault(true);
    QLabel* pathLabel = plainLabel(toQString(settingsPath().native()));
    pathLabel->setStyleSheet(QStringLiteral("color: #808096; font-family: monospace;"));
    // A long home folder must not widen the window past its 1000 pixels: the
    // label may shrink below its text's width and clips it then.
    pathLabel->setMinimumWidth(1);
    auto* bottomBar = new QHBoxLayout;
    bottomBar->addWidget(pathLabel);
    bottomBar->addStretch();
    bottomBar->addWidget(playCombo);
    bottomBar->addWidget(saveButton);
    bottomBar->addWidget(playButton);

    auto* panel = new Panel;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(18, 10, 18, 16);
    panelLayout->addWidget(pageHeading);
    panelLayout->addWidget(pages, 1);

    auto* middle = new QHBoxLayout;
    middle->addLayout(navColumn);
    middle->addWidget(panel, 1);

    backdrop = new Backdrop;
    auto* outer = new QVBoxLayout(backdrop);
    outer->addLayout(middle, 1);
    outer->addLayout(bottomBar, 0);
    setCentralWidget(backdrop);

    // Clicking the button, rather than only setting the stack index, also runs its lambda, so the
    // heading is filled and the button shows as checked from the start.
    navGroup->button(0)->click();

    connect(saveButton, &QPushButton::clicked, this, [this] { saveSettings(); });
    connect(playButton, &QPushButton::clicked, this, &Launcher::startGame);
    connect(playCombo, &QComboBox::currentIndexChanged, this, [this] { updateGameCards(); });

    // Each message replaces the previous one, so with several warnings only the last stays
    // visible.
    for (const std::string& warning : warnings)
        statusBar()->showMessage(QStringLiteral("settings.ini ") + toQString(warning), kStatusMs);

    // applyStyle dereferences backdrop, playButton and the nav buttons, so it has to come after
    // the layout is built.
    applyStyle();
    refreshGames();
    resize(1000, 700);
}

Launcher::~Launcher() {
    // A still-running engine run is ended here, before the window's child widgets are destroyed.
    endGameAtClose();
}

QToolButton* Launcher::navButton(const QString& text) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("nav"));
    button->setText(text);
    button->setIconSize(QSize(64, 46));
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setMinimumWidth(130);
    return button;
}

QWidget* Launcher::aboutPage() {
    auto* browser = new QTextBrowser;
    QString markdown =
        QStringLiteral(
            "**tovrin %1** — native Linux engine for *Lepo Hopkin: Orlimar* and *Lepo Hopkin & "
            "Vork: Rakhavel*. Requires your own original game data.\n\n")
            .arg(QString::fromLatin1(RUNNING_VERSION));
    // The changelog is read from the compiled-in Qt resources; when it is absent, the page says
    // so.
    QFile notes(QStringLiteral(":/CHANGELOG.md"));
    if (notes.open(QIODevice::ReadOnly))
        markdown += QString::fromUtf8(notes.readAll());
    else
        markdown += QStringLiteral("CHANGELOG.md missing");
    browser->setMarkdown(markdown);
    return browser;
}

void Launcher::applyStyle() {
    // lookFontId is passed in so that the font registered by the previous call can be replaced;
    // the returned family fills %1 of the style sheet.
    const QString family = registerLookFont(settings.rkRoot, lookFontId);
    qApp->setStyleSheet(QString::fromLatin1(STYLE_SHEET).arg(family));

    // The second game's picture is preferred. Only when it fails to load does the first game's
    // background take its place, dimmed by 150, while the second game's picture is drawn undimmed.
    backdrop->picture = loadGamePixmap(settings.rkRoot, {"Datas", "data", "pc03.bmp"});
    if (backdrop->picture.isNull()) {
        backdrop->picture = loadGamePixmap(settings.orlRoot, {"Datas", "ScrnBgEn.bmp"});
        backdrop->dim = 150;
    } else {
        backdrop->dim = 0;
    }
    backdrop->update();

    for (const auto& [button, baseName] : navButtons) {
        const QIcon icon = navigationIcon(settings.rkRoot, baseName);
        button->setIcon(icon);
        // Without an icon, the button shows only its text, so no empty icon space is left.
        button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
    }

    const QPixmap cardPictures[] = {
        loadGamePixmap(settings.orlRoot, {"Datas", "ScrnBgEn.bmp"}),
        loadGamePixmap(settings.rkRoot, {"Datas", "data", "english.bmp"}),
    };
    for (std::size_t game = 0; game < gameCards.size(); ++game) {
        QToolButton* card = gameCards[game];
        if (card == nullptr)
            continue;
        const bool picture = !cardPictures[game].isNull();
        card->setIcon(picture ? QIcon(cardPictures[game]) : QIcon());
        card->setToolButtonStyle(picture ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    }

    const QPixmap play = loadGamePixmap(settings.rkRoot, {"Datas", "data", "Play1D.bmp"});
    playButton->setIcon(play.isNull() ? QIcon() : QIcon(play));
    playButton->setIconSize(QSize(46, 42));
}

void Launcher::openFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        statusBar()->showMessage(QStringLiteral("Cannot create %1: %2")
                                     .arg(toQString(folder.native()), toQString(error.message())),
                                 kStatusMs);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(folder.native())));
}

}  // namespace tovrin
