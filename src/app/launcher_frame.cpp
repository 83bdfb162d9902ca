// SPDX-License-Identifier: MIT
// The launcher's window frame: building (and rebuilding) the frame, its hooks into the rest of
// the launcher, the window tick, and the controller navigation with the scripted input.
#include "launcher.h"

#include "builder/game_builder.h"
#include "game/game_host.h"
#include "play/play_session.h"
#include "ui/play_view.h"
#include "ui/input/navigator.h"
#include "ui/input/scripted_input.h"
#include "core/installation.h"
#include "core/logs.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "ui/account/account_form.h"
#include "ui/account/account_section.h"
#include "ui/main_frame.h"
#include "ui/pad_glyphs.h"
#include "ui/page_ids.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace kq {

void Launcher::showPage(int page)
{
    if (m_frame)
        m_frame->showPage(page);
}

void Launcher::selectMode(int page)
{
    if (m_frame)
        m_frame->selectMode(page);
}

void Launcher::refreshStatus()
{
    // Coalesced: the link, the game and the play session ask for it after every message.
    if (m_frame)
        m_frame->requestRefresh();
}

void Launcher::build()
{
    setPadIconStyle(m_store.value(QStringLiteral("pad_icons"), -1).toInt());
    const bool firstBuild = m_frame == nullptr;
    if (firstBuild) {
        m_windowTick.setInterval(50);
        connect(&m_windowTick, &QTimer::timeout, this, [this] {
            if (m_frame)
                m_frame->tick();
            // The other slots of this turn (the pad buttons) still see the state that ended it.
            updateWindowTick();
        });
        connect(m_play, &PlaySession::changed, this, &Launcher::updateWindowTick);
    }

    MainFrame::Options options;
    options.consoleUi = m_startup.consoleUi;
    options.offlineMode = m_settings.offlineMode;
    options.uiAsked = !m_settings.askInterface;
    options.timingAlways = m_startup.switches.timing;
    options.testNav = m_startup.switches.testNavSet;
    options.testChannel = QFileInfo::exists(rootPath(QStringLiteral("test_channel.txt")));
    options.arguments = QCoreApplication::arguments().mid(1);
    options.firstPageAfterShow = firstBuild;

    const int tab = m_frame ? m_frame->currentTab() : -1;
    if (QWidget* old = takeCentralWidget()) {
        // The old frame goes now, before the new one exists, so no two frames answer at once.
        delete old;
        m_frame = nullptr;
    }
    m_frame = new MainFrame(options, &m_store, frameHooks(), this);
    setCentralWidget(m_frame);
    // A parked game that reaches its hold while the window is built or makes its first picture
    // is noticed at the next refresh: while it loads, every refresh reads its status (a small
    // file).
    m_frame->addRefresher([this] { noticeParkedGame(); });
    m_pages.buildInto(*m_frame);
    if (tab >= 0)
        m_frame->selectMode(tab);
    else
        m_frame->selectMode(m_frame->currentTab());

    trace(QStringLiteral("frame: built, %1 style, style question %2")
              .arg(options.consoleUi ? QStringLiteral("console") : QStringLiteral("classic"),
                   options.uiAsked ? QStringLiteral("settled") : QStringLiteral("open")));
    if (firstBuild) {
        installNavigation();
        m_frame->applyStartupSwitches(m_startup);
    }
    updateWindowTick();
}

void Launcher::updateWindowTick()
{
    // The tick runs only while something reads it: a search, offer, lobby or match (the pad
    // buttons and the navigation lock), the scripted pad or the scripted input.
    const Switches& w = m_startup.switches;
    const PlayState& s = m_play->state();
    const bool needed = !m_closing && (m_script || !w.testPad.isEmpty() || !w.testPadCancel.isEmpty() ||
                                       playActive(s) || navigationLocked(s) || (m_frame && m_frame->navigationLocked()));
    if (needed && !m_windowTick.isActive())
        m_windowTick.start();
    else if (!needed && m_windowTick.isActive())
        m_windowTick.stop();
}

void Launcher::registerPages()
{
    m_pages.addPart(PageAccount,
                    [this](MainFrame& frame) { placeAccountForm(frame.accountFormSlot(), m_account, m_link); });
    m_pages.addPart(PageProfile, [this](MainFrame& frame) {
        placeAccountSection(frame.pageWidget(PageProfile), m_account, m_link);
    });
    registerReplayList();
    registerSearchPages();
    m_pages.addPage(PageSettings, [this](MainFrame&) { return buildSettings(); });
    m_pages.addPart(PageRegistry::kFrame, [this](MainFrame&) { placeUpdateButton(); });
}

