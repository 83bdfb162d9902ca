// SPDX-License-Identifier: MIT
// The command file the launcher writes and the game reads: one command per line. Commands
// that follow each other quickly are appended so the game sees both; an old or empty file is
// replaced.
#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace kq {

/// A command line: a verb, then blank-separated words, most of them "key=value". A value with
/// blanks or quotes is written in double quotes with inner quotes doubled, so a folder such as
/// "C:\Program Files\Torvak" survives as one value.
struct GameCommand
{
    QString verb;
    QList<QPair<QString, QString>> params; ///< key=value words (a bare word has an empty key)

    GameCommand& add(const QString& key, const QString& value);
    QString toLine() const;
    /// The value of a key, or an empty string.
    QString value(const QString& key) const;
    static GameCommand parse(const QString& line);
};

/// A value as written into a command: as it is, or quoted when it holds a blank, a quote or
/// nothing at all.
QString commandValue(const QString& value);

/// Commands are appended when the file exists, is not empty and was changed less than this
/// long ago.
inline constexpr qint64 kCommandAppendWindowMs = 2000;

/// Writes one command line by the append-or-replace rule. Refuses (false) a command holding a
/// line break: it would reach the game as two commands.
bool writeCommandFile(const QString& path, const QString& command, const QDateTime& now);

/// Replaces the search flag file with "1" or "0" and a line feed.
bool writeSearchFlagFile(const QString& path, bool searching);

} // namespace kq
