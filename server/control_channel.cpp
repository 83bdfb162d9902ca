// SPDX-License-Identifier: MIT
#include "control_channel.h"

#include "lobby_server.h"
#include "lobby_board.h"
#include "matchmaker.h"
#include "net/lobby/line_framing.h"
#include "punch_board.h"

#include <QTcpSocket>
#include <memory>

namespace kq::server {

namespace {
// Every failed command answers with ok false and this text, while successful answers start from ok
// true.
QJsonObject failure(const QString& error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

Target targetOf(const QJsonObject& command)
{
    Target target;
    // conn is set only when the key is present. A value that is not an integer becomes -1
    // converted to quint64.
    if (command.contains(QLatin1String("conn")))
        target.conn = static_cast<quint64>(command.value(QLatin1String("conn")).toInteger(-1));
    target.account = command.value(QLatin1String("account")).toString();
    target.machine = command.value(QLatin1String("machine")).toString();
    target.all = command.value(QLatin1String("all")).toBool(false);
    return target;
}

// Any one of the four forms counts; push and drop refuse a command with none.
bool hasTarget(const Target& t)
{
    return t.conn || !t.account.isEmpty() || !t.machine.isEmpty() || t.all;
}
} // namespace

ControlChannel::ControlChannel(LobbyServer& server, QObject* parent) : QObject(parent), m_server(server)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &ControlChannel::onConnection);
}

bool ControlChannel::listen(quint16 port, QString* error)
{
    // Whoever reaches this port can push messages and ban players: never beyond this machine.
    if (!m_listener.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("cannot open the control port 127.0.0.1:%1: %2")
                         .arg(port)
                         .arg(m_listener.errorString());
        return false;
    }
    return true;
}

void ControlChannel::onConnection()
{
    // All pending connections are drained in one call. Parenting each socket to the channel
    // deletes any still open along with it.
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        socket->setParent(this);
        // Each socket gets its own framer, kept alive by the lambda that captures it for as long
        // as the connection lasts.
        auto framer = std::make_shared<LineFramer>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, framer] {
            // When the framer rejects the input, the socket is cut without an answer.
            if (!framer->feed(socket->readAll())) {
                socket->abort();
                return;
            }
            // Each command line gets exactly one answer line, in order; blank lines get none.
            while (const std::optional<QByteArray> line = framer->takeLine()) {
                if (line->trimmed().isEmpty())
                    continue;
                const QJsonObject command = decodeLine(*line);
                // decodeLine's result is judged only by isEmpty, so an empty object "{}" is also
                // answered with "not a JSON object".
                const QJsonObject answer =
                    command.isEmpty() ? failure(QStringLiteral("not a JSON object")) : execute(command);
                socket->write(encodeLine(answer));
            }
        });
    }
}

