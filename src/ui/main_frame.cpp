// SPDX-License-Identifier: MIT
// Building the frame: top bar, content area with the page stack and tiles, footer, and the
// frame's own pages (account style question, exit).
#include "main_frame.h"

#include "core/version.h"
#include "console_widgets.h"
#include "look.h"
#include "page_rules.h"
#include "quick_menu.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QtEndian>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QLayout>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace kq {

namespace {

// The invite address that the footer's community button shows as its tooltip and opens when
// clicked.
const char* const kCommunityInvite = "https://discord.gg/torvak-online";

// The table holds PageCount entries indexed by page id, so its order must follow the page ids. It
// supplies placeholder headings, and ids outside 0..PageCount-1 give an empty string.
QString pageName(int page)
{
    static const char* const names[PageCount] = {"RANKED",   "CASUAL",     "LOBBIES",        "LOBBY",
                                                 "PROFILE",  "ACCOUNT",    "LEADERBOARD",    "PRACTICE",
                                                 "SETTINGS", "TOURNAMENT", "OFFLINE VERSUS", "EXIT"};
    return page >= 0 && page < PageCount ? QLatin1String(names[page]) : QString();
}

/// A PNG file's size from its header, without decoding it; invalid when it is no PNG.
QSize pngSize(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an invalid QSize. The caller takes that as no logo picture and
    // shows the text title instead.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(24);
    // By the PNG format, the 8-byte signature comes first, then the first chunk's length. The
    // chunk type "IHDR" sits at offset 12, and width and height are big-endian 32-bit values at
    // offsets 16 and 20.
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    const QSize size(int(qFromBigEndian<quint32>(head.constData() + 16)), int(qFromBigEndian<quint32>(head.constData() + 20)));
    // Sizes outside 1..65535 on either side count as invalid, so a damaged header cannot produce a
    // huge minimum size for the logo.
    return size.width() > 0 && size.height() > 0 && size.width() < 65536 && size.height() < 65536 ? size : QSize();
}

/// The logo's picture, drawn at half its pixels.
void drawLogo(QLabel* logo, bool console)
{
    QPixmap picture(QStringLiteral(":/art/logo.png"));
    if (picture.isNull())
        return;
    // Both styles show the picture at half its pixel size. The console style rescales it at the
    // screen's ratio through fitToHeight, while the classic style only marks the unscaled image as
    // ratio 2.
    if (console) {
        logo->setPixmap(fitToHeight(picture, picture.height() / 2));
    } else {
        picture.setDevicePixelRatio(2);
        logo->setPixmap(picture);
    }
}

// A translucent rounded label for the pad markers "LB" and "RB" on either side of the navigation
// buttons. It is created hidden.
QLabel* padMark(const QString& text, QWidget* parent)
{
    auto* mark = new QLabel(text, parent);
    mark->setObjectName(QStringLiteral("padMark"));
    mark->setStyleSheet(
        QStringLiteral("background: rgba(255,255,255,0.14); color: #FFFFFF; border-radius: 6px; "
                       "padding: 2px 8px; font-size: 13px; font-weight: 800;"));
    mark->hide();
    return mark;
}

} // namespace

// Title-case titles in the same page-id order as pageName. Ids out of range return an empty
// literal, never a null pointer.
const char* pageTitle(int page)
{
    static const char* const titles[PageCount] = {"Ranked",   "Casual",     "Lobbies",        "Lobby",
                                                  "Profile",  "Account",    "Leaderboard",    "Practice",
                                                  "Settings", "Tournament", "Offline versus", "Exit"};
    return page >= 0 && page < PageCount ? titles[page] : "";
}

MainFrame::MainFrame(const Options& options, const SettingsStore* store, FrameHooks hooks, QWidget* parent)
    : BgWidget(parent), m_options(options), m_store(store), m_hooks(std::move(hooks)),
      m_uiAsked(options.uiAsked)
{
    setObjectName(QStringLiteral("root"));
    // This must precede building the bars: the factories and tintedIcon read the style flag while
    // the widgets are created.
    setConsoleLook(options.consoleUi);
    // While this flag is set, whenShown queues its work and ensureShownPage builds nothing, until
    // the first showEvent clears it.
    m_holdShownPage = options.firstPageAfterShow;
    m_currentTab = options.offlineMode ? PageOffline : PageRanked;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildTopBar(root);
    buildContent(root);

    // A zero-interval single-shot timer: several starts within one loop turn end in a single
    // refreshStatus call.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MainFrame::refreshStatus);

    m_noticeTimer.setInterval(10000);
    connect(&m_noticeTimer, &QTimer::timeout, this, &MainFrame::updateNotice);
    m_noticeTimer.start();
    // Called once at once so the footer has its notice before the first 10-second tick.
    updateNotice();

    // The pages not shown yet are styled and laid out in idle turns once the start is over, one
    // page per turn, so that the first switch to a page costs no more than the next ones.
    QTimer::singleShot(kWarmUpDelayMs, this, [this] { warmUpPage(0); });
}

