// SPDX-License-Identifier: MIT
#include "transcript.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringList>

namespace kq::server {

QJsonObject redacted(const QJsonObject& message)
{
    static const QStringList alwaysSecret = {QStringLiteral("password"), QStringLiteral("old"),
                                             QStringLiteral("session"), QStringLiteral("cred")};
    // "code" is a secret in the account messages; a lobby's join code is not.
    static const QStringList codeTypes = {QStringLiteral("register"), QStringLiteral("reset"),
                                          QStringLiteral("email_set"), QStringLiteral("code_sent")};
    QJsonObject out = message;
    for (const QString& key : alwaysSecret) {
        if (out.contains(key))
            out.insert(key, QStringLiteral("***"));
    }
    if (out.contains(QLatin1String("code")) && codeTypes.contains(out.value(QLatin1String("t")).toString()))
        out.insert(QStringLiteral("code"), QStringLiteral("***"));
    return out;
}

bool Transcript::open(const QString& path, QString* error)
{
    if (path.isEmpty())
        return true;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = m_file.errorString();
        return false;
    }
    return true;
}

void Transcript::write(QJsonObject line)
{
    if (!m_file.isOpen())
        return;
    line.insert(QStringLiteral("ts"), QDateTime::currentMSecsSinceEpoch());
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact));
    m_file.write("\n");
    m_file.flush();
}

void Transcript::message(const char* dir, quint64 conn, const QJsonObject& message)
{
    if (!enabled())
        return;
    write(QJsonObject{{QStringLiteral("dir"), QLatin1String(dir)},
                      {QStringLiteral("conn"), static_cast<qint64>(conn)},
                      {QStringLiteral("msg"), redacted(message)}});
}

void Transcript::badLine(quint64 conn, const QByteArray& line)
{
    if (!enabled())
        return;
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("in")},
                      {QStringLiteral("conn"), static_cast<qint64>(conn)},
                      {QStringLiteral("bad"), QString::fromUtf8(line.left(200))},
                      {QStringLiteral("bytes"), line.size()}});
}

void Transcript::event(quint64 conn, const QString& what, const QJsonObject& details)
{
    if (!enabled())
        return;
    QJsonObject line = details;
    line.insert(QStringLiteral("dir"), QStringLiteral("event"));
    line.insert(QStringLiteral("conn"), static_cast<qint64>(conn));
    line.insert(QStringLiteral("event"), what);
    write(line);
}

void Transcript::datagram(const char* dir, const QString& peer, const QJsonObject& message)
{
    if (!enabled())
        return;
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("udp_") + QLatin1String(dir)},
                      {QStringLiteral("peer"), peer},
                      {QStringLiteral("msg"), redacted(message)}});
}

void Transcript::control(const QJsonObject& command)
{
    if (!enabled())
        return;
    write(QJsonObject{{QStringLiteral("dir"), QStringLiteral("control")},
                      {QStringLiteral("cmd"), redacted(command)}});
}

} // namespace kq::server
