// SPDX-License-Identifier: MIT
// The replay file: what the writer produces reads back, and every way a file can lie about its
// lengths is refused before anything is allocated for it.
#include "replay/replay_file.h"
#include "replay/replay_list.h"
#include "replay/replay_store.h"
#include "replay/replay_watch.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace kq;

namespace {
// Each record has its index in little-endian in the first four bytes and zeros after it, so a
// read-back in the wrong order or shape compares unequal. The list ends with endRecord().
QByteArray frames(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray r(kFrameRecordBytes, '\0');
        qToLittleEndian<quint32>(quint32(i), r.data());
        out += r;
    }
    return out + endRecord();
}

// A minimal header. Params starts with a space because watchStart expects it appended as-is after
// the fixed start of the command.
QJsonObject header()
{
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("3.4.0")},
                       {QStringLiteral("params"), QStringLiteral(" seed=42 char1=10 char2=11 rounds=3")},
                       {QStringLiteral("side"), 1},
                       {QStringLiteral("winner"), 1}};
}

// Lengths and the version in the file are big-endian 32-bit values.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

/// A file assembled by hand: magic, version, header and two raw (already compressed) blobs.
QByteArray assemble(quint32 version, const QByteArray& json, const QByteArray& framesBlob, const QByteArray& hashBlob)
{
    // Layout: "KQRP", version, then three length-prefixed sections for the JSON header, the frames
    // blob and the hash blob.
    return QByteArray("KQRP") + be32(version) + be32(quint32(json.size())) + json + be32(quint32(framesBlob.size())) +
           framesBlob + be32(quint32(hashBlob.size())) + hashBlob;
}

