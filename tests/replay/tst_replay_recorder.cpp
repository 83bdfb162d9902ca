// SPDX-License-Identifier: MIT
// The recording: a spectator stream with its marks and hashes, as the game writes it, cut into
// one replay per match of a set; short matches, a game that dies without an end record, marks
// out of order and a recording left open when the next match starts.
#include "core/logs.h"
#include "replay/replay_file.h"
#include "replay/replay_recorder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kq;

namespace {

/// Writes a spectator stream the way the game does: frames, a hash every 60 frames, marks.
struct FakeGame
{
    // Stream path the recorder handed out; the hash and marks streams sit beside it under the
    // .hash and .marks suffixes.
    QString path;
    // Number of the next frame to write, so numbers keep rising across calls and mark(kind) can
    // place a mark right after the last frame.
    quint32 next = 0;

    // Appends on every call, so the recorder reads a stream that grows between its reads, as with
    // the running game.
    void append(const QString& file, const QByteArray& bytes) const
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write(bytes);
    }
    void frames(int count)
    {
        QByteArray out;
        QByteArray hashes;
        // Each frame record carries its number little-endian in its first four bytes, the rest
        // zero. A hash record with the same number is added whenever the number is a multiple of
        // 60, so frames 0 to 729 give 13 hashes.
        for (int i = 0; i < count; ++i, ++next) {
            QByteArray r(kFrameRecordBytes, '\0');
            qToLittleEndian<quint32>(next, r.data());
            out += r;
            if (next % 60 == 0) {
                QByteArray h(kHashRecordBytes, '\0');
                qToLittleEndian<quint32>(next, h.data());
                hashes += h;
            }
        }
        append(path, out);
        append(path + QStringLiteral(".hash"), hashes);
    }
    // Mark layout, all little-endian: kind at 0, frame at 4, lcg at 8, crt at 12 and the state
    // flag at 16. With the flag set, bytes 20 to 55 are filled with 0xAB, which reappears as the
    // zelt header value.
    void mark(int kind, quint32 frame, qint32 lcg = 7, qint32 crt = 9, bool state = false)
    {
        QByteArray m(kMarkBytes, '\0');
        qToLittleEndian<qint32>(kind, m.data());
        qToLittleEndian<quint32>(frame, m.data() + 4);
        qToLittleEndian<qint32>(lcg, m.data() + 8);
        qToLittleEndian<qint32>(crt, m.data() + 12);
        qToLittleEndian<quint32>(state ? 1U : 0U, m.data() + 16);
        if (state)
            m.replace(20, 36, QByteArray(36, char(0xAB)));
        append(path + QStringLiteral(".marks"), m);
    }
    void mark(int kind) { mark(kind, next); }
    void end() const { append(path, endRecord()); }
};

// p1's name holds a space and a slash; the saved file names show it as Ann_B_C.
QJsonObject match(const QString& id, const QString& p1 = QStringLiteral("Ann B/C"), const QString& p2 = QStringLiteral("Bob"))
{
    return QJsonObject{{QStringLiteral("match_id"), id},
                       {QStringLiteral("ranked"), true},
                       {QStringLiteral("stage"), 4},
                       {QStringLiteral("p1"), QJsonObject{{QStringLiteral("name"), p1}, {QStringLiteral("char"), 3}}},
                       {QStringLiteral("p2"), QJsonObject{{QStringLiteral("name"), p2}, {QStringLiteral("char"), 7}}}};
}

} // namespace

class ReplayRecorderTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    // Moves one second on each now() call, so each saved replay gets a later time than the one
    // before; the newest-first order of saved() relies on that.
    QDateTime m_now;
    QString m_log;
    // Returned by the newestMatch hook: the server's newest match and its params. It stays empty
    // until the set test fills it for the rematch.
    std::optional<std::pair<QJsonObject, QString>> m_newest;
    int m_listChanges = 0;

    // Rebuilds the hooks for instance 1 with a parked game always present and a fixed build hash,
    // then clears the replays folder and the run log. The background flag chooses whether saves
    // run on a worker.
    void setUp(ReplayRecorder& r, bool background = false)
    {
        RecorderHooks hooks;
        hooks.saveInBackground = background;
        hooks.listChanged = [this] { ++m_listChanges; };
        m_listChanges = 0;
        hooks.root = m_tmp.path();
        hooks.instance = 1;
        hooks.parkedGameExists = [] { return true; };
        hooks.buildHash = [] { return QStringLiteral("0123456789abcdef"); };
        hooks.now = [this] {
            m_now = m_now.addSecs(1);
            return m_now;
        };
        hooks.newestMatch = [this] { return m_newest; };
        r.setHooks(hooks);
        QDir().mkpath(m_tmp.path() + QStringLiteral("/runs/online_1"));
        QDir(m_tmp.path() + QStringLiteral("/replays")).removeRecursively();
        // The log in runs/online_1 is removed and the run log pointed at it again, so log() sees
        // only this test's lines.
        m_log = m_tmp.path() + QStringLiteral("/runs/online_1/torvak.log");
        QFile::remove(m_log);
        RunLog::setPath(m_log);
    }
    QStringList saved() const { return ReplayStore::listFolder(m_tmp.path() + QStringLiteral("/replays")); }
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Reads a saved replay with its frames; on failure it only warns and returns the empty
    // content, so the comparisons that follow fail instead.
    static ReplayContent read(const QString& path)
    {
        ReplayContent c;
        if (!readReplay(path, true, c))
            qWarning("unreadable: %s", qPrintable(path));
        return c;
    }
    /// Reads what the game wrote; saves on the worker are waited for.
    static void readAll(ReplayRecorder& r)
    {
        // readSpecOut returns true while there was something to read, so this drains the fake
        // game's output in at most 100 reads. It then waits for worker saves, so they are on disk
        // before saved() is checked.
        for (int i = 0; i < 100 && r.readSpecOut(); ++i) {
        }
        r.waitForSaves();
    }

