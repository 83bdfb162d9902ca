// SPDX-License-Identifier: MIT
// Records the running online match into replay files. The game writes the spectator stream
// ("spec_out.bin": 28-byte frame records) with its ".hash" and ".marks" side files; the recorder
// reads it every 250 ms while the match runs, forwards it to the server when the match is
// broadcast, and cuts it into one replay per match of a set at the game's match marks.
#pragma once

#include "replay_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

namespace kq {

/// One 56-byte match mark of the ".marks" side file.
struct MatchMark
{
    qint32 kind = 0; ///< 1 a match starts here, anything else a boundary
    quint32 frame = 0;
    qint32 lcg = 0;
    qint32 crt = 0;
    bool hasState = false;
    QByteArray state; ///< 36 bytes, when hasState
};

/// The marks of a ".marks" file, in file order (a trailing partial record is ignored).
QList<MatchMark> parseMarks(const QByteArray& bytes);

/// The frame ranges of the matches a recording holds: which to save now.
struct ReplayCut
{
    int matchIndex = 0;
    quint32 firstFrame = 0; ///< the start mark's frame (0 for a recording without marks)
    quint32 endFrame = 0;
    MatchMark mark; ///< the start mark (kind 0 for a recording without marks)
};

/// Decides the cuts from savedMatches on: S the start marks, O the others, E the frame records
/// read (without an end record). A mark out of order gives an empty range, never one that runs
/// backwards or past the frames read.
QList<ReplayCut> planCuts(const QList<MatchMark>& marks, int savedMatches, quint32 frames, bool final);

struct RecorderHooks
{
    QString root;     ///< installation root
    int instance = 1; ///< names the run folder "runs/online_%1"
    std::function<bool()> parkedGameExists;
    std::function<QString()> buildHash;
    /// Sends a "spec" upload of frame records (the match asked for it).
    std::function<void(const QString& matchId, qint64 from, const QByteArray& records)> upload;
    /// The newest match object from the server and its start parameters.
    std::function<std::optional<std::pair<QJsonObject, QString>>()> newestMatch;
    std::function<QDateTime()> now; ///< unset: the clock
    /// The list of saved replays changed.
    std::function<void()> listChanged;
    /// Compress and write replays on a worker thread, one after the other, instead of in the
    /// call that cuts them (an hour's match takes seconds at the format's compression).
    bool saveInBackground = false;
};

/// One replay file to be written: everything is copied out of the recording.
struct ReplaySaveJob
{
    QString root; ///< installation root (the store's)
    QString name;
    quint32 version = 1;
    QJsonObject header;
    QByteArray frames;    ///< the frame records with the end record
    QByteArray allHashes; ///< the whole ".hash" side file; the job keeps the match's frames
    quint32 firstFrame = 0; ///< the match's start mark
    quint32 endFrame = 0;
    int number = 1;
    int winner = -1;

    /// The first frame the file holds: a set's first match (version 1) keeps the recording
    /// from its start.
    quint32 first() const { return version == 1 ? 0 : firstFrame; }
    qint64 count() const { return qint64(endFrame) - qint64(firstFrame); }
};

/// What writing a replay came to: the run-log line and the trace line.
struct ReplaySaveOutcome
{
    bool saved = false;
    QString runLogLine;
    QString traceLine;
};

/// Compresses and writes one replay atomically and prunes the folder; any thread.
ReplaySaveOutcome writeReplayJob(const ReplaySaveJob& job, int keep);

class ReplayRecorder : public QObject
{
    Q_OBJECT
public:
    explicit ReplayRecorder(QObject* parent = nullptr);
    void setHooks(RecorderHooks hooks);

    /// The match start: a new recording. Returns the native path of the spectator output.
    QString prepareRecording(const QString& parameters, const QJsonObject& match, int myRole);
    /// Reads new frame records; true when it found some.
    bool readSpecOut();
    /// Saves every completed match of the recording.
    void cutReplays(bool final);
    /// The parked game has ended: what is left of the recording is saved.
    void finishRecording();
    /// The launcher closes: the rest is saved and every save waits to be written.
    void finishAndSave();
    /// Waits for the background saves and reports them (closing, tests).
    void waitForSaves();
    /// The winner of the current match (0 draw, 1, 2), as the game reported it.
    void setLastWinner(int winner) { m_lastWinner = winner; }

    bool recording() const { return !m_specOutPath.isEmpty(); }
    QString specOutPath() const { return m_specOutPath; }
    int savedMatchCount() const { return m_savedMatchCount; }
    int lastWinner() const { return m_lastWinner; }
    const ReplayStore& store() const { return m_store; }

private:
    /// Writes one replay file (or hands it to the worker); false when it is not saved.
    bool saveReplay(const ReplayCut& cut);
    /// Reports a written replay: the logs, the pruning and the list.
    void saved(const ReplaySaveOutcome& outcome);
    /// Up to 1000 reads while data keeps coming.
    void readOut();
    void deleteOutput(const QString& path) const;
    void closeRecording();
    QDateTime now() const;

    RecorderHooks m_hooks;
    ReplayStore m_store;
    QString m_specOutPath;
    qint64 m_specReadOffset = 0;
    QByteArray m_recordedFrames;
    QString m_recordingMatchId;
    bool m_specUpload = false;
    QString m_replayParams;
    QJsonObject m_recordingMatch;
    int m_recordingSide = 1;
    int m_savedMatchCount = 0;
    int m_lastWinner = -1;
    QTimer m_specReadTimer;
    QThreadPool m_saver;
};

} // namespace kq