FrameHooks Launcher::frameHooks()
{
    // Every hook reaches the frame through m_frame, never through a captured widget, so a
    // rebuilt frame never leaves a hook pointing at a deleted one.
    FrameHooks hooks;
    hooks.restart = [](const QStringList& arguments) {
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
            trace(QStringLiteral("launcher: the new launcher did not start"));
    };
    hooks.closeWindow = [this] { close(); };
    // The quick menu's game commands: the pad goes to the launcher while the menu is open, and
    // sound levels reach the game through its environment, so the parked game starts again.
    hooks.quick.gamePad = [this](bool on) { m_game->setGamePad(on); };
    const auto applySound = [this](int) {
        if (m_game->hasProcess())
            m_game->restartParkedGame();
    };
    hooks.quick.musicVolume = applySound;
    hooks.quick.effectsVolume = applySound;
    hooks.quick.facts = [this] { return playView(m_play->state(), playViewInputs()).quickMenu; };
    hooks.quick.stopSearch = [this] { m_play->cancelSearch(); };
    hooks.quick.search = [this](bool ranked) { m_play->startSearch(ranked); };
    hooks.showDemo = [this](const QString& demo) { showDemo(demo); };
    hooks.lobbyTestState = [this](const QString& name) {
        if (!m_play->applyTestState(name, playerName()))
            return;
        if (name == QLatin1String("clear")) {
            if (m_frame)
                selectMode(m_frame->currentTab());
            return;
        }
        showPage(PageLobbyRoom);
        refreshStatus();
    };
    hooks.session = [this] { return frameSession(); };
    return hooks;
}

QString Launcher::playerName() const
{
    // The in-game name from the account record; the "name" setting until one arrived.
    return m_account->playerName().isEmpty() ? m_settings.name : m_account->playerName();
}

PlayViewInputs Launcher::playViewInputs() const
{
    PlayViewInputs in;
    in.playerName = playerName();
    in.guest = m_link->isGuest();
    in.loggedIn = m_link->loggedIn();
    return in;
}

FrameSession Launcher::frameSession() const
{
    FrameSession s;
    s.welcomed = m_link->welcomed();
    s.loggedIn = m_link->loggedIn();
    s.guest = m_link->isGuest();
    s.onlineCount = m_link->onlineCount();
    s.reconnecting = m_link->reconnectPending();
    s.savedSession = !m_link->sessionToken().isEmpty();
    s.savedName = m_link->accountLogin();
    s.name = playerName();
    s.tag = m_account->playerTag();
    s.mmr = m_account->mmr();
    s.rank = m_account->rankNumber();
    s.preparingGame = m_game->hasProcess() && !m_game->parkedReady();
    // The game's own line when it cannot be prepared: not built, failed, or being updated.
    if (m_builder->autoUpdateRunning())
        s.gameStatus = QStringLiteral("Updating the game…");
    else if (!m_startup.options.noGame)
        s.gameStatus = m_game->statusLineText();
    playView(m_play->state(), playViewInputs()).applyTo(s);
    return s;
}

void Launcher::installNavigation()
{
    if (m_startup.switches.testNavSet && !m_startup.switches.testNav.isEmpty()) {
        ScriptContext context;
        context.window = this;
        context.currentPage = [this] { return m_frame ? m_frame->currentPage() : -1; };
        context.pageStack = [this] { return m_frame ? m_frame->pages() : nullptr; };
        context.testState = [this](const QString& name) {
            if (m_frame)
                m_frame->testState(name);
        };
        context.toggleQuickMenu = [this] {
            if (m_frame)
                m_frame->toggleQuickMenu();
        };
        context.stateLines = [this] { return m_frame ? m_frame->dumpLines() : QStringList(); };
        context.buildAllPages = [this] {
            if (m_frame)
                m_frame->ensureAllPages();
        };
        context.settle = [this] {
            if (m_frame)
                m_frame->settle();
        };
        m_script = new ScriptedInput(m_startup.switches.testNav, std::move(context), this);
        trace(QStringLiteral("nav script: reading %1").arg(m_startup.switches.testNav));
    }

    NavHooks hooks;
    if (m_script)
        hooks.testCommand = [this] { return m_script->runOne(); };
    hooks.testState = [this](const QString& name) {
        if (m_frame)
            m_frame->testState(name);
    };
    hooks.toggleQuickMenu = [this] {
        if (m_frame)
            m_frame->toggleQuickMenu();
    };
    hooks.switchSection = [this](int step) {
        if (m_frame)
            m_frame->switchSection(step);
    };
    hooks.startAction = [this] {
        if (!m_frame)
            return;
        const FrameSession s = m_frame->session();
        if (!s.loggedIn || s.navigationLocked)
            return;
        if (m_frame->currentPage() == PageProfile)
            m_frame->selectMode(m_frame->currentTab());
        else
            m_frame->showPage(PageProfile);
    };
    installPadNavigation(this, hooks);
}

} // namespace kq
