// SPDX-License-Identifier: MIT
#include "lobby_link.h"

#include "core/logs.h"
#include "net/lobby/catalogue.h"
#include "net/lobby/link_security.h"
#include "net/lobby/pinned_certificate.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QStringList>

namespace kq {

namespace {
// A missing key gives an empty string.
QString textField(const QJsonObject& message, const char* key)
{
    const QJsonValue value = message.value(QLatin1String(key));
    // Numbers are printed with 17 significant digits, so an id such as 12345678901 comes out whole
    // instead of as "1.23457e+10".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

/// The receive trace line, or nothing for the chatty types.
std::optional<QString> receiveTraceLine(const QJsonObject& message)
{
    const QString type = message.value(QLatin1String("t")).toString();
    if (msg::isQuietInTrace(type))
        return std::nullopt;
    // The match id is added for every traced type and is empty when the message has none.
    QString line = QStringLiteral("server: ") + type + QLatin1Char(' ') + textField(message, "match_id");
    if (type == QLatin1String("error"))
        line += message.value(QLatin1String("msg")).toString();
    if (type == QLatin1String("lobby")) {
        // The lobby by its id; a private lobby's code stays out of the run log.
        const QJsonObject lobby = message.value(QLatin1String("lobby")).toObject();
        line += QStringLiteral("lobby ") + textField(lobby, "id");
    }
    return line;
}
} // namespace

LobbyLink::LobbyLink(QObject* parent) : LobbyLink(LinkSetup{}, parent) {}

// The own handlers are subscribed in the constructor, so any subscriber added later through the
// dispatcher comes after them.
LobbyLink::LobbyLink(LinkSetup setup, QObject* parent) : QObject(parent)
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &LobbyLink::reconnectDue);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &LobbyLink::connectTimedOut);
    subscribeOwnHandlers();
    configure(std::move(setup));
}

LobbyLink::~LobbyLink()
{
    // m_closing makes the slots return early, and cutting the socket's signals keeps its teardown
    // from calling back into a link that is being destroyed.
    m_closing = true;
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
}

void LobbyLink::configure(LinkSetup setup)
{
    m_setup = std::move(setup);
    // The token and login are copied out because the link replaces them on login, logout and
    // errors, while m_setup keeps the configured values.
    m_sessionToken = m_setup.sessionToken;
    m_accountLogin = m_setup.accountLogin;
    m_address = parseServerAddress(m_setup.addressText);
}

void LobbyLink::subscribeOwnHandlers()
{
    // First in the table: features that read these types see the link's state already updated.
    m_incoming.on<msg::Welcome>([this](const msg::Welcome& m) { onWelcome(m); });
    m_incoming.on<msg::Account>([this](const msg::Account& m) { onAccount(m); });
    m_incoming.on<msg::Online>([this](const msg::Online& m) { onOnline(m); });
    m_incoming.on<msg::LoggedOut>([this](const msg::LoggedOut&) { onLoggedOut(); });
}

// Only delays scheduled from now on change; a reconnect timer already running keeps its delay.
void LobbyLink::setReconnectIntervals(int welcomedMs, int otherMs)
{
    m_setup.welcomedRetryMs = welcomedMs;
    m_setup.retryMs = otherMs;
}

// ---- connection --------------------------------------------------------------------------

void LobbyLink::connectServer()
{
    // After abort() or during destruction no new connection is started.
    if (m_closing)
        return;
    if (m_socket) {
        // The old socket's own disconnect must not count as a loss of the new connection.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Each connection gets a new generation. readSocket and onServerLost compare against it so
    // that lines or loss reports from an older connection are not acted on.
    ++m_generation;
    // A partial line or an overflow left from the old connection is dropped.
    m_framer.clear();
    m_welcomed = false;
    m_loggedIn = false;
    m_isGuest = false;
    m_linkUp = false;

    // The address text is parsed again on every attempt, so a changed address takes effect on the
    // next connect.
    m_address = parseServerAddress(m_setup.addressText);
    m_socket = new QSslSocket(this);
    trace(QStringLiteral("link: connecting to %1%2:%3")
              .arg(m_address.tls ? QStringLiteral("tls://") : QString(), m_address.host)
              .arg(m_address.port));
    // With TLS the link counts as up only after encryption and the pin check in onEncrypted; with
    // plain TCP it is up as soon as it connects.
    if (m_address.tls) {
        connect(m_socket, &QSslSocket::sslErrors, this, &LobbyLink::onSslErrors);
        connect(m_socket, &QSslSocket::encrypted, this, &LobbyLink::onEncrypted);
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, &LobbyLink::onPlainConnected);
    }
    connect(m_socket, &QIODevice::readyRead, this, &LobbyLink::readSocket);
    connect(m_socket, &QAbstractSocket::disconnected, this, &LobbyLink::onServerLost);
    // Both signals lead to onServerLost, and its generation check handles a single loss only once.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &LobbyLink::onServerLost);
    // One timer covers both the connection and the wait for the welcome; onWelcome stops it.
    m_connectTimer.start(m_setup.connectTimeoutMs);
    if (m_address.tls)
        m_socket->connectToHostEncrypted(m_address.host, m_address.port);
    else
        m_socket->connectToHost(m_address.host, m_address.port);
    emit statusChanged();
}