// Walks the stack one index per idle turn and stops past the last page. A page that is the visible
// one is skipped but the walk goes on, and a zero-size page is polished without being grabbed.
void MainFrame::warmUpPage(int index)
{
    if (!m_pages || index >= m_pages->count())
        return;
    // After ensurePage the index is no longer pending, so the retry on the next turn reaches the
    // polishing branch for that same index.
    if (m_pendingPages.count(index) || m_pendingParts.count(index)) {
        // One page built per idle turn; its styling follows in the next.
        ensurePage(index);
        QTimer::singleShot(0, this, [this, index] { warmUpPage(index); });
        return;
    }
    if (QWidget* page = m_pages->widget(index); page && !page->isVisible()) {
        page->ensurePolished();
        if (QLayout* layout = page->layout())
            layout->activate();
        // One drawing off screen fills the caches the first real one would fill (glyphs,
        // border images).
        if (!page->size().isEmpty())
            page->grab();
    }
    QTimer::singleShot(0, this, [this, index] { warmUpPage(index + 1); });
}

// The guarded pointer is null if the menu was already deleted, in which case nothing is done.
// Otherwise its hooks are detached before it is deleted.
MainFrame::~MainFrame()
{
    if (QuickMenu* menu = m_quickMenu.data()) {
        menu->detachHooks();
        delete menu;
    }
}

