// SPDX-License-Identifier: MIT
#include "lobby_server.h"

#include "account_rules.h"
#include "client_connection.h"
#include "control_channel.h"
#include "file_modes.h"
#include "mail_relay.h"
#include "lobby_board.h"
#include "matchmaker.h"
#include "net/lobby/line_framing.h"
#include "net_core.h"
#include "punch_board.h"
#include "session_handlers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace kq::server {

namespace {
QHostAddress plainAddress(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

/// A "seen" answer is never much bigger than a punch: the port is no amplifier.
constexpr qsizetype kMaxUdpAnswer = 64;
} // namespace

// The UDP limiter is built from udpRate and a second value of twice that rate but at least 10: a
// rate of 3 gives 10, a rate of 8 gives 16.
LobbyServer::LobbyServer(ServerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_udpLimiter(m_options.udpRate, std::max(2 * m_options.udpRate, 10)),
      m_allowSameMachine(m_options.allowSameMachine)
{
    // Until start() opens the configured store, an empty one in memory serves (handlers driven
    // without a network, as the fuzzer does).
    m_store = openAccountStore(StoreConfig{}, nullptr);
    // Built in dependency order: the punch board needs the matchmaker, and the lobby board's duels
    // run in the matchmaker.
    m_handlers = std::make_unique<SessionHandlers>(*this);
    m_matchmaker = std::make_unique<Matchmaker>(*this);
    // The punch board gets the UDP port through a call, not a value, so it reads the port start()
    // bound later rather than the 0 of a server not yet started.
    m_punches = std::make_unique<PunchBoard>(*m_matchmaker, [this] { return udpPort(); });
    m_lobbies = std::make_unique<LobbyBoard>(*this);
    // A lobby's duel that the matchmaker ends or calls off reaches the lobby board here, which
    // reopens or closes the lobby.
    connect(m_matchmaker.get(), &Matchmaker::lobbyDuelEnded, m_lobbies.get(), &LobbyBoard::duelEnded);
    // Single-shot: onlineChanged() starts it only when idle, so any number of logins within one
    // interval cost one broadcast.
    m_onlineTimer.setSingleShot(true);
    connect(&m_onlineTimer, &QTimer::timeout, this, &LobbyServer::broadcastOnline);
}

LobbyServer::~LobbyServer()
{
    // The network threads stop first: after this no event reaches this thread.
    if (m_net)
        m_net->stop();
    // Connections go first and quietly: nothing they do may reach the parts torn down after them.
    const QList<ClientConnection*> open = m_connections.values();
    // The map is emptied before any connection is deleted, so nothing walking m_connections meets
    // a connection being torn down.
    m_connections.clear();
    for (ClientConnection* connection : open) {
        // With its signals cut, a deleted connection cannot emit closed and call
        // onConnectionClosed, which would reach the boards being reset below.
        connection->disconnect(this);
        connection->blockSignals(true);
        delete connection;
    }
    // Torn down in reverse of use: the punch board holds a reference to the matchmaker, so it must
    // go before the matchmaker.
    m_control.reset();
    m_lobbies.reset();
    m_punches.reset();
    m_matchmaker.reset();
    m_handlers.reset();
    m_mail.reset();
}

bool LobbyServer::start(QString* error)
{
    // The error text is only written when the caller passed somewhere to put it; each failure then
    // returns false.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    QString detail;
    if (!m_transcript.open(m_options.transcriptPath, &detail, m_options.transcriptMaxBytes,
                           m_options.transcriptKeep))
        return fail(
            QStringLiteral("cannot open the transcript %1: %2").arg(m_options.transcriptPath, detail));

    StoreConfig storeConfig{m_options.storeUrl, m_options.storePasswordFile};
    if (!m_options.dataDir.isEmpty()) {
        if (!preparePrivateFolder(m_options.dataDir, &detail))
            return fail(detail);
        storeConfig.sqlitePath = QDir(m_options.dataDir).filePath(QStringLiteral("accounts.sqlite"));
    }
    // The configured store replaces the in-memory one only once it opened, so on failure the
    // handlers keep a working store.
    std::unique_ptr<AccountStore> store = openAccountStore(storeConfig, &detail);
    if (!store)
        return fail(detail);
    m_store = std::move(store);
    // An empty result means the secret could neither be read nor made; the store gets no code key
    // then and start fails.
    const std::optional<QByteArray> codeSecret =
        loadCodeSecret(m_options.codeSecretFile, m_options.dataDir, &detail);
    if (!codeSecret)
        return fail(detail);
    m_store->setCodeKey(*codeSecret);

    // Without an SMTP URL no relay exists and mailRelay() returns null.
    if (!m_options.smtpUrl.isEmpty()) {
        MailRelayConfig relay{
            m_options.smtpUrl, m_options.mailFrom, m_options.smtpUser, {}, m_options.mailQueue};
        if (!m_options.smtpPasswordFile.isEmpty()) {
            QFile passwordFile(m_options.smtpPasswordFile);
            if (!passwordFile.open(QIODevice::ReadOnly))
                return fail(
                    QStringLiteral("cannot read the relay password file %1").arg(m_options.smtpPasswordFile));
            // The first line is the password; the line break an editor adds is not part of it.
            relay.password = QString::fromUtf8(passwordFile.readLine())
                                 .remove(QLatin1Char('\n'))
                                 .remove(QLatin1Char('\r'));
        }
        m_mail = std::make_unique<MailRelay>(std::move(relay));
    }

    NetCore::Config net;
    net.tls = !m_options.plain;
    net.certPath = m_options.certPath;
    net.keyPath = m_options.keyPath;
    net.threads = m_options.ioThreads;
    net.maxClients = m_options.maxClients;
    net.maxPerAddress = m_options.maxPerAddress;
    net.limits.handshakeTimeoutMs = m_options.handshakeTimeoutMs;
    net.limits.helloTimeoutMs = m_options.helloTimeoutMs;
    net.limits.idleTimeoutMs = m_options.idleTimeoutMs;
    net.limits.guestLineBytes = static_cast<std::size_t>(m_options.guestLineBytes);
    net.limits.lineBytes = static_cast<std::size_t>(kMaxLineBytes);
    net.limits.unsentBytes = static_cast<std::size_t>(m_options.maxUnsentBytes);
    net.limits.messageRate = m_options.messageRate;
    net.limits.messageBurst = std::max(m_options.messageBurst, 1);
    net.limits.byteRate = m_options.byteRate;
    net.limits.byteBurst = m_options.byteBurst;
    net.limits.abuseCooldownMs = m_options.abuseCooldownMs;
    m_net = std::make_unique<NetCore>(std::move(net));
    // The handler is set before listening, so the first accepted connection already has somewhere
    // to go.
    m_net->setHandler([this](NetEvent& event) { onNetEvent(event); });
    if (!m_net->listen(m_options.listen, m_options.port, &detail)) {
        // Dropping the half-made core keeps port() at 0 and makes broadcast() a no-op after a
        // failed listen.
        m_net.reset();
        return fail(detail);
    }

    // Parented to the server, so Qt deletes the socket with it.
    m_udp = new QUdpSocket(this);
    // With udpPort 0 the system picks a free port; udpPort() reads localPort, so it reports the
    // port actually bound, not the 0 configured.
    if (!m_udp->bind(m_options.listen, m_options.udpPort))
        return fail(QStringLiteral("cannot bind UDP %1:%2: %3")
                        .arg(m_options.listen.toString())
                        .arg(m_options.udpPort)
                        .arg(m_udp->errorString()));
    connect(m_udp, &QUdpSocket::readyRead, this, &LobbyServer::readDatagrams);

    // The control channel exists only when a control port is configured; controlPort() answers 0
    // otherwise.
    if (m_options.controlPort) {
        m_control = std::make_unique<ControlChannel>(*this);
        if (!m_control->listen(*m_options.controlPort, &detail))
            return fail(detail);
    }
    return true;
}

quint16 LobbyServer::port() const
{
    return m_net ? m_net->port() : 0;
}

quint16 LobbyServer::udpPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

quint16 LobbyServer::controlPort() const
{
    return m_control ? m_control->port() : 0;
}

void LobbyServer::onNetEvent(NetEvent& event)
{
    if (event.kind == NetEvent::Kind::Opened) {
        // The peer address arrives as Latin-1 text in the event bytes; TLS is on whenever the
        // server is not in plain mode.
        auto* connection = new ClientConnection(event.id, std::move(event.link),
                                                QHostAddress(QString::fromLatin1(event.bytes)), event.port,
                                                !m_options.plain, m_transcript, this);
        m_connections.insert(event.id, connection);
        connect(connection, &ClientConnection::messageReceived, m_handlers.get(), &SessionHandlers::handle);
        connect(connection, &ClientConnection::closed, this, &LobbyServer::onConnectionClosed);
        return;
    }
    ClientConnection* const connection = m_connections.value(event.id);
    // Every event after Opened looks up its connection by id; an unknown id is ignored.
    if (!connection)
        return; // already dropped here; the network thread only caught up
    switch (event.kind) {
    case NetEvent::Kind::Message:
        connection->deliver(event.message);
        break;
    case NetEvent::Kind::BadLine:
        connection->deliverBadLine(event.bytes);
        break;
    case NetEvent::Kind::TlsError:
        connection->tlsFailed(event.text);
        break;
    case NetEvent::Kind::Closed:
        connection->linkClosed(event.text);
        break;
    // Opened was handled above; listed so the switch names every kind.
    case NetEvent::Kind::Opened:
        break;
    }
}

void LobbyServer::onConnectionClosed(ClientConnection* connection)
{
    m_connections.remove(connection->id());
    // The lobby board hears of the close before the matchmaker, then the punch board drops the
    // connection's UDP state.
    m_lobbies->forget(connection);
    m_matchmaker->forget(connection);
    m_punches->forgetConnection(connection);
    // Only a logged-in session was counted by nameOnline, so only such a session is uncounted
    // here.
    if (connection->session().loggedIn())
        nameOffline(connection->session().name);
}

QStringList LobbyServer::handledTypes() const
{
    return m_handlers->handledTypes();
}

QList<ClientConnection*> LobbyServer::connectionsOfAccount(qint64 accountId) const
{
    QList<ClientConnection*> result;
    // A walk over every connection: cost grows with the number online.
    for (ClientConnection* c : m_connections) {
        if (c->session().accountId == accountId)
            result.append(c);
    }
    return result;
}

QList<ClientConnection*> LobbyServer::matching(const Target& target) const
{
    QList<ClientConnection*> result;
    for (ClientConnection* c : m_connections) {
        const ClientSession& s = c->session();
        // Criteria are joined by "or": a target with conn 7 and machine "m" matches connection 7
        // and every connection from machine "m"; all matches everything.
        bool match = target.all;
        if (target.conn && *target.conn == c->id())
            match = true;
        // An account name matches a logged-in session by either its login or its in-game name,
        // compared through nameKey.
        if (!target.account.isEmpty() && s.loggedIn() &&
            (nameKey(s.login) == nameKey(target.account) || nameKey(s.name) == nameKey(target.account)))
            match = true;
        if (!target.machine.isEmpty() && s.machine == target.machine)
            match = true;
        if (match)
            result.append(c);
    }
    return result;
}

void LobbyServer::nameOnline(const QString& name)
{
    // Names are counted, not flagged: two sessions under one name count 2, and the name stays
    // online until both end.
    ++m_onlineNames[nameKey(name)];
    ++m_onlineTotal;
    onlineChanged();
}

void LobbyServer::nameOffline(const QString& name)
{
    const auto it = m_onlineNames.find(nameKey(name));
    // A name never counted leaves the total untouched, so a stray offline cannot push the count
    // below the logins.
    if (it == m_onlineNames.end())
        return;
    if (--it.value() <= 0)
        m_onlineNames.erase(it);
    --m_onlineTotal;
    onlineChanged();
}

bool LobbyServer::isNameOnline(const QString& name) const
{
    return m_onlineNames.contains(nameKey(name));
}

void LobbyServer::onlineChanged()
{
    if (!m_onlineTimer.isActive())
        m_onlineTimer.start(m_options.onlineIntervalMs);
}

void LobbyServer::broadcastOnline()
{
    const int count = onlineCount();
    // m_lastOnline starts at -1, so the first broadcast always goes out; after that an unchanged
    // count sends nothing.
    if (count == m_lastOnline)
        return;
    m_lastOnline = count;
    // The count goes out every second under load: no walk over the connections unless the
    // transcript wants a line for each.
    const QJsonObject message = encodeForLauncher(msg::Online{count});
    // With the transcript on, broadcast() is used so each connection gets its own "out" line;
    // otherwise the bytes go straight to the network, greeted connections only.
    if (m_transcript.enabled())
        broadcast(message);
    else if (m_net) // nothing listens before start()
        m_net->broadcast(encodeLine(message), true);
}

int LobbyServer::broadcast(const QJsonObject& message, bool greetedOnly)
{
    if (!m_net)
        return 0;
    // The network writes the encoded bytes; the loop below only counts recipients and writes
    // transcript lines, skipping closing connections and, when greetedOnly, ungreeted ones.
    m_net->broadcast(encodeLine(message), greetedOnly);
    int count = 0;
    for (ClientConnection* c : std::as_const(m_connections)) {
        if (c->closing() || (greetedOnly && !c->session().helloed))
            continue;
        ++count;
        if (m_transcript.enabled())
            m_transcript.message("out", c->id(), message);
    }
    return count;
}

int LobbyServer::push(const Target& target, const QJsonObject& message)
{
    // "all" reaches every connection, greeted or not; other targets are sent one by one to the
    // matching set.
    if (target.all)
        return broadcast(message, false);
    const QList<ClientConnection*> targets = matching(target);
    for (ClientConnection* c : targets)
        c->sendObject(message);
    return static_cast<int>(targets.size());
}

int LobbyServer::drop(const Target& target)
{
    const QList<ClientConnection*> targets = matching(target);
    for (ClientConnection* c : targets)
        c->drop(QStringLiteral("control"));
    return static_cast<int>(targets.size());
}

int LobbyServer::ban(const Target& target, bool banned)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<ClientConnection*> kicked;
    // An unknown login returns -1 before the machine part runs, so a target naming both an unknown
    // login and a machine changes nothing.
    if (!target.account.isEmpty()) {
        const std::optional<Account> account = m_store->accountByLogin(target.account);
        if (!account)
            return -1;
        m_store->setBanned(account->id, banned);
        // Lifting a ban kicks nobody, so the count returned is 0 then.
        if (banned)
            kicked += connectionsOfAccount(account->id);
    }
    if (!target.machine.isEmpty()) {
        m_store->setMachineBanned(target.machine, banned, now);
        if (banned) {
            for (ClientConnection* c : m_connections) {
                // A connection already kicked through its account is not added again, so nobody is
                // told "banned" twice.
                if (c->session().machine == target.machine && !kicked.contains(c))
                    kicked.append(c);
            }
        }
    }
    for (ClientConnection* c : kicked)
        m_handlers->kickBanned(c);
    return static_cast<int>(kicked.size());
}

QJsonObject LobbyServer::stats()
{
    int greeted = 0, accounts = 0, guests = 0;
    for (const ClientConnection* c : m_connections) {
        const ClientSession& s = c->session();
        greeted += s.helloed ? 1 : 0;
        // A session counts as an account when its account id is non-zero; logged_in adds accounts
        // and guests.
        accounts += s.accountId ? 1 : 0;
        guests += s.guest ? 1 : 0;
    }
    return QJsonObject{
        {QStringLiteral("connections"), static_cast<int>(m_connections.size())},
        {QStringLiteral("greeted"), greeted},
        {QStringLiteral("logged_in"), accounts + guests},
        {QStringLiteral("accounts_online"), accounts},
        {QStringLiteral("guests"), guests},
        {QStringLiteral("accounts"), m_store->accountCount()},
        {QStringLiteral("same_machine"), m_allowSameMachine},
        {QStringLiteral("accepted"), static_cast<qint64>(m_net ? m_net->accepted() : 0)},
        {QStringLiteral("refused"), static_cast<qint64>(m_net ? m_net->refused() : 0)},
        {QStringLiteral("pending_hashes"), m_handlers->pendingHashes()},
    };
}

ClientConnection* LobbyServer::playerByName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    const QString key = nameKey(name);
    for (ClientConnection* c : m_connections) {
        const ClientSession& s = c->session();
        // The first live, logged-in match wins; the login is compared only when the session has
        // one.
        if (!c->closing() && s.loggedIn() && (nameKey(s.name) == key || (!s.login.isEmpty() && nameKey(s.login) == key)))
            return c;
    }
    return nullptr;
}

