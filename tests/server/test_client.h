// SPDX-License-Identifier: MIT
// A launcher stand-in for the server tests: sends JSON lines and collects the answers without
// blocking the event loop the in-process server runs on.
#pragma once

#include "net/lobby/line_framing.h"

#include <QJsonObject>
#include <QSslSocket>
#include <QTest>

class TestClient : public QObject
{
    Q_OBJECT
public:
    /// Plain unless tls; "online" broadcasts are kept apart from the other answers. A local
    /// address (another one of 127/8) makes the connection come from there.
    explicit TestClient(quint16 port, bool tls = false, const QHostAddress& local = QHostAddress())
    {
        if (!local.isNull())
            m_socket.bind(local, 0);
        connect(&m_socket, &QSslSocket::readyRead, this, [this] {
            m_framer.feed(m_socket.readAll());
            while (const std::optional<QByteArray> line = m_framer.takeLine()) {
                const QJsonObject m = kq::decodeLine(*line);
                if (m.value(QLatin1String("t")).toString() == QLatin1String("online"))
                    m_online << m.value(QLatin1String("n")).toInt();
                else
                    m_inbox << m;
            }
        });
        connect(&m_socket, &QSslSocket::disconnected, this, [this] { m_closed = true; });
        if (tls) {
            connect(&m_socket, &QSslSocket::sslErrors, this, [this] { m_socket.ignoreSslErrors(); });
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        } else {
            m_socket.connectToHost(QHostAddress::LocalHost, port);
        }
    }

    bool ready(bool tls = false)
    {
        return QTest::qWaitFor(
            [&] {
                return tls ? m_socket.isEncrypted() : m_socket.state() == QAbstractSocket::ConnectedState;
            },
            10000);
    }
    void send(const QJsonObject& m) { m_socket.write(kq::encodeLine(m)); }
    void sendRaw(const QByteArray& bytes) { m_socket.write(bytes); }
    /// The next answer; an empty object when none came in time.
    QJsonObject next(int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([&] { return !m_inbox.isEmpty(); }, timeoutMs))
            return {};
        return m_inbox.takeFirst();
    }
    bool hasPending() const { return !m_inbox.isEmpty(); }
    /// The next message without taking it (empty when none waits).
    QJsonObject peek() const { return m_inbox.isEmpty() ? QJsonObject{} : m_inbox.first(); }
    bool waitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return m_closed; }, timeoutMs);
    }
    bool closed() const { return m_closed; }
    const QList<int>& onlineCounts() const { return m_online; }
    QSslSocket& socket() { return m_socket; }

    /// Greets and returns the welcome.
    QJsonObject hello(const QString& machine = QStringLiteral("machine-a"))
    {
        send(QJsonObject{
            {"t", "hello"}, {"proto", 2}, {"machine", machine}, {"client_id", "c"}, {"version", "3.4.0"}});
        return next();
    }

    /// A live punch token for this client: starts a lobby ping probe between it and other (both
    /// greeted) and returns this client's token; empty when none came.
    template <class Server> QString probeToken(Server& server, TestClient& other)
    {
        QList<decltype(server.connections().value(0))> pair;
        for (auto* c : server.connections()) {
            if (c->peerPort() == m_socket.localPort() || c->peerPort() == other.m_socket.localPort())
                pair.append(c);
        }
        if (pair.size() != 2 || server.punchBoard().startProbe(pair[0], pair[1]).isEmpty())
            return {};
        other.next();
        return next().value(QLatin1String("token")).toString();
    }

private:
    QSslSocket m_socket;
    kq::LineFramer m_framer;
    QList<QJsonObject> m_inbox;
    QList<int> m_online;
    bool m_closed = false;
};
