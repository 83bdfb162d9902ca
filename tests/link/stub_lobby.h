// SPDX-License-Identifier: MIT
// A scriptable lobby server for the link tests: accepts connections (TLS with a given
// certificate, or plain), records what each sends, and writes raw bytes on request.
#pragma once

#include "net/lobby/line_framing.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

// Test double for the lobby server. It listens on a loopback port picked by the system and wraps
// each accepted descriptor in a QSslSocket that the server owns. When a certificate was given it
// starts server-side TLS on that socket. Each connection gets its own line framer, and decoded
// objects from every connection go into one shared list. send, sendRaw and closeLatest act only on
// the most recent connection. Call start before reading serverPort.
class StubLobby : public QTcpServer
{
    Q_OBJECT
public:
    /// Plain TCP when the certificate is null.
    explicit StubLobby(QSslCertificate certificate = QSslCertificate(QByteArray()), QSslKey key = QSslKey(),
                       QObject* parent = nullptr)
        : QTcpServer(parent), m_certificate(std::move(certificate)), m_key(std::move(key))
    {
    }

    // Port 0 lets the system choose a free port; read it back with serverPort().
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    int connectionCount() const { return m_accepted; }
    // The QPointer goes null once its socket is deleted, so this can return null even after a
    // client was accepted.
    QSslSocket* latest() const { return m_clients.isEmpty() ? nullptr : m_clients.last().data(); }
    /// Every message received on any connection, in order.
    const QList<QJsonObject>& received() const { return m_received; }
    // Matches on the "t" field; a message without "t" yields an empty string and so matches only
    // an empty type.
    QList<QJsonObject> receivedOfType(const QString& type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& m : m_received) {
            if (m.value(QLatin1String("t")).toString() == type)
                out << m;
        }
        return out;
    }
    qint64 bytesReceived() const { return m_bytes; }

    // Does nothing until some client has connected; flush pushes the bytes out now instead of
    // leaving them buffered.
    void sendRaw(const QByteArray& bytes)
    {
        if (QSslSocket* s = latest()) {
            s->write(bytes);
            s->flush();
        }
    }
    void send(const QJsonObject& message) { sendRaw(kq::encodeLine(message)); }
    void closeLatest()
    {
        if (QSslSocket* s = latest())
            s->disconnectFromHost();
    }

protected:
    // The framer lives in a shared_ptr captured by the lambda, so it lasts as long as that
    // connection's handler. Under TLS, readAll returns decrypted data, so m_bytes counts payload
    // bytes, not bytes on the wire. The framer's feed result is ignored here.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        ++m_accepted;
        m_clients << socket;
        auto framer = std::make_shared<kq::LineFramer>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, framer] {
            const QByteArray bytes = socket->readAll();
            m_bytes += bytes.size();
            framer->feed(bytes);
            while (const std::optional<QByteArray> line = framer->takeLine())
                m_received << kq::decodeLine(*line);
        });
        // A null certificate leaves the socket plain TCP; VerifyNone because the test clients
        // present no certificate of their own.
        if (!m_certificate.isNull()) {
            socket->setLocalCertificate(m_certificate);
            socket->setPrivateKey(m_key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->startServerEncryption();
        }
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<QPointer<QSslSocket>> m_clients;
    QList<QJsonObject> m_received;
    // Counts every accept, including connections that were since closed, which is what the
    // reconnect tests compare against.
    int m_accepted = 0;
    qint64 m_bytes = 0;
};
