// SPDX-License-Identifier: MIT
// Reading the game's own log of a run: the launcher looks for the graphics adapter the game
// chose ("DXGI adapter: NAME (vendor ...)").
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kq {

/// At most this much of the log is read per poll.
inline constexpr qint64 kLogReadLimit = 262144;

/// The adapter name of the first "DXGI adapter: " line, up to " (vendor" or the end of the
/// line, trimmed. Only complete lines count: the game may be half-way through writing one.
std::optional<QString> adapterFromLog(const QByteArray& text);

/// Up to limit bytes of the file from offset (empty when unreadable or nothing new).
QByteArray readLogFrom(const QString& path, qint64 offset, qint64 limit = kLogReadLimit);

/// Size of a file, 0 when it does not exist.
qint64 fileSizeOrZero(const QString& path);

} // namespace kq
