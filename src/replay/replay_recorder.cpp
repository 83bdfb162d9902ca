// SPDX-License-Identifier: MIT
#include "replay_recorder.h"

#include "core/logs.h"
#include "core/version.h"
#include "replay_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

namespace kq {

namespace {
// Poll period for new frame records in the game's output file.
constexpr int kReadIntervalMs = 250;
// At most this many records are taken per readSpecOut call, so readOut drains up to 4096 × 1000
// records.
constexpr qint64 kRecordsPerRead = 4096;
constexpr int kReadOutCalls = 1000;
// Cuts shorter than this many frames are logged and not saved.
constexpr int kMinSavedFrames = 600;
/// A marks file holds a few marks per match; a larger one is not read whole.
constexpr qint64 kMarksFileLimit = 4 * 1024 * 1024;
/// A hash side file of a long recording stays far below this.
constexpr qint64 kHashFileLimit = 64 * 1024 * 1024;

// Returns an empty array when the file cannot be opened. A file larger than the limit yields only
// its first limit bytes.
QByteArray readWhole(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(std::min<qint64>(file.size(), limit));
}

// Keeps only name, char and costume; missing values become "" and 0.
QJsonObject playerOf(const QJsonObject& match, const char* key)
{
    const QJsonObject p = match.value(QLatin1String(key)).toObject();
    return QJsonObject{{QStringLiteral("name"), p.value(QLatin1String("name")).toString()},
                       {QStringLiteral("char"), p.value(QLatin1String("char")).toInt()},
                       {QStringLiteral("costume"), p.value(QLatin1String("costume")).toInt()}};
}

QString nameOf(const QJsonObject& match, const char* key)
{
    return match.value(QLatin1String(key)).toObject().value(QLatin1String("name")).toString();
}
} // namespace

// Decodes fixed-size little-endian marks: kind at 0, frame at 4, lcg at 8, crt at 12, a flag word
// at 16 whose bit 0 says whether 36 state bytes follow at 20. A trailing partial mark is ignored.
QList<MatchMark> parseMarks(const QByteArray& bytes)
{
    QList<MatchMark> marks;
    for (qsizetype at = 0; at + kMarkBytes <= bytes.size(); at += kMarkBytes) {
        const char* m = bytes.constData() + at;
        MatchMark mark;
        mark.kind = qFromLittleEndian<qint32>(m);
        mark.frame = qFromLittleEndian<quint32>(m + 4);
        mark.lcg = qFromLittleEndian<qint32>(m + 8);
        mark.crt = qFromLittleEndian<qint32>(m + 12);
        mark.hasState = (qFromLittleEndian<quint32>(m + 16) & 1U) != 0;
        if (mark.hasState)
            mark.state = QByteArray(m + 20, 36);
        marks.append(mark);
    }
    return marks;
}

// Marks of kind 1 start matches, and any other kind can end one early. Starts already saved are
// skipped. Example: starts at 100 and 5000, another mark at 4000, savedMatches 0, frames 6000, not
// final. Match 0 ends at min(5000, 4000) and is cut 100..4000. The last start only gets a cut once
// final.
QList<ReplayCut> planCuts(const QList<MatchMark>& marks, int savedMatches, quint32 frames, bool final)
{
    QList<MatchMark> starts, others;
    for (const MatchMark& m : marks)
        (m.kind == 1 ? starts : others).append(m);
    QList<ReplayCut> cuts;
    // With no start mark, the whole recording becomes one match, but only at the final cut and
    // only if nothing was saved yet.
    if (starts.isEmpty()) {
        if (final && savedMatches == 0)
            cuts.append(ReplayCut{0, 0, frames, MatchMark{}});
        return cuts;
    }
    for (qsizetype i = std::max(0, savedMatches); i < starts.size(); ++i) {
        const MatchMark& start = starts.at(i);
        const bool last = i + 1 == starts.size();
        quint32 end = 0;
        if (!last)
            end = starts.at(i + 1).frame;
        else if (final)
            end = frames;
        else
            break; // the match still runs
        // The first qualifying mark in file order ends the match, not necessarily the earliest by
        // frame.
        for (const MatchMark& o : others) {
            if (o.frame > start.frame && o.frame < end) {
                end = o.frame;
                break;
            }
        }
        if (end < start.frame) {
            // Marks out of order: an empty match, never a range that runs backwards.
            const quint32 at = std::min(start.frame, frames);
            cuts.append(ReplayCut{int(i), at, at, start});
        } else {
            // Stops rather than skips, so later matches wait until this one's frames are in.
            if (frames < end)
                break; // its frames have not all arrived yet
            cuts.append(ReplayCut{int(i), start.frame, end, start});
        }
        if (last)
            break;
    }
    return cuts;
}

// The timer drives readSpecOut. A single saver thread keeps the order of writes, prunes and
// reports.
ReplayRecorder::ReplayRecorder(QObject* parent) : QObject(parent)
{
    m_specReadTimer.setInterval(kReadIntervalMs);
    connect(&m_specReadTimer, &QTimer::timeout, this, [this] { readSpecOut(); });
    // One saver: replays are written, pruned and reported in the order they were cut.
    m_saver.setMaxThreadCount(1);
}

void ReplayRecorder::setHooks(RecorderHooks hooks)
{
    m_hooks = std::move(hooks);
    m_store.root = m_hooks.root;
}

QDateTime ReplayRecorder::now() const
{
    return m_hooks.now ? m_hooks.now() : QDateTime::currentDateTime();
}

void ReplayRecorder::deleteOutput(const QString& path) const
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".hash"));
    QFile::remove(path + QStringLiteral(".marks"));
}