private slots:
    void initTestCase() { m_now = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0)); }

    void aSetOfThreeMatchesInOneGame_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("saved in the call") << false;
        QTest::newRow("saved on the worker") << true;
    }

    void aSetOfThreeMatchesInOneGame()
    {
        QFETCH(bool, background);
        ReplayRecorder r;
        setUp(r, background);
        // prepareRecording returns the stream path in native form; FakeGame keeps it with forward
        // slashes.
        const QString out = r.prepareRecording(QStringLiteral(" seed=42 char1=6 char2=13 rounds=1"), match(QStringLiteral("m1")), 2);
        FakeGame g{QDir::fromNativeSeparators(out)};
        // Frames 0 to 29, then the start mark at 30, frames 30 to 729, the end mark at 730, and 40
        // more frames (730 to 769) that still belong to no later match.
        g.frames(30);
        g.mark(1);
        g.frames(700);
        g.mark(2);
        g.frames(40);
        // Winner of the first match, which the replay takes when it is saved.
        r.setLastWinner(1);
        readAll(r);
        QVERIFY(saved().isEmpty()); // the first match could still go on

        // The rematch: the server's newest match, same players, another seed and a promotion.
        QJsonObject second = match(QStringLiteral("m2"));
        second.insert(QStringLiteral("promo"), 2);
        // The rematch's params bring seed 99 and rank1=3; only rank1 reaches the saved header.
        m_newest = std::make_pair(second, QStringLiteral(" seed=99 char1=6 char2=13 rounds=1 rank1=3"));
        // The rematch starts at frame 770 with lcg -3, crt 4 and the state bytes; this start is
        // what closes and saves the first match.
        g.mark(1, g.next, -3, 4, true);
        g.frames(800);
        g.mark(2);
        readAll(r);
        QCOMPARE(saved().size(), 1);
        // Winner 2 is set before the third start, which saves the second match.
        r.setLastWinner(2);
        g.frames(10);
        // The third start at frame 1580 has no state, so the third replay gets no zelt.
        g.mark(1, g.next, 11, 12);
        g.frames(650);
        g.mark(2);
        g.frames(20);
        readAll(r);
        QCOMPARE(saved().size(), 2);
        // Winner 0 goes to the third match, saved when the end record arrives.
        r.setLastWinner(0);
        g.end();
        readAll(r);
        QVERIFY(!r.recording());
        // Once the end record is read, the stream and marks files are removed.
        QVERIFY(!QFile::exists(g.path));
        QVERIFY(!QFile::exists(g.path + QStringLiteral(".marks")));

        const QStringList files = saved();
        QCOMPARE(files.size(), 3);
        // Newest first: match 3, 2, 1.
        QVERIFY(files.at(0).endsWith(QStringLiteral("_Ann_B_C_vs_Bob_m3.kqr")));
        QVERIFY(files.at(1).endsWith(QStringLiteral("_Ann_B_C_vs_Bob_m2.kqr")));
        QVERIFY(files.at(2).endsWith(QStringLiteral("_Ann_B_C_vs_Bob.kqr")));

        const ReplayContent first = read(files.at(2));
        QCOMPARE(first.version, 1U);
        QCOMPARE(first.frames.size(), (30 + 700 + 1) * kFrameRecordBytes); // from the recording's start
        QVERIFY(isEndRecord(first.frames.constData() + first.frames.size() - kFrameRecordBytes));
        // Only start mark to end mark counts: 730 - 30 = 700, although the 30 lead-in frames are
        // in the blob.
        QCOMPARE(first.header.value(QStringLiteral("frames")).toInt(), 700);
        QCOMPARE(first.header.value(QStringLiteral("winner")).toInt(), 1);
        QCOMPARE(first.header.value(QStringLiteral("side")).toInt(), 2);
        QCOMPARE(first.header.value(QStringLiteral("stage")).toInt(), 4);
        QVERIFY(first.header.value(QStringLiteral("ranked")).toBool());
        QCOMPARE(first.header.value(QStringLiteral("build")).toString(), QStringLiteral("0123456789abcdef"));
        QVERIFY(!first.header.contains(QStringLiteral("join")));
        QCOMPARE(first.hashes.size(), 13 * kHashRecordBytes); // frames 0, 60, ... 720

        const ReplayContent second_ = read(files.at(1));
        QCOMPARE(second_.version, 2U);
        QCOMPARE(second_.header.value(QStringLiteral("match")).toInt(), 2);
        // join is the rematch's start frame 770, which is also the number in its first frame
        // record.
        QCOMPARE(second_.header.value(QStringLiteral("join")).toInt(), 770);
        QCOMPARE(second_.header.value(QStringLiteral("lcg")).toInt(), -3);
        QCOMPARE(second_.header.value(QStringLiteral("crt")).toInt(), 4);
        // 36 bytes of 0xAB written as hex give "ab" 36 times, 72 characters.
        QCOMPARE(second_.header.value(QStringLiteral("zelt")).toString(), QString(72 / 2, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("ab")));
        QCOMPARE(second_.header.value(QStringLiteral("frames")).toInt(), 800);
        QCOMPARE(second_.header.value(QStringLiteral("winner")).toInt(), 2);
        // The seed stays 42 from the recording, not 99 from the newest match; rank1=3 comes from
        // the newest params and promo=2 from its match object.
        QCOMPARE(second_.header.value(QStringLiteral("params")).toString(),
                 QStringLiteral(" seed=42 char1=6 char2=13 rounds=1 rank1=3 promo=2"));
        QCOMPARE(quint32(qFromLittleEndian<quint32>(second_.frames.constData())), 770U);

        const ReplayContent third = read(files.at(0));
        QCOMPARE(third.version, 2U);
        QCOMPARE(third.header.value(QStringLiteral("match")).toInt(), 3);
        QVERIFY(!third.header.contains(QStringLiteral("zelt")));
        // 2230 - 1580 = 650 frames, enough to be saved.
        QCOMPARE(third.header.value(QStringLiteral("frames")).toInt(), 650);
        QCOMPARE(third.header.value(QStringLiteral("winner")).toInt(), 0);
        QVERIFY(log().contains(QStringLiteral("replay saved: ") + QFileInfo(files.at(0)).fileName() +
                               QStringLiteral(" (match 3, 650 frames)")));
    }

    void aShortMatchIsNotSaved()
    {
        ReplayRecorder r;
        setUp(r);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), match(QStringLiteral("s")), 1))};
        g.mark(1);
        // 599 frames between the marks is too short; the third match above kept 650, so the limit
        // lies between 600 and 650.
        g.frames(599);
        g.mark(2);
        g.end();
        readAll(r);
        QVERIFY(saved().isEmpty());
        QVERIFY(log().contains(QStringLiteral("replay of match 1 not saved: 599 frames")));

        // No parameters: not saved either, and the log says why.
        FakeGame h{QDir::fromNativeSeparators(r.prepareRecording(QString(), match(QStringLiteral("t")), 1))};
        h.frames(700);
        h.end();
        readAll(r);
        QVERIFY(saved().isEmpty());
        QVERIFY(log().contains(QStringLiteral("replay of match 1 not saved: 700 frames, no match parameters")));
    }

    void aGameThatDiesStillLeavesAReplay()
    {
        ReplayRecorder r;
        setUp(r);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), match(QStringLiteral("d")), 1))};
        g.frames(900); // no marks, no end record: the game died
        readAll(r);
        QVERIFY(saved().isEmpty());
        // finishRecording saves what the dead game wrote and closes it with an end record: 901
        // records, 900 of them counted, since without marks the whole stream counts.
        r.finishRecording();
        QVERIFY(!r.recording());
        const QStringList files = saved();
        QCOMPARE(files.size(), 1);
        const ReplayContent c = read(files.first());
        QCOMPARE(c.version, 1U);
        QCOMPARE(c.frames.size(), 901 * kFrameRecordBytes);
        QCOMPARE(c.frames.right(kFrameRecordBytes), endRecord());
        QCOMPARE(c.header.value(QStringLiteral("frames")).toInt(), 900);
    }

    void anOpenRecordingIsFinishedWhenTheNextStarts()
    {
        ReplayRecorder r;
        setUp(r);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), match(QStringLiteral("a")), 1))};
        g.frames(650);
        readAll(r);
        // Starting a new recording while one is open saves the 650 frames already read first, then
        // records again.
        r.prepareRecording(QStringLiteral(" seed=2"), match(QStringLiteral("b")), 1);
        QCOMPARE(saved().size(), 1);
        QVERIFY(r.recording());
    }

    void marksOutOfOrder()
    {
        // A start behind the previous one, an end before its start, a start past the frames.
        QList<MatchMark> marks;
        auto add = [&marks](int kind, quint32 frame) {
            MatchMark m;
            m.kind = kind;
            m.frame = frame;
            marks.append(m);
        };
        add(1, 1000);
        add(2, 5);
        add(1, 200);
        add(1, 4000000000U);
        // A start behind the previous one, an end before its start and a start past frame 3000
        // must give no cut that runs backwards or past 3000.
        const QList<ReplayCut> cuts = planCuts(marks, 0, 3000, true);
        for (const ReplayCut& c : cuts) {
            QVERIFY(c.endFrame >= c.firstFrame);
            QVERIFY(c.endFrame <= 3000);
        }
        QCOMPARE(cuts.size(), 1); // the next waits for frames that never come
        QCOMPARE(cuts.at(0).endFrame, cuts.at(0).firstFrame);

        // Through the recorder: nothing crashes, nothing empty is written.
        ReplayRecorder r;
        setUp(r);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), match(QStringLiteral("o")), 1))};
        g.frames(700);
        g.mark(1, 650);
        g.mark(2, 10);
        g.mark(1, 20);
        // An unknown kind -7 at the largest frame number.
        g.mark(-7, 0xFFFFFFFFU);
        g.end();
        readAll(r);
        for (const QString& f : saved())
            QCOMPARE(read(f).frames.size() % kFrameRecordBytes, 0);
    }

    void readsAreCapped()
    {
        ReplayRecorder r;
        setUp(r);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), match(QStringLiteral("c")), 1))};
        // 8197 frames plus the end record make 8198 records; exactly three reads report data, so
        // one read does not take them all, and the replay is saved after the third.
        g.frames(4096 * 2 + 5);
        g.end();
        int reads = 0;
        while (r.readSpecOut())
            ++reads;
        QCOMPARE(reads, 3);
        QCOMPARE(saved().size(), 1);
    }

    void specUpload()
    {
        ReplayRecorder r;
        setUp(r);
        QList<std::pair<qint64, int>> sent;
        // Fresh hooks with only root and upload replace the ones setUp gave.
        RecorderHooks hooks;
        hooks.root = m_tmp.path();
        hooks.upload = [&sent](const QString& id, qint64 from, const QByteArray& records) {
            QCOMPARE(id, QStringLiteral("u"));
            sent.append({from, int(records.size() / kFrameRecordBytes)});
        };
        r.setHooks(hooks);
        QJsonObject m = match(QStringLiteral("u"));
        // With spec set, the recorder passes new records to upload as it reads them.
        m.insert(QStringLiteral("spec"), true);
        FakeGame g{QDir::fromNativeSeparators(r.prepareRecording(QStringLiteral(" seed=1"), m, 1))};
        g.frames(10);
        QVERIFY(r.readSpecOut());
        g.frames(5);
        QVERIFY(r.readSpecOut());
        // Each upload gives the index of its first record and the record count: records 0 to 9,
        // then 10 to 14.
        QCOMPARE(sent, (QList<std::pair<qint64, int>>{{0, 10}, {10, 5}}));
        // Finishes the recording so it is not left open.
        r.finishRecording();
    }
};

QTEST_GUILESS_MAIN(ReplayRecorderTest)
#include "tst_replay_recorder.moc"
