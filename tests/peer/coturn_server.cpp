// SPDX-License-Identifier: MIT
#include "coturn_server.h"

#include "net/peer/stun_codec.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace kq::test {

CoturnServer::CoturnServer(Options options)
    : m_options(std::move(options))
{
    // Four random 32-bit words give 16 bytes, kept as a 32-character hex string, so the secret is
    // plain ASCII and reaches the command line through QString::fromLatin1 unchanged.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    m_secret = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

CoturnServer::~CoturnServer()
{
    stop();
}

QString CoturnServer::program()
{
    // A turnserver on PATH wins; /usr/bin and /usr/sbin are searched only when PATH has none. An
    // empty result means neither search found it, which start() reports as not installed.
    const QString fromPath = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (!fromPath.isEmpty())
        return fromPath;
    return QStandardPaths::findExecutable(QStringLiteral("turnserver"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
}

QString CoturnServer::logPath() const
{
    return m_dir.filePath(QStringLiteral("turn.log"));
}

bool CoturnServer::answers(quint16 port, int timeoutMs)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return false;
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    // Only the first stun::kTransactionIdSize of the 12 random bytes form the transaction ID,
    // which is what tells the Binding answer apart from any other datagram.
    const QByteArray id(reinterpret_cast<const char*>(words), stun::kTransactionIdSize);
    socket.writeDatagram(stun::buildRequest(stun::Binding, id, {}, {}), QHostAddress::LocalHost, port);
    QDeadlineTimer deadline(timeoutMs);
    // The wait is at least 1 ms, so an expired deadline still polls once instead of passing zero.
    // A wait that times out with nothing to read ends the loop with false; datagrams that are not
    // STUN or carry another ID are dropped.
    while (socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
        while (socket.hasPendingDatagrams()) {
            const std::optional<stun::Message> answer = stun::parseMessage(socket.receiveDatagram().data());
            if (answer && answer->transactionId == id)
                return true;
        }
    }
    return false;
}

// error must point to a string, since each failure path writes a reason there without a null
// check.
bool CoturnServer::start(QString* error)
{
    const QString turnserver = program();
    if (turnserver.isEmpty()) {
        *error = QStringLiteral("coturn (turnserver) is not installed: run scripts/deps.sh");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder for coturn");
        return false;
    }
    QStringList arguments{
        QStringLiteral("-n"), // no configuration file
        QStringLiteral("--no-cli"),
        QStringLiteral("--listening-ip=127.0.0.1"),
        QStringLiteral("--relay-ip=127.0.0.1"),
        QStringLiteral("--listening-port=%1").arg(m_options.port),
        QStringLiteral("--min-port=49152"),
        QStringLiteral("--max-port=65535"),
        QStringLiteral("--use-auth-secret"),
        QStringLiteral("--static-auth-secret=%1").arg(QString::fromLatin1(m_secret)),
        QStringLiteral("--realm=%1").arg(m_options.realm),
        QStringLiteral("--log-file=%1").arg(logPath()),
        QStringLiteral("--simple-log"),
        QStringLiteral("--no-stdout-log"),
        QStringLiteral("--verbose"),
        QStringLiteral("--pidfile=%1").arg(m_dir.filePath(QStringLiteral("turn.pid"))),
        QStringLiteral("--userdb=%1").arg(m_dir.filePath(QStringLiteral("turndb"))),
        QStringLiteral("--no-tcp"),
        QStringLiteral("--no-tls"),
        QStringLiteral("--no-dtls"),
        QStringLiteral("--no-software-attribute"),
        // Both players' relayed addresses are on 127.0.0.1 here.
        QStringLiteral("--allow-loopback-peers"),
    };
    for (const quint16 aux : std::as_const(m_options.auxPorts))
        arguments.append(QStringLiteral("--aux-server=127.0.0.1:%1").arg(aux));
    m_process.setProgram(turnserver);
    m_process.setArguments(arguments);
    m_process.setWorkingDirectory(m_dir.path());
    // coturn's stderr goes straight to the test's stderr and its stdout to a file in the temporary
    // folder, so no output is left in an unread pipe.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("stdout.txt")));
    // Ends with the test process, however that ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("coturn did not start: %1").arg(m_process.errorString());
        return false;
    }
    QList<quint16> ports{m_options.port};
    ports.append(m_options.auxPorts);
    // One 20-second budget covers all listeners together, not each one, so a slow first port
    // leaves less time for the rest.
    QDeadlineTimer deadline(20000);
    for (const quint16 port : std::as_const(ports)) {
        // Each probe waits up to 200 ms. The check for a stopped process reports coturn's log at
        // once instead of waiting out the budget.
        while (!answers(port, 200)) {
            if (m_process.state() != QProcess::Running) {
                *error = QStringLiteral("coturn ended at start; its log: %1").arg(logLines().join(u'\n'));
                return false;
            }
            if (deadline.hasExpired()) {
                *error = QStringLiteral("coturn does not answer on port %1").arg(port);
                return false;
            }
        }
    }
    return true;
}

void CoturnServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // terminate() asks coturn to exit (SIGTERM on Unix). Only if it has not finished within 5 s is
    // it killed, then waited on for another 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList CoturnServer::logLines() const
{
    QFile file(logPath());
    // A log that does not exist yet gives an empty list rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList CoturnServer::logLines(const QStringList& words) const
{
    QStringList lines;
    for (const QString& line : logLines()) {
        // Every word must occur in the line, case-sensitively. With an empty word list, all stays
        // true and every log line is returned.
        bool all = true;
        for (const QString& word : words)
            all = all && line.contains(word);
        if (all)
            lines.append(line);
    }
    return lines;
}

} // namespace kq::test
