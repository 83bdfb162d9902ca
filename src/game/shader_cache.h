// SPDX-License-Identifier: MIT
// Seeding a run folder's shader cache with the entries shipped in "tools/shader_cache", so the
// game does not compile its common shaders again at every start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kq {

struct ShaderCacheFile
{
    const char* name;
    int headerBytes;
    int recordBytes; ///< 0: variable length, from the record's own words
};

/// "5A1F2C3B.xsh" (8-byte header, variable records) and "5A1F2C3B.rov.d3d12.xpso" (12-byte
/// header, 72-byte records).
const QList<ShaderCacheFile>& shaderCacheFiles();

/// The records after the header. A variable record is ((third word & 0x7FFFFFFF) + 3) * 4
/// bytes long; the split stops at a record that would run past the end.
QList<QByteArray> splitCacheRecords(const QByteArray& data, int headerBytes, int recordBytes);

/// The run folder's new copy, or an empty array when the existing copy already holds every
/// shipped record. existing may be empty (no copy yet).
QByteArray mergeShaderCache(const QByteArray& shipped, const QByteArray& existing, int headerBytes,
                            int recordBytes);

/// Seeds "cache/shaders/shareable" below runDir from shippedDir. Never fails visibly.
void seedShaderCacheFrom(const QString& shippedDir, const QString& runDir);

/// The same from the installation's "tools/shader_cache"; nothing when disabled.
void seedShaderCache(const QString& runDir, bool disabled);

} // namespace kq
