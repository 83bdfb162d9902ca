// SPDX-License-Identifier: MIT
// The server's transcript file: what a line that is not JSON leaves behind, big messages, the
// file's rights, rotation by size, and a flood that must not block the writer's caller.
#include "transcript.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace kq::server;

// Each private slot is one test that QTest runs in declaration order, with init() before each one;
// the helpers read files from the temporary directory that every test writes into.
class TestTranscript : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, so a test never sees files left by the one before it.
    void init();
    void malformedLinesLeaveNoSecrets_data();
    void malformedLinesLeaveNoSecrets();
    void bigMessagesAreSummed();
    void fileIsPrivate();
    void rotatesBySize();
    void floodIsWrittenWholeOrCounted();

private:
    QByteArray readAll(const QString& name);
    QList<QJsonObject> lines(const QString& name);

    // One directory serves the whole test object. It is created once and removed only when the
    // object is destroyed, so init() must empty it by hand.
    QTemporaryDir m_dir;
};

void TestTranscript::init()
{
    QVERIFY(m_dir.isValid());
    // Removes only plain files. rotatesBySize compares the full directory listing, so rotated
    // files left by an earlier test would break it.
    for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(name));
}

QByteArray TestTranscript::readAll(const QString& name)
{
    QFile file(m_dir.filePath(name));
    // A missing file gives an empty array, so lines() returns an empty list and the size checks
    // fail instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QJsonObject> TestTranscript::lines(const QString& name)
{
    QList<QJsonObject> result;
    // The final newline leaves an empty last piece, which is skipped. A piece that is not a JSON
    // object becomes an empty QJsonObject, and floodIsWrittenWholeOrCounted counts on that to
    // catch half-written lines.
    for (const QByteArray& line : readAll(name).split('\n')) {
        if (!line.isEmpty())
            result << QJsonDocument::fromJson(line).object();
    }
    return result;
}

// Every row carries the same secret, "hunter22", so one search of the raw file covers all the ways
// a line can fail to parse.
void TestTranscript::malformedLinesLeaveNoSecrets_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("missing brace") << QByteArray(R"({"t":"login","name":"a","password":"hunter22")");
    // The \xff byte inside the name is not valid UTF-8, although the JSON structure itself is
    // complete.
    QTest::newRow("invalid UTF-8") << QByteArray(
        "{\"t\":\"login\",\"name\":\"a\xff\",\"password\":\"hunter22\"}");
    QTest::newRow("token in an array") << QByteArray(R"([{"session":"hunter22"}])");
    QTest::newRow("plain text") << QByteArray("PASS hunter22");
}

void TestTranscript::malformedLinesLeaveNoSecrets()
{
    QFETCH(QByteArray, line);
    {
        Transcript transcript;
        QVERIFY(transcript.open(m_dir.filePath("t.jsonl"), nullptr));
        transcript.badLine(7, line);
    }
    const QByteArray all = readAll("t.jsonl");
    // Searches the raw bytes, not the parsed fields, so the secret may not survive in any form. On
    // failure the message shows the whole file.
    QVERIFY2(!all.contains("hunter22"), all.constData());
    const QList<QJsonObject> entries = lines("t.jsonl");
    QCOMPARE(entries.size(), 1);
    // The entry keeps only the line's length, its fingerprint and the connection number 7 passed
    // to badLine.
    QCOMPARE(entries[0].value("bytes").toInt(), line.size());
    QCOMPARE(entries[0].value("bad").toString(), lineFingerprint(line));
    QCOMPARE(entries[0].value("conn").toInt(), 7);
}

void TestTranscript::bigMessagesAreSummed()
{
    QJsonObject data;
    // Each pair such as "k500":"value-500" takes about 19 bytes, so the 1000 pairs pass the
    // 10000-byte check below.
    for (int i = 0; i < 1000; ++i)
        data.insert(QStringLiteral("k%1").arg(i), QStringLiteral("value-%1").arg(i));
    {
        Transcript transcript;
        QVERIFY(transcript.open(m_dir.filePath("t.jsonl"), nullptr));
        transcript.message("in", 1, QJsonObject{{"t", "settings"}, {"data", data}});
        transcript.message("in", 1, QJsonObject{{"t", "ping"}});
    }
    const QList<QJsonObject> entries = lines("t.jsonl");
    QCOMPARE(entries.size(), 2);
    // Only the "t" field survives, which proves the large "data" object was dropped from the
    // logged message.
    QCOMPARE(entries[0].value("msg").toObject(), (QJsonObject{{"t", "settings"}}));
    QVERIFY(entries[0].value("bytes").toInt() > 10000);
    QVERIFY(!entries[0].value("hash").toString().isEmpty());
    // The whole file stays under 1000 bytes, so no part of the roughly 18 KB body was copied into
    // it.
    QVERIFY(readAll("t.jsonl").size() < 1000);
    QCOMPARE(entries[1].value("msg").toObject(), (QJsonObject{{"t", "ping"}}));
}

