// SPDX-License-Identifier: MIT
#include "game_log.h"

#include "platform/platform.h"

#include <QFile>
#include <QFileInfo>

namespace kq {

std::optional<QString> adapterFromLog(const QByteArray& text)
{
    static const QByteArray marker("DXGI adapter: ");
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf('\n', start);
    if (end < 0)
        return std::nullopt;
    QString line = QString::fromUtf8(text.mid(start, end - start));
    const qsizetype vendor = line.indexOf(QLatin1String(" (vendor"));
    if (vendor >= 0)
        line.truncate(vendor);
    return line.trimmed();
}

QByteArray readLogFrom(const QString& path, qint64 offset, qint64 limit)
{
    // The log lives in the run folder the game writes: a pipe or device in its place must not
    // stall the poll, so only a regular file is read, and never more than the limit.
    const platform::FileRead read = platform::readRegularFile(QFile::encodeName(path).toStdString(), offset, limit);
    if (read.result != platform::FileRead::Result::Read)
        return {};
    return QByteArray(read.data.data(), qsizetype(read.data.size()));
}

qint64 fileSizeOrZero(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace kq
