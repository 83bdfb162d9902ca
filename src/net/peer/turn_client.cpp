// SPDX-License-Identifier: MIT
#include "turn_client.h"

#include "stun_codec.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace kq {

namespace {

/// "KQ_TEST_RELAY_BLOCK": datagrams to this server port are dropped instead of sent, so tests
/// can make a port look blocked. Read once per process.
quint16 blockedPortForTests()
{
    // The static local reads the environment variable only on the first call.
    static const int port = qEnvironmentVariableIntValue("KQ_TEST_RELAY_BLOCK");
    // Zero, negative values and values above 65535 all mean no port is blocked.
    return port > 0 && port <= 0xFFFF ? static_cast<quint16>(port) : 0;
}

// Gives a lone LIFETIME attribute. A Refresh with 0 releases the allocation, and one with
// kLifetimeSeconds keeps it.
QByteArray lifetimeAttribute(quint32 seconds)
{
    QByteArray attributes;
    stun::appendAttribute(attributes, stun::Lifetime, stun::u32Value(seconds));
    return attributes;
}

} // namespace

// Delegates with an empty Clock, so now() falls back to m_elapsed.
TurnClient::TurnClient(QObject* parent)
    : TurnClient(Clock(), parent)
{
}

TurnClient::TurnClient(Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
    // Started here so now() has a valid value even before any start(). beginAllocation restarts
    // it.
    m_elapsed.start();
    m_retryTimer.setInterval(kTickMs);
    // The interval is set here, but the timer runs only from beginAllocation until stop().
    connect(&m_retryTimer, &QTimer::timeout, this, &TurnClient::retransmitTick);
}

TurnClient::~TurnClient()
{
    // Stopping releases an authenticated allocation and aborts a pending lookup before the socket
    // is deleted.
    stop();
}

qint64 TurnClient::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

QByteArray TurnClient::newTransactionId()
{
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    // Three random 32-bit words give exactly the 12 id bytes.
    return QByteArray(reinterpret_cast<const char*>(words), stun::kTransactionIdSize);
}