QJsonObject ControlChannel::execute(const QJsonObject& command)
{
    // Every command is recorded before it runs, including unknown and failing ones.
    m_server.transcript().control(command);
    const QString cmd = command.value(QLatin1String("cmd")).toString();
    const Target target = targetOf(command);
    QJsonObject answer{{QStringLiteral("ok"), true}};
    if (cmd == QLatin1String("stats")) {
        // The four stats objects are merged into one answer; a key repeated in a later object
        // overwrites the earlier value.
        for (const QJsonObject& stats :
             {m_server.stats(), m_server.matchmaker().stats(), m_server.punchBoard().stats(), m_server.lobbies().stats()}) {
            for (auto it = stats.begin(); it != stats.end(); ++it)
                answer.insert(it.key(), it.value());
        }
    } else if (cmd == QLatin1String("matchmaking")) {
        MatchmakingSwitches& switches = m_server.matchmaker().switches();
        const std::pair<const char*, bool*> flags[] = {{"ping_gate", &switches.pingGate},
                                                       {"answer_offers", &switches.answerOffers},
                                                       {"punches", &switches.punches}};
        // A switch changes only when its key holds a bool, but all three current values are always
        // reported, so a bare command just reads them.
        for (const auto& [key, flag] : flags) {
            if (command.value(QLatin1String(key)).isBool())
                *flag = command.value(QLatin1String(key)).toBool();
            answer.insert(QLatin1String(key), *flag);
        }
    } else if (cmd == QLatin1String("probe")) {
        // Both players are looked up by their in-game names among those online.
        ClientConnection* a = m_server.playerByName(command.value(QLatin1String("a")).toString());
        ClientConnection* b = m_server.playerByName(command.value(QLatin1String("b")).toString());
        if (!a || !b)
            return failure(QStringLiteral("probe needs \"a\" and \"b\", two players online"));
        const QString id = m_server.punchBoard().startProbe(a, b);
        // startProbe returns an empty id when it refuses, for example when a and b are the same
        // player.
        if (id.isEmpty())
            return failure(QStringLiteral("probe needs two different players"));
        answer.insert(QStringLiteral("id"), id);
    } else if (cmd == QLatin1String("clients")) {
        answer.insert(QStringLiteral("clients"), m_server.clients());
    } else if (cmd == QLatin1String("push")) {
        // Needs a target and a "msg" object; the reply reports what push returned as "sent".
        if (!hasTarget(target) || !command.value(QLatin1String("msg")).isObject())
            return failure(QStringLiteral("push needs a target and a \"msg\" object"));
        answer.insert(QStringLiteral("sent"),
                      m_server.push(target, command.value(QLatin1String("msg")).toObject()));
    } else if (cmd == QLatin1String("drop")) {
        if (!hasTarget(target))
            return failure(QStringLiteral("drop needs a target"));
        answer.insert(QStringLiteral("dropped"), m_server.drop(target));
    } else if (cmd == QLatin1String("ban") || cmd == QLatin1String("unban")) {
        // A conn or all target alone is not enough here; bans work only by account or machine.
        if (target.account.isEmpty() && target.machine.isEmpty())
            return failure(QStringLiteral("%1 needs \"account\" or \"machine\"").arg(cmd));
        const int kicked = m_server.ban(target, cmd == QLatin1String("ban"));
        // A negative count from ban means the account was not found.
        if (kicked < 0)
            return failure(QStringLiteral("no such account"));
        answer.insert(QStringLiteral("kicked"), kicked);
    } else if (cmd == QLatin1String("history")) {
        qint64 accountId = 0;
        // The name is tried first as a login, then as an in-game name. With no account given,
        // accountId stays 0.
        if (!target.account.isEmpty()) {
            std::optional<Account> a = m_server.store().accountByLogin(target.account);
            if (!a)
                a = m_server.store().accountByName(target.account);
            if (!a)
                return failure(QStringLiteral("no such account"));
            accountId = a->id;
        }
        // n is 10 when it is absent or not a number.
        const int n = command.value(QLatin1String("n")).toInt(10);
        answer.insert(QStringLiteral("rows"), m_server.matchmaker().history().last(n, accountId));
    } else if (cmd == QLatin1String("account")) {
        const QString name = command.value(QLatin1String("name")).toString();
        std::optional<Account> a = m_server.store().accountByLogin(name);
        if (!a)
            a = m_server.store().accountByName(name);
        if (!a)
            return failure(QStringLiteral("no such account"));
        // Only these six fields are reported, so e-mail, hash and ban state never reach the
        // control port.
        answer.insert(QStringLiteral("account"), QJsonObject{{QStringLiteral("name"), a->name},
                                                             {QStringLiteral("login"), a->login},
                                                             {QStringLiteral("elo"), a->elo},
                                                             {QStringLiteral("rank"), a->rank},
                                                             {QStringLiteral("games"), a->games},
                                                             {QStringLiteral("wins"), a->wins}});
    } else if (cmd == QLatin1String("same_machine")) {
        // A missing "allow" means allow. The answer reads the value back from the server.
        m_server.setAllowSameMachine(command.value(QLatin1String("allow")).toBool(true));
        answer.insert(QStringLiteral("same_machine"), m_server.allowSameMachine());
    } else {
        // A missing "cmd" arrives here as an empty name and is answered as unknown.
        return failure(QStringLiteral("unknown command \"%1\"").arg(cmd));
    }
    return answer;
}

} // namespace kq::server