void LobbyLink::connectTimedOut()
{
    // A welcome already received, or no socket, means nothing is waiting any more.
    if (m_closing || m_welcomed || !m_socket)
        return;
    trace(QStringLiteral("link: no %1 from the server within %2 ms")
              .arg(m_linkUp ? QStringLiteral("welcome") : QStringLiteral("connection"))
              .arg(m_setup.connectTimeoutMs));
    // The signals are cut before the abort, and the loss is reported once by the direct call
    // below.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    onServerLost();
}

void LobbyLink::abort()
{
    // While m_closing is set, connectServer and onServerLost return at once.
    m_closing = true;
    m_reconnectTimer.stop();
    m_connectTimer.stop();
    m_reconnectPending = false;
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    m_linkUp = false;
}

void LobbyLink::onPlainConnected()
{
    setLinkUp();
}

QSslCertificate LobbyLink::pin() const
{
    // Without a pin provider an empty certificate is compared.
    return m_setup.pin ? m_setup.pin() : QSslCertificate();
}

void LobbyLink::onSslErrors(const QList<QSslError>& errors)
{
    // The error list is not examined: whatever the errors are, the pin alone decides.
    Q_UNUSED(errors);
    // The server's certificate is self-signed: it is trusted by the pin alone.
    if (matchesPin(m_socket->peerCertificate(), pin()))
        m_socket->ignoreSslErrors();
    else
        trace(QStringLiteral("link: the server's certificate is not the pinned one"));
}

void LobbyLink::onEncrypted()
{
    // A certificate that some authority vouches for is still not ours.
    if (!matchesPin(m_socket->peerCertificate(), pin())) {
        trace(QStringLiteral("link: the server's certificate is not the pinned one"));
        m_socket->abort();
        onServerLost(); // in case the abort did not report the loss itself
        return;
    }
    setLinkUp();
}

void LobbyLink::setLinkUp()
{
    m_linkUp = true;
    trace(QStringLiteral("link: up"));
    // The hello goes out only once the link is up, which for TLS includes the pin check.
    send(helloObject());
    emit statusChanged();
}

void LobbyLink::readSocket()
{
    QSslSocket* socket = m_socket;
    if (!socket)
        return;
    // connectServer increments the generation, so capturing it here ends the loop below if a
    // handler reconnects.
    const quint64 generation = m_generation;
    if (!m_framer.feed(socket->readAll())) {
        trace(QStringLiteral("link: the server sent a line over %1 bytes, dropping the link")
                  .arg(kMaxLineBytes));
        socket->abort();
        onServerLost();
        return;
    }
    // A handler may replace or close the connection; the rest of the buffer then belongs to a
    // connection that no longer exists.
    while (generation == m_generation && !m_closing) {
        const std::optional<QByteArray> line = m_framer.takeLine();
        if (!line)
            break;
        // A line that does not parse decodes to an empty object, which the dispatcher ignores.
        onServerMessage(decodeLine(*line));
    }
}

void LobbyLink::onServerLost()
{
    // A second report for the same connection, such as errorOccurred after disconnected, is
    // dropped here.
    if (m_closing || m_lostGeneration == m_generation)
        return;
    m_lostGeneration = m_generation;
    m_connectTimer.stop();
    // The welcome state is captured before it is cleared, because it picks both the signal's
    // argument and the retry delay.
    const bool wasWelcomed = m_welcomed;
    m_linkUp = false;
    m_welcomed = false;
    m_loggedIn = false;
    m_isGuest = false;
    trace(QStringLiteral("link: lost%1 (%2)")
              .arg(wasWelcomed ? QStringLiteral(" after welcome") : QString(),
                   m_socket ? m_socket->errorString() : QString()));
    emit serverLost(wasWelcomed);
    emit statusChanged();
    // A reconnect already queued, or a ban, prevents another one; a banned link stays down.
    if (m_reconnectPending || m_serverBanned)
        return;
    m_reconnectPending = true;
    const int delay = wasWelcomed ? m_setup.welcomedRetryMs : m_setup.retryMs;
    trace(QStringLiteral("link: reconnect in %1 ms").arg(delay));
    m_reconnectTimer.start(delay);
    emit reconnectScheduled(delay);
}

