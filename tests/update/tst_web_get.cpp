// SPDX-License-Identifier: MIT
// The updater's HTTP GET against a canned local server: headers sent, redirects followed, the
// status of an error page, and the failures that must end cleanly: a truncated body, a stalled
// body, an overall deadline and bodies over the size cap.
#include "update/web_get.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace kq;

namespace {

/// Answers each request with a function of the request's head and the socket.
class CannedServer : public QTcpServer
{
public:
    // Called once for each complete request head, meaning the text before the blank line, with the
    // socket to write the answer to.
    std::function<void(const QByteArray& head, QTcpSocket* socket)> answer;
    // Every head received, in arrival order across all connections, so tests can count or inspect
    // what the client sent.
    QList<QByteArray> heads;

    // Listens on a port the system picks on the loopback; url() reads that port back.
    CannedServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Holds the bytes of this connection not yet split into heads; it is freed when
                // the socket is destroyed.
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // Requests that arrive together are all answered, in order.
                    for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0;
                         end = buffer->indexOf("\r\n\r\n")) {
                        // Only the head is cut out and request bodies are never parsed, which is
                        // enough for GET.
                        const QByteArray head = buffer->left(end);
                        // Drops the head plus the four separator bytes, so the next search starts
                        // at the following request.
                        buffer->remove(0, end + 4);
                        heads.append(head);
                        answer(head, socket);
                    }
                });
            }
        });
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
};

QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

// Short limits so failures show quickly: 700 ms without data, 5 s overall, and at most 1000 body
// bytes.
WebLimits quick()
{
    WebLimits limits;
    limits.idleTimeoutMs = 700;
    limits.totalTimeoutMs = 5000;
    limits.maxBytes = 1000;
    return limits;
}

} // namespace

