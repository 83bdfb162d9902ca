// SPDX-License-Identifier: MIT
#include "launcher.h"

#include "builder/game_builder.h"
#include "game/game_host.h"
#include "game/online_run.h"
#include "game/play_sessions.h"
#include "play/play_session.h"
#include "core/installation.h"
#include "core/instance.h"
#include "core/logs.h"
#include "core/machine_identity.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/pinned_certificate.h"
#include "net/peer/upnp_mapper.h"
#include "platform/platform.h"
#include "replay/replay_playback.h"
#include "replay/replay_recorder.h"
#include "ui/main_frame.h"
#include "ui/page_ids.h"
#include "ui/sheets.h"
#include "update/updater.h"
#include "core/version.h"
#include "voice/voice_session.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>
#include <QScreen>
#include <QStackedWidget>
#include <cstdio>
#include <exception>

namespace kq {

namespace {
SettingsContext settingsContext(const Startup& s)
{
    SettingsContext ctx;
    ctx.instance = s.options.instance;
    ctx.osUserName = QString::fromStdString(platform::userName());
    ctx.timeZoneRegion = timeZoneRegion();
    ctx.consoleUi = s.consoleUi;
    ctx.windowed = s.switches.windowed;
    ctx.testChar = s.switches.testChar;
    ctx.settingsTab = s.switches.settingsTab;
    ctx.handoffSession = s.handoffSession;
    const LaunchOptions& o = s.options;
    const Switches& w = s.switches;
    ctx.askInterfaceAllowed = !o.uiChosen && !o.autoRun && !o.autoReplay && !o.pageGiven && !o.practiceStage &&
                              !w.launcherUiSet && !w.testNavSet && !w.autoRanked && !w.demoSet;
    ctx.askInterfaceForced = w.askUi;
    return ctx;
}

/// What the server link reads from the launcher. The settings outlive the link's use of them:
/// the link is aborted first when the window closes.
LinkSetup linkSetup(const Startup& s, const LauncherSettings& settings, const SettingsStore& store)
{
    LinkSetup setup;
    setup.addressText = serverAddressText(s.switches.lobbyServer);
    setup.pin = [] { return pinnedCertificate(); };
    setup.autoGuest = s.options.autoRun || s.switches.testGuest;
    setup.sessionToken = settings.session;
    setup.accountLogin = settings.account;
    setup.store = store;
    setup.identity = HelloIdentity{settings.clientId, machineId(), QString(), timeZoneRegion()};
    auto voiceOn = [store] { return store.value(QStringLiteral("voice_on"), false).toBool(); };
    setup.voiceOn = voiceOn;
    setup.profile = [&settings, voiceOn] { return profileFieldsFrom(settings, false, voiceOn()); };
    setup.localName = [&settings] { return settings.name; };
    setup.interfaceIsWifi = [](const QString& address) { return interfaceIsWifi(address); };
    setup.onlineSettings = [&settings] { return settings.onlineSettings(); };
    return setup;
}
} // namespace

Launcher::Launcher(const Startup& startup, QWidget* parent)
    : QMainWindow(parent), m_startup(startup), m_store(SettingsStore::forInstance(startup.options.instance))
{
    m_settings.load(m_store, settingsContext(startup));

    QString title = QLatin1String(kAppTitle);
    if (QFileInfo::exists(rootPath(QStringLiteral("test_channel.txt"))))
        title += QStringLiteral(" TEST");
    title += instanceTitleSuffix(instanceNumber());
    setWindowTitle(title);
    trace(QStringLiteral("launcher: %1 version %2, instance %3, settings %4")
              .arg(title, QLatin1String(kLauncherVersion))
              .arg(instanceNumber())
              .arg(m_store.path()));

    // The parked game loads while the rest of the launcher and its window are built: it starts
    // first, with the parts its gates and hooks read.
    m_play = new PlaySession(this);
    m_builder = new GameBuilder(installationRoot(), m_store.path(), this);
    m_updater = new Updater(this);
    m_game = new GameHost(GameHostSetup::forLauncher(m_startup, instanceNumber(), m_store), this);
    createReplays();
    const bool offline = m_settings.offlineMode;
    m_game->setHooks(gameHooks());
    if (!offline && !m_startup.options.noGame)
        m_game->prelaunch();
    startMark("game");

    setMinimumSize(1120, 640);

    // The subsystems exist before the pages so that pages can connect to them.
    LinkSetup setup = linkSetup(m_startup, m_settings, m_store);
    // The greeting names the game build; the game host keeps its fingerprint current and a
    // fingerprint that arrives later greets again.
    setup.buildFingerprint = [this] {
        m_greetedBuild = m_game ? m_game->buildHash() : QString();
        return m_greetedBuild;
    };
    m_link = new LobbyLink(std::move(setup), this);
    m_account = new AccountController(m_link, AccountHooks{}, this);
    m_account->setPlayerName(m_settings.name);
    m_onlineRun = new OnlineRun(m_game, this);
    m_practice = new PracticeSession(this);
    m_offline = new OfflineVersus(this);
    m_voice = new VoiceSession(this);
    m_upnp = new UpnpMapper(this);

}

void Launcher::finishStart()
{
    const bool offline = m_settings.offlineMode;
    // A parked game that reached its hold while the look loaded is noticed before the window is
    // built, not at the first poll after it is up.
    noticeParkedGame();
    registerPages();
    build();
    // After the first picture: the window's icon (its image plugins), the launcher's entry in
    // the registry (for other programs) and the first update check (a lock file and a request).
    m_frame->whenShown([this] { m_afterStart.start(); });
    m_afterStart.add([] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/app.ico"))); });
    m_afterStart.add([this] {
        if (instanceNumber() != 1)
            return;
        platform::setUserRegistryValue(
            "HKEY_CURRENT_USER\\Software\\KQDudazeDezava\\Launchers", "kq",
            QDir::toNativeSeparators(QString::fromStdString(platform::currentExecutablePath())).toStdString());
    });
    startMark("frame");
    applyInitialSize();
    wire();

    if (!offline) {
        // The TLS library loads on a pool thread once the window is up; the link connects when
        // it is in, so that neither the window nor the parked game waits for it.
        QTimer::singleShot(0, this, [link = QPointer<LobbyLink>(m_link)] {
            QThreadPool::globalInstance()->start([link] {
                QSslSocket::supportsSsl();
                QMetaObject::invokeMethod(
                    qApp,
                    [link] {
                        if (LobbyLink* up = link.data())
                            up->connectServer();
                    },
                    Qt::QueuedConnection);
            });
        });
    }

    m_afterStart.add([this] { checkForUpdate(); });
    m_updateTimer.setInterval(120000);
    connect(&m_updateTimer, &QTimer::timeout, this, &Launcher::checkForUpdate);
    m_updateTimer.start();

    if (!offline && instanceNumber() == 1 && !m_startup.switches.noUpnp)
        m_upnp->start(instanceNumber(), m_settings.gamePort);

    if (!m_startup.options.buildFrom.isEmpty())
        m_builder->checkCopy(m_startup.options.buildFrom);

    noticeParkedGame();
}

void Launcher::noticeParkedGame()
{
    if (m_game->hasProcess() && !m_game->parkedReady())
        m_game->pollParkedGame();
}

Launcher::~Launcher()
{
    try {
        closeDown();
    } catch (...) {
        std::fputs("Torvak Online launcher: exception while closing\n", stderr);
    }
}

void Launcher::closeDown()
{
    m_closing = true;
    m_updateTimer.stop();
    // Nothing may call back into a window that is half torn down.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    m_link->abort();
    m_practice->stop();
    m_offline->stop();
    m_voice->stop(QStringLiteral("the launcher closes"));
    m_voice->deleteEngine();
    if (m_game->hasProcess()) {
        // The host's destructor reaps the ended process (bounded); nothing else waits here.
        m_game->writeGameCommand(QStringLiteral("quit"));
        m_game->endGame(QStringLiteral("the launcher closes"));
    }
    m_replay->finishAndSave();
    m_upnp->finish();
    trace(QStringLiteral("launcher: closed"));
}

void Launcher::setStaleGameProcesses(int count)
{
    m_staleGameProcesses = count;
    // The parked game may have started from the constructor already: its run log gets the note.
    if (m_game)
        m_game->noteStaleGameProcesses();
}

int Launcher::takeStaleGameProcesses()
{
    const int count = m_staleGameProcesses;
    m_staleGameProcesses = 0;
    return count;
}

void Launcher::applyInitialSize()
{
    const int w = m_frame->topBar()->sizeHint().width();
    QSize size = w + 260 > 1360 ? QSize(w + 260, (3 * w + 780) / 5) : QSize(1360, 816);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        size = size.boundedTo(QSize(available.width() * 92 / 100, available.height() * 92 / 100));
    }
    resize(size.expandedTo(minimumSize()));
}

void Launcher::wire()
{
    // The parked game asks the play session about matches and the builder about updates.
    m_game->setHooks(gameHooks());
    connect(m_game, &GameHost::statusChanged, this, &Launcher::refreshStatus);
    // A game that cannot start on this PC says so where the player builds it.
    connect(m_game, &GameHost::buildErrorSet, m_builder, &GameBuilder::setBuildError);
    // A match whose game never reached its hold ends with its card.
    connect(m_onlineRun, &OnlineRun::startGaveUp, m_play, &PlaySession::onMatchStartFailed);

    // The builder stops the parked game before it runs; a successful build gives the game a new
    // fingerprint, which the server learns from a fresh greeting; after every run the game may
    // start again.
    BuilderHooks builderHooks;
    builderHooks.stopParkedGame = [this](std::function<void()> stopped) { m_game->stopForBuild(std::move(stopped)); };
    builderHooks.missingCpuFeatures = [] { return missingCpuFeatures(); };
    m_builder->setHooks(builderHooks);
    connect(m_builder, &GameBuilder::buildSucceeded, m_game, &GameHost::onGameRebuilt);
    connect(m_game, &GameHost::buildHashChanged, this, [this](bool afterRebuild) {
        // A fingerprint computed after the first greeting went out is told with a new one.
        if (m_link->linkUp() && (afterRebuild || m_game->buildHash() != m_greetedBuild))
            m_link->greetAgain();
    });
    connect(m_builder, &GameBuilder::runFinished, m_game, &GameHost::prelaunch);
    connect(m_builder, &GameBuilder::uiChanged, this, &Launcher::refreshStatus);

    // The server link: the status line follows it; the account page shows when it asks; a lost
    // link ends the searches, offers and lobbies that lived on the server.
    connect(m_link, &LobbyLink::statusChanged, this, &Launcher::refreshStatus);
    // A failed attempt to reach the server is told on the account page while the link waits.
    connect(m_link, &LobbyLink::reconnectScheduled, this, &Launcher::refreshStatus);
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        if (!message.isEmpty())
            trace(QStringLiteral("account: ") + message);
        showPage(PageAccount);
    });
    connect(m_link, &LobbyLink::serverLost, m_play, &PlaySession::onServerLost);
    // A login that cannot be written to the settings file lasts for this run only: say so.
    connect(m_link, &LobbyLink::sessionNotSaved, this, [this](const QString& path) {
        askSheet(this, QStringLiteral("Note"),
                 QStringLiteral("Your login could not be saved: %1 cannot be written (read-only folder or "
                                "full disk?). You stay logged in until the launcher closes; at the next start "
                                "you will have to log in again.")
                     .arg(QDir::toNativeSeparators(path)));
    });

    // Accounts: a fresh login takes the server's copy of the online settings.
    m_account->setHooks(accountHooks());
    connect(m_account, &AccountController::profileChanged, this, &Launcher::refreshStatus);
    connect(m_account, &AccountController::pageChanged, this, &Launcher::refreshStatus);

    // The play session: the window follows every change of search, offer, lobby and match.
    connect(m_play, &PlaySession::changed, this, &Launcher::refreshStatus);

    // Search and offer: the session's hooks, the match alert and the pad buttons.
    wirePlay();

    // The updater: its button in the footer, its checks and its installation.
    wireUpdater();
}