// Deletes the game's output file with its hash and marks side files, and drops the buffered
// frames.
void ReplayRecorder::closeRecording()
{
    m_specReadTimer.stop();
    deleteOutput(m_specOutPath);
    m_specOutPath.clear();
    m_recordedFrames.clear();
}

// Drains until readSpecOut finds nothing, the recording closes, or 1000 calls have run.
void ReplayRecorder::readOut()
{
    for (int i = 0; i < kReadOutCalls && recording() && readSpecOut(); ++i) {
    }
}

// Resets all per-recording state and deletes stale output files so no earlier frames or marks are
// read. It then starts polling and returns the native path of the output file.
QString ReplayRecorder::prepareRecording(const QString& parameters, const QJsonObject& match, int myRole)
{
    // A recording still open (a game that never wrote its end record) is finished and saved,
    // not thrown away.
    if (recording()) {
        trace(QStringLiteral("replay: a recording was still open; it is finished first"));
        finishRecording();
    }
    m_recordingMatchId = match.value(QLatin1String("match_id")).toString();
    m_specUpload = match.value(QLatin1String("spec")).toBool();
    m_recordedFrames.clear();
    m_savedMatchCount = 0;
    m_replayParams = parameters;
    m_recordingMatch = match;
    m_recordingSide = myRole;
    m_lastWinner = -1;
    m_specOutPath = m_hooks.root + QStringLiteral("/runs/online_%1/spec_out.bin").arg(m_hooks.instance);
    deleteOutput(m_specOutPath);
    m_specReadOffset = 0;
    m_specReadTimer.start();
    return QDir::toNativeSeparators(m_specOutPath);
}

bool ReplayRecorder::readSpecOut()
{
    if (!recording())
        return false;
    QFile file(m_specOutPath);
    if (!file.open(QIODevice::ReadOnly)) {
        // The poll stops only when the file is missing and no parked game exists to write it.
        if (!(m_hooks.parkedGameExists && m_hooks.parkedGameExists()))
            m_specReadTimer.stop();
        return false;
    }
    // Only whole records after the read offset count; a partially written record waits for the
    // next poll.
    const qint64 n = (file.size() - m_specReadOffset) / kFrameRecordBytes;
    if (n <= 0)
        return false;
    const qint64 wanted = std::min(n, kRecordsPerRead) * kFrameRecordBytes;
    if (!file.seek(m_specReadOffset))
        return false;
    QByteArray records = file.read(wanted);
    if (records.size() != wanted)
        return false;
    // Nothing after an end record belongs to this recording.
    qsizetype endAt = -1;
    for (qsizetype at = 0; at < records.size(); at += kFrameRecordBytes) {
        if (isEndRecord(records.constData() + at)) {
            endAt = at;
            records.truncate(at + kFrameRecordBytes);
            break;
        }
    }
    // The upload gets the index of the first record in this batch, taken from the offset before it
    // advances.
    if (m_specUpload && m_hooks.upload)
        m_hooks.upload(m_recordingMatchId, m_specReadOffset / kFrameRecordBytes, records);
    m_recordedFrames += records;
    m_specReadOffset += records.size();
    // An end record triggers the final cut and closes the recording; otherwise the cut covers only
    // matches whose frames are complete.
    if (endAt >= 0) {
        m_specReadTimer.stop();
        cutReplays(true);
        closeRecording();
    } else {
        cutReplays(false);
    }
    return true;
}