// A failing QVERIFY here returns from this helper only, so the calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class ReplayFileTest : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip()
    {
        // Three hash records of filler next to 700 frames, enough that both blobs hold real data.
        const QByteArray hashes(3 * kHashRecordBytes, 'h');
        const QByteArray bytes = encodeReplay(2, header(), frames(700), hashes);
        QCOMPARE(bytes.left(4), QByteArray("KQRP"));
        // The version sits big-endian right after the four magic bytes.
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 4), 2U);
        ReplayContent c;
        QVERIFY(readReplayBytes(bytes, true, c));
        QCOMPARE(c.version, 2U);
        QCOMPARE(c.header, header());
        QCOMPARE(c.frames, frames(700));
        QCOMPARE(c.hashes, hashes);
        // The header alone, without touching the blobs.
        ReplayContent head;
        // 12 bytes cover magic, version and header length, so this cut ends right after the JSON.
        // With false, the reader must accept it without any blobs.
        QVERIFY(readReplayBytes(bytes.left(12 + int(qFromBigEndian<quint32>(bytes.constData() + 8))), false, head));
        QCOMPARE(head.header, header());
        // An empty input is four zero bytes.
        QCOMPARE(compressBlob({}), QByteArray(4, '\0'));
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray json = QJsonDocument(header()).toJson(QJsonDocument::Compact);
        const QByteArray good = compressBlob(frames(10));
        // Every row must be refused with the blobs read; the versions accepted elsewhere are 1 and
        // 2.
        QTest::newRow("magic") << QByteArray("KQRX") + encodeReplay(1, header(), frames(10), {}).mid(4);
        QTest::newRow("version 3") << assemble(3, json, good, {});
        QTest::newRow("version 0") << assemble(0, json, good, {});
        // The header must parse as a JSON object that is not empty.
        QTest::newRow("header not an object") << assemble(1, "[1,2]", good, {});
        QTest::newRow("header empty object") << assemble(1, "{}", good, {});
        QTest::newRow("header not json") << assemble(1, "{\"a\":", good, {});
        // Frames that decompress to 27 bytes, or to nothing, are refused.
        QTest::newRow("27 bytes of frames") << assemble(1, json, compressBlob(QByteArray(27, 'x')), {});
        QTest::newRow("no frames") << assemble(1, json, compressBlob({}), {});
        // Both blob lengths claim 0xFFFFFFFF with no data after them.
        QTest::newRow("absent frames") << QByteArray("KQRP") + be32(1) + be32(quint32(json.size())) + json +
                                              be32(0xFFFFFFFFU) + be32(0xFFFFFFFFU);
        // Lengths that run past the end of the file.
        QTest::newRow("header length past the end") << QByteArray("KQRP") + be32(1) + be32(0x7FFFFFF0U) + json;
        QTest::newRow("frames length past the end")
            << QByteArray("KQRP") + be32(1) + be32(quint32(json.size())) + json + be32(0x40000000U) + good;
        // Cutting 3 bytes leaves the hash section shorter than its length prefix.
        QTest::newRow("truncated hashes") << assemble(1, json, good, compressBlob(QByteArray(32, 'h'))).chopped(3);
        // A small blob that claims a huge size: refused without allocating it.
        QByteArray giant = be32(0xFFFFFFF0U) + good.mid(4);
        QTest::newRow("giant claimed size") << assemble(1, json, giant, {});
        // A stream that gives more (or less) than it claims.
        QByteArray more = be32(28) + good.mid(4);
        QTest::newRow("stream longer than claimed") << assemble(1, json, more, {});
        // The claim is 28 bytes more than the stream gives.
        QByteArray less = be32(quint32(frames(10).size() + 28)) + good.mid(4);
        QTest::newRow("stream shorter than claimed") << assemble(1, json, less, {});
        // Too short to hold the 4-byte size prefix.
        QTest::newRow("blob of 3 bytes") << assemble(1, json, QByteArray(3, 'a'), {});
        // A claimed size of 56 followed by 20 bytes that are not a valid stream.
        QTest::newRow("garbage stream") << assemble(1, json, be32(56) + QByteArray(20, 'z'), {});
        QTest::newRow("truncated magic") << QByteArray("KQ");
    }

    void damaged()
    {
        QFETCH(QByteArray, bytes);
        ReplayContent c;
        QVERIFY(!readReplayBytes(bytes, true, c));
    }

    void watchStart_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("tail"); // empty: refused as damaged
        // The expected line when nothing is refused: watch path, replay=1, the side from the
        // header, then the header's params.
        const QString base = QStringLiteral("start watch=/r/replay_in.bin replay=1 replayside=1 seed=42 char1=10 "
                                            "char2=11 rounds=3");
        QTest::newRow("version 1") << QJsonObject{} << base;
        QTest::newRow("side 2") << QJsonObject{{QStringLiteral("side"), 2}}
                                << QString(base).replace(QStringLiteral("replayside=1"), QStringLiteral("replayside=2"));
        // A side of 0, or a side given as text, falls back to replayside=1.
        QTest::newRow("side 0") << QJsonObject{{QStringLiteral("side"), 0}} << base;
        QTest::newRow("side text") << QJsonObject{{QStringLiteral("side"), QStringLiteral("2")}} << base;
        // Version-2 fields become replayjoin, replaylcg and replaycrt, in that order; lcg may be
        // negative.
        const QJsonObject join{{QStringLiteral("join"), 1400}, {QStringLiteral("lcg"), -5}, {QStringLiteral("crt"), 2}};
        QTest::newRow("version 2 without a state block")
            << join << base + QStringLiteral(" replayjoin=1400 replaylcg=-5 replaycrt=2");
        // A 72-character state block of lower-case letters is passed on as replayzelt.
        QJsonObject zelt = join;
        zelt.insert(QStringLiteral("zelt"), QString(72, QLatin1Char('a')));
        QTest::newRow("version 2 with a state block")
            << zelt << base + QStringLiteral(" replayjoin=1400 replaylcg=-5 replaycrt=2 replayzelt=") + QString(72, QLatin1Char('a'));
        // Builds a one-key object that overrides that key of the base header.
        auto bad = [](const char* key, const QJsonValue& v) { return QJsonObject{{QLatin1String(key), v}}; };
        // Params are refused if they hold any of the following: a specout or second watch key, a
        // line break, a carriage return or other control character, a quote, a bare word, a
        // repeated key, a slash in a value, or nothing at all. Params that are not text are
        // refused too.
        QTest::newRow("injected key") << bad("params", QStringLiteral(" seed=1 specout=/etc/passwd")) << QString();
        QTest::newRow("second watch") << bad("params", QStringLiteral(" seed=1 watch=/tmp/x")) << QString();
        QTest::newRow("line break") << bad("params", QStringLiteral(" seed=1\nquit")) << QString();
        QTest::newRow("carriage return") << bad("params", QStringLiteral(" seed=1\rquit")) << QString();
        QTest::newRow("control char") << bad("params", QStringLiteral(" seed=1\x01")) << QString();
        QTest::newRow("quoted value") << bad("params", QStringLiteral(" seed=\"1 quit\"")) << QString();
        QTest::newRow("bare word") << bad("params", QStringLiteral(" seed=1 quit")) << QString();
        QTest::newRow("repeated key") << bad("params", QStringLiteral(" seed=1 seed=2")) << QString();
        QTest::newRow("empty params") << bad("params", QString()) << QString();
        QTest::newRow("params not text") << bad("params", 5) << QString();
        QTest::newRow("value with a slash") << bad("params", QStringLiteral(" seed=1 stage=../x")) << QString();
        // join must be a whole number of at least 0; lcg must be a number; crt must be present and
        // no larger than the rows allow. Each row starts again from join.
        QJsonObject j = join;
        j.insert(QStringLiteral("join"), 1.5);
        QTest::newRow("fractional join") << j << QString();
        j = join;
        j.insert(QStringLiteral("join"), -1);
        QTest::newRow("negative join") << j << QString();
        j = join;
        j.insert(QStringLiteral("lcg"), QStringLiteral("5 quit"));
        QTest::newRow("lcg text") << j << QString();
        j = join;
        j.remove(QStringLiteral("crt"));
        QTest::newRow("crt missing") << j << QString();
        j = join;
        j.insert(QStringLiteral("crt"), 3e10);
        QTest::newRow("crt too large") << j << QString();
        j = join;
        // The zelt rows reuse j, and each insert overwrites the previous zelt. Only exactly 72
        // lower-case characters pass; 71 characters, a blank or upper case are refused.
        j.insert(QStringLiteral("zelt"), QString(71, QLatin1Char('a')));
        QTest::newRow("zelt short") << j << QString();
        j.insert(QStringLiteral("zelt"), QString(70, QLatin1Char('a')) + QStringLiteral(" q"));
        QTest::newRow("zelt with a blank") << j << QString();
        j.insert(QStringLiteral("zelt"), QString(72, QLatin1Char('A')));
        QTest::newRow("zelt upper case") << j << QString();
    }

    void watchStart()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, tail);
        QJsonObject h = header();
        // Keys in extra replace the header's own, which is how a row changes side or params.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            h.insert(it.key(), it.value());
        const auto command = replayWatchStart(h, QStringLiteral("/r/replay_in.bin"));
        if (tail.isEmpty()) {
            QVERIFY(!command);
            return;
        }
        QVERIFY(command);
        QCOMPARE(command->toLine(), tail);
        // replayjoin appears in the command only when the header has a join.
        QVERIFY(!tail.contains(QStringLiteral("replayjoin")) || h.contains(QStringLiteral("join")));
    }

    void watchStartQuotesAPathWithABlank()
    {
        // A path containing a blank must be quoted in the watch= value, so the command still
        // splits into the right fields.
        const auto command = replayWatchStart(header(), QStringLiteral("/My Games/runs/online_1/replay_in.bin"));
        QVERIFY(command);
        QVERIFY(command->toLine().startsWith(QStringLiteral("start watch=\"/My Games/runs/online_1/replay_in.bin\" ")));
    }

    void rowsAndNames()
    {
        // Blanks and slashes in names become underscores. The opponent's name is cut to its first
        // 15 characters (18 become 15). The timestamp reads year-month-day_hour-minute-second.
        QCOMPARE(replayFileName(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("a b/c"),
                                QStringLiteral("ABCDEFGHIJKLMNOPQR"), 0),
                 QStringLiteral("2026-01-02_03-04-05_a_b_c_vs_ABCDEFGHIJKLMNO.kqr"));
        // A non-zero last argument adds an _m suffix with that number before the extension.
        QCOMPARE(replayFileName(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("x"), QStringLiteral("y"), 3),
                 QStringLiteral("2026-01-02_03-04-05_x_vs_y_m3.kqr"));
        // Only integer indexes from 0 to 42 map to a name. The index is shown plus one with two
        // digits (0 gives 01, 42 gives 43). Out-of-range numbers and numeric text give "?".
        QCOMPARE(fighterDisplayName(-1), QStringLiteral("?"));
        QCOMPARE(fighterDisplayName(43), QStringLiteral("?"));
        QCOMPARE(fighterDisplayName(-2147483648.0), QStringLiteral("?"));
        QCOMPARE(fighterDisplayName(QStringLiteral("3")), QStringLiteral("?"));
        QCOMPARE(fighterDisplayName(0), QStringLiteral("Fighter 01"));
        QCOMPARE(fighterDisplayName(42), QStringLiteral("Fighter 43"));

        // Side 2 and winner 2 make a win. The own fighter (p2, index 5) is listed first, and p1's
        // out-of-range 50 shows as "?". Control characters vanish from the opponent's name and the
        // version, but the angle brackets stay.
        QJsonObject h = header();
        h.insert(QStringLiteral("side"), 2);
        h.insert(QStringLiteral("winner"), 2);
        h.insert(QStringLiteral("build"), QStringLiteral("abc"));
        h.insert(QStringLiteral("version"), QStringLiteral("<b>9</b>\n\x07"));
        h.insert(QStringLiteral("p1"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Bo\nb")}, {QStringLiteral("char"), 50}});
        h.insert(QStringLiteral("p2"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Me")}, {QStringLiteral("char"), 5}});
        const ReplayRow row = replayRow(QStringLiteral("/x.kqr"), false, h, QStringLiteral("def"));
        QCOMPARE(row.result, QStringLiteral("WIN"));
        QCOMPARE(row.resultColour, QStringLiteral("#3FB950"));
        QCOMPARE(row.fighters, QStringLiteral("Fighter 06  vs  ?"));
        QCOMPARE(row.opponent, QStringLiteral("vs Bob"));
        // The version chip shows because the header's build "abc" differs from "def". With a
        // matching build the chip is empty.
        QCOMPARE(row.versionChip, QStringLiteral("v<b>9</b>"));
        h.insert(QStringLiteral("winner"), -1);
        // A winner of -1 gives a dash instead of a result.
        QCOMPARE(replayRow({}, false, h, QStringLiteral("abc")).result, QStringLiteral("–"));
        QVERIFY(replayRow({}, false, h, QStringLiteral("abc")).versionChip.isEmpty());
        h.insert(QStringLiteral("winner"), 1);
        // Winner 1 against side 2 is a loss, with the loss colour.
        QCOMPARE(replayRow({}, false, h, {}).resultColour, QStringLiteral("#D33030"));
    }

    void storePrunesAndKeeps()
    {
        QTemporaryDir tmp;
        ReplayStore store{tmp.path()};
        QVERIFY(QDir().mkpath(store.keptDir()));
        const QByteArray replay = encodeReplay(1, header(), frames(1), {});
        // The zero-padded index makes name order match age order, so _000 is the oldest of the
        // 203.
        for (int i = 0; i < 203; ++i)
            writeFile(store.dir() + QStringLiteral("/2026-01-01_00-00-00_%1.kqr").arg(i, 3, 10, QLatin1Char('0')), replay);
        for (int i = 0; i < 5; ++i)
            writeFile(store.keptDir() + QStringLiteral("/2025-01-01_00-00-00_%1.kqr").arg(i), replay);
        writeFile(store.dir() + QStringLiteral("/notes.txt"), "x");
        // Pruning keeps 200 files, so 3 go. Files in the starred folder and files that are not
        // .kqr are not counted.
        QCOMPARE(store.prune(), 3);
        const QStringList left = ReplayStore::listFolder(store.dir());
        QCOMPARE(left.size(), 200);
        // The oldest names went; the starred ones and other files stay.
        QVERIFY(left.last().endsWith(QStringLiteral("_003.kqr")));
        QCOMPARE(ReplayStore::listFolder(store.keptDir()).size(), 5);
        QVERIFY(QFile::exists(store.dir() + QStringLiteral("/notes.txt")));

        // The list: starred first, then the rest, up to the limit; unreadable files skipped.
        writeFile(store.dir() + QStringLiteral("/2027-01-01_00-00-00_bad.kqr"), "KQRPjunk");
        ReplayListing listing = listReplays(store, 30, QString());
        QCOMPARE(listing.rows.size(), 30);
        QVERIFY(listing.rows.first().starred);
        QVERIFY(!listing.rows.at(5).starred);
        // 206 files in all: 5 starred, 200 kept and the bad one. Filling 30 rows looked at 31 of
        // them, since the bad file was skipped, leaving 175.
        QCOMPARE(listing.leftOver, 206 - 31); // the unreadable file was looked at and skipped
        listing = listReplays(store, 1000, QString());
        // With a high limit every readable file is listed: 5 starred and 200 regular.
        QCOMPARE(listing.rows.size(), 205);
        QCOMPARE(listing.leftOver, 0);

        // Starring moves the file and back.
        const QString path = left.first();
        // Starring moves the file into the starred folder and returns its new path; unstarring
        // returns the original path. A missing file gives an empty path.
        const QString kept = store.toggleStar(path);
        QVERIFY(!kept.isEmpty());
        QVERIFY(store.isStarred(kept));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store.toggleStar(kept), path);
        QVERIFY(store.toggleStar(store.dir() + QStringLiteral("/missing.kqr")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ReplayFileTest)
#include "tst_replay_file.moc"