void TurnClient::start(const QString& host, quint16 port, const QString& username, const QString& password)
{
    // stop() bumps m_generation, so a queued failure or a lookup answer from an earlier start is
    // dropped.
    stop();
    // Clearing m_failed lets fail() report once again for this start.
    m_allocated = m_channelBound = m_failed = false;
    m_username = username.toUtf8();
    m_password = password.toUtf8();
    m_realm.clear();
    m_nonce.clear();
    m_key.clear();
    m_serverPort = port;
    m_triedPort443 = false;
    m_lastSourcePort = 0;
    // Nothing of an earlier start carries over: its peer, its refresh times, its relayed
    // address, and its traffic (the switch to port 443 asks whether anything was received).
    m_peerAddress.clear();
    m_peerPort = 0;
    m_nextAllocationRefresh = m_nextPermissionRefresh = 0;
    m_relayedAddress.clear();
    m_relayedPort = 0;
    m_bytesSent = m_bytesReceived = 0;
    m_running = true;

    const QHostAddress literal(host);
    // Only an IPv4 literal skips the lookup. Any other text goes through QHostInfo.
    if (!literal.isNull() && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        beginAllocation(literal);
        return;
    }
    // A name is looked up without blocking the window; the answer continues the start.
    const int generation = m_generation;
    m_lookupId = QHostInfo::lookupHost(host, this, [this, generation](const QHostInfo& info) {
        // A failed lookup becomes an empty list, which onLookedUp reports as "relay server not
        // found".
        onLookedUp(generation, info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

void TurnClient::onLookedUp(int generation, const QList<QHostAddress>& addresses)
{
    if (generation != m_generation)
        return;
    m_lookupId = -1;
    QHostAddress server;
    // No break, so when the answer holds several IPv4 addresses, the last one is used.
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            server = address;
    }
    if (server.isNull()) {
        fail(QStringLiteral("relay server not found"));
        return;
    }
    beginAllocation(server);
}

void TurnClient::beginAllocation(const QHostAddress& server)
{
    m_serverAddress = server;
    // The socket has no parent. Its lifetime is managed only by stop() through deleteLater.
    m_socket = new QUdpSocket();
    if (!m_socket->bind(QHostAddress::AnyIPv4, 0)) {
        m_socket->deleteLater();
        m_socket = nullptr;
        // Reported through the event loop because this can run inside start(), which never reports
        // synchronously.
        failLater(QStringLiteral("no UDP socket for the relay"));
        return;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &TurnClient::readDatagrams);
    m_elapsed.start();
    m_retryTimer.start();
    // m_key is empty at this point, so this Allocate goes out without credentials and the server's
    // challenge supplies realm and nonce.
    QByteArray attributes;
    stun::appendAttribute(attributes, stun::RequestedTransport, stun::udpTransportValue());
    stun::appendAttribute(attributes, stun::Lifetime, stun::u32Value(kLifetimeSeconds));
    sendRequest(stun::Allocate, attributes);
}

void TurnClient::failLater(const QString& text)
{
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, text] {
            // The check against the saved generation drops the failure if stop() or another
            // start() happened in between.
            if (generation == m_generation)
                fail(text);
        },
        Qt::QueuedConnection);
}

void TurnClient::fail(const QString& text)
{
    // Ensures a single report per start. The retransmit loop and answer handling can both reach
    // fail().
    if (m_failed)
        return;
    m_failed = true;
    // The client is stopped before the callback, so the owner may restart or delete it from
    // inside.
    stop();
    // A copy: the owner may delete this client (and with it the member) from inside the call.
    const auto callback = onError;
    if (callback)
        callback(text);
}

void TurnClient::stop()
{
    ++m_generation;
    m_running = false;
    m_retryTimer.stop();
    m_pending.clear();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_socket) {
        // The release Refresh is sent once and never retransmitted, because m_pending was just
        // cleared and it is not added there.
        if (m_allocated && !m_key.isEmpty()) {
            const stun::Credentials credentials{m_username, m_realm, m_nonce, m_key};
            sendDatagram(stun::buildRequest(stun::Refresh, newTransactionId(), lifetimeAttribute(0), credentials));
        }
        // Disconnecting first ensures that no readyRead of the old socket reaches this client
        // after the stop.
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_allocated = m_channelBound = false;
    // The credentials serve one start only.
    m_password.clear();
    m_key.clear();
}

void TurnClient::sendRequest(quint16 method, const QByteArray& attributes)
{
    Transaction transaction;
    transaction.id = newTransactionId();
    transaction.method = method;
    transaction.attributes = attributes;
    m_pending.append(transaction);
    // Transmits the element stored in the list, so sends and lastSend are updated on the copy that
    // the retransmit loop sees.
    transmit(m_pending.last());
}

void TurnClient::transmit(Transaction& transaction)
{
    // Credentials are rebuilt on each send, so a retransmission after a challenge carries the
    // current realm, nonce and key.
    const stun::Credentials credentials{m_username, m_realm, m_nonce, m_key};
    if (m_key.isEmpty()) {
        // The recorded realm and nonce are what handleAnswer compares to recognise a repeated
        // challenge. Empty means the send carried no credentials.
        transaction.sentRealm.clear();
        transaction.sentNonce.clear();
    } else {
        transaction.sentRealm = m_realm;
        transaction.sentNonce = m_nonce;
    }
    ++transaction.sends;
    transaction.lastSend = now();
    sendDatagram(stun::buildRequest(transaction.method, transaction.id, transaction.attributes, credentials));
}

void TurnClient::sendDatagram(const QByteArray& datagram)
{
    if (!m_socket || datagram.isEmpty())
        return;
    // An empty datagram, such as buildChannelData returns for an oversized payload, was already
    // dropped above.
    const quint16 blocked = blockedPortForTests();
    if (blocked != 0 && blocked == m_serverPort)
        return;
    // Only successful writes are counted, each with 28 bytes added for the IPv4 and UDP headers.
    if (m_socket->writeDatagram(datagram, m_serverAddress, m_serverPort) >= 0)
        m_bytesSent += datagram.size() + kDatagramOverhead;
}

void TurnClient::retransmitTick()
{
    if (!m_socket)
        return;
    const qint64 t = now();
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        Transaction& transaction = m_pending[i];
        // A transaction is resent at most every 500 ms, checked on 100 ms ticks.
        if (t - transaction.lastSend < kRetransmitMs)
            continue;
        // With sends at 0, 500 and 1000 ms and no byte received, the tick at about 1500 ms
        // switches to port 443. sends is reset so that port gets all kMaxSends tries.
        if (transaction.method == stun::Allocate && !m_triedPort443 && m_bytesReceived == 0 &&
            transaction.sends >= 3 && m_serverPort != 443) {
            // The usual port stays completely silent: try the one firewalls let through.
            m_triedPort443 = true;
            m_serverPort = 443;
            transaction.sends = 0;
            transmit(transaction);
        } else if (transaction.sends >= kMaxSends) {
            // Failing stops everything and may delete this client: nothing more here.
            fail(transaction.method == stun::Allocate ? QStringLiteral("the relay server does not answer")
                                                      : QStringLiteral("the relay server stopped answering"));
            return;
        } else {
            transmit(transaction);
        }
    }
    if (m_allocated && t >= m_nextAllocationRefresh) {
        // Refreshes come every 240 s, well inside the 600 s lifetime that each Refresh requests.
        m_nextAllocationRefresh = t + kRefreshMs;
        sendRequest(stun::Refresh, lifetimeAttribute(kLifetimeSeconds));
    }
    if (m_allocated && peerSet() && t >= m_nextPermissionRefresh)
        renewPermissionAndChannel();
}

