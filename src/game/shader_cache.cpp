// SPDX-License-Identifier: MIT
#include "shader_cache.h"

#include "core/installation.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace kq {

// Seeds the run folder's shader cache. For each listed file, the shipped copy and any existing
// copy are split into records after their header. A merged copy is written only when some shipped
// record is missing: the shipped records come first, then the existing records the shipped copy
// lacks. An existing copy whose header differs from the shipped one is dropped, not merged.
const QList<ShaderCacheFile>& shaderCacheFiles()
{
    static const QList<ShaderCacheFile> files = {
        {"5A1F2C3B.xsh", 8, 0},
        {"5A1F2C3B.rov.d3d12.xpso", 12, 72},
    };
    return files;
}

namespace {
quint32 wordAt(const QByteArray& data, qint64 offset)
{
    // Assembles four bytes as a little-endian word, so 10 00 00 00 gives 16. The split loop's
    // 12-byte minimum keeps offset + 8 through + 11 inside data.
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
} // namespace

QList<QByteArray> splitCacheRecords(const QByteArray& data, int headerBytes, int recordBytes)
{
    QList<QByteArray> records;
    const qint64 size = data.size();
    // A variable record needs 12 bytes for its third word to be readable. Its shortest length is
    // (0 + 3) * 4 = 12.
    const qint64 minimum = recordBytes > 0 ? recordBytes : 12;
    if (headerBytes < 0 || size < qint64(headerBytes) + minimum)
        return records;
    qint64 offset = headerBytes;
    while (size - offset >= minimum) {
        // In 64 bits: a hostile third word must not wrap the length round to something small.
        const qint64 length =
            recordBytes > 0 ? qint64(recordBytes) : (qint64(wordAt(data, offset + 8) & 0x7FFFFFFFu) + 3) * 4;
        // A record that would run past the end stops the split. Records before it are kept, and
        // the trailing bytes are ignored.
        if (length <= 0 || length > size - offset)
            break;
        records.append(data.mid(offset, length));
        offset += length;
    }
    return records;
}

QByteArray mergeShaderCache(const QByteArray& shipped, const QByteArray& existing, int headerBytes,
                            int recordBytes)
{
    const QByteArray header = shipped.left(headerBytes);
    const QList<QByteArray> shippedRecords = splitCacheRecords(shipped, headerBytes, recordBytes);
    QList<QByteArray> existingRecords;
    // An existing copy is used only if its header equals the shipped header byte for byte.
    // Otherwise it counts as empty, and the merge rewrites the file from the shipped records.
    if (existing.size() >= headerBytes && existing.left(headerBytes) == header)
        existingRecords = splitCacheRecords(existing, headerBytes, recordBytes);

    const QSet<QByteArray> have(existingRecords.cbegin(), existingRecords.cend());
    // Membership is checked as a set, so record order and repeats do not matter. A shipped file
    // with no records counts as complete.
    bool complete = true;
    for (const QByteArray& record : shippedRecords) {
        if (!have.contains(record)) {
            complete = false;
            break;
        }
    }
    if (complete)
        return {};

    const QSet<QByteArray> shippedSet(shippedRecords.cbegin(), shippedRecords.cend());
    QByteArray merged = header;
    for (const QByteArray& record : shippedRecords)
        merged += record;
    // Existing records the shipped copy lacks keep their order, and repeats among them are kept.
    for (const QByteArray& record : existingRecords) {
        if (!shippedSet.contains(record))
            merged += record;
    }
    return merged;
}

void seedShaderCacheFrom(const QString& shippedDir, const QString& runDir)
{
    const QString cacheDir = runDir + QStringLiteral("/cache/shaders/shareable");
    for (const ShaderCacheFile& entry : shaderCacheFiles()) {
        const QString name = QLatin1String(entry.name);
        QFile source(shippedDir + QLatin1Char('/') + name);
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QByteArray shipped = source.readAll();
        // A shipped file no longer than its header holds no records.
        if (shipped.size() <= entry.headerBytes)
            continue;
        QByteArray existing;
        QFile current(cacheDir + QLatin1Char('/') + name);
        if (current.open(QIODevice::ReadOnly))
            existing = current.readAll();
        current.close();
        const QByteArray merged = mergeShaderCache(shipped, existing, entry.headerBytes, entry.recordBytes);
        if (merged.isEmpty())
            continue;
        if (!QDir().mkpath(cacheDir))
            continue;
        QSaveFile out(cacheDir + QLatin1Char('/') + name);
        // The save file replaces the copy only on commit; a failed or short write is cancelled and
        // the old copy stays.
        if (out.open(QIODevice::WriteOnly) && out.write(merged) == merged.size())
            out.commit();
        else
            out.cancelWriting();
    }
}

void seedShaderCache(const QString& runDir, bool disabled)
{
    if (disabled)
        return;
    seedShaderCacheFrom(rootPath(QStringLiteral("tools/shader_cache")), runDir);
}

} // namespace kq