void TestTranscript::fileIsPrivate()
{
    const QString path = m_dir.filePath("t.jsonl");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{\"old\":1}\n");
        // Leaves the existing file readable by others (mode 0604), so the Transcript has to
        // tighten the rights on a file it did not create.
        QVERIFY(
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    }
    Transcript transcript;
    QVERIFY(transcript.open(path, nullptr));
    transcript.event(1, "open");
    // The flush puts the event line on disk before the mode is read and the lines are counted.
    transcript.flush();
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The 0777 mask keeps only the permission bits and drops the file-type bits from st_mode.
    QCOMPARE(int(info.st_mode & 0777), 0600);
    QCOMPARE(lines("t.jsonl").size(), 2); // appended, not replaced
}

void TestTranscript::rotatesBySize()
{
    const QString path = m_dir.filePath("t.jsonl");
    {
        Transcript transcript;
        // Limits each file to 8192 bytes and keeps 2 older files. The 2000 events amount to far
        // more than three files can hold, so the oldest files must be discarded.
        QVERIFY(transcript.open(path, nullptr, 8192, 2));
        for (int i = 0; i < 2000; ++i)
            transcript.event(static_cast<quint64>(i), "open", QJsonObject{{"peer", "127.0.0.1:1"}});
    }
    // The current file and two older ones, none much past the limit; nothing else is kept.
    QStringList files = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, (QStringList{"t.jsonl", "t.jsonl.1", "t.jsonl.2"}));
    for (const QString& name : files)
        QVERIFY2(QFileInfo(m_dir.filePath(name)).size() <= 8192, qPrintable(name));
    // The newest lines are in the current file, the ones before them in .1.
    const QList<QJsonObject> current = lines("t.jsonl");
    const QList<QJsonObject> older = lines("t.jsonl.1");
    QVERIFY(!current.isEmpty() && !older.isEmpty());
    QCOMPARE(current.last().value("conn").toInt(), 1999);
    // The first line of the current file follows directly on the last line of .1, so rotation
    // loses nothing at the boundary.
    QCOMPARE(older.last().value("conn").toInt() + 1, current.first().value("conn").toInt());
}

void TestTranscript::floodIsWrittenWholeOrCounted()
{
    // Far more than a quiet server writes: every line ends up in the file in order, or the file
    // says how many were dropped; none is half written.
    const QString path = m_dir.filePath("t.jsonl");
    constexpr int kLines = 50000;
    {
        Transcript transcript;
        // A limit of 2^40 bytes means no rotation happens, so every line lands in t.jsonl.
        QVERIFY(transcript.open(path, nullptr, 1LL << 40, 0));
        for (int i = 0; i < kLines; ++i)
            transcript.message("in", static_cast<quint64>(i), QJsonObject{{"t", "ping"}});
        transcript.flush();
    }
    int seen = 0;
    int dropped = 0;
    int last = -1;
    for (const QJsonObject& entry : lines("t.jsonl")) {
        // An empty object here means a line that did not parse, which is a half-written line.
        QVERIFY(!entry.isEmpty());
        if (entry.value("event") == QLatin1String("transcript_dropped")) {
            dropped += entry.value("lines").toInt();
            continue;
        }
        const int conn = entry.value("conn").toInt();
        // Strictly increasing connection numbers prove the lines are in order and none is
        // repeated.
        QVERIFY(conn > last);
        last = conn;
        ++seen;
    }
    // The last message has to be written, so any drops may only happen earlier in the run.
    QCOMPARE(last, kLines - 1);
    QVERIFY(seen + dropped <= kLines);
    QVERIFY(seen > 0);
}

QTEST_GUILESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