void ReplayRecorder::finishRecording()
{
    if (!recording())
        return;
    // Draining can itself meet the end record and close the recording, so the check repeats before
    // a synthetic end record is appended.
    readOut();
    if (!recording())
        return;
    m_recordedFrames += endRecord();
    cutReplays(true);
    closeRecording();
}

void ReplayRecorder::cutReplays(bool final)
{
    // The marks file is read afresh at each cut.
    const QList<MatchMark> marks = parseMarks(readWhole(m_specOutPath + QStringLiteral(".marks"), kMarksFileLimit));
    qint64 records = m_recordedFrames.size() / kFrameRecordBytes;
    // A trailing end record is not a frame and is left out of the count, which is clamped to 32
    // bits.
    if (records > 0 && isEndRecord(m_recordedFrames.constData() + (records - 1) * kFrameRecordBytes))
        --records;
    const quint32 e = quint32(std::min<qint64>(records, 0xFFFFFFFFLL));
    const QList<ReplayCut> cuts = planCuts(marks, m_savedMatchCount, e, final);
    int starts = 0;
    for (const MatchMark& m : marks)
        starts += m.kind == 1 ? 1 : 0;
    for (const ReplayCut& cut : cuts) {
        saveReplay(cut);
        ++m_savedMatchCount;
        // Stops after the cut of the last known start, so the rematch handling below runs only
        // between matches.
        if (cut.matchIndex + 1 >= starts)
            break;
        // The next match of the recording: a rematch in the same game takes the newest match
        // from the server, with the recording's seed (the game keeps playing on it).
        m_lastWinner = -1;
        const auto newest = m_hooks.newestMatch ? m_hooks.newestMatch() : std::nullopt;
        // Only when both player names match is the newest match taken as the rematch; otherwise
        // the earlier parameters and match stay.
        if (newest && nameOf(newest->first, "p1") == nameOf(m_recordingMatch, "p1") &&
            nameOf(newest->first, "p2") == nameOf(m_recordingMatch, "p2")) {
            static const QRegularExpression seed(QStringLiteral(" seed=-?\\d+"));
            const QRegularExpressionMatch oldSeed = seed.match(m_replayParams);
            QString params = newest->second;
            if (oldSeed.hasMatch())
                params.replace(seed, oldSeed.captured(0));
            const QJsonValue promo = newest->first.value(QLatin1String("promo"));
            const QString promoPart = QStringLiteral(" promo=%1").arg(promo.toInteger());
            // The parameters name the promotion already when the match has one.
            if (!promo.isUndefined() && !promo.isNull() && !params.contains(promoPart))
                params += promoPart;
            m_replayParams = params;
            m_recordingMatch = newest->first;
        }
    }
}

