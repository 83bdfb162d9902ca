// SPDX-License-Identifier: MIT
// The play session's search and match offer: the search button, the server's answers from
// "queued" to "go" or "cancel", the player's accept and decline, and the offer's countdown.
#include "play_session.h"

#include "game/start_command.h"
#include "set_rules.h"

#include "core/logs.h"
#include "core/steady_clock.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_lobby.h"
#include "net/lobby/messages_match.h"
#include "net/lobby/server_errors.h"

#include <QDateTime>

namespace kq {

void PlaySession::attach(LobbyLink* link, PlayHooks hooks)
{
    // The hooks are stored even without a link. Negative automation counts become 0.
    m_link = link;
    m_hooks = std::move(hooks);
    m_state.autoRematchesLeft = std::max(0, m_hooks.autoRematch);
    m_state.autoLeavesLeft = std::max(0, m_hooks.autoLeave);
    if (!m_link)
        return;
    msg::MessageDispatcher& in = m_link->incoming();
    // Each handler is registered with this as its context object, and each one forwards to the
    // member function of the same kind.
    in.on<msg::Queued>(this, [this](const msg::Queued& m) { onQueued(m); });
    in.on<msg::LobbyUpdate>(this, [this](const msg::LobbyUpdate& m) { onLobby(m); });
    in.on<msg::LeftLobby>(this, [this](const msg::LeftLobby& m) { onLeft(m); });
    in.on<msg::Start>(this, [this](const msg::Start& m) { onMatchStart(m); });
    in.on<msg::Confirm>(this, [this](const msg::Confirm& m) { onOffer(m); });
    in.on<msg::Accepted>(this, [this](const msg::Accepted& m) { onOpponentAccepted(m.matchId); });
    in.on<msg::Go>(this, [this](const msg::Go& m) { onGo(m); });
    in.on<msg::Cancel>(this, [this](const msg::Cancel& m) { onOfferCancelled(m); });
    in.on<msg::SetScore>(this, [this](const msg::SetScore& m) { onSet(m); });
    in.on<msg::Rated>(this, [this](const msg::Rated& m) { onRated(m); });
    in.on<msg::SetOver>(this, [this](const msg::SetOver& m) { onSetOver(m); });
    in.on<msg::LagWarn>(this, [this](const msg::LagWarn& m) { onLagWarning(m); });
    in.on<msg::SlowEnd>(this, [this](const msg::SlowEnd& m) { onSlowEnd(m); });
    in.on<msg::Lobbies>(this, [this](const msg::Lobbies& m) { onLobbies(m); });
    in.on<msg::ServerError>(this, [this](const msg::ServerError& m) { onServerError(m); });
}

qint64 PlaySession::now() const
{
    // An injected clock hook wins over the steady clock, so every timer in the session follows the
    // same source.
    return m_hooks.nowMs ? m_hooks.nowMs() : steadyMs();
}

bool PlaySession::currentMatchIs(const QString& matchId) const
{
    // An empty id never matches, even when the current match has no id.
    return !matchId.isEmpty() && matchId == matchIdOf(m_state);
}

void PlaySession::updateTick()
{
    // The tick timer runs only while an offer counts down or a search runs, and it is stopped as
    // soon as neither holds.
    const bool wanted = m_state.offerPending || m_state.searching;
    if (wanted && !m_tick.isActive())
        m_tick.start();
    else if (!wanted && m_tick.isActive())
        m_tick.stop();
}

qint64 PlaySession::searchElapsedMs() const
{
    // Gives -1 when not searching; offerElapsedMs below gives 0 when no offer is pending.
    return m_state.searching && m_state.searchSinceMs >= 0 ? now() - m_state.searchSinceMs : -1;
}

qint64 PlaySession::offerElapsedMs() const
{
    return m_state.offerPending && m_state.offerSinceMs >= 0 ? now() - m_state.offerSinceMs : 0;
}

void PlaySession::tick()
{
    // The offer is dropped only after its window and a grace period have both passed. For example,
    // a 15 s offer is dropped once 15000 + kOfferGraceMs ms have gone by.
    if (m_state.offerPending && offerElapsedMs() > m_state.offerWindowMs + kOfferGraceMs) {
        // The countdown ended and the server said neither "go" nor "cancel": the offer cannot
        // stay on screen for good.
        trace(QStringLiteral("offer: no answer from the server after the countdown, offer dropped"));
        // The prompt or hidden game is restored before the state is reset. The match path is
        // closed only while it was still connecting.
        closeOffer(m_state);
        if (m_hooks.closeMatchPath && m_state.connecting)
            m_hooks.closeMatchPath();
        update([](PlayState& s) {
            s.offerPending = false;
            s.offerAccepted = false;
            s.opponentAccepted = false;
            s.casualQueueLobby = false;
            s.connecting = false;
            s.inLobby = false;
            s.currentLobby = {};
            s.lobbyQueue = false;
            s.currentMatch = {};
            s.myRole = 0;
            s.searchNotice = QStringLiteral("The server did not answer the match offer in time – search again.");
        });
        if (m_hooks.returnToPreviousPage)
            m_hooks.returnToPreviousPage();
        return;
    }
    // Every tick without a timeout only signals a change, so the countdowns are redrawn.
    emit changed();
}

SearchStep PlaySession::startSearch(bool ranked)
{
    // Without the hook, the facts carry only whether a link exists.
    const SearchFacts facts = m_hooks.searchFacts ? m_hooks.searchFacts() : SearchFacts{m_link != nullptr};
    SearchStep step = searchStep(m_state, facts, ranked);
    switch (step) {
    case SearchStep::NotConnected:
        update([](PlayState& s) { s.searchNotice = QStringLiteral("Not connected to the server."); });
        break;
    case SearchStep::CancelSearch:
        cancelSearch();
        break;
    case SearchStep::LeaveLobby:
        leaveLobby();
        break;
    case SearchStep::PracticeFirst:
        // A practice hook that starts practice together with the search ends the step. Otherwise
        // the step becomes Queue and falls through, so the value returned is the step actually
        // taken.
        if (m_hooks.startPracticeWithSearch && m_hooks.startPracticeWithSearch(ranked))
            break;
        step = SearchStep::Queue;
        [[fallthrough]];
    case SearchStep::Queue:
        sendSearch(ranked);
        break;
    }
    return step;
}

bool PlaySession::sendSearch(bool ranked)
{
    msg::Quick quick;
    quick.ranked = ranked;
    // A failed send or a missing link leaves searchStarting unchanged and shows the notice.
    if (!m_link || !m_link->send(quick)) {
        update([](PlayState& s) { s.searchNotice = QStringLiteral("Not connected to the server."); });
        return false;
    }
    update([ranked](PlayState& s) {
        // searchStarting stays true until "queued" arrives or onServerError refuses the search.
        s.searchStarting = true;
        s.lastSearchRanked = ranked;
        s.searchNotice.clear();
    });
    return true;
}

void PlaySession::cancelSearch()
{
    if (m_link)
        m_link->send(msg::QuickCancel{});
}

void PlaySession::leaveLobby()
{
    if (m_link)
        m_link->send(msg::Leave{});
}

void PlaySession::onQueued(const msg::Queued& m)
{
    const qint64 at = now();
    update([&m, at](PlayState& s) {
        // A repeated "queued" keeps the first start time. For example, queued at t = 5000 and
        // again at t = 9000 still counts from t = 5000.
        if (!s.searching || s.searchSinceMs < 0)
            s.searchSinceMs = at;
        s.searching = true;
        s.searchStarting = false;
        s.searchRanked = m.ranked;
        s.lastSearchRanked = m.ranked;
    });
}

void PlaySession::onMatchStart(const msg::Start& m)
{
    // A start the launcher cannot act on: no match to name in the reports, or no side to play.
    if (m.match.matchId.isEmpty() || (m.match.role != 1 && m.match.role != 2)) {
        trace(QStringLiteral("match: start refused (match id '%1', role %2)").arg(m.match.matchId).arg(m.match.role));
        return;
    }
    // The record is the match's JSON with match_id added, the key later read through matchIdOf and
    // continuesSession.
    const QJsonObject record = [&m] {
        QJsonObject r = m.match.toJson();
        r.insert(QStringLiteral("match_id"), m.match.matchId);
        return r;
    }();
    const bool queueLobby = m_state.inLobby && m_state.lobbyQueue;
    const bool gameRuns = m_hooks.gameRuns && m_hooks.gameRuns();
    // Waiting for a rematch needs a running game, a rematch asked for, and an opponent still
    // connected.
    const bool waitingForRematch =
        m_state.inMatch && gameRuns && m_state.rematchPending && !m_state.opponentDisconnected;
    // A rematch can continue in the running game only outside group lobbies and team mode, when
    // the hook allows it, and when continuesSession accepts the new record.
    const bool sessionRematch = waitingForRematch && !m_state.currentLobby.value(QLatin1String("group")).toBool() &&
                                m.match.mode != QLatin1String("team") && !m_hooks.noSessionRematch &&
                                continuesSession(m_state.currentMatch, record);
    // A new set starts unless this start continues one (in the game or in a restarted game).
    const bool newSet = !(m_state.inMatch || m_state.rematchRestart || m_state.rematchPending || m_state.nextGameStarting);
    update([&m, &record, newSet](PlayState& s) {
        if (newSet)
            clearSetState(s);
        s.currentMatch = record;
        s.myRole = m.match.role;
        s.lastSetRanked = m.match.ranked;
        s.readySent = false;
        s.goPending = false;
        s.goReceived = false;
        s.opponentVoice = false;
        s.opponentWifi = false;
        s.opponentLinux = false;
        s.declinedMatchId.clear();
        // What one game of the set leaves behind.
        s.game.playingReported = false;
        s.game.hadResult = false;
        s.resultSeen = false;
        s.resultSeenSinceStart = false;
        s.resultReported = false;
        s.resultSinceMs = -1;
        s.resultPolls = 0;
        s.menuPolls = 0;
        s.oppGoneSent = false;
        s.ratingLine.clear();
        s.lastElo = -1;
        s.rankUp = false;
        s.winnerName.clear();
        s.matchWasDraw = false;
        s.matchTitle.clear();
        s.matchError = false;
    });
    // A rematch in the running game neither opens a match path nor shows the card.
    if (sessionRematch) {
        startSessionRematch(m);
        return;
    }
    // parkForNextMatch makes onGo start the game only once the parked game is ready.
    if (waitingForRematch) {
        // Another match while the game waited for a rematch: the game goes back to its hold
        // first and the start waits for it.
        if (m_hooks.parkGame)
            m_hooks.parkGame();
        update([](PlayState& s) {
            s.inMatch = false;
            s.game = {};
            s.gameInFront = false;
            s.parkForNextMatch = true;
            s.nextGameStarting = true;
        });
    }
    update([](PlayState& s) {
        s.rematchPending = false;
        s.sessionRematch = false;
        s.connecting = true;
        s.matchStatus = QStringLiteral("Connecting to the opponent…");
    });
    if (m_hooks.openMatchPath)
        m_hooks.openMatchPath(m.match, queueLobby);
    // A queue match is announced by its offer; other matches show their card now.
    if (!queueLobby && m_hooks.showMatchCard)
        m_hooks.showMatchCard();
}

void PlaySession::onOffer(const msg::Confirm& m)
{
    // Offers for any other match are ignored.
    if (!currentMatchIs(m.matchId))
        return;
    const qint64 at = now();
    update([&m, at](PlayState& s) {
        s.offerPending = true;
        s.offerAccepted = false;
        s.opponentAccepted = false;
        s.offerPingMs = m.ping;
        // The voice flag can only be raised here, never cleared.
        if (!s.opponentVoice)
            s.opponentVoice = m.opponentVoice;
        // The seconds are widened to qint64 before multiplying by 1000.
        s.offerWindowMs = static_cast<qint64>(m.seconds) * 1000;
        s.offerSinceMs = at;
    });
    trace(QStringLiteral("offer: match %1, ping %2 ms, %3 s to accept").arg(m.matchId).arg(m.ping).arg(m.seconds));
    if (m_hooks.announceMatch)
        m_hooks.announceMatch();
    if (m_hooks.showMatchCard)
        m_hooks.showMatchCard();

    // When a parked game runs practice, the offer shows as a prompt inside it. Otherwise the game
    // may be hidden and the launcher is brought forward. closeOffer undoes whichever one was used.
    if (m_hooks.practiceInParkedGame && m_hooks.practiceInParkedGame() && m_hooks.writeGameCommand) {
        PromptFacts facts;
        facts.ranked = m_state.currentMatch.value(QLatin1String("ranked")).toBool();
        facts.opponentName = opponentOf(m_state).value(QLatin1String("name")).toString();
        facts.pingMs = m_state.offerPingMs;
        facts.opponentWifi = m_state.opponentWifi;
        facts.opponentLinux = m_state.opponentLinux;
        facts.opponentVoice = m_state.opponentVoice;
        facts.ownVoiceOn = m_hooks.ownVoiceOn && m_hooks.ownVoiceOn();
        update([](PlayState& s) { s.promptOn = true; });
        m_hooks.writeGameCommand(QStringLiteral("prompt on ") + offerPromptText(facts));
    } else {
        const bool hidden = m_hooks.hideGameForOffer && m_hooks.hideGameForOffer();
        if (hidden)
            update([](PlayState& s) { s.gameHiddenForOffer = true; });
        if (m_hooks.bringForward)
            m_hooks.bringForward();
    }
    // Auto-accept comes last, after the offer is fully on screen.
    if (m_hooks.autoAccept)
        acceptOffer();
}

void PlaySession::answerOffer(bool yes)
{
    const QString id = matchIdOf(m_state);
    msg::Accept answer;
    answer.matchId = id;
    answer.yes = yes;
    // Without a link the answer is not sent, but the local state still changes.
    if (m_link)
        m_link->send(answer);
    update([yes, &id](PlayState& s) {
        if (yes)
            s.offerAccepted = true;
        else
            s.declinedMatchId = id; // final once the server's "cancel" arrives
    });
}

void PlaySession::onOpponentAccepted(const QString& matchId)
{
    // Counts only for the current match while its offer is pending.
    if (!m_state.offerPending || !currentMatchIs(matchId))
        return;
    update([](PlayState& s) { s.opponentAccepted = true; });
}

void PlaySession::closeOffer(PlayState& s)
{
    // Changes the given state directly, without update. Each undo runs at most once, because its
    // flag is cleared first.
    if (s.promptOn) {
        s.promptOn = false;
        if (m_hooks.writeGameCommand)
            m_hooks.writeGameCommand(QStringLiteral("prompt off"));
    }
    if (s.gameHiddenForOffer) {
        s.gameHiddenForOffer = false;
        if (m_hooks.showGameAfterOffer)
            m_hooks.showGameAfterOffer();
    }
}

void PlaySession::onGo(const msg::Go& m)
{
    // A "go" for another match changes nothing, not even the offer on screen.
    if (!currentMatchIs(m.matchId))
        return;
    // Clears the prompt or restores the game before the go is recorded.
    closeOffer(m_state);
    update([&m](PlayState& s) {
        s.offerPending = false;
        s.casualQueueLobby = false;
        s.goReceived = true;
        // Only a positive ping from the go replaces the offer's ping.
        if (m.ping > 0)
            s.offerPingMs = m.ping;
        s.matchStatus = QStringLiteral("Starting the match…");
    });
    trace(QStringLiteral("offer: go for match %1").arg(m.matchId));
    // A rematch in the running game sends it the rematch command. waitRematch and rematchSinceMs
    // then start followMatch's 40 s wait for the fight.
    if (m_state.sessionRematch) {
        const msg::MatchRecord match = msg::MatchRecord::fromJson(m_state.currentMatch);
        const GameCommand command = rematchCommand(match.p1.rank, match.p2.rank, match.promo);
        const qint64 at = now();
        update([at](PlayState& s) {
            s.sessionRematch = false;
            s.nextGameStarting = false;
            s.connecting = false;
            s.gameInFront = false;
            s.resultSeen = false;
            s.resultReported = false;
            s.game.started = true;
            s.waitRematch = true;
            s.rematchSinceMs = at;
        });
        if (m_hooks.sendGameCommand)
            m_hooks.sendGameCommand(command);
        trace(QStringLiteral("session rematch: ") + command.toLine());
        return;
    }
    // Starts at once unless the game must be parked first and is not ready yet; goPending keeps
    // the go until then.
    if (!m_state.parkForNextMatch || (m_hooks.parkedReady && m_hooks.parkedReady()))
        startOnlineMatch();
    else
        update([](PlayState& s) { s.goPending = true; });
}

void PlaySession::onOfferCancelled(const msg::Cancel& m)
{
    if (!currentMatchIs(m.matchId))
        return;
    CancelFacts facts;
    // Read before the state is reset below, because the reset changes what it reads.
    facts.wasSettingUp = queueMatchSettingUp(m_state);
    // The port diagnosis is asked for only when the reason is "left".
    if (m.reason == QLatin1String("left") && m_hooks.portDiagnosis)
        facts.portDiagnosis = m_hooks.portDiagnosis();
    const CancelOutcome out = cancelOutcome(m_state, m, facts);
    trace(QStringLiteral("offer: match %1 called off: %2%3")
              .arg(m.matchId, m.reason, m.you ? QStringLiteral(" (you)") : QString()));

    closeOffer(m_state);
    if (m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    const qint64 at = now();
    update([&out, at](PlayState& s) {
        s.readySent = false;
        s.offerPending = false;
        s.offerAccepted = false;
        s.opponentAccepted = false;
        s.casualQueueLobby = false;
        s.connecting = false;
        s.goPending = false;
        s.goReceived = false;
        s.currentMatch = {};
        s.myRole = 0;
        s.matchStatus = out.matchStatus;
        if (!out.searchNotice.isEmpty())
            s.searchNotice = out.searchNotice;
        if (out.leaveLobby) {
            s.inLobby = false;
            s.currentLobby = {};
            s.lobbyQueue = false;
        }
        // The server keeps searching for a player who did nothing wrong: the page shows the
        // search running at once, not the idle button until "queued" comes back.
        if (out.searching && !s.searching) {
            s.searching = true;
            s.searchSinceMs = at;
        } else if (!out.searching && out.leaveLobby) {
            s.searching = false;
            s.searchSinceMs = -1;
        }
        s.lastMatchError.clear();
    });
    if (out.returnToPrevious && m_hooks.returnToPreviousPage)
        m_hooks.returnToPreviousPage();
}

void PlaySession::onServerError(const msg::ServerError& error)
{
    const msg::ServerErrorEntry* entry = msg::findServerError(error.code);
    // A game of the set that does not count: the match card says why.
    if (inMatchSession(m_state) &&
        (error.code == QLatin1String("result_mismatch") || error.code == QLatin1String("result_missing"))) {
        const QString text = entry ? QString::fromUtf8(entry->text) : error.code;
        update([&text](PlayState& s) { s.lagNotes = s.lagNotes.isEmpty() ? text : s.lagNotes + QLatin1Char('\n') + text; });
        return;
    }
    // Lobby errors are handled by lobbyError, which ends the handling here.
    if (lobbyError(error))
        return;
    // A refused search ends the wait for "queued"; the error's own text is shown by the link's
    // error handling, and the search page keeps it as its notice.
    if (!m_state.searchStarting)
        return;
    // Only these three codes refuse a search that is starting; other codes leave searchStarting
    // set.
    if (error.code != QLatin1String("ranked_needs_account") && error.code != QLatin1String("same_network") &&
        error.code != QLatin1String("login_required"))
        return;
    const QString text = entry ? QString::fromUtf8(entry->text) : error.code;
    update([&text](PlayState& s) {
        s.searchStarting = false;
        s.searchNotice = text;
    });
}

void PlaySession::showDemoOffer(const QString& playerName, int fighter)
{
    // A fixed demo: the player is p2 with role 2, the opponent is p1, and the offer runs 15 s with
    // the match id "demo". No server message is sent.
    const QJsonObject player{{QStringLiteral("name"), playerName}, {QStringLiteral("char"), fighter},
                             {QStringLiteral("elo"), 600},          {QStringLiteral("rank"), 15},
                             {QStringLiteral("region"), QStringLiteral("EU")}};
    const QJsonObject opponent{{QStringLiteral("name"), QStringLiteral("Opponent")}, {QStringLiteral("char"), 3},
                               {QStringLiteral("elo"), 590},                         {QStringLiteral("rank"), 15},
                               {QStringLiteral("region"), QStringLiteral("EU")}};
    const qint64 at = now();
    update([&](PlayState& s) {
        s.inLobby = true;
        s.lobbyQueue = true;
        s.currentLobby = QJsonObject{{QStringLiteral("queue"), true},
                                     {QStringLiteral("ranked"), true},
                                     {QStringLiteral("host"), player},
                                     {QStringLiteral("guest"), opponent}};
        s.currentMatch = QJsonObject{{QStringLiteral("match_id"), QStringLiteral("demo")},
                                     {QStringLiteral("p1"), opponent},
                                     {QStringLiteral("p2"), player},
                                     {QStringLiteral("ranked"), true}};
        s.myRole = 2;
        s.offerPending = true;
        s.offerAccepted = false;
        s.opponentAccepted = false;
        s.offerPingMs = 42;
        s.offerWindowMs = 15000;
        s.offerSinceMs = at;
    });
    if (m_hooks.showMatchCard)
        m_hooks.showMatchCard();
}

} // namespace kq
