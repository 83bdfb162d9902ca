// SPDX-License-Identifier: MIT
#include "game/shader_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

namespace {
// Writes the value low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (8 * i)) & 0xFF);
    return out;
}

/// A variable record whose third word gives n: ((n & 0x7FFFFFFF) + 3) * 4 bytes in all.
QByteArray varRecord(quint32 n, char fill, quint32 flags = 0)
{
    // The first word tags the record with its fill byte, the second is 1, and the third holds n
    // with the flag bits OR'd in; n=2 gives 12 + 8 = 20 bytes.
    QByteArray r = le32(0xAAAA0000u | quint8(fill)) + le32(1) + le32(n | flags);
    r += QByteArray(int(n) * 4, fill);
    return r;
}

QByteArray fixedRecord(char fill)
{
    // Fixed records are 72 bytes, matching the recordBytes value used in the fixed rows.
    return QByteArray(72, fill);
}

void write(const QString& path, const QByteArray& data)
{
    // Creates missing parent folders first; a failed QVERIFY only returns from this helper, but
    // QtTest still records the failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestShaderCache : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void merge_data();
    void merge();
    void seedsRunFolder();
    void seedingLeavesCompleteCacheAlone();
};

void TestShaderCache::split_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("header");
    // A recordBytes of 0 selects the variable layout, where each record's length comes from its
    // third word.
    QTest::addColumn<int>("recordBytes");
    QTest::addColumn<QList<int>>("lengths");

    const QByteArray h8(8, 'H');
    // varRecord(0) is 12 bytes and varRecord(2) is 20, so the records split as 12 and 20.
    QTest::newRow("variable, two records")
        << h8 + varRecord(0, 'a') + varRecord(2, 'b') << 8 << 0 << QList<int>{12, 20};
    // The high bit of the third word is masked off: n=1 with 0x80000000 still gives (1 + 3) * 4 =
    // 16 bytes.
    QTest::newRow("variable, high bit ignored")
        << h8 + varRecord(1, 'a', 0x80000000u) << 8 << 0 << QList<int>{16};
    // 11 bytes after the header are fewer than the 12 of a minimal record, so nothing is returned.
    QTest::newRow("variable, short file") << h8 + QByteArray(11, 'x') << 8 << 0 << QList<int>{};
    // The second record claims 5 words, or 32 bytes, but only 20 remain, so only the first record
    // is returned.
    QTest::newRow("variable, last record runs past the end")
        << h8 + varRecord(1, 'a') + varRecord(5, 'b').left(20) << 8 << 0 << QList<int>{16};
    QTest::newRow("variable, trailing bytes too few for a record")
        << h8 + varRecord(0, 'a') + QByteArray(5, 'z') << 8 << 0 << QList<int>{12};
    // A length word near 2^31 would wrap a 32-bit length round to a tiny or negative number.
    QTest::newRow("variable, hostile length ends the split")
        << h8 + varRecord(0, 'a') + le32(0) + le32(0) + le32(0x7FFFFFFFu) + QByteArray(64, 'q') << 8 << 0
        << QList<int>{12};
    // (0x3FFFFFFD + 3) * 4 is exactly 2^32, which becomes 0 in 32-bit arithmetic; the split must
    // return nothing rather than loop or misread.
    QTest::newRow("variable, length that wraps 32 bits")
        << h8 + le32(0) + le32(0) + le32(0x3FFFFFFDu) + QByteArray(64, 'q') << 8 << 0 << QList<int>{};
    QTest::newRow("fixed, three records")
        << QByteArray(12, 'H') + fixedRecord('a') + fixedRecord('b') + fixedRecord('c') << 12 << 72
        << QList<int>{72, 72, 72};
    // A 71-byte tail is one byte short of a fixed record and is dropped.
    QTest::newRow("fixed, partial tail")
        << QByteArray(12, 'H') + fixedRecord('a') + QByteArray(71, 'b') << 12 << 72 << QList<int>{72};
    QTest::newRow("fixed, header only") << QByteArray(12, 'H') << 12 << 72 << QList<int>{};
    // Data shorter than the header gives no records.
    QTest::newRow("empty") << QByteArray() << 8 << 0 << QList<int>{};
}