void MainFrame::buildTopBar(QVBoxLayout* root)
{
    const bool console = m_options.consoleUi;
    m_topBar = new QWidget(this);
    m_topBar->setAttribute(Qt::WA_StyledBackground);
    // The console bar is 82 pixels tall and the classic bar 87. The console sheet also restyles
    // the nav buttons and the pill text.
    m_topBar->setFixedHeight(console ? 82 : 87);
    // The bar lies on the background as a translucent strip with a bottom rule.
    QString barSheet = QStringLiteral("QWidget#topBar { background: rgba(0,0,0,0.25); "
                                      "border-bottom: 1px solid rgba(255,255,255,0.2); }");
    if (console) {
        barSheet += QStringLiteral(
            " QPushButton#nav { font-size: 15px; margin: 0 10px; padding: 9px 0 9px 0; "
            "border-bottom-width: 2px; } QPushButton#pill, QLabel#pillText { font-size: 15px; }");
    }
    m_topBar->setStyleSheet(barSheet);
    auto* bar = new QHBoxLayout(m_topBar);
    // Along with the Ignored horizontal policy set below, the bar's width is not held to its
    // contents. Resizes reach fitTopBar through eventFilter.
    bar->setSizeConstraint(QLayout::SetNoConstraint);
    bar->setContentsMargins(40, 0, 40, 0);
    bar->setSpacing(0);

    auto* logo = new QLabel(m_topBar);
    logo->setObjectName(QStringLiteral("logo"));
    if (const QSize size = pngSize(QStringLiteral(":/art/logo.png")); size.isValid()) {
        // Drawn at half its pixels. Decoding it loads the image plugins: at the first start that
        // waits for the window to be shown, and the bar keeps the logo's place meanwhile.
        logo->setMinimumSize(size / 2);
        // The label may be destroyed before the deferred work runs; the QPointer turns that case
        // into a no-op.
        whenShown([logo = QPointer<QLabel>(logo), console] {
            if (logo)
                drawLogo(logo, console);
        });
    } else {
        logo->setObjectName(QStringLiteral("title"));
        logo->setTextFormat(Qt::RichText);
        logo->setText(QStringLiteral("TORVAK <span style='color:#BF1802'>ONLINE</span>"));
    }
    bar->addWidget(logo, 0, Qt::AlignVCenter);
    bar->addSpacing(console ? 28 : 58);

    m_padMarkLeft = padMark(QStringLiteral("LB"), m_topBar);
    bar->addWidget(m_padMarkLeft, 0, Qt::AlignVCenter);

    // Every nav button is checkable. When it has an icon, a 16 by 16 icon size is set at once so
    // the layout keeps its place before the icon is drawn.
    auto navButton = [this, bar](const QString& text, const QString& icon) {
        QPushButton* button = makeButton(text, QStringLiteral("nav"), QString(), m_topBar);
        button->setCheckable(true);
        if (!icon.isEmpty()) {
            // The icon keeps its place; drawing the icons waits for the window.
            button->setIconSize(QSize(16, 16));
            whenShown([guard = QPointer<QPushButton>(button), icon] {
                if (guard)
                    guard->setIcon(navIcon(icon));
            });
        }
        bar->addWidget(button);
        return button;
    };

    // The console style has fixed Online, Offline and Profile buttons, and later an Exit button,
    // with the modes reached through tiles. The classic style has one tab per mode entry, filed in
    // m_tabButtons by page id.
    if (console) {
        m_navOnline = navButton(QStringLiteral("ONLINE"), QString());
        connect(m_navOnline, &QPushButton::clicked, this, &MainFrame::goOnline);
        m_navOffline = navButton(QStringLiteral("OFFLINE"), QString());
        connect(m_navOffline, &QPushButton::clicked, this, [this] { showPage(PageOffline); });
        m_navProfile = navButton(QStringLiteral("PROFILE"), QString());
        connect(m_navProfile, &QPushButton::clicked, this, [this] { showPage(PageProfile); });
    } else {
        for (const ModeEntry& mode : modeEntries(m_options.offlineMode)) {
            QPushButton* tab = navButton(mode.label, mode.icon);
            tab->setObjectName(QStringLiteral("nav"));
            tab->setProperty("modePage", mode.page);
            const int page = mode.page;
            connect(tab, &QPushButton::clicked, this, [this, page] { selectMode(page); });
            m_tabButtons.insert(mode.page, tab);
        }
    }
    m_navSettings = navButton(QStringLiteral("SETTINGS"), console ? QString() : QStringLiteral("settings"));
    if (console) {
        m_navSettings->setIconSize(QSize(17, 17));
    }
    connect(m_navSettings, &QPushButton::clicked, this, [this] { showPage(PageSettings); });
    if (console) {
        m_navExit = navButton(QStringLiteral("EXIT"), QString());
        connect(m_navExit, &QPushButton::clicked, this, [this] { showPage(PageExit); });
    }
    m_padMarkRight = padMark(QStringLiteral("RB"), m_topBar);
    bar->addWidget(m_padMarkRight, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    m_invitesButton = new QPushButton(m_topBar);
    m_invitesButton->setObjectName(QStringLiteral("invites"));
    m_invitesButton->setCursor(Qt::PointingHandCursor);
    m_invitesButton->setProperty("padSkip", true);
    m_invitesButton->setToolTip(QStringLiteral("Invites"));
    // The profile page is shown first, then the invites hook runs if one was given.
    connect(m_invitesButton, &QPushButton::clicked, this, [this] {
        showPage(PageProfile);
        if (m_hooks.openInvites)
            m_hooks.openInvites();
    });
    bar->addWidget(m_invitesButton, 0, Qt::AlignVCenter);
    bar->addSpacing(14);

    // The pill is a button holding its own layout with a badge and a text. Both children let mouse
    // events through, so a click anywhere on the pill reaches the button and opens the profile.
    m_pill = makeButton(QString(), QStringLiteral("pill"), QString(), m_topBar);
    auto* pillLayout = new QHBoxLayout(m_pill);
    pillLayout->setContentsMargins(16, 4, 16, 4);
    pillLayout->setSpacing(12);
    m_pillBadge = new QLabel(m_pill);
    m_pillBadge->setObjectName(QStringLiteral("pillBadge"));
    m_pillBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pillText = makeLabel(QString(), QStringLiteral("pillText"), m_pill);
    m_pillText->setTextFormat(Qt::PlainText);
    QFont pillFont = m_pillText->font();
    pillFont.setCapitalization(QFont::AllUppercase);
    m_pillText->setFont(pillFont);
    m_pillText->setAttribute(Qt::WA_TransparentForMouseEvents);
    pillLayout->addWidget(m_pillBadge);
    pillLayout->addWidget(m_pillText);
    connect(m_pill, &QPushButton::clicked, this, [this] { showPage(PageProfile); });
    bar->addWidget(m_pill, 0, Qt::AlignVCenter);

    // Named after it is styled: the controller navigation recognises the bar by this name.
    m_topBar->setObjectName(QStringLiteral("topBar"));
    m_topBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_topBar->installEventFilter(this);
    root->addWidget(m_topBar);
}

// The page stack takes all spare height. In the console style the mode tiles go below it and share
// m_tabButtons with the classic tabs, and the footer is always last.
void MainFrame::buildContent(QVBoxLayout* root)
{
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    auto* content = new QVBoxLayout(m_contentArea);
    content->setContentsMargins(40, 22, 40, 20);
    content->setSpacing(16);
    root->addWidget(m_contentArea, 1);

    m_pages = new QStackedWidget(m_contentArea);
    m_pages->setObjectName(QStringLiteral("pages"));
    content->addWidget(m_pages, 1);
    buildPages();

    if (m_options.consoleUi) {
        m_tileRow = new QWidget(m_contentArea);
        m_tileRow->setObjectName(QStringLiteral("tileRow"));
        auto* tiles = new QHBoxLayout(m_tileRow);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(12);
        for (const ModeEntry& mode : modeEntries(m_options.offlineMode)) {
            auto* tile = new ModeTile(mode.label, mode.subtitle, mode.icon, m_tileRow);
            const int page = mode.page;
            connect(tile, &QPushButton::clicked, this, [this, page] { selectMode(page); });
            tiles->addWidget(tile);
            m_tabButtons.insert(mode.page, tile);
        }
        content->addWidget(m_tileRow);
    }
    buildFooter(content);
}

void MainFrame::buildFooter(QVBoxLayout* content)
{
    auto* footer = new QWidget(m_contentArea);
    footer->setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The community link is drawn with the style's button art, whose first reading loads the
    // image plugins: it joins the footer after the window's first picture.
    whenShown([this, footer = QPointer<QWidget>(footer), row] {
        if (!footer)
            return;
        QPushButton* discord =
            makeButton(QStringLiteral("Join our Discord"), QStringLiteral("ghostSmall"), QString(), footer);
        discord->setProperty("padSkip", true);
        discord->setToolTip(QLatin1String(kCommunityInvite));
        connect(discord, &QPushButton::clicked, this,
                [] { QDesktopServices::openUrl(QUrl(QLatin1String(kCommunityInvite))); });
        row->insertWidget(0, discord);
        row->insertSpacing(1, 14);
    });
    m_statusDot = makeLabel(QString(), QStringLiteral("small"), footer);
    m_statusDot->setTextFormat(Qt::PlainText);
    row->addWidget(m_statusDot);
    row->addSpacing(14);
    // Stays null in the console style, which has no version line; the loop below skips null
    // entries.
    QLabel* version = nullptr;
    if (!m_options.consoleUi) {
        // The test-channel suffix is appended only when options.testChannel is set; otherwise the
        // second argument is empty.
        version = makeLabel(QStringLiteral("Torvak Online %1%2")
                                .arg(QLatin1String(kLauncherVersion),
                                     m_options.testChannel ? QStringLiteral("  ·  TEST VERSION") : QString()),
                            QStringLiteral("small"), footer);
        version->setTextFormat(Qt::PlainText);
        row->addWidget(version);
    }
    // The status line and the version are measured in three faces (one of them the fallback
    // for the dot): they are laid out after the window's first picture, and keep no place
    // before.
    for (QLabel* line : {m_statusDot, version}) {
        if (line) {
            line->hide();
            whenShown([line = QPointer<QLabel>(line)] {
                if (line)
                    line->show();
            });
        }
    }
    row->addStretch(1);
    m_noticeLabel = makeLabel(QString(), QStringLiteral("err"), footer);
    // makeLabel turns on word wrap for "err" labels; it is turned off here so the notice stays on
    // one centred line between the two stretches.
    m_noticeLabel->setWordWrap(false);
    m_noticeLabel->setAlignment(Qt::AlignCenter);
    m_noticeLabel->setTextFormat(Qt::PlainText);
    row->addWidget(m_noticeLabel);
    row->addStretch(1);
    // A layout at the right end of the footer that starts empty; it is kept in a member so widgets
    // can be placed there later.
    m_footerTrailing = new QHBoxLayout;
    m_footerTrailing->setSpacing(10);
    row->addLayout(m_footerTrailing);
    content->addWidget(footer);
}

void MainFrame::buildPages()
{
    // Every page's place holds an empty widget until the page is first shown or warmed up: a
    // page not on screen costs no fonts, no styling and no layout pass while the window comes
    // up. Features replace the frame's own content with their builders (setPageBuilder).
    for (int page = 0; page < PageCount; ++page) {
        auto* slot = new QWidget(m_pages);
        slot->setObjectName(QStringLiteral("page%1").arg(page));
        m_pages->addWidget(slot);
        // Frame-built pages are never wrapped in a scroll area. Only builders given through
        // setPageBuilder set that flag.
        m_pendingPages[page] = PendingPage{[this, page] { return buildFramePage(page); }, false};
    }
}

// The account page is refreshed with the current session as soon as it is built, so it never shows
// a blank state. The classic style's null exit page makes setPage return early, which leaves the
// empty slot in place.
QWidget* MainFrame::buildFramePage(int page)
{
    if (page == PageAccount) {
        QWidget* account = buildAccountPage();
        refreshAccountPage(session());
        return account;
    }
    if (page == PageExit) {
        // The classic style has no exit page; its empty place keeps the ids aligned.
        return m_options.consoleUi ? buildExitPage() : nullptr;
    }
    return buildPlaceholder(page);
}

QWidget* MainFrame::buildPlaceholder(int page)
{
    // The "placeholder" and "pageId" properties mark the card as an unfinished page. Its heading
    // is the upper-case name from pageName.
    auto* card = new QFrame(m_pages);
    card->setObjectName(QStringLiteral("card"));
    card->setProperty("placeholder", true);
    card->setProperty("pageId", page);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = makeLabel(pageName(page), QStringLiteral("h1"), card);
    title->setObjectName(QStringLiteral("h1"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    auto* note = makeLabel(QStringLiteral("This page is not available yet."), QStringLiteral("muted"), card);
    note->setObjectName(QStringLiteral("muted"));
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    layout->addStretch(1);
    return card;
}

// Four sections stacked between stretches of 1 and 2: the style question, the reconnect notice,
// the login form's place and the offline help. Only the offline help is hidden here.
QWidget* MainFrame::buildAccountPage()
{
    auto* page = new QFrame(m_pages);
    page->setObjectName(QStringLiteral("card"));
    page->setProperty("pageId", static_cast<int>(PageAccount));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);

    // The style question of a first start.
    m_styleQuestion = new QWidget(page);
    m_styleQuestion->setObjectName(QStringLiteral("styleQuestion"));
    auto* question = new QVBoxLayout(m_styleQuestion);
    question->setSpacing(18);
    m_loggedInAs = makeLabel(QString(), QStringLiteral("loggedInAs"), m_styleQuestion);
    m_loggedInAs->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
    m_loggedInAs->setTextFormat(Qt::PlainText);
    m_loggedInAs->setAlignment(Qt::AlignCenter);
    question->addWidget(m_loggedInAs);
    auto* later = makeLabel(QStringLiteral("You can change this later in Settings."), QStringLiteral("sub"),
                            m_styleQuestion);
    later->setAlignment(Qt::AlignCenter);
    question->addWidget(later);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(20);
    choices->addStretch(1);
    QPushButton* newLauncher =
        makeButton(QStringLiteral("New launcher"), QStringLiteral("cta"), QString(), m_styleQuestion);
    QPushButton* oldLauncher =
        makeButton(QStringLiteral("Old launcher"), QStringLiteral("ghost"), QString(), m_styleQuestion);
    for (QPushButton* choice : {newLauncher, oldLauncher}) {
        choice->setMinimumSize(320, 72);
        choice->setStyleSheet(QStringLiteral("font-size: 20px;"));
        choices->addWidget(choice);
    }
    newLauncher->setProperty("first", true);
    choices->addStretch(1);
    question->addLayout(choices);
    connect(newLauncher, &QPushButton::clicked, this, [this] { setUiStyle(true); });
    connect(oldLauncher, &QPushButton::clicked, this, [this] { setUiStyle(false); });
    layout->addWidget(m_styleQuestion);

    // The notice while the launcher signs in by itself.
    m_reconnect = new QWidget(page);
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    auto* reconnect = new QVBoxLayout(m_reconnect);
    reconnect->setSpacing(12);
    m_reconnectTitle = makeLabel(QString(), QStringLiteral("h1"), m_reconnect);
    m_reconnectTitle->setTextFormat(Qt::PlainText);
    m_reconnectTitle->setAlignment(Qt::AlignCenter);
    m_reconnectText = makeLabel(QString(), QStringLiteral("muted"), m_reconnect);
    m_reconnectText->setTextFormat(Qt::PlainText);
    m_reconnectText->setAlignment(Qt::AlignCenter);
    reconnect->addWidget(m_reconnectTitle);
    reconnect->addWidget(m_reconnectText);
    layout->addWidget(m_reconnect);

    // The login form's place.
    m_accountForm = new QWidget(page);
    m_accountForm->setObjectName(QStringLiteral("accountForm"));
    auto* form = new QVBoxLayout(m_accountForm);
    form->setSpacing(12);
    auto* heading = makeLabel(QStringLiteral("ACCOUNT"), QStringLiteral("h1"), m_accountForm);
    heading->setAlignment(Qt::AlignCenter);
    form->addWidget(heading);
    auto* waiting =
        makeLabel(QStringLiteral("Log in to play online."), QStringLiteral("muted"), m_accountForm);
    waiting->setAlignment(Qt::AlignCenter);
    form->addWidget(waiting);
    layout->addWidget(m_accountForm);

    // While the server is out of reach: why, and the way on without it.
    m_linkHelp = new QWidget(page);
    m_linkHelp->setObjectName(QStringLiteral("linkHelp"));
    auto* help = new QVBoxLayout(m_linkHelp);
    help->setContentsMargins(0, 12, 0, 0);
    help->setSpacing(12);
    // withId gives the reason label and the offline button their own ids, while their object names
    // keep the "err" and "ghost" looks.
    m_linkReason = withId(makeLabel(QString(), QStringLiteral("err"), m_linkHelp), "linkReason");
    m_linkReason->setTextFormat(Qt::PlainText);
    m_linkReason->setAlignment(Qt::AlignCenter);
    help->addWidget(m_linkReason);
    m_playOffline = withId(makeButton(QStringLiteral("Play offline"), QStringLiteral("ghost"), QString(), m_linkHelp),
                           "playOffline");
    m_playOffline->setToolTip(QStringLiteral("Offline Versus: two players on this PC, no server."));
    help->addWidget(m_playOffline, 0, Qt::AlignHCenter);
    connect(m_playOffline, &QPushButton::clicked, this, &MainFrame::playOffline);
    m_linkHelp->hide();
    layout->addWidget(m_linkHelp);
    layout->addStretch(2);
    return page;
}

// Exit quits the application. Stay goes back to the page of the last selected mode in
// m_currentTab.
QWidget* MainFrame::buildExitPage()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("exitPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->addStretch(2);
    auto* question = new QLabel(QStringLiteral("Exit to Windows?"), page);
    question->setStyleSheet(QStringLiteral("font-size: 52px; font-weight: 700;"));
    question->setAlignment(Qt::AlignCenter);
    layout->addWidget(question);
    auto* detail = new QLabel(QStringLiteral("The launcher and the game close. Your search stops."), page);
    detail->setStyleSheet(QStringLiteral("font-size: 22px; color: #D0D0D0;"));
    detail->setAlignment(Qt::AlignCenter);
    layout->addWidget(detail);
    layout->addSpacing(24);
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    row->addStretch(1);
    ConsoleAction* exit = makeAction(QLatin1Char('A'), QStringLiteral("Exit"), true, page);
    exit->setObjectName(QStringLiteral("exitConfirm"));
    exit->setMinimumWidth(320);
    ConsoleAction* stay = makeAction(QLatin1Char('B'), QStringLiteral("Stay"), false, page);
    stay->setObjectName(QStringLiteral("exitStay"));
    stay->setMinimumWidth(320);
    row->addWidget(exit);
    row->addWidget(stay);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(3);
    connect(exit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    connect(stay, &QPushButton::clicked, this, [this] { selectMode(m_currentTab); });
    return page;
}

// Ids out of range or null content are ignored, and any pending builder for the page is dropped
// either way. Only the profile and settings pages are wrapped in a transparent scroll area, and
// only when scrolled is true.
void MainFrame::setPage(int page, QWidget* content, bool scrolled)
{
    if (page < 0 || page >= PageCount || !content)
        return;
    // Content given now takes the place of content that was still to be built.
    m_pendingPages.erase(page);
    QWidget* shown = content;
    if (scrolled && (page == PageProfile || page == PageSettings)) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(page == PageProfile ? QStringLiteral("profileScroll")
                                                  : QStringLiteral("settingsScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        scroll->setWidget(content);
        shown = scroll;
    }
    const bool wasCurrent = m_pages->currentIndex() == page;
    QWidget* old = m_pages->widget(page);
    // The new widget goes in at the same index, which pushes the old one to the next index.
    // Removing the old one then restores the ids, and deleteLater defers its deletion to the event
    // loop.
    m_pages->insertWidget(page, shown);
    if (old) {
        m_pages->removeWidget(old);
        old->deleteLater();
    }
    // The current index is reselected so that the new content is shown when this page was on
    // screen.
    if (wasCurrent)
        m_pages->setCurrentIndex(page);
}

// The feature's builder replaces any frame builder and asks for scrolling. It is built at once
// only if the page is current and the hold is over.
void MainFrame::setPageBuilder(int page, std::function<QWidget*()> build)
{
    if (page < 0 || page >= PageCount || !build)
        return;
    m_pendingPages[page] = PendingPage{std::move(build), true};
    if (m_pages && m_pages->currentIndex() == page)
        ensureShownPage(page);
}

void MainFrame::whenShown(std::function<void()> work)
{
    if (!work)
        return;
    // Queued work waits until showEvent lifts the hold and then runs in idle turns. Once the hold
    // is over, work runs immediately.
    if (m_holdShownPage)
        m_afterShow.add(std::move(work));
    else
        work();
}

void MainFrame::ensureShownPage(int page)
{
    if (!m_holdShownPage)
        ensurePage(page);
}

void MainFrame::showEvent(QShowEvent* event)
{
    BgWidget::showEvent(event);
    // Only the first show after a hold does anything; later shows, or a frame built without the
    // hold, return here.
    if (!m_holdShownPage)
        return;
    m_holdShownPage = false;
    // Posted: the window is shown with its frame, and the page follows first. The parts that
    // waited for the window come in the loop's idle turns, one per turn: the first picture and
    // what the loop has to read (a parked game reaching its hold, the server) never wait for
    // them.
    QTimer::singleShot(0, this, [this] {
        ensurePage(currentPage());
        refreshStatus();
        m_afterShow.start();
    });
}

// While the hold is still on, nothing runs, so settle has no effect before the first show.
void MainFrame::settle()
{
    if (!m_holdShownPage)
        m_afterShow.runAll();
}

void MainFrame::ensureAllPages()
{
    for (int page = 0; page < PageCount; ++page)
        ensurePage(page);
}

// Parts may be added for a page that is already built; they wait in m_pendingParts until the next
// ensurePage for that page.
void MainFrame::addPagePart(int page, std::function<void()> place)
{
    if (!place)
        return;
    m_pendingParts[page].push_back(std::move(place));
    if (m_pages && m_pages->currentIndex() == page)
        ensureShownPage(page);
}

void MainFrame::ensurePage(int page)
{
    if (const auto it = m_pendingPages.find(page); it != m_pendingPages.end()) {
        // The entry is moved out and erased before building, so a build that ensures the same page
        // again cannot build it twice.
        const PendingPage pending = std::move(it->second);
        m_pendingPages.erase(it);
        setPage(page, pending.build(), pending.scrolled);
    }
    if (const auto it = m_pendingParts.find(page); it != m_pendingParts.end()) {
        // Parts are moved out first; a part that adds another part for this page starts a new
        // list, which runs on a later ensurePage.
        const std::vector<std::function<void()>> parts = std::move(it->second);
        m_pendingParts.erase(it);
        for (const std::function<void()>& place : parts)
            place();
    }
}

// The result may be the empty slot, the page itself, or the scroll area wrapping it.
QWidget* MainFrame::pageWidget(int page) const
{
    return m_pages->widget(page);
}

// Only resizes of the top bar are handled; every event is still passed on to the base class.
bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_topBar && event->type() == QEvent::Resize)
        fitTopBar();
    return BgWidget::eventFilter(watched, event);
}

} // namespace kq
