// SPDX-License-Identifier: MIT
#include "game_command.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kq {

GameCommand& GameCommand::add(const QString& key, const QString& value)
{
    // Returns the command so calls can be chained. Order and duplicate keys are kept.
    params.append({key, value});
    return *this;
}

QString commandValue(const QString& value)
{
    // An empty value is not plain, so it is written as "" and still takes up a word.
    bool plain = !value.isEmpty();
    for (const QChar c : value) {
        if (c.isSpace() || c == QLatin1Char('"')) {
            plain = false;
            break;
        }
    }
    if (plain)
        return value;
    QString quoted = value;
    // Inner quotes are doubled: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString GameCommand::toLine() const
{
    QString line = verb;
    for (const auto& [key, value] : params) {
        line += QLatin1Char(' ');
        // An empty key writes the value alone, as a positional word.
        line += key.isEmpty() ? commandValue(value) : key + QLatin1Char('=') + commandValue(value);
    }
    return line;
}

QString GameCommand::value(const QString& key) const
{
    // The first pair with the key wins. A missing key gives an empty string, which looks the same
    // as an empty value.
    for (const auto& [k, v] : params) {
        if (k == key)
            return v;
    }
    return {};
}

namespace {
/// Reads one word from pos: a run of characters up to a blank, where a double-quoted stretch
/// may hold blanks and "" stands for one quote.
QString readWord(const QString& line, qsizetype& pos, bool& hadEquals, QString& key)
{
    QString word;
    hadEquals = false;
    bool inQuotes = false;
    while (pos < line.size()) {
        const QChar c = line.at(pos);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote is one literal quote.
                if (pos + 1 < line.size() && line.at(pos + 1) == QLatin1Char('"')) {
                    word += c;
                    pos += 2;
                    continue;
                }
                inQuotes = false;
                ++pos;
                continue;
            }
            word += c;
            ++pos;
            continue;
        }
        // A blank outside quotes ends the word. pos stays on the blank, and parse skips it.
        if (c.isSpace())
            break;
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            ++pos;
            continue;
        }
        // Only the first unquoted '=' splits the key from the value, so a=b=c gives key a and
        // value b=c. A quoted '=' is never split.
        if (c == QLatin1Char('=') && !hadEquals) {
            hadEquals = true;
            key = word;
            word.clear();
            ++pos;
            continue;
        }
        word += c;
        ++pos;
    }
    return word;
}
} // namespace

GameCommand GameCommand::parse(const QString& line)
{
    GameCommand command;
    qsizetype pos = 0;
    const QString text = line.trimmed();
    bool first = true;
    while (pos < text.size()) {
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
        if (pos >= text.size())
            break;
        bool hadEquals = false;
        QString key;
        const QString word = readWord(text, pos, hadEquals, key);
        if (first) {
            // The verb is not split at '=' but rebuilt with it. Any quotes in it are lost.
            command.verb = hadEquals ? key + QLatin1Char('=') + word : word;
            first = false;
            continue;
        }
        // For example, join name="Ana Lee" fast gives verb join, then (name, Ana Lee), then ("",
        // fast).
        command.params.append({hadEquals ? key : QString(), word});
    }
    return command;
}

bool writeCommandFile(const QString& path, const QString& command, const QDateTime& now)
{
    // A line break would turn one command into two lines in the file, so such a command is
    // refused.
    if (command.contains(QLatin1Char('\n')) || command.contains(QLatin1Char('\r')))
        return false;
    const QFileInfo info(path);
    // The command is appended only to a non-empty file modified less than kCommandAppendWindowMs
    // before now, so commands written close together accumulate. Otherwise the file is replaced.
    const bool append =
        info.exists() && info.size() > 0 && info.lastModified().msecsTo(now) < kCommandAppendWindowMs;
    const QByteArray line = command.toUtf8() + '\n';
    if (append) {
        QFile file(path);
        // Success means the whole line was written.
        return file.open(QIODevice::Append) && file.write(line) == line.size();
    }
    // A replacement goes through a temporary, so the game never reads a half-empty file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size())
        return false;
    return file.commit();
}

bool writeSearchFlagFile(const QString& path, bool searching)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The write's result is not checked; commit alone decides the return value.
    file.write(searching ? "1\n" : "0\n");
    return file.commit();
}

} // namespace kq