void LobbyLink::reconnectDue()
{
    m_reconnectPending = false;
    // If a login happened while the timer was running, the fired timer opens no new connection.
    if (!m_loggedIn)
        connectServer();
}

// ---- sending -------------------------------------------------------------------------------

bool LobbyLink::sendServer(const QJsonObject& message)
{
    // m_linkUp is set only by setLinkUp, so nothing is written before the hello stage, and with
    // TLS nothing before the pin check passes.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || !m_linkUp)
        return false;
    const QString type = message.value(QLatin1String("t")).toString();
    static const QStringList traced = {QStringLiteral("accept"), QStringLiteral("quick"),
                                       QStringLiteral("ready"), QStringLiteral("ping_report")};
    if (traced.contains(type))
        trace(QStringLiteral("send: ") + type + QLatin1Char(' ') + textField(message, "match_id"));

    if (carriesSecret(message) && !secretAllowedOn(m_address.tls, m_socket->peerAddress())) {
        trace(QStringLiteral("send: %1 refused, the link to the server is not encrypted").arg(type));
        emit secretRefused(type);
        return false;
    }
    m_socket->write(encodeLine(message));
    return true;
}

void LobbyLink::addSearchFacts(msg::Quick& search) const
{
    // When search.wifi already tests true, neither it nor voice is touched.
    if (search.wifi)
        return;
    search.wifi = onWifi();
    search.voice = m_setup.voiceOn ? m_setup.voiceOn() : false;
}

bool LobbyLink::onWifi() const
{
    // An injected Wi-Fi check takes precedence. Otherwise the socket's local IPv4 address is
    // passed to interfaceIsWifi.
    if (m_setup.onWifi)
        return m_setup.onWifi();
    if (!m_setup.interfaceIsWifi || !m_socket)
        return false;
    bool ok = false;
    const quint32 v4 = m_socket->localAddress().toIPv4Address(&ok);
    // A local address with no IPv4 form counts as not Wi-Fi.
    return ok && m_setup.interfaceIsWifi(QHostAddress(v4).toString());
}

msg::Profile LobbyLink::profileObject() const
{
    msg::ProfileFields fields = m_setup.profile ? m_setup.profile() : defaultProfileFields();
    // Wi-Fi always comes from the link and overrides whatever the profile source set.
    fields.wifi = onWifi();
    return msg::Profile{fields};
}

msg::Hello LobbyLink::helloObject() const
{
    HelloIdentity identity = m_setup.identity;
    // The fingerprint is read each time a hello is built, so a game built after startup shows up
    // in the next greeting.
    if (m_setup.buildFingerprint)
        identity.build = m_setup.buildFingerprint();
    msg::ProfileFields fields = m_setup.profile ? m_setup.profile() : defaultProfileFields();
    fields.wifi = onWifi();
    return helloMessage(fields, identity);
}

void LobbyLink::profileChanged()
{
    // The profile goes out only while the link is up, but the status is refreshed either way.
    if (m_linkUp) {
        send(profileObject());
        sendSettings();
    }
    emit statusChanged();
}

bool LobbyLink::sendSettings()
{
    // Guests and links with no login send no settings and get false.
    if (!m_loggedIn || m_isGuest)
        return false;
    const QJsonObject data = m_setup.onlineSettings ? m_setup.onlineSettings() : QJsonObject();
    // Without a settings provider, an empty object is parsed and sent.
    return send(msg::Settings{msg::OnlineSettingsData::fromJson(data)});
}

bool LobbyLink::sendLogout()
{
    return send(msg::Logout{m_sessionToken});
}

void LobbyLink::forgetSession(bool deleteSetting)
{
    m_sessionToken.clear();
    // With deleteSetting false, only the in-memory token goes and the stored one stays. Removing
    // the cache entry makes a later save of the same value write again.
    if (deleteSetting && m_setup.store) {
        m_setup.store->remove(QStringLiteral("session"));
        m_written.remove(QStringLiteral("session"));
    }
}

void LobbyLink::adoptSession(const QString& token)
{
    m_sessionToken = token;
    if (!saveSetting(QStringLiteral("session"), m_sessionToken))
        sessionSaveFailed();
}

void LobbyLink::saveSession()
{
    const bool saved = saveSetting(QStringLiteral("session"), m_sessionToken);
    // The account name is saved alongside the token, but only a failure to save the token is
    // reported.
    saveSetting(QStringLiteral("account"), m_accountLogin);
    if (!saved)
        sessionSaveFailed();
}

void LobbyLink::sessionSaveFailed()
{
    // The token stays in memory, so this run keeps its login; a server repeating the record
    // must not repeat the message.
    if (m_unsavedToken == m_sessionToken)
        return;
    // Remembering the failed token makes the warning appear once per token.
    m_unsavedToken = m_sessionToken;
    // The store is present here, because saveSetting reports success when there is none.
    trace(QStringLiteral("link: the new session could not be saved to %1").arg(m_setup.store->path()));
    emit sessionNotSaved(m_setup.store->path());
}