class TestWebGet : public QObject
{
    Q_OBJECT
private slots:
    // /start answers 302 to /final, which returns 11 bytes. The result must carry the final body
    // and its SHA-256, and the progress must end at 11.
    void sendsHeadersAndFollowsRedirects()
    {
        CannedServer server;
        server.answer = [&server](const QByteArray& head, QTcpSocket* socket) {
            if (head.startsWith("GET /start "))
                socket->write(response(302, "", "Location: " + server.url("/final").toLatin1() + "\r\n"));
            else
                socket->write(response(200, "patch bytes"));
        };
        // The byte counts the progress callback reports, in order.
        QList<qint64> seen;
        const WebResult result = webGet(server.url("/start"), quick(), [&seen](qint64 got, qint64 total) {
            seen.append(got);
            // The length of the final answer, or unknown; never the redirect's empty body.
            QVERIFY2(total == 11 || total == -1, QByteArray::number(total).constData());
        });
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QByteArray("patch bytes"));
        QCOMPARE(result.sha256Hex, QCryptographicHash::hash("patch bytes", QCryptographicHash::Sha256).toHex());
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 11);
        // The network stack may repeat the first request on a fresh connection; the final one
        // is asked for once.
        const auto finals = std::count_if(server.heads.begin(), server.heads.end(),
                                          [](const QByteArray& h) { return h.startsWith("GET /final "); });
        QCOMPARE(finals, 1);

        // Both headers must be on every request, the redirected one included.
        for (const QByteArray& head : server.heads) {
            QVERIFY2(head.contains("\r\nUser-Agent: TorvakDudazeDezavaLauncher"), head.constData());
            QVERIFY2(head.contains("\r\nAccept: application/vnd.github+json, application/octet-stream"), head.constData());
        }
    }

    // Error answers still come back carrying their status code, not as a transfer failure.
    void errorPagesGiveTheirStatus()
    {
        CannedServer server;
        server.answer = [](const QByteArray& head, QTcpSocket* socket) {
            socket->write(response(head.contains("/missing") ? 404 : 500, "{\"message\":\"x\"}"));
        };
        QCOMPARE(webGet(server.url("/missing"), quick()).status, 404);
        QCOMPARE(webGet(server.url("/broken"), quick()).status, 500);
    }

    // The failure column holds the enum as an int so it can serve as a data column.
    void failuresEndWithStatusZero_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failure");
        QTest::newRow("truncated") << "truncated" << int(WebFailure::Transfer);
        QTest::newRow("stalled") << "stalled" << int(WebFailure::TimedOut);
        QTest::newRow("trickle past the deadline") << "trickle" << int(WebFailure::TimedOut);
        QTest::newRow("announced too large") << "announced" << int(WebFailure::TooLarge);
        QTest::newRow("sent too large without length") << "unannounced" << int(WebFailure::TooLarge);
        QTest::newRow("refused connection") << "refused" << int(WebFailure::Transfer);
        QTest::newRow("not http") << "ftp" << int(WebFailure::Transfer);
    }
    // Each case must end with status 0, the matching WebFailure and an empty body, even when part
    // of the body arrived.
    void failuresEndWithStatusZero()
    {
        QFETCH(QString, kind);
        QFETCH(int, failure);
        CannedServer server;
        QTimer trickle;
        QPointer<QTcpSocket> trickleSocket;
        server.answer = [&](const QByteArray&, QTcpSocket* socket) {
            if (kind == "truncated") {
                // Sends 300 of the announced 800 bytes, then closes, so the client sees a short
                // body.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 800\r\n\r\n" + QByteArray(300, 'x'));
                socket->flush();
                socket->disconnectFromHost();
            } else if (kind == "stalled") {
                // Sends 100 of 800 bytes, then goes silent, so the 700 ms idle limit trips.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 800\r\n\r\n" + QByteArray(100, 'x'));
            } else if (kind == "trickle") {
                // One byte every 200 ms never leaves the line idle for 700 ms. With the 1500 ms
                // total set below, the deadline comes after roughly 7 of the 999 bytes.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n");
                trickleSocket = socket;
                // The socket is the slot's context, and the QPointer also skips the write once the
                // socket is gone.
                QObject::connect(&trickle, &QTimer::timeout, socket, [&trickleSocket] {
                    if (trickleSocket)
                        trickleSocket->write("x");
                });
                trickle.start(200);
            } else if (kind == "announced") {
                // The announced 5,000,000 bytes exceed the 1000-byte cap, so the header alone must
                // lead to rejection.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n" + QByteArray(100, 'x'));
            } else if (kind == "unannounced") {
                // With no length, the body runs until the server closes, and 3000 bytes pass the
                // cap while being read.
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(3000, 'x'));
                socket->flush();
                socket->disconnectFromHost();
            }
        };
        QString url = server.url("/patch");
        if (kind == "refused") {
            url = server.url("/patch");
            // Closing the listener after its port is known leaves nothing accepting there, so the
            // connection is refused.
            server.close();
        } else if (kind == "ftp") {
            // A URL with the ftp scheme is expected to end as a transfer failure.
            url = "ftp://127.0.0.1/patch";
        }
        WebLimits limits = quick();
        if (kind == "trickle")
            limits.totalTimeoutMs = 1500;
        const WebResult result = webGet(url, limits);
        QCOMPARE(result.status, 0);
        QCOMPARE(int(result.failure), failure);
        QVERIFY(result.body.isEmpty());
    }

    // A headers-only answer leaves 800 body bytes pending. The 60 s limits make sure that only the
    // cancel flag, set after 200 ms, ends the request.
    void cancelEndsEarly()
    {
        CannedServer server;
        server.answer = [](const QByteArray&, QTcpSocket* socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 800\r\n\r\n");
        };
        // The shared pointer keeps the flag alive for both the timer lambda and webGet.
        auto cancel = std::make_shared<std::atomic_bool>(false);
        QTimer::singleShot(200, [cancel] { cancel->store(true); });
        WebLimits limits = quick();
        limits.idleTimeoutMs = 60000;
        limits.totalTimeoutMs = 60000;
        const WebResult result = webGet(server.url("/patch"), limits, {}, cancel);
        QCOMPARE(result.status, 0);
        QCOMPARE(int(result.failure), int(WebFailure::Cancelled));
    }
};

QTEST_GUILESS_MAIN(TestWebGet)
#include "tst_web_get.moc"
