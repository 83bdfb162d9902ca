// SPDX-License-Identifier: MIT
// The launcher's play wiring: the play session's hooks into the window, the game and the link,
// the ranked and casual search pages with their choices, the match alert, the offer's
// controller buttons, the unattended search and the demonstration offer.
#include "launcher.h"

#include "core/logs.h"
#include "core/machine_identity.h"
#include "game/game_host.h"
#include "game/online_run.h"
#include "net/lobby/account_controller.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_lobby.h"
#include "net/lobby/messages_match.h"
#include "net/peer/lobby_probe.h"
#include "net/peer/match_path.h"
#include "platform/platform.h"
#include "play/play_session.h"
#include "replay/replay_playback.h"
#include "replay/replay_recorder.h"
#include "ui/main_frame.h"
#include "ui/match_alert.h"
#include "ui/match_card.h"
#include "ui/page_ids.h"
#include "ui/search_page.h"

#include <QDateTime>
#include <QDir>

namespace kq {

void Launcher::wirePlay()
{
    m_alert = new MatchAlert(this);
    wirePath();

    PlayHooks hooks;
    hooks.searchFacts = [this] {
        SearchFacts facts;
        facts.linkUp = m_link->welcomed();
        facts.oneProcessMode = m_game->oneProcessMode();
        // Practice and offline versus come with their own parts; until then no game runs in
        // front of the player.
        facts.gameRunning = false;
        facts.hasAccount = m_link->loggedIn() && !m_link->isGuest();
        return facts;
    };
    hooks.announceMatch = [this] { m_alert->announce(m_settings.matchSoundMode, m_settings.matchSoundFile); };
    hooks.bringForward = [this] {
        if (!m_startup.switches.noFocus)
            m_alert->bringForward();
    };
    // The match card is on the lobby room page, where the frame leads every mode page while a
    // lobby or match session runs.
    hooks.showMatchCard = [this] { showPage(PageLobbyRoom); };
    hooks.returnToPreviousPage = [this] {
        if (m_frame)
            selectMode(m_frame->currentTab());
    };
    hooks.writeGameCommand = [this](const QString& command) { m_game->writeGameCommand(command); };
    hooks.ownVoiceOn = [this] { return m_store.value(QStringLiteral("voice_on"), false).toBool(); };
    hooks.openMatchPath = [this](const msg::MatchRecord& match, bool queueLobby) {
        // The probe and the match path share the game port; the match wins.
        m_probe->stopProbe();
        m_matchPath->open(match, queueLobby, m_settings.maxPing);
    };
    hooks.closeMatchPath = [this] { m_matchPath->close(); };
    hooks.portDiagnosis = [this] { return m_matchPath->portDiagnosis(); };
    hooks.localIp = [] { return localIpv4(); };
    hooks.gamePort = [this] { return m_settings.gamePort; };
    hooks.autoAccept = m_startup.switches.autoAccept;

    // The match in the parked game.
    hooks.peerEndpoint = [this] {
        const peer::Endpoint e = m_matchPath->peerEndpoint();
        return std::make_pair(e.address.toString(), int(e.port));
    };
    hooks.bestPingMs = [this] { return m_matchPath->bestPingMs(); };
    hooks.delaySetting = [this] { return m_settings.delay; };
    hooks.keysSetting = [this] { return m_settings.keys; };
    hooks.specOutPath = [this] { return QDir::toNativeSeparators(m_game->runDir() + QStringLiteral("/spec_out.bin")); };
    hooks.prepareRecording = [this](const QString& parameters, const QJsonObject& match, int role) {
        return m_replay->prepareRecording(parameters, match, role);
    };
    hooks.resultReported = [this](int winner) { m_replay->setLastWinner(winner); };
    hooks.startInGame = [this](const GameCommand& command) { m_onlineRun->start(command); };
    hooks.sendGameCommand = [this](const GameCommand& command) { m_game->sendCommand(command); };
    hooks.gameRuns = [this] { return m_game->hasProcess(); };
    hooks.parkedReady = [this] { return m_game->parkedReady(); };
    hooks.startWaitsForHold = [this] { return m_game->startWaitsForHold(); };
    hooks.endGame = [this](const QString& reason) { m_game->endGame(reason); };
    hooks.parkGame = [this] {
        if (m_game->hasProcess())
            m_game->sendPark();
    };
    hooks.showFirstPage = [this] { showPage(PageRanked); };
    hooks.playerName = [this] { return playerName(); };
    hooks.autoRematch = m_startup.options.autoRematch;
    hooks.autoLeave = m_startup.options.autoLeave;
    hooks.rematchPolls = m_startup.switches.testRematchTicks;
    hooks.leaveAfterLastResult = m_startup.switches.testLeaveAfter == instanceNumber();
    hooks.noSessionRematch = m_startup.switches.noSessionRematch;
    hooks.gameStateToken = [this] {
        // The two games are compared only when the look settings cannot change the state.
        const LauncherSettings& v = m_settings;
        if (m_game->stateHash().isEmpty() || v.blur || v.render3d != 0 || v.smallShadows)
            return QString();
        return m_game->stateHash() + QLatin1Char('/') + m_game->heapHash();
    };
    hooks.resetLobbyProbe = [this] { m_probe->stopProbe(true); };
    hooks.loggedIn = [this] { return m_link->loggedIn(); };
    m_play->attach(m_link, std::move(hooks));

    // The quick menu's search entries go through the same decisions as the pages' buttons.
    connect(&m_windowTick, &QTimer::timeout, this, &Launcher::padTick);
}

void Launcher::wirePath()
{
    MatchPathHooks path;
    path.report = [this](const msg::PingReport& report) { m_link->send(report); };
    path.setStatus = [this](const QString& status) { m_play->setMatchStatus(status); };
    path.opponentHeard = [this](bool wifi, bool voice, bool linuxGame) {
        m_play->onOpponentHeard(wifi, voice, linuxGame);
    };
    // Deferred: the session closes the path, which must not happen inside the path's own tick.
    path.didNotStart = [this](const QString& reason) {
        QMetaObject::invokeMethod(this, [this, reason] { m_play->matchDidNotStart(reason); }, Qt::QueuedConnection);
    };
    path.gamePort = [this] { return static_cast<quint16>(m_settings.gamePort); };
    path.serverHost = [this] { return m_link->address().host; };
    path.localIp = [] { return localIpv4(); };
    path.voiceOn = [this] { return m_store.value(QStringLiteral("voice_on"), false).toBool(); };
    path.interfaceIsWifi = [](const QString& address) { return interfaceIsWifi(address); };
    path.gameHoldsPort = [this] { return m_play->state().parkForNextMatch; };
    path.goPending = [this] { return m_play->state().goPending; };
    path.linuxGame = platform::runningUnderWine();
    path.forceRelay = m_startup.switches.forceRelay;
    m_matchPath = new MatchPath(std::move(path), this);
    m_link->incoming().on<msg::Peer>(this, [this](const msg::Peer& m) { m_matchPath->onPeer(m); });

    LobbyProbeHooks probe;
    probe.gamePort = [this] { return static_cast<quint16>(m_settings.gamePort); };
    probe.serverHost = [this] { return m_link->address().host; };
    probe.localIp = [] { return localIpv4(); };
    probe.changed = [this] { refreshStatus(); };
    m_probe = new LobbyProbe(std::move(probe), this);
    m_link->incoming().on<msg::Probe>(this, [this](const msg::Probe& m) {
        const PlayState& s = m_play->state();
        m_probe->startProbe(m, s.inLobby && !s.inMatch && !s.connecting && !m_matchPath->isOpen());
    });
    m_link->incoming().on<msg::ProbePeer>(this, [this](const msg::ProbePeer& m) { m_probe->onProbePeer(m); });
    m_link->incoming().on<msg::Rated>(this, [this](const msg::Rated& m) {
        m_account->noteRating(m.elo, m.rank);
        refreshStatus();
    });
    // Leaving the lobby ends the probe and forgets its result.
    m_link->incoming().on<msg::LeftLobby>(this, [this](const msg::LeftLobby&) { m_probe->stopProbe(true); });
}

void Launcher::registerSearchPages()
{
    m_pages.addPage(PageRanked, [this](MainFrame&) { return buildSearchPage(true); });
    m_pages.addPage(PageCasual, [this](MainFrame&) { return buildSearchPage(false); });
    m_pages.addPage(PageLobbies, [this](MainFrame&) { return buildLobbyListPage(); });
    // The lobby room shows the match card: the queue lobby's offer and the match being set up.
    m_pages.addPage(PageLobbyRoom, [this](MainFrame&) {
        MatchCardSetup setup;
        setup.facts = [this] {
            MatchCardFacts f;
            f.state = m_play->state();
            f.offerElapsedMs = m_play->offerElapsedMs();
            f.ownVoiceOn = m_store.value(QStringLiteral("voice_on"), false).toBool();
            f.playerName = playerName();
            f.probeText = m_probe ? m_probe->resultText() : QString();
            f.blockArmed = m_play->blockArmed();
            f.wallNowMs = QDateTime::currentMSecsSinceEpoch();
            f.rankName = m_account->rankNames().value(f.state.rankIndex);
            return f;
        };
        setup.ready = [this] { m_play->sendReady(); };
        setup.nextRandomStage = [this] { m_play->nextGameRandomStage(); };
        setup.chooseStage = [this](int stage) { m_play->chooseStage(stage); };
        setup.fighterName = [](int index) { return fighterLabel(index); };
        setup.accept = [this] { m_play->acceptOffer(); };
        setup.decline = [this] { m_play->declineOffer(); };
        setup.voiceOn = [this] {
            m_store.setValue(QStringLiteral("voice_on"), true);
            m_link->profileChanged();
            refreshStatus();
        };
        setup.leave = [this] {
            if (inMatchSession(m_play->state()))
                m_play->leaveMatch();
            else
                m_play->leaveLobby();
        };
        setup.next = [this] { m_play->continueAfterGame(); };
        setup.block = [this] { m_play->blockOpponent(); };
        const SearchPage page = buildMatchCardPage(setup);
        if (m_frame)
            m_frame->addRefresher(page.refresh, page.page);
        page.refresh();
        return page.page;
    });
}

QWidget* Launcher::buildSearchPage(bool ranked)
{
    SearchPageSetup setup;
    setup.ranked = ranked;
    setup.practiceButton = !m_game->oneProcessMode();
    setup.facts = [this] {
        SearchPageFacts f;
        f.state = m_play->state();
        f.searchElapsedMs = m_play->searchElapsedMs();
        f.values.fighter = m_settings.charIndex;
        f.values.costume = m_settings.costumes.value(QString::number(m_settings.charIndex)).toInt(0);
        f.values.side = m_settings.side;
        f.values.region = m_settings.region;
        f.values.maxPing = m_settings.maxPing;
        f.values.strict = m_settings.strictMm;
        f.loggedIn = m_link->loggedIn();
        f.mmr = m_account->mmr();
        f.rank = m_account->rankNumber();
        return f;
    };
    setup.search = [this, ranked] { m_play->startSearch(ranked); };
    // Practice comes with its own part; until then the button searches like the other one.
    setup.practiceAndSearch = [this, ranked] { m_play->startSearch(ranked); };
    setup.choose = [this](SearchChoice choice, const QVariant& value) {
        chooseSearchValue(static_cast<int>(choice), value);
    };
    const SearchPage page = kq::buildSearchPage(setup);
    if (m_frame)
        m_frame->addRefresher(page.refresh, page.page);
    page.refresh();
    return page.page;
}

void Launcher::chooseSearchValue(int choice, const QVariant& value)
{
    switch (static_cast<SearchChoice>(choice)) {
    case SearchChoice::Character:
        m_settings.charIndex = sanitizedCharIndex(value.toInt(), m_startup.switches.testChar);
        m_store.setValue(QStringLiteral("char_index"), m_settings.charIndex);
        break;
    case SearchChoice::Costume:
        m_settings.costumes.insert(QString::number(m_settings.charIndex), qBound(0, value.toInt(), 2));
        m_store.setValue(QStringLiteral("costumes"), m_settings.costumes);
        break;
    case SearchChoice::Side:
        m_settings.side = qBound(0, value.toInt(), 2);
        m_store.setValue(QStringLiteral("side"), m_settings.side);
        break;
    case SearchChoice::Region:
        if (!isRegionCode(value.toString()))
            return;
        m_settings.region = value.toString();
        m_store.setValue(QStringLiteral("region"), m_settings.region);
        break;
    case SearchChoice::MaxPing:
        m_settings.maxPing = qBound(0, value.toInt(), 1000);
        m_store.setValue(QStringLiteral("max_ping"), m_settings.maxPing);
        break;
    case SearchChoice::Strict:
        m_settings.strictMm = value.toBool();
        m_store.setValue(QStringLiteral("strict_mm"), m_settings.strictMm);
        break;
    }
    m_link->profileChanged();
}

void Launcher::padTick()
{
    // The offer's accept and decline, and the search's cancel, on the controller. A state arms
    // its buttons only after it has lasted a second, so that a press meant for the previous
    // screen does not act on the new one.
    const Switches& w = m_startup.switches;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const PlayState& s = m_play->state();
    int state = 0;
    if (offerAnswerable(s))
        state = 1;
    else if (s.searching && isActiveWindow())
        state = 2;
    if (state != m_padArming.state) {
        m_padArming.state = state;
        m_padArming.since = now;
    }
    // The scripted pad: with a switch set, its button reads as held during every odd
    // 1.5-second period; "KQ_TEST_PAD" holds only the confirm button.
    const bool oddPeriod = (now / 1500) % 2 == 1;
    const bool acceptHeld = !w.testPad.isEmpty() && oddPeriod;
    const bool cancelHeld = w.testPad.isEmpty() && !w.testPadCancel.isEmpty() && oddPeriod;
    const bool acceptPressed = acceptHeld && !m_padArming.acceptHeld;
    const bool cancelPressed = cancelHeld && !m_padArming.cancelHeld;
    m_padArming.acceptHeld = acceptHeld;
    m_padArming.cancelHeld = cancelHeld;
    if (state == 0 || now - m_padArming.since < 1000)
        return;
    if (state == 1 && acceptPressed) {
        runLog(QStringLiteral("pad accept: confirm pressed"));
        m_play->acceptOffer();
    } else if (state == 1 && cancelPressed) {
        runLog(QStringLiteral("pad decline: cancel pressed"));
        m_play->declineOffer();
    } else if (state == 2 && cancelPressed) {
        runLog(QStringLiteral("pad cancel search: cancel pressed"));
        m_play->cancelSearch();
    }
}

void Launcher::runUnattended()
{
    const LaunchOptions& o = m_startup.options;
    if (!o.autoRun || o.autoReplay)
        return;
    if (o.autoMode == QLatin1String("quick")) {
        const bool ranked = m_startup.switches.autoRanked;
        trace(QStringLiteral("auto: quick %1").arg(ranked ? QStringLiteral("ranked") : QStringLiteral("casual")));
        if (!m_play->state().searching && !m_play->state().searchStarting && !matchUnderway(m_play->state()))
            m_play->sendSearch(ranked);
    }
}

void Launcher::showDemo(const QString& demo)
{
    if (demo == QLatin1String("confirm"))
        m_play->showDemoOffer(playerName(), m_settings.charIndex);
    // The result, error and lag screens belong to the match card of the set.
}

} // namespace kq
