// SPDX-License-Identifier: MIT
// A record of every message the server receives and sends, one JSON object per line, so that
// tests and operators can follow it while the server runs. Passwords, tokens and codes are
// masked at any depth, and a line that is not JSON goes in only as its length and a short hash:
// the file is for reading, not for logging in.
//
// Writing stays off the thread that serves the players once there is much of it: a quiet server
// writes each line at once (so a line is on disk before the answer it records goes out), but
// past a modest rate lines go into a buffer that a writer thread of its own puts on disk as soon
// as it can. A full buffer drops lines (and says how many) rather than slowing the server. The file starts
// afresh at a size limit, keeping a few older ones beside it (FILE.1 is the newest). Everything buffered is
// written when the transcript is closed.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kq::server {

class Transcript
{
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    /// Appends to path (made 0600); an empty path records nothing. The file starts afresh once it
    /// reaches maxBytes, keeping keep older files.
    bool open(const QString& path, QString* error, qint64 maxBytes = 64LL * 1024 * 1024, int keep = 3);
    bool enabled() const { return m_open; }
    /// Waits until every line recorded so far is on disk.
    void flush();
    /// Writes what is buffered and stops recording.
    void close();

    /// A message from (dir "in") or to (dir "out") connection conn.
    void message(const char* dir, quint64 conn, const QJsonObject& message);
    /// A line that was not a JSON object: only its length and a short hash.
    void badLine(quint64 conn, const QByteArray& line);
    /// Something that happened to a connection ("open", "close", "tls_error" ...).
    void event(quint64 conn, const QString& what, const QJsonObject& details = {});
    /// A UDP datagram in or out.
    void datagram(const char* dir, const QString& peer, const QJsonObject& message);
    /// A command of the control channel.
    void control(const QJsonObject& command);

private:
    void write(QJsonObject line);
    void run();
    bool writeOut(const QByteArray& bytes);
    bool writeRaw(const char* data, qsizetype size);
    void rotate();
    bool openFile();

    QString m_path;
    qint64 m_maxBytes = 0;
    int m_keep = 0;
    bool m_open = false;
    int m_fd = -1;     ///< used by the writer thread only (and by open/close around it)
    qint64 m_size = 0; ///< bytes in the current file, writer thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    QByteArray m_pending;       ///< lines not yet handed to the writer
    quint64 m_dropped = 0;      ///< lines dropped since the last written one
    qint64 m_windowStartMs = 0; ///< the rate of lines: the server thread's own, no lock
    qint64 m_windowBytes = 0;
    bool m_writing = false; ///< the writer holds a batch
    bool m_stop = false;
    std::thread m_writer;
};

/// The message as it goes into the transcript, with secrets masked at any depth.
QJsonObject redacted(const QJsonObject& message);

/// How the transcript names a line it does not keep: a short hash of its bytes.
QString lineFingerprint(const QByteArray& line);

} // namespace kq::server
