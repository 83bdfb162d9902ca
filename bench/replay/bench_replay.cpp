// SPDX-License-Identifier: MIT
// Replay figures (printed, never judged):
//   - listing 200 replays of a full store: the headers alone, and the Profile page's rows;
//   - the spectator stream reader (250 ms reads of at most 4096 records) on recordings of three
//     minutes and of an hour, with the cut into a replay at the end (the last read);
//   - reading those replays back whole (decompression included).
#include "replay/replay_file.h"
#include "replay/replay_list.h"
#include "replay/replay_recorder.h"
#include "ui/replay_list_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>

using namespace kq;

namespace {
constexpr int kFramesPerMinute = 3600;

QByteArray recording(int frames)
{
    QByteArray out(qsizetype(frames) * kFrameRecordBytes, '\0');
    for (int i = 0; i < frames; ++i) {
        char* r = out.data() + qsizetype(i) * kFrameRecordBytes;
        qToLittleEndian<quint32>(quint32(i), r);
        qToLittleEndian<quint32>(quint32(i * 2654435761U), r + 8);
        r[16] = char(i / 1000);
    }
    return out;
}

QJsonObject header(int i)
{
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("3.4.0")},
                       {QStringLiteral("build"), QStringLiteral("0123456789abcdef")},
                       {QStringLiteral("t"), 1700000000 + i},
                       {QStringLiteral("params"), QStringLiteral(" seed=%1 char1=10 char2=11 rounds=3").arg(i)},
                       {QStringLiteral("p1"), QJsonObject{{QStringLiteral("name"), QStringLiteral("ann")}, {QStringLiteral("char"), i % 43}}},
                       {QStringLiteral("p2"), QJsonObject{{QStringLiteral("name"), QStringLiteral("bob")}, {QStringLiteral("char"), 7}}},
                       {QStringLiteral("side"), 1 + i % 2},
                       {QStringLiteral("winner"), i % 3},
                       {QStringLiteral("ranked"), i % 2 == 0},
                       {QStringLiteral("stage"), -1},
                       {QStringLiteral("frames"), 3 * kFramesPerMinute}};
}

void benchList(const QString& root)
{
    ReplayStore store{root};
    QDir().mkpath(store.dir());
    const QByteArray frames = recording(3 * kFramesPerMinute) + endRecord();
    for (int i = 0; i < 200; ++i) {
        QFile f(store.dir() + QStringLiteral("/2026-01-01_00-%1_ann_vs_bob.kqr").arg(i, 3, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(encodeReplay(1, header(i), frames, {}));
    }
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        const ReplayListing listing = listReplays(store, 200, QStringLiteral("0123456789abcdef"));
        std::printf("list 200 replays (headers, %s cache): %lld ms, %lld rows\n", round == 0 ? "cold-ish" : "warm",
                    static_cast<long long>(t.elapsed()), static_cast<long long>(listing.rows.size()));
    }
    for (int rows : {30, 200}) {
        ReplayListHooks hooks;
        // The page asks for 30 rows; "Show more" adds 30 at a time up to the whole store.
        hooks.list = [&store, rows](int) { return listReplays(store, rows, QStringLiteral("0123456789abcdef")); };
        QElapsedTimer t;
        t.start();
        ReplayListPage page(hooks);
        page.resize(1366, 768);
        page.show();
        QApplication::processEvents();
        std::printf("replay list page with %d rows built and shown: %lld ms\n", rows, static_cast<long long>(t.elapsed()));
    }
}

void benchReader(const QString& root, int minutes)
{
    const int frames = minutes * kFramesPerMinute;
    RecorderHooks hooks;
    hooks.root = root;
    hooks.parkedGameExists = [] { return true; };
    ReplayRecorder recorder;
    recorder.setHooks(hooks);
    QDir().mkpath(root + QStringLiteral("/runs/online_1"));
    const QString out = QDir::fromNativeSeparators(
        recorder.prepareRecording(QStringLiteral(" seed=1 char1=1 char2=2 rounds=3"), header(0), 1));
    {
        QFile f(out);
        f.open(QIODevice::WriteOnly);
        f.write(recording(frames) + endRecord());
    }
    QElapsedTimer t;
    t.start();
    int reads = 0;
    qint64 slowest = 0;
    while (true) {
        QElapsedTimer one;
        one.start();
        if (!recorder.readSpecOut())
            break;
        slowest = std::max(slowest, one.nsecsElapsed());
        ++reads;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double mb = double(frames) * kFrameRecordBytes / (1024.0 * 1024.0);
    // The last read meets the end record and saves the replay; the others only read.
    const double readMs = ms - double(slowest) / 1e6;
    std::printf("stream reader: %d frames (%.1f MiB) in %d reads: %.1f ms reading (%.0f MiB/s), %.1f ms for the last "
                "read with the save\n",
                frames, mb, reads, readMs, mb / (std::max(readMs, 0.001) / 1000.0), double(slowest) / 1e6);

    const QStringList saved = ReplayStore::listFolder(root + QStringLiteral("/replays"));
    if (saved.isEmpty())
        return;
    QElapsedTimer r;
    r.start();
    ReplayContent content;
    const bool ok = readReplay(saved.first(), true, content);
    std::printf("replay reader: a replay of %d minutes (%lld bytes on disk) read whole in %.1f ms (%s)\n", minutes,
                static_cast<long long>(QFileInfo(saved.first()).size()), double(r.nsecsElapsed()) / 1e6,
                ok ? "ok" : "FAILED");
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir list, match, hour;
    benchList(list.path());
    // A long match, then an hour: the save at the end (zlib level 9) is the slow step.
    benchReader(match.path(), 3);
    benchReader(hour.path(), 60);
    return 0;
}
