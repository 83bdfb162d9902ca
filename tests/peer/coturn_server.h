// SPDX-License-Identifier: MIT
// Debian's coturn as a test relay: started with explicit options on 127.0.0.1 (never the
// system's configuration), shared-secret credentials, its own log, database and pid file in a
// temporary folder, no CLI, TCP, TLS or DTLS. Killed with the object, and with the test process
// if that dies first. Meant for a process in its own network namespace (own_network.h).
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kq::test {

class CoturnServer
{
public:
    struct Options
    {
        quint16 port = 3478;
        QList<quint16> auxPorts; ///< further listeners ("--aux-server")
        QString realm = QStringLiteral("torvak.test");
    };

    explicit CoturnServer(Options options);
    ~CoturnServer();
    CoturnServer(const CoturnServer&) = delete;
    CoturnServer& operator=(const CoturnServer&) = delete;

    /// The coturn program, or empty when it is not installed.
    static QString program();

    /// Starts it and waits until every listener answers a STUN Binding request. False with a
    /// reason when it does not come up.
    bool start(QString* error);
    void stop();

    /// The shared secret: random for each server.
    QByteArray secret() const { return m_secret; }
    QString realm() const { return m_options.realm; }
    /// Whether a listener answers a STUN Binding request now.
    static bool answers(quint16 port, int timeoutMs);

    QString logPath() const;
    /// The log lines so far.
    QStringList logLines() const;
    /// The lines that contain every one of the words.
    QStringList logLines(const QStringList& words) const;

private:
    Options m_options;
    QByteArray m_secret;
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace kq::test