bool TurnClient::peerSet() const
{
    return !m_peerAddress.isNull() && m_peerPort != 0;
}

void TurnClient::setPeer(const QHostAddress& address, quint16 port)
{
    bool ipv4 = false;
    const quint32 value = address.toIPv4Address(&ipv4);
    // A non-IPv4 address becomes null, so peerSet() is false and nothing is bound.
    m_peerAddress = ipv4 ? QHostAddress(value) : QHostAddress();
    m_peerPort = port;
    // send() drops data until the ChannelBind for the new peer succeeds.
    m_channelBound = false;
    if (m_allocated && peerSet())
        renewPermissionAndChannel();
}

void TurnClient::setPeer(const QString& address, quint16 port)
{
    setPeer(QHostAddress(address), port);
}

void TurnClient::renewPermissionAndChannel()
{
    QByteArray peer;
    // The same XOR-PEER-ADDRESS goes into the CreatePermission and, after CHANNEL-NUMBER, into the
    // ChannelBind.
    stun::appendAttribute(peer, stun::XorPeerAddress, stun::xorAddressValue(m_peerAddress.toIPv4Address(), m_peerPort));
    sendRequest(stun::CreatePermission, peer);
    QByteArray bind;
    stun::appendAttribute(bind, stun::ChannelNumber, stun::channelNumberValue(kChannel));
    bind.append(peer);
    sendRequest(stun::ChannelBind, bind);
    // Permission and channel are renewed together on the same 240 s schedule as the allocation.
    m_nextPermissionRefresh = now() + kRefreshMs;
}

void TurnClient::send(QByteArrayView bytes)
{
    if (!m_channelBound || !m_socket)
        return;
    // An oversized payload gives an empty buffer, which sendDatagram drops.
    sendDatagram(stun::buildChannelData(kChannel, bytes));
}

void TurnClient::readDatagrams()
{
    // The QPointer detects deletion and the saved generation detects a stop or restart, so the
    // loop touches nothing of the client after either.
    const QPointer<TurnClient> alive(this);
    const int generation = m_generation;
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        handleDatagram(datagram.data(), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
        // A callback or a failure may have stopped, restarted or deleted the client.
        if (!alive || generation != m_generation)
            return;
    }
}