bool ReplayRecorder::saveReplay(const ReplayCut& cut)
{
    // Version 1 is used for a recording's first match and 2 for later ones. Those later headers
    // also carry the join frame, lcg, crt and the hex state under "zelt".
    const int number = cut.matchIndex + 1;
    const qint64 count = qint64(cut.endFrame) - qint64(cut.firstFrame);
    if (count < kMinSavedFrames || m_replayParams.isEmpty()) {
        runLog(QStringLiteral("replay of match %1 not saved: %2 frames%3")
                   .arg(number)
                   .arg(count)
                   .arg(m_replayParams.isEmpty() ? QStringLiteral(", no match parameters") : QString()));
        return false;
    }
    ReplaySaveJob job;
    job.version = cut.matchIndex == 0 ? 1 : 2;
    job.firstFrame = cut.firstFrame;
    job.endFrame = cut.endFrame;
    // Frames from job.first() up to the cut's end are taken, and an end record is appended.
    job.frames = m_recordedFrames.mid(qsizetype(job.first()) * kFrameRecordBytes,
                                      qsizetype(cut.endFrame - job.first()) * kFrameRecordBytes) +
                 endRecord();
    // Read now: the next recording replaces the side file.
    job.allHashes = readWhole(m_specOutPath + QStringLiteral(".hash"), kHashFileLimit);

    const QDateTime at = now();
    QJsonObject header{
        {QStringLiteral("version"), QLatin1String(kLauncherVersion)},
        {QStringLiteral("build"), m_hooks.buildHash ? m_hooks.buildHash() : QString()},
        {QStringLiteral("t"), at.toSecsSinceEpoch()},
        {QStringLiteral("params"), m_replayParams},
        {QStringLiteral("p1"), playerOf(m_recordingMatch, "p1")},
        {QStringLiteral("p2"), playerOf(m_recordingMatch, "p2")},
        {QStringLiteral("side"), m_recordingSide},
        {QStringLiteral("winner"), m_lastWinner},
        {QStringLiteral("ranked"), m_recordingMatch.value(QLatin1String("ranked")).toBool()},
        {QStringLiteral("stage"), m_recordingMatch.value(QLatin1String("stage")).toInt(-1)},
        {QStringLiteral("frames"), count},
    };
    if (cut.matchIndex >= 1) {
        header.insert(QStringLiteral("match"), number);
        header.insert(QStringLiteral("join"), qint64(cut.firstFrame));
        header.insert(QStringLiteral("lcg"), cut.mark.lcg);
        header.insert(QStringLiteral("crt"), cut.mark.crt);
        if (cut.mark.hasState)
            header.insert(QStringLiteral("zelt"), QString::fromLatin1(cut.mark.state.toHex()));
    }
    job.header = header;
    job.name = replayFileName(at, nameOf(m_recordingMatch, "p1"), nameOf(m_recordingMatch, "p2"),
                              cut.matchIndex == 0 ? 0 : number);
    job.root = m_store.root;
    job.number = number;
    job.winner = m_lastWinner;

    // Without background saving, the write and its report happen at once. Otherwise the worker's
    // outcome is queued back to this object's thread.
    if (!m_hooks.saveInBackground) {
        saved(writeReplayJob(job, kReplaysKept));
        return true;
    }
    m_saver.start([this, job = std::move(job)] {
        const ReplaySaveOutcome outcome = writeReplayJob(job, kReplaysKept);
        QMetaObject::invokeMethod(this, [this, outcome] { saved(outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void ReplayRecorder::saved(const ReplaySaveOutcome& outcome)
{
    runLog(outcome.runLogLine);
    if (!outcome.saved)
        return;
    trace(outcome.traceLine);
    if (m_hooks.listChanged)
        m_hooks.listChanged();
}

void ReplayRecorder::waitForSaves()
{
    // Queued reports would otherwise arrive only when the event loop next runs.
    m_saver.waitForDone();
    // The reports the worker queued are delivered now, in order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ReplayRecorder::finishAndSave()
{
    finishRecording();
    waitForSaves();
}

// Keeps only hash records whose leading frame number lies in [job.first(), endFrame). It then
// writes the encoded replay through QSaveFile and prunes the folder to keep entries only after a
// successful commit.
ReplaySaveOutcome writeReplayJob(const ReplaySaveJob& job, int keep)
{
    QByteArray hashes;
    int hashCount = 0;
    for (qsizetype at = 0; at + kHashRecordBytes <= job.allHashes.size(); at += kHashRecordBytes) {
        const quint32 frame = qFromLittleEndian<quint32>(job.allHashes.constData() + at);
        if (frame >= job.first() && frame < job.endFrame) {
            hashes.append(job.allHashes.constData() + at, kHashRecordBytes);
            ++hashCount;
        }
    }
    ReplaySaveOutcome outcome;
    const ReplayStore store{job.root};
    // A failed mkpath is not reported by itself; the open below then fails and is logged.
    QDir().mkpath(store.dir());
    const QString path = store.dir() + QLatin1Char('/') + job.name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.runLogLine = QStringLiteral("replay NOT saved: %1 cannot be written (%2)")
                                 .arg(QDir::toNativeSeparators(path), file.errorString());
        return outcome;
    }
    file.write(encodeReplay(job.version, job.header, job.frames, hashes));
    if (!file.commit()) {
        outcome.runLogLine =
            QStringLiteral("replay NOT saved: %1 (%2)").arg(QDir::toNativeSeparators(path), file.errorString());
        return outcome;
    }
    outcome.saved = true;
    outcome.runLogLine = QStringLiteral("replay saved: %1 (match %2, %3 frames)").arg(job.name).arg(job.number).arg(job.count());
    outcome.traceLine = QStringLiteral("replay saved: %1 (match %2, %3 frames from %4, %5 state hashes, winner %6)")
                            .arg(job.name)
                            .arg(job.number)
                            .arg(job.count())
                            .arg(job.firstFrame)
                            .arg(hashCount)
                            .arg(job.winner);
    store.prune(keep);
    return outcome;
}

} // namespace kq
