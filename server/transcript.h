// SPDX-License-Identifier: MIT
// A record of every message the server receives and sends, one JSON object per line, flushed
// line by line so that tests and operators can follow it while the server runs. Passwords,
// tokens and codes are masked: the file is for reading, not for logging in.
#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

namespace kq::server {

class Transcript
{
public:
    /// Appends to path; an empty path records nothing.
    bool open(const QString& path, QString* error);
    bool enabled() const { return m_file.isOpen(); }

    /// A message from (dir "in") or to (dir "out") connection conn.
    void message(const char* dir, quint64 conn, const QJsonObject& message);
    /// A line that was not a JSON object (its first bytes).
    void badLine(quint64 conn, const QByteArray& line);
    /// Something that happened to a connection ("open", "close", "tls_error" ...).
    void event(quint64 conn, const QString& what, const QJsonObject& details = {});
    /// A UDP datagram in or out.
    void datagram(const char* dir, const QString& peer, const QJsonObject& message);
    /// A command of the control channel.
    void control(const QJsonObject& command);

private:
    void write(QJsonObject line);
    QFile m_file;
};

/// The message as it goes into the transcript, with secrets masked.
QJsonObject redacted(const QJsonObject& message);

} // namespace kq::server
