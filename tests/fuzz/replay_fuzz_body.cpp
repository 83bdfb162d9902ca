// SPDX-License-Identifier: MIT
#include "replay_fuzz_body.h"

#include "replay/replay_file.h"
#include "replay/replay_list.h"
#include "replay/replay_watch.h"

namespace kq::fuzz {

namespace {
// Returns false as soon as one character is in Unicode's control category, such as a newline or
// tab.
bool plain(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Returns true when the header yields no watch start; otherwise its command line must be one plain
// line that parses back to "start" with equal parameters, the given watch path, and only match,
// replay or watch keys.
bool watchStartSound(const QJsonObject& header)
{
    // The path holds a space, so the line's quoting of values is part of what parses back.
    const auto start = replayWatchStart(header, QStringLiteral("/run dir/replay_in.bin"));
    if (!start)
        return true;
    const QString line = start->toLine();
    if (!plain(line) || line.contains(QChar::LineSeparator) || line.contains(QChar::ParagraphSeparator))
        return false;
    const GameCommand again = GameCommand::parse(line);
    if (again.verb != QLatin1String("start") || again.params != start->params)
        return false;
    if (again.value(QStringLiteral("watch")) != QLatin1String("/run dir/replay_in.bin"))
        return false;
    for (const auto& [key, value] : again.params) {
        if (!isMatchParameterKey(key) && !key.startsWith(QLatin1String("replay")) && key != QLatin1String("watch"))
            return false;
    }
    return true;
}
} // namespace

bool feedReplayFile(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ReplayContent head;
    // The second argument chooses a header-only read (false) or a read of the whole file (true).
    const bool headOk = readReplayBytes(bytes, false, head);
    ReplayContent whole;
    const bool wholeOk = readReplayBytes(bytes, true, whole);
    if (!headOk) {
        // A file whose header cannot be read must not read whole either.
        return !wholeOk;
    }
    const ReplayRow row = replayRow(QStringLiteral("x.kqr"), false, head.header, QStringLiteral("b"));
    if (!plain(row.opponent) || !plain(row.versionChip) || !plain(row.fighters))
        return false;
    if (!watchStartSound(head.header))
        return false;
    // A file whose header reads but whose body does not is accepted once the header checks have
    // passed.
    if (!wholeOk)
        return true;
    if (whole.header != head.header || whole.version != head.version)
        return false;
    // The frame data must be non-empty and a whole number of kFrameRecordBytes records.
    if (whole.frames.isEmpty() || whole.frames.size() % kFrameRecordBytes != 0)
        return false;
    ReplayContent back;
    // The content is encoded again and read whole; header, frames and hashes must come back equal.
    if (!readReplayBytes(encodeReplay(whole.version, whole.header, whole.frames, whole.hashes), true, back))
        return false;
    return back.header == whole.header && back.frames == whole.frames && back.hashes == whole.hashes;
}

} // namespace kq::fuzz