GameHooks Launcher::gameHooks()
{
    GameHooks hooks;
    hooks.gate.quitting = [this] { return m_closing; };
    hooks.gate.takeStaleGameProcesses = [this] { return takeStaleGameProcesses(); };
    // No game while a check or build run is under way (the check stops the parked game first);
    // the end of the last run tries the park again.
    hooks.gate.builderBusy = [this] { return m_builder->busy() || m_builder->checkPhase(); };
    // The builder answers for itself: running, or an update started or failed, holds the park.
    hooks.gate.autoUpdateGame = [this] { return m_builder->autoUpdateGame(); };
    hooks.gate.updateInstalling = [this] { return m_updater->updateInstalling(); };
    hooks.match = m_play;
    hooks.watch = m_playback;
    return hooks;
}

AccountHooks Launcher::accountHooks()
{
    // The social, poll and unattended-run steps of a login belong to their own parts; their
    // slots stay empty until those parts exist.
    AccountHooks hooks;
    hooks.applyServerSettings = [this](const QJsonObject& stored) {
        const auto applied = m_settings.applyServerSettings(stored, m_store, settingsContext(m_startup));
        if (applied.sendOwnCopy)
            m_link->sendSettings();
    };
    hooks.gameOrMatchUnderway = [this] { return m_play->matchOrSearchActive() || m_play->navigationLocked(); };
    hooks.showMainPage = [this] {
        if (m_frame && m_frame->currentPage() == PageAccount)
            m_frame->selectMode(m_frame->currentTab());
    };
    hooks.showAccountPage = [this] { showPage(PageAccount); };
    hooks.showDialog = [this](const QString& title, const QString& text) { askSheet(this, title, text); };
    hooks.runUnattended = [this] { runUnattended(); };
    return hooks;
}

} // namespace kq
