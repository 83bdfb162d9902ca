// SPDX-License-Identifier: MIT
// The match session between the pairing and the game: what the match path reports, and the
// end of an attempt that could not start.
#include "play_session.h"

#include "core/logs.h"
#include "game/start_command.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_match.h"
#include "net/lobby/messages_social.h"
#include "set_rules.h"

#include <QTimer>

namespace kq {

// Compares first, so an unchanged text makes no update call at all; followMatch makes the same
// check before writing its own status text.
void PlaySession::setMatchStatus(const QString& status)
{
    if (m_state.matchStatus == status)
        return;
    update([&status](PlayState& s) { s.matchStatus = status; });
}

// Stores the three flags as given. onMatchStart resets all three to false for each new start, and
// onOffer can only raise opponentVoice, never clear it.
void PlaySession::onOpponentHeard(bool wifi, bool voice, bool linuxGame)
{
    update([=](PlayState& s) {
        s.opponentWifi = wifi;
        s.opponentVoice = voice;
        s.opponentLinux = linuxGame;
    });
}

void PlaySession::matchDidNotStart(const QString& reason)
{
    // The relay is ended before any state is read, whichever of the two endings below follows.
    trace(QStringLiteral("match: did not start: %1").arg(reason));
    if (m_hooks.endRelay)
        m_hooks.endRelay(QStringLiteral("no match"));
    // Reads as false when the searchFacts hook is missing, so a missing hook never blocks the
    // quiet re-queue.
    const bool gameRunning = m_hooks.searchFacts && m_hooks.searchFacts().gameRunning;
    // The quiet path needs all of these: a queue lobby, a match still connecting or a casual queue
    // lobby, no offer on screen, and no game process running. For example, an offer already
    // showing sends the player down the error path instead.
    const bool queueWait = m_state.inLobby && m_state.lobbyQueue &&
                           (m_state.connecting || m_state.casualQueueLobby) && !m_state.offerPending &&
                           !gameRunning;
    // The match path is closed on both paths, before the lobby is left or a new search is sent.
    if (m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    if (queueWait) {
        // The queue searches again without a word: the player asked for a match, not for this one.
        const bool ranked = m_state.currentLobby.value(QLatin1String("ranked")).toBool();
        update([](PlayState& s) { s.connecting = false; });
        if (m_link) {
            // Leave goes out first and Quick second, so the new search is asked for after the
            // failed lobby is gone.
            m_link->send(msg::Leave{});
            msg::Quick quick;
            quick.ranked = ranked;
            m_link->send(quick);
        }
        return;
    }
    // The visible failure: the card title and status both carry the reason. lastMatchError keeps a
    // copy that onOfferCancelled clears later.
    update([&reason](PlayState& s) {
        s.connecting = false;
        s.goReceived = false;
        s.lastMatchError = reason;
        s.matchTitle = QStringLiteral("MATCH DID NOT START");
        s.matchStatus = reason;
        s.matchError = true;
    });
    // The lobby is left only after the error state is set, and the card is shown last so it opens
    // on the new title.
    if (m_link)
        m_link->send(msg::Leave{});
    if (m_hooks.showMatchCard)
        m_hooks.showMatchCard();
}

} // namespace kq

namespace kq {

namespace {

/// The server ended the set: no countdown, no lobby, no rematch waiting.
void endSet(PlayState& s)
{
    // This runs inside the update lambdas of onSetOver and onSlowEnd, so these fields change in
    // the same update as their rating line.
    s.nextSeconds = 0;
    s.setOver = true;
    s.inLobby = false;
    s.currentLobby = {};
    s.lobbyQueue = false;
    s.rematchPending = false;
}

StartPlayer startPlayerOf(const msg::MatchPlayer& p)
{
    // The values follow StartPlayer's member order, because this is aggregate initialisation:
    // fighter, costume, name, rank, tag, custom.
    return StartPlayer{p.fighter, p.costume, p.name, p.rank, p.tag, p.custom};
}

} // namespace

void PlaySession::clearSetState(PlayState& s)
{
    // Clears only what belongs to one set. onMatchStart calls this when a new set begins, and
    // parkAndLeave calls it inside its own update. nextSinceMs -1 means no countdown is running,
    // the same value onSet writes for a zero countdown.
    s.setScore.clear();
    s.lagNotes.clear();
    s.lagWarned = false;
    s.noRematch = false;
    s.setOver = false;
    s.nextSeconds = 0;
    s.nextSinceMs = -1;
    s.opponentLeftLobby = false;
    s.waitRematch = false;
    s.rematchPending = false;
    s.sessionRematch = false;
    s.nextGameStarting = false;
}

void PlaySession::startSessionRematch(const msg::Start& m)
{
    // A missing hook gives -1. The report below turns -1 or 0 into 0, so for example no hook sends
    // ms = 0.
    const int ping = m_hooks.bestPingMs ? m_hooks.bestPingMs() : -1;
    // sessionRematch and connecting stay set until the server's "go". onGo then sees
    // sessionRematch and sends the rematch command to the game that is already running, instead of
    // starting a new process.
    update([](PlayState& s) {
        s.rematchPending = false;
        s.waitRematch = true;
        s.sessionRematch = true;
        s.nextGameStarting = true;
        s.connecting = true;
        s.goPending = false;
        s.matchStatus = QStringLiteral("The rematch is starting…");
    });
    trace(QStringLiteral("match: %1 continues the set in the running game").arg(m.match.matchId));
    msg::PingReport report;
    report.matchId = m.match.matchId;
    // Only a positive ping is reported as measured; every other value is sent as 0, together with
    // ok = true.
    report.ms = ping > 0 ? ping : 0;
    report.ok = true;
    if (m_link)
        m_link->send(report);
}

StartFacts PlaySession::matchFactsOf(const QJsonObject& matchObject)
{
    // Only match fields are filled in here. Role, ports, peer, delay, keys and the recording path
    // keep StartFacts' defaults until startOnlineMatch sets them.
    const msg::MatchRecord match = msg::MatchRecord::fromJson(matchObject);
    StartFacts f;
    f.ranked = match.ranked;
    f.seed = match.seed;
    f.p1 = startPlayerOf(match.p1);
    f.p2 = startPlayerOf(match.p2);
    f.stage = match.stage;
    f.health = match.health;
    f.mode = match.mode;
    f.teamSize = match.teamSize;
    f.promo = match.promo;
    // A function-local static is built once, on the first call, and then reused for every match.
    // Changes to the process environment after that first call are never seen.
    static const StartEnvironment environment = StartEnvironment::fromProcess();
    f.env = environment;
    return f;
}

QString PlaySession::matchParametersOf(const QJsonObject& match) const
{
    // Works from the bare match facts, so the text has none of the per-player settings that
    // startOnlineMatch adds before it builds the command.
    return matchParameters(matchFactsOf(match));
}

void PlaySession::startOnlineMatch()
{
    // The match path is closed before the game is told to start.
    if (m_hooks.closeMatchPath)
        m_hooks.closeMatchPath();
    StartFacts f = matchFactsOf(m_state.currentMatch);
    f.role = m_state.myRole;
    f.gamePort = m_hooks.gamePort ? m_hooks.gamePort() : 0;
    if (m_hooks.peerEndpoint) {
        // The hook returns an address and port pair. Without the hook, peerIp and peerPort keep
        // their defaults.
        const auto [ip, port] = m_hooks.peerEndpoint();
        f.peerIp = ip;
        f.peerPort = port;
    }
    // Delay and keys fall back to 1 when their hooks are missing.
    f.delaySetting = m_hooks.delaySetting ? m_hooks.delaySetting() : 1;
    f.keys = m_hooks.keysSetting ? m_hooks.keysSetting() : 1;
    // The recording hook gets the parameters of the complete facts, including role and ports, and
    // returns the output path. Without it, the plain specOutPath hook or an empty path is used.
    if (m_hooks.prepareRecording)
        f.specOutPath = m_hooks.prepareRecording(matchParameters(f), m_state.currentMatch, m_state.myRole);
    else
        f.specOutPath = m_hooks.specOutPath ? m_hooks.specOutPath() : QString();
    const GameCommand command = startCommand(f);

    // True unless the parked game reports itself ready; a missing hook counts as not ready. It
    // changes only the status text shown below.
    const bool waitsForHold = !(m_hooks.parkedReady && m_hooks.parkedReady());
    const qint64 at = now();
    // startSentMs and startSends = 1 are the starting point for the resend timer and the 90 s
    // limit in followMatch. Resetting game clears the started, failed and playing-reported flags
    // of any earlier game.
    update([&command, waitsForHold, at](PlayState& s) {
        s.goPending = false;
        s.nextGameStarting = false;
        s.connecting = false;
        s.gameInFront = false;
        s.game = {};
        s.resultSeen = false;
        s.resultReported = false;
        s.inMatch = true;
        s.startCommand = command.toLine();
        s.startSentMs = at;
        s.startSends = 1;
        s.matchStatus = waitsForHold ? QStringLiteral("Preparing the game…") : QStringLiteral("Match found – loading…");
    });
    trace(QStringLiteral("match: start in the game: %1").arg(command.toLine()));
    if (m_hooks.startInGame)
        m_hooks.startInGame(command);
}

void PlaySession::reportPlaying()
{
    // Sends Playing at most once per game. The flag lives in game, which startOnlineMatch and
    // parkAndLeave reset, and onMatchStart clears it directly.
    if (m_state.game.playingReported)
        return;
    update([](PlayState& s) { s.game.playingReported = true; });
    if (m_link)
        m_link->send(msg::Playing{matchIdOf(m_state)});
}

void PlaySession::onStatus(const GameStatus& status)
{
    // The card's test states show a match the game knows nothing of: the game is not asked.
    if (!m_state.inMatch || matchIdOf(m_state) == QLatin1String("test"))
        return;
    // Order matters here: followMatch updates resultSeen and the flags first, and automaticActions
    // then acts on the updated state.
    followMatch(status);
    automaticActions(status);
}

void PlaySession::followMatch(const GameStatus& status)
{
    const qint64 at = now();
    // A missing gameRuns hook counts as a running game here.
    const bool gameRuns = !m_hooks.gameRuns || m_hooks.gameRuns();
    // A failed start: the game says why.
    if (const std::optional<QString> error = status.errorReason()) {
        // Only the first error of a game is turned into a failure and ends the game. The early
        // return means a status with an error never updates the status text.
        if (gameRuns && !m_state.game.startFailed) {
            const QString text = startFailureText(*error);
            update([&text](PlayState& s) {
                s.game.startFailed = true;
                s.game.failReason = text;
            });
            if (m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("start failed: game error"));
        }
        return;
    }
    if (!m_state.game.started) {
        const QString& st = status.state;
        // Any non-empty state other than "ready" or "loading" counts as the fight having begun.
        if (!st.isEmpty() && st != QLatin1String("ready") && st != QLatin1String("loading")) {
            update([](PlayState& s) {
                s.game.started = true;
                s.gameInFront = true;
            });
            reportPlaying();
        } else if ((st.isEmpty() || st == QLatin1String("ready")) &&
                   at - m_state.startSentMs > qint64(m_state.startSends) * 3000) {
            // The game missed the command: write it again.
            update([](PlayState& s) { ++s.startSends; });
            if (m_hooks.sendGameCommand)
                m_hooks.sendGameCommand(GameCommand::parse(m_state.startCommand));
            trace(QStringLiteral("match: start command written again (%1)").arg(m_state.startSends));
        }
        // A hard limit of 90 s from the first send, whatever the number of resends.
        if (!m_state.game.started && at - m_state.startSentMs > 90000) {
            update([](PlayState& s) { s.game.startFailed = true; });
            if (m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("start took over 90 s"));
            return;
        }
    } else if (m_state.gameInFront && (status.state == QLatin1String("menu") ||
                                       (status.hasResult() && status.state == QLatin1String("result")))) {
        update([](PlayState& s) { s.gameInFront = false; });
    }

    const QJsonObject& match = m_state.currentMatch;
    QString text = matchStatusText(status.state, m_state.game.started,
                                   match.value(QLatin1String("state_warning")).toBool());
    // Judging by the name lookup, 0 means a draw and 1 or 2 means the p1 or p2 side of the match
    // record.
    const std::optional<int> winner = status.winnerSide();
    const bool offScreen = status.state == QLatin1String("menu") || status.state == QLatin1String("result");
    // The winner is named only when the game is off the fight screen, and not while a rematch wait
    // could still be showing the previous result.
    if (m_state.game.started && winner && offScreen && !m_state.waitRematch) {
        text += QStringLiteral("  ·  ") + winnerText(*winner, match);
        const QString name =
            *winner == 0 ? QString()
                         : match.value(*winner == 1 ? QLatin1String("p1") : QLatin1String("p2")).toObject().value(
                               QLatin1String("name")).toString();
        // Writes only when the name or the draw flag changed, so repeated statuses cause no
        // updates.
        if (m_state.winnerName != name || m_state.matchWasDraw != (*winner == 0)) {
            update([&name, w = *winner](PlayState& s) {
                s.matchWasDraw = w == 0;
                s.winnerName = name;
            });
        }
    }
    if (!status.round.isEmpty())
        text += QStringLiteral("  ·  rounds ") + status.round;
    // A negative ping, including a missing hook, is left out of the text.
    const int ping = m_hooks.bestPingMs ? m_hooks.bestPingMs() : -1;
    if (ping >= 0)
        text += QStringLiteral("  ·  ping %1 ms").arg(ping);

    if (status.disconnected) {
        text += QStringLiteral("  ·  the opponent disconnected");
        update([](PlayState& s) {
            s.opponentDisconnected = true;
            s.game.disconnected = true;
        });
        // The game still runs, but the opponent is gone and a rematch was asked for. The game is
        // ended, and rematchRestart makes sendReady later mark its Ready as a rematch.
        if (gameRuns && m_state.rematchPending) {
            // The opponent's game is gone but a rematch was asked for: a new process.
            update([](PlayState& s) {
                s.rematchPending = false;
                s.rematchRestart = true;
            });
            if (m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("rematch: restart"));
            return;
        }
        // A disconnect with no winner yet, or during a rematch wait, ends the match. OppGone goes
        // out at most once, and only when this game was reported as playing and no result was
        // seen.
        if (!winner || m_state.waitRematch) {
            if (m_state.game.playingReported && !m_state.resultSeen && !m_state.oppGoneSent) {
                update([](PlayState& s) { s.oppGoneSent = true; });
                if (m_link)
                    m_link->send(msg::OppGone{matchIdOf(m_state)});
            }
            update([&text](PlayState& s) { s.matchStatus = text; });
            trace(QStringLiteral("match: the opponent's game is gone"));
            // parkAndLeave clears matchTitle and matchStatus, so the final title and status must
            // be written after it.
            parkAndLeave();
            update([](PlayState& s) {
                s.matchTitle = QStringLiteral("THE OPPONENT LEFT");
                s.matchStatus = QStringLiteral("The opponent's game disconnected.");
            });
            return;
        }
    } else if (m_state.opponentDisconnected) {
        // The flag is dropped once a status arrives without a disconnect.
        update([](PlayState& s) { s.opponentDisconnected = false; });
    }

    if (m_state.waitRematch) {
        // The previous game's result may still stand in the status: the next fight has begun
        // only once the game shows a state without a winner that is not the result or menu.
        if (!winner && !offScreen && !status.state.isEmpty()) {
            update([](PlayState& s) {
                s.waitRematch = false;
                s.gameInFront = true;
            });
            reportPlaying();
        } else if (m_state.rematchSinceMs >= 0 && at - m_state.rematchSinceMs > 40000) {
            update([](PlayState& s) {
                s.game.startFailed = true;
                s.game.failReason = QStringLiteral("The rematch did not start.");
            });
            if (m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("the rematch did not start"));
            return;
        }
    } else {
        // resultReported keeps this to one report per game, and only a game that really started is
        // reported.
        if (winner && !m_state.resultReported && m_state.game.started)
            reportResult(status, *winner);
        // resultSinceMs keeps the moment the result first showed. automaticActions waits from that
        // moment, 4 s or 12 s, before it leaves a finished set.
        if ((status.state == QLatin1String("result") || winner) && !m_state.resultSeenSinceStart) {
            update([at](PlayState& s) {
                if (!s.resultSeenSinceStart)
                    s.resultSinceMs = at;
                s.resultSeenSinceStart = true;
            });
        }
        // Outside a rematch wait, resultSeen follows resultSeenSinceStart.
        if (m_state.resultSeen != m_state.resultSeenSinceStart)
            update([](PlayState& s) { s.resultSeen = s.resultSeenSinceStart; });
    }
    if (m_state.matchStatus != text)
        update([&text](PlayState& s) { s.matchStatus = text; });
}

void PlaySession::reportResult(const GameStatus& status, int winner)
{
    // The lag figures come straight from the game's status, so the server gets the same numbers
    // the game measured.
    msg::MatchResult result;
    result.matchId = matchIdOf(m_state);
    result.winner = winner;
    result.slow = status.slow;
    result.lag = status.lag;
    result.behind = status.behind;
    result.ping = status.ping;
    // The flags are set before the hook and the send, so followMatch does not report this result a
    // second time.
    update([winner](PlayState& s) {
        s.resultReported = true;
        s.game.hadResult = true;
        s.lastWinner = winner;
    });
    trace(QStringLiteral("match: result %1 reported for %2").arg(winner).arg(result.matchId));
    if (m_hooks.resultReported)
        m_hooks.resultReported(winner);
    if (m_link)
        m_link->send(result);
}

void PlaySession::sendReady()
{
    msg::Ready ready;
    ready.localIp = m_hooks.localIp ? m_hooks.localIp() : QString();
    ready.localPort = m_hooks.gamePort ? m_hooks.gamePort() : 0;
    // A Ready sent while in a match or during a restart counts as a rematch. The state token is
    // sent only outside a match.
    ready.rematch = m_state.inMatch || m_state.rematchRestart;
    if (!m_state.inMatch && m_hooks.gameStateToken)
        ready.state = m_hooks.gameStateToken();
    // The random stage choice goes out with one Ready only; it is cleared just below.
    ready.randomStage = m_state.randomStageChoice;
    update([](PlayState& s) {
        s.readySent = true;
        s.randomStageChoice = false;
    });
    if (m_link)
        m_link->send(ready);
}

void PlaySession::continueAfterGame()
{
    // A pending offer takes priority: continuing means accepting it.
    if (m_state.offerPending) {
        acceptOffer();
        return;
    }
    const bool gameRuns = m_hooks.gameRuns && m_hooks.gameRuns();
    // Within an unfinished set, the rematch happens in the running game when the opponent is still
    // connected. Otherwise the game is told to quit, ended if it still runs, and rematchRestart
    // marks the next Ready as a rematch.
    if (m_state.inMatch && !m_state.setOver) {
        if (gameRuns && !m_state.opponentDisconnected) {
            update([](PlayState& s) { s.rematchPending = true; });
            sendReady();
        } else {
            update([](PlayState& s) { s.rematchRestart = true; });
            if (m_hooks.sendGameCommand)
                m_hooks.sendGameCommand(GameCommand{QStringLiteral("quit"), {}});
            if (gameRuns && m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("rematch after a disconnect"));
        }
        return;
    }
    // After the set, searchAgainAfterMatch records whether to search again. atHold acts on it once
    // inMatch is false, which parkAndLeave sets.
    if (m_state.inMatch && m_state.setOver) {
        const bool again = !m_state.noRematch;
        update([again](PlayState& s) { s.searchAgainAfterMatch = again; });
        parkAndLeave();
        if (m_hooks.showFirstPage)
            m_hooks.showFirstPage();
        return;
    }
    // Outside a match, an empty card title means the card is not showing an outcome, and the
    // player's press sends Ready. Otherwise the outcome is dismissed.
    if (m_state.matchTitle.isEmpty()) {
        sendReady();
        return;
    }
    update([](PlayState& s) {
        s.matchTitle.clear();
        s.matchError = false;
    });
    if (m_hooks.returnToPreviousPage)
        m_hooks.returnToPreviousPage();
}

void PlaySession::leaveMatch()
{
    // An offer not yet accepted is declined instead of leaving.
    if (m_state.offerPending && !m_state.offerAccepted) {
        declineOffer();
        return;
    }
    const bool gameRuns = m_hooks.gameRuns && m_hooks.gameRuns();
    if (m_state.inMatch) {
        // With a result already on screen, the running game is parked and kept for the next match.
        if (gameRuns && m_state.resultSeen) {
            parkAndLeave();
        } else {
            // A game that had not started the fight yet reports no forfeit when it ends: the
            // server hears the leave itself, or the set would wait for a result that never comes.
            const bool fightStarted = m_state.game.started;
            if (m_hooks.sendGameCommand)
                m_hooks.sendGameCommand(GameCommand{QStringLiteral("quit"), {}});
            if (gameRuns && m_hooks.endGame)
                m_hooks.endGame(QStringLiteral("leaving the match"));
            if (!fightStarted && m_link)
                m_link->send(msg::Leave{});
        }
        return;
    }
    // Outside a match, only the restart flag is dropped and the lobby is left.
    update([](PlayState& s) { s.rematchRestart = false; });
    if (m_link)
        m_link->send(msg::Leave{});
}

void PlaySession::parkAndLeave()
{
    // The game is parked before the state is cleared. Leave is sent last, after the trace.
    if (m_hooks.parkGame)
        m_hooks.parkGame();
    update([](PlayState& s) {
        s.rematchPending = false;
        s.waitRematch = false;
        s.opponentDisconnected = false;
        s.gameInFront = false;
        s.game = {};
        s.inMatch = false;
        s.rematchRestart = false;
        s.resultSeen = false;
        s.resultSeenSinceStart = false;
        s.resultReported = false;
        s.rankUp = false;
        s.blockArmedMs = -1;
        s.matchTitle.clear();
        s.matchError = false;
        s.matchStatus.clear();
        // The set's score and lag notes go with the player; the rating line stays on the pages.
        clearSetState(s);
        s.inLobby = false;
        s.currentLobby = {};
        s.lobbyQueue = false;
        s.connecting = false;
        s.goPending = false;
        s.readySent = false;
        // The match session is over; the rating line stays for the pages.
        s.goReceived = false;
        s.currentMatch = {};
        s.myRole = 0;
    });
    trace(QStringLiteral("match: parked and left"));
    if (m_link)
        m_link->send(msg::Leave{});
}

bool PlaySession::blockArmed() const
{
    // The arm lasts 3900 ms. For example, armed at t = 1000, it still counts at t = 4899 and no
    // longer counts at t = 4900.
    return m_state.blockArmedMs >= 0 && now() - m_state.blockArmedMs < 3900;
}

void PlaySession::blockOpponent()
{
    // Blocking takes two presses: the first only arms the button, and a second press inside the
    // window sends Block.
    if (!blockArmed()) {
        const qint64 at = now();
        update([at](PlayState& s) { s.blockArmedMs = at; });
        // The card shows the armed button only for its window.
        QTimer::singleShot(3900, this, [this] { update([](PlayState& s) { s.blockArmedMs = -1; }); });
        return;
    }
    update([](PlayState& s) { s.blockArmedMs = -1; });
    trace(QStringLiteral("match: the opponent is blocked"));
    if (m_link)
        m_link->send(msg::Block{});
    // After the block the player leaves: through continueAfterGame when the set is over, otherwise
    // through leaveMatch.
    if (m_state.setOver)
        continueAfterGame();
    else
        leaveMatch();
}

void PlaySession::onSet(const msg::SetScore& m)
{
    // Messages that arrive outside a match session are dropped.
    if (!inMatchSession(m_state))
        return;
    const qint64 at = now();
    update([&m, at](PlayState& s) {
        s.setScore = {m.wins[0], m.wins[1]};
        s.ratingLine = setScoreLine(m, s.myRole);
        s.nextSeconds = m.nextSeconds;
        // A positive countdown starts timing now. For example, nextSeconds 10 records the current
        // time, while 0 stores -1, meaning no countdown.
        s.nextSinceMs = m.nextSeconds > 0 ? at : -1;
    });
}

void PlaySession::onRated(const msg::Rated& m)
{
    if (!inMatchSession(m_state))
        return;
    update([&m](PlayState& s) {
        s.ratingLine = ratingLineOf(m, s.myRole);
        s.lastElo = m.elo;
        s.lastEloDelta = m.eloDelta;
        if (m.set)
            s.setScore = {(*m.set)[0], (*m.set)[1]};
        s.nextSeconds = 0;
        s.rankIndex = m.rank;
        // A rank counts as raised only with a positive rank delta and a valid rank of 0 or more.
        s.rankUp = m.rankDelta >= 1 && m.rank >= 0;
    });
    trace(QStringLiteral("match: rated %1 (%2)").arg(m.eloDelta).arg(m.elo));
    // When the server's quit field is 2 and our game still runs, the opponent is marked gone and
    // the game is ended.
    if (m.quit == 2 && m_state.inMatch && m_hooks.gameRuns && m_hooks.gameRuns()) {
        update([](PlayState& s) {
            s.game.opponentGone = true;
            s.opponentDisconnected = true;
        });
        if (m_hooks.endGame)
            m_hooks.endGame(QStringLiteral("the opponent left (server)"));
    }
}

void PlaySession::onSetOver(const msg::SetOver& m)
{
    const QString own = m_hooks.playerName ? m_hooks.playerName() : QString();
    const QString text = setOverText(m, own);
    trace(QStringLiteral("match: set over (%1)").arg(m.why));
    // An empty text keeps the rating line that onRated set before.
    update([&text](PlayState& s) {
        if (!text.isEmpty())
            s.ratingLine = text;
        endSet(s);
    });
}

void PlaySession::onLagWarning(const msg::LagWarn& m)
{
    const QString text = lagWarningText(m, m_hooks.playerName ? m_hooks.playerName() : QString());
    update([&text](PlayState& s) {
        s.lagWarned = true;
        // Notes are joined with line breaks, in the order the warnings arrive, until clearSetState
        // empties them.
        s.lagNotes = s.lagNotes.isEmpty() ? text : s.lagNotes + QLatin1Char('\n') + text;
    });
}

void PlaySession::onSlowEnd(const msg::SlowEnd& m)
{
    const QString text = slowEndText(m, m_hooks.playerName ? m_hooks.playerName() : QString());
    update([&text](PlayState& s) {
        // noRematch makes continueAfterGame skip the new search, and it makes automaticActions
        // wait 12 s instead of 4 s before leaving.
        s.noRematch = true;
        s.matchError = true;
        s.ratingLine = text;
        endSet(s);
    });
}

void PlaySession::sendForfeit(bool crash)
{
    const QString id = matchIdOf(m_state);
    // Nothing is sent without a match id or a link.
    if (id.isEmpty() || !m_link)
        return;
    m_link->send(msg::Forfeit{id, crash});
}

void PlaySession::gameEnded(const GameExit&)
{
    // Only the front flag changes; the rest of the match state stays.
    update([](PlayState& s) { s.gameInFront = false; });
}

void PlaySession::atHold()
{
    // Acts only once a finished set asked for a new search and the player is out of the match.
    if (!m_state.searchAgainAfterMatch || m_state.inMatch)
        return;
    // The same kind of search as the set that was played; a guest never asks for ranked.
    const bool hasAccount = m_hooks.searchFacts && m_hooks.searchFacts().hasAccount;
    const bool ranked = m_state.lastSetRanked && hasAccount;
    // The flag is cleared before the search, so a second call to atHold does not search twice.
    update([](PlayState& s) { s.searchAgainAfterMatch = false; });
    trace(QStringLiteral("match: searching again (%1)").arg(ranked ? QStringLiteral("ranked") : QStringLiteral("casual")));
    startSearch(ranked);
}

void PlaySession::automaticActions(const GameStatus& status)
{
    if (!m_state.inMatch)
        return;
    const qint64 at = now();
    // Counters of the automation: nothing on screen shows them, so no refresh either.
    if (status.state == QLatin1String("menu"))
        ++m_state.menuPolls;
    if (m_state.resultSeen)
        ++m_state.resultPolls;

    // After the set: back to the start once the result has been on screen a moment.
    if (m_state.setOver && m_state.resultSeen && m_state.resultSinceMs >= 0 &&
        at - m_state.resultSinceMs > (m_state.noRematch ? 12000 : 4000)) {
        trace(QStringLiteral("auto: back to ranked after the set"));
        // continueAfterGame parks the game and sets searchAgainAfterMatch. Clearing the flag right
        // after means this automatic path never starts a new search.
        continueAfterGame();
        update([](PlayState& s) { s.searchAgainAfterMatch = false; });
        return;
    }
    // Past this point: inside a set, with a result on screen, and no rematch already under way.
    if (m_state.setOver || !m_state.resultSeen || m_state.rematchPending || m_state.waitRematch)
        return;
    // Each automatic rematch uses one from the count set in attach and restarts the poll count.
    if (m_state.autoRematchesLeft > 0 && m_state.resultPolls >= m_hooks.rematchPolls) {
        trace(QStringLiteral("auto: rematch"));
        update([](PlayState& s) {
            --s.autoRematchesLeft;
            s.resultPolls = 0;
        });
        continueAfterGame();
        return;
    }
    if (m_hooks.leaveAfterLastResult && m_state.autoRematchesLeft == 0 && m_state.resultPolls >= m_hooks.rematchPolls) {
        trace(QStringLiteral("auto: leave after the last result"));
        leaveMatch();
        return;
    }
    // Fifty menu polls in one match trigger an automatic leave while any are left.
    if (m_state.autoLeavesLeft > 0 && m_state.menuPolls >= 50) {
        trace(QStringLiteral("auto: leave the match"));
        update([](PlayState& s) {
            --s.autoLeavesLeft;
            s.menuPolls = 0;
        });
        leaveMatch();
    }
}

} // namespace kq
