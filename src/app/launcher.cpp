// SPDX-License-Identifier: MIT
#include "launcher.h"

#include "builder/game_builder.h"
#include "game/game_host.h"
#include "game/play_sessions.h"
#include "core/installation.h"
#include "core/instance.h"
#include "core/logs.h"
#include "core/machine_identity.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/pinned_certificate.h"
#include "net/peer/upnp_mapper.h"
#include "platform/platform.h"
#include "replay/replay_recorder.h"
#include "ui/main_frame.h"
#include "ui/page_ids.h"
#include "ui/sheets.h"
#include "update/updater.h"
#include "core/version.h"
#include "voice/voice_session.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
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
    setup.pin = pinnedCertificate();
    setup.autoGuest = s.options.autoRun || s.switches.testGuest;
    setup.sessionToken = settings.session;
    setup.accountLogin = settings.account;
    setup.store = store;
    setup.identity = HelloIdentity{settings.clientId, machineId(), QString(), timeZoneRegion()};
    auto voiceOn = [store] { return store.value(QStringLiteral("voice_on"), false).toBool(); };
    setup.voiceOn = voiceOn;
    setup.profile = [&settings, voiceOn] { return profileFieldsFrom(settings, false, voiceOn()); };
    setup.localName = [&settings] { return settings.name; };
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

    if (instanceNumber() == 1) {
        platform::setUserRegistryValue("HKEY_CURRENT_USER\\Software\\KQDudazeDezava\\Launchers", "kq",
                                       QDir::toNativeSeparators(QString::fromStdString(
                                                                    platform::currentExecutablePath()))
                                           .toStdString());
    }

    setMinimumSize(1120, 640);

    // The subsystems exist before the pages so that pages can connect to them.
    LinkSetup setup = linkSetup(m_startup, m_settings, m_store);
    // The greeting names the game build; the game host keeps its fingerprint current.
    setup.buildFingerprint = [this] { return m_game ? m_game->buildHash() : QString(); };
    m_link = new LobbyLink(std::move(setup), this);
    m_account = new AccountController(m_link, AccountHooks{}, this);
    m_account->setPlayerName(m_settings.name);
    m_game = new GameHost(GameHostSetup::forLauncher(m_startup, instanceNumber(), m_store), this);
    m_practice = new PracticeSession(this);
    m_offline = new OfflineVersus(this);
    m_voice = new VoiceSession(this);
    m_replay = new ReplayRecorder(this);
    m_updater = new Updater(this);
    m_upnp = new UpnpMapper(this);
    m_builder = new GameBuilder(installationRoot(), m_store.path(), this);

    buildPages();
    applyInitialSize();
    wireSubsystems();

    const bool offline = m_settings.offlineMode;
    if (!offline) {
        m_link->connectServer();
        if (!m_startup.options.noGame)
            m_game->prelaunch();
    }

    checkForUpdate();
    m_updateTimer.setInterval(120000);
    connect(&m_updateTimer, &QTimer::timeout, this, &Launcher::checkForUpdate);
    m_updateTimer.start();

    if (!offline && instanceNumber() == 1 && !m_startup.switches.noUpnp)
        m_upnp->start(instanceNumber(), m_settings.gamePort);

    if (!m_startup.options.buildFrom.isEmpty())
        m_builder->checkCopy(m_startup.options.buildFrom);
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
        m_game->writeGameCommand(QStringLiteral("quit"));
        m_game->endGame(QStringLiteral("the launcher closes"));
        m_game->waitForFinished(2000);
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

void Launcher::buildPages()
{
    // The frame and its pages: launcher_frame.cpp.
    build();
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

void Launcher::wireSubsystems()
{
    // Relations between the window and its subsystems are made here, in one place.
    GameHooks gameHooks;
    gameHooks.gate.quitting = [this] { return m_closing; };
    gameHooks.gate.takeStaleGameProcesses = [this] { return takeStaleGameProcesses(); };
    // The builder answers for itself: running, or an update started or failed, holds the park.
    gameHooks.gate.autoUpdateGame = [this] { return m_builder->autoUpdateGame(); };
    m_game->setHooks(gameHooks);
    connect(m_game, &GameHost::statusChanged, this, &Launcher::refreshStatus);

    // Builder: the parked game stays down while a build runs and comes back after it.
    BuilderHooks builderHooks;
    builderHooks.parkedGameExists = [this] { return m_game->hasProcess(); };
    builderHooks.stopParkedGameForBuild = [this] {
        m_game->writeGameCommand(QStringLiteral("quit"));
        m_game->endGame(QStringLiteral("restart for new settings"));
        m_game->waitForFinished(3000);
    };
    builderHooks.tryPark = [this] {
        if (!m_settings.offlineMode && !m_startup.options.noGame)
            m_game->prelaunch();
    };
    builderHooks.buildSucceeded = [this] {
        m_game->clearGameFailed();
        m_game->refreshBuildHash();
        // The server learns the new fingerprint from a fresh greeting.
        m_link->send(m_link->helloObject());
        if (!m_link->sessionToken().isEmpty())
            m_link->send(msg::Auth{m_link->sessionToken()});
    };
    builderHooks.refreshStatus = [this] { refreshStatus(); };
    builderHooks.missingCpuFeatures = [] { return missingCpuFeatures(); };
    m_builder->setHooks(builderHooks);

    // Server link: the status line follows it; a fresh login takes the server's copy of the
    // online settings and sends the profile.
    connect(m_link, &LobbyLink::statusChanged, this, &Launcher::refreshStatus);
    connect(m_link, &LobbyLink::accountPageRequested, this, [this](const QString& message) {
        if (!message.isEmpty())
            trace(QStringLiteral("account: ") + message);
        showPage(PageAccount);
    });
    // A fresh login takes the server's copy of the online settings through the account hooks.
    wireAccount();
}

void Launcher::wireAccount()
{
    // The social, poll and unattended-run steps of a login belong to their own parts; their
    // slots stay empty until those parts exist.
    AccountHooks hooks;
    hooks.applyServerSettings = [this](const QJsonObject& stored) {
        const auto applied = m_settings.applyServerSettings(stored, m_store, settingsContext(m_startup));
        if (applied.sendOwnCopy)
            m_link->sendSettings();
    };
    hooks.gameOrMatchUnderway = [this] {
        const FrameSession s = m_frame ? m_frame->session() : FrameSession();
        return s.matchOrSearchActive || s.navigationLocked;
    };
    hooks.showMainPage = [this] {
        if (m_frame && m_frame->currentPage() == PageAccount)
            m_frame->selectMode(m_frame->currentTab());
    };
    hooks.showAccountPage = [this] { showPage(PageAccount); };
    hooks.showDialog = [this](const QString& title, const QString& text) {
        askSheet(this, title, text, {}, false);
    };
    m_account->setHooks(std::move(hooks));
    connect(m_account, &AccountController::profileChanged, this, &Launcher::refreshStatus);
    connect(m_account, &AccountController::pageChanged, this, &Launcher::refreshStatus);
}

void Launcher::checkForUpdate()
{
    if (m_updater->updateFound() || m_updater->installing())
        return;
    m_updater->checkNow();
}

} // namespace kq