QJsonArray LobbyServer::clients() const
{
    QJsonArray list;
    for (const ClientConnection* c : m_connections) {
        const ClientSession& s = c->session();
        list.append(QJsonObject{
            {QStringLiteral("conn"), static_cast<qint64>(c->id())},
            {QStringLiteral("peer"), c->peerText()},
            {QStringLiteral("tls"), c->tls()},
            {QStringLiteral("greeted"), s.helloed},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("login"), s.login},
            {QStringLiteral("guest"), s.guest},
            {QStringLiteral("logged_in"), s.loggedIn()},
            {QStringLiteral("machine"), s.machine},
            {QStringLiteral("client_id"), s.clientId},
        });
    }
    return list;
}

void LobbyServer::readDatagrams()
{
    while (m_udp->hasPendingDatagrams()) {
        // One byte past the largest punch is enough to tell an oversized datagram.
        const QNetworkDatagram datagram = m_udp->receiveDatagram(PunchBoard::kMaxPunchBytes + 1);
        // Invalid datagrams and datagrams while punches are switched off are still read, which
        // drains the queue, but get no answer.
        if (!datagram.isValid() || !m_matchmaker->switches().punches)
            continue;
        const QHostAddress sender = plainAddress(datagram.senderAddress());
        const quint16 senderPort = static_cast<quint16>(datagram.senderPort());
        // Each address is heard a few times a second at most, whatever it sends.
        if (!m_udpLimiter.allow(sender, QDateTime::currentMSecsSinceEpoch())) {
            m_punches->countLimited();
            continue;
        }
        const PunchBoard::Outcome outcome = m_punches->receive(datagram.data(), sender, senderPort);
        const QString peer = QStringLiteral("%1:%2").arg(sender.toString()).arg(senderPort);
        // A datagram that did not decode is logged by its size only.
        m_transcript.datagram("in", peer,
                              outcome.message.value_or(QJsonObject{
                                  {QStringLiteral("bad_bytes"), static_cast<qint64>(datagram.data().size())}}));
        if (!outcome.reply)
            continue;
        // Only a live token is answered, with one short datagram: the port must not be useful
        // for bouncing traffic at a third party.
        const QByteArray bytes = QJsonDocument(*outcome.reply).toJson(QJsonDocument::Compact);
        // An answer may be as long as the request or 64 bytes, whichever is more: a 40-byte punch
        // may get up to 64 bytes, a 100-byte one up to 100; anything longer is dropped unsent.
        if (bytes.size() > std::max(kMaxUdpAnswer, datagram.data().size()))
            continue;
        // The answer goes to the address as received, not its plain form, so it leaves on the same
        // socket family it came in on.
        m_udp->writeDatagram(bytes, datagram.senderAddress(), senderPort);
        m_transcript.datagram("out", peer, *outcome.reply);
    }
}

} // namespace kq::server