void TurnClient::handleDatagram(const QByteArray& datagram, const QHostAddress& sender, quint16 senderPort)
{
    bool ipv4 = false;
    const quint32 from = sender.toIPv4Address(&ipv4);
    // Only datagrams from the server's IPv4 address are accepted. The sender's port is not
    // compared.
    if (!ipv4 || from != m_serverAddress.toIPv4Address())
        return;
    m_bytesReceived += datagram.size() + kDatagramOverhead;
    // Remembered so that a successful Allocate can adopt the port the answers actually come from.
    m_lastSourcePort = senderPort;
    switch (stun::classify(datagram)) {
    case stun::DatagramKind::ChannelData: {
        const std::optional<stun::ChannelData> data = stun::parseChannelData(datagram);
        // ChannelData on any channel other than kChannel is counted as received but not delivered.
        if (data && data->channel == kChannel) {
            const auto callback = onData;
            if (callback)
                callback(data->payload.toByteArray());
        }
        break;
    }
    case stun::DatagramKind::Stun:
        handleAnswer(datagram);
        break;
    case stun::DatagramKind::Other:
        break;
    }
}

void TurnClient::handleAnswer(const QByteArray& datagram)
{
    const std::optional<stun::Message> answer = stun::parseMessage(datagram);
    if (!answer)
        return;
    qsizetype index = -1;
    // Answers are matched by transaction id. Duplicates of an answered request and stale ids find
    // nothing and are ignored.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).id == answer->transactionId) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // Removing the transaction stops its retransmission. A retry re-adds it under a new id.
    Transaction transaction = m_pending.takeAt(index);

    const std::optional<QByteArray> realm = answer->attribute(stun::Realm);
    const std::optional<QByteArray> nonce = answer->attribute(stun::Nonce);
    if (stun::messageClass(answer->type) == stun::MessageClass::Error) {
        const stun::Error error = stun::decodeError(answer->attribute(stun::ErrorCode).value_or(QByteArray()));
        // A challenge to a request that already carried this realm and nonce will not pass by
        // sending it again: the credentials are wrong.
        const bool sameChallenge = nonce && !transaction.sentNonce.isEmpty() && *nonce == transaction.sentNonce &&
                                   realm.value_or(m_realm) == transaction.sentRealm;
        if ((error.code == 401 || error.code == 438) && nonce && transaction.sends < kMaxSends && !sameChallenge) {
            if (realm)
                m_realm = *realm;
            m_nonce = *nonce;
            m_key = stun::longTermKey(m_username, m_realm, m_password);
            // A request with new credentials gets a new id. Its send count carries over, so
            // repeated challenges are still bounded by kMaxSends.
            transaction.id = newTransactionId();
            m_pending.append(transaction);
            transmit(m_pending.last());
            return;
        }
        // Without an ERROR-CODE attribute the text shows code 0.
        fail(QStringLiteral("relay error %1 (%2)").arg(error.code).arg(QString::fromUtf8(error.reason)));
        return;
    }

    if (transaction.method == stun::Allocate) {
        const std::optional<stun::Address> relayed =
            stun::decodeXorAddress(answer->attribute(stun::XorRelayedAddress).value_or(QByteArray()));
        if (!relayed) {
            fail(QStringLiteral("no relayed address"));
            return;
        }
        m_relayedAddress = QHostAddress(relayed->ipv4);
        m_relayedPort = relayed->port;
        m_allocated = true;
        // After a switch to 443, or when the server answers from another port, later requests go
        // to the port the answers came from.
        if (m_lastSourcePort != 0)
            m_serverPort = m_lastSourcePort;
        m_nextAllocationRefresh = now() + kRefreshMs;
        // Permission and channel go out before the owner hears of the allocation, so a peer it
        // sets from inside the callback is not bound twice.
        if (peerSet())
            renewPermissionAndChannel();
        const auto callback = onAllocated;
        if (callback)
            callback();
    } else if (transaction.method == stun::ChannelBind && !m_channelBound) {
        m_channelBound = true;
        const auto callback = onChannelBound;
        if (callback)
            callback();
    }
}

} // namespace kq
