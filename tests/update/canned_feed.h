// SPDX-License-Identifier: MIT
// A release feed inside the test process: one release whose patch and signature it serves,
// with switches for a wrong or missing digest and a missing download.
#pragma once

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace kqtest {

class CannedFeed : public QTcpServer
{
public:
    QString tag = QStringLiteral("3.4.1");
    QByteArray patch;
    QByteArray signature;     ///< served when not empty
    QString digestField;      ///< overrides the digest when not empty ("none" drops it)
    bool missingPatch = false;
    int requests = 0;
    QByteArray stallBody;     ///< when set: the patch download sends this much and stalls
    bool digestLate = false;  ///< the first feed answer names no digest, later ones do
    int feedAnswers = 0;

    CannedFeed()
    {
        // Port 0 lets the system pick a free port; url() reads it back through serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Every request on a connection is answered from the first chunk read, which is
            // expected to hold the whole request line.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    // A request line such as "GET /dl/patch.zip HTTP/1.1" splits on spaces into
                    // the method, the path and the version; value(1) yields an empty path when no
                    // space is found.
                    const QByteArray path = head.split(' ').value(1);
                    ++requests;
                    answer(path, socket);
                });
            }
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    QString feedUrl() const { return url(QStringLiteral("/repos/kq/t/releases/latest")); }

    QJsonObject release() const
    {
        QJsonObject asset{{"name", "torvak_native_online_patch.zip"}, {"browser_download_url", url("/dl/patch.zip")}};
        // feedAnswers is only raised after this answer is built, so with digestLate the first
        // "/latest" answer carries no digest and later ones do. The per_page list never raises it.
        const QString digest = digestLate && feedAnswers == 0 ? QStringLiteral("none")
                               : digestField.isEmpty()
                                   ? "sha256:" + QString::fromLatin1(QCryptographicHash::hash(patch, QCryptographicHash::Sha256).toHex())
                                   : digestField;
        // The value "none", whether set through digestField or digestLate, leaves the digest key
        // out entirely.
        if (digest != QLatin1String("none"))
            asset.insert("digest", digest);
        QJsonArray assets{asset};
        if (!signature.isEmpty())
            assets.append(QJsonObject{{"name", "torvak_native_online_patch.zip.sig"},
                                      {"browser_download_url", url("/dl/patch.zip.sig")}});
        return QJsonObject{{"tag_name", tag}, {"draft", false}, {"assets", assets}, {"body", "notes"},
                           {"published_at", "2025-06-20T16:45:00Z"}};
    }

private:
    static QByteArray response(int status, const QByteArray& body)
    {
        // The reason phrase is arbitrary; Content-Length matches the body so a client can read the
        // whole answer.
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }
    void answer(const QByteArray& path, QTcpSocket* socket)
    {
        // This is checked before the per_page case, so a path ending in "/latest" always gets the
        // single release object.
        if (path.endsWith("/latest")) {
            socket->write(response(200, QJsonDocument(release()).toJson()));
            ++feedAnswers;
        } else if (path.contains("?per_page=")) {
            socket->write(response(200, QJsonDocument(QJsonArray{release()}).toJson()));
        } else if (path == "/dl/patch.zip.sig") {
            socket->write(signature.isEmpty() ? response(404, "no") : response(200, signature));
        } else if (path == "/dl/patch.zip" && !stallBody.isEmpty()) {
            // Announcing ten times the bytes actually sent keeps the client waiting for a body
            // that never completes. This branch is checked before missingPatch, so a stall wins
            // even when the patch is marked missing.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(stallBody.size() * 10) + "\r\n\r\n" +
                          stallBody);
        } else if (path == "/dl/patch.zip" && !missingPatch) {
            socket->write(response(200, patch));
        } else {
            socket->write(response(404, "missing"));
        }
    }
};

} // namespace kqtest