void TestShaderCache::split()
{
    QFETCH(QByteArray, data);
    QFETCH(int, header);
    QFETCH(int, recordBytes);
    QFETCH(QList<int>, lengths);
    const QList<QByteArray> records = splitCacheRecords(data, header, recordBytes);
    QList<int> got;
    // Checks that the records are back-to-back slices of the input, starting right after the
    // header.
    qsizetype offset = header;
    for (const QByteArray& r : records) {
        got << int(r.size());
        QCOMPARE(r, data.mid(offset, r.size()));
        offset += r.size();
    }
    QCOMPARE(got, lengths);
}

void TestShaderCache::merge_data()
{
    QTest::addColumn<QByteArray>("shipped");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected"); // empty: leave the file alone

    const QByteArray h(8, 'H');
    const QByteArray a = varRecord(0, 'a'), b = varRecord(1, 'b'), c = varRecord(2, 'c');
    // With no existing copy the shipped file is returned unchanged.
    QTest::newRow("no copy yet") << h + a + b << QByteArray() << h + a + b;
    // Every shipped record is already present, in any order, so the empty result means the file
    // stays as it is, extras included.
    QTest::newRow("complete copy with extras is kept") << h + a + b << h + c + b + a << QByteArray();
    // When a shipped record is missing, the result is the shipped header and records, followed by
    // the existing records that shipped lacks, in their existing order.
    QTest::newRow("missing record: shipped first, then the extras")
        << h + a + b << h + c + a << h + a + b + c;
    // An existing copy with a different header is replaced and its records are dropped.
    QTest::newRow("other header: only the shipped records")
        << h + a + b << QByteArray(8, 'X') + c << h + a + b;
    // An existing copy shorter than the 8-byte header is treated like having no copy.
    QTest::newRow("copy shorter than its header") << h + a << QByteArray("HH") << h + a;
}

void TestShaderCache::merge()
{
    QFETCH(QByteArray, shipped);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    QCOMPARE(mergeShaderCache(shipped, existing, 8, 0), expected);
}

void TestShaderCache::seedsRunFolder()
{
    QTemporaryDir dir;
    const QString shipped = dir.path() + QStringLiteral("/tools/shader_cache");
    const QString run = dir.path() + QStringLiteral("/runs/online_1");
    const QByteArray xsh = QByteArray(8, 'H') + varRecord(1, 'a');
    const QByteArray xpso = QByteArray(12, 'P') + fixedRecord('z');
    write(shipped + QStringLiteral("/5A1F2C3B.xsh"), xsh);
    write(shipped + QStringLiteral("/5A1F2C3B.rov.d3d12.xpso"), xpso);
    // Each shipped file goes into cache/shaders/shareable under the run folder under the same
    // name; both files arrive byte for byte.
    seedShaderCacheFrom(shipped, run);
    const QString cache = run + QStringLiteral("/cache/shaders/shareable/");
    QCOMPARE(read(cache + QStringLiteral("5A1F2C3B.xsh")), xsh);
    QCOMPARE(read(cache + QStringLiteral("5A1F2C3B.rov.d3d12.xpso")), xpso);

    // With these arguments nothing is created at the given run path.
    seedShaderCache(dir.path() + QStringLiteral("/runs/other"), true);
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/runs/other")));
}

void TestShaderCache::seedingLeavesCompleteCacheAlone()
{
    QTemporaryDir dir;
    const QString shipped = dir.path() + QStringLiteral("/tools/shader_cache");
    const QString run = dir.path() + QStringLiteral("/run");
    const QByteArray header(8, 'H');
    write(shipped + QStringLiteral("/5A1F2C3B.xsh"), header + varRecord(0, 'a'));
    // A shipped file no longer than its header is skipped.
    write(shipped + QStringLiteral("/5A1F2C3B.rov.d3d12.xpso"), QByteArray(12, 'P'));
    const QString copy = run + QStringLiteral("/cache/shaders/shareable/5A1F2C3B.xsh");
    // The existing copy holds the shipped record plus an extra one, so merging leaves it
    // untouched.
    const QByteArray existing = header + varRecord(3, 'x') + varRecord(0, 'a');
    write(copy, existing);
    seedShaderCacheFrom(shipped, run);
    QCOMPARE(read(copy), existing);
    // The header-only xpso file is not copied into the run folder.
    QVERIFY(!QFileInfo::exists(run + QStringLiteral("/cache/shaders/shareable/5A1F2C3B.rov.d3d12.xpso")));
}

QTEST_GUILESS_MAIN(TestShaderCache)
#include "tst_shader_cache.moc"