bool LobbyLink::saveSetting(const QString& key, const QString& value)
{
    // Having no store counts as success, so no save failure is ever reported without one.
    if (!m_setup.store)
        return true;
    const auto written = m_written.constFind(key);
    // A server that repeats the same session in every account record causes only one write.
    if (written != m_written.cend() && *written == value)
        return true;
    // A value that failed is not tried again either: a full disk is not retried per message.
    m_written.insert(key, value);
    // The value is cached before the write, so a failed value is not retried either.
    return m_setup.store->setValue(key, value);
}

// ---- receiving -----------------------------------------------------------------------------

void LobbyLink::onServerMessage(const QJsonObject& message)
{
    // The trace is written before any handling, so even swallowed errors appear in it.
    if (const std::optional<QString> line = receiveTraceLine(message))
        trace(*line);
    // The session errors end here: nothing else acts on a login that is over.
    if (msg::typeOf(message) == QLatin1String(msg::ServerError::kType) &&
        onLinkError(msg::ServerError::parse(message)))
        return;
    // A type nobody reads yet is parsed and dropped; unknown types are ignored.
    m_incoming.dispatch(message);
}

void LobbyLink::onWelcome(const msg::Welcome& message)
{
    // The welcome ends the connect timeout.
    m_connectTimer.stop();
    m_welcomed = true;
    m_mailAvailable = message.mail;
    emit welcomeReceived(m_mailAvailable);
    // With a stored token the link authenticates. If send refuses (a secret on an unencrypted
    // link), the account page opens with the insecure-link text.
    if (!m_sessionToken.isEmpty()) {
        if (!send(msg::Auth{m_sessionToken}))
            emit accountPageRequested(insecureLinkText());
    } else if (m_setup.autoGuest) {
        // Without a local name provider, the guest greets with an empty name.
        send(msg::Guest{m_setup.localName ? m_setup.localName() : QString()});
    } else {
        emit accountPageRequested(QString());
    }
    emit statusChanged();
}

void LobbyLink::onAccount(const msg::Account& record)
{
    // wasLoggedIn lets receivers tell the first login on a connection from later account updates.
    const bool wasLoggedIn = m_loggedIn;
    m_loggedIn = true;
    m_isGuest = record.guest;
    // A guest record leaves m_accountLogin alone, so the last real account name is kept.
    if (!m_isGuest)
        m_accountLogin = record.login; // the name when the record has no login of its own
    if (record.online)
        m_onlineCount = *record.online;
    // A session in the record replaces the token and is saved at once.
    if (record.session) {
        m_sessionToken = *record.session;
        saveSession();
    }
    emit accountReceived(record, wasLoggedIn);
    emit statusChanged();
}

void LobbyLink::onOnline(const msg::Online& message)
{
    m_onlineCount = message.n;
    emit statusChanged();
}

void LobbyLink::onLoggedOut()
{
    m_loggedIn = false;
    m_isGuest = false;
    // Logging out also deletes the stored token.
    forgetSession(true);
    emit loggedOut();
    emit accountPageRequested(QString());
    emit statusChanged();
}

bool LobbyLink::onLinkError(const msg::ServerError& error)
{
    const QString& code = error.code;
    // These two codes are swallowed: returning true keeps them from reaching the dispatcher.
    if (code == QLatin1String("login first") || code == QLatin1String("hello first"))
        return true;
    QString text;
    if (code == QLatin1String("banned")) {
        // A ban stops any pending reconnect, and m_serverBanned keeps onServerLost from scheduling
        // another.
        m_serverBanned = true;
        m_reconnectTimer.stop();
        m_reconnectPending = false;
        // A ban and a login elsewhere keep the stored token on disk; only an expiry deletes it.
        forgetSession(false);
        text = bannedText();
    } else if (code == QLatin1String("session_expired")) {
        forgetSession(true);
        text = sessionExpiredText();
    } else if (code == QLatin1String("logged_in_elsewhere")) {
        forgetSession(false);
        text = loggedInElsewhereText();
    } else {
        // Any other error is left to the dispatcher's subscribers.
        return false;
    }
    m_loggedIn = false;
    m_isGuest = false;
    emit accountPageRequested(text);
    emit statusChanged();
    return true;
}

QString LobbyLink::accountWaitText() const
{
    return kq::accountWaitText(m_welcomed, !m_sessionToken.isEmpty(), m_accountLogin);
}

void LobbyLink::greetAgain()
{
    // The hello, and auth when a token is held, are sent again on the current connection without
    // reconnecting.
    send(helloObject());
    if (!m_sessionToken.isEmpty())
        send(msg::Auth{m_sessionToken});
}

} // namespace kq
