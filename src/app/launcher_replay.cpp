// SPDX-License-Identifier: MIT
// The launcher's replay wiring: the recording of every online match, playback in the parked
// game (with "--auto-replay"), and the replay list on the Profile page.
#include "launcher.h"

#include "core/installation.h"
#include "core/logs.h"
#include "game/game_host.h"
#include "net/lobby/lobby_link.h"
#include "net/lobby/messages_spectate.h"
#include "play/play_session.h"
#include "replay/replay_playback.h"
#include "replay/replay_recorder.h"
#include "ui/main_frame.h"
#include "ui/page_ids.h"
#include "ui/replay_list_page.h"

#include <QFile>

namespace kq {

// Creates the recorder and the playback and gives each a set of hooks that capture this, so both
// reach the game host, the play session and the lobby link only through these lambdas; m_game,
// m_play and m_link are dereferenced on each call.
void Launcher::createReplays()
{
    m_replay = new ReplayRecorder(this);
    m_playback = new ReplayPlayback(this);

    RecorderHooks recorder;
    recorder.root = installationRoot();
    recorder.instance = instanceNumber();
    recorder.parkedGameExists = [this] { return m_game->hasProcess(); };
    recorder.buildHash = [this] { return m_game->buildHash(); };
    // The records go out base64-encoded as a Latin-1 string, and the start offset is narrowed to
    // int for the message.
    recorder.upload = [this](const QString& matchId, qint64 from, const QByteArray& records) {
        msg::SpecData upload;
        upload.matchId = matchId;
        upload.from = int(from);
        upload.data = QString::fromLatin1(records.toBase64());
        m_link->send(upload);
    };
    // Gives nothing while the session has no current match; otherwise it gives the match object
    // paired with its parameters from the play session.
    recorder.newestMatch = [this]() -> std::optional<std::pair<QJsonObject, QString>> {
        const QJsonObject& match = m_play->state().currentMatch;
        if (match.isEmpty())
            return std::nullopt;
        return std::make_pair(match, m_play->matchParametersOf(match));
    };
    recorder.listChanged = [this] { refreshReplayList(); };
    recorder.saveInBackground = true;
    m_replay->setHooks(std::move(recorder));

    PlaybackHooks playback;
    playback.root = installationRoot();
    playback.instance = instanceNumber();
    // True if any one of these holds: a match underway, a search or offer, the lobby, an awaited
    // park, a running in-game run, or a start waiting for the hold.
    playback.busy = [this] {
        const PlayState& s = m_play->state();
        return matchUnderway(s) || searchOrOfferActive(s) || s.inLobby || m_game->parkAwaited() ||
               m_game->inGameRun() != InGameRun::None || m_game->startWaitsForHold();
    };
    playback.matchRuns = [this] { return m_play->state().inMatch; };
    // Both the game process and its parked readiness are needed.
    playback.parkedReady = [this] { return m_game->hasProcess() && m_game->parkedReady(); };
    playback.buildHash = [this] { return m_game->buildHash(); };
    playback.writeCommand = [this](const QString& command) { m_game->writeGameCommand(command); };
    playback.leaveHold = [this] { m_game->leaveHoldForWatch(); };
    playback.restartGame = [this](const QString& reason) { m_game->restartWithReason(reason); };
    playback.leaveMatch = [this] { m_play->leaveMatch(); };
    playback.refreshStatus = [this] { refreshStatus(); };
    // The option is copied once here, so later changes to the startup options do not reach the
    // playback.
    playback.autoReplay = m_startup.options.autoReplay;
    m_playback->setHooks(std::move(playback));
    // m_replayList stays null until the Profile part below has been placed, so messages before
    // that are dropped.
    connect(m_playback, &ReplayPlayback::messageChanged, this, [this] {
        if (m_replayList)
            m_replayList->refreshMessage();
    });
    // The parked game has ended: what is left of the recording is saved.
    connect(m_game, &GameHost::gameFinished, m_replay, [this] { m_replay->finishRecording(); });
}

void Launcher::registerReplayList()
{
    // The part runs when the Profile page is built and stores the list in m_replayList.
    m_pages.addPart(PageProfile, [this](MainFrame& frame) {
        ReplayListHooks hooks;
        hooks.list = [this](int limit) { return listReplays(m_replay->store(), limit, m_game->buildHash()); };
        hooks.play = [this](const QString& path) { m_playback->playReplay(path); };
        // A non-empty string from the store counts as success.
        hooks.toggleStar = [this](const QString& path) { return !m_replay->store().toggleStar(path).isEmpty(); };
        // Deletes the file directly, bypassing the store; nothing is traced when removal fails.
        hooks.remove = [](const QString& path) {
            if (QFile::remove(path))
                trace(QStringLiteral("replay deleted: %1").arg(path));
        };
        hooks.message = [this] { return std::make_pair(m_playback->message(), m_playback->messageIsError()); };
        hooks.toolTips = !m_startup.consoleUi;
        m_replayList = placeReplayList(frame.pageWidget(PageProfile), std::move(hooks));
    });
}

// Called by the recorder's listChanged hook; it does nothing before the list exists.
void Launcher::refreshReplayList()
{
    if (m_replayList)
        m_replayList->refreshReplayList();
}

} // namespace kq
