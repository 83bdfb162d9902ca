// SPDX-License-Identifier: MIT
// torvak-replay: prints a replay file's header and frame count and checks it whole.
//
//   torvak-replay FILE...
//
// For each file: its version, its header (as compact JSON), the frame records and state
// hashes it holds, and "check: ok" or "check: damaged (<why>)". Exit status 0 when every file
// is sound, 1 when one is damaged, 2 for a usage error.
#include "replay/replay_file.h"
#include "replay/replay_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

namespace {

/// Why a fully read replay is not sound, or empty when it is.
QString problemsOf(const kq::ReplayContent& c)
{
    const qsizetype records = c.frames.size() / kq::kFrameRecordBytes;
    if (!kq::isEndRecord(c.frames.constData() + (records - 1) * kq::kFrameRecordBytes))
        return QStringLiteral("the frames do not end with an end record");
    if (c.hashes.size() % kq::kHashRecordBytes != 0)
        return QStringLiteral("the hashes are not whole 16-byte records");
    const QJsonValue frames = c.header.value(QLatin1String("frames"));
    if (!frames.isDouble() || frames.toDouble() < 0 || frames.toDouble() > double(records - 1))
        return QStringLiteral("the header's \"frames\" does not fit the frame records");
    if (c.version == 2 && !c.header.contains(QLatin1String("join")))
        return QStringLiteral("a version 2 replay without \"join\"");
    if (!kq::replayWatchStart(c.header, QStringLiteral("replay_in.bin")))
        return QStringLiteral("the header cannot start a playback (parameters or marks malformed)");
    return {};
}

int checkFile(const QString& path, QTextStream& out)
{
    out << "file: " << QDir::toNativeSeparators(path) << '\n';
    kq::ReplayContent c;
    if (!kq::readReplay(path, true, c)) {
        kq::ReplayContent head;
        if (kq::readReplay(path, false, head))
            out << "version: " << head.version << '\n'
                << "header: " << QJsonDocument(head.header).toJson(QJsonDocument::Compact) << '\n';
        out << "check: damaged (the file cannot be read whole)\n";
        return 1;
    }
    const qsizetype records = c.frames.size() / kq::kFrameRecordBytes;
    out << "version: " << c.version << '\n'
        << "header: " << QJsonDocument(c.header).toJson(QJsonDocument::Compact) << '\n'
        << "frames: " << records << " records\n"
        << "hashes: " << c.hashes.size() / kq::kHashRecordBytes << " records\n";
    const QString problem = problemsOf(c);
    if (!problem.isEmpty()) {
        out << "check: damaged (" << problem << ")\n";
        return 1;
    }
    out << "check: ok\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList files = QCoreApplication::arguments().mid(1);
    if (files.isEmpty() || files.first() == QLatin1String("--help")) {
        out << "usage: torvak-replay FILE...\n"
               "Prints each replay's header and frame count and checks it whole.\n";
        return files.isEmpty() ? 2 : 0;
    }
    int status = 0;
    for (const QString& file : files) {
        if (checkFile(file, out) != 0)
            status = 1;
        out.flush();
    }
    return status;
}
